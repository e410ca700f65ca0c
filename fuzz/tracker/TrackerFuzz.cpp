// Fuzzes the tracker module's two inputs from outside: reply bytes cut into chunks and
// delivered through a runtime's link on input 0, and profile files read by InputDeviceProfile.
//
// Input layout: byte 0 chooses the mode (even: chunks, odd: profile). In chunk mode the rest is
// a sequence of [length byte][that many bytes] chunks, the last one cut short by the input's
// end. In profile mode the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "JAddObj.h"
#include "JBytesData.h"
#include "JComponent.h"
#include "JDebugChannel.h"
#include "JIntegerProperty.h"
#include "Runtime.h"
#include "JTrackerObj.h"

using namespace jhost;

namespace {

class ChunkSource : public JAddObj {
 public:
  ChunkSource() {
    numInputs = 0;
    numOutputs = 1;
  }
  const char* className() const override { return "FuzzChunkSource"; }
  JObject* clone() const override { return new ChunkSource(*this); }
  int outputType(int) override { return JBytesData::id; }
  void access(int, JLinkObj&, const JDataType& data) override { data.setValue(current); }
  JBlock current;
};

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "tracker_fuzz: broken invariant: %s\n", what);
  std::abort();
}

const std::filesystem::path& profilePath() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tracker-fuzz-" + std::to_string(std::random_device{}()) + ".profile");
  return path;
}

void removeProfile() {
  std::error_code ignored;
  std::filesystem::remove(profilePath(), ignored);
}

void fuzzChunks(const std::uint8_t* data, std::size_t size) {
  Runtime runtime;
  auto* source = static_cast<ChunkSource*>(&runtime.add("source", std::make_unique<ChunkSource>()));
  auto made = std::make_unique<JTrackerObj>();
  JIntegerProperty sensors("numberSensors", 4, 1, 4);
  made->updateProperty(sensors);
  auto* tracker = static_cast<JTrackerObj*>(&runtime.add("tracker", std::move(made)));
  runtime.link("source", 0, "tracker", 0);

  std::size_t at = 0;
  while (at < size) {
    const std::size_t wanted = data[at++];
    const std::size_t length = std::min(wanted, size - at);
    source->current = JBlock::fromBytes(data + at, static_cast<int>(length));
    at += length;
    source->broadcast(0);
    runtime.runPending();
    require(std::strlen(tracker->responseText) <= JTrackerObj::textLimit, "line under assembly fits its buffer");
    require(tracker->received.size() == 0, "input bytes are all taken");
    require(tracker->gotCR == 0 || tracker->gotLF == 0, "at most one line end waits for its partner");
    require(tracker->dataBlock.size() == 0 || tracker->dataBlock.size() == 28, "data block is empty or 28 bytes");
  }
}

void fuzzProfile(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(profilePath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  InputDeviceProfile profile;
  profile.load(profilePath().c_str());
  for (const char* text : {profile.s1, profile.s2, profile.s3}) {
    require(text == nullptr || std::strlen(text) <= 97, "a command is at most 97 bytes");
  }
  // A command that is due is sent whole or not at all, never read past its end.
  JTrackerObj tracker;
  tracker.sendCommand(profile.s1);
  require(tracker.command.size() <= 97, "command block fits the command");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Rejected lines are traced; the channel would otherwise flood stderr.
  JDebugChannel::capture([](const std::string&, const std::string&) {});
  profilePath();  // made before atexit, so it is still there when removeProfile runs
  std::atexit(removeProfile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    fuzzChunks(data + 1, size - 1);
  } else {
    fuzzProfile(data + 1, size - 1);
  }
  return 0;
}
