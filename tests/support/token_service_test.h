// A test fixture for the IAM and UAA token clients: one stand-in serves every test of a suite,
// owned by the fixture and stopped when the suite ends; each test starts with the client secret
// setting unset, so the compiled-in default (which the stand-in expects) is used.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/fake_env.h"
#include "support/files.h"
#include "support/standin.h"

namespace support {

// The user the stand-in's token services know by default.
inline const std::string kStandInUser = "standin-user@ovralyn.example";

class TokenServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = StandIn::Start();
    ASSERT_TRUE(started) << started.error().text;
    standin_ = std::move(*started);
  }
  static void TearDownTestSuite() { standin_.reset(); }
  void SetUp() override {
    ASSERT_NE(standin_, nullptr);
    env_.Set("NIMBRA_IAM_CLIENT_SECRET", std::nullopt);
  }

  inline static std::unique_ptr<StandIn> standin_;
  support::FakeEnv env_;
};

}  // namespace support
