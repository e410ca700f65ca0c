/*
 * Lists serial ports and looks for a tracker on them by trying one baud rate after another. run()
 * picks the ports and the poll command, probe() opens a port at each rate, sends the command and
 * gathers bytes until firstTrackerRecord() finds a record in them, and describe() turns the
 * ProbeResult into the line printed. Recognition rests on byte layout alone, through isRecordAt()
 * and isField(), so bytes garbled by a wrong rate count as an answer without a record. The options
 * object made in addPortsCommand() carries the parsed command line into run().
 */
#include "PortsCommand.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "JException.h"
#include "JSerialPort.h"
#include "JhostProgram.h"

namespace jhost {

namespace ports {

namespace {

using Clock = std::chrono::steady_clock;

// Three leading bytes and six fields of 7: 3 + 6 * 7 = 45, without the CR LF. The offsets in
// isRecordAt() follow the same layout and must change with it.
constexpr std::size_t kRecordLength = 45;
constexpr std::size_t kMaxProfileLine = 99;

// "Sxxx.xx" with spaces for leading zeros: spaces, an optional sign, 1 to 3 digits, a point and
// two digits, 7 bytes in all.
bool isField(const char* f) {
  int i = 0;
  while (i < 7 && f[i] == ' ') ++i;
  if (i < 7 && (f[i] == '-' || f[i] == '+')) ++i;
  const int digitsStart = i;
  while (i < 7 && f[i] >= '0' && f[i] <= '9') ++i;
  // The number is right-aligned, so its digits must stop exactly at index 4, where the point
  // stands. "  -1.23" passes: two spaces, the sign at 2, a digit at 3. " 1.23  " stops at index 2
  // and is refused.
  if (i == digitsStart || i != 4 || f[4] != '.') return false;
  return f[5] >= '0' && f[5] <= '9' && f[6] >= '0' && f[6] <= '9';
}

bool isRecordAt(const std::string& bytes, std::size_t at) {
  // Needs 47 bytes from `at`, which also keeps the fixed offsets below inside the string. A record
  // whose CR LF has not arrived yet does not count, so probe() reads on.
  if (at + kRecordLength + 2 > bytes.size()) return false;
  if (bytes[at + kRecordLength] != '\r' || bytes[at + kRecordLength + 1] != '\n') return false;
  if (bytes[at + 1] < '1' || bytes[at + 1] > '4') return false;
  for (int field = 0; field < 6; ++field) {
    // The fields start at 3, 10, 17, 24, 31 and 38, and the last ends at 44, just before the CR.
    // Bytes 0 and 2 are not checked.
    if (!isField(bytes.data() + at + 3 + 7 * field)) return false;
  }
  return true;
}

// `limit` counts input bytes, not characters written: 48 unprintable bytes become 192 characters,
// since each takes the four of its escape.
std::string printable(const std::string& bytes, std::size_t limit) {
  std::ostringstream text;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Plain char may be signed; byte 0xff would then be -1 and index `hex` out of bounds below.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f) {
      text << bytes[i];
    } else {
      static const char* hex = "0123456789abcdef";
      text << "\\x" << hex[c >> 4] << hex[c & 15];
    }
  }
  if (bytes.size() > limit) text << "...";
  return text.str();
}

std::string readFile(const std::string& path, bool* found) {
  std::ifstream in(path, std::ios::binary);
  *found = in.is_open();
  // When the file did not open, this yields an empty string; `found` tells that from a file that
  // exists but is empty.
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

const std::vector<int>& probeRates() {
  static const std::vector<int> rates = {115200, 9600, 19200, 38400, 57600, 230400};
  return rates;
}

std::string firstTrackerRecord(const std::string& bytes) {
  // A record starts the line: right at the start or after an LF.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if ((at == 0 || bytes[at - 1] == '\n') && isRecordAt(bytes, at)) return bytes.substr(at, kRecordLength);
  }
  return "";
}

bool holdsTrackerRecord(const std::string& bytes) { return !firstTrackerRecord(bytes).empty(); }

std::string pollCommandOf(const std::string& profileBytes) {
  // Three lines, each up to and including its LF but never more than 99 bytes, less its last two.
  std::size_t at = 0;
  std::string line;
  for (int n = 0; n < 3; ++n) {
    if (at >= profileBytes.size()) return "P";
    std::size_t end = at;
    while (end < profileBytes.size() && end - at < kMaxProfileLine && profileBytes[end] != '\n') ++end;
    // A line cut by the limit leaves the rest for the next one: 120 bytes and an LF are taken as a
    // line of 99 bytes and one of 22.
    if (end < profileBytes.size() && end - at < kMaxProfileLine) ++end;  // take the LF
    line = profileBytes.substr(at, end - at);
    at = end;
  }
  // "P\r\n" gives "P". The last two bytes go whatever they are, so a line of two bytes or fewer
  // gives an empty command, and probe() then only listens.
  return line.size() > 2 ? line.substr(0, line.size() - 2) : "";
}

ProbeResult probe(const std::string& port, const std::string& command, const std::vector<int>& rates, int windowMs) {
  ProbeResult result;
  std::string sample;
  for (int baud : rates) {
    JSerialSettings settings;
    settings.baud = baud;
    JSerialPort line(JString(port.c_str()), settings);
    try {
      line.open();
    } catch (JException* e) {
      // Held until the return, because `open` points into the same exception.
      const JExceptionOwner failure = JException::adopt(e);
      auto* open = dynamic_cast<JSerialOpenException*>(e);
      // The outcome hangs on the words "in use" in the exception's advice; if that wording
      // changes, a busy port is reported as cannotOpen.
      const bool busy = open != nullptr && open->advice().find("in use") != std::string::npos;
      result.outcome = busy ? ProbeResult::Outcome::inUse : ProbeResult::Outcome::cannotOpen;
      result.reason = open != nullptr ? open->reason() + "; " + open->advice() : failure->message();
      // One failed open ends the probe of this port, whatever rates remain.
      return result;
    }
    result.tried.push_back(baud);
    std::string answer;
    try {
      if (!command.empty()) line.write(command.data(), static_cast<int>(command.size()), windowMs);
      // The clock starts after the write, so the window covers reading alone. With six rates of
      // 400 ms, a silent port takes about 2.4 s.
      const auto deadline = Clock::now() + std::chrono::milliseconds(windowMs);
      char buffer[1024];
      // The size cap ends the loop early for a device that streams without a record, and bounds
      // the rescan of `answer` on each pass.
      while (!holdsTrackerRecord(answer) && answer.size() < 64 * 1024) {
        // Read once more, now, after the loop's check: a thread held up for a while between the
        // two would otherwise find a negative time left, which read takes for no limit at all.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The cast drops fractions, so less than a millisecond left already counts as none.
        if (left <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(line.read(buffer, sizeof buffer, static_cast<int>(left))));
      }
    } catch (JException* e) {
      JException::adopt(e);  // the device went away: what came is all there is
    }
    line.close();
    if (holdsTrackerRecord(answer)) {
      result.outcome = ProbeResult::Outcome::tracker;
      result.baud = baud;
      result.record = firstTrackerRecord(answer);
      return result;
    }
    // Keeps the answer of the first rate that brought any bytes; later ones do not replace it.
    if (!answer.empty() && sample.empty()) sample = answer;
  }
  result.outcome = sample.empty() ? ProbeResult::Outcome::silent : ProbeResult::Outcome::noRecord;
  result.record = printable(sample, 48);
  return result;
}

std::string describe(const std::string& port, const ProbeResult& result) {
  std::string rates;
  for (int baud : result.tried) rates += (rates.empty() ? "" : ", ") + std::to_string(baud);
  switch (result.outcome) {
    case ProbeResult::Outcome::tracker:
      return port + ": a tracker at " + std::to_string(result.baud) + " baud: " + result.record;
    case ProbeResult::Outcome::silent:
      return port + ": silent at " + rates + " baud";
    case ProbeResult::Outcome::noRecord:
      return port + ": answers, but with no tracker record at " + rates + " baud (first bytes: " + result.record + ")";
    case ProbeResult::Outcome::inUse:
      return port + ": in use, left alone (" + result.reason + ")";
    // Leaves the switch for the return below, which also gives the function a result after it.
    case ProbeResult::Outcome::cannotOpen:
      break;
  }
  return port + ": cannot open: " + result.reason;
}

int run(const Options& options, std::ostream& out, std::ostream& err) {
  if (!options.probe && !options.ports.empty()) {
    err << "jhost: ports to probe need --probe, as in 'jhost ports --probe " << options.ports.front() << "'" << std::endl;
    return 2;
  }
  const std::vector<JSerialPort::Listing> listed = JSerialPort::systemPorts();
  if (!options.probe || options.ports.empty()) {
    if (listed.empty()) out << "no serial ports found (plug the adapter in; see docs/serial.md)" << std::endl;
    for (const auto& port : listed) {
      out << port.name;
      if (!port.device.empty()) out << " -> " << port.device;
      out << (port.accessible ? "  (you may open it)" : "  (you may not open it: on Linux, join the 'dialout' group)")
          << std::endl;
    }
  }
  if (!options.probe) return 0;

  std::vector<std::string> targets = options.ports;
  if (targets.empty()) {
    for (const auto& port : listed) {
      if (port.accessible) targets.push_back(port.name);
    }
    // The system's list holds its own serial lines only: a pseudo-terminal behind a link
    // (jsimtracker --link ./tracker-tty) is not among them.
    err << "jhost: probing the system's serial ports only; a tracker behind another path, such as a link "
           "jsimtracker keeps, is not among them: give the link's path to probe it (jhost ports --probe ./tracker-tty)"
        << std::endl;
  }
  std::string command = options.send;
  // sendGiven, not an empty `send`, decides: --send with an empty text means listening without
  // polling, and must not fall back to the profile.
  if (!options.sendGiven) {
    bool found = false;
    const std::string profile = readFile("polhemus.profile", &found);
    command = found ? pollCommandOf(profile) : "P";
  }
  if (targets.empty()) {
    err << "jhost: no port to probe: give one, as in 'jhost ports --probe /dev/ttyUSB0'" << std::endl;
    return 1;
  }
  bool anyTracker = false;
  for (const std::string& port : targets) {
    const ProbeResult result = probe(port, command, probeRates(), probeWindowMs);
    // probe() is called outside this expression, so the remaining ports are still probed after a
    // tracker is found.
    anyTracker = anyTracker || result.outcome == ProbeResult::Outcome::tracker;
    out << describe(port, result) << std::endl;
  }
  return anyTracker ? 0 : 1;
}

}  // namespace ports

void addPortsCommand(JhostProgram& program) {
  // Shared because the options outlive this function: the parser fills them by reference later,
  // and the copies held in the lambdas keep them alive until run() reads them.
  auto options = std::make_shared<ports::Options>();
  CLI::App* command = program.addCommand("ports", "list the serial ports, and with --probe find the one a tracker answers on",
                                         [&program, options] { return ports::run(*options, program.out, program.err); });
  command->add_flag("--probe", options->probe, "open each port at the common rates and look for tracker records");
  command->add_option("port", options->ports, "ports to probe (default: every one listed that you may open)");
  // A function option rather than a plain one, so that parsing the text also sets sendGiven.
  command
      ->add_option_function<std::string>(
          "--send",
          [options](const std::string& text) {
            options->send = text;
            options->sendGiven = true;
          },
          "text to send at each rate instead of the profile's poll command")
      ->type_name("TEXT");
}

}  // namespace jhost
