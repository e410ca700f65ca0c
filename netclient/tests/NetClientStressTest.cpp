// Thousands of starts and stops in random order against a peer that keeps dropping connections:
// never two workers, never a hang, no module left behind.
#include <gtest/gtest.h>

#include <random>

#include "NetClientHarness.h"
#include "TestPeer.h"

namespace jtest::net {
namespace {

TEST(NetClientStress, RandomEnableDisableResetDestroyAgainstAFlappingPeer) {
  TestPeer::Options options;
  options.flap = true;
  options.acknowledge = true;
  options.greeting = std::string(1, '\x02');
  TestPeer peer(options);

  const int before = ProbedNetClient::instances;
  auto harness = std::make_unique<NetClientHarness>(std::make_unique<ProbedNetClient>(), 2);
  harness->target(peer.port());
  std::minstd_rand random(20240607);
  int mostRunning = 0;
  int workersStarted = 0;
  auto retire = [&](NetClientHarness& h) {
    auto* probe = static_cast<ProbedNetClient*>(h.net);
    mostRunning = std::max(mostRunning, probe->mostRunning.load());
    workersStarted += probe->runs;
  };

  constexpr int kCycles = 10000;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    switch (random() % 8) {
      case 0:
      case 1: {
        // Now and then give the worker time to get somewhere before the next blow: connected,
        // ended, or through one more connect attempt (after a flap the next one is paced).
        auto* probe = static_cast<ProbedNetClient*>(harness->net);
        const std::size_t attempts = probe->attemptTimes().size();
        harness->enable(1);
        jtest::eventually([&] {
          return harness->net->state == 2 || !harness->net->isWorkerAlive() ||
                 probe->attemptTimes().size() > attempts;
        }, std::chrono::milliseconds(100));
        break;
      }
      case 2:
        harness->enable(1);
        break;
      case 3:
      case 4:
        harness->enable(0);
        break;
      case 5:
        harness->net->reset();
        break;
      case 6:
        harness->sendData(static_cast<int>(random() % 2), "payload");
        break;
      case 7:
        retire(*harness);
        harness.reset();  // destroys the module whatever it is doing
        harness = std::make_unique<NetClientHarness>(std::make_unique<ProbedNetClient>(), 2);
        harness->target(peer.port());
        break;
    }
    // Let deliveries of the worker through now and then, as a running host would.
    if (cycle % 16 == 0) harness->runtime.runPending();
  }
  harness->enable(0);
  EXPECT_EQ(harness->net->state, 0);
  EXPECT_FALSE(harness->net->isWorkerAlive());
  retire(*harness);
  harness.reset();

  EXPECT_EQ(mostRunning, 1);
  EXPECT_GT(workersStarted, 100);  // the cycles really started workers
  EXPECT_GT(peer.connectionCount(), 100);
  EXPECT_EQ(ProbedNetClient::instances, before);
}

}  // namespace
}  // namespace jtest::net
