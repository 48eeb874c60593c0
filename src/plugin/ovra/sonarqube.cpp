#include "plugin/ovra/sonarqube.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>

#include "base/base64.h"
#include "base/format.h"
#include "base/http/redirect_policy.h"
#include "base/json_read.h"
#include "base/platform/file.h"
#include "base/printable.h"
#include "base/strings.h"
#include "base/url.h"
#include "plugin/ovra/http_request.h"
#include "plugin/ovra/progress.h"
#include "plugin/ovra/retry.h"

namespace ovra {
namespace {

// The report-task file's properties; errors are the collector's texts.
base::Result<SQProperties> ReadReportTaskFile(const std::string& path) {
  auto fail = [&](const std::string& why) {
    return base::Fail("Failed to read the Sonarqube result file " + path + " Error: " + why);
  };
  auto file = base::platform::InputFile::Open(path);
  if (!file) return fail(file.error().Text());
  SQPropertiesReader reader;
  char buf[16384];
  while (!reader.Stopped()) {
    auto n = file->Read(buf, sizeof buf);
    if (!n) return fail(n.error().Text());  // a directory, an I/O error
    if (*n == 0) break;
    reader.Feed(std::string_view(buf, *n));
  }
  return reader.Finish();
}

// A key that would make "SQData_" + key + ".json" name something other than a file directly in
// the working directory.
bool UnsafeFileKey(std::string_view key) {
  return key == "." || key == ".." || key.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
}

// A query value from outside (the project key of the report-task file, the analysis identifier
// the server gives): the characters that would end the value, start a new parameter or a
// fragment, or change how the server decodes it (& = # + %, blanks, control characters) are
// percent-encoded; everything else, including the letters, digits, ". - _ :" of real keys and
// identifiers, is inserted as it is, so an ordinary value reads the same as before.
std::string QueryValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (c <= 0x20 || c == 0x7f || c == '&' || c == '=' || c == '#' || c == '+' || c == '%') {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The text member `name` of `obj`, or nothing.
const std::string* TextMember(const base::json::Value& obj, const char* name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// The origin every request of a collection must go to: that of `serverUrl`, so that the token is
// never sent to a server the report-task file only names in `ceTaskUrl`. Nothing when `serverUrl`
// is not an http or https URL with a host.
std::optional<base::http::Origin> ServerOrigin(const std::string& serverURL) {
  auto u = base::url::Parse(serverURL);
  if (!u || (u->Scheme != "http" && u->Scheme != "https") || u->Host.empty()) return std::nullopt;
  return base::http::OriginOf(*u);
}

class Collector {
 public:
  Collector(const Context& ctx, const SonarqubeDeps& deps, std::string authorization, std::string serverURL)
      : ctx_(ctx),
        deps_(deps),
        clock_(deps.clock ? *deps.clock : base::platform::RealClock()),
        auth_(std::move(authorization)),
        serverURL_(std::move(serverURL)),
        origin_(ServerOrigin(serverURL_)) {}

  // A result query, sent again as the run's retry settings allow; its answer made into a value by
  // `decode`.
  HTTPResult Get(const std::string& url, AnswerDecoder decode) const {
    if (auto refused = Refuse(url)) return std::move(*refused);
    base::http::Client& client = deps_.client ? *deps_.client : base::http::ProcessClient();
    auto attempt = [&] { return HTTPRequest(ctx_, "GET", url, auth_, {}, client, nullptr, decode); };
    if (!ctx_.Retry || ctx_.Retry->settings().retries == 0) return attempt();
    return ctx_.Retry->Send(Effect::kQuery, "GET", url, attempt);
  }

  // A poll of the analysis task that ends by `deadline` on the wait's clock: each attempt's
  // request carries the deadline, and a retry's wait must end before it.
  HTTPResult Poll(const std::string& url, base::platform::Clock::time_point deadline) const {
    if (auto refused = Refuse(url)) return std::move(*refused);
    base::http::Client& client = deps_.client ? *deps_.client : base::http::ProcessClient();
    auto attempt = [&] {
      // The transport waits in real time, on the steady clock: a wait on another clock (a test's)
      // hands it the deadline as the time that clock has left.
      const auto end = &clock_ == &base::platform::RealClock()
                           ? deadline
                           : std::chrono::steady_clock::now() + (deadline - clock_.now());
      return HTTPRequest(ctx_, "GET", url, auth_, {}, client, nullptr, DecodeFirstObject, Effect::kQuery, end);
    };
    if (!ctx_.Retry || ctx_.Retry->settings().retries == 0) return attempt();
    return ctx_.Retry->Send(Effect::kQuery, "GET", url, attempt, deadline);
  }

  // Polls the analysis task until it reports SUCCESS; returns its analysis identifier. The wait
  // ends deps_.wait after the first poll began, whatever the polls were doing then.
  base::Result<std::string> WaitForAnalysis(const std::string& taskURL) const {
    const std::string failed = "Failed to query Sonarqube server " + taskURL + " Error: ";
    auto timedOut = [&] {
      return base::Fail("Timed out waiting Sonarqube analysis to be completed, server " + taskURL);
    };
    std::string analysisID;
    // Where a person watches, the wait shows the task's status and the time waited; the line
    // goes away whichever way the wait ends.
    ProgressLine* line = deps_.progress;
    struct ClearLine {
      ProgressLine* line;
      ~ClearLine() {
        if (line) line->Clear();
      }
    } clearAtEnd{line};
    const auto started = clock_.now();
    const auto deadline = started + deps_.wait;
    for (;;) {
      auto r = Poll(taskURL, deadline);
      if (r.Err) {
        // The wait ended while the poll ran: the analysis did not finish in time, whichever limit
        // ended the poll. The wait's own deadline says so by its kind; a shorter limit of the
        // poll's that ran out after the wait's end, by the wait's clock.
        if (r.Err->Is(base::http::kDeadlinePassed) || clock_.now() >= deadline) return timedOut();
        return base::Fail(failed + r.Err->text);
      }
      if (r.StatusCode != 200) return base::Fail(failed + "body: " + base::json::Notation(r.Body));
      auto task = r.Body.find("task");
      const std::string* status = task == r.Body.end() ? nullptr : TextMember(*task, "status");
      if (!status) {
        return base::Fail(
            failed + "the answer has no \"task\" object with a \"status\" text, body: " + base::json::Notation(r.Body));
      }
      if (*status == "SUCCESS") {
        const std::string* id = TextMember(*task, "analysisId");
        if (!id && task->contains("analysisId")) {
          return base::Fail(failed + "the task's \"analysisId\" is not a text, body: " + base::json::Notation(r.Body));
        }
        if (id) analysisID = *id;
        break;
      }
      // The pause, cut short where the wait ends; no poll after that.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock_.now());
      if (left <= std::chrono::milliseconds(0)) break;
      const auto pause = std::min<std::chrono::milliseconds>(kSonarqubePollPause, left);
      if (line && line->Active()) {
        // The line is redrawn once a second of the wait's clock, the test's too.
        const auto pauseEnd = clock_.now() + pause;
        for (auto now = clock_.now(); now < pauseEnd; now = clock_.now()) {
          auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - started);
          line->Show("ovra: SonarQube analysis task " + *status + ", waited " + std::to_string(waited.count()) + " s");
          clock_.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(
              std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(1), pauseEnd - now)));
        }
      } else {
        clock_.sleep_for(pause);
      }
      if (clock_.now() >= deadline) break;
    }
    if (analysisID.empty()) return timedOut();
    return analysisID;
  }

  // One result query: the decoded answer of a 200, or the collector's error.
  base::Result<base::json::Value> Query(const std::string& url, AnswerDecoder decode = DecodeFirstObject) const {
    const std::string failed = "Failed to query Sonarqube server(1) Error: ";
    auto r = Get(url, decode);
    if (r.Err) return base::Fail(failed + r.Err->text);
    if (r.StatusCode != 200) return base::Fail(failed + "body: " + base::json::Notation(r.Body));
    return std::move(r.Body);
  }

 private:
  // A URL that can be requested is sent only when it is on the server's origin: the refusal,
  // shaped as a transport failure, or nothing. A URL that cannot be requested at all fails in the
  // request function with its own reason.
  std::optional<HTTPResult> Refuse(const std::string& url) const {
    auto u = base::url::Parse(url);
    if (!u || (u->Scheme != "http" && u->Scheme != "https") || u->Host.empty()) return std::nullopt;
    if (!origin_) {
      return HTTPResult{0,
                        {},
                        base::Error("the report-task file's serverUrl " + base::Quote(serverURL_) +
                                    " is not an http or https URL, so the token is sent nowhere"),
                        {}};
    }
    if (base::http::OriginOf(*u) != *origin_) {
      return HTTPResult{0,
                        {},
                        base::Error("the URL is not on the SonarQube server of the report-task file (" +
                                    origin_->String() + "), so the token is not sent to it"),
                        {}};
    }
    return std::nullopt;
  }

  const Context& ctx_;
  const SonarqubeDeps& deps_;
  base::platform::Clock& clock_;
  std::string auth_;
  std::string serverURL_;
  std::optional<base::http::Origin> origin_;
};

// The number of open issues an issues answer announces: `paging.total`, else the top-level `total`;
// nothing when neither is a number.
std::optional<double> IssuesTotal(const base::json::Value& answer) {
  auto paging = answer.find("paging");
  if (paging != answer.end() && paging->is_object()) {
    auto total = paging->find("total");
    if (total != paging->end() && total->is_number()) return total->get<double>();
  }
  auto total = answer.find("total");
  if (total != answer.end() && total->is_number()) return total->get<double>();
  return std::nullopt;
}

// An issues page decoded as every answer is, except that of its "issues" list only the first
// kSonarqubeIssuesPageSize elements are built: a server that sends more than the page it was asked
// for costs no more memory than a full page, whatever it sends.
base::json::Value DecodeIssuesPage(std::string_view text) {
  auto first = base::json::ParseBounded(text, base::json::ArrayCap{"issues", kSonarqubeIssuesPageSize},
                                        base::json::kMaxNesting, false);
  if (first && first->is_object() && base::json::NumbersToDoubles(*first, base::json::kMaxNesting))
    return std::move(*first);
  return base::json::Value::object();
}

base::Error Misshapen(std::string_view what, const base::json::Value& body) {
  return base::Error("Failed to query Sonarqube server(1) Error: the answer has no " + std::string(what) +
                     ", body: " + base::json::Notation(body));
}

}  // namespace

void SQPropertiesReader::Feed(std::string_view bytes) {
  while (!stopped_ && !bytes.empty()) {
    size_t nl = bytes.find('\n');
    std::string_view piece = bytes.substr(0, nl);
    if (line_.size() + piece.size() > kMaxReportTaskLine) {
      stopped_ = true;
      line_.clear();
      return;
    }
    if (nl == std::string_view::npos) {
      line_.append(piece);
      return;
    }
    if (line_.empty()) {
      TakeLine(piece);
    } else {
      line_.append(piece);
      TakeLine(line_);
      line_.clear();
    }
    bytes.remove_prefix(nl + 1);
  }
}

SQProperties SQPropertiesReader::Finish() {
  if (!stopped_ && !line_.empty()) TakeLine(line_);
  line_.clear();
  stopped_ = true;
  return std::move(props_);
}

void SQPropertiesReader::TakeLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view key = base::TrimAscii(line.substr(0, eq));
  if (key.empty()) return;
  props_[std::string(key)] = std::string(base::TrimAscii(line.substr(eq + 1)));
}

SQProperties ParseReportTask(std::string_view text) {
  SQPropertiesReader reader;
  reader.Feed(text);
  return reader.Finish();
}

std::string EncodeSQPayload(const SQPayload& payload) {
  std::string out = "{\"qualityGate\":";
  out += base::json::Write(payload.QualityGate);
  out += ",\"ratings\":";
  out += base::json::Write(payload.Ratings);
  out += ",\"issues\":[";
  for (size_t i = 0; i < payload.Issues.size(); ++i) {
    const CompactIssue& issue = payload.Issues[i];
    if (i > 0) out += ',';
    out += "{\"severity\":";
    base::json::AppendString(out, issue.Severity);
    out += ",\"project\":";
    base::json::AppendString(out, issue.Project);
    out += ",\"component\":";
    base::json::AppendString(out, issue.Component);
    out += ",\"type\":";
    base::json::AppendString(out, issue.Type);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string SonarqubeAuthorization(std::string_view token) {
  std::string userPass(token);
  userPass += ':';
  return "Basic " + base::base64::Encode(userPass);
}

base::Result<SonarqubeData> CollectSonarqube(const std::string& reportTaskPath, std::string_view token,
                                             const Context& ctx, const SonarqubeDeps& deps) {
  auto props = ReadReportTaskFile(reportTaskPath);
  if (!props) return std::unexpected(props.error());
  auto prop = [&](const char* key) {
    auto it = props->find(key);
    return it == props->end() ? std::string() : it->second;
  };
  const std::string projectKey = prop("projectKey");
  if (projectKey.empty())
    return base::Fail("Failed to read the Sonarqube result file " + reportTaskPath + " invalid format");
  if (UnsafeFileKey(projectKey)) {
    return base::Fail("Failed to read the Sonarqube result file " + reportTaskPath + " invalid projectKey " +
                      base::Quote(projectKey) + ": a project key must not be \".\" or \"..\" or hold a path separator");
  }
  const std::string taskURL = prop("ceTaskUrl");
  const std::string serverURL = prop("serverUrl");

  Collector collector(ctx, deps, SonarqubeAuthorization(token), serverURL);
  auto analysisID = collector.WaitForAnalysis(taskURL);
  if (!analysisID) return std::unexpected(analysisID.error());

  SQPayload payload;
  auto gate = collector.Query(serverURL + "/api/qualitygates/project_status?analysisId=" + QueryValue(*analysisID));
  if (!gate) return std::unexpected(gate.error());
  auto status = gate->find("projectStatus");
  if (status == gate->end() || !status->is_object())
    return std::unexpected(Misshapen("\"projectStatus\" object", *gate));
  payload.QualityGate = *status;

  auto measures = collector.Query(serverURL +
                                  "/api/measures/component?metricKeys=reliability_rating,security_rating,sqale_rating"
                                  "&componentKey=" +
                                  QueryValue(projectKey) + "&analysisId=" + QueryValue(*analysisID));
  if (!measures) return std::unexpected(measures.error());
  auto component = measures->find("component");
  if (component == measures->end() || !component->is_object() || !component->contains("measures") ||
      !(*component)["measures"].is_array()) {
    return std::unexpected(Misshapen("\"component\" object with a \"measures\" list", *measures));
  }
  payload.Ratings = (*component)["measures"];

  // Every open issue, page by page: each page's URL line is printed before its request; a short
  // page, reaching the announced total or the page limit ends the reading.
  const std::string issuesBase = serverURL + "/api/issues/search?statuses=OPEN&projectKeys=" + QueryValue(projectKey) +
                                 "&ps=" + std::to_string(kSonarqubeIssuesPageSize) + "&p=";
  std::ostream& out = deps.out ? *deps.out : std::cout;
  for (int page = 1; page <= kSonarqubeMaxIssuesPages && payload.Issues.size() < kSonarqubeMaxIssues; ++page) {
    const std::string issuesURL = issuesBase + std::to_string(page);
    out << base::Printable(issuesURL) << '\n';
    out.flush();
    auto issues = collector.Query(issuesURL, DecodeIssuesPage);
    if (!issues) return std::unexpected(issues.error());
    auto list = issues->find("issues");
    if (list == issues->end() || !list->is_array()) return std::unexpected(Misshapen("\"issues\" list", *issues));
    // A page holds at most the page size (DecodeIssuesPage), the summary at most kSonarqubeMaxIssues.
    const size_t take = std::min(list->size(), kSonarqubeMaxIssues - payload.Issues.size());
    for (size_t i = 0; i < take; ++i) {
      const auto& item = (*list)[i];
      CompactIssue issue;
      const std::pair<const char*, std::string*> members[] = {{"severity", &issue.Severity},
                                                              {"project", &issue.Project},
                                                              {"component", &issue.Component},
                                                              {"type", &issue.Type}};
      for (const auto& [name, field] : members) {
        const std::string* text = TextMember(item, name);
        if (!text) {
          return base::Fail(base::Format(
              "Failed to query Sonarqube server(1) Error: issue %d of the answer has no %q text", i + 1, name));
        }
        *field = *text;
      }
      payload.Issues.push_back(std::move(issue));
    }
    if (list->size() < static_cast<size_t>(kSonarqubeIssuesPageSize)) break;
    if (auto total = IssuesTotal(*issues); total && static_cast<double>(payload.Issues.size()) >= *total) break;
  }

  const std::string name = "SQData_" + projectKey + ".json";
  const std::string path = deps.directory.empty() ? name : deps.directory + "/" + name;
  // The summary replaces whatever has its name in the working directory; a symbolic link there is
  // replaced, never followed, so the summary cannot land outside.
  if (auto written = base::platform::WriteFileAtomically(path, EncodeSQPayload(payload), 0644,
                                                         base::platform::LinkAtPath::kReplace);
      !written) {
    return base::Fail("Failed to write the SQData file,  Error: " + written.error().LowerText());
  }
  return SonarqubeData{path, prop("dashboardUrl")};
}

base::Result<SonarqubeData> GetSonarqubeData(const sdk::cli::FlagView& flags, const Context& ctx,
                                             ProgressLine* progress) {
  SonarqubeDeps deps;
  deps.progress = progress;
  deps.wait = SonarqubeWait().value_or(kSonarqubeDefaultWait);  // a bad value ended the run before discovery
  return CollectSonarqube(flags.String("filelocation"), flags.String("sqtoken"), ctx, deps);
}

base::Result<std::chrono::seconds> SonarqubeWait(const EnvReader& env) {
  std::optional<std::string> value = env(kSonarqubeWaitVariable);
  if (!value || value->empty()) return kSonarqubeDefaultWait;
  // Leading zeros at any length, as every whole-number setting takes them.
  std::optional<uint64_t> n = base::ParseWholeNumber(*value, static_cast<uint64_t>(kMaxSonarqubeWaitSeconds));
  if (!n || *n < 1) {
    return base::Fail(base::Format("%s must be a whole number of seconds from 1 to %d, got %s", kSonarqubeWaitVariable,
                                   kMaxSonarqubeWaitSeconds, base::Quote(*value)));
  }
  return std::chrono::seconds(static_cast<long long>(*n));
}

}  // namespace ovra
