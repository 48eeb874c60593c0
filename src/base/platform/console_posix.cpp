#include "base/platform/console.h"

namespace base::platform {

std::unique_ptr<Console> Console::ForStandardOutput() { return nullptr; }

unsigned ConsoleOutputCodePage() { return 0; }

}  // namespace base::platform
