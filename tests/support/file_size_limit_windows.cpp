/*
 * Windows counterpart with empty bodies: active() stays false and nothing needs restoring.
 */
#include "support/file_size_limit.h"

namespace support {

FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

}  // namespace support
