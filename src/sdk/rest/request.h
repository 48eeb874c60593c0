// A builder for JSON and form-encoded REST requests. A `Request` collects method, URL, headers,
// query parameters, form fields, files and a custom body; `Build` turns them into one request of
// the shared HTTP transport (base/http). The builder operations change the request and return it,
// so calls chain:
//
//   auto req = rest::NewRequest("POST", url).Set("Authorization", basic).Field("grant_type", "password");
//   auto built = req.Build();
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/http/client.h"
#include "base/json.h"
#include "base/result.h"
#include "base/url.h"

namespace sdk::rest {

// Header names (canonical, see CanonicalHeaderKey) to their values in order.
using HeaderMap = std::map<std::string, std::vector<std::string>>;
// Query parameters and form fields: names in ascending byte order, each with its values in order.
using Params = base::url::Values;

// One file of a multipart body. `Content` is read once, when the body is built, and released with
// the request; a shared stream lets the caller keep a handle to it.
struct File {
  std::string Name;                       // the file name sent in the part's header
  std::shared_ptr<std::istream> Content;  // may be null: an empty part
  std::string Type;                       // content type; empty means "application/octet-stream"
};

// A custom body: none; bytes or text sent unchanged; a stream sent unchanged; or a JSON value,
// written compactly in the system's wire form.
using Body = std::variant<std::monostate, std::string, base::http::BodyStream, base::json::Value>;

// "content-type" -> "Content-Type": the first letter and every letter after "-" upper case, the
// rest lower case.
std::string CanonicalHeaderKey(std::string_view name);

class Request {
 public:
  Request(std::string method, std::string rawUrl) : method_(std::move(method)), rawUrl_(std::move(rawUrl)) {}

  Request& Method(std::string method);
  Request& Add(std::string_view name, std::string value);  // appends to the header's values
  Request& Set(std::string_view name, std::string value);  // replaces the header's values
  Request& Query(const std::string& name, std::string value);
  Request& Field(const std::string& name, std::string value);
  Request& File(const std::string& fieldName, std::string fileName, std::shared_ptr<std::istream> content,
                std::string contentType = "");
  Request& Body(rest::Body body);

  const std::string& method() const { return method_; }
  const std::string& rawUrl() const { return rawUrl_; }
  const HeaderMap& header() const { return header_; }
  const Params& queryParams() const { return queryParams_; }
  const Params& formParams() const { return formParams_; }

  // The transport request:
  //  - URL: with query parameters, `rawUrl` parsed, the parameters appended to its own query
  //    values and the query re-encoded (names ascending); without, `rawUrl` unchanged;
  //  - body: a multipart body when there are files (file parts, then the form fields); else the
  //    form fields urlencoded when there are any (the custom body is then ignored); else the
  //    custom body. Form and multipart bodies set this request's Content-Type header;
  //  - headers: every value of every header.
  // Errors: a URL that does not parse, an invalid method, a file that cannot be read, a JSON body
  // holding a number JSON cannot express ("Invalid JSON request: ..."). File contents are consumed.
  base::Result<base::http::Request> Build();

 private:
  std::string method_;
  std::string rawUrl_;
  HeaderMap header_;
  Params queryParams_;
  Params formParams_;
  std::map<std::string, std::vector<rest::File>> files_;
  rest::Body body_;
};

// A request with the method and URL given and everything else empty.
inline Request NewRequest(std::string method, std::string rawUrl) {
  return Request(std::move(method), std::move(rawUrl));
}

// The value of the Content-Disposition header of a multipart part: `name` and, when given,
// `fileName` quoted, with "\" and "\"" preceded by "\" and line breaks written as %0D and %0A so a
// name can never end the header.
std::string FormDataDisposition(std::string_view name, const std::string* fileName);

}  // namespace sdk::rest
