// The stand-in's token services: an IAM token endpoint and a UAA server. They check the client
// credentials, form fields and grant types they receive, issue tokens shaped like the real ones
// (three dot-separated parts whose middle is a base64 JSON claim set with "iam_id", "email",
// "account", "sub" for IAM and "user_name", "email", "user_id" for UAA) and answer failures with
// the services' error documents. Tokens are remembered for the stand-in's lifetime: a refresh
// token or IAM token is accepted only when this stand-in issued it.
//
// Routes (BASE is http://127.0.0.1:PORT; the IAM endpoint is BASE, the UAA endpoint BASE/uaa):
//   POST /identity/token                 IAM: Basic zp:<IAM client secret>, response_type
//                                        "cloud_iam", "uaa" or "cloud_iam,uaa" (with uaa_client_id
//                                        "cf" and an empty uaa_client_secret when "uaa" is asked),
//                                        grant types password, apikey, passcode, refresh_token
//                                        (optionally bss_account, xnf_account) and derive
//   POST /uaa/oauth/token                UAA: Basic cf: (empty secret), an empty "scope" field,
//                                        grant types password (username and password, username
//                                        "apikey" and the API key, or passcode; optionally
//                                        connect_to_iam_token), iam_token and refresh_token
//   POST /uaa/oauth/token/disconnect     UAA: Authorization "bearer <UAA access token>"
//   GET  /_standin/token-requests        every token request received (JSON array of kind,
//                                        method, path, headers, body, form), oldest first
// With --iam-never-answer (TokenSettings::neverAnswer) the IAM route records each request and then
// never answers: the connection stays open, silent, until the client gives up or the stand-in
// stops (Release), as a token service that hangs. The UAA routes answer as usual.
// IAM error documents: 401 "ZPNIM0101E" bad client credentials; 400 "ZPNIM0109E" a malformed
// request or unsupported grant; 400 "ZPNIM0602E" wrong user credentials, API key or passcode;
// 400 "ZPNIM0407E" an unknown refresh token or access token.
// UAA error documents: 401 "invalid_client"; 400 "invalid_request"; 400
// "unsupported_grant_type"; 400 "invalid_grant" for wrong credentials or an unknown refresh
// token; 401 "invalid_token" for an unknown IAM token or disconnect authorisation.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "base/json.h"

namespace CLI {
class App;
}
namespace loopback {
class HttpServer;
}

namespace standin {

// The one user the token services know.
struct TokenSettings {
  std::string username = "standin-user@ovralyn.example";
  std::string password = "standin-password";
  std::string apiKey = "standin-apikey";
  std::string passcode = "standin-passcode";
  // The IAM token route never answers (see above).
  bool neverAnswer = false;
};

// Adds --iam-user, --iam-password, --iam-apikey, --iam-passcode and --iam-never-answer (group
// "Token services").
void AddTokenOptions(CLI::App& app, TokenSettings& settings);

class TokenService {
 public:
  // The IAM client secret checked is the client's own setting (NIMBRA_IAM_CLIENT_SECRET, else the
  // compiled-in default), so a stand-in started with the same environment accepts the SDK.
  explicit TokenService(TokenSettings settings);
  // Installs the routes. REQUIRES: called before any catch-all route is installed on `server`.
  void Install(loopback::HttpServer& server);
  // Lets the requests held by --iam-never-answer go: each connection is closed without an answer,
  // and later requests too. Called before the server stops, which waits for its handlers.
  void Release();

  struct Answer {
    int status = 200;
    std::string body;
  };
  // One exchange, without HTTP: headers with lower-case names. Public for tests.
  Answer IAMToken(const std::map<std::string, std::string>& headers, const std::string& body);
  Answer UAAToken(const std::map<std::string, std::string>& headers, const std::string& body);
  Answer UAADisconnect(const std::map<std::string, std::string>& headers);

 private:
  struct Identity {
    std::string email;
    std::string account;
    std::string xnfAccount;
  };
  void Record(const std::string& kind, const std::string& path, const std::map<std::string, std::string>& headers,
              const std::string& body);
  std::string Issue(const char* prefix, const base::json::Value& claims);
  base::json::Value IAMPair(const Identity& who);
  base::json::Value UAAPair(const Identity& who);

  TokenSettings settings_;
  std::mutex mu_;
  base::json::Value requests_ = base::json::Value::array();
  std::map<std::string, Identity> iamAccess_, iamRefresh_, uaaAccess_, uaaRefresh_;
  long seq_ = 0;
  std::condition_variable released_;
  bool releasing_ = false;
};

}  // namespace standin
