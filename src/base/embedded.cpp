/*
 * Finds a compressed table by name, unpacks it into 32-bit words and keeps it for later calls. One
 * mutex covers both lookup and unpacking, so threads asking together do not unpack a table twice.
 */
#include "base/embedded.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/gzip.h"

namespace base {

const std::vector<uint32_t>* TextTableWords(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<std::vector<uint32_t>>, std::less<>> loaded;
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(name); it != loaded.end()) return it->second.get();
  std::unique_ptr<std::vector<uint32_t>> words;
  for (const EmbeddedFile& file : EmbeddedTextTables()) {
    if (file.name != name) continue;
    auto bytes = Gunzip(name, file.bytes);
    if (!bytes || bytes->empty() || bytes->size() % 4 != 0) break;
    words = std::make_unique<std::vector<uint32_t>>(bytes->size() / 4);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes->data());
    for (uint32_t& w : *words) {
      w = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
      b += 4;
    }
  }
  // A null result is kept too, so a failed name is not tried again.
  return loaded.emplace(std::string(name), std::move(words)).first->second.get();
}

}  // namespace base
