// jhost ports [--probe [PORT ...]] [--send TEXT]: the serial ports of the machine, and which of
// them has a tracker answering, at which rate.
//
// Listing: every port the system has (see JSerialPort::systemPorts) with whether the user may
// open it. Probing: each port given (or each one listed that the user may open) is opened at the
// common rates, 115,200 first and then 9,600 to 230,400; at each the poll command is sent (the
// third line of ./polhemus.profile, "P" without a profile, or --send TEXT) and the answer read
// for at most probeWindowMs. A port answers at a rate when what came back holds a whole tracker
// record. A port in use is left alone. Exit code 0 when a port answered (or, without --probe,
// always), 1 when none did.
//
// Threads: everything runs on the main thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace jhost {

class JhostProgram;

namespace ports {

constexpr int probeWindowMs = 400;

// The rates a probe tries, in order.
const std::vector<int>& probeRates();

// True when `bytes` hold a tracker record: 45 bytes ending in CR LF, a station digit 1 to 4 as
// its second byte, and six fields of the layout "Sxxx.xx" (spaces, an optional sign, digits, a
// point, two digits).
bool holdsTrackerRecord(const std::string& bytes);
// The first such record, without its CR LF; empty when there is none.
std::string firstTrackerRecord(const std::string& bytes);

// The poll command of a profile's bytes: its third line without its last two bytes, as the
// tracker module reads it; "P" when the profile has no third line.
std::string pollCommandOf(const std::string& profileBytes);

struct ProbeResult {
  enum class Outcome { tracker, silent, noRecord, inUse, cannotOpen };
  Outcome outcome = Outcome::silent;
  int baud = 0;            // with tracker: the rate that answered
  std::string record;      // with tracker: the first record; with noRecord: a sample of what came
  std::string reason;      // with inUse and cannotOpen: why
  std::vector<int> tried;  // the rates tried
};
// Probes one port at `rates`, sending `command` at each, reading at most `windowMs` per rate.
ProbeResult probe(const std::string& port, const std::string& command, const std::vector<int>& rates, int windowMs);
// One line for a user: "/dev/pts/3: a tracker at 115200 baud: 01   1.23..."
std::string describe(const std::string& port, const ProbeResult& result);

struct Options {
  bool probe = false;
  std::vector<std::string> ports;
  std::string send;  // empty: the profile's poll command
  bool sendGiven = false;
};
int run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace ports

void addPortsCommand(JhostProgram& program);

}  // namespace jhost
