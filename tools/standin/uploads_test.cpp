// Record uploads into build/ovralyn-standin as the wire may carry them: bodies in many small writes,
// requests back to back on one connection, chunked bodies, a client that goes away mid-body, long
// texts that must be judged exactly as the tree parser judges them, and a large body over TLS.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/base64.h"
#include "base/http/client.h"
#include "base/http/http1.h"
#include "base/json.h"
#include "support/ovra_run.h"
#include "support/process.h"
#include "support/socket.h"
#include "support/test_ca.h"

namespace {

using base::json::Value;
constexpr const char* kAuth = "Bearer uploads-token";

// Bytes that are not one repeated pattern, so a misplaced or repeated piece shows.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// A test record whose contents member is `contentsJson` verbatim (a JSON text, usually a string).
std::string RecordWithContents(const std::string& contentsJson) {
  return R"({"contents":)" + contentsJson +
         R"(,"contents_type":"application/xml","lifecycle_stage":"unittest","test_artifact":"r.xml","timestamp":"2026-12-15T06:16:45Z"})";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

constexpr const char* kResults = "/dlms/v3/toolchainids/tc-1/buildartifacts/app/builds/7/results";
constexpr const char* kBuilds = "/dlms/v3/toolchainids/tc-1/buildartifacts/app/builds";
const std::string kBuildRecord =
    R"({"build_id":"7","repository":{"branch":"main","commit_id":"abc","repository_url":"https://git.example/r"},"status":"pass","timestamp":"t"})";

std::string Post(const std::string& target, const std::string& body, const std::string& framing = "") {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + kAuth +
         "\r\nContent-Type: application/json\r\n" +
         (framing.empty() ? "Content-Length: " + std::to_string(body.size()) : framing) + "\r\n\r\n";
}

// A client connection that writes requests byte for byte as a test lays them out (pieces, two
// requests in one write), which no HTTP client does, and reads the answers with the program's
// own wire format (base/http/http1.h).
class Connection {
 public:
  explicit Connection(int port) : socket_(support::net::Connect(port)) {
    // Each small write its own segment, as the test lays them out.
    int one = 1;
    if (connected()) ::setsockopt(static_cast<int>(socket_), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  ~Connection() {
    if (connected()) support::net::Close(socket_);
  }
  bool connected() const { return socket_ != support::net::kNoSocket; }
  bool Send(std::string_view bytes) { return support::net::SendAll(socket_, bytes); }
  // `bytes` in pieces of `piece` bytes, each its own write.
  bool SendInPieces(std::string_view bytes, size_t piece) {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      if (!Send(bytes.substr(at, piece))) return false;
      if (at / piece % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // The statuses of the next `n` answers (Content-Length framed, as the stand-in answers); fewer
  // when the connection ends, or an answer is not of that form, first.
  std::vector<int> Answers(size_t n) {
    std::vector<int> statuses;
    while (statuses.size() < n) {
      auto end = base::http::http1::FindHeadEnd(received_);
      if (!end) break;
      if (*end) {
        auto head = base::http::http1::ParseHead(std::string_view(received_).substr(0, **end));
        if (!head) break;
        const uint64_t length = head->contentLength.value_or(0);
        if (received_.size() >= **end + length) {
          statuses.push_back(head->status);
          received_.erase(0, **end + length);
          continue;
        }
      }
      char buf[65536];
      long got = support::net::Receive(socket_, buf, sizeof(buf), 20000);
      if (got <= 0) break;
      received_.append(buf, static_cast<size_t>(got));
    }
    return statuses;
  }

 private:
  support::net::Socket socket_;
  std::string received_;
};

class StandInUploadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = support::StandIn::Start({"--token", kAuth});
    ASSERT_TRUE(s) << s.error().text;
    standin_ = std::move(*s);
  }
  std::unique_ptr<support::StandIn> standin_;
};

// A body of a few hundred kilobytes written 1000 bytes at a time, then a second request whose head
// travels in the same write as the first body's last bytes, then a chunked body in uneven chunks:
// every byte lands in its record, in order, and each answer goes to its request.
TEST_F(StandInUploadsTest, BodiesArriveWholeHoweverTheyAreWritten) {
  const std::string big = RecordWithContents(Quoted(base::base64::Encode(Bytes(600 * 1024))));
  const std::string chunked = RecordWithContents(Quoted(base::base64::Encode(Bytes(300 * 1024 + 7))));
  {
    Connection c(standin_->port());
    ASSERT_TRUE(c.connected());
    std::string first = Post(kResults, big) + big;
    std::string second = Post(kBuilds, kBuildRecord) + kBuildRecord;
    ASSERT_TRUE(c.SendInPieces(first.substr(0, first.size() - 10), 1000));
    ASSERT_TRUE(c.Send(first.substr(first.size() - 10) + second));
    EXPECT_EQ(c.Answers(2), (std::vector<int>{200, 200}));
  }
  {
    Connection c(standin_->port());
    ASSERT_TRUE(c.connected());
    std::string wire = Post(kResults, chunked, "Transfer-Encoding: chunked");
    size_t sizes[] = {1, 4095, 70000, 262144, 3};
    size_t at = 0;
    for (size_t i = 0; at < chunked.size(); i = (i + 1) % std::size(sizes)) {
      std::string piece = chunked.substr(at, sizes[i]);
      std::ostringstream hex;
      hex << std::hex << piece.size();
      wire += hex.str() + "\r\n" + piece + "\r\n";
      at += piece.size();
    }
    wire += "0\r\n\r\n";
    ASSERT_TRUE(c.SendInPieces(wire, 8192));
    EXPECT_EQ(c.Answers(1), (std::vector<int>{200}));
  }

  Value records = standin_->Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["record"], base::json::Parse(big));
  EXPECT_EQ(records[1]["record"], base::json::Parse(kBuildRecord));
  EXPECT_EQ(records[2]["record"], base::json::Parse(chunked));
  Value requests = standin_->Requests("test");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["body"], big);
  EXPECT_EQ(requests[1]["body"], chunked);
}

// A client that goes away halfway through its body leaves nothing behind, and the stand-in goes on
// answering.
TEST_F(StandInUploadsTest, ABodyCutShortIsNeitherLoggedNorStored) {
  const std::string record = RecordWithContents(Quoted(base::base64::Encode(Bytes(400 * 1024))));
  {
    Connection c(standin_->port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.Send(Post(kResults, record) + record.substr(0, record.size() / 2)));
  }
  Connection c(standin_->port());
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(c.Send(Post(kResults, record) + record));
  EXPECT_EQ(c.Answers(1), (std::vector<int>{200}));
  Value requests = standin_->Requests("test");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["body"], record);
  EXPECT_EQ(standin_->Records().size(), 1u);
}

// Long texts are read from the body's bytes rather than parsed; each case must end as the tree
// parser would have it: stored as parsed, or refused with the same answer.
TEST_F(StandInUploadsTest, LongTextsAreJudgedAsTheParserJudgesThem) {
  const std::string valid = base::base64::Encode(Bytes(9000));  // 12000 characters
  std::string escaped;                                          // the same text with every "/" written as "\/"
  for (char c : valid) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  std::string starred = valid;
  starred[5000] = '*';
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {"plain base64", RecordWithContents(Quoted(valid)), 200, ""},
      {"escaped solidi", RecordWithContents(Quoted(escaped)), 200, ""},
      {"a character outside the alphabet", RecordWithContents(Quoted(starred)), 400, "contents is not base64"},
      {"a length not a multiple of four", RecordWithContents(Quoted(valid + "QQ")), 400, "contents is not base64"},
      {"data after the padding", RecordWithContents(Quoted(valid.substr(0, valid.size() - 4) + "QQ==QUFB")), 400,
       "contents is not base64"},
      {"padding alone at the end", RecordWithContents(Quoted(valid + "QQ==")), 200, ""},
      {"non-ASCII letters", RecordWithContents(Quoted(valid + "\xc3\xa9\xc3\xa9")), 400, "contents is not base64"},
      {"a number, then a long text under the same name",
       RecordWithContents(Quoted(valid)).insert(1, R"("contents":1,)"), 200, ""},
      {"a long text, then a number under the same name",
       R"({"contents":")" + valid +
           R"(","contents":5,"contents_type":"application/xml","lifecycle_stage":"u","test_artifact":"a","timestamp":"t"})",
       400, "missing text member contents"},
      {"text after the object", RecordWithContents(Quoted(valid)) + "x", 400, "the body is not a JSON object"},
      {"a raw line break in the long text",
       RecordWithContents(Quoted(valid.substr(0, 6000) + "\n" + valid.substr(6000))), 400,
       "the body is not a JSON object"},
      {"a long text that is not a string member", "[" + Quoted(valid) + "]", 400, "the body is not a JSON object"},
  };
  std::unique_ptr<base::http::Client> http = base::http::NewClient();
  size_t stored = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::http::Request req{"POST",
                            standin_->BaseURL() + kResults,
                            {{"Content-Type", "application/json"}, {"Authorization", kAuth}},
                            c.body};
    auto r = http->Do(req);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, c.status) << r->body;
    if (c.status != 200) {
      EXPECT_EQ(base::json::Parse(r->body).value("error", ""), c.error) << r->body;
      continue;
    }
    Value records = standin_->Records();
    ASSERT_EQ(records.size(), ++stored);
    EXPECT_EQ(records.back()["record"], base::json::Parse(c.body));
  }
}

// A record of some megabytes over HTTPS, written by the plug-in: the journal holds it byte for byte.
TEST(StandInUploadsTLS, ALargeRecordOverTLSKeepsEveryByte) {
  support::TestCA ca;
  ASSERT_TRUE(ca.ok);
  support::TempDir journalDir;
  const std::string journal = journalDir.str("journal.jsonl");
  auto started = support::OvraRun::Start({"--tls-cert", ca.cert, "--tls-key", ca.key, "--journal", journal});
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  std::string xml = "<testsuite tests=\"1\" failures=\"0\">";
  const std::string filler = base::base64::Encode(Bytes(3 * 1024 * 1024));
  xml += "<system-out>" + filler + "</system-out></testsuite>";
  ovra.dir().Write("big.xml", xml);
  const std::string broker = "https://127.0.0.1:" + std::to_string(ovra.standin().port());
  support::RunResult r = ovra.Run({"publishtestrecord", "-F", "big.xml", "-T", "unittest", "-N", "1", "-L", "app"},
                                  {{"OVRA_BROKER_URL_PROD", broker}, {"SSL_CERT_FILE", ca.ca}});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  std::ifstream in(journal);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  Value stored = base::json::Parse(line);
  ASSERT_TRUE(stored.is_object()) << line.substr(0, 200);
  auto contents = base::base64::Decode(stored["record"].value("contents", ""));
  ASSERT_TRUE(contents);
  EXPECT_TRUE(*contents == xml) << "stored " << contents->size() << " bytes of " << xml.size();
}

}  // namespace
