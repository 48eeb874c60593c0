// Reading a number the way the "C" locale writes it, whatever locale the process runs in (a
// decimal comma there must not change what a setting means). One implementation per platform.
#pragma once

namespace base::platform {

// strtod in the "C" locale: the same contract as strtod (end, errno = ERANGE), infinity and NaN
// included. Hexadecimal notation is the exception: not every platform's C library reads it, so
// callers refuse it first.
double StrtodInCLocale(const char* text, char** end);

}  // namespace base::platform
