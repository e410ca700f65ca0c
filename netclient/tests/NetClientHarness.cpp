/*
 * Puts a socket client into a real runtime between a source and a sink, so that tests drive it by
 * messages and read back what it did. Commands go out through the source and are delivered by
 * runPending on the calling thread; connecting is left to the module's worker, so tests wait for
 * its effects. The repaint observer may run on that worker, which is why the recorded states are
 * kept under a mutex. The probing subclass counts or times each step before handing it to the base
 * class.
 */
#include "NetClientHarness.h"

#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"
#include "JStringProperty.h"

namespace jtest::net {

NetClientHarness::NetClientHarness(std::unique_ptr<JNetClientObj> module, int channels) {
  std::vector<int> sourceTypes = {JIntegerData::id, JIntegerData::id};
  for (int k = 0; k < kDataInputs; ++k) sourceTypes.push_back(JBytesData::id);
  source = static_cast<JTestSourceObj*>(&runtime.add("source", std::make_unique<JTestSourceObj>(sourceTypes)));
  sink = static_cast<JTestSinkObj*>(&runtime.add(
      "sink", std::make_unique<JTestSinkObj>(std::vector<int>(kSinkInputs, JBlockData::id))));
  if (module) {
    net = static_cast<JNetClientObj*>(&runtime.add("net", std::move(module)));
  } else {
    net = dynamic_cast<JNetClientObj*>(&runtime.create("net", "JNetClientObj"));
  }
  net->setChannels(channels, 0);
  runtime.link("source", 0, "net", 0);
  runtime.link("source", 1, "net", 1);
  // Stops at the smaller of the two counts: with 1 channel only in-0 is linked, with 9 only in-0
  // to in-3, as the source has no further data ports.
  for (int k = 0; k < kDataInputs && k < channels; ++k) runtime.link("source", 2 + k, "net", 2 + k);
  runtime.setRepaintObserver([this](JModuleObj& module, const JFRect& area) {
    // Partial repaints cover an area other than the module's bounds and are left out.
    if (&module != net || !(area == module.bounds)) return;
    std::lock_guard<std::mutex> guard(mutex_);
    repaintStates_.push_back(net->state.load());
  });
}

NetClientHarness::~NetClientHarness() {
  // The module goes first: its worker may be inside the repaint observer, which uses this
  // harness's members, until the module's destructor has waited for it.
  if (runtime.find("net") != nullptr) runtime.remove("net");
  // The runtime is declared before the mutex and the list and so outlives them; the observer must
  // not be callable once they are gone.
  runtime.setRepaintObserver(nullptr);
}

void NetClientHarness::target(int port, const std::string& address) {
  setProperty(*net, "hostName/IPaddress", address);
  setProperty(*net, "port", std::to_string(port));
  clearRepaints();  // the edits' own repaints are not the connection's
}

void NetClientHarness::enable(int value) {
  source->send(0, value);
  runtime.runPending();
}

void NetClientHarness::setCount(int value) {
  source->send(1, value);
  runtime.runPending();
}

void NetClientHarness::sendData(int channel, const std::string& bytes) {
  source->sendBytes(2 + channel, bytes);
  runtime.runPending();
}

void NetClientHarness::linkOutput(int output, int sinkInput) { runtime.link("net", output, "sink", sinkInput); }

bool NetClientHarness::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return runtime.runUntil(done, timeout);
}

bool NetClientHarness::waitForState(int state, std::chrono::milliseconds timeout) {
  return runtime.runUntil([&] { return net->state.load() == state; }, timeout);
}

std::vector<int> NetClientHarness::repaintStates() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return repaintStates_;
}

void NetClientHarness::clearRepaints() {
  std::lock_guard<std::mutex> guard(mutex_);
  repaintStates_.clear();
}

unsigned char setProperty(JNetClientObj& module, const std::string& name, const std::string& value) {
  JArray list = module.getProperties();
  for (int i = 0; i < list.size(); ++i) {
    auto* property = dynamic_cast<JProperty*>(&list[i]);
    // A text the property refuses returns 0 before the module hears of the edit.
    if (property != nullptr && property->getName() == name.c_str()) {
      if (!property->setValueText(value)) return 0;
      return module.updateProperty(*property);
    }
  }
  // A name missing from the list still reaches the module, as a string property, so its answer to
  // unknown names can be tested.
  JStringProperty unknown(name.c_str(), JString(value.c_str()));
  return module.updateProperty(unknown);
}

}  // namespace jtest::net

namespace jtest::net {

std::atomic<int> ProbedNetClient::instances{0};

ProbedNetClient::ProbedNetClient() { ++instances; }

ProbedNetClient::~ProbedNetClient() {
  close();  // the worker may be inside the overrides below until it has ended
  --instances;
}

void ProbedNetClient::run() {
  const int now = ++running;
  int most = mostRunning.load();
  // Raises the maximum without losing a concurrent update: a failed exchange reloads most, and the
  // loop ends once the stored value is at least now.
  while (now > most && !mostRunning.compare_exchange_weak(most, now)) {
  }
  ++runs;
  JNetClientObj::run();
  --running;
}

void ProbedNetClient::createSocket() {
  const int number = ++builds;
  // The build is counted before the hook, so a hook that throws leaves it counted but the base's
  // build undone.
  if (onBuild) onBuild(number);
  JNetClientObj::createSocket();
}

unsigned char ProbedNetClient::connectSocket() {
  {
    // The time is taken before the attempt, so failed ones count too, and the lock is released
    // before connecting so that attemptTimes need not wait for it.
    std::lock_guard<std::mutex> guard(mutex_);
    attempts_.push_back(std::chrono::steady_clock::now());
  }
  return JNetClientObj::connectSocket();
}

std::vector<std::chrono::steady_clock::time_point> ProbedNetClient::attemptTimes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return attempts_;
}

}  // namespace jtest::net
