#include "base/gzip.h"

#include <zlib.h>

#include "base/format.h"

namespace base {
namespace {

// Owns a zlib inflate state for the duration of one decompression.
class Inflater {
 public:
  Inflater() { status_ = inflateInit2(&stream_, 16 + MAX_WBITS); }  // 16: expect a gzip wrapper
  ~Inflater() {
    if (status_ == Z_OK) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return status_ == Z_OK; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  int status_;
};

std::string ReasonOf(int code, const z_stream& stream) {
  if (code == Z_MEM_ERROR) return "out of memory";
  std::string msg = stream.msg ? stream.msg : "corrupt input";
  if (msg == "incorrect header check" || msg == "unknown compression method") return "gzip: invalid header";
  if (msg == "incorrect data check" || msg == "incorrect length check") return "gzip: invalid checksum";
  return "flate: " + msg;
}

}  // namespace

Result<std::string> Gunzip(std::string_view name, std::span<const unsigned char> bytes) {
  auto fail = [&](const std::string& reason) { return Fail(Format("Read %q: %s", name, reason)); };
  Inflater inflater;
  if (!inflater.ok()) return fail("out of memory");
  z_stream& zs = inflater.stream();
  // zlib's input pointer is not const-qualified but inflate never writes through it.
  zs.next_in = const_cast<Bytef*>(bytes.data());
  zs.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char chunk[16384];
  while (true) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    int code = inflate(&zs, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - zs.avail_out);
    if (code == Z_STREAM_END) return out;
    if (code == Z_BUF_ERROR || (code == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)) {
      return fail("unexpected EOF");  // the input ended inside the stream
    }
    if (code != Z_OK) return fail(ReasonOf(code, zs));
  }
}

}  // namespace base
