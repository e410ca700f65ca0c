// JTrackerObj: the Polhemus tracker module.
//
// It never touches a device. It sends the profile's command texts on output 0 "command" and
// takes the tracker's replies, in whatever chunks the byte-carrying module cuts them, on input 0
// "data". Replies are assembled into lines ended by a CR and an LF next to each other, in either
// order; a lone CR or LF inside a line starts the record afresh. Each 45-byte record becomes
// the position (x, y, z) and orientation (azimuth, elevation, roll) of one of four sensors, in
// hundredths of the tracker's units, offered as integer outputs and as a 28-byte data block.
//
// Ports
//   inputs   0 "data" (bytes), 1 "continuous data enabled" (integer), 2 "timer" (integer);
//            each takes at most one link
//   outputs  0 "command" (bytes), 1 "datablock" (block), then six integers per sensor:
//            "x", "y", "z", "azimuth", "elevation", "roll", with "-2", "-3", "-4" for the
//            further sensors; 6 * numberSensors + 2 outputs in all
//
// Threads: every operation runs on the host thread. The one lock, receiveLock, guards the bytes
// of input 0 while they are taken out of `received`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "InputDeviceProfile.h"
#include "JAddObj.h"
#include "JBlock.h"
#include "JCriticalSection.h"
#include "JModuleNeeds.h"
#include "JModuleStatus.h"

// Besides the host contract it reports its own counters to the host (JModuleStatus) and names
// the profile it reads (JModuleNeeds).
class JTrackerObj : public JAddObj, public JModuleStatus, public JModuleNeeds {
 public:
  // Texts are fixed buffers: at most textLimit bytes and a zero byte.
  static constexpr int textSize = 200;
  static constexpr int textLimit = textSize - 1;
  static constexpr int maxSensors = 4;
  static constexpr int recordLength = 45;

  JTrackerObj();
  JTrackerObj(const JTrackerObj& other);
  JTrackerObj& operator=(const JTrackerObj& other);

 protected:
  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;

 public:
  ~JTrackerObj() override;
  const char* className() const override;
  JObject* clone() const override;
  // Reads "polhemus.profile" from the current directory into a new profile record.
  void startup() override;
  JArray getProperties() override;
  unsigned char updateProperty(JProperty& property) override;
  JString inputTag(int port) override;
  JString outputTag(int port) override;
  int inputType(int port) override;
  int outputType(int port) override;
  void draw(JGraphics g, int x, int y, int width, int height) override;
  void access(int port, JLinkObj& link, const JDataType& data) override;
  unsigned char inputAllowed(int port) override;
  unsigned char outputAllowed(int port) override;
  JFRect inputArea(int port) override;
  JFRect outputArea(int port) override;
  int inputFace(int port) override;
  int outputFace(int port) override;
  JFPoint inputPoint(int port, JLinkObj& link) override;
  JFPoint outputPoint(int port, JLinkObj& link) override;
  void engine(int port, JLinkObj& link) override;

  // Places `text` (up to its zero byte, at most textLimit bytes) in `command` and announces
  // output 0. A null text is an absent command: nothing is sent and one trace line says so.
  void sendCommand(char* text);
  // Feeds a zero-terminated text into line assembly; every finished line goes to
  // decodeResponse.
  void saveResponse(char* text);
  // Decodes one finished line: a 45-byte record updates its sensor's entries, announces the
  // sensor's six outputs, rebuilds the data block and announces output 1. Any other line is
  // rejected with two trace lines.
  void decodeResponse(char* line);

  // --- host extension (JModuleStatus): records decoded, lines rejected; needs its data input ---
  std::string statusText() override;
  std::vector<Counter> statusCounters() override;
  std::vector<int> neededInputs() override;

  // --- host extension (JModuleNeeds): "polhemus.profile", which it runs without, sending nothing ---
  std::vector<File> filesRead() override;
  std::vector<Setting> settingsNeeded() override { return {}; }

  // Fields, in their declared order.
  // Guarded by receiveLock.
  JBlock received;
  JCriticalSection receiveLock;
  int continuousEnabled;
  int timerValue;
  // Never freed by the module itself; profileOwner below is its shared owner.
  InputDeviceProfile* inputDeviceProfile;
  JBlock command;
  JBlock dataBlock;
  int x[maxSensors];
  int y[maxSensors];
  int z[maxSensors];
  int azimuth[maxSensors];
  int elevation[maxSensors];
  int roll[maxSensors];
  int numberSensors;
  // The last byte taken was a CR (an LF) that has not yet met its partner: the next byte tells
  // whether it ends the line (an LF, a CR) or stood alone. At most one of the two is set.
  unsigned char gotCR;
  unsigned char gotLF;
  char receivedText[textSize];
  char responseText[textSize];
  char commandText[textSize];

 private:
  void takeChunk(JLinkObj& link);
  // decodeResponse of a line whose length is known: line assembly keeps it, and reading it back
  // with strlen right after the line was copied in costs more than the rest of the check.
  void decodeLine(char* line, std::size_t length);
  // Stores `count` bytes at the end of the line under assembly. A full line first gives up the
  // bytes before its last lone line end (as one rejected line); one that has none stores no
  // more and is marked as having lost bytes.
  void appendToLine(const char* bytes, int count);
  // saveResponse's work on `length` bytes, none of them zero.
  void assembleLines(const char* text, std::size_t length);
  // The pending CR or LF was followed by something other than its partner.
  void lineEndStoodAlone();
  // A CR LF or LF CR pair has just been completed by `partner`: the line is decoded or rejected
  // and assembly starts afresh.
  void endLine(char partner);
  // The zero-terminated `line` is not a record: two trace lines and one count.
  void rejectLine(const char* line);
  void restartLine();
  void enableContinuous(JLinkObj& link);
  void timerTick(JLinkObj& link);
  void setSensorCount(int count);
  // Every own field in declared order, shared by copy construction and assignment.
  void copyOwnFields(const JTrackerObj& other);
  // `command` lies over commandText; a copy rebuilds it over its own buffer so that it never
  // refers to the memory of the module it was copied from.
  void viewCommandOverOwnText(const JBlock& source);

  // Shares the profile record among copies and frees it with the last of them.
  std::shared_ptr<InputDeviceProfile> profileOwner;
  // Bytes of the line under assembly (responseText holds them, zero-terminated).
  int responseLength = 0;
  // Where the record of the line under assembly begins: just after its last lone CR or LF, or 0.
  int recordStart = 0;
  // The line under assembly outgrew responseText and lost bytes: it can only be rejected.
  bool lineOverflowed = false;
  // Scratch of takeChunk, kept so that a chunk costs no allocation; never copied with the
  // module, since nothing of it outlives one call.
  JBlock chunk;                  // the chunk as the link hands it over
  std::vector<char> takenBytes;  // its bytes, zeros left out, once out of `received`
  // The bytes of earlier data blocks, oldest first, kept to be written again for a later record
  // once no reader holds them (decodeLine). Deliveries run first in, first out, so the oldest is
  // the first that readers let go: a steady stream of records keeps one or two, a flood that
  // decodes many records before their deliveries run keeps as many as wait, up to
  // kMaxSpareDataBlocks.
  static constexpr std::size_t kMaxSpareDataBlocks = 1024;
  std::deque<std::shared_ptr<JBlockBytes>> spareDataBytes;
  // What the status extension reports: this module's own counts, not copied with it. Written on
  // the host thread, read from any.
  std::atomic<std::uint64_t> recordsDecoded{0};
  std::atomic<std::uint64_t> linesRejected{0};
};

// Decodes one value field of a record: skips leading spaces (at most the template's length),
// drops the points among the rest of the template's length in bytes, and converts what is left
// as a decimal integer (0 when no digit follows the optional sign). Only the template's length
// matters; exactly that many bytes of `field` are consumed.
int decodeField(const char* templateText, const char* field);
