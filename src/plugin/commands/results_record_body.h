// The body of one test record, produced while the transport sends it: the result file's bytes are
// base64-encoded straight into the transport's buffer, so neither the base64 text nor the body is
// ever held in memory. Its length is known before the first byte is sent.
#pragma once

#include <string>
#include <string_view>

#include "base/http/client.h"

namespace ovra::commands {

// The text members of a record; an empty EnvironmentName or DrilldownURL leaves that member out.
struct TestRecordFields {
  std::string Timestamp;
  std::string LifecycleStage;
  std::string EnvironmentName;
  std::string DrilldownURL;
  std::string TestArtifact;
  std::string ContentsType;
};

// A re-openable stream of the compact JSON record: `contents` holds the base64 form of `bytes`,
// custom_metadata is {"event_source":"OVRA_CLI"}, members in ascending byte order of their names,
// "<", ">" and "&" escaped as \u003c, \u003e, \u0026.
// REQUIRES: `bytes` stays alive and unchanged while the stream (or any reader of it) is used.
base::http::BodyStream TestRecordBody(const TestRecordFields& fields, std::string_view bytes);

}  // namespace ovra::commands
