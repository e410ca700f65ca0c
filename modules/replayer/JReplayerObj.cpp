#include "JReplayerObj.h"

#include <algorithm>
#include <new>

#include "JRegistrar.h"
#include "JComponent.h"
#include "JContent.h"
#include "JProperty.h"

namespace {

JRegistrar<JReplayerObj> registration;

}  // namespace

JReplayerObj::JReplayerObj() : worker_(defaultPeriod) {
  numInputs = 0;
  numOutputs = 1;
}

JReplayerObj::JReplayerObj(const JReplayerObj& other)
    : JAddObj(other),
      file_(other.file()),
      chunk_(other.chunk()),
      loop_(other.loop()),
      worker_(other.period()) {}

JReplayerObj::~JReplayerObj() { worker_.stop(); }

JObject* JReplayerObj::clone() const { return new (std::nothrow) JReplayerObj(*this); }

JString JReplayerObj::file() const {
  std::lock_guard<std::mutex> lock(settingsMutex_);
  return file_;
}

void JReplayerObj::setChunk(int chunk) { chunk_.store(std::clamp(chunk, 1, maxChunk)); }
void JReplayerObj::setPeriod(int period) { worker_.setPeriod(std::clamp(period, 1, maxPeriod)); }

void JReplayerObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  JObject::putObject(out, "file", file());
  JObject::putInteger(out, "chunk", chunk());
  JObject::putInteger(out, "period", period());
  JObject::putInteger(out, "loop", loop() ? 1 : 0);
}

void JReplayerObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  if (auto* text = dynamic_cast<JString*>(JObject::getObject(in, "file"))) {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    file_ = *text;
  }
  setChunk(JObject::getInteger(in, "chunk", defaultChunk));
  setPeriod(JObject::getInteger(in, "period", defaultPeriod));
  loop_.store(JObject::getInteger(in, "loop", 0) != 0);
}

void JReplayerObj::startup() {
  if (worker_.running()) return;
  started_ = true;
  const JString path = file();
  if (path.length() == 0) {
    JComponent::debug("no file to replay");
    return;
  }
  std::string error;
  if (!reader_.open(path.str(), &error)) {
    JComponent::debug(error);
    return;
  }
  worker_.start(name(), [this] { return step(); });
}

void JReplayerObj::close() {
  worker_.stop();
  reader_.close();
  started_ = false;
}

bool JReplayerObj::step() {
  const std::string bytes = reader_.next(chunk(), loop());
  if (bytes.empty()) {
    JComponent::debug("end of '" + file().str() + "' after " + std::to_string(reader_.delivered()) +
                      " bytes");
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(outputMutex_);
    output_ = JBlock::fromString(bytes);
  }
  broadcast(0);
  return true;
}

JArray JReplayerObj::getProperties() {
  JArray properties;
  properties.append(JStringProperty("file", file()));
  properties.append(JIntegerProperty("chunk", chunk(), 1, maxChunk));
  properties.append(JIntegerProperty("period", period(), 1, maxPeriod));
  properties.append(JIntegerProperty("loop", loop() ? 1 : 0, 0, 1));
  return properties;
}

unsigned char JReplayerObj::updateProperty(JProperty& property) {
  const JString name = property.getName();
  if (auto* entered = dynamic_cast<JStringProperty*>(&property)) {
    if (!(name == "file")) return 0;
    const bool restart = started_;
    if (restart) close();
    {
      std::lock_guard<std::mutex> lock(settingsMutex_);
      file_ = entered->getValue();
    }
    if (restart) startup();
    return 1;
  }
  auto* entered = dynamic_cast<JIntegerProperty*>(&property);
  if (entered == nullptr) return 0;
  if (name == "chunk") {
    setChunk(entered->getValue());
  } else if (name == "period") {
    setPeriod(entered->getValue());
  } else if (name == "loop") {
    loop_.store(entered->getValue() != 0);
  } else {
    return 0;
  }
  return 1;
}

JString JReplayerObj::outputTag(int port) { return port == 0 ? JString("data") : JString(); }
int JReplayerObj::outputType(int) { return JBytesData::id; }

void JReplayerObj::access(int, JLinkObj&, const JDataType& data) {
  std::lock_guard<std::mutex> lock(outputMutex_);
  data.setValue(output_);
}
