/*
 * Turns the arguments into a filled Settings, or into an exit status when the program should not
 * go on. Each option is bound to a field of the caller's Settings, so the values there beforehand
 * are the defaults and the parser writes straight into them. The two validator makers check the
 * raw text before it is converted: an empty answer accepts it, and a non-empty one is the
 * complaint that comes back as a parse error and is printed.
 */
#include "NetPeerCommandLine.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#ifndef JNETPEER_VERSION
#define JNETPEER_VERSION "unknown"
#endif

namespace jnetpeer {

namespace {

// A whole number from `lowest` to `highest` (no upper end when `highest` is the largest value),
// refused in words that say what to give instead.
CLI::Validator wholeNumber(long long lowest, long long highest = std::numeric_limits<long long>::max()) {
  // The largest long long stands for no upper end: wholeNumber(1) says "of 1 or more",
  // wholeNumber(0, 65535) says "from 0 to 65535".
  const bool bounded = highest != std::numeric_limits<long long>::max();
  const std::string range = bounded ? "from " + std::to_string(lowest) + " to " + std::to_string(highest)
                                    : "of " + std::to_string(lowest) + " or more";
  // Captured by copy, because the validator runs during parsing, after this call has returned.
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        long long value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        // from_chars takes no leading space or plus sign and stops at the first character that is
        // no digit, so "80x" fails the stop test below and an empty text gives an error. Overflow
        // is told apart first, because such digits do form a whole number.
        if (error == std::errc::result_out_of_range) return text + " is far too large; give a whole number " + range;
        if (error != std::errc() || stop != end) return "'" + text + "' is not a whole number; give one " + range;
        if (value < lowest || value > highest) return text + " is out of range; give a whole number " + range;
        return {};
      },
      bounded ? range : "at least " + std::to_string(lowest));
}

// A number of seconds above 0, with or without a fraction.
CLI::Validator positiveSeconds() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // For an empty text strtod leaves `end` at the start, which is also the finish, hence the
        // separate test. It accepts "inf" and "nan" and turns "1e999" into infinity; isfinite
        // refuses these.
        if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
          return "'" + text + "' is not a number of seconds; give one above 0, such as 30 or 2.5";
        }
        if (value <= 0) return text + " is not above 0; give the seconds to run, such as 30 or 2.5";
        return {};
      },
      "seconds above 0");
}

}  // namespace

std::optional<int> parseCommandLine(int argc, char** argv, Settings& settings) {
  CLI::App app{
      "jnetpeer: the peer of the socket client module. Listens for clients, sends each its\n"
      "channel count, acknowledges every message, shows (or records) what arrives, and can\n"
      "echo it or send blocks of its own. Channels are numbered as on the wire: 1 is the\n"
      "module's in-0 and out-0."};
  app.footer(
      "Exit status: 0 when the run ended as asked (--count, --for, Ctrl-C or a stop request),\n"
      "1 when it failed (it cannot listen, or cannot read or write a file), 2 for a usage error.");
  app.set_version_flag("--version", std::string("jnetpeer ") + JNETPEER_VERSION);
  app.add_option("--port", settings.peer.port, "TCP port to listen on; 0 picks a free one")
      ->check(wholeNumber(0, 65535))
      ->capture_default_str();
  app.add_option("--bind", settings.peer.bindAddress, "address to listen on")->capture_default_str();
  app.add_option("--channels", settings.peer.channels,
                 "channel count sent first on every connection (the module brings it into 1..128)")
      ->check(wholeNumber(0, 255))
      ->capture_default_str();
  // At least 1, since a client's writer sends a message only while fewer than `window` are in
  // flight; 0 would hold every one back.
  app.add_option("--window", settings.peer.window,
                 "own messages in flight per client before waiting for acknowledgements")
      ->check(wholeNumber(1, 100000))
      ->capture_default_str();
  app.add_flag("--echo", settings.peer.echo, "send every data message back on its channel to the client it came from");
  app.add_option("--record", settings.recordFile,
                 "append every message as a JSON line (time, client, channel, seq, size, hex, and text when "
                 "the payload is text)");
  app.add_option("--send", settings.sendFrom,
                 "send FILE to every client, the whole file to each as it connects; or - for standard "
                 "input, each block to the clients connected when it is read. One message per line, or "
                 "chunks with --typed");
  app.add_option("--send-channel", settings.sendChannel, "channel of the blocks that --send sends")
      ->check(wholeNumber(1, 255))
      ->capture_default_str();
  app.add_flag("--typed", settings.typed, "with --send: send the raw bytes in chunks, each as a typed payload");
  app.add_option("--chunk", settings.chunkSize, "with --typed: bytes per chunk")
      ->check(wholeNumber(1, static_cast<long long>(kMaxTypedCount)))
      ->capture_default_str();
  app.add_flag("--quiet", settings.quiet, "show no message and client lines");
  // 0 is refused here and for --for, so a 0 left in Settings after parsing means the option was
  // not given.
  app.add_option("--count", settings.count, "exit after this many messages have arrived")->check(wholeNumber(1));
  app.add_option("--for", settings.forSeconds, "exit after this many seconds")->check(positiveSeconds());
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    // Success is itself a ParseError in CLI11, so it has to be caught first, or --help would end
    // as a usage error.
    app.exit(done);  // --help or --version
    return kExitSuccess;
  } catch (const CLI::ParseError& error) {
    std::cerr << "jnetpeer: " << error.what() << "\n"
              << "Run with --help for more information." << std::endl;
    return kExitUsage;
  }
  return std::nullopt;
}

}  // namespace jnetpeer
