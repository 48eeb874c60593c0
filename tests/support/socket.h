// The socket calls of the loopback servers (tools/loopback/socket.h), for tests that script a
// server or a client by hand.
#pragma once

#include "loopback/socket.h"

namespace support {
namespace net = loopback::net;
}  // namespace support
