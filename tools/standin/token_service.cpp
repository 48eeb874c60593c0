#include "token_service.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <random>

#include "base/base64.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/url.h"
#include "loopback/http_server.h"
#include "sdk/authentication/iam_auth_repository.h"

namespace standin {
namespace {

using base::json::Value;

constexpr const char* kAPIKeyGrant = "urn:corva:params:oauth:grant-type:apikey";
constexpr const char* kPasscodeGrant = "urn:corva:params:oauth:grant-type:passcode";
constexpr const char* kDeriveGrant = "urn:corva:params:oauth:grant-type:derive";
constexpr const char* kInvalidTokenCode = "ZPNIM0407E";

// Without `details` the document still carries an "errorDetails" member, as an empty string.
TokenService::Answer IAMError(int status, const std::string& code, const std::string& message,
                              const std::string& details = "") {
  return {status, base::json::Write(Value{{"errorCode", code}, {"errorMessage", message}, {"errorDetails", details}})};
}

TokenService::Answer UAAError(int status, const std::string& code, const std::string& description) {
  return {status, base::json::Write(Value{{"error", code}, {"error_description", description}})};
}

// Looks the name up exactly as given, so callers pass it in lower case and the map must hold
// lower-case names. A missing header and an empty one both come back as "".
std::string Header(const std::map<std::string, std::string>& headers, const std::string& name) {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// Parameters after the media type are cut off first: "application/x-www-form-urlencoded;
// charset=utf-8" passes. With no ';' find gives npos and substr keeps the whole value.
bool IsForm(const std::map<std::string, std::string>& headers) {
  std::string type = Header(headers, "content-type");
  return type.substr(0, type.find(';')) == "application/x-www-form-urlencoded";
}

// The single value of a form field; nullopt when absent or given more than once.
std::optional<std::string> One(const base::url::Values& form, const std::string& name) {
  auto it = form.find(name);
  if (it == form.end() || it->second.size() != 1) return std::nullopt;
  return it->second.front();
}

// Folds absent, repeated and empty fields into "". Where a field must be present but empty,
// compare the result of One instead.
std::string Get(const base::url::Values& form, const std::string& name) { return One(form, name).value_or(""); }

// "Bearer abc" -> "abc"; a token without a type is returned unchanged.
std::string StripType(const std::string& token) {
  size_t blank = token.find(' ');
  return blank == std::string::npos ? token : token.substr(blank + 1);
}

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void AddTokenOptions(CLI::App& app, TokenSettings& settings) {
  const char* group = "Token services (IAM at BASE/identity/token, UAA at BASE/uaa/oauth/token)";
  app.add_option("--iam-user", settings.username, "user name accepted by the password grants")
      ->capture_default_str()
      ->group(group);
  app.add_option("--iam-password", settings.password, "password accepted by the password grants")
      ->capture_default_str()
      ->group(group);
  app.add_option("--iam-apikey", settings.apiKey, "API key accepted by the API key grants")
      ->capture_default_str()
      ->group(group);
  app.add_option("--iam-passcode", settings.passcode, "one-time passcode accepted by the passcode grants")
      ->capture_default_str()
      ->group(group);
  app.add_flag("--iam-never-answer", settings.neverAnswer,
               "the IAM token route records each request and never answers it (a hanging token service)")
      ->group(group);
}

TokenService::TokenService(TokenSettings settings) : settings_(std::move(settings)) {}

// Joins header, claims and a tail of prefix and sequence number with dots; the tail stands where a
// signature would be. The first IAM pair of a service ends in ".iam1" and ".iamrefresh2". Callers
// must hold mu_, because seq_ changes here.
std::string TokenService::Issue(const char* prefix, const Value& claims) {
  static std::mt19937_64 rng{std::random_device{}()};
  Value c = claims;
  c["iat"] = Now();
  c["exp"] = Now() + 3600;
  // seq_ grows once per token, here, and the tail below reads the same number. The random part
  // tells tokens of separate runs apart; the shift leaves 48 bits, so the signed cast cannot turn
  // negative.
  c["jti"] = base::Format("%s-%d-%d", prefix, ++seq_, static_cast<long long>(rng() >> 16));
  // Base64 has '=' only as padding at the end, so cutting at the first one removes just the
  // padding. Text without any is kept whole.
  auto unpadded = [](std::string s) { return s.substr(0, s.find('=')); };
  return unpadded(base::base64::Encode(R"({"alg":"none","typ":"JWT"})")) + "." +
         unpadded(base::base64::Encode(base::json::Write(c))) + "." + prefix + std::to_string(seq_);
}

// Expects mu_ to be held, as it issues tokens and fills the maps. The 3600 seconds announced here
// must agree with the "exp" claim set in Issue.
Value TokenService::IAMPair(const Identity& who) {
  Value claims = {{"iam_id", "standin-" + who.email},
                  {"email", who.email},
                  {"sub", who.email},
                  {"sub_type", "user"},
                  {"account", {{"bss", who.account}, {"xnf", who.xnfAccount}}}};
  std::string access = Issue("iam", claims);
  std::string refresh = Issue("iamrefresh", Value{{"sub", who.email}});
  // Both tokens map to the whole identity, accounts included. A refresh therefore carries on with
  // the accounts chosen earlier, although the refresh token's own claims name only the user.
  iamAccess_[access] = who;
  iamRefresh_[refresh] = who;
  return {{"access_token", access}, {"refresh_token", refresh},   {"token_type", "Bearer"},
          {"expires_in", 3600},     {"expiration", Now() + 3600}, {"scope", "zp openid"}};
}

// Keeps its tokens in maps separate from the IAM ones, so an IAM refresh token is unknown to the
// UAA refresh grant and the other way round.
Value TokenService::UAAPair(const Identity& who) {
  Value claims = {{"user_name", who.email}, {"email", who.email}, {"user_id", "standin-" + who.email}};
  std::string access = Issue("uaa", claims);
  std::string refresh = Issue("uaarefresh", Value{{"user_name", who.email}});
  uaaAccess_[access] = who;
  uaaRefresh_[refresh] = who;
  return {{"access_token", access},
          {"refresh_token", refresh},
          {"token_type", "bearer"},
          {"expires_in", 3600},
          {"scope", "cloud_controller.read cloud_controller.write openid"}};
}

// Called with mu_ held and before any check, so refused requests appear in the log too. It must
// not lock mu_ itself: the mutex is not recursive.
void TokenService::Record(const std::string& kind, const std::string& path,
                          const std::map<std::string, std::string>& headers, const std::string& body) {
  // A body that cannot be parsed is still logged, with the raw text in "body"; the parse result is
  // ignored because the exchange judges the form itself.
  base::url::Values form;
  (void)base::url::ParseQueryInto(body, form);
  requests_.push_back(
      {{"kind", kind}, {"method", "POST"}, {"path", path}, {"headers", headers}, {"body", body}, {"form", form}});
}

TokenService::Answer TokenService::IAMToken(const std::map<std::string, std::string>& headers,
                                            const std::string& body) {
  std::lock_guard<std::mutex> lock(mu_);
  Record("iam-token", "/identity/token", headers, body);
  namespace auth = sdk::authentication;
  // Client credentials come first: a request with both a wrong secret and a broken form gets 401,
  // not 400.
  if (Header(headers, "authorization") != auth::BasicAuthorization(auth::kIAMClientID, auth::IAMClientSecret()))
    return IAMError(401, "ZPNIM0101E", "Client credentials are not valid.");
  if (!IsForm(headers)) return IAMError(400, "ZPNIM0109E", "The request body must be form-encoded.");
  auto form = base::url::ParseQuery(body);
  if (!form) return IAMError(400, "ZPNIM0109E", "The form body cannot be read.");

  // An absent or repeated field is nullopt, equals none of the texts below and ends in the 400.
  // The combined value is matched literally, so "uaa,cloud_iam" is refused.
  auto responseType = One(*form, "response_type");
  bool iam = false, uaa = false;
  if (responseType == "cloud_iam")
    iam = true;
  else if (responseType == "uaa")
    uaa = true;
  else if (responseType == "cloud_iam,uaa")
    iam = uaa = true;
  else
    return IAMError(400, "ZPNIM0109E", "Unsupported response_type.",
                    "response_type must be cloud_iam, uaa or cloud_iam,uaa");
  // Compared as optionals so that a missing uaa_client_secret (nullopt) differs from one sent
  // empty; only the latter is accepted.
  if (uaa && (One(*form, "uaa_client_id") != std::optional<std::string>("cf") ||
              One(*form, "uaa_client_secret") != std::optional<std::string>("")))
    return IAMError(400, "ZPNIM0109E", "UAA client credentials are not valid.",
                    "uaa_client_id must be cf and uaa_client_secret present and empty");

  std::string grant = Get(*form, "grant_type");
  // The password, API key and passcode grants set only the e-mail, so their tokens carry empty
  // account claims until a refresh names an account.
  Identity who;
  if (grant == "password") {
    if (Get(*form, "username") != settings_.username || Get(*form, "password") != settings_.password)
      return IAMError(400, "ZPNIM0602E", "The user name or password is not valid.");
    who.email = settings_.username;
  } else if (grant == kAPIKeyGrant) {
    if (Get(*form, "apikey") != settings_.apiKey) return IAMError(400, "ZPNIM0602E", "The API key is not valid.");
    who.email = settings_.username;
  } else if (grant == kPasscodeGrant) {
    if (Get(*form, "passcode") != settings_.passcode) return IAMError(400, "ZPNIM0602E", "The passcode is not valid.");
    who.email = settings_.username;
  } else if (grant == "refresh_token") {
    auto it = iamRefresh_.find(Get(*form, "refresh_token"));
    if (it == iamRefresh_.end()) return IAMError(400, kInvalidTokenCode, "The refresh token is not valid.");
    // Works on a copy: account changes below go into the new pair, while the old refresh token
    // keeps its own identity and stays usable.
    who = it->second;
    // Presence decides, not content: leaving the field out keeps the stored account, sending it
    // empty clears it.
    if (form->count("bss_account")) who.account = Get(*form, "bss_account");
    if (form->count("xnf_account")) who.xnfAccount = Get(*form, "xnf_account");
  } else if (grant == kDeriveGrant) {
    // Past this check the response type can only be "uaa", so the answer built below gets its UAA
    // tokens.
    if (iam) return IAMError(400, "ZPNIM0109E", "The derive grant issues UAA tokens only.");
    auto it = iamAccess_.find(StripType(Get(*form, "access_token")));
    if (it == iamAccess_.end()) return IAMError(400, kInvalidTokenCode, "The access token is not valid.");
    who = it->second;
  } else {
    return IAMError(400, "ZPNIM0109E", "Unsupported grant type.", "grant_type " + grant + " is not supported");
  }

  // With "uaa" alone the answer has no "access_token", only "uaa_token" and "uaa_refresh_token".
  // With both types the IAM pair stays at the top level and the UAA tokens are added beside it.
  Value answer = iam ? IAMPair(who) : Value{{"token_type", "Bearer"}, {"expires_in", 3600}};
  if (uaa) {
    Value pair = UAAPair(who);
    answer["uaa_token"] = pair["access_token"];
    answer["uaa_refresh_token"] = pair["refresh_token"];
  }
  return {200, base::json::Write(answer)};
}

TokenService::Answer TokenService::UAAToken(const std::map<std::string, std::string>& headers,
                                            const std::string& body) {
  std::lock_guard<std::mutex> lock(mu_);
  Record("uaa-token", "/uaa/oauth/token", headers, body);
  if (Header(headers, "authorization") != sdk::authentication::BasicAuthorization("cf", ""))
    return UAAError(401, "invalid_client", "Bad client credentials");
  if (!IsForm(headers)) return UAAError(400, "invalid_request", "The request body must be form-encoded");
  auto form = base::url::ParseQuery(body);
  if (!form) return UAAError(400, "invalid_request", "The form body cannot be read");
  // Requires the field itself: "scope=" passes, while leaving it out or sending a value gives 400.
  if (One(*form, "scope") != std::optional<std::string>(""))
    return UAAError(400, "invalid_request", "An empty scope field is expected");

  std::string grant = Get(*form, "grant_type");
  Identity who;
  if (grant == "password") {
    bool ok = false;
    // The order decides which credential counts. A passcode field wins even when a user name and
    // password are sent too, and the user name "apikey" makes the password an API key.
    if (form->count("passcode")) {
      ok = Get(*form, "passcode") == settings_.passcode;
    } else if (Get(*form, "username") == "apikey") {
      ok = Get(*form, "password") == settings_.apiKey;
    } else {
      ok = Get(*form, "username") == settings_.username && Get(*form, "password") == settings_.password;
    }
    if (!ok) return UAAError(400, "invalid_grant", "Bad credentials");
    // The IAM token only has to be one issued here; the identity still comes from the settings,
    // not from that token.
    if (form->count("connect_to_iam_token") && !iamAccess_.count(StripType(Get(*form, "connect_to_iam_token"))))
      return UAAError(401, "invalid_token", "The IAM token to connect is not valid");
    who.email = settings_.username;
  } else if (grant == "iam_token") {
    auto it = iamAccess_.find(StripType(Get(*form, "iam_token")));
    if (it == iamAccess_.end()) return UAAError(401, "invalid_token", "The IAM token is not valid");
    who = it->second;
  } else if (grant == "refresh_token") {
    auto it = uaaRefresh_.find(Get(*form, "refresh_token"));
    if (it == uaaRefresh_.end()) return UAAError(400, "invalid_grant", "Invalid refresh token");
    who = it->second;
  } else {
    return UAAError(400, "unsupported_grant_type", "Unsupported grant type: " + grant);
  }
  return {200, base::json::Write(UAAPair(who))};
}

// Looks only at UAA access tokens, so an IAM token or a missing header gives 401. The token is not
// removed, and a second disconnect with it succeeds as well.
TokenService::Answer TokenService::UAADisconnect(const std::map<std::string, std::string>& headers) {
  std::lock_guard<std::mutex> lock(mu_);
  Record("uaa-disconnect", "/uaa/oauth/token/disconnect", headers, "");
  if (!uaaAccess_.count(StripType(Header(headers, "authorization"))))
    return UAAError(401, "invalid_token", "The access token is not valid");
  return {200, "{}"};
}

void TokenService::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    releasing_ = true;
  }
  released_.notify_all();
}

void TokenService::Install(loopback::HttpServer& server) {
  using loopback::HttpRequest, loopback::HttpResponse;
  auto headersOf = [](const HttpRequest& req) {
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : req.headers) headers[base::AsciiLower(name)] = value;
    return headers;
  };
  auto reply = [](HttpResponse& res, const Answer& a) {
    res.status = a.status;
    res.SetContent(a.body, "application/json");
  };
  server.Handle("POST", "/identity/token", [this, headersOf, reply](const HttpRequest& req, HttpResponse& res) {
    if (settings_.neverAnswer) {
      std::unique_lock<std::mutex> lock(mu_);
      Record("iam-token", "/identity/token", headersOf(req), req.body);
      released_.wait(lock, [this] { return releasing_; });
      res.drop = true;
      return;
    }
    reply(res, IAMToken(headersOf(req), req.body));
  });
  server.Handle("POST", "/uaa/oauth/token", [this, headersOf, reply](const HttpRequest& req, HttpResponse& res) {
    reply(res, UAAToken(headersOf(req), req.body));
  });
  server.Handle("POST", "/uaa/oauth/token/disconnect",
                [this, headersOf, reply](const HttpRequest& req, HttpResponse& res) {
                  reply(res, UAADisconnect(headersOf(req)));
                });
  server.Handle("GET", "/_standin/token-requests", [this](const HttpRequest&, HttpResponse& res) {
    std::lock_guard<std::mutex> lock(mu_);
    res.SetContent(base::json::Write(requests_), "application/json");
  });
}

}  // namespace standin
