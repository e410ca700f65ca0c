/*
 * Builds the bytes of plain OSC messages from heads prepared per address and arguments added per
 * call. setAddress() makes the sensor heads, integer() makes its heads on demand, and both kinds
 * of message pass through finish(), which reuses one buffer, so a returned view must be used
 * before the next message is composed.
 */
#include "OscComposer.h"

#include <cstring>

#include "OscAddress.h"

namespace {

// A float's bits as they go on the wire (the same 32 bits, whatever the value: NaN included).
std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string headOf(const std::string& path, std::string_view typeTags) {
  std::string head;
  OscComposer::appendPadded(&head, path);
  OscComposer::appendPadded(&head, typeTags);
  return head;
}

}  // namespace

OscComposer::OscComposer() { setAddress(osc::defaultAddress); }

// A length already divisible by four gets four zeros: 8 characters take 12 bytes, as do 10
// characters with two zeros.
void OscComposer::appendPadded(std::string* out, std::string_view text) {
  out->append(text);
  // At least one zero ends the text; more bring it to a multiple of four.
  out->append(4 - text.size() % 4, '\0');
}

void OscComposer::setAddress(const std::string& address) {
  address_ = address;
  for (int sensor = 0; sensor < osc::trackerSensors; ++sensor) {
    sensorHeads_[sensor] = headOf(osc::sensorPath(address_, sensor), ",ffffff");
  }
  // These heads hold the old address; integer() rebuilds each when next used.
  integerHeads_.clear();
}

std::string_view OscComposer::finish(const std::string& head, const std::uint32_t* arguments, int count) {
  message_.assign(head);
  for (int k = 0; k < count; ++k) {
    // Shifting gives the same byte order on every machine: 7 becomes 0, 0, 0, 7.
    const std::uint32_t v = arguments[k];
    const char bigEndian[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                               static_cast<char>(v)};
    message_.append(bigEndian, sizeof bigEndian);
  }
  return message_;
}

std::string_view OscComposer::tracker(const osc::TrackerFigures& figures) {
  if (figures.sensor < 0 || figures.sensor >= osc::trackerSensors) return {};
  std::uint32_t arguments[osc::trackerFigures];
  for (int k = 0; k < osc::trackerFigures; ++k) arguments[k] = bitsOf(figures.values[k]);
  return finish(sensorHeads_[figures.sensor], arguments, osc::trackerFigures);
}

std::string_view OscComposer::integer(int input, std::int32_t value) {
  if (input < 0) return {};
  const auto index = static_cast<std::size_t>(input);
  // Inputs skipped over get empty heads, which mean "not built yet": a first call for input 2
  // leaves 0 and 1 empty.
  if (index >= integerHeads_.size()) integerHeads_.resize(index + 1);
  std::string& head = integerHeads_[index];
  if (head.empty()) head = headOf(osc::integerPath(address_, input), ",i");
  const auto argument = static_cast<std::uint32_t>(value);
  return finish(head, &argument, 1);
}
