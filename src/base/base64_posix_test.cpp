// base64 next to coreutils' base64 program, which the test starts (a Linux program).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "base/base64.h"
#include "support/process.h"

namespace base::base64 {
namespace {

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// Cross-check with coreutils on bytes of every value and every padding length.
TEST(Base64, AgreesWithCoreutils) {
  if (!std::filesystem::exists("/usr/bin/base64")) GTEST_SKIP() << "no /usr/bin/base64";
  for (size_t n : {0, 1, 2, 3, 4096, 65537}) {
    std::string data = RandomBytes(n, static_cast<unsigned>(n) + 7);
    support::RunOptions run;
    run.argv = {"/usr/bin/base64", "-w0"};
    run.env = support::MinimalEnv();
    run.stdinText = data;
    auto r = support::Run(run);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(Encode(data), r.out) << n;
    EXPECT_EQ(*Decode(r.out), data) << n;
  }
}

}  // namespace
}  // namespace base::base64
