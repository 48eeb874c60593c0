#include "service.h"

#include <sys/mman.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <regex>

#include "base/base64.h"
#include "base/format.h"
#include "base/json_read.h"
#include "base/json_validity.h"
#include "base/strings.h"
#include "base/url.h"
#include "loopback/http_server.h"

namespace standin {
namespace {

using base::json::Value;

std::string ErrorBody(const std::string& status, const std::string& error) {
  return base::json::Write(Value{{"status", status}, {"error", error}});
}

// Looks at the counters first, then at the elements: failures="0" errors="2" returns true at the
// second match, and a report without counters still fails if it contains a <failure> or <error>
// element.
bool XmlReportsFailures(const std::string& xml) {
  static const std::regex counts(R"re(\b(failures|errors)\s*=\s*["']\s*([0-9]+)\s*["'])re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), counts); it != std::sregex_iterator(); ++it) {
    // Eighteen digits always fit a long long, so stoll cannot throw on an overlong count.
    if (std::stoll((*it)[2].str().substr(0, 18)) > 0) return true;
  }
  // The character after the name must be a blank, a slash or a closing bracket, so an <errors> or
  // <failures> wrapper element does not count as a failure.
  static const std::regex element(R"re(<\s*(failure|error)[\s/>])re");
  return std::regex_search(xml, element);
}

// The first form that applies decides. A qualityGate object settles the result by itself, even
// beside a positive failure count; after it come the numeric counts, then a status word in any
// case. A value that is not an object, including one that did not parse, reports no failure.
bool JsonReportsFailures(const Value& v) {
  if (!v.is_object()) return false;
  if (auto gate = v.find("qualityGate"); gate != v.end() && gate->is_object()) {
    auto status = gate->find("status");
    return status != gate->end() && status->is_string() && status->get<std::string>() == "ERROR";
  }
  for (const char* key : {"failures", "failed"}) {
    if (auto n = v.find(key); n != v.end() && n->is_number() && n->get<double>() > 0) return true;
  }
  if (auto status = v.find("status"); status != v.end() && status->is_string()) {
    std::string s = base::AsciiLower(status->get<std::string>());
    return s == "fail" || s == "failed" || s == "failure" || s == "error";
  }
  return false;
}

// Returns a pointer into `v`, valid only while that value lives unchanged; null when the member is
// absent or not a string.
const std::string* Text(const Value& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The members a record of `kind` must carry as texts; an empty list when the kind is unknown.
std::vector<const char*> RequiredTexts(const std::string& kind) {
  if (kind == "build") return {"build_id", "status", "timestamp"};
  if (kind == "deployment") return {"environment_name", "status", "timestamp"};
  return {"contents", "contents_type", "lifecycle_stage", "test_artifact", "timestamp"};
}

// A record body read without building its long texts. Uploaded result files make records of
// hundreds of megabytes, almost all of it one base64 text, which the tree parser builds a byte at
// a time (some 50 MB/s). The whole body is checked by the one-pass validator instead; the members
// of its top-level object are then found by their bounds, and each is parsed as usual except long
// texts of plain ASCII without escapes, whose bytes are their value and stay views into the body.
struct LongText {
  // Borrowed from the request body, so a RecordView must not outlive the string it was made from.
  std::string_view bytes;
  bool bulkInAlphabet;  // every byte but the last four is a base64 character
};
struct RecordView {
  Value members = Value::object();            // a long text is "" here
  std::map<std::string, LongText> longTexts;  // and its bytes here
};

// Compared with the raw value including its two quotes: a text of 4095 characters is 4097 bytes
// raw and counts as long, one of 4094 does not.
constexpr size_t kLongText = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  return i;
}

// Past the closing quote of the string whose opening quote is at `at`, in valid JSON.
size_t StringEnd(std::string_view s, size_t at) {
  for (size_t from = at + 1;;) {
    size_t quote = s.find('"', from);
    if (quote == std::string_view::npos) return s.size();
    // A quote is escaped only when an odd number of backslashes stands directly before it. In
    // "a\"b" the quote at index 3 has one and is passed over; the quote at index 5 has none, so
    // the result is 6. The bound `at` keeps the count from running back past the opening quote.
    size_t backslashes = 0;
    while (quote - backslashes - 1 > at && s[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    from = quote + 1;
  }
}

// Past the end of the value starting at `at`, in valid JSON.
size_t ValueEnd(std::string_view s, size_t at) {
  if (s[at] == '"') return StringEnd(s, at);
  if (s[at] == '{' || s[at] == '[') {
    size_t depth = 0;
    for (size_t i = at; i < s.size();) {
      char c = s[i];
      // Strings are jumped over whole, because brackets inside them must not change the depth: for
      // [1,{"a":"]"}] the bracket at index 9 is never seen and the result is 13.
      if (c == '"') {
        i = StringEnd(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      // One counter serves both kinds of bracket, which works only because the body has already
      // passed CheckJson and its brackets are known to pair up.
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return s.size();
  }
  // Numbers, true, false and null end at a blank, a comma or a closing bracket.
  size_t i = at;
  while (i < s.size() && !IsBlank(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
  return i;
}

bool IsBase64Character(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The inside of a string in valid JSON, looked at in one pass: when it is ASCII without
// backslashes, its bytes are its value; whether its bulk is base64 comes along for the price.
struct TextScan {
  bool plain = false;
  bool bulkInAlphabet = false;
};
TextScan ScanText(std::string_view s) {
  // The last four bytes are left out of the alphabet test since they may hold '=' padding.
  // IsBase64 splits the text at the same place; the two must change together.
  const size_t bulk = s.size() < 4 ? 0 : s.size() - 4;
  unsigned char any = 0;
  bool backslash = false, outside = false;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // Collects the high bits of all bytes: if the result stays below 0x80, every byte was ASCII.
    // The loop has no early exit, as both answers need the whole text.
    any |= c;
    backslash |= c == '\\';
    outside |= i < bulk && !IsBase64Character(c);
  }
  return {any < 0x80 && !backslash, !outside};
}

// The record's members, or nothing when the body is not a JSON object the tree parser would take
// member by member (the caller then lets that parser decide, as for any other body).
std::optional<RecordView> ViewRecord(std::string_view body) {
  // Everything below indexes the body without further syntax checks, and StringEnd and ValueEnd
  // assume valid JSON, so this check has to come first.
  if (!base::CheckJson(body)) return std::nullopt;
  size_t i = SkipBlanks(body, 0);
  if (i >= body.size() || body[i] != '{') return std::nullopt;
  RecordView view;
  i = SkipBlanks(body, i + 1);
  if (body[i] == '}') return view;
  for (;;) {
    size_t keyEnd = StringEnd(body, i);
    auto key = base::json::ParseBounded(body.substr(i, keyEnd - i));
    if (!key || !key->is_string()) return std::nullopt;
    std::string name = key->get<std::string>();
    i = SkipBlanks(body, SkipBlanks(body, keyEnd) + 1);  // past the colon
    size_t end = ValueEnd(body, i);
    std::string_view raw = body.substr(i, end - i);
    // Without this, a long "contents" followed by a second, short "contents" would leave the first
    // one's bytes in longTexts, and Record would judge the wrong text.
    view.longTexts.erase(name);  // the last of repeated names wins, as in the parser
    TextScan scan;
    if (raw.size() > kLongText && raw.front() == '"' && (scan = ScanText(raw.substr(1, raw.size() - 2))).plain) {
      // The empty string stands in for the long text, so that Text still finds a string member and
      // the check for required members passes. Code that needs the actual value has to look in
      // longTexts first.
      view.members[name] = "";
      view.longTexts[name] = {raw.substr(1, raw.size() - 2), scan.bulkInAlphabet};
    } else {
      // One level below the body's own object: the same nesting limit as for the whole body.
      auto member = base::json::ParseBounded(raw, base::json::kMaxNesting - 1);
      if (!member) return std::nullopt;
      view.members[name] = std::move(*member);
    }
    i = SkipBlanks(body, end);
    if (i < body.size() && body[i] == ',') {
      i = SkipBlanks(body, i + 1);
      continue;
    }
    return view;
  }
}

// Whether base64::Decode takes a long text (which has no line breaks), without decoding it: every
// group but the last must be four characters of the alphabet; the last one Decode itself judges.
bool IsBase64(const LongText& text) {
  // For a text of 5000 bytes, the scan has already vouched for the first 4996 and only the last 4
  // are decoded here. The length must be a multiple of four, or that last group would not line up
  // with the groups before it.
  if (text.bytes.size() % 4 != 0) return false;
  size_t bulk = text.bytes.empty() ? 0 : text.bytes.size() - 4;
  return text.bulkInAlphabet && base::base64::Decode(text.bytes.substr(bulk)).has_value();
}

// Asks for huge pages under a large body buffer. Taking fresh pages costs more than reading the
// bytes from the socket: a record of hundreds of megabytes otherwise takes a page fault per 4 KiB.
void AdviseHugePages(std::string& s) {
  // madvise wants a page-aligned start, so the address is rounded up: 0x1010 becomes 0x2000.
  // Buffers under 2 MiB, the size of a huge page on x86-64, are left alone. The call is useful
  // after the buffer is reserved and before bytes are written, as pages already touched have had
  // their faults.
  constexpr uintptr_t kPage = 4096;
  if (s.capacity() < (uintptr_t{2} << 20)) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(s.data()) + kPage - 1) & ~(kPage - 1);
  uintptr_t end = reinterpret_cast<uintptr_t>(s.data()) + s.capacity();
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only
}

}  // namespace

// Needs the record with its real contents, not a RecordView's members, where a long text is empty.
// Contents that are missing, not base64, or of a type other than XML or JSON count as not failed.
bool TestRecordFailed(const Value& record) {
  const std::string* contents = Text(record, "contents");
  const std::string* type = Text(record, "contents_type");
  if (!contents || !type) return false;
  auto bytes = base::base64::Decode(*contents);
  if (!bytes) return false;
  if (*type == "application/xml") return XmlReportsFailures(*bytes);
  // Text that is not JSON comes back as a discarded value, which JsonReportsFailures treats as no
  // failure.
  if (*type == "application/json") return JsonReportsFailures(base::json::Parse(*bytes));
  return false;
}

Service::Service(Settings settings) : settings_(std::move(settings)) {}

// Bad lines are reported with their number and skipped, so one damaged line does not lose the
// rest; blank lines are counted too, which keeps the numbers true to the file. Takes no lock, so
// it must run before requests are served.
base::Result<> Service::LoadJournal() {
  if (settings_.journal.empty()) return {};
  std::ifstream in(settings_.journal);
  if (!in) return {};  // a new journal
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    Value v = base::json::Parse(line);
    if (v.is_discarded() || !v.is_object()) {
      std::cerr << "standin: " << settings_.journal << ":" << number << ": not a JSON object, skipped\n";
      continue;
    }
    // A journal line was written from Full() and already contains its "record" member, hence no
    // separate text.
    records_.push_back(Stored{std::move(v), nullptr});
  }
  return {};
}

// The body is parsed only when the log is asked for, not when the request arrives. "json" is null
// when the body is not JSON, while "body" keeps the text as received.
Value Service::Received::Full() const {
  Value full = entry;
  full["body"] = *body;
  Value parsed = base::json::Parse(*body);
  full["json"] = parsed.is_discarded() ? Value() : std::move(parsed);
  return full;
}

// A record from the journal is complete in `entry`; one received in this run holds its body as
// text and has it parsed here on each call, which is costly for large uploads.
Value Service::Stored::Full() const {
  if (!text) return entry;
  Value full = entry;
  full["record"] = base::json::Parse(*text);
  return full;
}

// The journal line is written before the record is moved into records_, since Full() still needs
// it. If the write fails, the record is kept in memory and the upload still succeeds. The caller
// holds mu_.
void Service::Store(Stored record) {
  if (!settings_.journal.empty()) {
    std::ofstream out(settings_.journal, std::ios::app);
    out << base::json::Write(record.Full()) << '\n';
    if (!out.flush()) std::cerr << "standin: cannot write the journal " << settings_.journal << "\n";
  }
  records_.push_back(std::move(record));
}

// Uses base_, so Install must have run. For the key "demo" the task is task-demo; a scanner client
// sends that id back to the sonar-task route, which finally reports the analysis
// analysis-task-demo.
std::string Service::ReportTask(const std::string& projectKey) const {
  std::string sonar = base_ + "/sonar";
  return "projectKey=" + projectKey + "\nserverUrl=" + sonar + "\nserverVersion=9.9.0\ndashboardUrl=" + sonar +
         "/dashboard?id=" + base::url::QueryEscape(projectKey) + "\nceTaskId=task-" + projectKey +
         "\nceTaskUrl=" + sonar + "/api/ce/task?id=task-" + base::url::QueryEscape(projectKey) + "\n";
}

// The addresses all lead back to this server. The /dlms and /gate prefixes must agree with the
// patterns in Route, or clients that follow the discovery answer get 404.
Service::Answer Service::Discovery(const std::string& toolchain) {
  Value urls = {{"dlms", base_ + "/dlms"},   {"gateservice", base_ + "/gate"},      {"lyrabroker", base_},
                {"cfapi", base_ + "/cfapi"}, {"controlcenter", base_ + "/console"}, {"envid", settings_.envid}};
  return {200, base::json::Write(Value{{"service_urls", urls}, {"toolchain_id", toolchain}})};
}

// Nothing is stored until every check has passed. The content type has to match exactly: one with
// a charset parameter is answered 415.
Service::Answer Service::Record(const std::string& kind, const std::string& toolchain, const std::string& app,
                                const std::string& build, const Body& body, const std::string& contentType) {
  if (contentType != "application/json") return {415, ErrorBody("unsupported media type", "expected application/json")};
  std::optional<RecordView> view = ViewRecord(*body);
  // The tree parser has the last word on a body that ViewRecord declined; in that case all values
  // are in members and longTexts stays empty.
  if (!view) {
    Value parsed = base::json::Parse(*body);
    if (parsed.is_discarded() || !parsed.is_object())
      return {400, ErrorBody("bad request", "the body is not a JSON object")};
    view.emplace();
    view->members = std::move(parsed);
  }
  const Value& record = view->members;
  for (const char* key : RequiredTexts(kind)) {
    if (!Text(record, key)) return {400, ErrorBody("bad request", std::string("missing text member ") + key)};
  }
  if (kind == "build") {
    auto repo = record.find("repository");
    if (repo == record.end() || !repo->is_object() || !Text(*repo, "branch") || !Text(*repo, "commit_id") ||
        !Text(*repo, "repository_url"))
      return {400, ErrorBody("bad request", "repository needs branch, commit_id and repository_url")};
  }
  if (kind == "test") {
    auto longText = view->longTexts.find("contents");
    bool base64 = longText != view->longTexts.end() ? IsBase64(longText->second)
                                                    : base::base64::Decode(*Text(record, "contents")).has_value();
    if (!base64) return {400, ErrorBody("bad request", "contents is not base64")};
  }
  // The path for a build record names no build, so its id comes from the body; deployment and test
  // records take it from the path.
  std::string buildID = kind == "build" ? *Text(record, "build_id") : build;
  // Route and Gate draw on the same counter, so ids are distinct within a run but not consecutive:
  // if the first request is a build, its log entry takes 1 and the record becomes build-2.
  std::string id = base::Format("%s-%d", kind, ++seq_);
  // Shares the body with the request log instead of copying it.
  Store(Stored{Value{{"id", id}, {"kind", kind}, {"toolchain", toolchain}, {"app", app}, {"build", buildID}}, body});
  return {200, base::json::Write(Value{{"status", "stored"}, {"id", id}})};
}

// Only records with the same toolchain, app and build count. The latest build record replaces
// earlier ones, but each failing test record adds a reason, so a later passing upload does not
// cancel an earlier failure. A refusal is still status 200, with proceed false and the reasons
// listed.
Service::Answer Service::Gate(const std::string& toolchain, const std::string& app, const std::string& build,
                              const std::string& policy, const std::string& query) {
  Value reasons = Value::array();
  std::optional<Value> buildRecord;
  bool testFailed = false;
  for (const auto& stored : records_) {
    const Value& head = stored.entry;
    if (head.value("toolchain", "") != toolchain || head.value("app", "") != app || head.value("build", "") != build)
      continue;
    std::string kind = head.value("kind", "");
    if (kind != "build" && kind != "test") continue;
    // Parsing the body is the expensive part, so it waits until the cheap comparisons have ruled
    // out other records.
    Value r = stored.Full();
    if (kind == "build") buildRecord = r;  // the latest wins
    if (kind == "test" && r.contains("record") && TestRecordFailed(r["record"])) {
      testFailed = true;
      reasons.push_back("test record " + r["record"].value("test_artifact", "?") + " reports failures");
    }
  }
  if (!buildRecord) {
    reasons.push_back("no build record for this build");
  } else if (base::AsciiLower((*buildRecord)["record"].value("status", "")) != "pass") {
    reasons.push_back("the build record did not pass");
  }
  bool proceed = buildRecord && reasons.empty() && !testFailed;
  Value answer = {{"decision_id", base::Format("decision-%d", ++seq_)},
                  {"contents", {{"proceed", proceed}, {"reasons", reasons}, {"policy", policy}}}};
  auto q = base::url::ParseQuery(query);
  if (q && q->count("lifecycle_stage_names")) answer["lifecycle_stage_names"] = q->at("lifecycle_stage_names").front();
  return {200, base::json::Write(answer)};
}

Service::Answer Service::Sonar(const std::string& kind, const std::map<std::string, std::vector<std::string>>& query) {
  auto param = [&](const char* key) -> std::string {
    auto it = query.find(key);
    return it == query.end() || it->second.empty() ? std::string() : it->second.front();
  };
  if (kind == "sonar-task") {
    std::string id = param("id");
    if (id.empty()) return {400, base::json::Write(Value{{"errors", {{{"msg", "The 'id' parameter is missing"}}}}})};
    // Counted per task id, and raised before the comparison: with sonarPolls at 2, the first and
    // second polls answer IN_PROGRESS and the third SUCCESS. With 0 the first poll succeeds.
    int polls = ++taskPolls_[id];
    std::string status = polls > settings_.sonarPolls ? "SUCCESS" : "IN_PROGRESS";
    Value task = {{"id", id}, {"type", "REPORT"}, {"status", status}};
    if (status == "SUCCESS") task["analysisId"] = "analysis-" + id;
    return {200, base::json::Write(Value{{"task", task}})};
  }
  if (kind == "sonar-gate") {
    Value conditions = Value::array();
    conditions.push_back({{"status", settings_.sonarGate},
                          {"metricKey", "new_reliability_rating"},
                          {"comparator", "GT"},
                          {"errorThreshold", "1"},
                          {"actualValue", "1"}});
    return {200, base::json::Write(Value{
                     {"projectStatus",
                      {{"status", settings_.sonarGate}, {"conditions", conditions}, {"ignoredConditions", false}}}})};
  }
  if (kind == "sonar-measures") {
    Value measures = Value::array();
    for (const char* metric : {"reliability_rating", "security_rating", "sqale_rating"})
      measures.push_back({{"metric", metric}, {"value", "1.0"}, {"bestValue", true}});
    return {200, base::json::Write(Value{{"component", {{"key", param("componentKey")}, {"measures", measures}}}})};
  }
  // sonar-issues: page p (from 1) of ps issues (default 100, at most 500), as the server pages them;
  // with --sonar-page-size, pages of that size whatever ps asks.
  std::string project = param("projectKeys");
  // Anything but one to six digits gives the fallback, which also keeps stoi within the range of
  // int.
  auto number = [&](const char* key, int fallback) {
    std::string text = param(key);
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
    return std::stoi(text);
  };
  const int page = std::max(number("p", 1), 1);
  // The configured size is used as given; only the requested one is limited, so ps=1000 becomes
  // 500 and ps=0 becomes 1.
  const int size = settings_.sonarPageSize > 0 ? settings_.sonarPageSize : std::clamp(number("ps", 100), 1, 500);
  Value issues = Value::array();
  static const char* kSeverities[] = {"MAJOR", "MINOR", "CRITICAL"};
  static const char* kTypes[] = {"CODE_SMELL", "BUG", "VULNERABILITY"};
  // Widened before multiplying, because the configured page size has no upper limit. With p=2,
  // ps=100 and 150 issues, first is 100 and the loop yields issue-101 to issue-150; a page past
  // the end is empty but still reports the full total.
  const long long first = static_cast<long long>(page - 1) * size;
  for (long long i = first; i < std::min<long long>(first + size, settings_.sonarIssues); ++i) {
    issues.push_back({{"key", base::Format("issue-%d", i + 1)},
                      {"severity", kSeverities[i % 3]},
                      {"project", project},
                      {"component", base::Format("%s:src/file%d.go", project, i + 1)},
                      {"type", kTypes[i % 3]},
                      {"status", "OPEN"},
                      {"line", i + 10}});
  }
  return {200, base::json::Write(
                   Value{{"total", settings_.sonarIssues},
                         {"p", page},
                         {"ps", size},
                         {"paging", {{"pageIndex", page}, {"pageSize", size}, {"total", settings_.sonarIssues}}},
                         {"issues", issues}})};
}

Service::Answer Service::Route(const std::string& method, const std::string& target,
                               const std::map<std::string, std::string>& headers, Body body) {
  std::string rawPath = target.substr(0, target.find('?'));
  std::string rawQuery = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
  auto path = base::url::Unescape(rawPath, base::url::Encoding::Path);
  Value entry = {{"seq", ++seq_},     {"method", method},  {"target", target}, {"path", path ? *path : rawPath},
                 {"query", rawQuery}, {"headers", headers}};

  static const std::regex discovery(R"(^/globalauth/toolchainids/(.+)$)");
  static const std::regex records(
      R"(^/dlms/v3/toolchainids/([^/]+)/buildartifacts/([^/]+)/builds(?:/([^/]+)/(deployments|results))?$)");
  static const std::regex gate(
      R"(^/gate/api/v5/toolchainids/([^/]+)/buildartifacts/([^/]+)/builds/([^/]+)/policies/([^/]+)/decisions$)");
  static const std::regex sonar(
      R"(^/sonar/api/(ce/task|qualitygates/project_status|measures/component|issues/search)$)");

  std::string kind = "unknown";
  std::smatch m;
  const std::string decoded = path ? *path : std::string();
  auto seg = [](const std::string& s) {
    auto u = base::url::PathUnescape(s);
    return u ? *u : s;
  };
  std::vector<std::string> params;
  if (path && method == "GET" && std::regex_match(decoded, m, discovery)) {
    kind = "discovery";
    params = {m[1]};
  } else if (path && method == "POST" && std::regex_match(decoded, m, records)) {
    kind = !m[4].matched ? "build" : m[4] == "deployments" ? "deployment" : "test";
    params = {m[1], seg(m[2]), m[3].matched ? seg(m[3]) : std::string()};
  } else if (path && method == "POST" && std::regex_match(decoded, m, gate)) {
    kind = "gate";
    params = {m[1], seg(m[2]), seg(m[3]), m[4]};
  } else if (path && method == "GET" && std::regex_match(decoded, m, sonar)) {
    std::string which = m[1];
    kind = which == "ce/task"                       ? "sonar-task"
           : which == "qualitygates/project_status" ? "sonar-gate"
           : which == "measures/component"          ? "sonar-measures"
                                                    : "sonar-issues";
  }
  entry["kind"] = kind;
  requests_.push_back(Received{std::move(entry), body});

  if (kind == "unknown") return {404, ErrorBody("not found", "no such endpoint: " + method + " " + decoded)};

  auto auth = headers.find("authorization");
  bool isSonar = kind.starts_with("sonar-");
  if (auth == headers.end() || auth->second.empty())
    return {401, ErrorBody("unauthorized", "missing Authorization header")};
  if (!isSonar && settings_.token && auth->second != *settings_.token)
    return {401, ErrorBody("unauthorized", "the access token is not accepted")};
  if (isSonar && settings_.sonarToken && auth->second != "Basic " + base::base64::Encode(*settings_.sonarToken + ":"))
    return {401, base::json::Write(Value{{"errors", {{{"msg", "Not authorized"}}}}})};

  if (auto forced = settings_.answers.find(kind); forced != settings_.answers.end()) {
    const ForcedAnswer f = forced->second;
    if (f.times > 0 && --forced->second.times == 0) settings_.answers.erase(forced);
    return {f.status, f.body ? *f.body : ErrorBody("forced", base::Format("stand-in answers %d", f.status)),
            f.location};
  }

  auto contentType = headers.count("content-type") ? headers.at("content-type") : std::string();
  if (kind == "discovery") return Discovery(params[0]);
  if (kind == "build" || kind == "deployment" || kind == "test")
    return Record(kind, params[0], params[1], params[2], body, contentType);
  if (kind == "gate") return Gate(params[0], params[1], params[2], params[3], rawQuery);
  base::url::Values query;
  (void)base::url::ParseQueryInto(rawQuery, query);
  return Sonar(kind, query);
}

void Service::Install(loopback::HttpServer& server, std::string baseURL, std::function<void()> stop) {
  using loopback::HttpRequest, loopback::HttpResponse;
  base_ = std::move(baseURL);
  auto json = [](HttpResponse& res, int status, const std::string& body) {
    res.status = status;
    res.SetContent(body, "application/json");
  };
  server.Handle("GET", "/_standin/requests", [this, json](const HttpRequest&, HttpResponse& res) {
    std::lock_guard<std::mutex> lock(mu_);
    Value all = Value::array();
    for (const auto& r : requests_) all.push_back(r.Full());
    json(res, 200, base::json::Write(all));
  });
  server.Handle("GET", "/_standin/records", [this, json](const HttpRequest&, HttpResponse& res) {
    std::lock_guard<std::mutex> lock(mu_);
    Value all = Value::array();
    for (const auto& r : records_) all.push_back(r.Full());
    json(res, 200, base::json::Write(all));
  });
  server.Handle("GET", "/_standin/sonar/report-task", [this](const HttpRequest& req, HttpResponse& res) {
    base::url::Values query;
    size_t q = req.target.find('?');
    (void)base::url::ParseQueryInto(q == std::string::npos ? "" : req.target.substr(q + 1), query);
    auto key = query.find("projectKey");
    res.SetContent(ReportTask(key == query.end() || key->second.empty() ? "" : key->second.front()), "text/plain");
  });
  server.Handle("POST", "/_standin/answers", [this, json](const HttpRequest& req, HttpResponse& res) {
    Value v = base::json::Parse(req.body);
    if (v.is_discarded() || !v.is_object() || !v.contains("kind") || !v["kind"].is_string() ||
        std::find(std::begin(kKinds), std::end(kKinds), v["kind"].get<std::string>()) == std::end(kKinds)) {
      json(res, 400, ErrorBody("bad request", "expected {\"kind\": K, \"status\": N, \"body\": \"...\"}"));
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    std::string kind = v["kind"];
    int status = v.value("status", 200);
    if (status == 0) {
      settings_.answers.erase(kind);
    } else {
      ForcedAnswer f{status, std::nullopt, {}, 0};
      if (v.contains("body") && v["body"].is_string()) f.body = v["body"].get<std::string>();
      if (v.contains("location") && v["location"].is_string()) f.location = v["location"].get<std::string>();
      if (v.contains("times") && v["times"].is_number_integer()) f.times = std::max(0, v["times"].get<int>());
      settings_.answers[kind] = f;
    }
    json(res, 200, "{}");
  });
  server.Handle("DELETE", "/_standin/answers", [this, json](const HttpRequest&, HttpResponse& res) {
    std::lock_guard<std::mutex> lock(mu_);
    settings_.answers.clear();
    json(res, 200, "{}");
  });
  server.Handle("POST", "/_standin/reset", [this, json](const HttpRequest&, HttpResponse& res) {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.clear();
    records_.clear();
    settings_.answers.clear();
    taskPolls_.clear();
    json(res, 200, "{}");
  });
  server.Handle("POST", "/_standin/shutdown", [stop, json](const HttpRequest&, HttpResponse& res) {
    json(res, 200, "{}");
    stop();
  });
  auto answer = [this](const HttpRequest& req, HttpResponse& res, Body body) {
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : req.headers) headers[base::AsciiLower(name)] = value;
    Answer a;
    {
      std::lock_guard<std::mutex> lock(mu_);
      a = Route(req.method, req.target, headers, std::move(body));
    }
    res.status = a.status;
    if (!a.location.empty()) res.headers.push_back({"Location", a.location});
    res.SetContent(a.body, "application/json");
  };
  auto any = [answer](const HttpRequest& req, HttpResponse& res) {
    answer(req, res, std::make_shared<const std::string>(req.body));
  };
  // Record uploads (the only large bodies) are read as they arrive into one string sized by their
  // Content-Length, never held twice.
  server.HandleStream(
      "POST", "/dlms/.*",
      [answer](const HttpRequest& req, HttpResponse& res, const loopback::HttpServer::BodyReader& read) {
        auto body = std::make_shared<std::string>();
        // A reservation only takes address space; a wrong length costs nothing but that (capped).
        if (auto length = base::ParseWholeNumber(req.Header("Content-Length"))) {
          body->reserve(static_cast<size_t>(std::min<uint64_t>(*length, uint64_t{1} << 32)));
          AdviseHugePages(*body);
        }
        // A body that did not arrive whole (the client went away, a bad chunk) is answered 400
        // by the server and, as any request it could not read, neither logged nor stored.
        if (!read([&body](std::string_view piece) {
              body->append(piece);
              return true;
            }))
          return;
        answer(req, res, std::move(body));
      });
  server.Handle("*", ".*", any);
}

}  // namespace standin
