/*
 * Hands the pattern to the shared matcher unchanged, backslashes included.
 */
#include "base/glob.h"

namespace base {

Result<std::vector<std::string>> Glob(const std::string& pattern) { return GlobSlashes(pattern); }

}  // namespace base
