// JNetClientObj as an object: construction, copies, persistence, the property list, ports and
// the channel count. It calls nothing of the other files; what stops and starts the connection
// (the destructor, property edits) lives with the connection.
#include "JNetClientObj.h"

#include <new>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"
#include "JRegistrar.h"
#include "JContent.h"
#include "JInteger.h"
#include "JIntegerProperty.h"
#include "JStringProperty.h"

namespace {
// The host finds the class only through this registration; the library exports nothing.
JRegistrar<JNetClientObj> registrar;
}  // namespace

JNetClientObj::JNetClientObj()
    : port(1024), N(0), enabled(0), sendSequence(1), ackSequence(1), state(0) {
  setChannels(1, false);
  address = JString("localhost");
}

JNetClientObj::JNetClientObj(const JNetClientObj& other)
    : JAddObj(other),
      address(other.address),
      port(other.port.load()),
      N(other.N.load()),
      enabled(other.enabled),
      sendSequence(other.sendSequence.load()),
      ackSequence(other.ackSequence.load()),
      state(0) {
  // Own copies of the blocks: the copy's reset or later deliveries must never reach the
  // source's outputs, nor the source's reach the copy's.
  const int blocks = other.outputBlocks.size();
  for (int i = 0; i < blocks; ++i) {
    const auto* block = dynamic_cast<const JBlock*>(&other.outputBlocks[i]);
    outputBlocks.append(block != nullptr ? JBlock::fromBytes(static_cast<char*>(*block), block->size())
                                         : JBlock());
  }
  while (outputBlocks.size() < N) outputBlocks.append(JBlock());
}

void JNetClientObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  JObject::putObject(out, "address", address);
  JObject::putInteger(out, "port", port);
  JObject::putInteger(out, "N", N);
}

void JNetClientObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  if (const auto* saved = dynamic_cast<const JString*>(JObject::getObject(in, "address"))) {
    address = *saved;
  }
  port = JObject::getInteger(in, "port", 0);
  setChannels(JObject::getInteger(in, "N", 0), false);
}

const char* JNetClientObj::className() const { return "JNetClientObj"; }

JObject* JNetClientObj::clone() const {
  try {
    return new (std::nothrow) JNetClientObj(*this);
  } catch (const std::bad_alloc&) {
    return nullptr;  // a field's own allocation failed inside the constructor
  }
}

JArray JNetClientObj::getProperties() {
  JArray list = JModuleObj::getProperties();
  list.append(JStringProperty("hostName/IPaddress", address));
  list.append(JIntegerProperty("port", port, 1024, 5000));
  list.append(JIntegerProperty("N", N, 1, MAX_CHANNELS));
  return list;
}

JString JNetClientObj::inputTag(int port) {
  if (port == 0) return JString("enable(logical)");
  if (port == 1) return JString("N(1-128)");
  return JString("in-") + JInteger::toJString(port - 2, 10);
}

JString JNetClientObj::outputTag(int port) { return JString("out-") + JInteger::toJString(port, 10); }

int JNetClientObj::inputType(int port) { return port < 2 ? JIntegerData::id : JBytesData::id; }

int JNetClientObj::outputType(int) { return JBlockData::id; }

unsigned char JNetClientObj::inputAllowed(int port) { return inputSet(port).count() == 0 ? 1 : 0; }

void JNetClientObj::setChannels(int count, unsigned char repaint) {
  if (count > MAX_CHANNELS) count = MAX_CHANNELS;
  if (count < 1) count = 1;
  std::lock_guard<std::mutex> guard(channelGuard);
  if (count == N) return;

  JFRect area;
  if (repaint) {
    area = calculateInputUpdate(-1);
    area |= calculateOutputUpdate(-1);
  }
  // The slots come first: a reader on another thread that sees the new count must find them.
  while (outputBlocks.size() < count) outputBlocks.append(JBlock());
  N = count;
  numOutputs = count;
  numInputs = count + 2;
  if (repaint) {
    area |= calculateInputUpdate(-1);
    area |= calculateOutputUpdate(-1);
    repaintView(area, 1);
  }
}
