// The version of this SDK: the handshake reports it to the host and the main configuration
// writer stamps it into the file. Defined here once, below both.
#pragma once

namespace sdk {

struct Version {
  int major;
  int minor;
  int build;
};

inline constexpr Version kVersion{0, 2, 0};

}  // namespace sdk
