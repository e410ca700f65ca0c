// JSerialSettings: how a serial line is set up: speed, character frame and flow control, with
// the names the settings carry in graph files and on the command line.
//
// A plain value; every operation is safe on any thread.
#pragma once

#include <string>
#include <vector>

struct JSerialSettings {
  enum class Parity { none, even, odd };
  enum class Flow { none, rtsCts, xonXoff };

  static constexpr int defaultBaud = 115200;

  int baud = defaultBaud;  // one of standardBauds()
  int dataBits = 8;        // 7 or 8
  Parity parity = Parity::none;
  int stopBits = 1;        // 1 or 2
  Flow flow = Flow::none;

  bool operator==(const JSerialSettings&) const = default;

  // The standard rates from 1,200 to 921,600 baud, lowest first.
  static const std::vector<int>& standardBauds();
  static bool isStandardBaud(int baud);

  // "none", "even", "odd"; "none", "rts/cts", "xon/xoff".
  static const char* parityName(Parity parity);
  static const char* flowName(Flow flow);
  // False (and `parity` unchanged) for any other text; case is ignored.
  static bool parseParity(const std::string& text, Parity* parity);
  static bool parseFlow(const std::string& text, Flow* flow);

  // The frame in the usual short form, "115200 8N1" or "9600 7E2 rts/cts".
  std::string text() const;
  // An empty text when the settings are valid, else what is wrong and what is allowed.
  std::string problem() const;
};
