/*
 * Checks what the plug-in tells the host about itself. A helper drives the SDK's start routine
 * with the metadata request and captures the document it writes; one test compares that document
 * byte for byte with the handwritten text, and the next parses it and checks selected parts, which
 * makes a structural mistake easier to place. The last test calls GetMetadata directly, to see the
 * values before the handshake completes them. A change to a version, command, flag or description
 * therefore needs the matching edit in the expected text.
 */
#include "plugin/ovra_plugin.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// The handshake document, written out by hand from the plug-in's metadata and its four command
// entries: order of members and commands, every text, HasValue and null are part of the contract.
const std::string kHandshake =
    R"({"Name":"ovra","Aliases":null,"Version":{"Major":0,"Minor":1,"Build":4},)"
    R"("MinCliVersion":{"Major":0,"Minor":1,"Build":4},)"
    R"("Namespaces":[{"ParentName":"","Name":"ovra","Aliases":null,"Description":"Integrate with Ovralyn )"
    R"(service"}],)"
    R"("Commands":[)"
    R"({"Namespace":"ovra","Name":"publishbuildrecord","Alias":"b","Aliases":null,)"
    R"("Description":"publish build record to Ovralyn",)"
    R"("Usage":"nimbra ovra publishbuildrecord --branch BRANCH --repositoryurl REPOSITORYURL --commitid )"
    R"(COMMITID --status STATUS --buildnumber BUILDNUMBER --logicalappname LOGICALAPPNAME [--joburl )"
    R"(JOBURL]",)"
    R"("Flags":[)"
    R"({"Name":"branch, B","Description":"Required, The repository branch on which the build is being )"
    R"(performed.","HasValue":true,"Hidden":false},)"
    R"({"Name":"repositoryurl, R","Description":"Required, The url of the git )"
    R"(repository.","HasValue":true,"Hidden":false},)"
    R"({"Name":"commitid, C","Description":"Required, The git commit id.","HasValue":true,"Hidden":false},)"
    R"({"Name":"status, S","Description":"Required, The build status. Acceptable values: )"
    R"(pass/fail","HasValue":true,"Hidden":false},)"
    R"({"Name":"buildnumber, N","Description":"Required, Any string that identifies the )"
    R"(build.","HasValue":true,"Hidden":false},)"
    R"({"Name":"logicalappname, L","Description":"Required, Name of the )"
    R"(application","HasValue":true,"Hidden":false},)"
    R"({"Name":"joburl, J","Description":"Optional, The url to the job's build )"
    R"(logs","HasValue":true,"Hidden":false}],)"
    R"("Hidden":false},)"
    R"({"Namespace":"ovra","Name":"publishtestrecord","Alias":"p","Aliases":null,)"
    R"("Description":"publish test record to Ovralyn",)"
    R"("Usage":"nimbra ovra publishtestrecord --filelocation FILELOCATION --type TYPE --buildnumber )"
    R"(BUILDNUMBER --logicalappname LOGICALAPPNAME [--drilldownurl DRILLDOWNURL] [--env ENV] [--sqtoken )"
    R"(SONARQUBE_TOKEN]",)"
    R"("Flags":[)"
    R"({"Name":"filelocation, F","Description":"Required, The location of the test results that you want )"
    R"(to upload. This can be a single file, an entire directory, or multiple files that match a wildcard )"
    R"(expression.","HasValue":true,"Hidden":false},)"
    R"({"Name":"type, T","Description":"Required, The type of test results that you want to upload. The )"
    R"(value can be code for code coverage, unittest for unit tests, fvt for FVT tests, staticsecurityscan )"
    R"(for static security scans, dynamicsecurityscan for dynamic app scans, sonarqube for SonarQube )"
    R"(scans, and scanwarden for Scanwarden scans. In addition to these types you can also use a custom )"
    R"(quality data set tag to upload test results of different type.","HasValue":true,"Hidden":false},)"
    R"({"Name":"buildnumber, N","Description":"Required, Any string that identifies the )"
    R"(build.","HasValue":true,"Hidden":false},)"
    R"({"Name":"logicalappname, L","Description":"Required, Name of the )"
    R"(application","HasValue":true,"Hidden":false},)"
    R"({"Name":"drilldownurl, U","Description":"Optional, A URL where more information about the test )"
    R"(results can be found. If this URL is invalid, the option is )"
    R"(ignored.","HasValue":true,"Hidden":false},)"
    R"({"Name":"env, E","Description":"Optional, The environment name to associate with the test results. )"
    R"(This option is ignored for unit tests, code coverage tests, and static security )"
    R"(scans.","HasValue":true,"Hidden":false},)"
    R"({"Name":"sqtoken, K","Description":"Optional, This is a SonarQube token. This flag is valid only if )"
    R"(the type specified is sonarqube. It is used by the CLI to pull additional information from the )"
    R"(SonarQube server.","HasValue":true,"Hidden":false}],)"
    R"("Hidden":false},)"
    R"({"Namespace":"ovra","Name":"publishdeployrecord","Alias":"d","Aliases":null,)"
    R"("Description":"publish deploy record to Ovralyn",)"
    R"("Usage":"nimbra ovra publishdeployrecord --env ENV --status STATUS --joburl JOBURL --buildnumber )"
    R"(BUILDNUMBER --logicalappname LOGICALAPPNAME [--appurl APPURL]",)"
    R"("Flags":[)"
    R"({"Name":"env, E","Description":"Required, The environment where the pipeline job deployed the )"
    R"(app.","HasValue":true,"Hidden":false},)"
    R"({"Name":"status, S","Description":"Required, The deployment status. This value must be either pass )"
    R"(or fail.","HasValue":true,"Hidden":false},)"
    R"({"Name":"joburl, J","Description":"Required, The URL to the job's deployment )"
    R"(logs.","HasValue":true,"Hidden":false},)"
    R"({"Name":"buildnumber, N","Description":"Required, Any string that identifies the )"
    R"(build.","HasValue":true,"Hidden":false},)"
    R"({"Name":"logicalappname, L","Description":"Required, Name of the )"
    R"(application","HasValue":true,"Hidden":false},)"
    R"({"Name":"appurl, A","Description":"Optional, The URL where the deployed app is )"
    R"(running.","HasValue":true,"Hidden":false}],)"
    R"("Hidden":false},)"
    R"({"Namespace":"ovra","Name":"evaluategate","Alias":"g","Aliases":null,)"
    R"("Description":"evaluate Ovralyn gate policy",)"
    R"("Usage":"nimbra ovra evaluategate --policy POLICY --buildnumber BUILDNUMBER --logicalappname )"
    R"(LOGICALAPPNAME [--forcedecision] [--ruletype RULETYPE]",)"
    R"("Flags":[)"
    R"({"Name":"policy, P","Description":"Required, The name of the policy that the gate uses to make its )"
    R"(decision.","HasValue":true,"Hidden":false},)"
    R"({"Name":"buildnumber, N","Description":"Required, Any string that identifies the )"
    R"(build.","HasValue":true,"Hidden":false},)"
    R"({"Name":"logicalappname, L","Description":"Required, Name of the )"
    R"(application","HasValue":true,"Hidden":false},)"
    R"({"Name":"forcedecision, D","Description":"Optional, Set the value to true to cause the process to )"
    R"(exit with an error code, if the policy evaluation fails. The value defaults to false if this option )"
    R"(is not specified.","HasValue":false,"Hidden":false},)"
    R"({"Name":"ruletype, E","Description":"Optional, A rule type to consider. If you include this option, )"
    R"(only rules of this type are considered in the decision-making process. The value can be code for )"
    R"(code coverage, unittest for unit tests, fvt for FVT tests, staticsecurityscan for static security )"
    R"(scans, dynamicsecurityscan for dynamic app scans, and sonarqube for SonarQube )"
    R"(scans.","HasValue":true,"Hidden":false}],)"
    R"("Hidden":false}],)"
    R"("SDKVersion":{"Major":0,"Minor":2,"Build":0}})";

// Returns the document written for a metadata request, using a new plug-in object on each call so
// that the tests share no state. If nothing was written the result is an empty string, which makes
// the callers fail on their own checks instead of reading a missing element.
std::string Handshake() {
  OvraPlugin plugin;
  std::vector<std::string> written;
  // The two callbacks stand in for the outside world. The first copies each written document into
  // a string of its own, since a view need not outlive the call. The second takes the place of
  // running a command: it records a failure if the request is mistaken for a command, where the
  // real Run would end the whole test process.
  sdk::plugin::StartWithArgs(
      plugin, {"SendMetadata"}, [&](std::string_view doc) { written.emplace_back(doc); },
      [](sdk::plugin::Plugin&, const std::vector<std::string>&) { ADD_FAILURE() << "command run started"; });
  // The host is to get one document in one write, so a second write fails here even if the first
  // was correct. EXPECT is used because the ASSERT macros return without a value and cannot stand
  // in a function that returns a string.
  EXPECT_EQ(written.size(), 1u);
  return written.empty() ? "" : written.front();
}

// Compares text, not parsed values, so member order, spacing and the difference between null and
// an empty list all count. A parsed comparison could let a reordered member through.
TEST(OvraPlugin, HandshakeBytesAreExactlyTheDocument) { EXPECT_EQ(Handshake(), kHandshake); }

// Looks at the same document through the parser. It repeats part of the byte comparison on
// purpose: when that one fails on a long string, these checks tell whether the namespace, the
// command order or a flag's kind has changed.
TEST(OvraPlugin, HandshakeStructure) {
  base::json::Value doc = base::json::Parse(Handshake());
  // Stops the test here if the text was not valid JSON, as with the empty string of a failed
  // handshake; the lookups below need a parsed object.
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_TRUE(doc["Aliases"].is_null());
  // Fatal as well, because the next lines index element 0.
  ASSERT_EQ(doc["Namespaces"].size(), 1u);
  EXPECT_EQ(doc["Namespaces"][0]["ParentName"], "");
  EXPECT_TRUE(doc["Namespaces"][0]["Aliases"].is_null());
  // Collected over all commands and compared after the loop, so one failure message shows the
  // complete list in document order.
  std::vector<std::string> names, switches;
  for (const auto& command : doc["Commands"]) {
    names.push_back(command["Name"]);
    EXPECT_TRUE(command["Aliases"].is_null());
    EXPECT_EQ(command["Namespace"], std::string(PluginName));
    // A flag without a value is a switch. Its Name holds the long and the short form in one
    // string, so the entry collected for the gate command is "forcedecision, D", not
    // "forcedecision".
    for (const auto& flag : command["Flags"]) {
      if (!flag["HasValue"].get<bool>()) switches.push_back(flag["Name"]);
    }
  }
  // Vector equality checks order and count too: a fifth command, or two swapped ones, fails even
  // though each entry on its own is well formed.
  EXPECT_EQ(names, (std::vector<std::string>{"publishbuildrecord", "publishtestrecord", "publishdeployrecord",
                                             "evaluategate"}));
  // The other flags must all report HasValue true. If one lost it, its name would appear here as
  // an extra element.
  EXPECT_EQ(switches, std::vector<std::string>{"forcedecision, D"});
}

// Calls the plug-in without the handshake, which separates what GetMetadata sets from what the SDK
// adds on the way out.
TEST(OvraPlugin, GetMetadataLeavesTheSdkVersionToTheHandshake) {
  OvraPlugin plugin;
  sdk::plugin::PluginMetadata m = plugin.GetMetadata();
  // Zero here but 0.2.0 in the handshake document: the difference is the part the handshake fills
  // in.
  EXPECT_EQ(m.SDKVersion, (sdk::plugin::VersionType{0, 0, 0}));
  // The same version appears in the handshake text as Major 0, Minor 1, Build 4, so raising it
  // means changing both places.
  EXPECT_EQ(m.Version.String(), "0.1.4");
  EXPECT_EQ(m.MinCliVersion, m.Version);
  // With no aliases set, the list holds the plug-in's name alone.
  EXPECT_EQ(m.NameAndAliases(), std::vector<std::string>{"ovra"});
}

}  // namespace
}  // namespace ovra
