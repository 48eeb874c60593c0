/*
 * Builds request addresses in two stages: ArtifactPath joins escaped segments into a decoded path,
 * and AppendPath adds such a path to a parsed base and writes the result out.
 */
#include "plugin/commands/record_url.h"

namespace ovra::commands {

std::string PlainSegment(std::string_view value) {
  // Only a whole dot segment is special; "..a" reaches the loop and comes back unchanged.
  if (value == ".") return "%2E";
  if (value == "..") return "%2E%2E";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '/') {
      out += "%2F";
    } else {
      out += c;
    }
  }
  return out;
}

std::string RecordSegment(std::string_view value) { return base::url::SegmentEscape(value); }

std::string ArtifactPath(std::string_view toolchain, std::string_view app) {
  return "/toolchainids/" + PlainSegment(toolchain) + "/buildartifacts/" + RecordSegment(app) + "/builds";
}

std::string AppendPath(base::url::URL base, std::string_view suffix) {
  // `base` is a copy, so the caller's URL keeps its path.
  base.Path += suffix;
  // The raw form described the old path only.
  base.RawPath.clear();
  return base.String();
}

}  // namespace ovra::commands
