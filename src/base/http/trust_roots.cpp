#include "base/http/trust_roots.h"

#include "base/format.h"
#include "base/http/client.h"
#include "base/platform/env.h"
#include "base/platform/file.h"

namespace base::http {
namespace {

// The setting `name` names `path`: something OpenSSL can read to its end in a moment. A named
// pipe or a device would hold the read past any time limit, a huge file the memory; what does not
// exist or cannot be read is left to the loading, which says so.
Result<> CheckSetting(const char* name, const std::string& path, platform::FileType want) {
  auto info = platform::Stat(path);
  if (!info) return {};
  if (info->type != want) {
    return Fail(Format("%s %q is not a %s", name, path,
                       want == platform::FileType::kRegular ? "regular file: name a PEM bundle" : "directory"),
                kTls);
  }
  if (want == platform::FileType::kRegular && info->size > kMaxBundleBytes) {
    return Fail(Format("%s %q holds %d bytes, more than the %d a bundle may take", name, path,
                       static_cast<unsigned long long>(info->size), static_cast<unsigned long long>(kMaxBundleBytes)),
                kTls);
  }
  return {};
}

}  // namespace

Result<TrustRoots> FindTrustRoots(const std::function<bool(const std::string&)>& exists) {
  TrustRoots roots{platform::GetEnvOrEmpty("SSL_CERT_FILE"), platform::GetEnvOrEmpty("SSL_CERT_DIR")};
  if (!roots.file.empty() || !roots.dir.empty()) {
    if (!roots.file.empty()) {
      if (auto ok = CheckSetting("SSL_CERT_FILE", roots.file, platform::FileType::kRegular); !ok)
        return std::unexpected(ok.error());
    }
    if (!roots.dir.empty()) {
      if (auto ok = CheckSetting("SSL_CERT_DIR", roots.dir, platform::FileType::kDirectory); !ok)
        return std::unexpected(ok.error());
    }
    return roots;
  }
  std::string tried;
  for (const char* bundle : kSystemBundles) {
    if (exists(bundle)) return TrustRoots{bundle, {}};
    tried += tried.empty() ? "" : ", ";
    tried += bundle;
  }
  return Fail("no trusted certificate authorities: SSL_CERT_FILE and SSL_CERT_DIR are not set, and none of " + tried +
                  " exists; install the system's CA certificates or set SSL_CERT_FILE to a PEM bundle",
              kTls);
}

}  // namespace base::http
