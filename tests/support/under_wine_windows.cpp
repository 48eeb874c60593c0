/*
 * Looks for wine's own export in the ntdll this process loaded.
 */
#include <windows.h>

#include "support/under_wine.h"

namespace support {

bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace support
