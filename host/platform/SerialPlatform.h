// Internal to the object library: the operating system's serial lines behind one small
// interface, so that JSerialPort holds no OS call of its own. posix_serial.cpp implements it with
// termios, poll and an eventfd; win32_serial.cpp with a COM port opened for overlapped I/O, a
// read kept under way on each line, and an event as the wake-up. Not part of the host contract.
//
// Every wait here also watches a wake-up: once signalled, a wake-up stays signalled, so a read
// or write blocked on another thread, and every later one, returns at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "JSerialSettings.h"
#include "ReadinessPlatform.h"

namespace jhost::platform {

using SerialHandle = std::intptr_t;  // a descriptor, or (Windows) the line with its read under way
constexpr SerialHandle kNoSerial = -1;
using SerialWake = std::intptr_t;  // an eventfd, or a manual-reset Win32 event
constexpr SerialWake kNoSerialWake = -1;

// Why a line could not be opened: the OS's code and reason, and what the user can do about it.
struct SerialFailure {
  int error = 0;
  std::string reason;  // the OS's words, "Permission denied"
  std::string advice;  // what to do, "add your user to the 'dialout' group ..."
};

// Opens `path` (a device path; on Windows also "COM3" or "\\.\COM12") exclusively, in raw mode
// (no echo, no line editing, no translation of CR or LF, every byte value passed through), with
// `settings` applied. A port already open elsewhere fails as in use. kNoSerial on failure, with
// `failure` filled.
SerialHandle openSerial(const std::string& path, const JSerialSettings& settings, SerialFailure* failure);
void closeSerial(SerialHandle line);

// The master side of a new pseudo-terminal in raw mode, with its slave's path in `slavePath`:
// bytes written to the master are read at the slave and the other way round. The slave is held
// open in `heldSlave` (close it with closeSerial after the master), so that the master sees no
// hang-up while nobody else has the slave open. kNoSerial where the system has none (Windows),
// with `failure` filled.
SerialHandle openPseudoTerminal(std::string* slavePath, SerialHandle* heldSlave, SerialFailure* failure);

// Opens a stream of bytes that is no serial line to set up (a named pipe, a character device)
// for reading, without waiting for a writer; a tty is put in raw mode at its current speed.
// Reads then work as on a serial line; the end of the stream (the last writer gone) reads as
// gone with error 0. kNoSerial on failure, with `failure` filled.
SerialHandle openByteSource(const std::string& path, SerialFailure* failure);

// Throws JException* when the OS has none to give.
SerialWake makeSerialWake();
void signalSerialWake(SerialWake wake);
void closeSerialWake(SerialWake wake);

enum class SerialStatus { done, timedOut, woken, gone };
struct SerialResult {
  SerialStatus status;
  int bytes;  // with done: how many, at least one
  int error;  // with gone: the OS code (0 when the far end hung up)
};
// Waits until bytes arrive and reads at most `capacity` of them; until `wake` is signalled (the
// wake-up wins when both are); until `timeoutMs` passes (negative: no limit); or until the
// device goes away (unplugged, the far end of a pseudo-terminal closed, a read error). With a
// `timeoutMs` of 0 it reads what is there without looking at `wake` first.
SerialResult readSerial(SerialHandle line, SerialWake wake, char* into, int capacity, int timeoutMs);
// What the host thread's wait (ReadinessWait::watch) may watch for `line`: ready exactly when
// readSerial with a `timeoutMs` of 0 would find bytes or the line gone. POSIX: the descriptor
// itself. Windows: the event of the read the line keeps under way (started here if none is),
// signalled while its bytes or its failure wait to be taken. Call it from the reading thread;
// the handle is the line's, released by closeSerial.
ReadyHandle serialReadyHandle(SerialHandle line);
// Writes at least one and at most `size` bytes, waiting as the read does while the line takes
// none. Use one reading and one writing thread at a time.
SerialResult writeSerial(SerialHandle line, SerialWake wake, const char* data, int size, int timeoutMs);

// A serial port the system has, for listings.
struct SerialPortInfo {
  std::string name;    // what to give as the port: "/dev/serial/by-id/usb-...", "/dev/ttyUSB0", "COM3"
  std::string device;  // the device it is, when the name is an alias ("/dev/ttyUSB0"); else empty
  bool accessible = false;  // the user may open it for reading and writing
};
// Linux: /dev/serial/by-id names, ttyUSB*, ttyACM* and the ttyS* that have hardware behind them;
// Windows: the COM ports the system registers.
std::vector<SerialPortInfo> listSerialPorts();

}  // namespace jhost::platform
