// The HTTP transport on Windows: WinHTTP, with the contract base/http/client.h states for every client.
// WinHTTP's own redirect handling, cookies, authentication schemes and proxy discovery are all
// switched off; redirects, the Authorization rule and the choice of proxy are ours, shared with
// the POSIX client through base/http/exchange.h, addresses.h and proxies.h. WinHTTP reads the
// wire itself; the head it hands over is checked by the same rules as the POSIX client's
// (base/http/http1.h).
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/format.h"
#include "base/http/addresses.h"
#include "base/http/client.h"
#include "base/http/exchange.h"
#include "base/http/http1.h"
#include "base/http/proxies.h"
#include "base/http/redirect_policy.h"
#include "base/platform/socket_address.h"
#include "base/platform/wide_windows.h"
#include "base/strings.h"
#include "base/url.h"

namespace base::http {
namespace {

using rules::IsRedirect;
using rules::LimitText;
using rules::WireURL;
using Deadline = std::chrono::steady_clock::time_point;

struct HandleCloser {
  void operator()(HINTERNET h) const { ::WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Bytes handed to WinHttpWriteData at a time: a streamed body is never held whole.
constexpr size_t kChunk = 256 * 1024;

bool IsAuthorization(std::string_view name) {
  constexpr std::string_view kName = "authorization";
  if (name.size() != kName.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

// A header line as WinHTTP takes it: bytes beyond ASCII are passed through one to one (each
// byte one UTF-16 unit), which WinHTTP writes back as the same byte.
std::wstring HeaderText(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (unsigned char c : s) out.push_back(static_cast<wchar_t>(c));
  return out;
}

// A header WinHTTP hands back as text (`level`, e.g. WINHTTP_QUERY_RAW_HEADERS_CRLF), as the bytes
// that arrived: the reverse of HeaderText. Empty when the answer has none.
std::string QueryHeaderBytes(HINTERNET req, DWORD level) {
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(req, level, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(req, level, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes, WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(bytes / sizeof(wchar_t));
  std::string raw;
  raw.reserve(value.size());
  for (wchar_t c : value) raw.push_back(static_cast<char>(c & 0xff));
  return raw;
}

// The final answer's head as WinHTTP received it, checked as the POSIX client checks the head it
// reads itself (http1::ParseHead): folded or malformed fields, NUL bytes, two Content-Length
// values or one beyond 64 bits, a length beside Transfer-Encoding, chunked framing on HTTP/1.0.
Result<http1::Head> FinalHead(HINTERNET req) {
  auto head = http1::ParseHead(QueryHeaderBytes(req, WINHTTP_QUERY_RAW_HEADERS_CRLF));
  if (!head) return Fail(head.error().text);
  return head;
}

// The size in bytes of the answer's head as WinHTTP keeps it (status line and header fields),
// without copying it.
size_t HeadSize(HINTERNET req) {
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &bytes, WINHTTP_NO_HEADER_INDEX);
  return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? bytes / sizeof(wchar_t) : 0;
}

// One blocking WinHTTP call on a request, shared between the caller and the thread that makes it.
struct PendingCall {
  enum class Stage { kStarting, kCalling, kDone, kAbandoned };
  std::mutex mu;
  std::condition_variable changed;
  Stage stage = Stage::kStarting;
  DWORD error = ERROR_SUCCESS;
};

// How long a WinHttpSendRequest may go on past the deadline before it is cut (CallWithin).
constexpr std::chrono::milliseconds kSendGrace{500};

// A WinHTTP call that takes the request handle alone: nothing of the caller's that could go away.
using RequestCall = BOOL (*)(HINTERNET);

// `call` on `req`, ended at `deadline` whatever the server does. WinHTTP's own time-outs count
// per socket operation, so an answer whose head arrives a line at a time, or one with millions of
// header lines, keeps the call that reads it going long past the exchange's limit (for ever under
// wine, whose WinHttpSendRequest reads the answer of a request without a body too). So the call
// runs on a thread of its own and the caller waits for it until the deadline; then it closes the
// request handle, which makes WinHTTP cancel the pending call, and returns nothing, with `req`
// reset. Where closing does not cancel the call (wine), the thread finishes it in the background
// and ends; it touches nothing but the request. Returns ERROR_SUCCESS or the call's error when the
// call ended in time.
std::optional<DWORD> CallWithin(Handle& req, Deadline deadline, RequestCall call) {
  auto pending = std::make_shared<PendingCall>();
  // The thread is the system's own, not std::thread's: under wine, winpthreads' detached threads
  // now and then never ran, or failed to detach with an exception (2 to 4 in 2,400 started from 16
  // threads at once), where CreateThread's did not fail once.
  struct Work {
    std::shared_ptr<PendingCall> pending;
    HINTERNET request;
    RequestCall call;
  };
  auto work = std::make_unique<Work>(Work{pending, req.get(), call});
  auto run = [](LPVOID arg) -> DWORD {
    std::unique_ptr<Work> w(static_cast<Work*>(arg));
    {
      std::lock_guard<std::mutex> lock(w->pending->mu);
      if (w->pending->stage == PendingCall::Stage::kAbandoned) return 0;
      w->pending->stage = PendingCall::Stage::kCalling;
    }
    DWORD error = w->call(w->request) ? ERROR_SUCCESS : ::GetLastError();
    std::lock_guard<std::mutex> lock(w->pending->mu);
    w->pending->error = error;
    w->pending->stage = PendingCall::Stage::kDone;
    w->pending->changed.notify_all();
    return 0;
  };
  HANDLE thread = ::CreateThread(nullptr, 0, run, work.get(), 0, nullptr);
  if (thread == nullptr) {
    // No thread to be had: the call is made here, bounded by WinHTTP's own time-outs only.
    return call(req.get()) ? ERROR_SUCCESS : ::GetLastError();
  }
  work.release();  // the thread's now
  ::CloseHandle(thread);

  std::unique_lock<std::mutex> lock(pending->mu);
  if (pending->changed.wait_until(lock, deadline, [&] { return pending->stage == PendingCall::Stage::kDone; }))
    return pending->error;
  // A thread that has not started the call never will; one that has is cancelled by the close.
  if (pending->stage == PendingCall::Stage::kStarting) pending->stage = PendingCall::Stage::kAbandoned;
  lock.unlock();
  req.reset();
  return std::nullopt;
}

// The request's own header fields, kept off a proxy's CONNECT. WinHTTP (wine's, at least) writes
// every field a request holds into the CONNECT that opens a tunnel for it, where the proxy reads
// them in clear, whether they were added beforehand or passed to WinHttpSendRequest. So when a
// new connection starts (WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER) they are taken out, and
// once it stands, tunnel and TLS included (..._CONNECTED_TO_SERVER), put back for the request
// itself; a kept-alive tunnel is not asked again and the request goes with them as they are.
// Owned by the request handle, which may outlive Perform (CallWithin): freed as WinHTTP closes it.
// The proxy's own credentials go the other way: added as the connection starts, so that the
// CONNECT carries them, and taken out once it stands, so that the request inside the tunnel does
// not.
struct TunnelFields {
  std::wstring fields;                 // "Name: value\r\n" lines, as added to the request
  std::vector<std::wstring> removals;  // "Name:" for each: an empty value removes the field
  std::wstring proxyAuthorization;     // "Proxy-Authorization: Basic ...\r\n"; empty: none
};

void CALLBACK KeepFieldsOffTheTunnel(HINTERNET req, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  auto* tunnel = reinterpret_cast<TunnelFields*>(context);
  if (tunnel == nullptr) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER:
      for (const std::wstring& removal : tunnel->removals)
        ::WinHttpAddRequestHeaders(req, removal.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_REPLACE);
      if (!tunnel->proxyAuthorization.empty())
        ::WinHttpAddRequestHeaders(req, tunnel->proxyAuthorization.c_str(), static_cast<DWORD>(-1L),
                                   WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
      break;
    case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
      if (!tunnel->proxyAuthorization.empty())
        ::WinHttpAddRequestHeaders(req, L"Proxy-Authorization:", static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_REPLACE);
      if (!tunnel->fields.empty())
        ::WinHttpAddRequestHeaders(req, tunnel->fields.c_str(), static_cast<DWORD>(-1L),
                                   WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: delete tunnel; break;
    default: break;
  }
}

// Sends with the request's context value (TunnelFields, when set), which WinHttpSendRequest
// would otherwise replace for the callbacks of the call.
BOOL SendRequest(HINTERNET req) {
  DWORD_PTR context = 0;
  DWORD size = sizeof context;
  if (!::WinHttpQueryOption(req, WINHTTP_OPTION_CONTEXT_VALUE, &context, &size)) context = 0;
  return ::WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                              WINHTTP_IGNORE_REQUEST_TOTAL_LENGTH, context);
}
BOOL ReceiveResponse(HINTERNET req) { return ::WinHttpReceiveResponse(req, nullptr); }

// WinHTTP's own time-outs, which LimitTo sets to what is left of the exchange.
bool IsTimeOut(DWORD code) { return code == ERROR_WINHTTP_TIMEOUT || code == ERROR_TIMEOUT || code == WSAETIMEDOUT; }

// Where WinHTTP connects for a request: the proxy when one carries it, else the target itself.
// The connection's own failures (a name that does not resolve, a connection that cannot be
// made) name this host and port, as the other client's do.
struct Dialled {
  std::string host, port;
  bool proxy = false;
};

// Words for the WinHTTP failures a user meets, the other client's where WinHTTP tells as much
// (client_test.cpp's contract table holds both), so that messages read alike on both platforms;
// anything else gets the system's text.
std::string Reason(DWORD code, const url::URL& target, const Dialled& dialled, std::chrono::milliseconds elapsed) {
  std::string port = target.Port().empty() ? (target.Scheme == "https" ? "443" : "80") : target.Port();
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_TIMEOUT:
    case WSAETIMEDOUT:  // what some WinHTTP implementations pass on from the socket
      return Format("Operation timed out after %d milliseconds", static_cast<long long>(elapsed.count()));
    // WinHTTP does not say why a name did not resolve or a connection could not be made (the
    // socket's own error stays inside it), so the reason after the colon is its error's meaning.
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return Format("cannot resolve host %q: the name could not be resolved", dialled.host);
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return Format("cannot connect to %s port %s: the connection was refused or the host is unreachable", dialled.host,
                    dialled.port);
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "Connection to " + target.Hostname() + " port " + port + " was reset or closed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server's answer is not valid HTTP";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
    case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED: return std::string(rules::kHeadTooLong);
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      // WinHTTP reports a certificate it does not trust this way too when the handshake ends early;
      // through a proxy (wine's WinHTTP at least) also a tunnel the proxy refused, whose status it
      // does not keep.
      if (dialled.proxy)
        return "TLS handshake with " + target.Hostname() + " port " + port + " through the proxy " + dialled.host +
               ":" + dialled.port +
               " failed: the proxy refused the tunnel, or the server's certificate is not trusted by the Windows "
               "certificate store, or it does not speak TLS";
      return "TLS handshake with " + target.Hostname() + " port " + port +
             " failed: the server's certificate is not trusted by the Windows certificate store, or it does not "
             "speak TLS";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return "SSL certificate problem: the certificate of " + target.Hostname() +
             " is not trusted by the Windows certificate store (WinHTTP error " + std::to_string(code) + ")";
    default: return SystemErrorText(code, ::GetModuleHandleW(L"winhttp.dll"));
  }
}

// What `host` resolves to, looked up as WinHTTP will look it up: whether every address lies in
// the agent's own network, and the first one that does (empty: none). A name that does not resolve
// has neither; WinHTTP reports it.
struct Resolved {
  bool allOwn = false;
  std::string firstOwn;
};
Resolved Resolve(const std::string& host) {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  Resolved out;
  if (!started) return out;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  if (::GetAddrInfoW(Widen(host).c_str(), nullptr, &hints, &found) != 0 || !found) return out;
  out.allOwn = true;
  for (ADDRINFOW* a = found; a; a = a->ai_next) {
    if (!rules::IsOwnNetworkAddress(IpAddressBytes(a->ai_addr))) {
      out.allOwn = false;
    } else if (out.firstOwn.empty()) {
      out.firstOwn = IpAddressText(a->ai_addr);
    }
  }
  ::FreeAddrInfoW(found);
  return out;
}

// The kind (client.h) of a WinHTTP failure in the given step of the exchange; null for the others.
enum class Step { kSend, kBody, kReceive };
const ErrorKind* KindOf(DWORD code, Step step) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return &kTls;
    // WinHttpSendRequest connects first: these leave nothing of the request on the way.
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT: return &kNotSent;
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_TIMEOUT:
    case WSAETIMEDOUT: return step == Step::kSend ? &kNotSent : nullptr;
    case ERROR_WINHTTP_CONNECTION_ERROR: return &kNoStatusLine;
    // What WinHTTP reports for a connection closed without a byte of answer (also for an answer it
    // cannot read as HTTP, which a GET may meet again too).
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return step == Step::kReceive ? &kNoStatusLine : nullptr;
    default: return nullptr;
  }
}

class WinHttpClient final : public Client {
 public:
  explicit WinHttpClient(Options options) : options_(std::move(options)) {}

  Result<Response> Do(const Request& request) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto ready = [&]() -> Result<> {
      if (auto direct = Session(L""); !direct) return std::unexpected(direct.error());
      return {};
    };
    start_ = std::chrono::steady_clock::now();
    return rules::RunExchange(request, options_, ready,
                              [&](const Hop& hop, const std::string&, const rules::Limit& limit) {
                                limit_ = limit.length;
                                return Perform(request, hop, limit.at);
                              });
  }

 private:
  // The session for requests through `proxyServer` ("host:port"; empty for direct ones), opened
  // on first use and kept, so its connections stay alive between requests. No agent name: like
  // the other client, no User-Agent header of our own. The proxy is a session's setting (a
  // request's own proxy option is not honoured everywhere WinHTTP runs), and comes from the
  // environment only, never from the system's settings.
  Result<HINTERNET> Session(const std::wstring& proxyServer) {
    auto& session = sessions_[proxyServer];
    if (!session) {
      if (proxyServer.empty()) {
        session.reset(
            ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
      } else {
        session.reset(
            ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxyServer.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
      }
      if (!session) return Fail("cannot open a WinHTTP session: " + SystemErrorText(::GetLastError()));
    }
    return session.get();
  }

  std::chrono::milliseconds Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  }

  // Sets every WinHTTP time-out of `h` to what is left of the exchange; false when nothing is.
  static bool LimitTo(HINTERNET h, std::chrono::steady_clock::time_point deadline) {
    int ms = rules::MillisecondsUntil(deadline, std::chrono::steady_clock::now());
    if (ms == 0) return false;
    ::WinHttpSetTimeouts(h, ms, ms, ms, ms);
    DWORD wait = static_cast<DWORD>(ms);
    ::WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    return true;
  }

  // One request/response of the exchange, its redirect not followed.
  Result<rules::HopAnswer> Perform(const Request& request, const Hop& hop,
                                   std::chrono::steady_clock::time_point deadline) {
    const url::URL& target = hop.url;
    const std::string& method = hop.method;
    const bool withBody = hop.withBody;
    const bool sendAuthorization = hop.sendAuthorization;
    rules::HopAnswer answer;
    const bool https = target.Scheme == "https";
    // No port in the URL: the scheme's own, left to WinHTTP, so that a request through a proxy
    // names the target as the URL does ("http://host/x", not "http://host:80/x").
    // The port was checked with the target (rules::CheckTarget); it is read by the same rule.
    INTERNET_PORT port = INTERNET_DEFAULT_PORT;
    if (!target.Port().empty()) {
      std::optional<uint16_t> number = rules::PortNumber(target.Port());
      if (!number) return Fail(Format("invalid port %q", target.Port()));
      port = *number;
    }
    dialled_ = {target.Hostname(), target.Port().empty() ? (https ? "443" : "80") : std::string(target.Port())};
    auto lastError = [&] { return Fail(Reason(::GetLastError(), target, dialled_, Elapsed())); };

    std::string proxy = rules::ProxyFor(target);
    std::wstring proxyServer;
    std::optional<url::UserInfo> proxyUser;
    if (!proxy.empty()) {
      // The same parse as the other client's: plain http only (WinHTTP would take an https or ftp
      // URL's host as a plain http proxy), a port that cannot wrap, no password in an error.
      auto p = rules::ParseProxy(proxy);
      if (!p) return std::unexpected(p.error());
      proxyServer = Widen(p->host + ":" + p->port);
      proxyUser = p->user;
      dialled_ = {p->host, p->port, true};
    }
    // WinHTTP does not say where it will connect: a hop that may not reach the agent's own
    // network is refused when its name resolves there at all, and checked again on the address
    // the answer came from (a name may resolve anew in between).
    if (!hop.mayReachOwnNetwork && proxy.empty()) {
      if (Resolved r = Resolve(target.Hostname()); !r.firstOwn.empty())
        return Fail(rules::OwnNetworkRefusal(target.Hostname(), r.firstOwn));
    }
    auto session = Session(proxyServer);
    if (!session) return std::unexpected(session.error());
    Handle connection(::WinHttpConnect(*session, Widen(target.Hostname()).c_str(), port, 0));
    if (!connection) return lastError();
    // The request line's target: the escaped path and query of the wire form, sent unchanged.
    std::string wire = WireURL(target);
    size_t pathStart = wire.find('/', wire.find("//") + 2);
    std::string pathAndQuery = pathStart == std::string::npos ? "/" : wire.substr(pathStart);
    if (pathAndQuery.starts_with('?')) pathAndQuery.insert(0, "/");
    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY | (https ? WINHTTP_FLAG_SECURE : 0);
    Handle req(::WinHttpOpenRequest(connection.get(), Widen(method).c_str(), Widen(pathAndQuery).c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!req) return lastError();

    DWORD off = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    ::WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
    // The same cap on the answer's head as the other client's, where WinHTTP enforces it itself
    // (not every implementation does; the head's size is checked again once it has arrived).
    DWORD maxHead = static_cast<DWORD>(rules::kMaxHead);
    ::WinHttpSetOption(req.get(), WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &maxHead, sizeof maxHead);

    std::wstring headers;
    std::vector<std::wstring> names;
    for (const auto& hd : request.headers) {
      if (IsAuthorization(hd.name) && !sendAuthorization) continue;
      if (hd.name.find_first_of(":\r\n") != std::string::npos || hd.value.find_first_of("\r\n") != std::string::npos)
        return Fail(Format("invalid header %q", hd.name));
      headers += HeaderText(hd.name + ": " + hd.value) + L"\r\n";
      names.push_back(HeaderText(hd.name) + L":");
    }
    const Body& payload = request.body;
    const uint64_t size = withBody ? payload.Size() : 0;
    // The length is declared by us, so a body over 4 GiB and an empty POST are declared alike.
    bool declareLength = withBody || method == "POST" || method == "PUT" || method == "PATCH";
    if (declareLength) {
      headers += HeaderText(Format("Content-Length: %d", static_cast<unsigned long long>(size))) + L"\r\n";
      names.push_back(L"Content-Length:");
    }
    // The proxy URL's user information is the proxy's Basic credentials, sent from the first
    // request on as the other client sends them: in each request a plain http proxy forwards, and
    // in the CONNECT of a tunnel alone (TunnelFields). WinHTTP's own credentials for a proxy
    // (WinHttpSetCredentials, WINHTTP_OPTION_PROXY_USERNAME), set before the request was sent,
    // went into neither under wine, with the authentication handling switched off as above.
    std::wstring proxyAuthorization;
    if (proxyUser) {
      proxyAuthorization =
          HeaderText("Proxy-Authorization: Basic " +
                     base64::Encode(proxyUser->username + ":" + proxyUser->password.value_or(std::string()))) +
          L"\r\n";
      if (!https) headers += proxyAuthorization;
    }
    if (!headers.empty() &&
        !::WinHttpAddRequestHeaders(req.get(), headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD))
      return lastError();
    if (https && !proxy.empty() && (!headers.empty() || !proxyAuthorization.empty())) {
      auto tunnel = std::make_unique<TunnelFields>(TunnelFields{headers, std::move(names), proxyAuthorization});
      DWORD_PTR context = reinterpret_cast<DWORD_PTR>(tunnel.get());
      // Without the callback the fields would reach the proxy: the request is not sent at all.
      if (!::WinHttpSetOption(req.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
          ::WinHttpSetStatusCallback(req.get(), KeepFieldsOffTheTunnel,
                                     WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK)
        return Fail("cannot keep the request's header fields off the proxy's tunnel: " +
                    SystemErrorText(::GetLastError()));
      tunnel.release();  // the request handle's now: freed as it closes
    }

    if (!LimitTo(req.get(), deadline)) return Fail("time limit of the exchange exceeded", kTimedOut);
    auto failed = [&](DWORD code, Step step) -> std::unexpected<Error> {
      std::string why = Reason(code, target, dialled_, Elapsed());
      if (const ErrorKind* kind = KindOf(code, step)) return Fail(std::move(why), *kind);
      return Fail(std::move(why));
    };
    const std::string waitedTooLong =
        Format("timed out waiting for the answer: the exchange's limit of %s ran out", LimitText(limit_));
    for (int attempt = 0;; ++attempt) {
      // WinHTTP's own time-outs end a connection that cannot be made or a head that cannot be sent
      // at the deadline, with the error that says so; the cut comes a moment later. What it cuts
      // is an answer being read: some WinHTTP implementations read it here when nothing of the
      // body is left to write.
      std::optional<DWORD> sent = CallWithin(req, deadline + kSendGrace, SendRequest);
      if (!sent) {
        if (size > 0)
          return Fail(Format("timed out sending the request: the exchange's limit of %s ran out", LimitText(limit_)),
                      kTimedOut);
        return Fail(waitedTooLong, kTimedOut);
      }
      if (*sent != ERROR_SUCCESS) return failed(*sent, Step::kSend);
      if (withBody) {
        bool producerFailed = false;
        if (auto written = WriteBody(req.get(), payload, size, deadline, target, producerFailed); !written) {
          if (producerFailed) {
            // The body stops short of its length: the connection that carried its start must
            // not carry anything else, nor stay open with the request incomplete. The session
            // goes, and with it the connections WinHTTP keeps for it.
            req.reset();
            connection.reset();
            sessions_.erase(proxyServer);
          }
          return std::unexpected(written.error());
        }
      }
      // WinHTTP's own time-outs are what is left of the limit here too: either way it ran out.
      std::optional<DWORD> received = CallWithin(req, deadline, ReceiveResponse);
      if (!received || IsTimeOut(*received)) return Fail(waitedTooLong, kTimedOut);
      if (*received == ERROR_SUCCESS) break;
      if (*received != ERROR_WINHTTP_RESEND_REQUEST || attempt > 0) return failed(*received, Step::kReceive);
    }
    if (HeadSize(req.get()) > rules::kMaxHead) return Fail(std::string(rules::kHeadTooLong));

    if (!proxy.empty()) {
      answer.ownNetwork = rules::NamesOwnNetwork(target.Hostname());
    } else {
      WINHTTP_CONNECTION_INFO info{};
      info.cbSize = sizeof info;
      DWORD infoSize = sizeof info;
      if (::WinHttpQueryOption(req.get(), WINHTTP_OPTION_CONNECTION_INFO, &info, &infoSize)) {
        const auto* peer = reinterpret_cast<const sockaddr*>(&info.RemoteAddress);
        answer.ownNetwork = rules::IsOwnNetworkAddress(IpAddressBytes(peer));
        if (answer.ownNetwork && !hop.mayReachOwnNetwork)
          return Fail(rules::OwnNetworkRefusal(target.Hostname(), IpAddressText(peer)));
      } else {
        answer.ownNetwork = rules::NamesOwnNetwork(target.Hostname()) || Resolve(target.Hostname()).allOwn;
      }
    }

    DWORD code = 0, len = sizeof code;
    if (!::WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &code, &len, WINHTTP_NO_HEADER_INDEX))
      return lastError();
    answer.status = static_cast<int>(code);
    auto head = FinalHead(req.get());
    if (!head) return std::unexpected(head.error());
    answer.headers = head->fields;

    std::string& location = answer.location;
    if (IsRedirect(answer.status)) {
      auto named = std::find_if(answer.headers.begin(), answer.headers.end(),
                                [](const Header& h) { return AsciiEqualFold(h.name, "Location"); });
      if (named != answer.headers.end() && !named->value.empty()) {
        auto resolved = url::ResolveLocation(target, named->value);
        if (!resolved) return std::unexpected(resolved.error());
        location = *resolved;
      }
    }
    // A followed redirect's body is read to free the connection for the next hop, and dropped,
    // whole or not.
    // WinHTTP may end a body at a closed connection without a word, so the length is checked here.
    const bool byLength = http1::FramingOf(*head, method) == http1::Framing::kLength;
    bool surplus = false;
    auto cut = ReadBody(req.get(), deadline, location.empty() ? &answer.body : nullptr,
                        byLength ? head->contentLength : std::nullopt, target, surplus);
    if (location.empty()) answer.cutShort = std::move(cut);
    if (surplus) {
      // The session goes, and with it the connections WinHTTP keeps for it: the next request
      // opens a new one.
      req.reset();
      connection.reset();
      sessions_.erase(proxyServer);
    }
    return answer;
  }

  // Sends `size` bytes of `payload` in chunks. Errors: the producer's (`producerFailed` set), a
  // short producer's, or the transport's.
  Result<> WriteBody(HINTERNET req, const Body& payload, uint64_t size, std::chrono::steady_clock::time_point deadline,
                     const url::URL& target, bool& producerFailed) {
    BodyReader reader = payload.Open();
    std::vector<char> buf(static_cast<size_t>(std::min<uint64_t>(kChunk, std::max<uint64_t>(size, 1))));
    uint64_t sent = 0;
    while (sent < size) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - sent));
      auto n = reader(buf.data(), want);
      if (!n) {
        producerFailed = true;
        return std::unexpected(n.error());
      }
      if (*n == 0 || *n > want)
        return Fail(Format("request body ended after %d of %d bytes", static_cast<unsigned long long>(sent),
                           static_cast<unsigned long long>(size)));
      if (!LimitTo(req, deadline)) return Fail(Reason(ERROR_WINHTTP_TIMEOUT, target, dialled_, Elapsed()), kTimedOut);
      DWORD written = 0;
      if (!::WinHttpWriteData(req, buf.data(), static_cast<DWORD>(*n), &written)) {
        DWORD code = ::GetLastError();
        std::string why = Reason(code, target, dialled_, Elapsed());
        // Part of the request has gone out: the service may act on it.
        if (const ErrorKind* kind = KindOf(code, Step::kBody)) return Fail(std::move(why), *kind);
        return Fail(std::move(why));
      }
      sent += *n;
    }
    return {};
  }

  // Reads the answer's body into `out` (dropped when null) up to the size cap and the deadline.
  // Nothing when it was read to its end (`length` bytes, when given); otherwise why not: "answer
  // cut short: ..." for a body shorter than `length`, a failure (kCutShort) or the deadline
  // (kTimedOut), "answer too large: ..." (no kind) past the cap. `surplus` turns true when WinHTTP hands
  // over bytes beyond `length` (wine does), which are dropped.
  std::optional<Error> ReadBody(HINTERNET req, std::chrono::steady_clock::time_point deadline, std::string* out,
                                std::optional<uint64_t> length, const url::URL& target, bool& surplus) {
    std::vector<char> buf(64 * 1024);
    uint64_t received = 0;
    const uint64_t cap = options_.maxResponseBody;
    auto tooLarge = [&] {
      return Error(Format("answer too large: more than %d bytes", static_cast<unsigned long long>(cap)));
    };
    auto cut = [&](const std::string& why, bool timedOut = false) {
      std::string what = length ? Format("%d of %d bytes", static_cast<unsigned long long>(received),
                                         static_cast<unsigned long long>(*length))
                                : Format("%d bytes", static_cast<unsigned long long>(received));
      std::string text = "answer cut short: " + what + (why.empty() ? "" : ": " + why);
      // Running out of time is a time-out, never worth another try.
      return timedOut ? Error(text, kTimedOut) : Error(text, kCutShort);
    };
    auto lost = [&] {
      const DWORD code = ::GetLastError();
      return cut(Reason(code, target, dialled_, Elapsed()),
                 code == ERROR_WINHTTP_TIMEOUT || code == ERROR_TIMEOUT || code == WSAETIMEDOUT);
    };
    auto end = [&]() -> std::optional<Error> {
      if (length && received < *length) return cut("");
      return std::nullopt;
    };
    if (out && length && *length > cap) return tooLarge();
    for (;;) {
      if (!LimitTo(req, deadline)) return cut(Reason(ERROR_WINHTTP_TIMEOUT, target, dialled_, Elapsed()), true);
      // What has arrived is taken at once: a read for more than that may wait for the rest.
      DWORD available = 0;
      if (!::WinHttpQueryDataAvailable(req, &available)) return lost();
      if (available == 0) return end();
      DWORD got = 0;
      if (!::WinHttpReadData(req, buf.data(), std::min<DWORD>(available, static_cast<DWORD>(buf.size())), &got))
        return lost();
      if (got == 0) return end();
      // Bytes beyond the length belong to no answer (a second answer glued on, a stray byte): they
      // are not the body, and the connection that carried them serves no other request.
      if (length && received + got > *length) {
        got = static_cast<DWORD>(*length - received);
        surplus = true;
      }
      received += got;
      if (out) {
        if (received > cap) return tooLarge();
        out->append(buf.data(), got);
      }
      // Read no further than the length: a read past it would wait for bytes no answer has.
      if (length && received == *length) return std::nullopt;
    }
  }

  Options options_;
  // The time limit of the exchange under way, as its time-out texts name it (rules::Limit).
  std::chrono::milliseconds limit_{0};
  Dialled dialled_;  // where the current hop connects (Perform)
  std::mutex mu_;
  std::map<std::wstring, Handle> sessions_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

std::unique_ptr<Client> NewWinHttpClient(Options options) {
  return std::make_unique<WinHttpClient>(std::move(options));
}

std::unique_ptr<Client> NewClient(Options options) { return NewWinHttpClient(std::move(options)); }

}  // namespace base::http
