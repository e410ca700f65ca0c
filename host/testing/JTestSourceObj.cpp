/*
 * Keeps one integer slot and one block slot per output port and gives a reader the one that fits
 * the port's type. Sending stores the value first and then broadcasts the port; access() reads the
 * stored value out. The three vectors keep the same length and share one mutex.
 */
#include "JTestSourceObj.h"

#include "TestPortTypes.h"

// types_ is declared before the other vectors, so it is already filled when they take its size:
// {1,3,2} gives three zeros and three blocks.
JTestSourceObj::JTestSourceObj(std::vector<int> outputTypes)
    : types_(std::move(outputTypes)), integers_(types_.size(), 0), blocks_(types_.size()) {
  numInputs = 0;
  numOutputs = static_cast<int>(types_.size());
}

JTestSourceObj::JTestSourceObj(const JTestSourceObj& other) : JAddObj(other) {
  std::lock_guard<std::mutex> lock(other.mutex_);
  types_ = other.types_;
  integers_ = other.integers_;
  blocks_ = other.blocks_;
}

void JTestSourceObj::setInteger(int port, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A port out of range is ignored here, though send() still broadcasts it.
  if (port >= 0 && port < static_cast<int>(integers_.size())) integers_[port] = value;
}

void JTestSourceObj::setBlock(int port, const JBlock& block) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (port >= 0 && port < static_cast<int>(blocks_.size())) blocks_[port] = block;
}

// setInteger() has released mutex_ before the broadcast, so access() can lock it while the
// broadcast runs.
void JTestSourceObj::send(int port, int value) {
  setInteger(port, value);
  broadcast(port);
}

void JTestSourceObj::send(int port, const JBlock& block) {
  setBlock(port, block);
  broadcast(port);
}

void JTestSourceObj::sendBytes(int port, const std::string& bytes) {
  send(port, JBlock::fromString(bytes));
}

void JTestSourceObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  std::lock_guard<std::mutex> lock(mutex_);
  jtest::writeTypes(out, types_);
}

void JTestSourceObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  std::vector<int> types;
  if (!jtest::readTypes(in, types)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  types_ = std::move(types);
  integers_.assign(types_.size(), 0);
  blocks_.assign(types_.size(), JBlock());
  numOutputs = static_cast<int>(types_.size());
}

int JTestSourceObj::outputType(int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  return jtest::typeAt(types_, port);
}

void JTestSourceObj::access(int port, JLinkObj&, const JDataType& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // For an unknown port, data is left unset.
  if (port < 0 || port >= static_cast<int>(types_.size())) return;
  if (JDataType::isBytesType(types_[port])) {
    data.setValue(blocks_[port]);
  } else {
    data.setValue(integers_[port]);
  }
}
