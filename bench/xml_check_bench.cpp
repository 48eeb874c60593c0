// Throughput of the result-file checks on large inputs of the shape pipelines upload.
//
//   build/bench/xml_check_bench                      run the benchmarks
//   build/bench/xml_check_bench --write-junit=PATH   write the JUnit-style sample and exit, to time
//                                                    other tools (e.g. xmllint --noout --stream) on it
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "base/json_validity.h"
#include "base/xml_check.h"

namespace {

// A JUnit report of about 40 MB: many test cases with attributes, some failures with stack
// traces in CDATA, escaped text and a little non-ASCII output.
const std::string& JunitSample() {
  // Built on the first call and kept until the program exits, so the benchmarks and --write-junit
  // share one string and the returned reference stays valid.
  static const std::string doc = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"all\" tests=\"200000\">\n";
    // 400 suites of 500 cases give the 200000 announced in the root element; change the loop
    // bounds and those literals together.
    for (int suite = 0; suite < 400; ++suite) {
      s += "  <testsuite name=\"com.example.module" + std::to_string(suite) +
           ".ServiceTest\" tests=\"500\" failures=\"5\" errors=\"0\" skipped=\"2\" time=\"12.345\" "
           "timestamp=\"2024-05-01T12:00:00\" hostname=\"build-agent-7\">\n"
           "    <properties><property name=\"java.version\" value=\"17.0.9\"/></properties>\n";
      for (int test = 0; test < 500; ++test) {
        s += "    <testcase classname=\"com.example.module" + std::to_string(suite) +
             ".ServiceTest\" name=\"shouldHandleRequest_" + std::to_string(test) + "_withValidInput\" time=\"0.0" +
             std::to_string(test % 10) + "7\"";
        // Tests 0, 100, 200, 300 and 400 fail, which matches failures="5" in the suite header.
        if (test % 100 == 0) {
          s += ">\n      <failure message=\"expected: &lt;200&gt; but was: &lt;500&gt;\" "
               "type=\"org.opentest4j.AssertionFailedError\"><![CDATA[org.opentest4j.AssertionFailedError: "
               "expected: <200> but was: <500>\n";
          for (int frame = 0; frame < 12; ++frame) {
            s += "\tat com.example.module.ServiceTest.shouldHandleRequest(ServiceTest.java:" +
                 std::to_string(40 + frame) + ")\n";
          }
          // A C++ hex escape takes every hex digit that follows it, so the character after \xA9
          // must not be one; here it is an s or a space.
          s += "]]></failure>\n      <system-out>R\xC3\xA9sultat: caf\xC3\xA9 &amp; th\xC3\xA9 &#x2713; "
               "request id=42 took 17ms</system-out>\n    </testcase>\n";
        } else {
          s += "/>\n";
        }
      }
      s += "  </testsuite>\n";
    }
    s += "</testsuites>\n";
    return s;
  }();
  return doc;
}

const std::string& JsonSample() {
  static const std::string doc = [] {
    std::string s = "{\"component\":\"ovra\",\"issues\":[";
    for (int i = 0; i < 200000; ++i) {
      // The comma goes before each element but the first, as JSON allows none after the last.
      if (i) s += ",";
      s += "{\"key\":\"AY" + std::to_string(i) +
           "\",\"rule\":\"cpp:S1234\",\"severity\":\"MAJOR\","
           "\"line\":" +
           std::to_string(i % 4000) +
           ",\"effort\":1.5e1,\"message\":\"Remove this "
           "\\\"unused\\\" variable \\u00e9 caf\xC3\xA9\",\"tags\":[\"unused\",\"pitfall\"],\"resolved\":false}";
    }
    s += "]}";
    return s;
  }();
  return doc;
}

void BM_CheckXmlJunit(benchmark::State& state) {
  // Fetched before the loop, so building the sample is not timed.
  const std::string& doc = JunitSample();
  for (auto _ : state) {
    auto result = base::CheckXml(doc);
    // A rejected sample is reported as an error with the check's message, not as a plain
    // throughput figure.
    if (!result) state.SkipWithError(result.error().text.c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_CheckXmlJunit)->Unit(benchmark::kMillisecond);

// Checks `doc` through XmlStreamCheck fed in pieces of 1 MiB, as an upload reads its file.
void FeedXmlInPieces(benchmark::State& state, const std::string& doc) {
  constexpr size_t kPiece = 1 << 20;
  for (auto _ : state) {
    base::XmlStreamCheck check;
    base::Result<void> result;
    for (size_t at = 0; at < doc.size() && result; at += kPiece)
      result = check.Feed(std::string_view(doc).substr(at, kPiece));
    if (result) result = check.Finish();
    if (!result) state.SkipWithError(result.error().text.c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

void BM_XmlStreamCheckJunit(benchmark::State& state) {
  // The same report fed in 1 MiB pieces, as an upload reads its file.
  const std::string& doc = JunitSample();
  FeedXmlInPieces(state, doc);
}
BENCHMARK(BM_XmlStreamCheckJunit)->Unit(benchmark::kMillisecond);

void BM_XmlStreamCheckLongTokens(benchmark::State& state) {
  // One element whose name is 16 MiB long and whose end tag holds 16 MiB of spaces, fed in 1 MiB
  // pieces: tokens of many pieces, each read a few times over, not once per piece (the time
  // grows with the document, not with its square).
  const std::string name(16u << 20, 'n');
  const std::string doc = "<" + name + "></" + name + std::string(16u << 20, ' ') + ">";
  FeedXmlInPieces(state, doc);
}
BENCHMARK(BM_XmlStreamCheckLongTokens)->Unit(benchmark::kMillisecond);

void BM_CheckXmlLatin1(benchmark::State& state) {
  // The same report declared as ISO-8859-1: adds the decoding pass.
  std::string doc = JunitSample();
  // Works on a copy because the shared sample is const. The first "UTF-8" is the one in the XML
  // declaration; without a match, replace would throw. The bytes C3 A9 now count as two Latin-1
  // characters.
  doc.replace(doc.find("UTF-8"), 5, "ISO-8859-1");
  for (auto _ : state) {
    auto result = base::CheckXml(doc);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_CheckXmlLatin1)->Unit(benchmark::kMillisecond);

void BM_CheckJson(benchmark::State& state) {
  const std::string& doc = JsonSample();
  for (auto _ : state) {
    auto result = base::CheckJson(doc);
    if (!result) state.SkipWithError(result.error().text.c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_CheckJson)->Unit(benchmark::kMillisecond);

void BM_CheckJsonStream(benchmark::State& state) {
  // The same sample fed in 1 MiB pieces, as an upload reads its file.
  const std::string_view doc = JsonSample();
  constexpr size_t kPiece = size_t{1} << 20;
  for (auto _ : state) {
    base::JsonStreamCheck check;
    base::Result<void> result;
    for (size_t at = 0; result && at < doc.size(); at += kPiece) result = check.Feed(doc.substr(at, kPiece));
    if (result) result = check.Finish();
    if (!result) state.SkipWithError(result.error().text.c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_CheckJsonStream)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  constexpr const char kWrite[] = "--write-junit=";
  for (int i = 1; i < argc; ++i) {
    // sizeof counts the terminating NUL, so minus 1 compares the 14 characters of the prefix, and
    // the same offset below leaves PATH.
    if (std::strncmp(argv[i], kWrite, sizeof kWrite - 1) == 0) {
      std::ofstream out(argv[i] + sizeof kWrite - 1, std::ios::binary);
      out << JunitSample();
      // Flushing here brings out a late write error; a failed open shows up here too.
      if (!out.flush()) {
        std::cerr << "cannot write " << (argv[i] + sizeof kWrite - 1) << "\n";
        return 1;
      }
      return 0;
    }
  }
  // Initialize removes the flags it knows from argv, so whatever remains is a mistake and ends the
  // run with status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
