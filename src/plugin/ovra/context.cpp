#include "plugin/ovra/context.h"

#include <cctype>

namespace ovra {

void Context::SetEnv(std::string_view env) {
  std::string lower(env);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  environment = (lower == "dev" || lower == "staging") ? lower : "prod";
}

void Context::Print(std::ostream& out) const {
  out << "ToolchainID:  " << ToolchainID << "\n"
      << "LogicalAppName:  " << LogicalAppName << "\n"
      << "BuildNumber:  " << BuildNumber << "\n"
      << "Environment:  " << environment << "\n";
}

}  // namespace ovra
