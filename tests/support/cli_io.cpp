/*
 * Builds an Io over the captured streams whose exit callback stores the status, then throws.
 */
#include "support/cli_io.h"

namespace support {

sdk::cli::Io CapturedIo::Io() {
  return sdk::cli::Io{&out, &err, [this](int status) {
                        exitStatus = status;
                        throw ExitCalled{status};
                      }};
}

}  // namespace support
