/*
 * Checks what `Request::Build` produces by comparing the URL, body and headers of the built
 * request with exact strings. Two tests are tables whose rows hold a function that makes the
 * request, one for successful builds and one for errors. The other two follow a single request
 * through header naming and multipart assembly. Nothing is sent, so the results depend only on the
 * builder and the base library under it.
 */
#include "sdk/rest/request.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace sdk::rest {
namespace {

// Joins repeated values with "|" in sending order, so one string comparison covers both their
// number and their order. An absent header gives an empty string.
std::string HeaderValues(const base::http::Request& r, const std::string& name) {
  std::string out;
  for (const auto& h : r.headers) {
    if (h.name == name) out += (out.empty() ? "" : "|") + h.value;
  }
  return out;
}

std::shared_ptr<std::istream> Text(const std::string& s) { return std::make_shared<std::istringstream>(s); }

TEST(RequestBuild, UrlBodyAndHeaders) {
  struct Case {
    const char* name;
    // A function and not a finished request, so that the request is made inside the loop, within
    // the row's trace scope.
    std::function<Request()> make;
    std::string url, body, contentType;
  };
  // In the merge row the URL's b=2 stays ahead of the added "x y", a moves to the front, and "&="
  // becomes %26%3D so that it cannot split the query. An empty `contentType` means that the
  // builder must set none, which holds for the custom-body rows too.
  const Case kCases[] = {
      {"no query parameters: the URL is kept byte for byte", [] { return NewRequest("GET", "http://h/p?b=2&a=1"); },
       "http://h/p?b=2&a=1", "", ""},
      {"query merge: the URL's own value first, names re-sorted, values escaped",
       [] { return NewRequest("GET", "http://h/p?b=2&a=1").Query("b", "x y").Query("c", "&="); },
       "http://h/p?a=1&b=2&b=x+y&c=%26%3D", "", ""},
      {"form fields win over a custom body and are sorted by name",
       [] {
         // The fields are added as z, a, e but expected as a, e, z; the empty field still appears
         // as "e=", and the JSON body leaves no trace.
         return NewRequest("POST", "http://h/t")
             .Body(base::json::Value{{"k", 1}})
             .Field("z", "1")
             .Field("a", "b c")
             .Field("e", "");
       },
       "http://h/t", "a=b+c&e=&z=1", "application/x-www-form-urlencoded"},
      {"a form replaces a Content-Type set by the caller",
       [] { return NewRequest("POST", "http://h/t").Set("Content-Type", "text/plain").Field("a", "1"); }, "http://h/t",
       "a=1", "application/x-www-form-urlencoded"},
      {"JSON custom body in the wire form",
       [] {
         return NewRequest("POST", "http://h/t").Body(base::json::Value{{"b", "<&>"}, {"a", 1.5}});
       },
       "http://h/t", R"({"a":1.5,"b":"\u003c\u0026\u003e"})", ""},
      {"text custom body unchanged", [] { return NewRequest("PUT", "http://h/t").Body(std::string("raw {bytes")); },
       "http://h/t", "raw {bytes", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // `Build` is not const, so it needs a named, modifiable request.
    Request req = c.make();
    auto built = req.Build();
    ASSERT_TRUE(built.has_value()) << built.error().text;
    EXPECT_EQ(built->url, c.url);
    // A body that is not present is treated as empty text, which lets the GET rows share this
    // check.
    EXPECT_EQ(built->body.Present() ? built->body.Bytes() : "", c.body);
    EXPECT_EQ(HeaderValues(*built, "Content-Type"), c.contentType);
  }
}

// Mixed spellings must meet under one name: the two `Add` calls yield "1|2", while the second
// `Set` leaves only "y".
TEST(RequestBuild, HeaderNamesAreCanonicalAndSetReplaces) {
  auto req = NewRequest("GET", "http://h/")
                 .Add("content-type", "a")
                 .Add("X-CUSTOM-name", "1")
                 .Add("x-custom-NAME", "2")
                 .Set("accept", "x")
                 .Set("ACCEPT", "y");
  auto built = req.Build();
  ASSERT_TRUE(built);
  EXPECT_EQ(HeaderValues(*built, "Content-Type"), "a");
  EXPECT_EQ(HeaderValues(*built, "X-Custom-Name"), "1|2");
  EXPECT_EQ(HeaderValues(*built, "Accept"), "y");
}

// The field is added first but must come after both files, and the text body must be ignored. The
// second file name contains a line break followed by what looks like a header; it has to stay
// inside the quoted name as %0D%0A.
TEST(RequestBuild, MultipartHoldsFilesThenFieldsWithEscapedNames) {
  auto req = NewRequest("POST", "http://h/u")
                 .Field("note", "hello")
                 .File("up\"load", "dir\\a\"b.txt", Text("file one"), "text/plain")
                 .File("up\"load", "evil\r\nX-Injected: 1", Text("two"))
                 .Body(std::string("ignored"));
  auto built = req.Build();
  ASSERT_TRUE(built.has_value()) << built.error().text;
  std::string type = HeaderValues(*built, "Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  // The boundary is random, so it is taken from the header and the expected body is built around
  // it. This also proves that the header and the body use the same one.
  std::string boundary = type.substr(type.find('=') + 1);
  // 30 random bytes at two hex digits each.
  EXPECT_EQ(boundary.size(), 60u);
  std::string expected = "--" + boundary + "\r\n" +
                         "Content-Disposition: form-data; name=\"up\\\"load\"; filename=\"dir\\\\a\\\"b.txt\"\r\n"
                         "Content-Type: text/plain\r\n\r\nfile one\r\n--" +
                         boundary + "\r\n" +
                         "Content-Disposition: form-data; name=\"up\\\"load\"; filename=\"evil%0D%0AX-Injected: 1\"\r\n"
                         "Content-Type: application/octet-stream\r\n\r\ntwo\r\n--" +
                         boundary + "\r\n" + "Content-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n--" +
                         boundary + "--\r\n";
  EXPECT_EQ(built->body.Bytes(), expected);
}

TEST(RequestBuild, Errors) {
  struct Case {
    const char* name;
    std::function<Request()> make;
    std::string error;
  };
  // The bad URL appears with and without query parameters because these take different paths to
  // the final URL, yet both must report the same parse error. "GE T" fails on its space, which no
  // method token may contain.
  const Case kCases[] = {
      {"URL that does not parse, with query parameters",
       [] { return NewRequest("GET", "http://h/%zz").Query("a", "1"); },
       "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"URL that does not parse, without", [] { return NewRequest("GET", "http://h/%zz"); },
       "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"method that is not a token", [] { return NewRequest("GE T", "http://h/"); }, "invalid method \"GE T\""},
      {"JSON body with a number JSON cannot hold",
       [] {
         return NewRequest("POST", "http://h/").Body(base::json::Value{{"x", std::nan("")}});
       },
       "Invalid JSON request: unsupported value: NaN"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Request req = c.make();
    auto built = req.Build();
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().text, c.error);
  }
}

}  // namespace
}  // namespace sdk::rest
