#include "sdk/terminal/ui.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "sdk/i18n/t.h"
#include "sdk/i18n/tfunc.h"
#include "sdk/terminal/color.h"
#include "support/fake_env.h"

namespace sdk::terminal {
namespace {

// Records each write the UI makes on its output stream.
class WriteLog : public std::streambuf {
 public:
  std::vector<std::string> writes;

 protected:
  // Returning n reports complete success, so the stream stays good and each block written is one
  // element of the log.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    writes.emplace_back(s, static_cast<size_t>(n));
    return n;
  }
  // Characters put singly arrive here and are logged as writes of their own, so a line break sent
  // apart from its text would show up in the counts.
  int_type overflow(int_type ch) override {
    if (!traits_type::eq_int_type(ch, traits_type::eof())) writes.emplace_back(1, traits_type::to_char_type(ch));
    return traits_type::not_eof(ch);
  }
};

class UITest : public testing::Test {
 protected:
  void SetUp() override {
    i18n::SetT(i18n::Tfunc({"en_US"}));
    InitColorSupport(false);
  }
  void TearDown() override {
    i18n::SetT(i18n::Tfunc({"en_US"}));
    InitColorSupport(false);
  }

  std::string Output() const { return out_.str(); }

  std::istringstream in_;
  std::ostringstream out_;
  // Declared after the streams because it keeps pointers to them: members are built in this order
  // and destroyed in reverse.
  std::unique_ptr<UI> ui_ = NewUI(in_, out_);
};

TEST_F(UITest, PlainOutputWithColoursOff) {
  ui_->Ok();
  ui_->Failed("ovra: Failed: %s", {"no route"});
  ui_->Failed("");
  ui_->Say("100% verbatim %s");
  ui_->Say("%d%% formatted", {50});
  ui_->Say("no args %%", {});
  ui_->Warn("careful with %s", {"x"});
  ui_->Warn("100%%", {});
  EXPECT_EQ(Output(),
            "OK\n"
            "FAILED\novra: Failed: no route\n\n"
            "FAILED\n\n\n"
            "100% verbatim %s\n"
            "50% formatted\n"
            "no args %\n"
            "careful with x\n"
            "100%\n");
  EXPECT_EQ(&ui_->Writer(), &out_);
}

TEST_F(UITest, FailedWithoutArgumentsPrintsTheMessageVerbatim) {
  ui_->Failed("ovra: 100% sure %s");
  EXPECT_EQ(Output(), "FAILED\novra: 100% sure %s\n\n");
}

// Every one-argument form prints its text as it is, as Say and Failed do; with an argument list
// the text is a format.
TEST_F(UITest, OneArgumentFormsPrintAsIs) {
  in_.str("a\nb\ny\n\n1\n");
  ui_->Warn("100% sure %s %%");
  auto asked = ui_->Ask("50% %d?");
  ASSERT_TRUE(asked.has_value()) << asked.error().text;
  EXPECT_EQ(*asked, "a");
  auto password = ui_->AskForPassword("50% %s:");
  ASSERT_TRUE(password.has_value()) << password.error().text;
  auto confirmed = ui_->Confirm("100%?");
  ASSERT_TRUE(confirmed.has_value()) << confirmed.error().text;
  EXPECT_TRUE(*confirmed);
  auto defaulted = ui_->ConfirmWithDefault(true, "10%?");
  ASSERT_TRUE(defaulted.has_value()) << defaulted.error().text;
  EXPECT_TRUE(*defaulted);
  auto chosen = ui_->SelectOne({"x%", "y"}, "pick 1%");
  ASSERT_TRUE(chosen.has_value()) << chosen.error().text;
  EXPECT_EQ(*chosen, 0);
  const std::string out = Output();
  for (const char* shown : {"100% sure %s %%\n", "50% %d?", "50% %s:", "100%?", "10%?", "pick 1%"}) {
    EXPECT_NE(out.find(shown), std::string::npos) << shown << " in\n" << out;
  }
  EXPECT_EQ(out.find("NOVERB"), std::string::npos) << out;
  EXPECT_EQ(out.find("MISSING"), std::string::npos) << out;
}

TEST_F(UITest, ColourSettingTrueGivesBoldRedAndGreen) {
  {
    support::FakeEnv env{{"NIMBRA_COLOR", "true"}};
    // The colour decision is taken here and outlasts the block, as the coloured reports below
    // show.
    InitColorSupport();
  }
  // The argument brings its own colour codes, which must come through formatting unchanged.
  ui_->Failed("ovra: %s", {CommandColor("nimbra login")});
  ui_->Ok();
  ui_->Warn("w");

  EXPECT_EQ(Output(),
            "\x1b[1;31mFAILED\x1b[0m\n"
            "ovra: \x1b[1;33mnimbra login\x1b[0m\n"
            "\n"
            "\x1b[1;32mOK\x1b[0m\n"
            "\x1b[1;35mw\x1b[0m\n");
}

TEST_F(UITest, JapaneseLocaleTranslatesTheReportWords) {
  // The UI already exists at this point, so the test also shows that words are looked up at report
  // time.
  i18n::SetT(i18n::Tfunc({"ja_JP"}));
  ui_->Failed("ovra: %s", {"x"});
  ui_->Ok();
  EXPECT_EQ(Output(), "失敗\novra: x\n\nOK\n");
}

TEST_F(UITest, EachLineIsOneWrite) {
  WriteLog log;
  std::ostream out(&log);
  auto ui = NewUI(in_, out);
  std::string longText(10000, 'y');
  ui->Say(longText);
  ui->Say("%s-%s", {longText, longText});
  ASSERT_EQ(log.writes.size(), 2u);
  EXPECT_EQ(log.writes[0], longText + "\n");
  EXPECT_EQ(log.writes[1], longText + "-" + longText + "\n");

  log.writes.clear();
  ui->Failed("m %d", {1});
  EXPECT_EQ(log.writes, (std::vector<std::string>{"FAILED\n", "m 1\n", "\n"}));
}

TEST_F(UITest, AFailedWriteIsDroppedAndLaterLinesStillGoOut) {
  // Both error bits are tried, since either one alone makes a stream refuse output.
  out_.setstate(std::ios::badbit);  // as after a failed write
  ui_->Say("first");
  out_.setstate(std::ios::failbit);
  ui_->Say("second");
  EXPECT_EQ(Output(), "first\nsecond\n");
  EXPECT_TRUE(out_.good());
}

TEST_F(UITest, FailedReportsCountsEveryFailureOfEveryUIAndThread) {
  // Other tests in the same process also report failures, so only the difference from this value
  // means anything.
  const std::size_t before = FailedReports();
  ui_->Ok();
  ui_->Say("FAILED");
  ui_->Warn("w");
  EXPECT_EQ(FailedReports(), before);  // only Failed counts, not its word printed otherwise

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      // Each thread has its own streams and UI, leaving the counter as the only thing they share.
      std::ostringstream out;
      std::istringstream in;
      auto ui = NewUI(in, out);
      for (int i = 0; i < 250; ++i) {
        ui->Failed("m");
        ui->Failed("m %d", {i});
      }
    });
  }
  for (auto& t : threads) t.join();
  // Four threads make 250 rounds of two reports each: 4 * 500 = 2000.
  EXPECT_EQ(FailedReports(), before + 4 * 500);
}

}  // namespace
}  // namespace sdk::terminal
