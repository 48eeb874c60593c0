/*
 * Keeps the main configuration file's record, converts it to and from JSON, and provides the typed
 * getters and setters over it. Getters evaluate an expression on the record inside store_.Read.
 * Setters go through recordWrite, which also stamps the SDK version, except for the two token
 * setters, which use store_.WriteToken. The e-mail, IAM ID and XNF account are not stored: they
 * are decoded from the IAM token on each call. The plug-in repository conversions serve the Cloud
 * Foundry file as well.
 */
#include "sdk/configuration/core_config/zp_config.h"

#include "base/format.h"
#include "base/text_scan.h"
#include "base/unicode.h"
#include "sdk/configuration/core_config/token_info.h"
#include "sdk/version.h"

namespace sdk::configuration::core_config {
namespace {

using base::json::OrderedValue;

// Code points of `s`; invalid bytes become -1 - byte so they only ever equal themselves.
std::vector<int32_t> CodePoints(const std::string& s) {
  std::vector<int32_t> out;
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    char32_t cp;
    const int n = base::text_scan::DecodeUtf8(p, end, &cp);
    if (n == 0) {
      // Byte 0x80 becomes -129 and 0xFF becomes -256, while code points are never negative, so the
      // two kinds cannot meet. The inner cast is needed: where char is signed, 0xFF would be -1
      // and end up as 0, a real code point.
      out.push_back(-1 - static_cast<int32_t>(static_cast<unsigned char>(*p)));
      // One byte is skipped, not more, since the next may begin a valid character.
      ++p;
    } else {
      out.push_back(static_cast<int32_t>(cp));
      p += n;
    }
  }
  return out;
}

int32_t ToLower(int32_t c) { return static_cast<int32_t>(base::unicode::ToLower(static_cast<char32_t>(c))); }
int32_t ToUpper(int32_t c) { return static_cast<int32_t>(base::unicode::ToUpper(static_cast<char32_t>(c))); }

// Compares the lower-case forms alone, which is narrower than EqualFoldText; UnsetPluginRepo uses
// this one and the lookup by name uses the other.
bool LowerEqual(const std::string& a, const std::string& b) {
  auto x = CodePoints(a), y = CodePoints(b);
  // The lengths are in code points, not bytes: the Kelvin sign takes three bytes and its lower
  // case "k" one, yet each counts as one.
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    int32_t l = x[i] >= 0 ? ToLower(x[i]) : x[i];
    int32_t r = y[i] >= 0 ? ToLower(y[i]) : y[i];
    if (l != r) return false;
  }
  return true;
}

OrderedValue RepoJSON(const PluginRepo& r) {
  OrderedValue o = OrderedValue::object();
  o["Name"] = r.Name;
  o["URL"] = r.URL;
  return o;
}

}  // namespace

// The text that recordWrite stores as SDKVersion.
std::string SDKVersionText() { return base::Format("%d.%d.%d", kVersion.major, kVersion.minor, kVersion.build); }

// Two characters match when they are the same, or share a lower case, or share an upper case. The
// last test catches pairs the second misses: the two small sigmas, U+03C3 and U+03C2, are both
// lower case already and differ, but have the same capital.
bool EqualFoldText(const std::string& a, const std::string& b) {
  auto x = CodePoints(a), y = CodePoints(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    // Also the one way for invalid bytes to match, as the next test turns away any other pair with
    // a negative value.
    if (x[i] == y[i]) continue;
    if (x[i] < 0 || y[i] < 0) return false;
    if (ToLower(x[i]) == ToLower(y[i])) continue;
    if (ToUpper(x[i]) == ToUpper(y[i])) continue;
    return false;
  }
  return true;
}

// Shared by both host files: a list of repositories, null meaning absent.
base::Result<> DecodePluginRepos(const Value& v, const std::string& where,
                                 std::optional<std::vector<PluginRepo>>& field) {
  // Null clears a list that was there before, so the field ends up absent and not merely empty.
  if (v.is_null()) {
    field.reset();
    return {};
  }
  if (!v.is_array()) return std::unexpected(TypeError(v, where, "[]PluginRepo"));
  // The list is built aside and assigned at the end, so a bad element leaves `field` as it was.
  std::vector<PluginRepo> repos;
  for (const auto& e : v) {
    PluginRepo r;
    // The decoder is bound to this element's `r`, so each element needs its own.
    ObjectDecoder d("PluginRepo");
    d.Text("Name", r.Name).Text("URL", r.URL);
    if (auto res = d.Decode(e); !res) return res;
    repos.push_back(std::move(r));
  }
  field = std::move(repos);
  return {};
}

base::json::OrderedValue PluginReposJSON(const std::optional<std::vector<PluginRepo>>& repos) {
  // Absent is written as null and an empty list as [], which keeps the two apart when
  // DecodePluginRepos reads them back.
  if (!repos) return nullptr;
  OrderedValue list = OrderedValue::array();
  for (const auto& r : *repos) list.push_back(RepoJSON(r));
  return list;
}

// Builds the document from the named fields alone; `raw` plays no part here. A name must be
// spelled the same in Unmarshal, or the setting would be lost between a save and the next load.
base::Result<std::string> ZPConfigData::Marshal() {
  OrderedValue o = OrderedValue::object();
  o["APIEndpoint"] = APIEndpoint;
  o["ConsoleEndpoint"] = ConsoleEndpoint;
  // "Region" holds the region's name; its ID and type are members of their own beside it and not a
  // nested object.
  o["Region"] = Region;
  o["RegionID"] = RegionID;
  o["RegionType"] = RegionType;
  o["IAMEndpoint"] = IAMEndpoint;
  o["IAMToken"] = IAMToken;
  o["IAMRefreshToken"] = IAMRefreshToken;
  OrderedValue account = OrderedValue::object();
  account["GUID"] = Account.GUID;
  account["Name"] = Account.Name;
  account["Owner"] = Account.Owner;
  o["Account"] = account;
  OrderedValue group = OrderedValue::object();
  group["GUID"] = ResourceGroup.GUID;
  group["Name"] = ResourceGroup.Name;
  group["State"] = ResourceGroup.State;
  group["Default"] = ResourceGroup.Default;
  group["QuotaID"] = ResourceGroup.QuotaID;
  o["ResourceGroup"] = group;
  o["VarskTargeted"] = VarskTargeted;
  o["VarskEnvID"] = VarskEnvID;
  o["PluginRepos"] = PluginReposJSON(PluginRepos);
  o["SSLDisabled"] = SSLDisabled;
  o["Locale"] = Locale;
  o["Trace"] = Trace;
  o["ColorEnabled"] = ColorEnabled;
  o["HTTPTimeout"] = HTTPTimeout;
  o["CLIInfoEndpoint"] = CLIInfoEndpoint;
  o["CheckCLIVersionDisabled"] = CheckCLIVersionDisabled;
  o["UsageStatsDisabled"] = UsageStatsDisabled;
  o["SDKVersion"] = SDKVersion;
  // The three intervals are plain nanosecond counts, so one hour is stored as 3600000000000.
  o["UpdateCheckInterval"] = UpdateCheckInterval;
  o["UpdateRetryCheckInterval"] = UpdateRetryCheckInterval;
  o["UpdateNotificationInterval"] = UpdateNotificationInterval;
  return base::json::Write(o, base::json::Style::Indented);
}

base::Result<> ZPConfigData::Unmarshal(std::string_view bytes) {
  auto json = ParseJSON(bytes);
  if (!json) return std::unexpected(json.error());

  // The nested decoders must outlive `d`: its callbacks hold references to them and run during the
  // Decode call at the end.
  ObjectDecoder account("Account");
  account.Text("GUID", Account.GUID).Text("Name", Account.Name).Text("Owner", Account.Owner);
  ObjectDecoder group("ResourceGroup");
  group.Text("GUID", ResourceGroup.GUID)
      .Text("Name", ResourceGroup.Name)
      .Text("State", ResourceGroup.State)
      .Flag("Default", ResourceGroup.Default)
      .Text("QuotaID", ResourceGroup.QuotaID);

  // This chain ties member names to fields and decodes nothing yet; a new field needs an entry
  // here as well as in Marshal.
  ObjectDecoder d("ZPConfigData");
  d.Text("APIEndpoint", APIEndpoint)
      .Text("ConsoleEndpoint", ConsoleEndpoint)
      .Text("Region", Region)
      .Text("RegionID", RegionID)
      .Text("RegionType", RegionType)
      .Text("IAMEndpoint", IAMEndpoint)
      .Text("IAMToken", IAMToken)
      .Text("IAMRefreshToken", IAMRefreshToken)
      .Custom("Account", [&](const Value& v, const std::string&) { return account.Decode(v); })
      .Custom("ResourceGroup", [&](const Value& v, const std::string&) { return group.Decode(v); })
      .Flag("VarskTargeted", VarskTargeted)
      .Text("VarskEnvID", VarskEnvID)
      .Custom("PluginRepos",
              [&](const Value& v, const std::string& where) { return DecodePluginRepos(v, where, PluginRepos); })
      .Flag("SSLDisabled", SSLDisabled)
      .Text("Locale", Locale)
      .Text("Trace", Trace)
      .Text("ColorEnabled", ColorEnabled)
      .Int32("HTTPTimeout", HTTPTimeout)
      .Text("CLIInfoEndpoint", CLIInfoEndpoint)
      .Flag("CheckCLIVersionDisabled", CheckCLIVersionDisabled)
      .Flag("UsageStatsDisabled", UsageStatsDisabled)
      .Text("SDKVersion", SDKVersion)
      .Int64("UpdateCheckInterval", UpdateCheckInterval)
      .Int64("UpdateRetryCheckInterval", UpdateRetryCheckInterval)
      .Int64("UpdateNotificationInterval", UpdateNotificationInterval);
  if (auto r = d.Decode(*json); !r) return r;

  // `raw` is replaced last, so a document that fails to decode leaves the earlier one in place.
  auto doc = RawDocument(*json);
  if (!doc) return std::unexpected(doc.error());
  raw = std::move(*doc);
  return {};
}

// Takes the cloud name from a region ID of exactly three colon-separated parts. "corva:yp:x" gives
// "zephlo", "corva:ys1:x" gives "staging" and "other:a:b" gives "other"; "corva:zz:x" and an ID
// with fewer or more parts give an empty name.
std::string CloudNameOf(const std::string& regionID) {
  if (regionID.empty()) return {};
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = regionID.find(':', start);
    // Empty parts count: "a::" splits into "a", "" and "", which is three parts. The last substr
    // may start exactly at the end of the text, where it returns an empty string and does not
    // throw.
    parts.push_back(regionID.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 3) return {};
  // For a first part other than "corva", the second part has no influence on the name.
  if (parts[0] != "corva") return parts[0];
  if (parts[1] == "yp") return "zephlo";
  if (parts[1].starts_with("ys")) return "staging";
  return {};
}

zpConfig::zpConfig(std::unique_ptr<Persistor> persistor, ErrorHandler onError)
    : store_(ZPConfigData{}, std::move(persistor), std::move(onError)) {}

// The lambda has no declared return type, so it returns by value and the caller gets a copy
// instead of a reference into the record. An expression with a comma outside round brackets needs
// an extra pair of them, as in CurrentRegion, or the preprocessor would take it for two arguments.
#define ZP_READ(expr) store_.Read([&](const ZPConfigData& d) { return expr; })

std::string zpConfig::APIEndpoint() const { return ZP_READ(d.APIEndpoint); }
bool zpConfig::HasAPIEndpoint() const { return ZP_READ(!d.APIEndpoint.empty()); }
bool zpConfig::IsSSLDisabled() const { return ZP_READ(d.SSLDisabled); }
std::string zpConfig::ConsoleEndpoint() const { return ZP_READ(d.ConsoleEndpoint); }
// The order is that of the Region struct, ID before name, while the record's `Region` field is the
// name.
Region zpConfig::CurrentRegion() const { return ZP_READ((core_config::Region{d.RegionID, d.Region, d.RegionType})); }
// The read copies the ID out, and the splitting is done on the copy afterwards.
std::string zpConfig::CloudName() const { return CloudNameOf(ZP_READ(d.RegionID)); }
std::string zpConfig::CloudType() const { return ZP_READ(d.RegionType); }
std::string zpConfig::IAMEndpoint() const { return ZP_READ(d.IAMEndpoint); }
std::string zpConfig::IAMToken() const { return ZP_READ(d.IAMToken); }
std::string zpConfig::IAMRefreshToken() const { return ZP_READ(d.IAMRefreshToken); }
// An absent or undecodable token gives an empty string, so a caller cannot tell these from a token
// that lacks the claim.
std::string zpConfig::UserEmail() const { return NewIAMTokenInfo(IAMToken()).UserEmail; }
std::string zpConfig::IAMID() const { return NewIAMTokenInfo(IAMToken()).IAMID; }
std::string zpConfig::XNFAccountID() const { return NewIAMTokenInfo(IAMToken()).Accounts.XNFAccountID; }
// Tests for presence alone; an expired token still counts as logged in.
bool zpConfig::IsLoggedIn() const { return ZP_READ(!d.IAMToken.empty()); }
Account zpConfig::CurrentAccount() const { return ZP_READ(d.Account); }
bool zpConfig::HasTargetedAccount() const { return ZP_READ(!d.Account.GUID.empty()); }
ResourceGroup zpConfig::CurrentResourceGroup() const { return ZP_READ(d.ResourceGroup); }
// Both the GUID and the name are required, whereas an account counts as targeted by its GUID
// alone.
bool zpConfig::HasTargetedResourceGroup() const {
  return ZP_READ(!d.ResourceGroup.GUID.empty() && !d.ResourceGroup.Name.empty());
}
// An absent list and an empty one look the same to the caller.
std::vector<PluginRepo> zpConfig::PluginRepos() const {
  return ZP_READ(d.PluginRepos.value_or(std::vector<core_config::PluginRepo>{}));
}
// Returns the first repository whose name matches without regard to case. The flag is what tells a
// miss from a stored entry with empty fields.
std::pair<PluginRepo, bool> zpConfig::PluginRepo(const std::string& name) const {
  // The return type is spelled out because it cannot be deduced from the braced returns. The
  // namespace is needed since PluginRepo inside this class means the method.
  return store_.Read([&](const ZPConfigData& d) -> std::pair<core_config::PluginRepo, bool> {
    if (d.PluginRepos) {
      for (const auto& r : *d.PluginRepos) {
        if (EqualFoldText(r.Name, name)) return {r, true};
      }
    }
    return {core_config::PluginRepo{}, false};
  });
}
std::string zpConfig::Locale() const { return ZP_READ(d.Locale); }
std::string zpConfig::Trace() const { return ZP_READ(d.Trace); }
std::string zpConfig::ColorEnabled() const { return ZP_READ(d.ColorEnabled); }
int32_t zpConfig::HTTPTimeout() const { return ZP_READ(d.HTTPTimeout); }
std::string zpConfig::CLIInfoEndpoint() const { return ZP_READ(d.CLIInfoEndpoint); }
bool zpConfig::CheckCLIVersionDisabled() const { return ZP_READ(d.CheckCLIVersionDisabled); }
std::chrono::nanoseconds zpConfig::UpdateCheckInterval() const {
  return std::chrono::nanoseconds(ZP_READ(d.UpdateCheckInterval));
}
std::chrono::nanoseconds zpConfig::UpdateRetryCheckInterval() const {
  return std::chrono::nanoseconds(ZP_READ(d.UpdateRetryCheckInterval));
}
std::chrono::nanoseconds zpConfig::UpdateNotificationInterval() const {
  return std::chrono::nanoseconds(ZP_READ(d.UpdateNotificationInterval));
}
bool zpConfig::UsageStatsDisabled() const { return ZP_READ(d.UsageStatsDisabled); }
std::string zpConfig::SDKVersion() const { return ZP_READ(d.SDKVersion); }
bool zpConfig::VarskTargeted() const { return ZP_READ(d.VarskTargeted); }
std::string zpConfig::VarskEnvID() const { return ZP_READ(d.VarskEnvID); }

#undef ZP_READ

template <class F>
void zpConfig::recordWrite(F&& change) {
  // The change runs on the record as re-read from the file, so it should touch just the fields it
  // is about; assigning a whole record obtained earlier would undo what another process saved
  // meanwhile. The version is stamped after the change and therefore always wins.
  store_.Write([&](ZPConfigData& d) {
    change(d);
    d.SDKVersion = SDKVersionText();
  });
}

void zpConfig::SetAPIEndpoint(const std::string& endpoint) {
  recordWrite([&](ZPConfigData& d) { d.APIEndpoint = endpoint; });
}
void zpConfig::SetConsoleEndpoint(const std::string& endpoint) {
  recordWrite([&](ZPConfigData& d) { d.ConsoleEndpoint = endpoint; });
}
void zpConfig::SetRegion(const core_config::Region& region) {
  // All three fields change in one write, so the file does not pass through a state that mixes two
  // regions.
  recordWrite([&](ZPConfigData& d) {
    d.Region = region.Name;
    d.RegionID = region.ID;
    d.RegionType = region.Type;
  });
}
void zpConfig::SetIAMEndpoint(const std::string& endpoint) {
  recordWrite([&](ZPConfigData& d) { d.IAMEndpoint = endpoint; });
}
void zpConfig::SetAccount(const core_config::Account& account) {
  recordWrite([&](ZPConfigData& d) { d.Account = account; });
}
void zpConfig::SetResourceGroup(const core_config::ResourceGroup& group) {
  recordWrite([&](ZPConfigData& d) { d.ResourceGroup = group; });
}
void zpConfig::SetPluginRepo(const core_config::PluginRepo& repo) {
  recordWrite([&](ZPConfigData& d) {
    // The first repository turns an absent list into a present one; dereferencing the empty
    // optional would be undefined.
    if (!d.PluginRepos) d.PluginRepos.emplace();
    // Appends without looking for the same name. Of two entries with one name, PluginRepo returns
    // the earlier.
    d.PluginRepos->push_back(repo);
  });
}
// Removes the first match alone, so a name stored twice needs two calls. Removing the last entry
// leaves an empty list, not an absent one.
void zpConfig::UnsetPluginRepo(const std::string& name) {
  recordWrite([&](ZPConfigData& d) {
    // This leaves the inner function and not the write: the version is still stamped when there is
    // nothing to remove.
    if (!d.PluginRepos) return;
    for (auto it = d.PluginRepos->begin(); it != d.PluginRepos->end(); ++it) {
      if (LowerEqual(it->Name, name)) {
        d.PluginRepos->erase(it);
        // erase invalidates the iterator, so the loop must not go on to increment it.
        return;
      }
    }
  });
}
void zpConfig::SetSSLDisabled(bool disabled) {
  recordWrite([&](ZPConfigData& d) { d.SSLDisabled = disabled; });
}
void zpConfig::SetHTTPTimeout(int32_t timeout) {
  recordWrite([&](ZPConfigData& d) { d.HTTPTimeout = timeout; });
}
void zpConfig::SetCheckCLIVersionDisabled(bool disabled) {
  recordWrite([&](ZPConfigData& d) { d.CheckCLIVersionDisabled = disabled; });
}
void zpConfig::SetUpdateCheckInterval(std::chrono::nanoseconds interval) {
  // The record holds a bare count, and UpdateCheckInterval() turns it back into the same unit.
  recordWrite([&](ZPConfigData& d) { d.UpdateCheckInterval = interval.count(); });
}
void zpConfig::SetUpdateRetryCheckInterval(std::chrono::nanoseconds interval) {
  recordWrite([&](ZPConfigData& d) { d.UpdateRetryCheckInterval = interval.count(); });
}
void zpConfig::SetUpdateNotificationInterval(std::chrono::nanoseconds interval) {
  recordWrite([&](ZPConfigData& d) { d.UpdateNotificationInterval = interval.count(); });
}
void zpConfig::SetCLIInfoEndpoint(const std::string& endpoint) {
  recordWrite([&](ZPConfigData& d) { d.CLIInfoEndpoint = endpoint; });
}
void zpConfig::SetUsageStatsDisabled(bool disabled) {
  recordWrite([&](ZPConfigData& d) { d.UsageStatsDisabled = disabled; });
}
void zpConfig::SetColorEnabled(const std::string& enabled) {
  recordWrite([&](ZPConfigData& d) { d.ColorEnabled = enabled; });
}
void zpConfig::SetLocale(const std::string& locale) {
  recordWrite([&](ZPConfigData& d) { d.Locale = locale; });
}
void zpConfig::SetTrace(const std::string& trace) {
  recordWrite([&](ZPConfigData& d) { d.Trace = trace; });
}
void zpConfig::SetVarskTargeted(bool targeted) {
  recordWrite([&](ZPConfigData& d) { d.VarskTargeted = targeted; });
}
void zpConfig::SetVarskEnvID(const std::string& id) {
  recordWrite([&](ZPConfigData& d) { d.VarskEnvID = id; });
}
void zpConfig::ClearSession() {
  // Tokens, account and resource group go in one write, so no saved file pairs a cleared token
  // with the old account. Endpoints, region and preferences stay.
  recordWrite([](ZPConfigData& d) {
    d.IAMToken.clear();
    d.IAMRefreshToken.clear();
    d.Account = {};
    d.ResourceGroup = {};
  });
}
void zpConfig::UnsetAPI() {
  // The region goes with the endpoints, so CloudName and CloudType become empty too. Tokens,
  // account and resource group are kept.
  recordWrite([](ZPConfigData& d) {
    d.APIEndpoint.clear();
    d.Region.clear();
    d.RegionID.clear();
    d.RegionType.clear();
    d.ConsoleEndpoint.clear();
    d.IAMEndpoint.clear();
  });
}

// The JSON name and the member pointer must denote the same field, as one addresses the document
// and the other the record. This path does not go through recordWrite, so the change itself sets
// no SDKVersion.
void zpConfig::SetIAMToken(const std::string& token) { store_.WriteToken("IAMToken", &ZPConfigData::IAMToken, token); }
void zpConfig::SetIAMRefreshToken(const std::string& token) {
  store_.WriteToken("IAMRefreshToken", &ZPConfigData::IAMRefreshToken, token);
}

}  // namespace sdk::configuration::core_config
