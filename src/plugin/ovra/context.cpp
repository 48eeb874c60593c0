/*
 * Reduces environment text to one of three names and prints the main context values.
 */
#include "plugin/ovra/context.h"

#include "base/strings.h"

namespace ovra {

void Context::SetEnv(std::string_view env) {
  std::string lower = base::AsciiLower(env);
  // Surrounding blanks are not trimmed, so " dev" becomes "prod".
  environment = (lower == "dev" || lower == "staging") ? lower : "prod";
}

void Context::Print(std::ostream& out) const {
  out << "ToolchainID:  " << ToolchainID << "\n"
      << "LogicalAppName:  " << LogicalAppName << "\n"
      << "BuildNumber:  " << BuildNumber << "\n"
      << "Environment:  " << environment << "\n";
}

}  // namespace ovra
