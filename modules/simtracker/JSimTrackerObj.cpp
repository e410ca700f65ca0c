/*
 * Puts a simtracker::Player into the graph as a module. Command bytes that reach input 0 go to the
 * player; when they ask for output, one timed call is booked with the host, and each step it runs
 * broadcasts the reply chunks and books the next one. Saving, loading and the property list all
 * walk Player::settingTable, while the values themselves live in the player alone.
 */
#include "JSimTrackerObj.h"

#include <algorithm>
#include <new>

#include "JBytesData.h"
#include "JRegistrar.h"
#include "JContent.h"
#include "JIntegerProperty.h"

namespace {

using simtracker::Player;

JRegistrar<JSimTrackerObj> registration;

// Names other than the first three give the seed, so a new settingTable entry needs its own branch
// here.
int valueOf(const Player::Settings& s, const std::string& name) {
  if (name == "stations") return s.stations;
  if (name == "rate") return s.rate;
  if (name == "chunk") return s.chunk;
  return s.seed;
}

}  // namespace

JSimTrackerObj::JSimTrackerObj() {
  numInputs = 1;
  numOutputs = 1;
}

// Player cannot be copied, so the copy builds its own from the settings and its motion begins at
// cycle 0.
JSimTrackerObj::JSimTrackerObj(const JSimTrackerObj& other) : JAddObj(other), player_(other.player_.settings()) {}

JSimTrackerObj::~JSimTrackerObj() { stopOutput(); }

JObject* JSimTrackerObj::clone() const { return new (std::nothrow) JSimTrackerObj(*this); }

void JSimTrackerObj::writeContent(JOutputStream& out) {
  JAddObj::writeContent(out);
  const Player::Settings s = player_.settings();
  for (const Player::Setting& spec : Player::settingTable) JObject::putInteger(out, spec.name, valueOf(s, spec.name));
}

void JSimTrackerObj::readContent(JDictionary& in) {
  JAddObj::readContent(in);
  for (const Player::Setting& spec : Player::settingTable) {
    // set() clamps, so a graph file asking for 9 stations loads as 4.
    player_.set(spec.name, JObject::getInteger(in, spec.name, spec.fallback));
  }
}

JArray JSimTrackerObj::getProperties() {
  const Player::Settings s = player_.settings();
  JArray properties;
  for (const Player::Setting& spec : Player::settingTable) {
    properties.append(JIntegerProperty(spec.name, valueOf(s, spec.name), spec.min, spec.max));
  }
  return properties;
}

// A clamped value still counts as accepted and returns 1; 0 means an unknown name or a property
// that is not an integer.
unsigned char JSimTrackerObj::updateProperty(JProperty& property) {
  auto* integer = dynamic_cast<JIntegerProperty*>(&property);
  if (integer == nullptr) return 0;
  return player_.set(property.getName().str(), integer->getValue()) ? 1 : 0;
}

JString JSimTrackerObj::inputTag(int port) { return port == 0 ? JString("command") : JString(); }
JString JSimTrackerObj::outputTag(int port) { return port == 0 ? JString("data") : JString(); }
int JSimTrackerObj::inputType(int /*port*/) { return JBytesData::id; }
int JSimTrackerObj::outputType(int /*port*/) { return JBytesData::id; }

void JSimTrackerObj::draw(JGraphics g, int x, int y, int width, int height) {
  drawText(g, "Sim tracker", JRect(x, y, width, height));
}

void JSimTrackerObj::access(int port, JLinkObj& /*link*/, const JDataType& data) {
  if (port == 0) data.setValue(output_);
}

void JSimTrackerObj::engine(int port, JLinkObj& link) {
  if (port != 0) return;
  JBlock bytes;
  link.access(JBytesData(bytes));
  if (player_.take(static_cast<const char*>(bytes), bytes.size())) scheduleStep(Clock::now());
}

void JSimTrackerObj::reset() { stopOutput(); }
void JSimTrackerObj::close() { stopOutput(); }

void JSimTrackerObj::scheduleStep(Clock::time_point due) {
  // A step booked for the same time or earlier is enough, since each step returns the time the
  // next one is needed.
  if (stepDue_ && *stepDue_ <= due) return;
  JModuleHost* host = this->host();
  if (host == nullptr) return;
  // At most one step waits: a poll that comes between two cycles moves it forward.
  host->cancelCalls(*this);
  stepDue_.reset();
  // Recorded only if the host took the call, so after a refusal the next command tries again.
  if (host->callAt(*this, due, [this] { step(); })) stepDue_ = due;
}

void JSimTrackerObj::step() {
  // This call is no longer waiting. Left set, its past time would make scheduleStep() return early
  // and continuous output would end after one cycle.
  stepDue_.reset();
  const auto next = player_.step(Clock::now(), [this](Player::Chunks chunks) { send(chunks); });
  if (next) scheduleStep(*next);
}

void JSimTrackerObj::stopOutput() {
  player_.stop();
  if (JModuleHost* host = this->host()) host->cancelCalls(*this);
  stepDue_.reset();
  // stop() leaves the player refusing to send; without resume() later commands would get no reply.
  player_.resume();
}

void JSimTrackerObj::send(Player::Chunks chunks) {
  for (std::string_view chunk : chunks) {
    // Stored before the broadcast, so that access() hands out this chunk while it is being
    // delivered.
    output_ = JBlock::fromBytes(chunk.data(), static_cast<int>(chunk.size()));
    broadcast(0);
  }
}
