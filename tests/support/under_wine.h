// Whether the test program runs under wine: a few transport details of wine's WinHTTP differ
// from Windows, and a test states the difference where it makes one.
#pragma once

namespace support {

// True only for a Windows program running under wine (its ntdll exports wine_get_version).
bool UnderWine();

}  // namespace support
