// The listen loop's thread ends when told, whenever it is told: before the loop has begun (a
// run shorter than the time the thread took to start), or while pages are being served.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>

#include "JTestSupport.h"
#include "ServerThread.h"

using namespace jhost;

namespace {

constexpr auto kDeadline = std::chrono::seconds(20);

TEST(ServerThread, AStopThatComesBeforeTheListenLoopHasBegunStillEndsIt) {
  httplib::Server server;
  ASSERT_GT(server.bind_to_any_port("127.0.0.1"), 0);
  std::atomic<ServerThread*> thread{nullptr};
  // The thread is held before its loop until the stop has been asked for.
  ServerThread listening(server, [&thread] {
    jtest::eventually([&] { return thread.load() != nullptr && thread.load()->stopAsked(); }, kDeadline);
  });
  thread = &listening;
  std::future<void> stopped = std::async(std::launch::async, [&listening] { listening.stop(); });
  const bool ended = stopped.wait_for(kDeadline) == std::future_status::ready;
  if (!ended) server.stop();  // the loop runs by now: let the test end, failed
  EXPECT_TRUE(ended) << "the stop was lost and the listen loop runs on";
}

TEST(ServerThread, StopEndsALoopThatServesAndASecondStopReturnsAtOnce) {
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  ServerThread listening(server);
  httplib::Client client("127.0.0.1", port);
  const auto answer = client.Get("/");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "ok");
  listening.stop();
  listening.stop();
  EXPECT_FALSE(server.is_running());
}

}  // namespace
