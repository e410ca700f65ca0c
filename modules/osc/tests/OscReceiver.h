// A receiver for the tests: liblo's server side on a port liblo picks (or one given), recording every message
// it gets (with the time tag of the bundle that carried it, if any) in arrival order.
#pragma once

#include <lo/lo.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

struct ReceivedMessage {
  std::string path;
  std::string types;
  std::vector<float> floats;
  std::vector<int> integers;
  bool inBundle = false;
  lo_timetag stamp{0, 0};  // the bundle's, when inBundle
};

class OscReceiver {
 public:
  // On `port`, or on one liblo picks when 0. Throws std::runtime_error when the port cannot be had.
  explicit OscReceiver(int port = 0);
  ~OscReceiver();
  OscReceiver(const OscReceiver&) = delete;
  OscReceiver& operator=(const OscReceiver&) = delete;

  int port() const { return port_; }
  std::vector<ReceivedMessage> messages() const;
  // True once `count` messages have come, false when `timeout` passed first.
  bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

 private:
  static int onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message message,
                       void* self);
  static int onBundleStart(lo_timetag stamp, void* self);
  static int onBundleEnd(void* self);

  lo_server_thread thread_ = nullptr;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<ReceivedMessage> messages_;  // guarded by mutex_
  bool inBundle_ = false;                  // receiver thread only
  lo_timetag bundleStamp_{0, 0};           // receiver thread only
};

// The time tag as seconds since 1900, for comparing.
double tagSeconds(lo_timetag tag);
