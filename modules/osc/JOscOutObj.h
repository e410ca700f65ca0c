// JOscOutObj: sends tracker data and integers as Open Sound Control messages over UDP, where game
// engines, visual programming tools and audio environments listen.
//
// Input 0 "tracker block" takes the tracker module's data block (28 bytes: sensor index, x, y,
// z, azimuth, elevation, roll as 32-bit little-endian integers in hundredths). Each becomes one
// message "<address>/<sensor number from 1>" with six floats: the device's figures, the integers
// divided by 100. A block of another size (or naming no sensor 0 to 3) is dropped and counted,
// with one debug line the first time. Inputs 1 to I "int-0", ... take integers; each value
// becomes a message "<address>/int-<k>" with one 32-bit integer.
//
// Settings (properties and graph-file keys)
//   "host"      where to send, a name or a numeric address (default 127.0.0.1)
//   "port"      UDP port, 1 to 65535 (default 9000)
//   "address"   the messages' leading OSC address (default "/tracker"); an address that is no
//               valid OSC address is refused with a debug line that says why, and the last
//               one is kept
//   "integers"  I, the number of integer inputs, 0 to 32 (default 0)
//   "bundle"    0 or 1 (default 0): each tracker message goes in a bundle of its own, stamped
//               with the time its block was delivered; any nonzero value counts as 1
// Values out of range are brought into range.
//
// Its face shows the destination and the count of messages sent (and dropped, once any were).
//
// Threads: each message goes out from engine, on the host thread, as one datagram on a
// non-blocking socket (OscSender.h), so it leaves within the delivery and the host thread never
// waits on the network. A host name is looked up on a thread of its own, once per change of the
// host setting; what comes before the lookup ends is dropped and counted. The face is drawn
// again at most five times a second while counts change (a timed call of the host thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "JAddObj.h"
#include "JString.h"
#include "OscSender.h"

class JOscOutObj : public JAddObj {
 public:
  static constexpr int defaultPort = 9000;
  static constexpr int maxIntegers = 32;

  JOscOutObj();
  // Copies the settings; the copy has its own sender, idle, with its counts at 0.
  JOscOutObj(const JOscOutObj& other);
  JOscOutObj& operator=(const JOscOutObj&) = delete;
  ~JOscOutObj() override;

  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  const char* className() const override { return "JOscOutObj"; }
  JObject* clone() const override;
  void startup() override;
  void close() override;
  JArray getProperties() override;
  unsigned char updateProperty(JProperty& property) override;
  JString inputTag(int port) override;
  int inputType(int port) override;
  void draw(JGraphics g, int x, int y, int width, int height) override;
  void engine(int port, JLinkObj& link) override;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  const std::string& address() const { return address_; }
  int integers() const { return integers_; }
  bool bundled() const { return bundle_; }

  // Messages sent; messages dropped (not resolved yet or at all, not sent, or no room in the
  // system's buffer); blocks refused for their size or sensor index. Any thread.
  std::uint64_t sent() const { return sender_.sent(); }
  std::uint64_t dropped() const { return sender_.dropped(); }
  std::uint64_t refusedBlocks() const { return refusedBlocks_.load(); }
  // Host thread: the host name is being looked up.
  bool lookingUp() const { return sender_.lookingUp(); }

  // "host:port", as the face shows it.
  std::string destinationText() const;

 private:
  void setIntegers(int count);
  // False (with a debug line saying why) when `address` is no valid OSC address.
  bool setAddress(const std::string& address);
  void destinationChanged();
  void takeTrackerBlock(JLinkObj& link);
  void send(const OscOutgoing& message);
  // Host thread: the counts changed; the face is drawn again within 200 ms.
  void countsChanged();

  std::string host_ = "127.0.0.1";
  int port_ = defaultPort;
  std::string address_;
  int integers_ = 0;
  bool bundle_ = false;

  std::atomic<std::uint64_t> refusedBlocks_{0};
  bool sizeReported_ = false;    // host thread: the first refused block of a size was reported
  bool sensorReported_ = false;  // host thread: the same for a sensor index out of range
  bool repaintWaiting_ = false;  // host thread: a timed call will draw the face again

  OscSender sender_;
};
