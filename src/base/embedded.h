// Data compiled into the program at build time (cmake/scripts/embed_files.cmake): each file is a
// name and its bytes, gzip-compressed or plain as the file's table says.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace base {

struct EmbeddedFile {
  std::string_view name;
  std::span<const unsigned char> bytes;
};

// The character tables of the text checks and the terminal (cmake/text_tables.cmake), each
// gzip-compressed: "encoding-<WHATWG name>.bin" for every legacy encoding the XML check decodes,
// "unicode-width.bin" and "unicode-case.bin".
std::span<const EmbeddedFile> EmbeddedTextTables();

// The table `name` of EmbeddedTextTables() as its little-endian 32-bit words, decompressed on the
// first call and kept for the rest of the run (safe to call from several threads); nullptr when
// there is no such table or it does not decompress.
const std::vector<uint32_t>* TextTableWords(std::string_view name);

}  // namespace base
