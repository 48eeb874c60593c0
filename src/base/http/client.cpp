#include "base/http/client.h"

#include <algorithm>
#include <cstring>

namespace base::http {

// An absent body and an empty string both give 0; Present tells them apart.
uint64_t Body::Size() const {
  if (auto* s = std::get_if<std::string>(&v_)) return s->size();
  if (auto* st = std::get_if<BodyStream>(&v_)) return st->size;
  return 0;
}

// For bytes held in memory the reader keeps a view into this Body and no copy, so the Body must
// outlive the reader and stay unchanged while it is read.
BodyReader Body::Open() const {
  if (auto* st = std::get_if<BodyStream>(&v_)) return st->open();
  std::string_view bytes = Present() ? std::string_view(Bytes()) : std::string_view();
  return [bytes, pos = size_t{0}](char* buf, size_t cap) mutable -> Result<size_t> {
    // `pos` never passes the size, so the subtraction cannot wrap. Ten bytes read with a cap of 4
    // come as 4, 4, 2 and then 0, which marks the end.
    size_t n = std::min(cap, bytes.size() - pos);
    std::memcpy(buf, bytes.data() + pos, n);
    pos += n;
    return n;
  };
}

namespace {}  // namespace

// The local static is built by the first call, once, even when several threads arrive together.
Client& ProcessClient() {
  static std::unique_ptr<Client> client = NewClient();
  return *client;
}

}  // namespace base::http
