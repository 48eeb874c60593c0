#include "sdk/terminal/prompt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <vector>

#include "sdk/i18n/t.h"
#include "sdk/i18n/tfunc.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/ui.h"

namespace sdk::terminal {
namespace {

// Options with the given flags set.
constexpr auto kRequired = &PromptOptions::Required;
constexpr auto kHideDefault = &PromptOptions::HideDefault;
constexpr auto kNoLoop = &PromptOptions::NoLoop;
// Each flag is a pointer to a bool member, so With({kRequired, kNoLoop}) turns on those two in a
// default PromptOptions; the other flags stay false and ValidateFunc stays empty.
PromptOptions With(std::initializer_list<bool PromptOptions::*> flags) {
  PromptOptions o;
  for (auto flag : flags) o.*flag = true;
  return o;
}

class PromptTest : public testing::Test {
 protected:
  // Language and colour support are set outside the fixture's own members, so each test sets both:
  // the hints are compared as English text, and with colours on the ">" of a question would carry
  // escape sequences.
  void SetUp() override {
    i18n::SetT(i18n::Tfunc({"en_US"}));
    InitColorSupport(false);
  }
  // One test turns colours on; resetting here, even after a failed assertion, keeps that from
  // reaching later tests.
  void TearDown() override { InitColorSupport(false); }

  // A UI whose input is `input`, as if piped in.
  UI& Piped(const std::string& input) {
    // Replaces the text and rewinds to its start, but keeps the stream's error flags. After a
    // prompt that ended with EOF, call in_.clear() as well, or the next read fails at once.
    in_.str(input);
    return *ui_;
  }

  // Both streams must stay declared before ui_: members are initialised in declaration order and
  // ui_ is built from references to them.
  std::istringstream in_;
  std::ostringstream out_;
  std::unique_ptr<UI> ui_ = NewUI(in_, out_);
};

TEST_F(PromptTest, ConfirmEmptyYesInCapitalsAndAnyOtherWord) {
  auto empty = Piped("\n").Confirm("Sure?");
  ASSERT_TRUE(empty.has_value());
  // Confirm takes an empty answer as no; ConfirmWithDefault(true, ...) below takes it as yes.
  EXPECT_FALSE(*empty);

  auto yes = Piped("YES\n").Confirm("Delete %s?", {"it"});
  ASSERT_TRUE(yes.has_value());
  EXPECT_TRUE(*yes);

  auto other = Piped("maybe\n").ConfirmWithDefault(true, "Keep?");
  ASSERT_FALSE(other.has_value());
  // Only one line was piped, so a prompt that asked again would have ended with a read error
  // instead of this one.
  EXPECT_EQ(other.error(), ErrInputNotBool);

  auto keep = Piped("\n").ConfirmWithDefault(true, "Keep?");
  ASSERT_TRUE(keep.has_value());
  EXPECT_TRUE(*keep);

  // Piped answers are echoed after their question; no hint with NoLoop.
  EXPECT_EQ(out_.str(), "Sure?> \nDelete it?> YES\nKeep?> maybe\nKeep?> \n");
}

// A bool default shows as a capital letter in brackets, other kinds show theirs in parentheses.
// Required removes the default, since an empty answer can't select it: a bool then shows [y/n]
// with no capital, a text no parentheses at all.
TEST_F(PromptTest, QuestionShowsTheDefaultUnlessHiddenOrRequired) {
  struct Case {
    const char* name;
    std::function<base::Result<void>(UI&)> run;
    const char* question;
    // Empty accepts the default. The required cases need a real answer, because an empty one would
    // be refused and the question asked again until input ended.
    std::string answer = "";
  } const kCases[] = {
      {"bool true",
       [](UI& ui) {
         bool v = true;
         return ui.Prompt("Go").Resolve(&v);
       },
       "Go [Y/n]> "},
      {"bool false",
       [](UI& ui) {
         bool v = false;
         return ui.Prompt("Go").Resolve(&v);
       },
       "Go [y/N]> "},
      {"bool required",
       [](UI& ui) {
         bool v = true;
         return ui.Prompt("Go", With({kRequired})).Resolve(&v);
       },
       "Go [y/n]> ", "n"},
      {"text",
       [](UI& ui) {
         std::string v = "word";
         return ui.Prompt("Name").Resolve(&v);
       },
       "Name (word)> "},
      {"empty text",
       [](UI& ui) {
         std::string v;
         return ui.Prompt("Name").Resolve(&v);
       },
       "Name ()> "},
      {"int",
       [](UI& ui) {
         int v = -12;
         return ui.Prompt("N").Resolve(&v);
       },
       "N (-12)> "},
      {"float",
       [](UI& ui) {
         // The float nearest to 0.1 is about 0.100000001; the question must show the short form,
         // not those extra digits.
         float v = 0.1f;
         return ui.Prompt("F").Resolve(&v);
       },
       "F (0.1)> "},
      {"double",
       [](UI& ui) {
         double v = 2.5;
         return ui.Prompt("F").Resolve(&v);
       },
       "F (2.5)> "},
      {"holder",
       [](UI& ui) {
         // The question shows the unsigned value inside the std::any, not the holder.
         std::any v = 7u;
         return ui.Prompt("N").Resolve(&v);
       },
       "N (7)> "},
      {"required text",
       [](UI& ui) {
         std::string v = "w";
         return ui.Prompt("Name", With({kRequired})).Resolve(&v);
       },
       "Name> ", "w"},
      {"hidden default",
       [](UI& ui) {
         int v = 3;
         return ui.Prompt("N", With({kHideDefault})).Resolve(&v);
       },
       "N> "},
  };
  for (const auto& c : kCases) {
    // The transcript must hold this case alone, because it is compared whole.
    out_.str("");
    in_.clear();
    EXPECT_TRUE(c.run(Piped(c.answer + "\n"))) << c.name;
    EXPECT_EQ(out_.str(), c.question + c.answer + "\n") << c.name;
  }

  // With colours on, only the ">" is wrapped in sequences; the message, the default and the echoed
  // answer stay plain.
  InitColorSupport(true);
  out_.str("");
  in_.clear();
  bool v = true;
  ASSERT_TRUE(Piped("y\n").Prompt("Go").Resolve(&v));
  EXPECT_EQ(out_.str(), "Go [Y/n]\x1b[1;36m>\x1b[0m y\n");
}

// Converts `answer` into a fresh variable of kind T (starting at `initial`) with NoLoop, and
// returns the value as the prompt shows defaults, or "error: " and the error text.
template <class T>
std::string Convert(const std::string& answer, T initial = T{}) {
  std::istringstream in(answer + "\n");
  std::ostringstream out;
  auto ui = NewUI(in, out);
  T value = initial;
  // NoLoop makes a bad answer come back as its own error. Without it the prompt would ask again,
  // find no more input and report EOF for every rejected text.
  auto r = ui->Prompt("Q", With({kNoLoop})).Resolve(&value);
  if (!r) return "error: " + r.error().text;
  if constexpr (std::is_same_v<T, std::string>)
    return value;
  else if constexpr (std::is_same_v<T, bool>)
    return value ? "true" : "false";
  else {
    std::ostringstream s;
    // Unary plus promotes the char kinds to int, so a signed char of -128 prints as "-128" and not
    // as a single raw character.
    s << +value;
    return s.str();
  }
}

// Integers are refused at two levels. 9223372036854775808 is one past the largest signed 64-bit
// value and counts as not a number; 300 fits 64 bits but not a signed char, so it is out of range.
// Floating point works alike: 1e400 overflows double and is not a number, while 1e300 is a double
// too large for float. Signed kinds take a leading plus, unsigned kinds take no sign.
TEST_F(PromptTest, ConversionRules) {
  const std::string notNumber = "error: " + ErrInputNotNumber.text;
  const std::string notFloat = "error: " + ErrInputNotFloatNumber.text;
  const std::string outOfRange = "error: " + ErrInputOutOfRange.text;
  struct Case {
    std::string got, want;
  } const kCases[] = {
      {Convert<bool>("Y"), "true"},
      {Convert<bool>("no"), "false"},
      {Convert<bool>("nope"), "error: " + ErrInputNotBool.text},
      {Convert<int>("  42\t\r"), "42"},
      {Convert<int>("+5"), "5"},
      {Convert<int>("-7"), "-7"},
      {Convert<int>("4x"), notNumber},
      {Convert<int>("0x10"), notNumber},
      {Convert<int>("1.0"), notNumber},
      {Convert<int>("--1"), notNumber},
      // 64 bits whatever the platform (long is 32 bits on Windows, 64 on Linux).
      {Convert<std::int64_t>("-9223372036854775808"), "-9223372036854775808"},
      {Convert<std::int64_t>("9223372036854775808"), notNumber},
      {Convert<std::int64_t>("99999999999999999999"), notNumber},
      {Convert<long>(std::to_string(std::numeric_limits<long>::min())),
       std::to_string(std::numeric_limits<long>::min())},
      {Convert<signed char>("-128"), "-128"},
      {Convert<signed char>("300"), outOfRange},  // would wrap to 44
      {Convert<short>("40000"), outOfRange},
      {Convert<unsigned>("4294967295"), "4294967295"},
      {Convert<unsigned>("4294967296"), outOfRange},
      {Convert<unsigned long long>("18446744073709551615"), "18446744073709551615"},
      {Convert<unsigned long long>("18446744073709551616"), notNumber},
      {Convert<unsigned char>("-1"), notNumber},
      {Convert<unsigned char>("+1"), notNumber},
      {Convert<double>("1.5e3"), "1500"},
      {Convert<double>("-.25"), "-0.25"},
      {Convert<double>("+2"), "2"},
      {Convert<double>("1e400"), notFloat},
      {Convert<double>("abc"), notFloat},
      {Convert<float>("0.5"), "0.5"},
      {Convert<float>("1e300"), outOfRange},
      {Convert<std::string>("  two words  "), "two words"},
      {Convert<std::string>("gr\xc3\xbc\xc3\x9f \xe4\xb8\xad"), "gr\xc3\xbc\xc3\x9f \xe4\xb8\xad"},
      {Convert<int>("", 9), "9"},  // empty answer keeps the value
      {Convert<int>("bad", 9), notNumber},
  };
  // The conversions already ran while kCases was being built; this loop only compares, so one
  // mismatch doesn't hide the others.
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want);
}

TEST_F(PromptTest, HolderReceivesAValueOfItsOwnKind) {
  std::any holder = 1.5;
  ASSERT_TRUE(Piped("2.25\n").Prompt("F").Resolve(&holder));
  // Checked first because std::any_cast to a type other than the held one throws, which would end
  // the test with a less useful message.
  ASSERT_EQ(holder.type(), typeid(double));
  EXPECT_EQ(std::any_cast<double>(holder), 2.25);

  // The assignment changes the held kind to bool, and the next prompt has to follow it: "n" is now
  // a valid answer.
  holder = true;
  ASSERT_TRUE(Piped("n\n").Prompt("B").Resolve(&holder));
  EXPECT_FALSE(std::any_cast<bool>(holder));
}

TEST_F(PromptTest, BadDestinationsShowAndReadNothing) {
  std::any unknown = std::vector<int>{1};
  std::any empty;
  // The null pointer needs a type: a bare nullptr would fit every pointer alternative of
  // Destination and not compile.
  std::string* nullText = nullptr;
  int number = 0;
  struct Case {
    base::Result<void> got;
    // Only the start of the message is compared, since the rest of a type name such as that of
    // std::vector<int> is spelled differently between standard libraries.
    std::string prefix;
  } const kCases[] = {
      {Piped("1\n").Prompt("Q").Resolve(nullText), "Q (invalid destination: nil)"},
      {Piped("1\n").Prompt("Q").Resolve(&unknown),
       "Q (invalid destination: pointer to an interface of an unknown type std::vector<int"},
      {Piped("1\n").Prompt("Q").Resolve(&empty), "Q (invalid destination: pointer to an empty interface)"},
      {Piped("1\n").ChoicesPrompt("Q", {"a"}).Resolve(&number), "Q (unsupported destination type: int*)"},
  };
  for (const auto& c : kCases) {
    ASSERT_FALSE(c.got.has_value()) << c.prefix;
    EXPECT_EQ(c.got.error().text.substr(0, c.prefix.size()), c.prefix);
  }
  EXPECT_EQ(out_.str(), "");
  // Each Piped call rewinds the stream, so this position belongs to the last case, the choice
  // prompt given an int.
  EXPECT_EQ(in_.tellg(), 0);
}

TEST_F(PromptTest, BadAnswersGetAHintAndTheQuestionAgain) {
  int n = 1;
  // Of the four lines, "x" is no number, the empty one is refused by Required, "2.5" is no
  // integer, and " 12 " is trimmed and accepted. The echo shows the trimmed text.
  ASSERT_TRUE(Piped("x\n\n2.5\n 12 \n").Prompt("N", With({kRequired})).Resolve(&n));
  EXPECT_EQ(n, 12);
  EXPECT_EQ(out_.str(),
            "N> x\nPlease enter a valid number.\n"
            "N> \nPlease enter value.\n"
            "N> 2.5\nPlease enter a valid number.\n"
            "N> 12\n");

  out_.str("");
  double f = 0;
  // The answer "1" is accepted here as 1.0 but refused by the bool prompt below, which takes words
  // only.
  ASSERT_TRUE(Piped("one\n1\n").Prompt("F", With({kHideDefault})).Resolve(&f));
  EXPECT_EQ(f, 1.0);
  bool b = false;
  ASSERT_TRUE(Piped("1\nyes\n").Prompt("B", With({kHideDefault})).Resolve(&b));
  EXPECT_TRUE(b);
  EXPECT_EQ(out_.str(),
            "F> one\nPlease enter a valid floating number.\nF> 1\n"
            "B> 1\nPlease enter 'y', 'n', 'yes' or 'no'.\nB> yes\n");
}

TEST_F(PromptTest, ValidationRunsOnNonEmptyAnswersAndItsTextIsTheHint) {
  PromptOptions options;
  options.HideDefault = true;
  // Shares its text with ErrInputEmpty but is a validation error: its own text is the hint.
  options.ValidateFunc = [](const std::string& a) -> base::Result<void> {
    // "ab" has two characters and is refused, "abc" passes.
    if (a.size() < 3) return base::Fail("input is empty");
    return {};
  };
  std::string v = "old";
  ASSERT_TRUE(Piped("ab\nabc\n").Prompt("P", options).Resolve(&v));
  EXPECT_EQ(v, "abc");
  EXPECT_EQ(out_.str(), "P> ab\ninput is empty\nP> abc\n");

  // The same rejection now ends the prompt: the validator's error is returned and v keeps "old".
  options.NoLoop = true;
  v = "old";
  auto r = Piped("x\n").Prompt("P", options).Resolve(&v);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "input is empty");
  EXPECT_NE(r.error(), ErrInputEmpty);  // the same text, not the same error
  EXPECT_EQ(v, "old");
}

TEST_F(PromptTest, AnswersAreTrimmedOfUnicodeWhiteSpace) {
  // U+00A0 and U+3000 around the answer, as a copied text or a wide-character keyboard leaves them.
  auto yes = Piped("\xC2\xA0yes\xE3\x80\x80\r\n").Confirm("Sure?");
  ASSERT_TRUE(yes.has_value());
  EXPECT_TRUE(*yes);
  int n = 0;
  // The literal is split because a hex escape takes every hex digit that follows: "\xA042" would
  // be read as one escape. The same holds before "a" and "b" below, but not before the "y" of
  // "yes" above.
  ASSERT_TRUE(Piped("\xC2\xA0"
                    "42\xC2\xA0\n")
                  .Prompt("N")
                  .Resolve(&n));
  EXPECT_EQ(n, 42);
  // White space inside the answer stays.
  std::string s;
  ASSERT_TRUE(Piped("\xC2\xA0"
                    "a\xC2\xA0"
                    "b \n")
                  .Prompt("S")
                  .Resolve(&s));
  EXPECT_EQ(s,
            "a\xC2\xA0"
            "b");
}

TEST_F(PromptTest, InputThatEndsIsAReadErrorAndLeavesTheVariable) {
  std::string v = "kept";
  // Text without a closing newline is not taken as an answer: the end of input wins and v stays
  // untouched.
  auto partial = Piped("typed but no newline").Prompt("Q").Resolve(&v);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().text, "Could not read from input: EOF");
  EXPECT_EQ(v, "kept");

  // Without NoLoop, bad answers go on for as long as input comes.
  out_.str("");
  // The read before this one ran into the end of input, and new text alone would not make the
  // stream readable again.
  in_.clear();
  int n = 0;
  auto looped = Piped("a\nb\n").Prompt("N", With({kHideDefault})).Resolve(&n);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().text, "Could not read from input: EOF");
  // The question is shown a third time before the prompt finds that no input is left.
  EXPECT_EQ(out_.str(),
            "N> a\nPlease enter a valid number.\n"
            "N> b\nPlease enter a valid number.\n"
            "N> ");
}

TEST_F(PromptTest, ChoicePromptNumbersItsChoicesAndChecksTheRange) {
  // Matches no choice, so the question shows empty parentheses where the number of the default
  // would be.
  std::string v = "none of them";
  // 0 and 4 lie outside 1 to 3 and "word" is no number; all three get the same hint and the full
  // list again. 2 then stores the text of the second choice, not its number.
  ASSERT_TRUE(Piped("0\n4\nword\n2\n").ChoicesPrompt("Pick", {"red", "green", "blue"}).Resolve(&v));
  EXPECT_EQ(v, "green");
  const std::string question = "Pick\n1. red\n2. green\n3. blue\nEnter a number ()> ";
  const std::string hint = "Please enter a number between 1 to 3.\n";
  EXPECT_EQ(out_.str(),
            question + "0\n" + hint + question + "4\n" + hint + question + "word\n" + hint + question + "2\n");

  struct Case {
    std::string current;
    PromptOptions options;
    std::string question;
  } const kCases[] = {
      {"b", {}, "Q\n1. a\n2. b\n3. b\nEnter a number (3)> "},  // the last equal choice
      {"a", With({kHideDefault}), "Q\n1. a\n2. b\n3. b\nEnter a number> "},
      {"a", With({kRequired}), "Q\n1. a\n2. b\n3. b\nEnter a number> "},
  };
  for (const auto& c : kCases) {
    out_.str("");
    in_.clear();
    // Resolve writes through the pointer, and the case itself is const.
    std::string current = c.current;
    ASSERT_TRUE(Piped("1\n").ChoicesPrompt("Q", {"a", "b", "b"}, c.options).Resolve(&current));
    EXPECT_EQ(current, "a");
    EXPECT_EQ(out_.str(), c.question + "1\n");
  }

  out_.str("");
  in_.clear();
  std::string kept = "a";
  // The empty first line ends the prompt at once, so the "9" after it is never taken as an answer.
  auto r = Piped("\n9\n").ChoicesPrompt("Q", {"a"}, With({kRequired, kNoLoop})).Resolve(&kept);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrInputEmpty);
  r = Piped("9\n").ChoicesPrompt("Q", {"a"}, With({kNoLoop})).Resolve(&kept);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrInputOutOfRange);
  EXPECT_EQ(kept, "a");
}

TEST_F(PromptTest, SelectOneGivesTheIndexOfTheFirstEqualChoice) {
  // Answer 3 picks the second "y", yet the result is 1: equal texts can't be told apart, and the
  // index given is that of the first.
  auto second = Piped("3\n").SelectOne({"x", "y", "y"}, "Pick %d", {1});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, 1);

  auto none = Piped("\n").SelectOne({"x", "y"}, "Pick");
  ASSERT_TRUE(none.has_value());
  // An empty answer is a success with index -1, so a caller must check for it before indexing.
  EXPECT_EQ(*none, -1);

  // No line at all, unlike the "\n" above, which is an empty answer.
  auto ended = Piped("").SelectOne({"x"}, "Pick");
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().text, "Could not read from input: EOF");
}

TEST_F(PromptTest, AskAndAskForPasswordFromAPipe) {
  auto name = Piped("  Ana Lu  \n").Ask("Name for %s", {"x"});
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "Ana Lu");
  auto pw = Piped("  s3 cret \n").AskForPassword("Password");
  ASSERT_TRUE(pw.has_value());
  EXPECT_EQ(*pw, "s3 cret");  // read from a pipe: trimmed like any line
  // The name is echoed after its question, while the password leaves only the line break.
  EXPECT_EQ(out_.str(), "Name for x> Ana Lu\nPassword> \n");
}

}  // namespace
}  // namespace sdk::terminal
