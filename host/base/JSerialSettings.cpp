/*
 * Converts serial settings to and from text and checks them against one table of rates. The name
 * functions hold the only spellings of parity and flow control; the parse functions try each
 * enumerator against them, so a name that is written can be read back. The baud check and the
 * advice on a wrong rate both draw on the table in standardBauds(). Nothing here opens or changes
 * a device.
 */
#include "JSerialSettings.h"

#include <algorithm>
#include <cctype>

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which a plain char above 127 may be.
std::string lowered(const std::string& text) {
  std::string out = text;
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

const std::vector<int>& JSerialSettings::standardBauds() {
  // Must stay in ascending order: problem() runs a binary search over it.
  static const std::vector<int> rates = {1200,  1800,  2400,   4800,   9600,   19200,  38400,
                                         57600, 115200, 230400, 460800, 500000, 576000, 921600};
  return rates;
}

bool JSerialSettings::isStandardBaud(int baud) {
  const auto& rates = standardBauds();
  return std::find(rates.begin(), rates.end(), baud) != rates.end();
}

const char* JSerialSettings::parityName(Parity parity) {
  switch (parity) {
    case Parity::even:
      return "even";
    case Parity::odd:
      return "odd";
    case Parity::none:
      break;
  }
  return "none";
}

const char* JSerialSettings::flowName(Flow flow) {
  switch (flow) {
    case Flow::rtsCts:
      return "rts/cts";
    case Flow::xonXoff:
      return "xon/xoff";
    case Flow::none:
      break;
  }
  return "none";
}

bool JSerialSettings::parseParity(const std::string& text, Parity* parity) {
  // A new enumerator has to be added to this list as well as to parityName(), or its name would
  // never parse.
  for (Parity p : {Parity::none, Parity::even, Parity::odd}) {
    if (lowered(text) == parityName(p)) {
      *parity = p;
      return true;
    }
  }
  return false;
}

bool JSerialSettings::parseFlow(const std::string& text, Flow* flow) {
  for (Flow f : {Flow::none, Flow::rtsCts, Flow::xonXoff}) {
    if (lowered(text) == flowName(f)) {
      *flow = f;
      return true;
    }
  }
  return false;
}

std::string JSerialSettings::text() const {
  std::string out = std::to_string(baud) + " " + std::to_string(dataBits);
  out += parity == Parity::none ? 'N' : parity == Parity::even ? 'E' : 'O';
  out += std::to_string(stopBits);
  if (flow != Flow::none) out += std::string(" ") + flowName(flow);
  return out;
}

// Reports only the first fault, in the order baud, data bits, stop bits.
std::string JSerialSettings::problem() const {
  if (!isStandardBaud(baud)) {
    const std::vector<int>& rates = standardBauds();
    const auto above = std::lower_bound(rates.begin(), rates.end(), baud);
    // Below 1200 or above 921600 there is a neighbour on one side only, so the whole list is
    // given. Otherwise both exist: 100000 finds 115200 as `above`, and the message names 57600 and
    // 115200.
    if (above == rates.begin() || above == rates.end()) {
      std::string all;
      for (int rate : rates) all += (all.empty() ? "" : ", ") + std::to_string(rate);
      return "baud " + std::to_string(baud) + " is out of range; use one of " + all;
    }
    return "baud " + std::to_string(baud) + " is not a standard rate; the nearest are " + std::to_string(*(above - 1)) +
           " and " + std::to_string(*above);
  }
  if (dataBits != 7 && dataBits != 8) return "data bits " + std::to_string(dataBits) + " must be 7 or 8";
  if (stopBits != 1 && stopBits != 2) return "stop bits " + std::to_string(stopBits) + " must be 1 or 2";
  return "";
}
