#include "sdk/configuration/env_vars.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sdk::configuration {

std::string Getenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

std::string Env::Get() const {
  for (const auto& name : names) {
    std::string v = Getenv(name);
    if (!v.empty()) return v;
  }
  return {};
}

base::Result<> Env::Set(const std::string& value) const {
  for (const auto& name : names) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
      return base::Fail("setenv " + name + ": " + std::strerror(errno));
    }
  }
  return {};
}

}  // namespace sdk::configuration
