// OscComposer: the bytes of the OSC module's plain messages, a tracker block's six floats and an
// integer, laid out as OSC 1.0 says and as liblo serialises them: the address, a zero and zeros
// up to a multiple of four bytes; the type tags (",ffffff" or ",i") padded the same way; then
// each argument as 32 big-endian bits.
//
// Every message of one address starts with the same bytes, so these heads are made once, when
// the address is set (an integer input's on its first message), and a message costs a copy of
// its head and its arguments' bytes: no allocation once the buffer has grown to the longest
// message, where building each one with liblo took six allocations and a conversion pass.
// Bundles, rare and stamped, are still composed by liblo (OscSender).
//
// Threads: one object is used by one thread at a time (the OSC module's host thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TrackerBlock.h"

class OscComposer {
 public:
  // The address the messages go under, "/tracker" unless set.
  OscComposer();
  // `address` is one that osc::addressProblem accepts; each message's path is built under it.
  void setAddress(const std::string& address);
  const std::string& address() const { return address_; }

  // "<address>/<sensor + 1>" with the six figures as floats; empty for a sensor index outside 0
  // to 3. The view holds until the next call.
  std::string_view tracker(const osc::TrackerFigures& figures);
  // "<address>/int-<input>" with `value` as a 32-bit integer; empty for an input below 0.
  std::string_view integer(int input, std::int32_t value);

  // The bytes OSC gives `text` in a message: the text, a zero, and zeros up to a multiple of four.
  static void appendPadded(std::string* out, std::string_view text);

 private:
  std::string_view finish(const std::string& head, const std::uint32_t* arguments, int count);

  std::string address_;
  std::string sensorHeads_[osc::trackerSensors];  // path and ",ffffff", per sensor index
  std::vector<std::string> integerHeads_;         // path and ",i" per integer input, once used
  std::string message_;                           // the message last composed; its room is kept
};
