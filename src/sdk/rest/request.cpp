/*
 * Collects the parts of a REST request and assembles them into one transport request. The chained
 * setters only store values; checking and encoding wait until `Build`. That method checks the HTTP
 * method, then settles the URL, then the body, and copies the headers last, because the body step
 * may set Content-Type. It also changes the request: file streams are read to their end and
 * released, so a later `Build` no longer has those files.
 */
#include "sdk/rest/request.h"

#include <cmath>
#include <random>

#include "base/format.h"

namespace sdk::rest {
namespace {

using base::Fail;

// Or-ing with 0x20 folds ASCII capitals onto small letters: 'G' (0x47) becomes 'g' (0x67). Bytes
// from 0x80 up keep their high bit and are refused, as are spaces and control characters.
bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// 30 random bytes in hex, as a boundary that no part content will contain by accident.
std::string RandomBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string b;
  for (int i = 0; i < 30; ++i) {
    // One byte gives two digits, high half first: 0xaf becomes "af". The result is 60 characters
    // that need no quoting in a Content-Type value.
    unsigned v = rd() & 0xff;
    b.push_back(kHex[v >> 4]);
    b.push_back(kHex[v & 15]);
  }
  return b;
}

std::string EscapeDispositionValue(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The first number JSON cannot express (NaN, an infinity), written as the encoder would name it.
const base::json::Value* NonFiniteNumber(const base::json::Value& v) {
  // Integers are finite by nature, so only floating-point values are tested.
  if (v.is_number_float()) return std::isfinite(v.get<double>()) ? nullptr : &v;
  if (v.is_structured()) {
    for (const auto& item : v) {
      // Searches arrays and objects depth first and stops at the first hit. The pointer leads into
      // the caller's value and is valid only as long as that value is.
      if (const auto* bad = NonFiniteNumber(item)) return bad;
    }
  }
  return nullptr;
}

// Expects a number already known to be non-finite; any positive value would be named "+Inf".
std::string NonFiniteName(double d) {
  if (std::isnan(d)) return "NaN";
  return d > 0 ? "+Inf" : "-Inf";
}

base::Result<base::http::Body> CustomBody(const Body& body) {
  if (const auto* text = std::get_if<std::string>(&body)) return base::http::Body(*text);
  if (const auto* stream = std::get_if<base::http::BodyStream>(&body)) return base::http::Body(*stream);
  if (const auto* value = std::get_if<base::json::Value>(&body)) {
    // Checked before writing, since JSON has no spelling for these numbers; {"x": NaN} ends here
    // with "unsupported value: NaN".
    if (const auto* bad = NonFiniteNumber(*value))
      return Fail(base::Format("Invalid JSON request: %v", "unsupported value: " + NonFiniteName(bad->get<double>())));
    return base::http::Body(base::json::Write(*value));
  }
  return base::http::Body();
}

// Appends the whole of `in` to `out`.
base::Result<> CopyStream(std::istream& in, std::string& out) {
  char buf[16384];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read usually falls short and ends the loop, yet its bytes count: a file of 20000
    // bytes arrives as 16384 and then 3616.
    out.append(buf, static_cast<size_t>(in.gcount()));
  }
  // Reaching the end also sets the fail bit, so only `bad` tells a real read error from a normal
  // end.
  if (in.bad()) return Fail("reading the file content failed");
  return {};
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    // Any character other than "-" clears the flag, so "X-CUSTOM-name" becomes "X-Custom-Name".
    upper = c == '-';
  }
  return out;
}

// A null `fileName` leaves the attribute out, while an empty one still writes filename="".
std::string FormDataDisposition(std::string_view name, const std::string* fileName) {
  std::string out = "form-data; name=\"" + EscapeDispositionValue(name) + "\"";
  if (fileName) out += "; filename=\"" + EscapeDispositionValue(*fileName) + "\"";
  return out;
}

Request& Request::Method(std::string method) {
  method_ = std::move(method);
  return *this;
}

Request& Request::Add(std::string_view name, std::string value) {
  // Keys are canonical, so "x-custom-NAME" and "X-CUSTOM-name" add to the same list.
  header_[CanonicalHeaderKey(name)].push_back(std::move(value));
  return *this;
}

Request& Request::Set(std::string_view name, std::string value) {
  header_[CanonicalHeaderKey(name)] = {std::move(value)};
  return *this;
}

Request& Request::Query(const std::string& name, std::string value) {
  queryParams_[name].push_back(std::move(value));
  return *this;
}

Request& Request::Field(const std::string& name, std::string value) {
  formParams_[name].push_back(std::move(value));
  return *this;
}

Request& Request::File(const std::string& fieldName, std::string fileName, std::shared_ptr<std::istream> content,
                       std::string contentType) {
  // Files under one field name keep the order in which they were added. The type is written
  // `rest::File` because the plain name means this method inside the class.
  files_[fieldName].push_back(rest::File{std::move(fileName), std::move(content), std::move(contentType)});
  return *this;
}

Request& Request::Body(rest::Body body) {
  body_ = std::move(body);
  return *this;
}

base::Result<base::http::Request> Request::Build() {
  base::http::Request out;
  out.method = method_.empty() ? "GET" : method_;
  for (unsigned char c : out.method) {
    if (!IsTokenChar(c)) return Fail(base::Format("invalid method %q", method_));
  }

  // Parsed even when the URL is sent as given, so a malformed one fails before any file is read.
  auto parsed = base::url::Parse(rawUrl_);
  if (!parsed) return std::unexpected(parsed.error());
  if (!queryParams_.empty() && !rawUrl_.empty()) {
    base::url::Values merged = parsed->Query();
    for (const auto& [name, values] : queryParams_) {
      // The URL's own values come first: "?b=2&a=1" with b = "x y" added gives "a=1&b=2&b=x+y".
      auto& target = merged[name];
      target.insert(target.end(), values.begin(), values.end());
    }
    parsed->RawQuery = base::url::EncodeQuery(merged);
    parsed->ForceQuery = false;
    out.url = parsed->String();
  } else {
    out.url = rawUrl_;
  }

  if (!files_.empty()) {
    std::string boundary = RandomBoundary();
    std::string body;
    bool first = true;
    auto startPart = [&](const std::string& disposition) {
      // The line break before a boundary belongs to the delimiter and not to the preceding
      // content, so the first part goes without it.
      body += first ? "--" : "\r\n--";
      first = false;
      body += boundary + "\r\nContent-Disposition: " + disposition + "\r\n";
    };
    for (auto& [field, list] : files_) {
      for (auto& f : list) {
        startPart(FormDataDisposition(field, &f.Name));
        body += "Content-Type: " + (f.Type.empty() ? std::string("application/octet-stream") : f.Type) + "\r\n\r\n";
        if (f.Content) {
          if (auto r = CopyStream(*f.Content, body); !r) return std::unexpected(r.error());
        }
      }
    }
    for (const auto& [name, values] : formParams_) {
      for (const auto& v : values) {
        startPart(FormDataDisposition(name, nullptr));
        // `startPart` has ended the disposition line, so this line break makes the blank line that
        // closes the part's header.
        body += "\r\n" + v;
      }
    }
    body += "\r\n--" + boundary + "--\r\n";
    // The streams have been read to their end; dropping them closes what the request owned.
    files_.clear();
    // Replaces a type set by the caller, because the receiver can split the body only with the
    // boundary used in it.
    Set("Content-Type", "multipart/form-data; boundary=" + boundary);
    out.body = base::http::Body(std::move(body));
  } else if (formParams_.empty()) {
    // No Content-Type is set for a custom body; one set by the caller stays.
    auto custom = CustomBody(body_);
    if (!custom) return std::unexpected(custom.error());
    out.body = std::move(*custom);
  } else {
    Set("Content-Type", "application/x-www-form-urlencoded");
    out.body = base::http::Body(base::url::EncodeQuery(formParams_));
  }

  for (const auto& [name, values] : header_) {
    for (const auto& v : values) out.headers.push_back({name, v});
  }
  return out;
}

}  // namespace sdk::rest
