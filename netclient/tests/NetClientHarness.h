// A socket client in a real runtime: a source feeding its inputs, a sink on its outputs, and a
// record of the state at each of its repaints.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JNetClientObj.h"
#include "Runtime.h"
#include "JTestSupport.h"

namespace jtest::net {

// Source ports: 0 enable, 1 channel count, 2 + k data for input in-k.
constexpr int kDataInputs = 4;
// Sink inputs, one for each of the first outputs.
constexpr int kSinkInputs = 4;

class NetClientHarness {
 public:
  // `module` defaults to a clone of the registered class; `channels` is set before linking, so
  // that the data inputs and outputs to be linked exist.
  explicit NetClientHarness(std::unique_ptr<JNetClientObj> module = nullptr, int channels = kDataInputs);
  ~NetClientHarness();

  // Points the module at 127.0.0.1:`port` the way a user does, through its properties.
  void target(int port, const std::string& address = "127.0.0.1");

  void enable(int value);
  void setCount(int value);
  // Sends `bytes` on data input in-`channel` and delivers it.
  void sendData(int channel, const std::string& bytes);
  void linkOutput(int output, int sinkInput);

  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  bool waitForState(int state, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

  // States the module was in at each full repaint (repaint(), not repaintView of port areas).
  std::vector<int> repaintStates() const;
  void clearRepaints();

  jhost::Runtime runtime;
  JTestSourceObj* source = nullptr;
  JNetClientObj* net = nullptr;
  JTestSinkObj* sink = nullptr;

 private:
  mutable std::mutex mutex_;
  std::vector<int> repaintStates_;
};

// A full property edit as the host makes it: the module's own property list, one value changed.
unsigned char setProperty(JNetClientObj& module, const std::string& name, const std::string& value);

}  // namespace jtest::net

namespace jtest::net {

// A socket client that watches its own worker: how many run at once, how many passes and
// connect attempts it made and when, and an optional hook into each build.
class ProbedNetClient : public JNetClientObj {
 public:
  ProbedNetClient();
  ~ProbedNetClient() override;

  void run() override;
  void createSocket() override;
  unsigned char connectSocket() override;

  std::vector<std::chrono::steady_clock::time_point> attemptTimes() const;

  std::atomic<int> running{0};
  std::atomic<int> mostRunning{0};
  std::atomic<int> runs{0};
  std::atomic<int> builds{0};
  // Called at the start of each build with its number (1 for the first); may throw JException*.
  std::function<void(int)> onBuild;

  static std::atomic<int> instances;

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> attempts_;
};

}  // namespace jtest::net
