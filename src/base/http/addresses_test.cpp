#include "base/http/addresses.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace base::http::rules {
namespace {

TEST(ExchangeRules, OwnNetworkAddresses) {
  struct Case {
    std::vector<unsigned char> address;
    bool own;
  } cases[] = {
      {{127, 0, 0, 1}, true},
      {{127, 255, 3, 9}, true},
      {{169, 254, 169, 254}, true},
      {{0, 0, 0, 0}, true},
      {{0, 1, 2, 3}, true},
      {{169, 253, 1, 1}, false},
      {{128, 0, 0, 1}, false},
      {{192, 0, 2, 2}, false},
      {{10, 0, 0, 1}, false},  // another machine of the site: not this one or its link
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true},                    // ::1
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},                    // ::
      {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true},              // fe80::1
      {{0xfe, 0xbf, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true},              // fe80::/10's last
      {{0xfe, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},             // fec0::1
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}, true},            // ::ffff:127.0.0.1
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 169, 254, 169, 254}, true},      // mapped metadata
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}, false},           // mapped, elsewhere
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 1}, true},                  // ::127.0.0.1
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 0, 2, 1}, false},                 // ::192.0.2.1
      {{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, false},                // fd00::2
      {{0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}, false},  // not mapped
      {{127, 0, 0}, false},                                                        // no address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.address));
    EXPECT_EQ(IsOwnNetworkAddress(c.address), c.own);
  }
}

// Names a redirect is refused on before any lookup, in every spelling the resolvers read.
TEST(ExchangeRules, NamesOfTheOwnNetwork) {
  const std::map<std::string, bool> cases = {
      {"localhost", true},
      {"LocalHost.", true},
      {"a.localhost", true},
      {"localhost.example", false},
      {"127.0.0.1", true},
      {"127.1", true},
      {"0x7f.1", true},
      {"0177.0.0.1", true},
      {"2130706433", true},
      {"0x7f000001", true},
      {"169.254.169.254", true},
      {"0251.0376.0251.0376", true},  // 169.254.169.254 in octal
      {"0", true},
      {"0.0.0.0", true},
      {"::1", true},
      {"::", true},
      {"0:0:0:0:0:0:0:1", true},
      {"fe80::1%eth0", true},
      {"FE80::ab", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:7f00:1", true},
      {"::ffff:169.254.169.254", true},
      {"::ffff:192.0.2.1", false},
      {"192.0.2.1", false},
      {"1.127.0.0.1", false},
      {"127.0.0.1.example", false},
      {"256.0.0.1", false},
      {"127.0.0.0.1", false},
      {"fd00::2", false},
      {"1::2::3", false},
      {"example.com", false},
      {"", false},
  };
  for (const auto& [host, own] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(NamesOwnNetwork(host), own);
  }
}

// One reading of a URL's port digits for both transports: a port is 1 to 65535, leading zeros
// allowed, and nothing else, however many digits.
TEST(HTTPRules, PortDigitsNameOnePortOrNone) {
  struct Case {
    const char* port;
    std::optional<uint16_t> want;
  } cases[] = {
      {"80", 80},
      {"0080", 80},
      {"000000000000000000000000443", 443},
      {"1", 1},
      {"65535", 65535},
      {"65536", std::nullopt},
      {"99999", std::nullopt},
      {"18446744073709551696", std::nullopt},  // 2^64 + 80: no wrap to 80
      {"0", std::nullopt},
      {"00000", std::nullopt},
      {"", std::nullopt},
      {"8o", std::nullopt},
      {"+80", std::nullopt},
      {"-1", std::nullopt},
      {" 80", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortNumber(c.port), c.want) << '"' << c.port << '"';
    EXPECT_EQ(PortInRange(c.port), c.want.has_value()) << '"' << c.port << '"';
  }
}

}  // namespace
}  // namespace base::http::rules
