/*
 * Copies a name that need not be null-terminated for getenv, keeping undefined apart from empty.
 */
#include "plugin/ovra/env_reader.h"

#include <cstdlib>

namespace ovra {

std::optional<std::string> ProcessEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace ovra
