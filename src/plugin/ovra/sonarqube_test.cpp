#include "plugin/ovra/sonarqube.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/http_test_server.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Decides in ProjectKeyIsEscapedInQueries whether a summary named after a key with control
// characters and "*" can be expected on disk.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The analysisId "A1" must turn up again in the quality gate and measures queries; that is how the
// tests see that the poll's answer is carried on.
constexpr const char* kTask = R"({"task":{"id":"t1","status":"SUCCESS","analysisId":"A1"}})";
// A well-formed task whose status is not SUCCESS, so the collector pauses and polls again instead
// of reporting an error.
constexpr const char* kPending = R"({"task":{"id":"t1","status":"IN_PROGRESS"}})";
// "extra" lies outside projectStatus and must not reach the summary. The members are deliberately
// not in byte order here, while kSummary expects them sorted.
constexpr const char* kGate =
    R"({"projectStatus":{"status":"OK","conditions":[{"status":"OK","metricKey":"new_reliability_rating","comparator":"GT","errorThreshold":"1","actualValue":"1"}],"ignoredConditions":false},"extra":1})";
// One value is the text "1.0" and the other the number 3: the summary must keep each with its own
// JSON type.
constexpr const char* kMeasures =
    R"({"component":{"key":"demo","measures":[{"metric":"sqale_rating","value":"1.0","bestValue":true},{"metric":"reliability_rating","value":3}]}})";
// The second issue lists its members in another order, and both carry a "key" the summary drops.
// The component "demo:src/a<b>&.c" exercises all three escaped characters.
constexpr const char* kIssues =
    R"({"total":2,"issues":[{"key":"k1","severity":"MAJOR","project":"demo","component":"demo:src/a<b>&.c","type":"BUG","line":3},{"key":"k2","type":"CODE_SMELL","component":"demo:b.c","project":"demo","severity":"MINOR"}]})";
// Compared byte for byte with the written file, so a change in member order, spacing or escaping,
// or an added final line feed, fails the tests.
constexpr const char* kSummary =
    R"({"qualityGate":{"conditions":[{"actualValue":"1","comparator":"GT","errorThreshold":"1","metricKey":"new_reliability_rating","status":"OK"}],"ignoredConditions":false,"status":"OK"},)"
    R"("ratings":[{"bestValue":true,"metric":"sqale_rating","value":"1.0"},{"metric":"reliability_rating","value":3}],)"
    R"("issues":[{"severity":"MAJOR","project":"demo","component":"demo:src/a\u003cb\u003e\u0026.c","type":"BUG"},)"
    R"({"severity":"MINOR","project":"demo","component":"demo:b.c","type":"CODE_SMELL"}]})";

// A SonarQube web API in the test process. Every route answers 200 with the sample above unless a
// test replaces the answer; the task turns SUCCESS after `pendingPolls` polls.
struct FakeSonar {
  support::TestHttpServer server;
  int pendingPolls = 0;
  std::atomic<int> polls{0};
  std::mutex mu;
  std::map<std::string, std::pair<int, std::string>> answers{
      {"task", {200, kTask}}, {"gate", {200, kGate}}, {"measures", {200, kMeasures}}, {"issues", {200, kIssues}}};
  // Answers of single issue pages by page number; other pages get answers["issues"].
  std::map<int, std::pair<int, std::string>> issuePages;
  std::vector<std::string> targets;
  std::vector<std::string> authorizations;
  // When set, no poll of the task is ever answered: each runs `onHeldPoll`, then waits until the
  // object goes and closes its connection without a word.
  bool holdPolls = false;
  std::function<void()> onHeldPoll;
  std::condition_variable released;
  bool stopping = false;

  FakeSonar() {
    auto route = [this](const std::string& kind) {
      return [this, kind](const support::TestHttpRequest& req, support::TestHttpResponse& res) {
        std::unique_lock<std::mutex> lock(mu);
        if (kind == "task" && holdPolls) {
          ++polls;
          if (onHeldPoll) onHeldPoll();
          released.wait(lock, [this] { return stopping; });
          res.drop = true;
          return;
        }
        targets.push_back(req.target);
        authorizations.push_back(req.Header("Authorization"));
        auto [status, body] = answers[kind];
        if (kind == "issues") {
          auto page = issuePages.find(std::atoi(req.Param("p").c_str()));
          if (page != issuePages.end()) std::tie(status, body) = page->second;
        }
        if (kind == "task" && polls++ < pendingPolls) body = kPending;
        res.status = status;
        if (status == 302) res.headers.push_back({"Location", req.target});  // a redirect loop
        res.SetContent(body, "application/json");
      };
    };
    server.Handle("GET", "/sonar/api/ce/task", route("task"));
    server.Handle("GET", "/sonar/api/qualitygates/project_status", route("gate"));
    server.Handle("GET", "/sonar/api/measures/component", route("measures"));
    server.Handle("GET", "/sonar/api/issues/search", route("issues"));
    server.Start();
  }
  // Held polls are let go before the server waits for its connections.
  ~FakeSonar() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stopping = true;
    }
    released.notify_all();
    server.Stop();
  }
  std::string Base() const { return server.URL("/sonar"); }
  std::string TaskURL() const { return Base() + "/api/ce/task?id=t1"; }
  std::string ReportTask(const std::string& key) const {
    return "projectKey=" + key + "\nserverUrl=" + Base() + "\ndashboardUrl=" + Base() + "/dashboard?id=" + key +
           "\nceTaskUrl=" + TaskURL() + "\n";
  }
};

struct Collection {
  support::TempDir dir;
  // The wait's clock: it moves only when the collector sleeps, or the test moves it.
  base::platform::FakeClock clock;
  std::ostringstream out;
  Context ctx;
  SonarqubeDeps deps;

  Collection() {
    deps.clock = &clock;
    deps.out = &out;
    deps.directory = dir.str();
  }
  base::Result<SonarqubeData> Collect(const std::string& reportTask, std::string_view token = "squ_tok") {
    return CollectSonarqube(dir.Write("report-task.txt", reportTask), token, ctx, deps);
  }
  // The collector's pauses, in whole milliseconds as it asks for them.
  std::vector<std::chrono::milliseconds> Sleeps() {
    std::vector<std::chrono::milliseconds> out;
    for (auto d : clock.Sleeps()) out.push_back(std::chrono::ceil<std::chrono::milliseconds>(d));
    return out;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(SonarqubeTest, CollectsAfterPollingAndWritesTheSummary) {
  FakeSonar sonar;
  sonar.pendingPolls = 2;
  Collection run;
  auto got = run.Collect(sonar.ReportTask("demo"));
  ASSERT_TRUE(got) << got.error().text;

  EXPECT_EQ(got->FileName, run.dir.str() + "/SQData_demo.json");
  EXPECT_EQ(got->DashboardURL, sonar.Base() + "/dashboard?id=demo");
  EXPECT_EQ(support::ReadFile(got->FileName), kSummary);
  if (support::kPermissionBits) {
    EXPECT_EQ(support::Mode(got->FileName), 0644u);
  }
  EXPECT_EQ(run.Files(), (std::vector<std::string>{"SQData_demo.json", "report-task.txt"}));

  // Success on the third poll: exactly two pauses of five seconds.
  EXPECT_EQ(run.Sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(5), std::chrono::seconds(5)}));
  const std::string issuesTarget = "/sonar/api/issues/search?statuses=OPEN&projectKeys=demo&ps=250&p=1";
  EXPECT_EQ(run.out.str(), sonar.server.URL(issuesTarget) + "\n");
  EXPECT_EQ(sonar.targets, (std::vector<std::string>{
                               "/sonar/api/ce/task?id=t1", "/sonar/api/ce/task?id=t1", "/sonar/api/ce/task?id=t1",
                               "/sonar/api/qualitygates/project_status?analysisId=A1",
                               "/sonar/api/measures/component?metricKeys=reliability_rating,security_rating,"
                               "sqale_rating&componentKey=demo&analysisId=A1",
                               issuesTarget}));
  // The token is the user name with an empty password: base64("squ_tok:").
  for (const auto& auth : sonar.authorizations) EXPECT_EQ(auth, "Basic c3F1X3Rvazo=");
}

TEST(SonarqubeTest, NoPauseWhenTheFirstPollSucceedsAndNoIssuesGiveAnEmptyList) {
  FakeSonar sonar;
  sonar.answers["issues"] = {200, R"({"issues":[]})"};
  Collection run;
  auto got = run.Collect(sonar.ReportTask("my.org:proj-1_x"));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_TRUE(run.Sleeps().empty());
  EXPECT_EQ(got->FileName, run.dir.str() + "/SQData_my.org:proj-1_x.json");
  std::string summary = support::ReadFile(got->FileName);
  EXPECT_TRUE(summary.ends_with(R"(,"issues":[]})")) << summary;
}

// n issues numbered from `first`, as one answer with the given total members.
std::string IssuePage(int first, int n, const std::string& totals) {
  std::string list;
  // The range excludes its end: IssuePage(251, 50, ...) yields the components c251 to c300.
  for (int i = first; i < first + n; ++i) {
    if (!list.empty()) list += ',';
    list += R"({"severity":"MAJOR","project":"demo","component":"c)" + std::to_string(i) + R"(","type":"BUG"})";
  }
  // `totals` is a piece of JSON without braces. Its comma is left out when it is empty, since "{,"
  // would not parse.
  return "{" + totals + (totals.empty() ? "" : ",") + R"("issues":[)" + list + "]}";
}

TEST(SonarqubeTest, ReadsIssuePagesUntilShortPageTotalOrLimit) {
  struct Case {
    std::string name;
    std::map<int, std::pair<int, std::string>> pages;  // by page number; others: an empty page
    int wantPages;
    int wantIssues;
  };
  // In the first case 250 + 50 = 300 issues reach the total on page 2. With paging.total 250 the
  // first page is enough, although "total" says 9999. In the 500 case the second page is full too,
  // but the total is reached, so no page 3 is asked for. Without a total, the full page 1 leads to
  // page 2, whose empty answer ends the reading.
  const std::vector<Case> cases = {
      {"short second page",
       {{1, {200, IssuePage(1, 250, R"("total":300)")}}, {2, {200, IssuePage(251, 50, R"("total":300)")}}},
       2,
       300},
      {"paging.total wins over total",
       {{1, {200, IssuePage(1, 250, R"("total":9999,"paging":{"pageIndex":1,"pageSize":250,"total":250})")}}},
       1,
       250},
      {"top-level total when paging has none",
       {{1, {200, IssuePage(1, 250, R"("total":500,"paging":{"pageIndex":1})")}},
        {2, {200, IssuePage(251, 250, R"("total":500)")}}},
       2,
       500},
      {"no total: a full page asks for the next", {{1, {200, IssuePage(1, 250, "")}}}, 2, 250},
      // A page longer than asked for counts as a full one, cut to its first 250.
      {"a page of 1000 is cut to 250", {{1, {200, IssuePage(1, 1000, R"("total":1000)")}}}, 2, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSonar sonar;
    // Pages a case does not list answer with an empty list, so a request too many is still served
    // and is then noticed as an extra printed line.
    sonar.answers["issues"] = {200, R"({"issues":[]})"};
    sonar.issuePages = c.pages;
    Collection run;
    auto got = run.Collect(sonar.ReportTask("demo"));
    ASSERT_TRUE(got) << got.error().text;
    // One URL line is printed per page request, so comparing the whole output checks both the
    // number of pages and their order.
    std::string lines;
    for (int p = 1; p <= c.wantPages; ++p) {
      lines +=
          sonar.server.URL("/sonar/api/issues/search?statuses=OPEN&projectKeys=demo&ps=250&p=" + std::to_string(p)) +
          "\n";
    }
    EXPECT_EQ(run.out.str(), lines);
    base::json::Value summary = base::json::Parse(support::ReadFile(got->FileName));
    ASSERT_EQ(summary["issues"].size(), static_cast<size_t>(c.wantIssues));
    // Components are numbered across pages, so this catches lost, repeated or reordered issues.
    // For the page of 1000 it proves that the first 250 were kept. The assertion stops at the
    // first mismatch instead of reporting hundreds.
    for (int i = 0; i < c.wantIssues; ++i) ASSERT_EQ(summary["issues"][i]["component"], "c" + std::to_string(i + 1));
  }

  // A server that always fills the page, or sends more, and announces more: 40 pages, then the
  // summary of 10,000 issues.
  for (const int perPage : {250, 600}) {
    // Both sizes must give 40 × 250 = 10,000 issues. If all 600 issues of a page counted, 10,000
    // would be passed after 17 pages and the request count below would differ.
    SCOPED_TRACE(perPage);
    FakeSonar endless;
    endless.answers["issues"] = {200, IssuePage(1, perPage, R"("total":1000000)")};
    Collection run;
    auto got = run.Collect(endless.ReportTask("demo"));
    ASSERT_TRUE(got) << got.error().text;
    // One poll, one quality gate and one measures request come before the 40 issue pages.
    EXPECT_EQ(endless.targets.size(), 3u + 40u);
    EXPECT_EQ(base::json::Parse(support::ReadFile(got->FileName))["issues"].size(), 10000u);
  }
}

TEST(SonarqubeTest, AnErrorOnALaterIssuePageEndsTheCollectionAsOnTheFirst) {
  const std::string failed = "Failed to query Sonarqube server(1) Error: ";
  // A bad status, a missing list and an incomplete issue. In the last case the text says "issue 1"
  // although 250 issues came before it: issues are numbered within their own answer.
  const std::pair<std::pair<int, std::string>, std::string> cases[] = {
      {{503, R"({"errors":[{"msg":"busy"}]})"}, failed + "body: map[errors:[map[msg:busy]]]"},
      {{200, R"({"total":600})"}, failed + "the answer has no \"issues\" list, body: map[total:600]"},
      {{200, R"({"issues":[{"severity":"MAJOR"}]})"}, failed + "issue 1 of the answer has no \"project\" text"},
  };
  for (const auto& [answer, want] : cases) {
    SCOPED_TRACE(want);
    FakeSonar sonar;
    // Page 1 is full and announces 600 issues, which forces the request for page 2, where the
    // failure waits.
    sonar.issuePages = {{1, {200, IssuePage(1, 250, R"("total":600)")}}, {2, answer}};
    Collection run;
    auto got = run.Collect(sonar.ReportTask("demo"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, want);
    // Both URL lines were printed, each before its request; no summary was written.
    EXPECT_NE(run.out.str().find("&p=2\n"), std::string::npos) << run.out.str();
    // The 250 issues already read are discarded rather than written as a partial summary.
    EXPECT_EQ(run.Files(), std::vector<std::string>{"report-task.txt"});
  }
}

// The wait ends when its time is up: by default after 25 polls and 25 pauses of 5 s, as the
// report-task's analysis never finishes; a shorter wait cuts the last pause to what is left.
TEST(SonarqubeTest, GivesUpWhenTheWaitIsOver) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    seconds wait;
    int wantPolls;
    std::vector<milliseconds> wantSleeps;
  };
  const std::vector<Case> cases = {
      {kSonarqubeDefaultWait, 25, std::vector<milliseconds>(25, seconds(5))},
      {seconds(12), 3, {seconds(5), seconds(5), seconds(2)}},
      {seconds(5), 1, {seconds(5)}},
      {seconds(1), 1, {seconds(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait.count());
    FakeSonar sonar;
    sonar.pendingPolls = 1000;
    Collection run;
    run.deps.wait = c.wait;
    auto got = run.Collect(sonar.ReportTask("demo"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, "Timed out waiting Sonarqube analysis to be completed, server " + sonar.TaskURL());
    EXPECT_EQ(sonar.polls.load(), c.wantPolls);
    EXPECT_EQ(run.Sleeps(), c.wantSleeps);
    EXPECT_EQ(run.Files(), std::vector<std::string>{"report-task.txt"});
  }
}

// A poll that gets no answer: when the wait's end came while it ran, the wait timed out, whatever
// limit ended the poll (the rest of the wait, or a shorter one of the client's own); a poll that
// failed with time left is reported as its own failure.
TEST(SonarqubeTest, AWaitThatEndsDuringAPollTimesOut) {
  using std::chrono::milliseconds;
  struct Case {
    std::string name;
    milliseconds clientLimit;  // 0: no client of the test's, so the poll is given the rest of the wait
    bool clockPassesTheEnd;    // the wait's clock (a test's) passes the end while the poll runs
    bool timedOut;             // else the poll's own failure
  };
  const std::vector<Case> cases = {
      {"the poll is given the rest of the wait, on the steady clock", milliseconds(0), false, true},
      {"the poll's own shorter limit ends after the wait did", milliseconds(200), true, true},
      {"the poll's own shorter limit ends with time left", milliseconds(200), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSonar sonar;
    sonar.holdPolls = true;
    Collection run;
    run.deps.wait = std::chrono::seconds(1);
    std::unique_ptr<base::http::Client> client;
    if (c.clientLimit.count() == 0) {
      run.deps.clock = nullptr;
    } else {
      client = base::http::NewClient({.timeout = c.clientLimit});
      run.deps.client = client.get();
      // The test's clock, moved by the server while it holds a poll.
      if (c.clockPassesTheEnd) sonar.onHeldPoll = [&] { run.clock.Advance(std::chrono::seconds(1)); };
    }
    auto got = run.Collect(sonar.ReportTask("demo"));
    ASSERT_FALSE(got);
    EXPECT_EQ(sonar.polls.load(), 1);
    if (c.timedOut) {
      EXPECT_EQ(got.error().text, "Timed out waiting Sonarqube analysis to be completed, server " + sonar.TaskURL());
    } else {
      EXPECT_TRUE(got.error().text.starts_with("Failed to query Sonarqube server " + sonar.TaskURL() +
                                               " Error: GET \"" + sonar.TaskURL() + "\": "))
          << got.error().text;
    }
    EXPECT_EQ(run.Files(), std::vector<std::string>{"report-task.txt"});
  }
}

// Every poll's request carries the wait's one deadline, as the time the wait's clock has left; the
// wait knows its own end by the kind of the poll's failure (kDeadlinePassed), whatever its clock
// says, and any other failure with time left is the poll's own.
TEST(SonarqubeTest, EveryPollCarriesTheWaitsDeadlineAndItsEndIsToldByKind) {
  using std::chrono::seconds;
  // Answers the first poll IN_PROGRESS, then fails the second with `failure`; keeps each poll's
  // deadline and the steady clock's time it was asked at.
  struct Polls final : base::http::Client {
    base::Error failure;
    std::vector<std::pair<std::optional<std::chrono::steady_clock::time_point>, std::chrono::steady_clock::time_point>>
        seen;
    base::Result<base::http::Response> Do(const base::http::Request& request) override {
      seen.emplace_back(request.deadline, std::chrono::steady_clock::now());
      if (seen.size() > 1) return std::unexpected(failure);
      base::http::Response pending;
      pending.status = 200;
      pending.body = kPending;
      return pending;
    }
  };
  const std::string task = "http://sonar.example/api/ce/task?id=t1";
  struct Case {
    std::string name;
    base::Error failure;
    bool timedOut;
  };
  const std::vector<Case> cases = {
      {"the wait's deadline ended the poll",
       base::Error("GET \"" + task + "\": timed out connecting to sonar.example port 80", base::http::kDeadlinePassed),
       true},
      {"the client's own limit ended the poll with time left",
       base::Error("GET \"" + task + "\": timed out waiting for the answer: the exchange's limit of 60 s ran out",
                   base::http::kTimedOut),
       false},
      {"the service could not be reached", base::Error("GET \"" + task + "\": refused", base::http::kNotSent), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Polls polls;
    polls.failure = c.failure;
    Collection run;
    run.deps.client = &polls;
    run.deps.wait = seconds(30);
    const auto start = std::chrono::steady_clock::now();
    auto got = run.Collect("projectKey=demo\nserverUrl=http://sonar.example\nceTaskUrl=" + task + "\n");
    ASSERT_FALSE(got);
    if (c.timedOut) {
      EXPECT_EQ(got.error().text, "Timed out waiting Sonarqube analysis to be completed, server " + task);
    } else {
      EXPECT_EQ(got.error().text, "Failed to query Sonarqube server " + task + " Error: " + c.failure.text);
    }
    // The first poll had the whole wait, the second what the pause of 5 s left of it, each from a
    // moment between the collection's start and its request.
    ASSERT_EQ(polls.seen.size(), 2u);
    const seconds left[] = {seconds(30), seconds(25)};
    for (size_t i = 0; i < 2; ++i) {
      const auto& [deadline, asked] = polls.seen[i];
      ASSERT_TRUE(deadline) << i;
      EXPECT_GE(*deadline, start + left[i]) << i;
      EXPECT_LE(*deadline, asked + left[i]) << i;
    }
    EXPECT_EQ(run.Sleeps(), std::vector<std::chrono::milliseconds>{seconds(5)});
  }
}

// Where a person watches, the pause between polls shows the task's status once a second of the
// wait's clock, with the whole seconds waited, and the line goes when the wait ends.
TEST(SonarqubeTest, ThePauseShowsTheStatusOnceASecond) {
  using std::chrono::seconds;
  struct Case {
    std::string name;
    seconds wait;
    int pendingPolls;
    std::vector<std::chrono::milliseconds> wantSleeps;
    std::string wantLine;  // after the first poll's status line; "W" stands for "waited"
    bool timedOut;
  };
  const std::string status = "\rovra: SonarQube analysis task IN_PROGRESS, waited ";
  std::string fiveSeconds;
  for (int i = 0; i < 5; ++i) fiveSeconds += status + std::to_string(i) + " s\x1b[K";
  const std::vector<Case> cases = {
      {"one pause of five seconds", kSonarqubeDefaultWait, 1, std::vector<std::chrono::milliseconds>(5, seconds(1)),
       fiveSeconds + "\r\x1b[K", false},
      {"a pause cut short by the wait", seconds(3), 1000, std::vector<std::chrono::milliseconds>(3, seconds(1)),
       status + "0 s\x1b[K" + status + "1 s\x1b[K" + status + "2 s\x1b[K\r\x1b[K", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSonar sonar;
    sonar.pendingPolls = c.pendingPolls;
    Collection run;
    run.deps.wait = c.wait;
    std::FILE* shown = std::tmpfile();
    ASSERT_NE(shown, nullptr);
    ProgressLine line(shown, true);
    run.deps.progress = &line;
    auto got = run.Collect(sonar.ReportTask("demo"));
    EXPECT_EQ(static_cast<bool>(got), !c.timedOut) << (got ? "" : got.error().text);
    EXPECT_EQ(run.Sleeps(), c.wantSleeps);
    std::fflush(shown);
    std::rewind(shown);
    std::string text;
    for (int ch; (ch = std::fgetc(shown)) != EOF;) text += static_cast<char>(ch);
    std::fclose(shown);
    EXPECT_EQ(text, c.wantLine);
  }
}

TEST(SonarqubeTest, TheWaitSettingIsWholeSecondsFromOneToAnHour) {
  struct Case {
    // An empty optional stands for an undefined variable, which is a different case from one
    // defined as "" although both give the default.
    std::optional<std::string> value;
    // 0 can serve as the mark for a refusal because it lies outside the accepted range itself.
    long long want;  // 0: refused
  };
  // "1" and "3600" are the ends of the range, "0" and "3601" their neighbours outside. "0600" must
  // be read as decimal 600; read as octal it would be 384. Signs, fractions, units and leading
  // blanks are refused, not skipped.
  const std::vector<Case> cases = {
      {std::nullopt, 125}, {"", 125}, {"1", 1},   {"3600", 3600}, {"0600", 600}, {"0", 0},
      {"3601", 0},         {"-1", 0}, {"1.5", 0}, {"5s", 0},      {" 5", 0},     {"99999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    // The reader ignores the name it is asked for, so the variable's name is checked only through
    // the error text.
    auto got = SonarqubeWait([&](std::string_view) { return c.value; });
    if (c.want == 0) {
      ASSERT_FALSE(got);
      // Dereferencing needs a value: the undefined case expects 125 and so does not reach this
      // branch.
      EXPECT_EQ(got.error().text,
                "OVRA_SONAR_WAIT must be a whole number of seconds from 1 to 3600, got \"" + *c.value + "\"");
      continue;
    }
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->count(), c.want);
  }
}

// Every failure of the table, and answers of the wrong shape: the error text, no summary file.
TEST(SonarqubeTest, FailuresEndTheCollectionWithoutASummary) {
  // The gate, measures and issues queries share this opening, which names no URL; a failed poll
  // names the task URL instead.
  const std::string gateFailed = "Failed to query Sonarqube server(1) Error: ";
  struct Case {
    std::string name;
    std::string kind;  // the route whose answer is replaced, or "" for none
    int status;
    std::string body;
    std::string reportTask;  // "" for the fake server's own
    std::string want;        // the exact error text; "{TASK}", "{REPORT}" are replaced
    // Set where the rest of the message comes from the system or the HTTP client, or repeats a
    // wording another case already checks in full.
    bool prefixOnly = false;
  };
  // Bodies are shown in the form map[key:value] with sorted keys: the answer with status before
  // analysisId is reported as map[analysisId:7 status:SUCCESS]. A body that is not JSON appears as
  // map[]. An empty analysisId is no error: the task counts as unfinished and the polls go on
  // until the time-out. "projectKey =" is treated like a missing key, and the quoted backslash key
  // appears with its backslash doubled.
  const std::vector<Case> cases = {
      {"poll answers 500", "task", 500, R"({"errors":[{"msg":"boom"}]})", "",
       "Failed to query Sonarqube server {TASK} Error: body: map[errors:[map[msg:boom]]]"},
      {"poll answers 404 without JSON", "task", 404, "not found", "",
       "Failed to query Sonarqube server {TASK} Error: body: map[]"},
      {"poll without task", "task", 200, R"({"tasks":[]})", "",
       "Failed to query Sonarqube server {TASK} Error: the answer has no \"task\" object with a \"status\" text, body: "
       "map[tasks:[]]"},
      {"poll with a numeric status", "task", 200, R"({"task":{"status":1}})", "",
       "Failed to query Sonarqube server {TASK} Error: the answer has no \"task\" object with a \"status\" text, body: "
       "map[task:map[status:1]]"},
      {"success with a numeric analysisId", "task", 200, R"({"task":{"status":"SUCCESS","analysisId":7}})", "",
       "Failed to query Sonarqube server {TASK} Error: the task's \"analysisId\" is not a text, body: "
       "map[task:map[analysisId:7 status:SUCCESS]]"},
      {"success with an empty analysisId", "task", 200, R"({"task":{"status":"SUCCESS","analysisId":""}})", "",
       "Timed out waiting Sonarqube analysis to be completed, server {TASK}"},
      {"quality gate answers 403", "gate", 403, R"({"errors":[{"msg":"Insufficient privileges"}]})", "",
       gateFailed + "body: map[errors:[map[msg:Insufficient privileges]]]"},
      {"quality gate without projectStatus", "gate", 200, R"({"status":"OK"})", "",
       gateFailed + "the answer has no \"projectStatus\" object, body: map[status:OK]"},
      {"measures answer 500", "measures", 500, "{}", "", gateFailed + "body: map[]"},
      {"measures without a list", "measures", 200, R"({"component":{"measures":{}}})", "",
       gateFailed +
           "the answer has no \"component\" object with a \"measures\" list, body: map[component:map[measures:map[]]]"},
      {"issues answer 500", "issues", 500, R"({"errors":[]})", "", gateFailed + "body: map[errors:[]]"},
      {"issues without a list", "issues", 200, R"({"total":0})", "",
       gateFailed + "the answer has no \"issues\" list, body: map[total:0]"},
      {"an issue with a numeric severity", "issues", 200,
       R"({"issues":[{"severity":"MAJOR","project":"p","component":"c","type":"BUG"},{"severity":2,"project":"p","component":"c","type":"BUG"}]})",
       "", gateFailed + "issue 2 of the answer has no \"severity\" text"},
      {"report-task without projectKey", "", 0, "", "serverUrl=x\nprojectKey =\n",
       "Failed to read the Sonarqube result file {REPORT} invalid format"},
      {"key with a slash", "", 0, "", "projectKey=../evil/x\n",
       "Failed to read the Sonarqube result file {REPORT} invalid projectKey \"../evil/x\": a project key must not be "
       "\".\" or \"..\" or hold a path separator"},
      {"key with a backslash", "", 0, "", "projectKey=a\\b\n",
       "Failed to read the Sonarqube result file {REPORT} invalid projectKey \"a\\\\b\"", true},
      {"key ..", "", 0, "", "projectKey=..\n",
       "Failed to read the Sonarqube result file {REPORT} invalid projectKey \"..\"", true},
      {"key .", "", 0, "", "projectKey=.\n",
       "Failed to read the Sonarqube result file {REPORT} invalid projectKey \".\"", true},
      {"task URL that does not answer", "", 0, "",
       "projectKey=demo\nserverUrl=http://127.0.0.1:1\nceTaskUrl=http://127.0.0.1:1/api/ce/task\n",
       "Failed to query Sonarqube server http://127.0.0.1:1/api/ce/task Error: GET \"http://127.0.0.1:1/api/ce/task\": ",
       true},
      {"empty task URL", "", 0, "", "projectKey=demo\n", "Failed to query Sonarqube server  Error: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSonar sonar;
    if (!c.kind.empty()) sonar.answers[c.kind] = {c.status, c.body};
    Collection run;
    // Worked out before the collection because the expected texts name this path; it has to match
    // the file name Collect uses.
    std::string reportPath = run.dir.str("report-task.txt");  // the path Collect wrote and passed
    auto got = run.Collect(c.reportTask.empty() ? sonar.ReportTask("demo") : c.reportTask);
    ASSERT_FALSE(got);
    std::string want = c.want;
    // 6 and 8 are the lengths of the placeholders "{TASK}" and "{REPORT}". They are filled in here
    // because the port and the directory are known only once the fake and the collection exist.
    if (auto at = want.find("{TASK}"); at != std::string::npos) want.replace(at, 6, sonar.TaskURL());
    if (auto at = want.find("{REPORT}"); at != std::string::npos) want.replace(at, 8, reportPath);
    if (c.prefixOnly) {
      EXPECT_TRUE(got.error().text.starts_with(want)) << got.error().text;
    } else {
      EXPECT_EQ(got.error().text, want);
    }
    EXPECT_EQ(run.Files(), std::vector<std::string>{"report-task.txt"});
    if (c.reportTask.starts_with("projectKey=..") || c.reportTask.starts_with("projectKey=a\\")) {
      EXPECT_TRUE(sonar.targets.empty()) << "a refused key makes no request";
    }
    // The issues URL line comes before the issues request, also when that request fails.
    if (c.kind == "issues") {
      EXPECT_NE(run.out.str().find("/api/issues/search?"), std::string::npos);
    }
  }
}

TEST(SonarqubeTest, ResultQueryTransportFailureAndUnreadableReportTask) {
  FakeSonar sonar;
  Collection run;
  // The task answers, but the first result query never gets a final answer.
  sonar.answers["gate"] = {302, ""};
  // The gate route redirects to its own target, so the client follows until its limit. The failure
  // is then one of the request itself, and its text carries the method and URL instead of a body.
  auto got = run.Collect(sonar.ReportTask("demo"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "Failed to query Sonarqube server(1) Error: GET \"" + sonar.Base() +
                                  "/api/qualitygates/project_status?analysisId=A1\": stopped after 10 redirects");

  std::string missing = run.dir.str() + "/nope.txt";
  auto none = CollectSonarqube(missing, "t", run.ctx, run.deps);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "Failed to read the Sonarqube result file " + missing + " Error: open " + missing +
                                   ": No such file or directory");
  // A directory can be opened but not read, so the message says "read" where the missing file
  // above says "open".
  auto dir = CollectSonarqube(run.dir.str(), "t", run.ctx, run.deps);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().text, "Failed to read the Sonarqube result file " + run.dir.str() + " Error: read " +
                                  run.dir.str() + ": Is a directory");
}

// The token goes only to the origin of serverUrl: a task URL elsewhere (here the same server under
// another host name) or a report without a usable serverUrl ends the collection before anything
// is sent.
TEST(SonarqubeTest, TokenGoesOnlyToTheServerOrigin) {
  FakeSonar sonar;
  // Same port and path as the fake's task URL; only the host name differs. A request sent there by
  // mistake could therefore reach the fake and be recorded.
  const std::string elsewhere = "http://localhost:" + std::to_string(sonar.server.port()) + "/sonar/api/ce/task?id=t1";
  // The three reports differ from a good one in the host name, in the scheme alone, and in having
  // no serverUrl at all.
  struct Case {
    std::string reportTask, want;
  } cases[] = {
      {"projectKey=demo\nserverUrl=" + sonar.Base() + "\nceTaskUrl=" + elsewhere + "\n",
       "Failed to query Sonarqube server " + elsewhere +
           " Error: the URL is not on the SonarQube server of the report-task file (http://127.0.0.1:" +
           std::to_string(sonar.server.port()) + "), so the token is not sent to it"},
      {"projectKey=demo\nserverUrl=" + sonar.Base() +
           "\nceTaskUrl=https://127.0.0.1:" + std::to_string(sonar.server.port()) + "/sonar/api/ce/task?id=t1\n",
       "Failed to query Sonarqube server https://127.0.0.1:" + std::to_string(sonar.server.port()) +
           "/sonar/api/ce/task?id=t1 Error: the URL is not on the SonarQube server of the report-task file (http://127.0.0.1:" +
           std::to_string(sonar.server.port()) + "), so the token is not sent to it"},
      {"projectKey=demo\nceTaskUrl=" + sonar.TaskURL() + "\n",
       "Failed to query Sonarqube server " + sonar.TaskURL() +
           " Error: the report-task file's serverUrl \"\" is not an http or https URL, so the token is sent nowhere"},
  };
  for (const auto& c : cases) {
    Collection run;
    auto got = run.Collect(c.reportTask);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, c.want);
    EXPECT_EQ(run.Files(), std::vector<std::string>{"report-task.txt"});
  }
  // One fake serves all the cases, so this single check after the loop covers them together: not
  // even a request without the token was made.
  EXPECT_TRUE(sonar.targets.empty());

  // The same server spelled differently is still its origin: upper case, explicit default port.
  Collection run;
  // The task URL begins with "http" and this one with "HTTP", so comparing the two as plain text
  // would refuse a valid report.
  const std::string upper = "HTTP://127.0.0.1:" + std::to_string(sonar.server.port()) + "/sonar";
  // This report has no dashboardUrl line, and the collection still has to succeed.
  auto got = run.Collect("projectKey=demo\nserverUrl=" + upper + "\nceTaskUrl=" + sonar.TaskURL() + "\n");
  ASSERT_TRUE(got) << got.error().text;
}

// The project key keeps the shape of the query strings it goes into: ordinary keys as they are,
// characters that would add or end parameters escaped.
TEST(SonarqubeTest, ProjectKeyIsEscapedInQueries) {
  FakeSonar sonar;
  // In the third key "&" and "=" become %26 and %3D, so what looks like a second componentKey
  // stays part of the value. A space becomes %20 and a plus sign %2B, which keeps the two apart.
  // ":", ".", "-", "_", "~", "*" and "," pass unchanged.
  struct Case {
    std::string key, wantInQuery;
    bool fileName = true;  // false: no Windows file name can hold the key (control characters, '*')
  } cases[] = {
      {"demo", "demo"},
      {"org.acme:my-app_2.0", "org.acme:my-app_2.0"},
      {"p&metricKeys=x&componentKey=evil", "p%26metricKeys%3Dx%26componentKey%3Devil"},
      {"a b+c#d%e", "a%20b%2Bc%23d%25e"},
      {"k\x01\x7f~*,", "k%01%7F~*,", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    {
      // The fake is shared by the cases, so its record is emptied for each one to keep the indexes
      // below valid. The lock is the one the handlers take.
      std::lock_guard<std::mutex> lock(sonar.mu);
      sonar.targets.clear();
    }
    Collection run;
    auto got = run.Collect(sonar.ReportTask(c.key));
    // The queries are the same; only the summary cannot be written where the name cannot exist.
    const bool written = c.fileName || !kWindows;
    if (written) {
      ASSERT_TRUE(got) << got.error().text;
    } else {
      ASSERT_FALSE(got);
      // The name fails only when the file is created, after all queries were made, so the request
      // checks below hold for this case as well.
      EXPECT_TRUE(got.error().text.starts_with("Failed to write the SQData file,  Error: create ")) << got.error().text;
    }
    const std::string issues = "/sonar/api/issues/search?statuses=OPEN&projectKeys=" + c.wantInQuery + "&ps=250&p=1";
    EXPECT_EQ(run.out.str(), sonar.server.URL(issues) + "\n");
    // One poll, the gate, the measures and the issues, in that order; the key goes into the last
    // two, at indexes 2 and 3.
    ASSERT_EQ(sonar.targets.size(), 4u);
    EXPECT_EQ(sonar.targets[2],
              "/sonar/api/measures/component?metricKeys=reliability_rating,security_rating,sqale_rating"
              "&componentKey=" +
                  c.wantInQuery + "&analysisId=A1");
    EXPECT_EQ(sonar.targets[3], issues);
    // The summary is still named after the key itself.
    if (written) {
      EXPECT_EQ(got->FileName, run.dir.str() + "/SQData_" + c.key + ".json");
    }
  }
}

TEST(SonarqubeTest, ReplacesTheSummaryAndAFailedWriteLeavesNothingBehind) {
  FakeSonar sonar;
  Collection run;
  auto first = run.Collect(sonar.ReportTask("demo"));
  ASSERT_TRUE(first) << first.error().text;
  // The second summary is shorter than the first, so leftover bytes of the old file would show at
  // its end.
  sonar.answers["issues"] = {200, R"({"issues":[]})"};
  ASSERT_TRUE(run.Collect(sonar.ReportTask("demo")));
  std::string replaced = support::ReadFile(first->FileName);
  EXPECT_TRUE(replaced.ends_with(R"("issues":[]})")) << replaced;

  // A directory in the summary's place cannot be replaced (not even by root).
  support::TempDir other;
  run.deps.directory = other.str();
  // The file inside makes the directory non-empty, so the final rename onto that name has to fail.
  other.Write("SQData_demo.json/keep", "x");
  auto failed = run.Collect(sonar.ReportTask("demo"));
  ASSERT_FALSE(failed);
  // The text names the rename, the last step of writing, so the temporary file already existed
  // when the failure came.
  EXPECT_TRUE(failed.error().text.starts_with("Failed to write the SQData file,  Error: rename " + other.str() +
                                              "/SQData_demo.json: "))
      << failed.error().text;
  // Files() lists the collection's own directory, but the summary was sent to `other`. Finding
  // only the blocking directory there shows that the temporary file was removed.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(other.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"SQData_demo.json"});
  EXPECT_EQ(support::ReadFile(other.str() + "/SQData_demo.json/keep"), "x");
}

// A link at the summary's name, to a file outside or to nothing yet, is replaced by the summary;
// what it pointed to is left as it was.
TEST(SonarqubeTest, ALinkAtTheSummaryNameIsReplacedNotFollowed) {
  if (!support::kSymbolicLinks) GTEST_SKIP() << support::kNoSymbolicLinks;
  FakeSonar sonar;
  support::TempDir outside;
  const std::string victim = outside.Write("victim.txt", "keep");
  // The first target exists and would be overwritten if the link were followed; the second does
  // not exist and would be created.
  for (const std::string& target : {victim, outside.str("new.json")}) {
    SCOPED_TRACE(target);
    Collection run;
    const std::string summary = run.dir.str("SQData_demo.json");
    fs::create_symlink(target, summary);
    auto got = run.Collect(sonar.ReportTask("demo"));
    ASSERT_TRUE(got) << got.error().text;
    // Reading the summary would follow a link and see the same bytes, so the link itself has to be
    // tested for.
    EXPECT_FALSE(fs::is_symlink(summary));
    EXPECT_EQ(support::ReadFile(summary), kSummary);
  }
  EXPECT_EQ(support::ReadFile(victim), "keep");
  EXPECT_FALSE(fs::exists(outside.str("new.json")));
}

TEST(SonarqubeTest, ReportTaskProperties) {
  struct Case {
    std::string name;
    std::string text;
    SQProperties want;
  };
  // 65533 bytes of value plus the 2 of "k=" make 65535, the longest line still accepted.
  const std::string longValue(SQPropertiesReader::kMaxReportTaskLine - 2, 'v');  // "k=" + value: the limit exactly
  // "# comment" is skipped for lacking "=", not for its "#", and "=orphan" for its empty key. "K"
  // and "k" stay separate, while k=3 replaces k=1. Adding "vv" gives a line of 65537 bytes: it is
  // dropped and next=1 after it is not read, but a=1 stays. The last case passes the limit by one
  // byte and must be caught without a line feed.
  const std::vector<Case> cases = {
      {"blanks and CRLF",
       "  projectKey = demo \r\nserverUrl=\thttp://h:9000\t\r\n",
       {{"projectKey", "demo"}, {"serverUrl", "http://h:9000"}}},
      {"first = splits", "ceTaskUrl=http://h/api/ce/task?id=AX=1\n", {{"ceTaskUrl", "http://h/api/ce/task?id=AX=1"}}},
      {"skipped lines, later key wins, no final line feed",
       "# comment\n=orphan\nk=1\nK=2\nk=3",
       {{"K", "2"}, {"k", "3"}}},
      {"a line at the limit is read", "k=" + longValue + "\nnext=1\n", {{"k", longValue}, {"next", "1"}}},
      {"a longer line ends the reading", "a=1\nk=" + longValue + "vv\nnext=1\n", {{"a", "1"}}},
      {"a long last line without line feed", "a=1\nk=" + longValue + "v", {{"a", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseReportTask(c.text), c.want);
    // Fed in small pieces, as the file is read, the result is the same.
    SQPropertiesReader reader;
    // Pieces of 7 bytes cut through keys, values and line ends, so the reader has to carry an
    // unfinished line from one call to the next. After a line that is too long the feeding goes
    // on, which also checks that later bytes are ignored.
    for (size_t i = 0; i < c.text.size(); i += 7) reader.Feed(std::string_view(c.text).substr(i, 7));
    EXPECT_EQ(reader.Finish(), c.want);
  }
}

}  // namespace
}  // namespace ovra
