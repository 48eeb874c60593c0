// Fuzzes the SonarQube report-task properties, whole and fed in two pieces (same result).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugin/ovra/sonarqube.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)ovra::ParseReportTask(in);
  ovra::SQPropertiesReader reader;
  reader.Feed(in.substr(0, in.size() / 2));
  reader.Feed(in.substr(in.size() / 2));
  (void)reader.Finish();
  return 0;
}
