// ovralyn-standin: the loopback stand-in for the remote services (see service.h for the routes).
//
// Listens on 127.0.0.1 only, on the port given or one the system picks, and prints
// "listening on 127.0.0.1:PORT" as the first line of standard output. Stops on SIGINT or SIGTERM
// or on POST /_standin/shutdown. Diagnostics go to standard error.
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "loopback/http_server.h"
#include "loopback/tls.h"
#include "service.h"
#include "token_service.h"

namespace {

// "KIND=VALUE" with a known kind.
bool SplitKind(const std::string& spec, std::string& kind, std::string& value) {
  size_t eq = spec.find('=');
  if (eq == std::string::npos) return false;
  kind = spec.substr(0, eq);
  value = spec.substr(eq + 1);
  for (const char* k : standin::kKinds)
    if (kind == k) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  standin::Settings settings;
  int port = 0;
  std::vector<std::string> answers, answerBodies, answerLocations;
  std::string token, sonarToken, reportTask, projectKey = "demo";
  // HTTPS when both are given (tests make a throw-away CA to check the certificate verification
  // of the plug-in's transport).
  struct {
    std::string cert, key;
  } tls;

  CLI::App app{"Loopback stand-in for the Ovralyn service and a SonarQube server"};
  app.add_option("--port", port, "port to listen on (default: chosen by the system)");
  app.add_option("--journal", settings.journal, "JSON-lines file that keeps stored records across runs");
  app.add_option("--token", token, "the only Authorization value the service accepts (default: any non-empty)");
  app.add_option("--sonar-token", sonarToken, "the SonarQube token expected in Basic authorisation");
  app.add_option("--envid", settings.envid, "the envid of the discovery answer");
  std::string kinds;
  for (const char* k : standin::kKinds) kinds += std::string(kinds.empty() ? "" : ", ") + k;
  app.add_option("--answer", answers, "KIND=STATUS: answer that route kind with this status; KIND is one of " + kinds)
      ->take_all();
  app.add_option("--answer-body", answerBodies,
                 "KIND=TEXT: answer that route kind with this raw body (KIND as for --answer)")
      ->take_all();
  app.add_option("--answer-location", answerLocations, "KIND=URL: answer that route kind with this Location header")
      ->take_all();
  app.add_option("--sonar-polls", settings.sonarPolls, "task polls answered IN_PROGRESS before SUCCESS");
  app.add_option("--sonar-gate", settings.sonarGate, "quality gate status (OK, WARN, ERROR)");
  app.add_option("--sonar-issues", settings.sonarIssues, "number of open issues reported");
  app.add_option("--sonar-page-size", settings.sonarPageSize,
                 "issues per page of the issues search whatever its ps asks (default: as asked)");
  app.add_option("--report-task", reportTask, "write a scanner report-task file for this server to this path");
  app.add_option("--project-key", projectKey, "project key of the report-task file");
  standin::TokenSettings tokenSettings;
  standin::AddTokenOptions(app, tokenSettings);
  app.add_option("--tls-cert", tls.cert, "serve HTTPS with this PEM certificate chain (with --tls-key)");
  app.add_option("--tls-key", tls.key, "the PEM private key of --tls-cert");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (!token.empty()) settings.token = token;
  if (!sonarToken.empty()) settings.sonarToken = sonarToken;
  for (const auto& spec : answers) {
    std::string kind, value;
    if (!SplitKind(spec, kind, value) || value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
      std::cerr << "standin: --answer wants KIND=STATUS with a known kind, got " << spec << "\n";
      return 2;
    }
    settings.answers[kind].status = std::stoi(value);
  }
  for (const auto& spec : answerBodies) {
    std::string kind, value;
    if (!SplitKind(spec, kind, value)) {
      std::cerr << "standin: --answer-body wants KIND=TEXT with a known kind, got " << spec << "\n";
      return 2;
    }
    settings.answers[kind].body = value;
  }
  for (const auto& spec : answerLocations) {
    std::string kind, value;
    if (!SplitKind(spec, kind, value) || value.empty()) {
      std::cerr << "standin: --answer-location wants KIND=URL with a known kind, got " << spec << "\n";
      return 2;
    }
    settings.answers[kind].location = value;
  }

  // Signals are taken by one thread with sigwait, so the server threads never see them. A peer
  // that goes away while TLS writes to it must not end the process.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  standin::Service service(settings);
  if (auto r = service.LoadJournal(); !r) {
    std::cerr << "standin: " << r.error().text << "\n";
    return 1;
  }
  // A kept-alive connection waits a minute for its next request: longer than any pause of the
  // plug-in between two requests on one connection (the SonarQube wait's 5 s), so that no request
  // meets a connection that the stand-in is closing at that very moment. Servers that close idle
  // connections sooner are the tests' own (tests/support).
  loopback::HttpServer::Limits limits;
  limits.idle = std::chrono::seconds(60);
  loopback::HttpServer server(limits);
  const bool https = !tls.cert.empty() || !tls.key.empty();
  if (https) {
    if (tls.cert.empty() || tls.key.empty()) {
      std::cerr << "standin: --tls-cert and --tls-key go together\n";
      return 2;
    }
    auto streams = loopback::TLSStreams(tls.cert, tls.key);
    if (!streams) {
      std::cerr << "standin: " << streams.error().text << "\n";
      return 2;
    }
    server.SetStreams(std::move(*streams));
  }
  auto bound = server.Listen(port);
  if (!bound) {
    std::cerr << "standin: cannot listen on 127.0.0.1" << (port ? ":" + std::to_string(port) : "") << ": "
              << bound.error().text << "\n";
    return 1;
  }
  std::string base = std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(*bound);

  // A stop asked for (the shutdown route, a signal) wakes the main thread, which stops the server.
  std::mutex mu;
  std::condition_variable asked;
  bool stop = false;
  auto askStop = [&] {
    {
      std::lock_guard<std::mutex> lock(mu);
      stop = true;
    }
    asked.notify_all();
  };
  standin::TokenService tokens(tokenSettings);
  tokens.Install(server);  // before the service's catch-all routes
  service.Install(server, base, askStop);
  if (!reportTask.empty()) {
    FILE* f = std::fopen(reportTask.c_str(), "w");
    std::string text = service.ReportTask(projectKey);
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
      std::cerr << "standin: cannot write " << reportTask << "\n";
      return 1;
    }
  }

  std::thread signals([&stopSignals, &askStop] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    askStop();
  });
  server.Start();
  std::printf("listening on 127.0.0.1:%d\n", *bound);
  std::fflush(stdout);
  {
    std::unique_lock<std::mutex> lock(mu);
    asked.wait(lock, [&] { return stop; });
  }
  // Requests held by --iam-never-answer are let go first: the server waits for its handlers.
  tokens.Release();
  // The requests being answered finish (within a grace period); idle kept-alive connections close.
  server.Stop(std::chrono::seconds(5));
  // Wake the signal thread when the server stopped for another reason.
  pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}
