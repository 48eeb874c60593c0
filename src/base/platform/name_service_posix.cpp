#include <mutex>

#include "base/platform/name_service.h"

#if defined(__GLIBC__)
// glibc's own switch, declared in its internal nss.h only. Its "files" and "dns" services are
// part of the C library itself, in static programs too.
extern "C" int __nss_configure_lookup(const char* database, const char* services);
#endif

namespace base::platform {

void UseBuiltInNameServices() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    __nss_configure_lookup("hosts", "files dns");
    __nss_configure_lookup("passwd", "files");
    __nss_configure_lookup("group", "files");
  });
#endif
}

}  // namespace base::platform
