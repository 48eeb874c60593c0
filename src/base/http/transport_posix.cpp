#include "base/http/client.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "base/platform/env.h"
#include "base/format.h"
#include "base/http/rules.h"
#include "base/http/redirect_policy.h"
#include "base/strings.h"
#include "base/url.h"

// Only the declarations and constants are used; the library itself is opened at run time.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

namespace base::http {

namespace {

using rules::IsRedirect;
using rules::ProxyFor;

// The few libcurl functions the client needs, resolved from the library opened at run time.
struct CurlApi {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_reset)(CURL*);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// Opens `library` once per process (it is never closed) and initialises it.
Result<const CurlApi*> LoadCurl(const std::string& library) {
  static std::mutex mu;
  // Never destroyed: clients that outlive static destruction order still reach the functions.
  static auto& loaded = *new std::map<std::string, std::unique_ptr<CurlApi>>();
  std::lock_guard<std::mutex> lock(mu);
  if (auto it = loaded.find(library); it != loaded.end()) return it->second.get();

  auto failure = [&](std::string why) {
    return Fail("cannot load the HTTP library " + library + " (" + why +
                "); install libcurl version 4 (the libcurl4 package) to make requests");
  };
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return failure(why ? why : "not found");
  }
  auto api = std::make_unique<CurlApi>();
  std::string missing;
  auto resolve = [&](auto& fn, const char* name) {
    void* sym = ::dlsym(handle, name);
    if (!sym && missing.empty()) missing = name;
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
  };
  resolve(api->global_init, "curl_global_init");
  resolve(api->easy_init, "curl_easy_init");
  resolve(api->easy_setopt, "curl_easy_setopt");
  resolve(api->easy_perform, "curl_easy_perform");
  resolve(api->easy_getinfo, "curl_easy_getinfo");
  resolve(api->easy_reset, "curl_easy_reset");
  resolve(api->easy_cleanup, "curl_easy_cleanup");
  resolve(api->easy_strerror, "curl_easy_strerror");
  resolve(api->slist_append, "curl_slist_append");
  resolve(api->slist_free_all, "curl_slist_free_all");
  if (!missing.empty()) {
    ::dlclose(handle);
    return failure("the function " + missing + " is missing");
  }
  if (CURLcode rc = api->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return failure(std::string("initialisation failed: ") + api->easy_strerror(rc));
  }
  const CurlApi* out = api.get();
  loaded.emplace(library, std::move(api));
  return out;
}

// State of one hop, shared with the libcurl callbacks.
struct Exchange {
  // Response side.
  long lastStatus = 0;
  bool headersDone = false;  // the final (non-1xx) header block has been read
  bool hasLocation = false;
  std::vector<Header> headers;  // of the latest header block
  std::string body;
  size_t maxBody = 0;
  bool bodyCapped = false;
  // Request side (streamed bodies only).
  const Body* upload = nullptr;
  BodyReader reader;
  uint64_t sent = 0;
  std::optional<Error> uploadError;
};

size_t OnHeader(char* data, size_t size, size_t count, void* userp) {
  auto* ex = static_cast<Exchange*>(userp);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    ex->headersDone = false;
    ex->hasLocation = false;
    ex->headers.clear();
    size_t sp = line.find(' ');
    ex->lastStatus =
        sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
  } else if (line == "\r\n" || line == "\n") {
    if (ex->lastStatus >= 200) ex->headersDone = true;
  } else {
    if (line.size() > 9 && AsciiEqualFold(line.substr(0, 9), "location:")) ex->hasLocation = true;
    rules::AddHeaderLine(ex->headers, line);
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* userp) {
  auto* ex = static_cast<Exchange*>(userp);
  size_t n = size * count;
  if (IsRedirect(ex->lastStatus) && ex->hasLocation) return n;  // a followed redirect's body is never used
  size_t room = ex->maxBody - ex->body.size();
  if (n > room) {
    ex->body.append(data, room);
    ex->bodyCapped = true;
    return 0;  // stops the transfer
  }
  ex->body.append(data, n);
  return n;
}

size_t OnRead(char* buf, size_t size, size_t count, void* userp) {
  auto* ex = static_cast<Exchange*>(userp);
  uint64_t total = ex->upload->Size();
  if (ex->sent >= total) return 0;
  size_t want = static_cast<size_t>(std::min<uint64_t>(size * count, total - ex->sent));
  if (!ex->reader) ex->reader = ex->upload->Open();
  auto n = ex->reader(buf, want);
  if (!n) {
    ex->uploadError = n.error();
    return CURL_READFUNC_ABORT;
  }
  if (*n == 0 || *n > want) {
    ex->uploadError = Error(Format("request body ended after %d of %d bytes", ex->sent, total));
    return CURL_READFUNC_ABORT;
  }
  ex->sent += *n;
  return *n;
}

int OnSeek(void* userp, curl_off_t offset, int origin) {
  auto* ex = static_cast<Exchange*>(userp);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  ex->reader = ex->upload->Open();
  ex->sent = 0;
  return CURL_SEEKFUNC_OK;
}

class CurlClient final : public Client {
 public:
  explicit CurlClient(Options options) : options_(std::move(options)) {}
  ~CurlClient() override {
    if (handle_) api_->easy_cleanup(handle_);
  }

  Result<Response> Do(const Request& request) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto ready = [&]() -> Result<> {
      if (!api_) {
        auto api = LoadCurl(options_.library);
        if (!api) return std::unexpected(api.error());
        api_ = *api;
      }
      if (!handle_) {
        handle_ = api_->easy_init();
        if (!handle_) return Fail("cannot create an HTTP handle");
      }
      return {};
    };
    return rules::RunExchange(
        request, options_, ready,
        [&](const Hop& hop, const std::string& wire, std::chrono::steady_clock::time_point deadline) {
          return Perform(request, hop, wire, deadline);
        });
  }

 private:
  // One request/response of the exchange, its redirect not followed.
  Result<rules::HopAnswer> Perform(const Request& request, const Hop& hop, const std::string& wire,
                                   std::chrono::steady_clock::time_point deadline) {
    const std::string& method = hop.method;
    const bool withBody = hop.withBody;
    const bool sendAuthorization = hop.sendAuthorization;
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return Fail("time limit of the exchange exceeded");
    Exchange ex;
    const CurlApi& c = *api_;
    CURL* h = handle_;
    c.easy_reset(h);  // keeps the connection cache
    char errbuf[CURL_ERROR_SIZE] = {0};
    auto set = [&](CURLoption opt, auto value) { return c.easy_setopt(h, opt, value); };

    set(CURLOPT_ERRORBUFFER, errbuf);
    set(CURLOPT_URL, wire.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // The path goes out as given: libcurl would otherwise fold "/./" and "/../", and a request
    // meant for one record could reach another.
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (std::string file = base::GetEnvOrEmpty("SSL_CERT_FILE"); !file.empty()) {
      set(CURLOPT_CAINFO, file.c_str());
      set(CURLOPT_PROXY_CAINFO, file.c_str());
    }
    if (std::string dir = base::GetEnvOrEmpty("SSL_CERT_DIR"); !dir.empty()) {
      set(CURLOPT_CAPATH, dir.c_str());
      set(CURLOPT_PROXY_CAPATH, dir.c_str());
    }
    std::string proxy = ProxyFor(hop.url);
    set(CURLOPT_PROXY, proxy.c_str());  // "" disables libcurl's own reading of the variables
    // ProxyFor has applied NO_PROXY already; libcurl's reading of it adds address ranges (CIDR).
    std::string noProxy = base::GetEnvOrEmpty("NO_PROXY");
    if (noProxy.empty()) noProxy = base::GetEnvOrEmpty("no_proxy");
    if (!noProxy.empty()) set(CURLOPT_NOPROXY, noProxy.c_str());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // libcurl sends a request again on its own when a reused connection closes before any answer,
    // taking it for a stale one; but the service may have acted on it. Only GET and HEAD, which it
    // may repeat, go out on a kept-alive connection; every other request opens its own.
    if (method != "GET" && method != "HEAD") set(CURLOPT_FRESH_CONNECT, 1L);

    // Headers: the caller's, then removals of libcurl's own.
    struct SlistDeleter {
      const CurlApi* c;
      void operator()(curl_slist* l) const { c->slist_free_all(l); }
    };
    std::unique_ptr<curl_slist, SlistDeleter> headers(nullptr, SlistDeleter{&c});
    auto add = [&](const std::string& line) {
      curl_slist* next = c.slist_append(headers.get(), line.c_str());
      if (next) {
        (void)headers.release();
        headers.reset(next);
      }
      return next != nullptr;
    };
    for (const auto& hd : request.headers) {
      if (AsciiEqualFold(hd.name, "authorization") && !sendAuthorization) continue;
      if (hd.name.find_first_of(":\r\n") != std::string::npos || hd.value.find_first_of("\r\n") != std::string::npos)
        return Fail(Format("invalid header %q", hd.name));
      // "Name;" is libcurl's way of sending a header with an empty value.
      if (!add(hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value)) return Fail("out of memory");
    }
    if (!add("Expect:") || !add("Accept:")) return Fail("out of memory");
    set(CURLOPT_HTTPHEADER, headers.get());

    ex.maxBody = options_.maxResponseBody;
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, &ex);
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_WRITEDATA, &ex);

    const Body& body = request.body;
    if (withBody) {
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.Size()));
      if (body.Streamed()) {
        ex.upload = &body;
        set(CURLOPT_READFUNCTION, &OnRead);
        set(CURLOPT_READDATA, &ex);
        set(CURLOPT_SEEKFUNCTION, &OnSeek);
        set(CURLOPT_SEEKDATA, &ex);
      } else {
        set(CURLOPT_POSTFIELDS, body.Bytes().data());
      }
      if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
      set(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || method == "PUT" || method == "PATCH") {
      // An empty body still declares "Content-Length: 0".
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      set(CURLOPT_POSTFIELDS, "");
      if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
      set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    CURLcode rc = c.easy_perform(h);
    rules::HopAnswer answer;
    answer.status = static_cast<int>(ex.lastStatus);
    answer.bodyComplete = rc == CURLE_OK && !ex.bodyCapped;
    char* redirect = nullptr;
    if (ex.headersDone && IsRedirect(ex.lastStatus) &&
        c.easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
      answer.location = redirect;
      return answer;
    }
    if (ex.headersDone) {  // a response arrived, whatever happened to its body
      answer.body = std::move(ex.body);
      answer.headers = std::move(ex.headers);
      return answer;
    }
    if (ex.uploadError) return std::unexpected(*ex.uploadError);
    std::string why = errbuf[0] ? std::string(errbuf) : std::string(c.easy_strerror(rc));
    if (rc == CURLE_OK) why = "no response";  // cannot happen: a finished exchange has headers
    long requestBytes = 0;
    if (c.easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestBytes) != CURLE_OK) requestBytes = -1;
    if (const ErrorKind* kind = Classify(rc, requestBytes, ex.lastStatus != 0)) return Fail(why, *kind);
    return Fail(why);
  }

  // The kind of a failed hop (client.h), from libcurl's code, the bytes of the request that went
  // out (-1: unknown) and whether a status line arrived; null for every other failure.
  static const ErrorKind* Classify(CURLcode rc, long requestBytes, bool statusLine) {
    switch (rc) {
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      case CURLE_SSL_INVALIDCERTSTATUS:
      case CURLE_SSL_CRL_BADFILE:
      case CURLE_SSL_ENGINE_NOTFOUND:
      case CURLE_SSL_ENGINE_SETFAILED:
      case CURLE_SSL_ENGINE_INITFAILED:
      case CURLE_USE_SSL_FAILED: return &kTls;
      // Nothing of the request left: refused, unreachable, a name not found (libcurl does not
      // tell a temporary lookup failure from a lasting one), or the time ran out while connecting.
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_OPERATION_TIMEDOUT: return requestBytes == 0 ? &kNotSent : nullptr;
      // The connection went after the request (or part of it) was written, before a status line.
      case CURLE_GOT_NOTHING:
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
        if (requestBytes == 0) return &kNotSent;
        return statusLine ? nullptr : &kNoStatusLine;
      default: return nullptr;
    }
  }

  Options options_;
  std::mutex mu_;
  const CurlApi* api_ = nullptr;
  CURL* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<Client> NewCurlClient(Options options) { return std::make_unique<CurlClient>(std::move(options)); }

std::unique_ptr<Client> NewClient(Options options) { return NewCurlClient(std::move(options)); }

}  // namespace base::http
