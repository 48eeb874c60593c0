#include "plugin/ovra/run_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "base/json.h"

namespace ovra {
namespace {

using base::json::Value;

// The member names of an object, and of the objects inside it by path ("records[]", "gate",
// "records[].counts"), so that two lines can be compared by shape.
void Shape(const Value& v, const std::string& at, std::set<std::string>& out) {
  if (v.is_object()) {
    for (const auto& [name, member] : v.items()) {
      out.insert(at + "." + name);
      Shape(member, at + "." + name, out);
    }
  } else if (v.is_array()) {
    for (const Value& element : v) Shape(element, at + "[]", out);
  }
}

RunReport Full() {
  RunReport report("unused", true, "2027-01-04T10:00:00+01:00");
  report.SetCommand("evaluategate", "My <App>", "", "prod");
  report.SetToolchain("tc-1");
  report.SetRan(true);
  ReportRecord test;
  test.kind = "test";
  test.file = "results/a.xml";
  test.artifact = "a.xml";
  test.type = "unittest";
  test.bytes = 3;
  test.sha256 = "ab";
  test.counts = base::XmlTestCounts{true, 4, 3, 2, 1};
  test.outcome = "rejected";
  test.httpStatus = 500;
  test.message = "ovra: Failed to upload results/a.xml to DLMS, Error: nope";
  report.Add(test);
  report.Gate()->outcome = "stop";
  report.Gate()->proceed = false;
  report.Gate()->decisionID = "d-1";
  report.Gate()->reportURL = "https://h/r?reportId=d-1&toolchainId=tc-1";
  return report;
}

// The whole line: members in byte order, the records' escapes, nulls for what does not apply, and
// the counts of a file that is not a JUnit file left out.
TEST(RunReport, LineIsCompactSortedAndComplete) {
  RunReport report = Full();
  ReportRecord other;
  other.kind = "test";
  other.counts = base::XmlTestCounts{};  // not a JUnit file
  report.Add(other);
  EXPECT_EQ(report.Line(1, "2027-01-04T10:00:05+01:00", "ovra: Failed"),
            R"({"application":"My \u003cApp\u003e","build":null,"command":"evaluategate","dry_run":true,)"
            R"("ended":"2027-01-04T10:00:05+01:00","exit_status":1,"gate":{"decision_id":"d-1","outcome":"stop",)"
            R"("policy":"prod","proceed":false,"report_url":"https://h/r?reportId=d-1\u0026toolchainId=tc-1"},)"
            R"("message":"ovra: Failed","outcome":"failed","plugin_version":"0.1.4","records":[{"artifact":"a.xml",)"
            R"("bytes":3,"counts":{"errors":2,"failures":3,"skipped":1,"tests":4},"file":"results/a.xml",)"
            R"("http_status":500,"kind":"test","message":"ovra: Failed to upload results/a.xml to DLMS, Error: nope",)"
            R"("outcome":"rejected","sha256":"ab","type":"unittest"},{"artifact":null,"bytes":null,"counts":null,)"
            R"("file":null,"http_status":null,"kind":"test","message":null,"outcome":"skipped","sha256":null,)"
            R"("type":null}],"schema":1,"started":"2027-01-04T10:00:00+01:00","toolchain":"tc-1"})"
            "\n");
  // A run that did not reach its command; no gate for the other commands.
  RunReport early("unused", false, "S");
  early.SetCommand("", "", "", "");
  EXPECT_EQ(early.Line(3, "E", std::nullopt),
            R"({"application":null,"build":null,"command":null,"dry_run":false,"ended":"E","exit_status":3,)"
            R"("gate":null,"message":null,"outcome":"not_run","plugin_version":"0.1.4","records":[],"schema":1,)"
            R"("started":"S","toolchain":null})"
            "\n");
}

// docs/report.md shows lines the program wrote; each must still have exactly the members the
// program writes, so the page cannot drift from the program.
TEST(RunReport, TheDocumentedExamplesHaveTheMembersOfARealLine) {
  std::ifstream in(OVRA_SOURCE_DIR "/docs/report.md");
  ASSERT_TRUE(in) << "docs/report.md not found";
  std::set<std::string> want;
  Shape(base::json::Parse(Full().Line(0, "E", std::nullopt)), "", want);
  int examples = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("{\"application\"")) continue;
    ++examples;
    const Value parsed = base::json::Parse(line);
    ASSERT_TRUE(parsed.is_object()) << line;
    std::set<std::string> got;
    Shape(parsed, "", got);
    // Every member the example has exists in a real line, and every top-level member is there.
    for (const std::string& member : got) EXPECT_TRUE(want.contains(member)) << member << " in " << line;
    for (const std::string& member : want) {
      if (member.find('.', 1) == std::string::npos) {
        EXPECT_TRUE(got.contains(member)) << member << " in " << line;
      }
    }
    for (const Value& record : parsed["records"]) EXPECT_EQ(record.size(), 10u) << line;
    if (!parsed["gate"].is_null()) {
      EXPECT_EQ(parsed["gate"].size(), 5u) << line;
    }
  }
  EXPECT_GE(examples, 4);
}

}  // namespace
}  // namespace ovra
