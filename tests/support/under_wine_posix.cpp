/*
 * Answers false outright: a POSIX build is no Windows program.
 */
#include "support/under_wine.h"

namespace support {

bool UnderWine() { return false; }

}  // namespace support
