/*
 * Pulls a value from the link on each engine() call and appends it, with its port and thread, to a
 * list that tests query. The port's type, set by the constructor or by restored content, decides
 * whether bytes, a block or an integer is asked for. One mutex guards the types and the
 * deliveries, and queries return copies or counts, so a test can read while other threads deliver.
 */
#include "JTestSinkObj.h"

#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"
#include "TestPortTypes.h"

JTestSinkObj::JTestSinkObj(std::vector<int> inputTypes) : types_(std::move(inputTypes)) {
  numInputs = static_cast<int>(types_.size());
  numOutputs = 0;
}

// A mutex cannot be copied, so the copy gets its own and locks the other's while reading.
// Deliveries recorded so far are copied along with the types.
JTestSinkObj::JTestSinkObj(const JTestSinkObj& other) : JAddObj(other) {
  std::lock_guard<std::mutex> lock(other.mutex_);
  types_ = other.types_;
  deliveries_ = other.deliveries_;
}

std::vector<JTestSinkObj::Delivery> JTestSinkObj::deliveries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deliveries_;
}

std::size_t JTestSinkObj::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deliveries_.size();
}

std::size_t JTestSinkObj::count(int port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(std::count_if(deliveries_.begin(), deliveries_.end(),
                                                [&](const Delivery& d) { return d.port == port; }));
}

std::vector<int> JTestSinkObj::integers(int port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int> result;
  for (const auto& d : deliveries_) {
    if (d.port == port && !d.isBlock) result.push_back(d.integer);
  }
  return result;
}

std::vector<std::string> JTestSinkObj::blocks(int port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> result;
  for (const auto& d : deliveries_) {
    if (d.port == port && d.isBlock) result.push_back(d.bytes);
  }
  return result;
}

void JTestSinkObj::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  deliveries_.clear();
}

void JTestSinkObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  std::lock_guard<std::mutex> lock(mutex_);
  jtest::writeTypes(out, types_);
}

void JTestSinkObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  std::vector<int> types;
  // Parsing into a local first means that missing or malformed types leave types_ as they were.
  if (!jtest::readTypes(in, types)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  types_ = std::move(types);
  numInputs = static_cast<int>(types_.size());
}

int JTestSinkObj::inputType(int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  return jtest::typeAt(types_, port);
}

void JTestSinkObj::engine(int port, JLinkObj& link) {
  Delivery d;
  d.port = port;
  d.thread = std::this_thread::get_id();
  // inputType() takes mutex_ itself, so engine() locks only afterwards, for the append;
  // link.access() also runs without the lock. A port beyond the list is read as an integer.
  const int type = inputType(port);
  if (JDataType::isBytesType(type)) {
    JBlock block;
    if (type == JBytesData::id) {
      link.access(JBytesData(block));
    } else {
      link.access(JBlockData(block));
    }
    d.isBlock = true;
    d.bytes = block.str();
  } else {
    int value = 0;
    link.access(JIntegerData(value));
    d.integer = value;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  deliveries_.push_back(std::move(d));
}
