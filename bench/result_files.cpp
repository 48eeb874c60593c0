// result_files: the inputs of the upload benchmark, and the XML check timed on its own.
//
//   result_files junit PATH MIB        a JUnit-style report of about MIB mebibytes
//   result_files small DIR COUNT BYTES COUNT small JUnit files of about BYTES bytes each
//   result_files check-xml PATH        reads PATH, checks it, prints "seconds MB/s" of the check
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/xml_check.h"

namespace {

// One test suite of `cases` test cases, every 50th with a failure and a stack trace.
std::string Suite(int index, int cases) {
  std::string s = "  <testsuite name=\"com.example.module" + std::to_string(index) + ".ServiceTest\" tests=\"" +
                  std::to_string(cases) + "\" failures=\"1\" errors=\"0\" time=\"12.345\" hostname=\"agent-7\">\n";
  for (int t = 0; t < cases; ++t) {
    s += "    <testcase classname=\"com.example.module" + std::to_string(index) + ".ServiceTest\" name=\"handles_" +
         std::to_string(t) + "_&amp;_more\" time=\"0.0" + std::to_string(t % 10) + "\"";
    if (t % 50 == 0) {
      s += "><failure message=\"expected &lt;200&gt;\"><![CDATA[AssertionError: expected <200>\n"
           "\tat com.example.ServiceTest.handles(ServiceTest.java:42)\n]]></failure>"
           "<system-out>caf\xC3\xA9 &#x2713; id=42</system-out></testcase>\n";
    } else {
      s += "/>\n";
    }
  }
  return s + "  </testsuite>\n";
}

int Junit(const std::string& path, long mib) {
  std::ofstream out(path, std::ios::binary);
  const unsigned long long target = static_cast<unsigned long long>(mib) << 20;
  std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"all\">\n";
  out << head;
  unsigned long long written = head.size();
  for (int i = 0; written < target; ++i) {
    std::string s = Suite(i, 200);
    out << s;
    written += s.size();
  }
  out << "</testsuites>\n";
  return out.good() ? 0 : 1;
}

int Small(const std::string& dir, int count, long bytes) {
  for (int i = 0; i < count; ++i) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    for (int k = 0; doc.size() + 200 < static_cast<size_t>(bytes); ++k) doc += Suite(i * 100 + k, 1);
    doc += "</testsuites>\n";
    char name[32];
    std::snprintf(name, sizeof name, "/r%04d.xml", i);
    std::ofstream out(dir + name, std::ios::binary);
    out << doc;
    if (!out.good()) return 1;
  }
  return 0;
}

int CheckXml(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string doc = s.str();
  auto start = std::chrono::steady_clock::now();
  auto ok = base::CheckXml(doc);
  double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::cerr << "result_files: " << path << ": " << ok.error().text << "\n";
    return 1;
  }
  std::printf("%.3f %.0f\n", sec, static_cast<double>(doc.size()) / 1e6 / sec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "junit" && argc == 4) return Junit(argv[2], std::atol(argv[3]));
  if (mode == "small" && argc == 5) return Small(argv[2], std::atoi(argv[3]), std::atol(argv[4]));
  if (mode == "check-xml" && argc == 3) return CheckXml(argv[2]);
  std::cerr << "usage: result_files junit PATH MIB | small DIR COUNT BYTES | check-xml PATH\n";
  return 2;
}
