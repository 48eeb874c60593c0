/*
 * Uploads test result files as records, one POST for each file. Run sets up the logger, checks the
 * required flags and passes the console and standard output to PublishTestRecords. That function
 * gets its file list from the SonarQube collector or from a glob pattern, then reads, checks and
 * sends each file in turn. The bytes stay in one memory mapping from the check to the end of the
 * request, because the request body refers to them instead of copying them. A file that fails is
 * reported and skipped, and the rest still go out.
 */
#include "plugin/commands/test_record.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

#include "base/glob.h"
#include "base/json_validity.h"
#include "base/unique_fd.h"
#include "base/xml_check.h"
#include "plugin/commands/test_record_body.h"
#include "plugin/ovra/environment.h"
#include "plugin/ovra/http_request.h"
#include "base/url.h"
#include "plugin/commands/record_url.h"
#include "sdk/trace/logger.h"

namespace ovra::commands {
namespace {

// Anonymous memory for a whole file. Large buffers are asked for as transparent huge pages: filling
// hundreds of MiB page by page costs more in page faults than the copy itself.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(size_t cap) {
    void* p = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mapping leaves `data_` null, which callers must test through data() before use.
    if (p == MAP_FAILED) return;
    data_ = static_cast<char*>(p);
    cap_ = cap;
    // The threshold is 2 MiB, 2u << 20 bytes; smaller buffers keep ordinary pages.
    if (cap >= (2u << 20)) (void)::madvise(p, cap, MADV_HUGEPAGE);  // advice only; ignored where unsupported
  }
  ~Buffer() {
    if (data_) ::munmap(data_, cap_);
  }
  // The source is left null with capacity 0, so its destructor unmaps nothing and the mapping has
  // one owner.
  Buffer(Buffer&& o) noexcept : data_(std::exchange(o.data_, nullptr)), cap_(std::exchange(o.cap_, 0)) {}
  // Swapping hands the old mapping to `o`, whose destructor releases it.
  Buffer& operator=(Buffer&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(cap_, o.cap_);
    return *this;
  }
  char* data() const { return data_; }
  size_t capacity() const { return cap_; }

 private:
  char* data_ = nullptr;
  size_t cap_ = 0;
};

// A whole file in memory, read once: the same bytes are checked and sent.
struct FileBytes {
  Buffer buffer;
  size_t size = 0;
  // Valid only while this object owns the mapping; the unused capacity after `size` is left out.
  std::string_view view() const { return {buffer.data(), size}; }
};

base::Result<FileBytes> ReadWholeFile(const std::string& path) {
  // The owner closes the descriptor on each return path below.
  base::UniqueFd owned = base::OpenForReading(path.c_str());
  const int fd = owned.get();
  if (fd < 0) return base::Fail("open " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::Fail("stat " + path + ": " + std::strerror(errno));
  // One byte more than the size, so the end shows without a second buffer for a regular file;
  // files without a size (pipes, devices) grow the buffer as they come.
  const auto noMemory = [&] { return base::Fail("read " + path + ": " + std::strerror(ENOMEM)); };
  FileBytes out;
  // A 100-byte file gets 101 bytes: the first read can take 100, and the second still has one byte
  // of room in which to report the end. A reported size of 0 starts at 65536.
  out.buffer = Buffer(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536);
  if (!out.buffer.data()) return noMemory();
  for (;;) {
    // Must come before the read: with no room left the read would ask for 0 bytes, and its result
    // of 0 would look like the end of the file. Doubling takes 65536 to 131072, and so on.
    if (out.size == out.buffer.capacity()) {
      Buffer grown(out.buffer.capacity() * 2);
      if (!grown.data()) return noMemory();
      std::memcpy(grown.data(), out.buffer.data(), out.size);
      // `grown` now holds the old mapping and releases it at the end of this block.
      out.buffer = std::move(grown);
    }
    ssize_t n = ::read(fd, out.buffer.data() + out.size, out.buffer.capacity() - out.size);
    // A signal interrupted the read before any data arrived, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail("read " + path + ": " + std::strerror(errno));
    if (n == 0) break;
    // A read may return less than asked for; the loop goes on until it returns 0.
    out.size += static_cast<size_t>(n);
  }
  return out;
}

// The last element of `path`: trailing slashes dropped, "." for an empty path, "/" for slashes only.
std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The media type by the extension of the last path element (from its last "."), case-sensitive.
base::Result<std::string> getMimeType(std::string_view path) {
  std::string_view ext;
  // Scans backwards and stops at a slash, so "out.json/report" has no extension, while "a.b.xml"
  // gives ".xml".
  for (size_t i = path.size(); i > 0 && path[i - 1] != '/'; --i) {
    if (path[i - 1] == '.') {
      ext = path.substr(i - 1);
      break;
    }
  }
  if (ext == ".json") return "application/json";
  if (ext == ".xml") return "application/xml";
  if (ext == ".info") return "text/plain";
  return base::Fail("Unsupported file extension");
}

// Types whose records never carry an environment name (exact comparison).
bool TypeWithoutEnvironment(std::string_view type) {
  return type == "unittest" || type == "code" || type == "staticsecurityscan" || type == "sonarqube";
}

}  // namespace

// Each return here is a success; failures reach the user through `ui` alone.
base::Result<> PublishTestRecords(sdk::cli::FlagView& flags, Context& context, const TestRecordDeps& deps) {
  sdk::terminal::UI& ui = *deps.ui;
  std::ostream& out = *deps.out;
  // Stored in the context first, because the SonarQube collector receives it and the upload path
  // below reads both values from it.
  context.LogicalAppName = flags.String("logicalappname");
  context.BuildNumber = flags.String("buildnumber");
  const std::string type = flags.String("type");

  std::vector<std::string> files;
  if (type == "sonarqube") {
    if (flags.String("sqtoken").empty()) {
      ui.Failed("ovra: publishtestrecord failed, sqtoken flag required for type=sonarqube");
      return {};
    }
    // `deps.sonarqube`, when set, replaces the real collector.
    auto data = deps.sonarqube ? deps.sonarqube(flags, context) : GetSonarqubeData(flags, context);
    if (!data) {
      ui.Failed("ovra: publishtestrecord failed, error: %s", {data.error().text});
      return {};
    }
    files.push_back(data->FileName);
    (void)flags.Set("drilldownurl", data->DashboardURL);  // a defined text flag: cannot fail
  } else {
    const std::string pattern = flags.String("filelocation");
    auto matched = base::Glob(pattern);
    if (!matched) {
      ui.Failed("Failed to read the file(s) from %s Error: %s", {pattern, matched.error().text});
      return {};
    }
    // A pattern without matches is not a glob error, so it needs a message of its own.
    if (matched->empty()) {
      ui.Failed("No file(s) found at specified file location %s", {pattern});
      return {};
    }
    files = std::move(*matched);
  }

  const std::string env = flags.String("env");
  // Must be read after the branch above, which may just have set this flag to the dashboard
  // address.
  const std::string drilldown = flags.String("drilldownurl");
  base::http::Client& client = deps.client ? *deps.client : base::http::ProcessClient();
  for (const std::string& path : files) {
    TestRecordFields fields;
    // Taken anew for each file, so records of one run can carry different times.
    fields.Timestamp = base::rfc3339::Now(deps.clock);
    fields.LifecycleStage = type;
    // For the types without an environment the field stays empty, and TestRecordBody then leaves
    // the member out, even if `env` was given.
    if (!env.empty() && !TypeWithoutEnvironment(type)) fields.EnvironmentName = env;
    fields.DrilldownURL = drilldown;
    fields.TestArtifact = BaseName(path);

    // Reading comes before the extension check, so an unreadable file with an unsupported
    // extension is reported as unreadable.
    auto bytes = ReadWholeFile(path);
    if (!bytes) {
      ui.Failed("Failed to read the file %s Error: %s", {path, bytes.error().text});
      continue;
    }
    auto mime = getMimeType(path);
    if (!mime) {
      ui.Failed("The format(mime) of the file %s is not supported", {path});
      continue;
    }
    fields.ContentsType = *mime;
    // XML and JSON contents are checked before sending; ".info" files go out as they are.
    if (*mime == "application/xml" && !base::CheckXml(bytes->view())) {
      ui.Failed("ovra: The specified file: %s is not a valid XML file. File ignored.", {path});
      continue;
    }
    if (*mime == "application/json" && !base::IsValidJson(bytes->view())) {
      ui.Failed("ovra: The specified file: %s is not a valid JSON file. File ignored.", {path});
      continue;
    }
    // Parsed inside the loop, so a bad DlmsURL is reported once for each file that got this far.
    auto dlms = base::url::Parse(context.DlmsURL);
    if (!dlms) {
      ui.Failed("ovra: publishtestrecord failed, Failed to parse Ovralyn URL");
      continue;
    }
    std::string url = commands::AppendPath(*dlms, "/v3" + commands::ArtifactPath(context.ToolchainID, context.LogicalAppName) +
                                                     "/" + base::url::PathEscape(context.BuildNumber) + "/results");
    // The body refers to the memory held by `bytes`, which therefore has to live until this call
    // returns.
    auto result = HTTPRequest(context, "POST", url, context.IamToken, TestRecordBody(fields, bytes->view()), client);
    // `Err` is tested first; the status code and body are looked at only without it.
    if (result.Err) {
      ui.Failed("ovra: Failed to upload %s to DLMS, Error: %s", {path, result.Err->text});
    } else if (result.StatusCode == 200) {
      out << "ovra: Successfully uploaded " << path << '\n';
      // Flushed before ui.Ok(), so the line is out before the console writes its own.
      out.flush();
      ui.Ok();
    } else {
      auto status = result.Body.find("status");
      // Without a "status" member a default Value is printed in its place, so the message still
      // has a reason part.
      std::string reason = base::json::Notation(status == result.Body.end() ? base::json::Value() : *status);
      ui.Failed("ovra: Failed to upload %s to DLMS, Error: %s", {path, reason});
    }
  }
  return {};
}

base::Result<> TestRecord::Run(sdk::cli::FlagView& flags, Context& context) const {
  auto& logger = sdk::trace::Logger();
  // `logger` is a reference, so this replaces the shared logger; it has to happen before the first
  // Println.
  logger = sdk::trace::NewLogger(context.ContextTrace);
  logger->Println("publishtestrecord called");
  auto ui = sdk::terminal::NewStdUI();
  if (auto checked = ValidateArgs({"filelocation", "type", "logicalappname", "buildnumber"}, flags); !checked) {
    ui->Failed("%s", {checked.error().text});
    return checked;
  }
  TestRecordDeps deps;
  // `deps` holds a plain pointer; `ui` keeps ownership and outlives the call below.
  deps.ui = ui.get();
  deps.out = &std::cout;
  return PublishTestRecords(flags, context, deps);
}

}  // namespace ovra::commands
