#include "plugin/commands/evaluate_gate.h"

#include "base/json.h"
#include "base/printable.h"
#include "base/url.h"
#include "plugin/commands/plain_output.h"
#include "plugin/commands/record_url.h"
#include "plugin/ovra/environment.h"
#include "plugin/ovra/http_request.h"
#include "plugin/ovra/retry.h"
#include "plugin/ovra/run_report.h"
#include "sdk/terminal/ui.h"
#include "sdk/trace/logger.h"

namespace ovra::commands {
namespace {

// What a 200 answer must hold; otherwise a description naming everything missing.
struct Decision {
  std::string id;
  bool proceed = false;
};

// Takes the two members only when they have the right JSON type, so a wrong type counts as
// missing. For example, {"decision_id":"d1","contents":{"proceed":"true"}} fails with the message
// about contents.proceed, because "true" in quotes is text and not a boolean.
base::Result<Decision> ReadDecision(const base::json::Value& body) {
  auto id = body.find("decision_id");
  const bool hasID = id != body.end() && id->is_string();
  auto contents = body.find("contents");
  // A pointer rather than a bool, so that a missing member (null) stays distinct from a decision
  // of false. It points into body and is read before the function returns.
  const base::json::Value* proceed = nullptr;
  if (contents != body.end() && contents->is_object()) {
    auto p = contents->find("proceed");
    if (p != contents->end() && p->is_boolean()) proceed = &*p;
  }
  if (!hasID && !proceed)
    return base::Fail("the answer has no text \"decision_id\" and no boolean \"contents.proceed\"");
  if (!hasID) return base::Fail("the answer has no text \"decision_id\"");
  if (!proceed) return base::Fail("the answer has no boolean \"contents.proceed\"");
  // Both members are known to be present here, which is what makes the two dereferences valid.
  return Decision{id->get<std::string>(), proceed->get<bool>()};
}

}  // namespace

std::vector<sdk::cli::Flag> EvaluateGateFlags() {
  using sdk::cli::Flag;
  return {
      Flag::Text("policy, P", "Required, The name of the policy that the gate uses to make its decision."),
      Flag::Text("buildnumber, N", kBuildNumberHelp),
      Flag::Text("logicalappname, L", kLogicalAppNameHelp),
      Flag::Switch("forcedecision, D",
                   "Optional, Set the value to true to cause the process to exit with an error code, if the policy "
                   "evaluation fails. The value defaults to false if this option is not specified."),
      Flag::Text("ruletype, E",
                 "Optional, A rule type to consider. If you include this option, only rules of this type are "
                 "considered in the decision-making process. The value can be code for code coverage, unittest for "
                 "unit tests, fvt for FVT tests, staticsecurityscan for static security scans, dynamicsecurityscan "
                 "for dynamic app scans, and sonarqube for SonarQube scans."),
  };
}

bool WantsForcedDecision(const sdk::cli::FlagView& flags) {
  return flags.CommandName() == "evaluategate" && flags.Bool("forcedecision");
}

base::Result<> RunEvaluateGate(sdk::cli::FlagView& flags, Context& context) {
  auto started = StartCommand("evaluategate", {"policy", "logicalappname", "buildnumber"}, flags, context);
  if (!started) return std::unexpected(started.error());
  auto& ui = *started;
  context.LogicalAppName = flags.String("logicalappname");
  context.BuildNumber = flags.String("buildnumber");

  // With --forcedecision the step passes only on a decision to proceed: every ending without one
  // (no answer, an error status, an answer without a decision, an unusable URL) fails it, with a
  // status of its own (4) so that a pipeline can ask again where a negative decision (1) is final.
  // Without the switch these are reported and end in success.
  const bool forced = flags.Bool("forcedecision");
  const base::Result<> ending = forced ? base::Result<>(std::unexpected(ErrNoDecision())) : base::Result<>{};

  auto gate = base::url::Parse(context.GateserviceURL);
  if (!gate) {
    ui->Failed("ovra: Internal error invalid Gateservice URL");
    return ending;
  }
  if (std::string ruleType = flags.String("ruletype"); !ruleType.empty()) {
    base::url::Values query = gate->Query();
    query["lifecycle_stage_names"] = {ruleType};
    gate->RawQuery = base::url::EncodeQuery(query);
  }
  std::string url = AppendPath(*gate, "/api/v5" + ArtifactPath(context.ToolchainID, context.LogicalAppName) + "/" +
                                          RecordSegment(context.BuildNumber) + "/policies/" +
                                          PlainSegment(flags.String("policy")) + "/decisions");

  GateReport* said = context.Report ? context.Report->Gate() : nullptr;
  if (context.DryRun) {
    SayPlain("ovra: dry run: the gate would be asked about policy " + base::Printable(flags.String("policy")));
    ui->Ok();
    if (said) said->outcome = "skipped";
    return {};
  }

  // Asking the gate for a decision changes no record, so asking again is safe: the request is sent
  // again like the service's GET requests, although its method is POST.
  HTTPResult r = SendWithRetries(context, Effect::kQuery, "POST", url, context.IamToken, base::http::Body{});
  if (r.Err) {
    ui->Failed("ovra: Failed to evaluate gate, %s", {base::Printable(r.Err->text)});
    return ending;
  }
  if (r.StatusCode != 200) {
    auto error = r.Body.find("error");
    ui->Failed("ovra: Failed to evaluate gate, %s",
               {base::Printable(base::json::Notation(error == r.Body.end() ? base::json::Value() : *error))});
    return ending;
  }
  auto decision = ReadDecision(r.Body);
  if (!decision) {
    ui->Failed(
        "ovra: Failed to evaluate gate, %s: %s",
        {base::Printable(decision.error().text), base::Printable(base::json::Notation(ErrorMemberOnly(r.Body)))});
    return ending;
  }
  if (said) {
    said->decisionID = decision->id;
    said->proceed = decision->proceed;
    said->outcome = decision->proceed ? "proceed" : "stop";
  }

  auto console = base::url::Parse(context.ControlCenterURL);
  if (!console) {
    ui->Failed("ovra: Internal error invalid ControlCenter URL");
    return ending;
  }
  auto report = base::url::Parse("https://" + console->Hostname());
  if (!report) {
    ui->Failed("ovra: Internal error failed to parse ControlCenter URL");
    return ending;
  }
  report->Path = "/devops/ovralyn/decisionreport";
  report->RawPath.clear();
  report->RawQuery = "reportId=" + base::url::QueryEscape(decision->id) +
                     "&toolchainId=" + base::url::QueryEscape(context.ToolchainID);

  if (said) said->reportURL = report->String();
  const std::string stars(78, '*');
  SayPlain(stars);
  SayPlain("Check Gate report here -  " + report->String());
  SayPlain(std::string("Gate decision to proceed is:  ") + (decision->proceed ? "true" : "false"));
  SayPlain(stars);

  if (forced && !decision->proceed) {
    ui->Failed("ovra: Failed");
    return std::unexpected(ErrExit());
  }
  ui->Ok();
  return {};
}

}  // namespace ovra::commands
