#include <sys/resource.h>

#include <csignal>

#include "support/file_size_limit.h"

namespace support {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_FSIZE, &lim) != 0) return;
  oldSoft_ = lim.rlim_cur;
  // A write past the limit fails with EFBIG instead of ending the process.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  lim.rlim_cur = static_cast<rlim_t>(bytes);
  active_ = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_FSIZE, &lim) == 0) {
    lim.rlim_cur = static_cast<rlim_t>(oldSoft_);
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  std::signal(SIGXFSZ, oldHandler_);
}

}  // namespace support
