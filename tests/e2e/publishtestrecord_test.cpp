// publishtestrecord through the real binary against the loopback stand-in: what the terminal
// shows, the exit status, and the requests and files as they arrive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "base/json.h"
#include "sdk/terminal/color.h"
#include "support/ovra_run.h"

namespace {

using base::json::Value;

// publishtestrecord through the real binary in `ovra`'s configuration directory, its output
// without colour codes.
support::RunResult Publish(const support::OvraRun& ovra, std::vector<std::string> args) {
  args.insert(args.begin(), "publishtestrecord");
  support::RunResult r = ovra.Run(args);
  r.out = sdk::terminal::Decolorize(r.out);
  return r;
}

// A record without contents counts as empty base64. Contents that cannot be decoded give a marker
// that equals none of the expected texts, so the comparison fails and shows why.
std::string Decode(const Value& record) {
  auto bytes = base::base64::Decode(record.value("contents", ""));
  return bytes ? *bytes : "<not base64>";
}

TEST(PublishTestRecordE2E, UploadsMatchedFilesInOrderAndSkipsTheUnsupported) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& e = **started;
  const std::string xml =
      R"(<?xml version="1.0"?><testsuite tests="1" failures="0"><testcase name="a &amp; b"/></testsuite>)";
  e.dir().Write("results/a.xml", xml);
  e.dir().Write("results/b.txt", "not sent");
  e.dir().Write("results/c.json", R"({"failures":0})");
  // The values carry a space, a percent sign, an ampersand and angle brackets, each of which has
  // to be escaped in the path or in the body.
  auto r = Publish(e, {"--filelocation", "results/*", "--type", "fvt", "--logicalappname", "My App", "--buildnumber",
                       "12%", "--env", "qa", "--drilldownurl", "https://ci.example/run?a=1&b=<2>"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // A file of an unsupported format is reported in its place and passed over; the run goes on to
  // c.json and still exits with 0.
  EXPECT_EQ(r.out,
            "ovra: Successfully uploaded results/a.xml\nOK\n"
            "FAILED\nThe format(mime) of the file results/b.txt is not supported\n\n"
            "ovra: Successfully uploaded results/c.json\nOK\n");

  Value got = e.standin().Requests("test");
  // Two uploads for three files: b.txt led to no request. The assertion is fatal because the loop
  // below indexes got.
  ASSERT_EQ(got.size(), 2u);
  const std::vector<std::pair<std::string, std::string>> want = {{"a.xml", "application/xml"},
                                                                 {"c.json", "application/json"}};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].first);
    const Value& req = got[i];
    EXPECT_EQ(req["method"], "POST");
    // Segments escaped ("My%20App", "12%25"), then the whole path once more.
    EXPECT_EQ(req["target"], "/dlms/v3/toolchainids/tc-1/buildartifacts/My%2520App/builds/12%2525/results");
    EXPECT_EQ(req["headers"]["authorization"], support::kTestToken);
    EXPECT_EQ(req["headers"]["content-type"], "application/json");
    const Value& record = req["json"];
    // The complete list of names is compared, so an extra member fails as well as a missing one;
    // for timestamp the name is all that is checked.
    std::vector<std::string> members;
    for (const auto& [k, v] : record.items()) members.push_back(k);
    EXPECT_EQ(members, (std::vector<std::string>{"contents", "contents_type", "custom_metadata", "drilldownurl",
                                                 "environment_name", "lifecycle_stage", "test_artifact", "timestamp"}));
    EXPECT_EQ(record["test_artifact"], want[i].first);
    EXPECT_EQ(record["contents_type"], want[i].second);
    EXPECT_EQ(record["environment_name"], "qa");
    EXPECT_EQ(record["lifecycle_stage"], "fvt");
    EXPECT_EQ(record["custom_metadata"], Value({{"event_source", "OVRA_CLI"}}));
    EXPECT_EQ(record["drilldownurl"], "https://ci.example/run?a=1&b=<2>");
    // The raw body: compact, escaped, and the same bytes as the record re-encoded.
    std::string body = req["body"];
    EXPECT_EQ(body, base::json::Write(record));
    EXPECT_NE(body.find(R"("drilldownurl":"https://ci.example/run?a=1\u0026b=\u003c2\u003e")"), std::string::npos);
  }
  EXPECT_EQ(Decode(got[0]["json"]), xml);
  EXPECT_EQ(Decode(got[1]["json"]), R"({"failures":0})");
}

// The record names a file by its last path element only. On Windows "\" separates elements as "/"
// does, however the user mixes them; elsewhere it is an ordinary character of a name.
TEST(PublishTestRecordE2E, TheArtifactIsTheLastElementOfThePathAsThePlatformSplitsIt) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& e = **started;
  const std::string xml = "<testsuite/>";
  struct Case {
    std::string location;
    std::string shown;     // the path in the success line, as the selection wrote it
    std::string artifact;  // test_artifact in the record
  };
  std::vector<Case> cases;
  if (support::PluginIsWindows()) {
    e.dir().Write("results/junit.xml", xml);
    e.dir().Write("results/sub/b.xml", xml);
    e.dir().Write("results/one.xml", xml);
    // Wine shows the Unix root as drive Z:, so this prefix makes the directory's Unix path an
    // absolute Windows path once the loop has turned its slashes round.
    std::string absolute = "Z:" + e.dir().path().string() + "/results/one.xml";
    for (char& c : absolute) {
      if (c == '/') c = '\\';
    }
    // The shown path keeps the separators as they were typed, and even the ".." element is not
    // resolved, while the artifact starts after the last separator of either kind. The directory
    // row selects the one file inside and shows its name appended to the location.
    cases = {
        {"results\\j*.xml", "results\\junit.xml", "junit.xml"},                 // a backslash pattern
        {"results\\junit.xml", "results\\junit.xml", "junit.xml"},              // a plain path
        {"results/sub\\b.xml", "results/sub\\b.xml", "b.xml"},                  // mixed separators
        {"results\\sub\\..\\one.xml", "results\\sub\\..\\one.xml", "one.xml"},  // a ".." element
        {absolute, absolute, "one.xml"},                                        // an absolute path
        {"results\\sub\\", "results\\sub\\b.xml", "b.xml"},                     // a directory, trailing backslash
    };
  } else {
    e.dir().Write("results/a\\b.xml", xml);
    // A pattern escapes the backslash it means literally.
    cases = {{"results/a\\\\b.xml", "results/a\\b.xml", "a\\b.xml"}};
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    size_t before = e.standin().Requests("test").size();
    auto r = Publish(e, {"-F", c.location, "--type", "unit", "--logicalappname", "app", "--buildnumber", "1"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "ovra: Successfully uploaded " + c.shown + "\nOK\n");
    Value got = e.standin().Requests("test");
    ASSERT_EQ(got.size(), before + 1);
    EXPECT_EQ(got[before]["json"]["test_artifact"], c.artifact);
  }
}

TEST(PublishTestRecordE2E, RequiredOptionsAndFailuresThatEndTheRunEarly) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& e = **started;
  e.dir().Write("r.json", "{}");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    // The status also picks the comparison: with 1, more output may follow outStart; with 0,
    // outStart is the whole output.
    int status;
    std::string outStart;
  };
  // A missing required option ends with status 1. The failures from the sonarqube token on are
  // printed as FAILED but leave the status at 0. The location rt was not written, yet the message
  // is about the token, because the token is checked before the file is read.
  const std::vector<Case> cases = {
      {"no filelocation",
       {"--type", "fvt", "--logicalappname", "a", "--buildnumber", "1"},
       1,
       "FAILED\novra: filelocation flag not specified\n\n"},
      {"no type",
       {"--filelocation", "r.json", "--logicalappname", "a", "--buildnumber", "1"},
       1,
       "FAILED\novra: type flag not specified\n\n"},
      {"no buildnumber",
       {"--filelocation", "r.json", "--type", "fvt", "--logicalappname", "a"},
       1,
       "FAILED\novra: buildnumber flag not specified\n\n"},
      {"sonarqube without token",
       {"--filelocation", "rt", "--type", "sonarqube", "--logicalappname", "a", "--buildnumber", "1"},
       0,
       "FAILED\novra: publishtestrecord failed, sqtoken flag required for type=sonarqube\n\n"},
      {"sonarqube without report-task file",
       {"--filelocation", "missing.txt", "--type", "sonarqube", "--logicalappname", "a", "--buildnumber", "1",
        "--sqtoken", "t"},
       0,
       "FAILED\novra: publishtestrecord failed, error: Failed to read the Sonarqube result file missing.txt Error: open "
       "missing.txt: No such file or directory\n\n"},
      {"no match",
       {"--filelocation", "*.xml", "--type", "fvt", "--logicalappname", "a", "--buildnumber", "1"},
       0,
       "FAILED\nNo file(s) found at specified file location *.xml\n\n"},
      {"malformed pattern",
       {"--filelocation", "[r.json", "--type", "fvt", "--logicalappname", "a", "--buildnumber", "1"},
       0,
       "FAILED\nFailed to read the file(s) from [r.json Error: syntax error in pattern\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Publish(e, c.args);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    EXPECT_TRUE(r.out.starts_with(c.outStart)) << r.out;
    if (c.status == 0) {
      EXPECT_EQ(r.out, c.outStart);  // nothing else follows
    }
  }
  EXPECT_TRUE(e.standin().Requests("test").empty());
}

TEST(PublishTestRecordE2E, ServiceRefusalShowsTheStatusMember) {
  auto started = support::OvraRun::Start({"--answer", "test=500"});
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& e = **started;
  e.dir().Write("r.info", "coverage 80%");
  auto r = Publish(
      e, {"--filelocation", "r.info", "--type", "code", "--logicalappname", "a", "--buildnumber", "1", "--env", "qa"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "FAILED\novra: Failed to upload r.info to DLMS, Error: forced\n\n");
  Value got = e.standin().Requests("test");
  ASSERT_EQ(got.size(), 1u);
  // The option --env qa was given, but the record drops it for this type.
  EXPECT_FALSE(got[0]["json"].contains("environment_name"));  // type code never carries one
  // A .info file is accepted and sent as text/plain, although the .txt file of the first test was
  // refused.
  EXPECT_EQ(got[0]["json"]["contents_type"], "text/plain");
}

TEST(PublishTestRecordE2E, SonarqubeSummaryIsCollectedWrittenAndUploaded) {
  auto started = support::OvraRun::Start({"--sonar-token", "squ_e2e", "--sonar-issues", "1"});
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& e = **started;
  // The location names a SonarQube report file, which is not uploaded itself. The command follows
  // it to the server, asks for the task, gate, measures and issues, writes the result to
  // SQData_demo.json and uploads that.
  e.dir().Write("report-task.txt", e.standin().ReportTask("demo"));
  auto r =
      Publish(e, {"--filelocation", "report-task.txt", "--type", "sonarqube", "--logicalappname", "a", "--buildnumber",
                  "1", "--sqtoken", "squ_e2e", "--env", "qa", "--drilldownurl", "https://user/given"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::string sonar = e.standin().BaseURL() + "/sonar";
  // The address of the issue search is printed as well. With one issue the first page of 250 is
  // enough, so there is a single search.
  EXPECT_EQ(r.out, sonar +
                       "/api/issues/search?statuses=OPEN&projectKeys=demo&ps=250&p=1\n"
                       "ovra: Successfully uploaded SQData_demo.json\nOK\n");

  // Each of these is requested once. The token goes as the user name of basic authentication with
  // an empty password, hence the colon after squ_e2e.
  for (const char* kind : {"sonar-task", "sonar-gate", "sonar-measures", "sonar-issues"}) {
    Value got = e.standin().Requests(kind);
    ASSERT_EQ(got.size(), 1u) << kind;
    EXPECT_EQ(got[0]["headers"]["authorization"], "Basic " + base::base64::Encode("squ_e2e:")) << kind;
  }

  const std::string summary = e.dir().Read("SQData_demo.json");
  Value parsed = base::json::Parse(summary);
  ASSERT_TRUE(parsed.is_object()) << summary;
  // The member order is checked on the raw text: the file opens with qualityGate, and ratings
  // follows the end of an object.
  EXPECT_TRUE(summary.starts_with(R"({"qualityGate":{)")) << summary;
  EXPECT_NE(summary.find(R"(},"ratings":[)"), std::string::npos);
  EXPECT_EQ(parsed["issues"].size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat((e.dir().str() + "/SQData_demo.json").c_str(), &st), 0);
  // The mask drops the file type from st_mode and leaves the permission bits: the owner can write,
  // everyone can read.
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  Value uploads = e.standin().Requests("test");
  ASSERT_EQ(uploads.size(), 1u);
  const Value& record = uploads[0]["json"];
  // The upload carries the bytes of the written file, so the two cannot differ even in formatting.
  EXPECT_EQ(Decode(record), summary);
  EXPECT_EQ(record["test_artifact"], "SQData_demo.json");
  EXPECT_EQ(record["lifecycle_stage"], "sonarqube");
  EXPECT_EQ(record["drilldownurl"], sonar + "/dashboard?id=demo");  // the user's link is replaced
  EXPECT_FALSE(record.contains("environment_name"));
}

}  // namespace
