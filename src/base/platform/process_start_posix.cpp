/*
 * Copies the argc entries of argv into owned strings, bytes unchanged.
 */
#include "base/platform/process_start.h"

namespace base {

std::vector<std::string> StartProcess(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace base
