/*
 * Runs a liblo server on its own thread and turns what arrives into a list that a test thread can
 * wait on and copy. Bundle callbacks leave their state in two fields, which the message callback
 * copies into each record before appending it under the mutex and waking waiters.
 */
#include "OscReceiver.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

void quietly(int, const char*, const char*) {}  // a port in use is the caller's to handle

}  // namespace

OscReceiver::OscReceiver(int port) {
  const std::string service = std::to_string(port);
  thread_ = port == 0 ? lo_server_thread_new(nullptr, nullptr) : lo_server_thread_new(service.c_str(), &quietly);
  if (thread_ == nullptr) throw std::runtime_error("liblo made no receiving server on port " + service);
  lo_server server = lo_server_thread_get_server(thread_);
  // Bundles are handed over as they come, whatever their time tag says.
  lo_server_enable_queue(server, 0, 1);
  lo_server_add_bundle_handlers(server, &OscReceiver::onBundleStart, &OscReceiver::onBundleEnd, this);
  // Null path and null types match every message. All handlers are in place before the thread
  // starts, so none arrives unrecorded.
  lo_server_thread_add_method(thread_, nullptr, nullptr, &OscReceiver::onMessage, this);
  port_ = lo_server_thread_get_port(thread_);
  lo_server_thread_start(thread_);
}

OscReceiver::~OscReceiver() {
  // Stopped first, since the callbacks use members that are destroyed after this body.
  lo_server_thread_stop(thread_);
  lo_server_thread_free(thread_);
}

std::vector<ReceivedMessage> OscReceiver::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool OscReceiver::waitFor(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts every message since construction, not since the call: with 3 already recorded,
  // waitFor(3) returns at once.
  return arrived_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

int OscReceiver::onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
                           void* self) {
  auto* receiver = static_cast<OscReceiver*>(self);
  ReceivedMessage message;
  message.path = path;
  message.types = types;
  // liblo's arguments lie at 4-byte steps in the message, not aligned for its lo_arg union: read
  // them by copying.
  for (int i = 0; i < argc; ++i) {
    if (types[i] == LO_FLOAT) {
      float value = 0;
      std::memcpy(&value, argv[i], sizeof value);
      message.floats.push_back(value);
    }
    if (types[i] == LO_INT32) {
      std::int32_t value = 0;
      std::memcpy(&value, argv[i], sizeof value);
      message.integers.push_back(value);
    }
  }
  message.inBundle = receiver->inBundle_;
  // Outside a bundle this is still the last bundle's stamp, so only inBundle tells whether it
  // applies.
  message.stamp = receiver->bundleStamp_;
  {
    std::lock_guard<std::mutex> lock(receiver->mutex_);
    receiver->messages_.push_back(std::move(message));
  }
  receiver->arrived_.notify_all();
  // Zero tells liblo the message is handled.
  return 0;
}

int OscReceiver::onBundleStart(lo_timetag stamp, void* self) {
  auto* receiver = static_cast<OscReceiver*>(self);
  receiver->inBundle_ = true;
  receiver->bundleStamp_ = stamp;
  return 0;
}

int OscReceiver::onBundleEnd(void* self) {
  static_cast<OscReceiver*>(self)->inBundle_ = false;
  return 0;
}

// The fraction counts 2^-32 seconds: sec 10 with frac 2147483648 gives 10.5.
double tagSeconds(lo_timetag tag) { return tag.sec + tag.frac / 4294967296.0; }
