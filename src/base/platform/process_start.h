// What every program of ours does first, the same way on every platform.
#pragma once

#include <string>
#include <vector>

namespace base::platform {

// Readies the process and returns its arguments as UTF-8 texts, the program path first.
// On Windows the arguments come from the wide command line (the narrow argv is in the system's
// code page and loses every character outside it), and the C runtime's standard output and error
// are switched to binary, so a "\n" reaches a pipe or a file as one byte, as on Linux. Elsewhere
// the arguments are argv as given.
std::vector<std::string> StartProcess(int argc, char** argv);

}  // namespace base::platform
