#include "base/platform/process_start.h"

namespace base::platform {

std::vector<std::string> StartProcess(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace base::platform
