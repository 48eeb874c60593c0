// The body of one test record, produced while the transport sends it: the result file's bytes are
// base64-encoded straight into the transport's buffer, so neither the base64 text nor the body is
// ever held in memory. Its length is known before the first byte is sent.
//
// A regular file is read twice and never held whole: a first reading checks it piece by piece
// and notes its size and a digest of each piece (FilePlan); the body (FileRecordBody) reads
// each piece again from the same open file as it goes out and sends it only when its digest is
// the one noted. A file that changed in between ends the body with kBodySourceChanged before its
// end, so what the service gets whole is always what was checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/client.h"
#include "base/platform/file.h"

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

// The pieces a result file is read in, twice: a multiple of 3, so that each piece's base64 stands
// alone (no piece but the last ends in padding).
inline constexpr size_t kFileChunk = size_t{3} << 18;  // 768 KiB

// A digest of one piece that tells a piece read again from one that changed (XXH3, 64 bits): not
// against someone forging a file, against a writer changing it meanwhile.
uint64_t PieceDigest(std::string_view piece);

// What the first reading of a file found: its size and the digest of each of its pieces of
// kFileChunk bytes (the last one shorter), in order.
struct FilePlan {
  uint64_t size = 0;
  std::vector<uint64_t> digests;

  // Notes the next piece.
  void Add(std::string_view piece) {
    size += piece.size();
    digests.push_back(PieceDigest(piece));
  }
};

// TestRecordBody of the bytes `plan` was made of, each piece read again from `file` (a regular
// file, positional reads) as the body reaches it. Every open starts a new reading. Before a
// piece goes out its size and digest are checked against the plan, and before the text after
// the contents the file must end where the plan says; otherwise the reader fails with the
// error "the file changed while it was sent; nothing was stored" of kind kBodySourceChanged
// (plugin/ovra/retry.h), the bytes of that call unsent. A read error fails it with its text.
base::http::BodyStream FileRecordBody(const TestRecordFields& fields, std::shared_ptr<base::InputFile> file,
                                      FilePlan plan);

// The text of a kBodySourceChanged error, as the report line ends with it.
inline constexpr std::string_view kFileChangedText = "the file changed while it was sent; nothing was stored";

}  // namespace ovra::commands
