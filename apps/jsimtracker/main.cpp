// jsimtracker: the simulated tracker of the JSimTrackerObj module as a device on a tty, so the
// whole chain (serial port module, tracker module) runs over a real line without hardware.
//
//   jsimtracker [--link PATH] [--stations N] [--rate N] [--seed N] [--baud N] [--for SECONDS]
//   jsimtracker --device /dev/ttyS1 [...]      plays the tracker on a real serial line
//
// On a pseudo-terminal it prints the slave's path on stdout (a line of its own, for scripts); the
// serial port module opens that path, or the symlink --link keeps pointing at it. Ctrl-C (or
// SIGTERM) stops it cleanly; --for stops it after that many seconds.
#include <CLI/CLI.hpp>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "JException.h"
#include "JSerialPort.h"
#include "SimTrackerLine.h"
#include "SignalStop.h"

using namespace jhost;

namespace {

struct Options {
  simtracker::Player::Settings sim;
  int baud = JSerialSettings::defaultBaud;
  double forSeconds = 0;
  std::string link;
  std::string device;
};

// A symlink at `link` to `target`, replacing an older symlink there; a file that is no symlink
// is left alone. An empty text when done, else why not.
std::string linkProblem(const std::string& link) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(link, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) {
    return link + " exists and is no symlink: give another --link path, or remove it";
  }
  return "";
}

std::string makeLink(const std::string& link, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (const std::string problem = linkProblem(link); !problem.empty()) return problem;
  const std::string fresh = link + ".jsimtracker-new";
  fs::remove(fresh, ec);
  fs::create_symlink(target, fresh, ec);
  if (!ec) fs::rename(fresh, link, ec);
  if (ec) {
    fs::remove(fresh, ec);
    return "cannot make the link " + link + ": " + ec.message();
  }
  return "";
}

class StopFlag {
 public:
  void request() {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = true;
    changed_.notify_all();
  }
  // Waits until a stop is requested, `ready` holds, or the time (0: none) is up.
  template <class Ready>
  void waitFor(double seconds, Ready ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    while (!requested_ && !ready()) {
      const auto step = std::chrono::milliseconds(50);
      if (seconds > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return;
        changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + step));
      } else {
        changed_.wait_for(lock, step);
      }
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool requested_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, as jhost does: only the signal thread takes SIGINT and SIGTERM.
  blockStopSignals();
  Options options;
  CLI::App app{"jsimtracker: a simulated Polhemus tracker on a pseudo-terminal or a serial line"};
  app.add_option("--link", options.link, "keep a symlink at PATH to the pseudo-terminal's slave");
  app.add_option("--device", options.device, "play the tracker on this serial line instead of a pseudo-terminal");
  app.add_option("--stations", options.sim.stations, "active stations")->check(CLI::Range(1, simtracker::maxStations));
  app.add_option("--rate", options.sim.rate,
                 "update cycles per second in continuous mode; 0 shares 120 records/s among the stations")
      ->check(CLI::Range(0, simtracker::Player::maxRate));
  app.add_option("--seed", options.sim.seed, "fixes the stations' motion and the chunk sizes");
  app.add_option("--chunk", options.sim.chunk, "bytes per write; 0 varies them from 1 to 94")
      ->check(CLI::Range(0, simtracker::Player::maxChunk));
  app.add_option("--baud", options.baud, "the line's rate: bytes go out at baud/10 per second")
      ->check([](const std::string& text) -> std::string {
        try {
          return JSerialSettings::isStandardBaud(std::stoi(text)) ? "" : JSerialSettings{std::stoi(text)}.problem();
        } catch (...) {
          return "not a number: " + text;
        }
      });
  app.add_option("--for", options.forSeconds, "stop after this many seconds")->check(CLI::NonNegativeNumber);
  app.get_option("--device")->excludes("--link");
  CLI11_PARSE(app, argc, argv);

  // A link that cannot be made is refused before anything opens.
  if (const std::string problem = options.link.empty() ? "" : linkProblem(options.link); !problem.empty()) {
    std::cerr << "jsimtracker: " << problem << std::endl;
    return 1;
  }
  JSerialPort line;
  std::string where;
  try {
    if (!options.device.empty()) {
      JSerialSettings settings;
      settings.baud = options.baud;
      line = JSerialPort(JString(options.device.c_str()), settings);
      line.open();
      where = options.device;
    } else {
      JString slave;
      line = JSerialPort::pseudoTerminal(&slave);
      where = slave.str();
      std::cout << where << std::endl;
    }
  } catch (JException* e) {
    std::cerr << "jsimtracker: " << JException::adopt(e)->message() << std::endl;
    return 1;
  }
  if (!options.link.empty()) {
    const std::string problem = makeLink(options.link, where);
    if (!problem.empty()) {
      std::cerr << "jsimtracker: " << problem << std::endl;
      return 1;
    }
  }
  std::cerr << "jsimtracker: a tracker with " << options.sim.stations << " station" << (options.sim.stations == 1 ? "" : "s")
            << " on " << where << (options.link.empty() ? "" : " (link " + options.link + ")") << " at " << options.baud
            << " baud; stop with Ctrl-C" << std::endl;

  StopFlag stop;
  SignalStop signals;
  {
    jhost::SimTrackerLine tracker(line, options.sim, options.baud);
    signals.arm([&stop] { stop.request(); });
    tracker.start();
    stop.waitFor(options.forSeconds, [&] { return tracker.lineGone(); });
    tracker.stop();
    signals.disarm();
    std::cerr << "jsimtracker: " << tracker.commandBytes() << " command bytes taken, " << tracker.bytesSent()
              << " bytes sent";
    if (tracker.bytesDropped() > 0) std::cerr << ", " << tracker.bytesDropped() << " dropped (nobody read them)";
    std::cerr << std::endl;
    if (tracker.lineGone()) std::cerr << "jsimtracker: the line went away: " << tracker.goneReason() << std::endl;
  }
  if (!options.link.empty()) {
    std::error_code ec;
    std::filesystem::remove(options.link, ec);
  }
  return 0;
}
