// End-to-end tests of the host stand-in: real binaries, a temporary configuration directory, and
// for logins the loopback stand-in's token service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/files.h"
#include "support/http_test_server.h"
#include "support/nimbra_home.h"
#include "support/process.h"
#include "support/standin.h"

namespace {

namespace fs = std::filesystem;
using base::json::OrderedValue;
using base::json::Value;

using support::ReadFile;

// Every regular file under `dir` with its content, so a test can tell that nothing changed.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // A missing directory gives an empty map, because the directory iterator would throw on it. The
  // price is that an absent directory and an empty one compare equal, so a test that cares about
  // the difference must ask fs::exists itself.
  if (!fs::exists(dir)) return out;
  // Keys are paths relative to `dir`, so two snapshots compare by content and place. Directories
  // get no entry of their own, so a new empty subdirectory goes unnoticed by a comparison.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = ReadFile(e.path());
  return out;
}

// googletest builds a fresh fixture object for each test, so installed plug-ins and stored
// settings do not carry over from one test to the next through the object. Within one test they do
// carry over from one Nimbra() call to the next, and several tests below depend on that.
class NimbraTest : public ::testing::Test, public support::NimbraHome {
 protected:
  // A plug-in made of a shell script: it answers the handshake with `document` and otherwise
  // prints its namespace variable and arguments, one per line, and exits with status 7.
  std::string FakePlugin(const std::string& name, const std::string& document, int handshakeStatus = 0) {
    // The heredoc delimiter is quoted, so the shell copies `document` without expanding dollar
    // signs, backquotes or backslashes. A line consisting of DOC alone inside `document` would end
    // it early. The newline put before the closing DOC ends the last line, which the document
    // itself leaves open. The answer is given for exactly one argument, SendMetadata; other calls
    // fall through to the printing part and status 7.
    std::string script =
        "#!/bin/sh\n"
        "if [ \"$#\" -eq 1 ] && [ \"$1\" = SendMetadata ]; then\n"
        "cat <<'DOC'\n" +
        document +
        "\nDOC\n"
        "exit " +
        std::to_string(handshakeStatus) +
        "\n"
        "fi\n"
        "printf '%s\\n' \"ns=$NIMBRA_PLUGIN_NAMESPACE cli=$NIMBRA_CLI\" \"$@\"\n"
        "exit 7\n";
    // The file lies under src/, apart from the directory the host copies to. The returned path is
    // what tests pass to the install command and expect back, spelled the same, in its error
    // messages. The execute bits are needed because the script is started as a program through its
    // #! line.
    std::string path = dir.Write("src/" + name, script);
    ::chmod(path.c_str(), 0755);
    return path;
  }
};

// A well-formed handshake document of a plug-in `name` with namespace `ns`, in the SDK's form.
OrderedValue Document(const std::string& name, const std::string& ns) {
  // The tests below start from this document and change one thing at a time, so it has to be
  // acceptable to the host as it stands: DispatchPassesArgumentsAndExitStatusThrough installs it
  // unchanged. A new rule in the host may therefore need a new member here first.
  OrderedValue version = {{"Major", 1}, {"Minor", 0}, {"Build", 0}};
  // The alias "h" matters to the "alias twice" case, which copies this command under another name
  // and expects the clash to be reported on the alias.
  OrderedValue command = {{"Namespace", ns},
                          {"Name", "hello"},
                          {"Alias", "h"},
                          {"Aliases", nullptr},
                          {"Description", "say hello"},
                          {"Usage", "nimbra " + ns + " hello"},
                          {"Flags", OrderedValue::array()},
                          {"Hidden", false}};
  // The nested braces make one-element arrays of Namespaces and Commands; the refusal cases reach
  // into them with [0]. MinCliVersion 0.1.0 and SDKVersion 0.2.0 lie within what the host accepts,
  // and the version cases raise one number of them to go past the limit.
  return OrderedValue{{"Name", name},
                      {"Aliases", nullptr},
                      {"Version", version},
                      {"MinCliVersion", {{"Major", 0}, {"Minor", 1}, {"Build", 0}}},
                      {"Namespaces", {{{"ParentName", ""}, {"Name", ns}, {"Aliases", nullptr}, {"Description", "x"}}}},
                      {"Commands", {command}},
                      {"SDKVersion", {{"Major", 0}, {"Minor", 2}, {"Build", 0}}}};
}

TEST_F(NimbraTest, InstallsTheRealPluginAndListsItsCommands) {
  auto install = Nimbra({"plugin", "install", support::BuildPath("ovra")});
  ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
  EXPECT_EQ(install.err, "");
  EXPECT_NE(install.out.find("OK\n"), std::string::npos) << install.out;

  // The executable is copied into the plug-in's own directory, byte for byte, executable.
  fs::path copy = ConfigDir() / "plugins" / "ovra" / "ovra";
  // Fatal on purpose: the reads and the permission query below need the file to exist.
  ASSERT_TRUE(fs::exists(copy));
  // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so that a mismatch does not print two
  // whole executables into the test log.
  EXPECT_TRUE(ReadFile(copy) == ReadFile(support::BuildPath("ovra")));
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // The record is read from the file and not through the host, so this pins the stored format:
  // plug-ins are keyed by name under "Plugins", with the path of the copy and the handshake's
  // metadata beside it.
  Value record = base::json::Parse(ReadFile(ConfigDir() / "plugins" / "config.json"));
  ASSERT_TRUE(record.is_object()) << ReadFile(ConfigDir() / "plugins" / "config.json");
  EXPECT_EQ(record["Plugins"]["ovra"]["Location"], copy.string());
  EXPECT_EQ(record["Plugins"]["ovra"]["Metadata"]["SDKVersion"], (Value{{"Build", 0}, {"Major", 0}, {"Minor", 2}}));

  auto list = Nimbra({"plugin", "list"});
  ASSERT_EQ(list.exitStatus, 0) << list.err;
  // Columns are as wide as their longest cell plus three spaces, here 14 + 10 + 14 + 12 = 50
  // before the commands, which is the indent of the rows that carry a further command. The last
  // column is not padded to a common width, but its cells still end in three spaces.
  EXPECT_EQ(list.out,
            "Plugin Name   Version   SDK Version   Namespace   Commands   \n"
            "ovra          0.1.4     0.2.0         ovra        publishbuildrecord (b)   \n"
            "                                                  publishtestrecord (p)   \n"
            "                                                  publishdeployrecord (d)   \n"
            "                                                  evaluategate (g)   \n");

  // Installing again replaces the copy and keeps one record.
  auto again = Nimbra({"plugin", "install", support::BuildPath("ovra")});
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_NE(again.out.find("Replaced ovra 0.1.4 with 0.1.4."), std::string::npos) << again.out;
  // The size counts the members of "Plugins", so a second entry for the same executable under
  // another key would show here.
  EXPECT_EQ(base::json::Parse(ReadFile(ConfigDir() / "plugins" / "config.json"))["Plugins"].size(), 1u);
}

TEST_F(NimbraTest, DispatchPassesArgumentsAndExitStatusThrough) {
  // The fake plug-in is used because its output shows exactly what it was given, which the real
  // one would not.
  std::string plugin = FakePlugin("greeter", base::json::Write(Document("greeter", "greet")));
  auto install = Nimbra({"plugin", "install", plugin});
  ASSERT_EQ(install.exitStatus, 0) << install.err;

  // "a b" must arrive as one argument, which would fail if the host joined the arguments into a
  // shell command. "-x" and "--name" are no options of the host here and must be passed on, not
  // parsed.
  auto run = Nimbra({"greet", "hello", "--name", "a b", "-x"});
  EXPECT_EQ(run.exitStatus, 7);
  // The first line comes from the environment the host sets up. The arguments start with "hello",
  // so the host has taken the namespace off before it starts the plug-in.
  EXPECT_EQ(run.out, "ns=greet cli=nimbra\nhello\n--name\na b\n-x\n");

  auto unknown = Nimbra({"nosuch", "hello"});
  // Status 2 marks a command line the host cannot act on; the refused installation further down
  // ends with 1. Neither can be mistaken for the plug-in's own 7.
  EXPECT_EQ(unknown.exitStatus, 2);
  EXPECT_EQ(unknown.err,
            "nimbra: \"nosuch\" is not a nimbra command or the namespace of an installed plug-in (see 'nimbra help' "
            "and 'nimbra plugin list')\n");

  // Another plug-in may not take a namespace that is already owned.
  std::string rival = FakePlugin("rival", base::json::Write(Document("rival", "greet")));
  // The two plug-ins differ in name and share the namespace "greet", so the refusal rests on the
  // namespace. The greeter must still be installed at this point, which is why the uninstall comes
  // after.
  auto clash = Nimbra({"plugin", "install", rival});
  EXPECT_EQ(clash.exitStatus, 1);
  EXPECT_EQ(clash.err,
            "nimbra: cannot install " + rival + ": namespace \"greet\" already belongs to plug-in \"greeter\"\n");

  auto uninstall = Nimbra({"plugin", "uninstall", "greeter"});
  ASSERT_EQ(uninstall.exitStatus, 0) << uninstall.err;
  EXPECT_FALSE(fs::exists(ConfigDir() / "plugins" / "greeter"));
  // With its owner gone the namespace is unknown again and ends like "nosuch" above, so the record
  // went together with the directory.
  EXPECT_EQ(Nimbra({"greet", "hello"}).exitStatus, 2);
}

TEST_F(NimbraTest, RefusesPluginsThatDoNotAnswerTheHandshakeProperly) {
  // Each call starts from a new valid document and applies one change, so the expected error can
  // be put down to that change. The parameter is generic because every lambda passed in has a type
  // of its own.
  auto edit = [](auto change) {
    OrderedValue d = Document("bad", "bad");
    change(d);
    return base::json::Write(d);
  };
  // `error` comes in two forms, told apart by its first character. A text starting with a space is
  // a failed handshake and follows the path directly; one starting with a colon is a document that
  // was read but refused, and the host puts "cannot install " before the path.
  struct Case {
    const char* name;
    std::string document;
    int handshakeStatus;
    std::string error;  // after "nimbra: " and the path
  };
  // The version cases show how the limits combine: Minor 3 turns SDK 0.2.0 into 0.3.0, one step
  // above the host's maximum, and Major 9 turns the required 0.1.0 into 9.1.0. In "failing
  // handshake" the answer is JSON, yet it is the exit status that gets reported.
  const Case cases[] = {
      {"not json", "hello", 0,
       " is not a nimbra plug-in: its answer to the metadata request is bad: the metadata document is not JSON"},
      {"failing handshake", "{}", 3, " is not a nimbra plug-in: the metadata request ended with status 3"},
      {"wrong type", edit([](OrderedValue& d) { d["Version"]["Major"] = "1"; }), 0,
       " is not a nimbra plug-in: its answer to the metadata request is bad: metadata document: Version.Major is not a 32-bit integer"},
      {"no name", edit([](OrderedValue& d) { d["Name"] = ""; }), 0, ": the plug-in gives no name"},
      {"path in name", edit([](OrderedValue& d) { d["Name"] = "../x"; }), 0,
       ": plug-in name \"../x\" is not usable as a directory name"},
      {"no sdk", edit([](OrderedValue& d) {
         // Version 0.0.0 is treated as no version given, so it gets a message of its own instead
         // of passing as a very old SDK.
         d["SDKVersion"] = {{"Major", 0}, {"Minor", 0}, {"Build", 0}};
       }),
       0, ": plug-in bad does not say which SDK it is built on"},
      {"newer sdk", edit([](OrderedValue& d) { d["SDKVersion"]["Minor"] = 3; }), 0,
       ": plug-in bad is built on SDK 0.3.0; this host supports SDK 0.2.0 at most"},
      {"newer host needed", edit([](OrderedValue& d) { d["MinCliVersion"]["Major"] = 9; }), 0,
       ": plug-in bad needs nimbra 9.1.0 or later; this is nimbra 0.2.0"},
      {"reserved namespace", edit([](OrderedValue& d) { d["Namespaces"][0]["Name"] = "config"; }), 0,
       ": plug-in bad: namespace name \"config\" is a nimbra command"},
      {"no commands", edit([](OrderedValue& d) { d["Commands"] = nullptr; }), 0, ": plug-in bad offers no commands"},
      {"foreign command", edit([](OrderedValue& d) { d["Commands"][0]["Namespace"] = "other"; }), 0,
       ": plug-in bad: command \"hello\" is in namespace \"other\", not in \"bad\""},
      {"alias twice", edit([](OrderedValue& d) {
         d["Commands"].push_back(d["Commands"][0]);
         // The copy is renamed so that the names "hello" and "hi" differ and the shared alias "h"
         // is the one thing left to clash.
         d["Commands"][1]["Name"] = "hi";
       }),
       0, ": plug-in bad: the command name or alias \"h\" is used twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plugin = FakePlugin("bad", c.document, c.handshakeStatus);
    auto r = Nimbra({"plugin", "install", plugin});
    EXPECT_EQ(r.exitStatus, 1);
    bool checkFailure = std::string(c.error).starts_with(":");
    EXPECT_EQ(r.err, "nimbra: " + std::string(checkFailure ? "cannot install " : "") + plugin + c.error + "\n");
    // The cases share one configuration directory, so this also holds for the cases before: a
    // plugins directory left behind by one would make the later ones fail too.
    EXPECT_FALSE(fs::exists(ConfigDir() / "plugins")) << "something was installed";
  }
}

TEST_F(NimbraTest, ConfigWritesBothFilesThroughTheSetters) {
  auto set = Nimbra({"config", "--locale", "de_DE", "--trace", "true", "--color", "false"});
  ASSERT_EQ(set.exitStatus, 0) << set.err;
  // Both files are read because the setters must keep them in step. The switches are stored as the
  // texts "true" and "false", not as JSON booleans, and the comparisons below would fail on a
  // boolean.
  Value main = base::json::Parse(ReadFile(ConfigDir() / "config.json"));
  Value cf = base::json::Parse(ReadFile(ConfigDir() / ".cf" / "config.json"));
  ASSERT_TRUE(main.is_object() && cf.is_object());
  EXPECT_EQ(main["Locale"], "de_DE");
  EXPECT_EQ(main["Trace"], "true");
  EXPECT_EQ(main["ColorEnabled"], "false");
  EXPECT_EQ(main["SDKVersion"], "0.2.0");
  EXPECT_EQ(cf["Locale"], "de_DE");
  EXPECT_EQ(cf["Trace"], "true");
  EXPECT_EQ(cf["ColorEnabled"], "false");

  // NIMBRA_TRACE says false while the file says true, and the table must show true: the command
  // reports what is stored, not what the environment would make of it.
  auto show = Nimbra({"config"}, {{"NIMBRA_TRACE", "false"}});
  ASSERT_EQ(show.exitStatus, 0) << show.err;
  EXPECT_EQ(show.out, "Setting   Value   \nLocale    de_DE   \nTrace     true   \nColor     false   \n");

  // A bad value is refused before anything is written, even when another value was fine.
  auto before = Snapshot(ConfigDir());
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"config", "--locale", "fr_FR", "--color", "maybe"},
       "nimbra: config: --color takes true or false, not \"maybe\"\n"},
      {{"config", "--locale", "xx-not-a-locale"},
       "nimbra: config: \"xx-not-a-locale\" is not a locale (examples: en_US, de_DE, fr_FR, ja_JP, zh_Hans)\n"},
      {{"config", "--bogus"},
       "nimbra: config: The following argument was not expected: --bogus (see 'nimbra config --help')\n"},
  };
  for (const Case& c : cases) {
    auto r = Nimbra(c.args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err, c.error);
    // In the first case fr_FR is a valid locale, so writing settings one by one as they are
    // checked would change Locale from de_DE and show here.
    EXPECT_EQ(Snapshot(ConfigDir()), before);
  }

  auto clear = Nimbra({"config", "--trace", ""});
  ASSERT_EQ(clear.exitStatus, 0) << clear.err;
  EXPECT_EQ(base::json::Parse(ReadFile(ConfigDir() / "config.json"))["Trace"], "");
}

}  // namespace

namespace {

// Logins against the stand-in's token service; its one user has the API key "standin-apikey" and
// the password "standin-password".
class NimbraLoginTest : public NimbraTest {
 protected:
  // A fatal failure in SetUp makes googletest skip the test body, so the tests may use `standin`
  // without checking it. Each test gets a server of its own, and its requests and tokens are not
  // shared.
  void SetUp() override {
    auto started = support::StandIn::Start();
    ASSERT_TRUE(started) << started.error().text;
    standin = std::move(*started);
  }
  std::unique_ptr<support::StandIn> standin;
};

TEST_F(NimbraLoginTest, StoresTheIssuedTokensThroughTheSDK) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string stdinText;
  };
  // The address is known once the server runs, so the table of cases has to be built here at run
  // time.
  const std::string base = standin->BaseURL();
  const Case cases[] = {
      {"api key option", {"login", "-a", base, "--apikey", "standin-apikey"}, {}, ""},
      {"api key variable", {"login"}, {{"IAM_ENDPOINT", base}, {"NIMBRA_API_KEY", "standin-apikey"}}, ""},
      {"password option",
       {"login", "-a", base, "-u", "standin-user@ovralyn.example", "-p", "standin-password"},
       {},
       ""},
      {"password asked", {"login", "-a", base, "-u", "standin-user@ovralyn.example"}, {}, "standin-password\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting without files makes sure the tokens checked below were issued for this case and are
    // not left from the one before.
    fs::remove_all(ConfigDir());
    // Only the last case supplies standard input: it gives a user and no password, so the host has
    // to read the password from there.
    auto r = Nimbra(c.args, c.env, c.stdinText);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("OK\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Logged in as standin-user@ovralyn.example."), std::string::npos) << r.out;
    Value main = base::json::Parse(ReadFile(ConfigDir() / "config.json"));
    ASSERT_TRUE(main.is_object());
    EXPECT_EQ(main["IAMEndpoint"], base);
    // Fatal, because the next line converts the value to a string.
    ASSERT_TRUE(main["IAMToken"].is_string());
    std::string token = main["IAMToken"];
    EXPECT_TRUE(token.starts_with("Bearer ") || token.starts_with("bearer ")) << token;
    EXPECT_FALSE(main["IAMRefreshToken"].get<std::string>().empty());
    // The password never reaches the terminal or the files.
    EXPECT_EQ(r.out.find("standin-password"), std::string::npos);
    EXPECT_EQ(ReadFile(ConfigDir() / "config.json").find("standin-password"), std::string::npos);
  }

  // This logs out the session that the last case of the loop left behind, so the directory must
  // not be cleared after the loop.
  auto out = Nimbra({"logout"});
  ASSERT_EQ(out.exitStatus, 0) << out.err;
  Value main = base::json::Parse(ReadFile(ConfigDir() / "config.json"));
  EXPECT_EQ(main["IAMToken"], "");
  EXPECT_EQ(main["IAMRefreshToken"], "");
}

TEST_F(NimbraLoginTest, RefusedLoginReportsTheServiceAndStoresNothing) {
  const std::string base = standin->BaseURL();
  // Files from an earlier session: they must come out byte for byte the same.
  ASSERT_EQ(Nimbra({"login", "-a", base, "--apikey", "standin-apikey"}).exitStatus, 0);
  ASSERT_EQ(Nimbra({"config", "--locale", "fr_FR"}).exitStatus, 0);
  auto before = Snapshot(ConfigDir());
  // Snapshot returns an empty map for a missing directory, so without this check the comparisons
  // below could hold between two empty maps.
  ASSERT_TRUE(before.count("config.json"));

  auto wrongKey = Nimbra({"login", "-a", base, "--apikey", "not-the-key"});
  EXPECT_EQ(wrongKey.exitStatus, 1);
  EXPECT_TRUE(wrongKey.err.starts_with("nimbra: login failed: ")) << wrongKey.err;
  EXPECT_NE(wrongKey.err.find("ZPNIM0602E"), std::string::npos) << wrongKey.err;
  // One newline in all means the whole failure is reported on a single line.
  EXPECT_EQ(std::count(wrongKey.err.begin(), wrongKey.err.end(), '\n'), 1) << wrongKey.err;
  EXPECT_EQ(Snapshot(ConfigDir()), before);

  auto wrongPassword = Nimbra({"login", "-a", base, "-u", "standin-user@ovralyn.example", "-p", "nope"});
  EXPECT_EQ(wrongPassword.exitStatus, 1);
  EXPECT_TRUE(wrongPassword.err.starts_with("nimbra: login failed: ")) << wrongPassword.err;
  EXPECT_EQ(Snapshot(ConfigDir()), before);

  // A first login that fails creates no file at all.
  fs::remove_all(ConfigDir());
  auto fresh = Nimbra({"login", "-a", base, "--apikey", "not-the-key"});
  EXPECT_EQ(fresh.exitStatus, 1);
  // Asked directly, since a snapshot could not tell a missing directory from an empty one.
  EXPECT_FALSE(fs::exists(ConfigDir()));

  // Command-line mistakes are refused before the service is asked.
  EXPECT_EQ(Nimbra({"login", "--apikey", "k"}).err,
            "nimbra: login: no IAM endpoint: give -a URL (or set IAM_ENDPOINT)\n");
  EXPECT_EQ(Nimbra({"login", "-a", "ftp://x", "--apikey", "k"}).err,
            "nimbra: login: the IAM endpoint \"ftp://x\" is not an http or https URL\n");
  // An API key and a user name together are a mistake in the command line, hence 2; a refusal by
  // the service gives 1.
  EXPECT_EQ(Nimbra({"login", "-a", base, "--apikey", "k", "-u", "u"}).exitStatus, 2);
}

// The token service's error text is the service's to choose: it is printed escaped, as the
// plug-in prints every text from outside, so it can neither set the terminal's title, clear the
// screen, nor forge a line of its own. It once went out raw.
TEST_F(NimbraTest, LoginErrorTextFromTheServiceIsEscaped) {
  // The first body carries its control characters as JSON escapes, which turn into real bytes when
  // the client parses the answer; the second sends the bytes themselves and is not JSON. Its
  // literal is split after \x9b because a hex escape takes in all hex digits that follow, and "31"
  // would become part of it.
  struct Case {
    const char* name;
    std::string body;
    std::string want;  // empty: only the checks that hold for every case
  } cases[] = {
      {"error document",
       R"({"errorCode":"BXNIM0415E","errorMessage":"\u001b]0;pwned\u0007\u001b[2J\nOK\n\u009b31m","errorDetails":""})",
       "nimbra: login failed: Remote server error. Status code: 400, error code: BXNIM0415E, message: "
       "\\x1b]0;pwned\\a\\x1b[2J\\nOK\\n\\u009b31m\n"},
      {"raw answer",
       "\x1b]0;pwned\x07\x1b[2J\nOK\n\xc2\x9b"
       "31m\x9b",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TestHttpServer service;
    // The handler holds `c` by reference, which is sound because the array outlives the server
    // made in this iteration. The route is registered before Start.
    service.Handle("POST", "/identity/token", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
      res.status = 400;
      res.body = c.body;
    });
    service.Start();
    auto r = Nimbra({"login", "-a", service.URL(""), "--apikey", "k"});
    EXPECT_EQ(r.exitStatus, 1);
    // Standard output holds the progress line and nothing else, so no part of the service's text
    // got there.
    EXPECT_EQ(r.out, "Authenticating at " + service.URL("") + "...\n");
    if (!c.want.empty()) {
      EXPECT_EQ(r.err, c.want);
    }
    EXPECT_TRUE(r.err.starts_with("nimbra: login failed: ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
    // The final newline is cut off, so any other control byte fails, newlines included. The type
    // is unsigned so that bytes from 0x80 up compare as 128 and more instead of as negative
    // numbers below 0x20.
    for (unsigned char ch : r.err.substr(0, r.err.size() - 1)) {
      EXPECT_FALSE(ch < 0x20 || ch == 0x7f || (ch >= 0x80 && ch <= 0x9f)) << "byte " << int(ch) << " in " << r.err;
    }
    // Shows that the text was escaped and printed; dropping it would satisfy the byte check as
    // well.
    EXPECT_NE(r.err.find("\\x1b[2J"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(ConfigDir() / "config.json"));
  }
}

// The host hands `nimbra ovra ...` to the installed plug-in. Its help needs nothing more than the
// installation (no login, no toolchain, no broker); a command that runs meets the checks first.
TEST_F(NimbraLoginTest, RunsTheInstalledPluginsHelpAndCommands) {
  ASSERT_EQ(Nimbra({"plugin", "install", support::BuildPath("ovra")}).exitStatus, 0);
  // The three forms are the general page, a command's own --help and a help topic, the last two
  // through the aliases b and g. They run before the login below, so they show that help needs
  // none.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"ovra", "help"}, {"ovra", "b", "--help"}, {"ovra", "help", "g"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto help = Nimbra(args);
    EXPECT_EQ(help.exitStatus, 0) << help.out << help.err;
    EXPECT_NE(help.out.find("USAGE:\n   nimbra ovra "), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
  EXPECT_NE(Nimbra({"ovra", "b", "--help"}).out.find("--branch value, -B value"), std::string::npos);

  // The plug-in's own failures keep their exit status through the host.
  auto notLoggedIn = Nimbra({"ovra", "b", "-B", "main"}, {{"TOOLCHAIN_ID", "tc-1"}});
  EXPECT_EQ(notLoggedIn.exitStatus, 1);
  EXPECT_NE(notLoggedIn.out.find("You are not logged in"), std::string::npos) << notLoggedIn.out;

  ASSERT_EQ(Nimbra({"login", "-a", standin->BaseURL(), "--apikey", "standin-apikey"}).exitStatus, 0);
  auto noToolchain = Nimbra({"ovra", "b", "-B", "main"}, {{"OVRA_BROKER_URL_PROD", standin->BaseURL()}});
  EXPECT_EQ(noToolchain.exitStatus, 1);
  EXPECT_NE(noToolchain.out.find("TOOLCHAIN_ID"), std::string::npos) << noToolchain.out;
  std::map<std::string, std::string> pipeline{{"TOOLCHAIN_ID", "tc-1"}, {"OVRA_BROKER_URL_PROD", standin->BaseURL()}};
  auto missingOption = Nimbra({"ovra", "b", "-B", "main"}, pipeline);
  EXPECT_EQ(missingOption.exitStatus, 1);
  EXPECT_NE(missingOption.out.find("repositoryurl flag not specified"), std::string::npos) << missingOption.out;
}

}  // namespace
