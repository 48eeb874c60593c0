// Fuzzes the translation of a service error document by the IAM and UAA token clients. The first byte picks the status code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "expand_runs.h"
#include "sdk/authentication/iam_auth_repository.h"
#include "sdk/authentication/uaa_repository.h"
#include "sdk/rest/client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs expanded: nesting far deeper than the input could spell out (fuzz/expand_runs.h).
  const std::string expanded = fuzz::ExpandRuns(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view in(expanded);
  if (in.empty()) return 0;
  const int status = 400 + static_cast<unsigned char>(in[0]) % 200;
  const sdk::rest::Error err(sdk::rest::ErrorResponse{status, std::string(in.substr(1))});
  (void)sdk::authentication::TranslateIAMError(err);
  (void)sdk::authentication::TranslateUAAError(err);
  return 0;
}
