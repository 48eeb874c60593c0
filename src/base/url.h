// URL parsing and percent-encoding with the acceptance rules the service paths rely on.
//
// A URL is held decoded (`Path`, `Fragment`) beside the raw forms it was parsed from, so that a
// caller can change the path and write the URL back out: `String()` percent-encodes the path as a
// whole (`EscapedPath`). Record paths are built from segments escaped with `PathEscape` and then
// written out through `String()`, so a "%" of the segment encoding is sent as "%25".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base::url {

// The encoding context of a piece of a URL; each allows a different set of characters unescaped.
enum class Encoding {
  Path,            // a whole path: unreserved and "/ ; , : @ & = + $" stay, "?" is escaped
  PathSegment,     // one path element: like Path but "/ ; , ?" are escaped
  Host,            // host name (for writing out and checking)
  UserPassword,    // user information
  QueryComponent,  // a query key or value: every reserved character escaped, blank as "+"
  Fragment,        // fragment: reserved characters and "! ( ) *" stay
};

// Percent-encodes `s` for the context; hex digits are upper case.
std::string Escape(std::string_view s, Encoding mode);
// Decodes percent escapes (and "+" as a blank in QueryComponent). Errors on a "%" not followed by
// two hex digits, and on characters or escapes a host may not contain.
Result<std::string> Unescape(std::string_view s, Encoding mode);

inline std::string PathEscape(std::string_view s) { return Escape(s, Encoding::PathSegment); }
inline std::string QueryEscape(std::string_view s) { return Escape(s, Encoding::QueryComponent); }
// PathEscape, except that a whole "." or ".." becomes "%2E" or "%2E%2E": PathEscape leaves dots
// alone, and a dot segment would climb or vanish on its way to the server. For a value that must
// stay one path segment of its own.
std::string SegmentEscape(std::string_view s);
inline Result<std::string> PathUnescape(std::string_view s) { return Unescape(s, Encoding::PathSegment); }
inline Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, Encoding::QueryComponent); }

// Query parameters, keys in ascending byte order; a key may carry several values in order.
using Values = std::map<std::string, std::vector<std::string>>;

// Parses "k=v&k2=v2". Pairs that fail to decode, or contain ";", are skipped and the first such
// problem is returned as the error; `out` then still holds every good pair.
Result<> ParseQueryInto(std::string_view raw, Values& out);
Result<Values> ParseQuery(std::string_view raw);
// "k=v&k2=v2" with keys in ascending order, keys and values query-escaped; empty for no values.
std::string EncodeQuery(const Values& values);

struct UserInfo {
  std::string username;
  std::optional<std::string> password;
};

struct URL {
  std::string Scheme;  // lower-cased by Parse
  std::string Opaque;  // "mailto:x" style: everything after the scheme when no "/" follows
  std::optional<UserInfo> User;
  bool OmitHost = false;    // "scheme:/path": written back without "//"
  std::string Host;         // host or host:port; IPv6 literals keep their brackets
  std::string Path;         // decoded
  std::string RawPath;      // the encoded path as given, kept only when it differs from Escape(Path)
  bool ForceQuery = false;  // a "?" with nothing after it
  std::string RawQuery;     // encoded, without "?"
  std::string Fragment;     // decoded, without "#"
  std::string RawFragment;  // as given, kept only when it differs from the default encoding

  // The path as it is written out: RawPath when it is a valid encoding of Path, else Path escaped
  // as a whole.
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // The URL written out: scheme ":" ["//" [user "@"] host] escaped path ["?" query] ["#" fragment].
  std::string String() const;
  // Host without port and without the brackets of an IPv6 literal.
  std::string Hostname() const;
  // The port digits, or empty.
  std::string Port() const;
  // RawQuery parsed, silently dropping malformed pairs.
  Values Query() const;
};

// Parses an absolute or relative URL reference. Errors (text "parse \"<url>\": <reason>"):
// control characters, a scheme-looking prefix that starts with ":", a colon in the first segment
// of a relative path, bad percent escapes, a port that is not all digits, a character a host may
// not contain.
Result<URL> Parse(std::string_view raw);

// The absolute URL a redirect's Location names, resolved against the URL that answered.
// Errors: a Location that does not parse.
Result<std::string> ResolveLocation(const URL& from, std::string_view location);

}  // namespace base::url
