// Prompts on a terminal: a child process reads from a pseudo-terminal the test types into, so
// echo, interrupts and end of input behave as for a person at a terminal. POSIX systems only; the
// Windows console is tested under wine by the end-to-end runs.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "sdk/i18n/t.h"
#include "sdk/i18n/tfunc.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/prompt.h"
#include "sdk/terminal/ui.h"
#include "support/pty_child.h"

namespace sdk::terminal {
namespace {

class PromptOnATerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    i18n::SetT(i18n::Tfunc({"en_US"}));
    InitColorSupport(false);
  }
  void TearDown() override { InitColorSupport(false); }
};

TEST_F(PromptOnATerminalTest, AnswersAreNotEchoedByTheProgramAndPasswordsNotAtAll) {
  support::PtyChild child;
  ASSERT_TRUE(child.Start([] {
    std::ostringstream out;
    auto ui = NewUI(std::cin, out);
    auto name = ui->Ask("Name");
    auto pw = ui->AskForPassword("Password");
    return out.str() + "[" + name.value_or("?") + "][" + pw.value_or("error: " + pw.error().text) + "]";
  }));
  child.Type("bob\n");
  ASSERT_TRUE(child.WaitForEchoOff());
  child.Type(" s3cret \n");
  EXPECT_EQ(child.Wait(), 0);
  // No echo of the typed name by the program (the terminal shows it), a line break after the
  // password, whose blanks are kept.
  EXPECT_EQ(child.Result(), "Name> Password> \n[bob][ s3cret ]");
  std::string screen = child.Screen();
  EXPECT_NE(screen.find("bob"), std::string::npos);
  EXPECT_EQ(screen.find("s3cret"), std::string::npos) << screen;
  EXPECT_TRUE(child.ModesAsAtStart());
}

TEST_F(PromptOnATerminalTest, InterruptDuringAHiddenReadRestoresTheTerminalAndExitsWithStatus2) {
  support::PtyChild child;
  ASSERT_TRUE(child.Start([] {
    std::ostringstream out;
    auto ui = NewUI(std::cin, out);
    auto pw = ui->AskForPassword("Password");
    return std::string("returned");
  }));
  ASSERT_TRUE(child.WaitForEchoOff());
  child.Type("half");
  child.Type("\x03");  // the interrupt key
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_EQ(child.Result(), "");
  EXPECT_TRUE(child.ModesAsAtStart());
  EXPECT_TRUE(child.EchoOn());
}

TEST_F(PromptOnATerminalTest, EndOfInputDuringAHiddenReadIsAReadError) {
  support::PtyChild child;
  ASSERT_TRUE(child.Start([] {
    std::ostringstream out;
    auto ui = NewUI(std::cin, out);
    auto pw = ui->AskForPassword("Password");
    return pw ? "[" + *pw + "]" : pw.error().text;
  }));
  ASSERT_TRUE(child.WaitForEchoOff());
  child.Type("\x04");  // end of input on an empty line
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.Result(), "Could not read from input: EOF");
  EXPECT_TRUE(child.ModesAsAtStart());
}

}  // namespace
}  // namespace sdk::terminal
