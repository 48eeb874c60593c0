#include "plugin/commands/publish_results.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "plugin/commands/definitions.h"
#include "plugin/commands/results_record_body.h"
#include "plugin/ovra/retry.h"
#include "sdk/terminal/color.h"
#include "support/cli_io.h"
#include "support/files.h"
#include "support/http_test_server.h"

namespace ovra::commands {
namespace {

using base::json::Value;

struct Received {
  std::string target;
  std::string auth;
  std::string contentType;
  std::string contentLength;
  std::string body;
};

// A record store in the test process that answers every POST with `status` and `answer`.
struct FakeStore {
  support::TestHttpServer server;
  std::mutex mu;
  std::vector<Received> got;
  int status = 200;
  std::string answer = R"({"status":"ok"})";

  FakeStore() {
    server.Handle("POST", ".*", [this](const support::TestHttpRequest& req, support::TestHttpResponse& res) {
      std::lock_guard<std::mutex> lock(mu);
      got.push_back({req.target, req.Header("Authorization"), req.Header("Content-Type"), req.Header("Content-Length"),
                     req.body});
      res.status = status;
      res.SetContent(answer, "application/json");
    });
    server.Start();
  }
};

const base::rfc3339::TimePoint kNow = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours(12);

// One command run through PublishTestRecords with captured terminal output.
struct Fixture {
  support::TempDir dir;
  Context ctx;
  support::CapturedIo io;
  sdk::cli::Command command =
      PublishTestRecordDefinition([](sdk::cli::FlagView&, Context&) -> base::Result<> { return {}; }, ctx);
  sdk::cli::FlagView flags{command, "help", io.Io()};
  std::ostringstream out;
  std::istringstream in;
  std::unique_ptr<sdk::terminal::UI> ui = sdk::terminal::NewUI(in, out);
  TestRecordDeps deps;

  explicit Fixture(const std::string& dlms) {
    ctx.ToolchainID = "tc-1";
    ctx.DlmsURL = dlms;
    ctx.IamToken = "Bearer iam";
    deps.ui = ui.get();
    deps.out = &out;
    deps.clock = [] { return kNow; };
  }
  void Set(std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [k, v] : values) ASSERT_TRUE(flags.Set(k, v)) << k;
  }
  std::string Run() {
    EXPECT_TRUE(PublishTestRecords(flags, ctx, deps));
    return sdk::terminal::Decolorize(out.str());
  }
};

// The record as the service must receive it, written independently of the streaming body.
std::string Record(const std::string& bytes, const std::string& artifact, const std::string& contentsType,
                   const std::string& type, const std::string& env = "", const std::string& drilldown = "") {
  Value v = {{"contents", base::base64::Encode(bytes)},
             {"contents_type", contentsType},
             {"custom_metadata", {{"event_source", "OVRA_CLI"}}},
             {"lifecycle_stage", type},
             {"test_artifact", artifact},
             {"timestamp", base::rfc3339::FormatLocal(kNow)}};
  if (!env.empty()) v["environment_name"] = env;
  if (!drilldown.empty()) v["drilldownurl"] = drilldown;
  return base::json::Write(v);
}

TEST(TestRecordTest, UploadsEachMatchedFileAndSkipsTheBadOnes) {
  FakeStore store;
  Fixture f(store.server.URL("/dlms"));
  const std::string json = R"({"tests":3,"failures":0})";
  const std::string xml = "<testsuite name=\"a&amp;b\"><testcase name=\"x\"/></testsuite>";
  f.dir.Write("r/a.json", json);
  f.dir.Write("r/b.txt", "plain");
  f.dir.Write("r/c.xml", xml);
  f.dir.Write("r/d.json", "{} {}");
  f.dir.Write("r/e.xml", "<a><b></a>");
  f.dir.Write("r/f.info", "");
  f.dir.Write("r/g.JSON", "{}");
  ASSERT_TRUE(std::filesystem::create_directory(f.dir.path() / "r/h.xml"));
  const std::string r = f.dir.str() + "/r/";
  f.Set({{"filelocation", r + "*"},
         {"type", "fvt"},
         {"logicalappname", "My App"},
         {"buildnumber", "7/1"},
         {"env", "qa"},
         {"drilldownurl", "http://x/<d>"}});

  std::string printed = f.Run();
  EXPECT_EQ(printed, "ovra: Successfully uploaded " + r +
                         "a.json\nOK\n"
                         "FAILED\nThe format(mime) of the file " +
                         r +
                         "b.txt is not supported\n\n"
                         "ovra: Successfully uploaded " +
                         r +
                         "c.xml\nOK\n"
                         "FAILED\novra: The specified file: " +
                         r +
                         "d.json is not a valid JSON file. File ignored.\n\n"
                         "FAILED\novra: The specified file: " +
                         r +
                         "e.xml is not a valid XML file. File ignored.\n\n"
                         "ovra: Successfully uploaded " +
                         r +
                         "f.info\nOK\n"
                         "FAILED\nThe format(mime) of the file " +
                         r + "g.JSON is not supported\n\n");  // h.xml/ is empty
  EXPECT_EQ(f.ctx.LogicalAppName, "My App");
  EXPECT_EQ(f.ctx.BuildNumber, "7/1");

  ASSERT_EQ(store.got.size(), 3u);
  const std::vector<std::string> want = {Record(json, "a.json", "application/json", "fvt", "qa", "http://x/<d>"),
                                         Record(xml, "c.xml", "application/xml", "fvt", "qa", "http://x/<d>"),
                                         Record("", "f.info", "text/plain", "fvt", "qa", "http://x/<d>")};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    const Received& got = store.got[i];
    // Segments escaped, then the whole path once more: "My App" -> My%2520App, "7/1" -> 7%252F1.
    EXPECT_EQ(got.target, "/dlms/v3/toolchainids/tc-1/buildartifacts/My%2520App/builds/7%252F1/results");
    EXPECT_EQ(got.auth, "Bearer iam");
    EXPECT_EQ(got.contentType, "application/json");
    EXPECT_EQ(got.body, want[i]);
    EXPECT_EQ(got.contentLength, std::to_string(want[i].size()));
  }
  EXPECT_NE(store.got[0].body.find(R"("drilldownurl":"http://x/\u003cd\u003e")"), std::string::npos);
}

TEST(TestRecordTest, EnvironmentNameByType) {
  struct Case {
    std::string type;
    bool withEnv;
  };
  const std::vector<Case> cases = {{"unittest", false}, {"code", false},    {"staticsecurityscan", false},
                                   {"fvt", true},       {"Unittest", true}, {"mydataset", true}};
  FakeStore store;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Fixture f(store.server.URL());
    std::string path = f.dir.Write("r.json", "[]");
    f.Set({{"filelocation", path}, {"type", c.type}, {"logicalappname", "app"}, {"buildnumber", "1"}, {"env", "qa"}});
    f.Run();
    ASSERT_FALSE(store.got.empty());
    EXPECT_EQ(store.got.back().body, Record("[]", "r.json", "application/json", c.type, c.withEnv ? "qa" : ""));
  }
}

TEST(TestRecordTest, FailureBlocks) {
  FakeStore store;
  struct Case {
    std::string name;
    std::string pattern;  // relative to the temp dir, "" for the one good file
    std::string dlms;     // "" for the store
    int status = 200;
    std::string answer = "{}";
    std::string want;  // printed text, "{DIR}" standing for the temp dir
    bool prefix = false;
  };
  const std::vector<Case> cases = {
      {"malformed pattern", "r[.json", "", 200, "{}",
       "FAILED\nFailed to read the file(s) from {DIR}/r[.json Error: syntax error in pattern\n\n"},
      {"no match", "*.nothing", "", 200, "{}",
       "FAILED\nNo file(s) found at specified file location {DIR}/*.nothing\n\n"},
      {"bad service URL", "", "http://a b/", 200, "{}",
       "FAILED\novra: publishtestrecord failed, Failed to parse Ovralyn URL\n\n"},
      {"status 500 with a status member", "", "", 500, R"({"status":"bad request","code":1})",
       "FAILED\novra: Failed to upload {DIR}/r.json to DLMS, Error: bad request\n\n"},
      {"status 201 without a status member", "", "", 201, R"({"ok":true})",
       "FAILED\novra: Failed to upload {DIR}/r.json to DLMS, Error: <nil>\n\n"},
      {"status 400 with a numeric status", "", "", 400, R"({"status":400})",
       "FAILED\novra: Failed to upload {DIR}/r.json to DLMS, Error: 400\n\n"},
      {"no response", "", "http://127.0.0.1:1", 200, "{}",
       "FAILED\novra: Failed to upload {DIR}/r.json to DLMS, Error: POST \"http://127.0.0.1:1/v3/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.status = c.status;
    store.answer = c.answer;
    Fixture f(c.dlms.empty() ? store.server.URL() : c.dlms);
    f.dir.Write("r.json", "{}");
    f.Set({{"filelocation", f.dir.str() + "/" + (c.pattern.empty() ? "r.json" : c.pattern)},
           {"type", "fvt"},
           {"logicalappname", "app"},
           {"buildnumber", "1"}});
    std::string want = c.want;
    for (size_t at; (at = want.find("{DIR}")) != std::string::npos;) want.replace(at, 5, f.dir.str());
    std::string printed = f.Run();
    if (c.prefix) {
      EXPECT_TRUE(printed.starts_with(want)) << printed;
    } else {
      EXPECT_EQ(printed, want);
    }
  }
}

TEST(TestRecordTest, SonarqubeUploadsTheSummaryWithTheDashboardLink) {
  FakeStore store;
  {
    Fixture f(store.server.URL());
    f.Set(
        {{"filelocation", "report-task.txt"}, {"type", "sonarqube"}, {"logicalappname", "app"}, {"buildnumber", "1"}});
    bool called = false;
    f.deps.sonarqube = [&](const sdk::cli::FlagView&, const Context&) -> base::Result<SonarqubeData> {
      called = true;
      return SonarqubeData{};
    };
    EXPECT_EQ(f.Run(), "FAILED\novra: publishtestrecord failed, sqtoken flag required for type=sonarqube\n\n");
    EXPECT_FALSE(called);
  }
  {
    Fixture f(store.server.URL());
    f.Set({{"filelocation", "rt"},
           {"type", "sonarqube"},
           {"logicalappname", "app"},
           {"buildnumber", "1"},
           {"sqtoken", "t"}});
    f.deps.sonarqube = [](const sdk::cli::FlagView&, const Context&) -> base::Result<SonarqubeData> {
      return base::Fail("Failed to read the Sonarqube result file rt invalid format");
    };
    EXPECT_EQ(f.Run(),
              "FAILED\novra: publishtestrecord failed, error: Failed to read the Sonarqube result file rt "
              "invalid format\n\n");
  }
  Fixture f(store.server.URL());
  std::string summary = f.dir.Write("SQData_demo.json", R"({"qualityGate":{},"ratings":[],"issues":[]})");
  f.Set({{"filelocation", "rt"},
         {"type", "sonarqube"},
         {"logicalappname", "app"},
         {"buildnumber", "1"},
         {"sqtoken", "t"},
         {"env", "qa"},
         {"drilldownurl", "http://user/link"}});
  f.deps.sonarqube = [&](const sdk::cli::FlagView& flags, const Context&) -> base::Result<SonarqubeData> {
    EXPECT_EQ(flags.String("filelocation"), "rt");
    return SonarqubeData{summary, "http://sonar/dashboard?id=demo"};
  };
  size_t before = store.got.size();
  EXPECT_EQ(f.Run(), "ovra: Successfully uploaded " + summary + "\nOK\n");
  ASSERT_EQ(store.got.size(), before + 1);
  EXPECT_EQ(store.got.back().body, Record(R"({"qualityGate":{},"ratings":[],"issues":[]})", "SQData_demo.json",
                                          "application/json", "sonarqube", "", "http://sonar/dashboard?id=demo"));
}

// The streamed body yields the same bytes on every pass and in any piece size, its declared size
// included, so the trace and the wire carry one text.
TEST(TestRecordTest, StreamedBodyIsTheRecordInAnyPieceSize) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 13));
  for (size_t len : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{99999}, bytes.size()}) {
    SCOPED_TRACE(len);
    std::string in = bytes.substr(0, len);
    TestRecordFields fields{base::rfc3339::FormatLocal(kNow), "fvt", "", "", "x.xml", "application/xml"};
    auto stream = TestRecordBody(fields, in);
    std::string want = Record(in, "x.xml", "application/xml", "fvt");
    EXPECT_EQ(stream.size, want.size());
    for (size_t piece : {size_t{1}, size_t{5}, size_t{4096}, size_t{1} << 20}) {
      auto reader = stream.open();
      std::string got;
      std::vector<char> buf(piece);
      for (;;) {
        auto n = reader(buf.data(), buf.size());
        ASSERT_TRUE(n);
        if (*n == 0) break;
        got.append(buf.data(), *n);
      }
      EXPECT_EQ(got, want) << "piece " << piece;
    }
  }
}

// Everything one reading of `stream` yields, in pieces of `piece` bytes, and the error it ended
// with, if any.
std::pair<std::string, std::optional<base::Error>> ReadAll(const base::http::BodyStream& stream, size_t piece) {
  auto reader = stream.open();
  std::string got;
  std::vector<char> buf(piece);
  for (;;) {
    auto n = reader(buf.data(), buf.size());
    if (!n) return {got, n.error()};
    if (*n == 0) return {got, std::nullopt};
    got.append(buf.data(), *n);
  }
}

// The plan of the file at `path` and the file, open, as the command makes them.
std::pair<std::shared_ptr<base::InputFile>, FilePlan> Planned(const std::string& path) {
  auto file = base::InputFile::Open(path);
  EXPECT_TRUE(file) << path;
  if (!file) return {};
  FilePlan plan;
  auto read = base::ReadInChunks(*file, kFileChunk, UINT64_MAX, [&](std::string_view piece) { plan.Add(piece); });
  EXPECT_TRUE(read) << path;
  EXPECT_EQ(read.value_or(0), plan.size);
  return {std::make_shared<base::InputFile>(std::move(*file)), std::move(plan)};
}

// Bytes of a file that differ from piece to piece and from place to place within one.
std::string FileBytesOfSize(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return bytes;
}

// The body read again from a file is the in-memory body of the same bytes, on every reading and
// in any piece size: sizes around the piece size and the base64 groups of three.
TEST(TestRecordTest, BodyReadAgainFromTheFileIsTheInMemoryBody) {
  support::TempDir dir;
  const std::string all = FileBytesOfSize(3 * kFileChunk + 2);
  TestRecordFields fields{base::rfc3339::FormatLocal(kNow), "fvt", "qa", "http://x/<&>", "x.xml", "application/xml"};
  for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, kFileChunk - 1, kFileChunk, kFileChunk + 1,
                      kFileChunk + 2, 2 * kFileChunk, 3 * kFileChunk - 1, 3 * kFileChunk + 2}) {
    SCOPED_TRACE(size);
    const std::string bytes = all.substr(0, size);
    const std::string path = dir.Write("f" + std::to_string(size) + ".xml", bytes);
    auto [file, plan] = Planned(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(plan.digests.size(), (size + kFileChunk - 1) / kFileChunk);
    auto fromFile = FileRecordBody(fields, file, plan);
    auto inMemory = TestRecordBody(fields, bytes);
    const std::string want = ReadAll(inMemory, 1 << 20).first;
    EXPECT_EQ(fromFile.size, inMemory.size);
    EXPECT_EQ(want.size(), inMemory.size);
    for (size_t piece : {size_t{7}, size_t{65536}, (size_t{1} << 20) + 1}) {
      auto [got, error] = ReadAll(fromFile, piece);
      EXPECT_FALSE(error) << error->text;
      EXPECT_TRUE(got == want) << "piece " << piece << ": " << got.size() << " bytes against " << want.size();
    }
  }
}

// A file changed after its plan was made fails the body before the changed piece, or before the
// text after the contents when it grew: what went out is the start of the record, never all of
// it. A file replaced under its name is not the file held open: that one is sent whole.
TEST(TestRecordTest, BodyOfAFileChangedAfterItsPlanEndsBeforeTheChange) {
  support::TempDir dir;
  const size_t size = 3 * kFileChunk + 100;
  const std::string bytes = FileBytesOfSize(size);
  TestRecordFields fields{base::rfc3339::FormatLocal(kNow), "fvt", "", "", "x.json", "application/json"};
  const size_t head = std::string_view("{\"contents\":\"").size();
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> change;
    // The file's bytes before the first piece that may not go out; the record's whole contents
    // for a change found at the end.
    uint64_t before;
  };
  auto overwrite = [](uint64_t at, std::string text) {
    return [at, text](const std::string& path) {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(at));
      f.write(text.data(), static_cast<std::streamsize>(text.size()));
    };
  };
  const std::vector<Case> cases = {
      {"a byte of the first piece rewritten", overwrite(0, std::string(1, static_cast<char>(~bytes[0]))), 0},
      {"a byte of the third piece rewritten", overwrite(2 * kFileChunk + 5, "!"), 2 * kFileChunk},
      {"the last byte rewritten", overwrite(size - 1, std::string(1, static_cast<char>(~bytes[size - 1]))),
       3 * kFileChunk},
      {"truncated by one byte", [&](const std::string& p) { std::filesystem::resize_file(p, size - 1); },
       3 * kFileChunk},
      {"truncated inside the second piece",
       [&](const std::string& p) { std::filesystem::resize_file(p, kFileChunk + 10); }, kFileChunk},
      {"truncated to nothing", [&](const std::string& p) { std::filesystem::resize_file(p, 0); }, 0},
      {"grown by one byte", [](const std::string& p) { std::ofstream(p, std::ios::app | std::ios::binary) << "x"; },
       size},
  };
  const std::string want = ReadAll(TestRecordBody(fields, bytes), 1 << 20).first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("changed.json", bytes);
    auto [file, plan] = Planned(path);
    ASSERT_TRUE(file);
    auto body = FileRecordBody(fields, file, plan);
    c.change(path);
    for (size_t piece : {size_t{7}, size_t{256} << 10}) {
      auto [got, error] = ReadAll(body, piece);
      ASSERT_TRUE(error) << "piece " << piece << ": the whole body went out";
      EXPECT_TRUE(error->Is(kBodySourceChanged));
      EXPECT_EQ(error->text, "the file changed while it was sent; nothing was stored");
      EXPECT_LE(got.size(), head + base::base64::EncodedLength(c.before)) << "piece " << piece;
      EXPECT_LT(got.size(), want.size());
      EXPECT_TRUE(want.starts_with(got)) << "piece " << piece << ": what went out is not the record's start";
    }
  }
  // Replaced by another file under the same name: the file held open is unchanged. (Windows
  // refuses to replace a file that is open; it is unchanged all the more.)
  const std::string path = dir.Write("replaced.json", bytes);
  auto [file, plan] = Planned(path);
  ASSERT_TRUE(file);
  auto body = FileRecordBody(fields, file, plan);
  dir.Write("other.json", "[]");
  std::error_code refused;
  std::filesystem::rename(dir.str("other.json"), path, refused);
  auto [got, error] = ReadAll(body, 65536);
  EXPECT_FALSE(error) << error->text;
  EXPECT_TRUE(got == want);
}

TEST(TestRecordTest, TraceCarriesTheSameBodyAsTheWire) {
  FakeStore store;
  Fixture f(store.server.URL());
  std::string content(300000, 'x');
  content = "<r>" + content + "</r>";
  std::string path = f.dir.Write("big.xml", content);
  std::string trace = f.dir.str() + "/trace.log";
  f.ctx.ContextTrace = trace;
  f.Set({{"filelocation", path}, {"type", "fvt"}, {"logicalappname", "app"}, {"buildnumber", "1"}});
  f.Run();
  ASSERT_EQ(store.got.size(), 1u);
  const std::string written = support::ReadFile(trace);
  EXPECT_NE(written.find("Body:  " + store.got[0].body + "\n"), std::string::npos);
  EXPECT_EQ(written.find("Bearer iam"), std::string::npos);
}

}  // namespace
}  // namespace ovra::commands
