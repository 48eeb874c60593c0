#include "service.h"

#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <regex>

#include "base/base64.h"
#include "base/format.h"
#include "base/url.h"

namespace standin {
namespace {

using base::json::Value;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ErrorBody(const std::string& status, const std::string& error) {
  return base::json::Write(Value{{"status", status}, {"error", error}});
}

bool XmlReportsFailures(const std::string& xml) {
  static const std::regex counts(R"re(\b(failures|errors)\s*=\s*["']\s*([0-9]+)\s*["'])re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), counts); it != std::sregex_iterator(); ++it) {
    if (std::stoll((*it)[2].str().substr(0, 18)) > 0) return true;
  }
  static const std::regex element(R"re(<\s*(failure|error)[\s/>])re");
  return std::regex_search(xml, element);
}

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
    std::string s = Lower(status->get<std::string>());
    return s == "fail" || s == "failed" || s == "failure" || s == "error";
  }
  return false;
}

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

}  // namespace

bool TestRecordFailed(const Value& record) {
  const std::string* contents = Text(record, "contents");
  const std::string* type = Text(record, "contents_type");
  if (!contents || !type) return false;
  auto bytes = base::base64::Decode(*contents);
  if (!bytes) return false;
  if (*type == "application/xml") return XmlReportsFailures(*bytes);
  if (*type == "application/json") return JsonReportsFailures(base::json::Parse(*bytes));
  return false;
}

Service::Service(Settings settings) : settings_(std::move(settings)) {}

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
    records_.push_back(std::move(v));
  }
  return {};
}

void Service::Store(Value record) {
  if (!settings_.journal.empty()) {
    std::ofstream out(settings_.journal, std::ios::app);
    out << base::json::Write(record) << '\n';
    if (!out.flush()) std::cerr << "standin: cannot write the journal " << settings_.journal << "\n";
  }
  records_.push_back(std::move(record));
}

std::string Service::ReportTask(const std::string& projectKey) const {
  std::string sonar = base_ + "/sonar";
  return "projectKey=" + projectKey + "\nserverUrl=" + sonar + "\nserverVersion=9.9.0\ndashboardUrl=" + sonar +
         "/dashboard?id=" + base::url::QueryEscape(projectKey) + "\nceTaskId=task-" + projectKey +
         "\nceTaskUrl=" + sonar + "/api/ce/task?id=task-" + base::url::QueryEscape(projectKey) + "\n";
}

Service::Answer Service::Discovery(const std::string& toolchain) {
  Value urls = {{"dlms", base_ + "/dlms"},   {"gateservice", base_ + "/gate"},
                {"lyrabroker", base_},        {"cfapi", base_ + "/cfapi"},
                {"controlcenter", base_ + "/console"}, {"envid", settings_.envid}};
  return {200, base::json::Write(Value{{"service_urls", urls}, {"toolchain_id", toolchain}})};
}

Service::Answer Service::Record(const std::string& kind, const std::string& toolchain, const std::string& app,
                                const std::string& build, const std::string& body, const std::string& contentType) {
  if (contentType != "application/json") return {415, ErrorBody("unsupported media type", "expected application/json")};
  Value record = base::json::Parse(body);
  if (record.is_discarded() || !record.is_object()) return {400, ErrorBody("bad request", "the body is not a JSON object")};
  for (const char* key : RequiredTexts(kind)) {
    if (!Text(record, key)) return {400, ErrorBody("bad request", std::string("missing text member ") + key)};
  }
  if (kind == "build") {
    auto repo = record.find("repository");
    if (repo == record.end() || !repo->is_object() || !Text(*repo, "branch") || !Text(*repo, "commit_id") ||
        !Text(*repo, "repository_url"))
      return {400, ErrorBody("bad request", "repository needs branch, commit_id and repository_url")};
  }
  if (kind == "test" && !base::base64::Decode(*Text(record, "contents")))
    return {400, ErrorBody("bad request", "contents is not base64")};
  std::string buildID = kind == "build" ? *Text(record, "build_id") : build;
  std::string id = base::Format("%s-%d", kind, ++seq_);
  Store(Value{{"id", id}, {"kind", kind}, {"toolchain", toolchain}, {"app", app}, {"build", buildID}, {"record", record}});
  return {200, base::json::Write(Value{{"status", "stored"}, {"id", id}})};
}

Service::Answer Service::Gate(const std::string& toolchain, const std::string& app, const std::string& build,
                              const std::string& policy, const std::string& query) {
  Value reasons = Value::array();
  const Value* buildRecord = nullptr;
  bool testFailed = false;
  for (const auto& r : records_) {
    if (r.value("toolchain", "") != toolchain || r.value("app", "") != app || r.value("build", "") != build) continue;
    std::string kind = r.value("kind", "");
    if (kind == "build") buildRecord = &r;  // the latest wins
    if (kind == "test" && r.contains("record") && TestRecordFailed(r["record"])) {
      testFailed = true;
      reasons.push_back("test record " + r["record"].value("test_artifact", "?") + " reports failures");
    }
  }
  if (!buildRecord) {
    reasons.push_back("no build record for this build");
  } else if (Lower((*buildRecord)["record"].value("status", "")) != "pass") {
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
    int polls = ++taskPolls_[id];
    std::string status = polls > settings_.sonarPolls ? "SUCCESS" : "IN_PROGRESS";
    Value task = {{"id", id}, {"type", "REPORT"}, {"status", status}};
    if (status == "SUCCESS") task["analysisId"] = "analysis-" + id;
    return {200, base::json::Write(Value{{"task", task}})};
  }
  if (kind == "sonar-gate") {
    Value conditions = Value::array();
    conditions.push_back({{"status", settings_.sonarGate}, {"metricKey", "new_reliability_rating"},
                          {"comparator", "GT"}, {"errorThreshold", "1"}, {"actualValue", "1"}});
    return {200, base::json::Write(Value{{"projectStatus", {{"status", settings_.sonarGate}, {"conditions", conditions},
                                                            {"ignoredConditions", false}}}})};
  }
  if (kind == "sonar-measures") {
    Value measures = Value::array();
    for (const char* metric : {"reliability_rating", "security_rating", "sqale_rating"})
      measures.push_back({{"metric", metric}, {"value", "1.0"}, {"bestValue", true}});
    return {200, base::json::Write(Value{{"component", {{"key", param("componentKey")}, {"measures", measures}}}})};
  }
  // sonar-issues: page p (from 1) of ps issues (default 100, at most 500), as the server pages them.
  std::string project = param("projectKeys");
  auto number = [&](const char* key, int fallback) {
    std::string text = param(key);
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
    return std::stoi(text);
  };
  const int page = std::max(number("p", 1), 1);
  const int size = std::clamp(number("ps", 100), 1, 500);
  Value issues = Value::array();
  static const char* kSeverities[] = {"MAJOR", "MINOR", "CRITICAL"};
  static const char* kTypes[] = {"CODE_SMELL", "BUG", "VULNERABILITY"};
  const long long first = static_cast<long long>(page - 1) * size;
  for (long long i = first; i < std::min<long long>(first + size, settings_.sonarIssues); ++i) {
    issues.push_back({{"key", base::Format("issue-%d", i + 1)}, {"severity", kSeverities[i % 3]},
                      {"project", project}, {"component", base::Format("%s:src/file%d.go", project, i + 1)},
                      {"type", kTypes[i % 3]}, {"status", "OPEN"}, {"line", i + 10}});
  }
  return {200, base::json::Write(Value{{"total", settings_.sonarIssues}, {"p", page}, {"ps", size},
                                       {"paging", {{"pageIndex", page}, {"pageSize", size}, {"total", settings_.sonarIssues}}},
                                       {"issues", issues}})};
}

Service::Answer Service::Route(const std::string& method, const std::string& target,
                               const std::map<std::string, std::string>& headers, const std::string& body) {
  std::string rawPath = target.substr(0, target.find('?'));
  std::string rawQuery = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
  auto path = base::url::Unescape(rawPath, base::url::Encoding::Path);
  Value entry = {{"seq", ++seq_},   {"method", method}, {"target", target}, {"path", path ? *path : rawPath},
                 {"query", rawQuery}, {"headers", headers}, {"body", body}};
  Value parsed = base::json::Parse(body);
  entry["json"] = parsed.is_discarded() ? Value() : parsed;

  static const std::regex discovery(R"(^/globalauth/toolchainids/(.+)$)");
  static const std::regex records(R"(^/dlms/v3/toolchainids/([^/]+)/buildartifacts/([^/]+)/builds(?:/([^/]+)/(deployments|results))?$)");
  static const std::regex gate(R"(^/gate/api/v5/toolchainids/([^/]+)/buildartifacts/([^/]+)/builds/([^/]+)/policies/([^/]+)/decisions$)");
  static const std::regex sonar(R"(^/sonar/api/(ce/task|qualitygates/project_status|measures/component|issues/search)$)");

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
    kind = which == "ce/task" ? "sonar-task" : which == "qualitygates/project_status" ? "sonar-gate"
           : which == "measures/component" ? "sonar-measures" : "sonar-issues";
  }
  entry["kind"] = kind;
  requests_.push_back(entry);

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
    const ForcedAnswer& f = forced->second;
    return {f.status, f.body ? *f.body : ErrorBody("forced", base::Format("stand-in answers %d", f.status)), f.location};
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

void Service::Install(httplib::Server& server, std::string baseURL, std::function<void()> stop) {
  base_ = std::move(baseURL);
  auto json = [](httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
  };
  server.Get("/_standin/requests", [this, json](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu_);
    json(res, 200, base::json::Write(requests_));
  });
  server.Get("/_standin/records", [this, json](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu_);
    json(res, 200, base::json::Write(records_));
  });
  server.Get("/_standin/sonar/report-task", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_content(ReportTask(req.get_param_value("projectKey")), "text/plain");
  });
  server.Post("/_standin/answers", [this, json](const httplib::Request& req, httplib::Response& res) {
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
      ForcedAnswer f{status, std::nullopt};
      if (v.contains("body") && v["body"].is_string()) f.body = v["body"].get<std::string>();
      if (v.contains("location") && v["location"].is_string()) f.location = v["location"].get<std::string>();
      settings_.answers[kind] = f;
    }
    json(res, 200, "{}");
  });
  server.Delete("/_standin/answers", [this, json](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu_);
    settings_.answers.clear();
    json(res, 200, "{}");
  });
  server.Post("/_standin/reset", [this, json](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu_);
    requests_ = Value::array();
    records_ = Value::array();
    settings_.answers.clear();
    taskPolls_.clear();
    json(res, 200, "{}");
  });
  server.Post("/_standin/shutdown", [stop, json](const httplib::Request&, httplib::Response& res) {
    json(res, 200, "{}");
    stop();
  });
  auto any = [this](const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : req.headers) {
      std::string key = Lower(name);
      if (key == "remote_addr" || key == "remote_port" || key == "local_addr" || key == "local_port") continue;
      headers[key] = value;
    }
    Answer a;
    {
      std::lock_guard<std::mutex> lock(mu_);
      a = Route(req.method, req.target, headers, req.body);
    }
    res.status = a.status;
    if (!a.location.empty()) res.set_header("Location", a.location);
    res.set_content(a.body, "application/json");
  };
  server.Get(".*", any);
  server.Post(".*", any);
  server.Put(".*", any);
  server.Delete(".*", any);
  server.Patch(".*", any);
}

}  // namespace standin
