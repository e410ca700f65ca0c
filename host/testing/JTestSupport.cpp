#include "JTestSupport.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "JClassRegistry.h"
#include "JContent.h"
#include "JException.h"
#include "JInteger.h"

namespace {

const std::size_t kMaxTestPorts = 64;

std::string typesText(const std::vector<int>& types) {
  std::string text;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) text += ",";
    text += std::to_string(types[i]);
  }
  return text;
}

// "1,3,2" back into types; throws JException* for anything else, so a broken test graph shows.
std::vector<int> parseTypes(const std::string& text) {
  std::vector<int> types;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item != "1" && item != "2" && item != "3") {
      throw new JException("port types '" + text + "': '" + item + "' is not 1, 2 or 3");
    }
    types.push_back(std::stoi(item));
  }
  if (types.size() > kMaxTestPorts) throw new JException("port types '" + text + "': too many");
  return types;
}

// The port types are the module's whole content: saved as "types", restored from it.
void writeTypes(JOutputStream& out, const std::vector<int>& types) {
  JObject::putObject(out, "types", JString::fromStd(typesText(types)));
}

// False (and `types` untouched) when the content has no "types".
bool readTypes(JDictionary& in, std::vector<int>& types) {
  auto* text = dynamic_cast<JString*>(JObject::getObject(in, "types"));
  if (text == nullptr) return false;
  types = parseTypes(text->str());
  return true;
}

int typeAt(const std::vector<int>& types, int port) {
  if (port < 0 || port >= static_cast<int>(types.size())) return JIntegerData::id;
  return types[port];
}

}  // namespace

namespace jtest {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void registerTestModules() {
  JClassRegistry::instance().add(std::make_unique<JTestSourceObj>());
  JClassRegistry::instance().add(std::make_unique<JTestSinkObj>());
}

DebugCapture::DebugCapture() {
  JDebugChannel::capture([this](const std::string& module, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(module, text);
  });
}

DebugCapture::~DebugCapture() { JDebugChannel::toStderr(); }

std::vector<std::string> DebugCapture::texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> result;
  for (const auto& line : lines_) result.push_back(line.second);
  return result;
}

std::vector<std::string> DebugCapture::modules() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> result;
  for (const auto& line : lines_) result.push_back(line.first);
  return result;
}

bool DebugCapture::contains(const std::string& text) const { return count(text) > 0; }

std::size_t DebugCapture::count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      lines_.begin(), lines_.end(), [&](const auto& line) { return line.second == text; }));
}

std::vector<std::string> DebugCapture::textsWith(const std::string& part) const {
  std::vector<std::string> found;
  for (const std::string& text : texts()) {
    if (text.find(part) != std::string::npos) found.push_back(text);
  }
  return found;
}

void DebugCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace jtest

// --- JTestSourceObj ---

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
  if (port >= 0 && port < static_cast<int>(integers_.size())) integers_[port] = value;
}

void JTestSourceObj::setBlock(int port, const JBlock& block) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (port >= 0 && port < static_cast<int>(blocks_.size())) blocks_[port] = block;
}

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
  writeTypes(out, types_);
}

void JTestSourceObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  std::vector<int> types;
  if (!readTypes(in, types)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  types_ = std::move(types);
  integers_.assign(types_.size(), 0);
  blocks_.assign(types_.size(), JBlock());
  numOutputs = static_cast<int>(types_.size());
}

int JTestSourceObj::outputType(int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  return typeAt(types_, port);
}

void JTestSourceObj::access(int port, JLinkObj&, const JDataType& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (port < 0 || port >= static_cast<int>(types_.size())) return;
  if (JDataType::isBytesType(types_[port])) {
    data.setValue(blocks_[port]);
  } else {
    data.setValue(integers_[port]);
  }
}

// --- JTestSinkObj ---

JTestSinkObj::JTestSinkObj(std::vector<int> inputTypes) : types_(std::move(inputTypes)) {
  numInputs = static_cast<int>(types_.size());
  numOutputs = 0;
}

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
  writeTypes(out, types_);
}

void JTestSinkObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  std::vector<int> types;
  if (!readTypes(in, types)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  types_ = std::move(types);
  numInputs = static_cast<int>(types_.size());
}

int JTestSinkObj::inputType(int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  return typeAt(types_, port);
}

void JTestSinkObj::engine(int port, JLinkObj& link) {
  Delivery d;
  d.port = port;
  d.thread = std::this_thread::get_id();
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
