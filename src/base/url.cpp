#include "base/url.h"

#include "base/format.h"
#include "base/strings.h"

namespace base::url {
namespace {

bool IsAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The caller must have checked `c` with IsHex: anything that is not a digit or a-f is taken as
// A-F, so 'B' gives 1 + 10 = 11.
int Unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Whether byte `c` must be percent-encoded in the given context.
bool ShouldEscape(unsigned char c, Encoding mode) {
  if (IsAlnum(c)) return false;
  // Delimiters that may stand unescaped in a host, among them the brackets and colons of an IPv6
  // literal and its port. Other bytes fall through to the rules below.
  if (mode == Encoding::Host) {
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '[':
      case ']':
      case '<':
      case '>':
      case '"': return false;
      default: break;
    }
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~': return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      // Reserved characters are escaped only where they would end or split the part being written:
      // a "/" stays in a whole path but becomes %2F in a single segment, and a ":" in a user name
      // would start the password.
      switch (mode) {
        case Encoding::Path: return c == '?';
        case Encoding::PathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
        case Encoding::UserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Encoding::QueryComponent: return true;
        case Encoding::Fragment: return false;
        // Only "/", "?" and "@" get here for a host, the others having returned above; they end up
        // escaped.
        case Encoding::Host: break;
      }
      break;
    default: break;
  }
  // These four stay plain in a fragment; in a path they are escaped, which is why a path such as
  // "/a(b)" needs its raw form kept.
  if (mode == Encoding::Fragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
  return true;
}

// Whether `s` is an acceptable already-encoded form for the context.
bool ValidEncoded(std::string_view s, Encoding mode) {
  for (unsigned char c : s) {
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '@':
      case '[':
      case ']':
      // "%" passes without a look at the digits after it, so callers must still run Unescape to
      // find a broken escape.
      case '%': break;
      default:
        if (ShouldEscape(c, mode)) return false;
    }
  }
  return true;
}

// Takes the port with its colon: "", ":" and ":80" pass, "80" and ":8a" do not. Only the digits
// are checked, not the size of the number.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

// Checks the text before decoding. Bytes outside ASCII are refused and must come percent-encoded;
// the digits after "%" are left to Unescape.
bool ValidUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@': continue;
      default: return false;
    }
  }
  return true;
}

// Returns the host decoded with its port still attached, and for an IPv6 literal its brackets too;
// Hostname and Port take them apart later. An empty host is accepted.
Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Fail("missing ']' in host");
    std::string_view colonPort = host.substr(close + 1);
    if (!ValidOptionalPort(colonPort)) return Fail(Format("invalid port %q after host", colonPort));
    // The literal itself: hex digits, ":" and "." (an embedded IPv4 form); a "%25" zone may follow.
    std::string_view literal = host.substr(1, close - 1);
    // Without a zone `zone` is npos and the address is the whole literal. For "[fe80::1%25en0]:80"
    // the address is "fe80::1", and the result is "[fe80::1%en0]:80".
    size_t zone = literal.find("%25");
    std::string_view address = literal.substr(0, zone);
    if (address.empty()) return Fail(Format("invalid IPv6 host %q", host));
    for (unsigned char c : address)
      if (!IsHex(c) && c != ':' && c != '.') return Fail(Format("invalid IPv6 host %q", host));
    auto unescaped = Unescape(host.substr(0, close), Encoding::Host);  // a zone is written "%25name"
    if (!unescaped) return std::unexpected(unescaped.error());
    // The tail from "]" on was checked as a port above, so it is copied as it stands.
    return *unescaped + std::string(host.substr(close));
  }
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view colonPort = host.substr(colon);
    if (!ValidOptionalPort(colonPort)) return Fail(Format("invalid port %q after host", colonPort));
  }
  return Unescape(host, Encoding::Host);
}

// `user` is unset when there is no "@", which differs from a user with an empty name, as in
// "@host".
struct Authority {
  std::optional<UserInfo> user;
  std::string host;
};

Result<Authority> ParseAuthority(std::string_view authority) {
  Authority out;
  // The last "@" separates the user from the host, so "a@b@host" has the user "a@b"; ValidUserinfo
  // accepts "@" for this reason.
  size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return std::unexpected(host.error());
  out.host = std::move(*host);
  if (at == std::string_view::npos) return out;
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return Fail("invalid userinfo");
  UserInfo user;
  // The split comes before decoding, so an escaped %3A stays inside the name. The first colon
  // counts: "u:p:q" gives the name "u" and the password "p:q".
  size_t colon = userinfo.find(':');
  auto name = Unescape(userinfo.substr(0, colon), Encoding::UserPassword);
  if (!name) return std::unexpected(name.error());
  user.username = std::move(*name);
  // "u:@host" sets an empty password while "u@host" leaves it unset, and String writes the colon
  // only for the first.
  if (colon != std::string_view::npos) {
    auto password = Unescape(userinfo.substr(colon + 1), Encoding::UserPassword);
    if (!password) return std::unexpected(password.error());
    user.password = std::move(*password);
  }
  out.user = std::move(user);
  return out;
}

bool HasControlByte(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Splits off a leading scheme. A string whose first ":" comes before any character a scheme may
// not hold has a scheme; one starting with ":" is an error; anything else has none.
Result<std::pair<std::string, std::string_view>> SplitScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme must start with a letter, so "1a:b" has none and is handled as a relative
      // reference.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail("missing protocol scheme");
      return std::pair<std::string, std::string_view>{AsciiLower(raw.substr(0, i)), raw.substr(i + 1)};
    }
    break;
  }
  return std::pair<std::string, std::string_view>{std::string(), raw};
}

// Expects the text before any "#". The steps depend on their order: the query must be gone before
// "/" and ":" are searched for, since it may hold both.
Result<URL> ParseWithoutFragment(std::string_view raw) {
  if (HasControlByte(raw)) return Fail("invalid control character in URL");
  URL u;
  // A lone "*" is a path by itself; EscapedPath also special-cases it, as Escape would turn it
  // into %2A.
  if (raw == "*") {
    u.Path = "*";
    return u;
  }
  auto split = SplitScheme(raw);
  if (!split) return std::unexpected(split.error());
  u.Scheme = std::move(split->first);
  std::string_view rest = split->second;

  size_t q = rest.find('?');
  // A "?" with nothing after it leaves RawQuery empty, so ForceQuery records it for String to
  // write back.
  if (q != std::string_view::npos && q == rest.size() - 1) {
    u.ForceQuery = true;
    rest.remove_suffix(1);
  } else if (q != std::string_view::npos) {
    u.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  // With a scheme, a rest not starting with "/" is kept undecoded as opaque, as in "mailto:a@b".
  // Without one, "1a:b" is refused because its colon would look like a scheme's.
  if (rest.empty() || rest[0] != '/') {
    if (!u.Scheme.empty()) {
      u.Opaque = std::string(rest);
      return u;
    }
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) return Fail("first path segment in URL cannot contain colon");
  }

  if ((!u.Scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    size_t slash = authority.find('/');
    if (slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    auto parsed = ParseAuthority(authority);
    if (!parsed) return std::unexpected(parsed.error());
    u.User = std::move(parsed->user);
    u.Host = std::move(parsed->host);
  } else if (!u.Scheme.empty() && rest.starts_with("/")) {
    u.OmitHost = true;
  }

  auto path = Unescape(rest, Encoding::Path);
  if (!path) return std::unexpected(path.error());
  u.Path = std::move(*path);
  // For "/a%2Fb" the path becomes "/a/b", which escapes to "/a/b" and not to the input, so the raw
  // text is kept.
  if (Escape(u.Path, Encoding::Path) != rest) u.RawPath = std::string(rest);
  return u;
}

}  // namespace

std::string Escape(std::string_view s, Encoding mode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (!ShouldEscape(c, mode)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && mode == Encoding::QueryComponent) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Dots are never escaped by Escape, so a segment of one or two dots would be read as a step within
// the path; encoding them keeps it a plain name.
std::string SegmentEscape(std::string_view s) {
  if (s == ".") return "%2E";
  if (s == "..") return "%2E%2E";
  return PathEscape(s);
}

Result<std::string> Unescape(std::string_view s, Encoding mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c == '%') {
      // Two more bytes must follow the "%": "%41" has size 3 and passes with i = 0, while "%4"
      // fails.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2]))
        return Fail(Format("invalid URL escape %q", s.substr(i, 3)));
      // A host may carry escapes only for bytes outside ASCII (and "%25" for a zone's "%").
      if (mode == Encoding::Host && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25")
        return Fail(Format("invalid URL escape %q", s.substr(i, 3)));
      // High digit first: for "%E6" this is 14 << 4 | 6, the byte 0xE6. Decoded bytes are not
      // checked to be UTF-8.
      out.push_back(static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2])));
      i += 3;
      continue;
    }
    // Raw bytes from 0x80 up are let through in a host; Escape percent-encodes them when the host
    // is written.
    if (mode == Encoding::Host && c < 0x80 && ShouldEscape(c, mode))
      return Fail(Format("invalid character %q in host name", s.substr(i, 1)));
    out.push_back(c == '+' && mode == Encoding::QueryComponent ? ' ' : static_cast<char>(c));
    ++i;
  }
  return out;
}

// Adds each good pair to `out` and skips bad ones, returning the first error after reading to the
// end. From "a=1&b=%zz&c" it stores a = "1" and c = "", and reports "%zz".
Result<> ParseQueryInto(std::string_view raw, Values& out) {
  Result<> first;
  auto note = [&](Error e) {
    // A Result tests true while it holds no error, so later errors do not replace the first.
    if (first) first = std::unexpected(std::move(e));
  };
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      note(Error("invalid semicolon separator in query"));
      continue;
    }
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    if (!key) {
      note(key.error());
      continue;
    }
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!value) {
      note(value.error());
      continue;
    }
    out[*key].push_back(std::move(*value));
  }
  return first;
}

// One bad pair fails the whole parse here, whereas URL::Query keeps the pairs that decoded.
Result<Values> ParseQuery(std::string_view raw) {
  Values out;
  auto r = ParseQueryInto(raw, out);
  if (!r) return std::unexpected(r.error());
  return out;
}

std::string EncodeQuery(const Values& values) {
  std::string out;
  for (const auto& [key, list] : values) {
    std::string k = QueryEscape(key);
    for (const auto& v : list) {
      // Each pair writes at least "=", so `out` is empty only before the first one, even when the
      // key is empty. A key with an empty list writes nothing.
      if (!out.empty()) out.push_back('&');
      out += k;
      out.push_back('=');
      out += QueryEscape(v);
    }
  }
  return out;
}

std::string URL::EscapedPath() const {
  // The raw form is used only while it still decodes to Path; once a caller changes Path, a stale
  // RawPath is ignored and the path is escaped afresh.
  if (!RawPath.empty() && ValidEncoded(RawPath, Encoding::Path)) {
    auto p = Unescape(RawPath, Encoding::Path);
    if (p && *p == Path) return RawPath;
  }
  if (Path == "*") return "*";
  return Escape(Path, Encoding::Path);
}

std::string URL::EscapedFragment() const {
  if (!RawFragment.empty() && ValidEncoded(RawFragment, Encoding::Fragment)) {
    auto f = Unescape(RawFragment, Encoding::Fragment);
    if (f && *f == Fragment) return RawFragment;
  }
  return Escape(Fragment, Encoding::Fragment);
}

std::string URL::String() const {
  std::string out;
  if (!Scheme.empty()) {
    out += Scheme;
    out.push_back(':');
  }
  if (!Opaque.empty()) {
    out += Opaque;
  } else {
    if (!Scheme.empty() || !Host.empty() || User) {
      // The "//" is left out for a URL parsed as "file:/x", but a host or user set afterwards
      // brings it back.
      if (!(OmitHost && Host.empty() && !User)) {
        if (!Host.empty() || !Path.empty() || User) out += "//";
        if (User) {
          out += Escape(User->username, Encoding::UserPassword);
          if (User->password) {
            out.push_back(':');
            out += Escape(*User->password, Encoding::UserPassword);
          }
          out.push_back('@');
        }
        out += Escape(Host, Encoding::Host);
      }
    }
    std::string path = EscapedPath();
    // Without this slash a path such as "a" would run into the host name.
    if (!path.empty() && path[0] != '/' && !Host.empty()) out.push_back('/');
    if (out.empty()) {
      // A relative path whose first segment holds ":" would read back as a scheme.
      std::string_view segment = std::string_view(path).substr(0, path.find('/'));
      if (segment.find(':') != std::string_view::npos) out += "./";
    }
    out += path;
  }
  if (ForceQuery || !RawQuery.empty()) {
    out.push_back('?');
    out += RawQuery;
  }
  if (!Fragment.empty()) {
    out.push_back('#');
    out += EscapedFragment();
  }
  return out;
}

// The port goes first, then the brackets: "[::1]:80" becomes "[::1]" and then "::1". In a bare
// "[::1]" the last colon starts ":1]", which is no port, so nothing is cut there.
std::string URL::Hostname() const {
  std::string_view host = Host;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && ValidOptionalPort(host.substr(colon))) host = host.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::string(host);
}

// Gives the digits without the colon; "h" and "h:" both give an empty string.
std::string URL::Port() const {
  std::string_view host = Host;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && ValidOptionalPort(host.substr(colon)))
    return std::string(host.substr(colon + 1));
  return {};
}

Values URL::Query() const {
  Values out;
  (void)ParseQueryInto(RawQuery, out);
  return out;
}

Result<URL> Parse(std::string_view raw) {
  // The first "#" ends the main part before anything else is looked at, so "?", "/" and ":" in a
  // fragment have no special meaning.
  size_t hash = raw.find('#');
  std::string_view main = raw.substr(0, hash);
  auto u = ParseWithoutFragment(main);
  if (!u) return Fail(Format("parse %q: %s", main, u.error().text));
  if (hash == std::string_view::npos) return u;
  std::string_view frag = raw.substr(hash + 1);
  auto f = Unescape(frag, Encoding::Fragment);
  if (!f) return Fail(Format("parse %q: %s", raw, f.error().text));
  u->Fragment = std::move(*f);
  if (Escape(u->Fragment, Encoding::Fragment) != frag) u->RawFragment = std::string(frag);
  return u;
}

namespace {

// RFC 3986 section 5.2.4: "." and ".." segments of a merged path taken out.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t next = in.find('/', 1);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

}  // namespace

Result<std::string> ResolveLocation(const URL& from, std::string_view location) {
  auto ref = Parse(location);
  if (!ref) return std::unexpected(ref.error());
  std::string absolute;
  if (!ref->Scheme.empty()) {
    absolute = std::string(location);
  } else if (location.starts_with("//")) {
    absolute = from.Scheme + ":" + std::string(location);
  } else {
    std::string refPath = ref->EscapedPath();
    bool refQuery = !ref->RawQuery.empty() || ref->ForceQuery;
    std::string path, query = refQuery ? ref->RawQuery : std::string();
    if (refPath.empty()) {
      path = from.EscapedPath();
      if (!refQuery) query = from.RawQuery, refQuery = !query.empty() || from.ForceQuery;
    } else if (refPath.starts_with('/')) {
      path = RemoveDotSegments(refPath);
    } else {
      std::string basePath = from.EscapedPath();
      size_t slash = basePath.rfind('/');
      path =
          RemoveDotSegments((slash == std::string::npos ? std::string("/") : basePath.substr(0, slash + 1)) + refPath);
    }
    absolute = from.Scheme + "://" + from.Host + path + (refQuery ? "?" + query : "");
  }
  auto out = Parse(absolute);
  if (!out) return std::unexpected(out.error());
  return out->String();
}

}  // namespace base::url
