// The stand-in's connection threads. The server library keeps an idle kept-alive connection open
// for its keep-alive time (5 s) and, with its own thread pool, waits for every such connection when
// it stops: every test that stopped the stand-in waited 5 s. This queue runs each connection on
// its own thread and, when the server stops, waits only for the requests being answered (at most
// `grace`); the process then ends, which closes the idle connections.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace standin {

class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::chrono::milliseconds grace = std::chrono::seconds(5)) : grace_(grace) {}

  // Counts a request from the moment its handler starts until its answer was written; install
  // with Track(server) before the server listens.
  static void Track(httplib::Server& server) {
    // A request is routed and answered on its connection's thread; answers written without
    // routing (a request that does not parse) were never counted.
    static thread_local bool counted = false;
    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
      counted = true;
      Busy(+1);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_logger([](const httplib::Request&, const httplib::Response&) {
      if (!counted) return;
      counted = false;
      Busy(-1);
    });
  }

  void enqueue(std::function<void()> fn) override {
    // Detached: a connection idle between requests is never waited for.
    std::thread([fn = std::move(fn)] { fn(); }).detach();
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(State().mu);
    State().idle.wait_for(lock, grace_, [] { return State().busy <= 0; });
  }

 private:
  struct Shared {
    std::mutex mu;
    std::condition_variable idle;
    int busy = 0;
  };
  static Shared& State() {
    static Shared* s = new Shared();  // never destroyed: detached threads may still reach it at exit
    return *s;
  }
  static void Busy(int delta) {
    {
      std::lock_guard<std::mutex> lock(State().mu);
      State().busy += delta;
    }
    State().idle.notify_all();
  }

  std::chrono::milliseconds grace_;
};

}  // namespace standin
