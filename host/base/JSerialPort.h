// JSerialPort: a serial line (a tty device, a COM port, or the master side of a
// pseudo-terminal), shared by handle.
//
// A port is made with its path and settings and opened by open(); it is opened exclusively, in
// raw mode: every byte passes as it is, zero bytes, 0xFF, CR and LF included.
//
// Interruptible: close() may be called from any thread at any time. A read or write blocked on
// another thread then returns at once (it throws), and close() returns once no thread is inside
// a call any more, with the device released, so the next open of the same path can succeed at
// once. Use one reading thread and one writing thread at a time.
//
// The device going away (an adapter unplugged, the far end of a pseudo-terminal closed) makes
// read and write throw; the port is then of no more use and a new one is opened when the device
// is back.
#pragma once

#include <string>
#include <vector>

#include "JException.h"
#include "JObject.h"
#include "JReadyHandle.h"
#include "JReference.h"
#include "JSerialSettings.h"
#include "JString.h"

struct JSerialPortState;

class JSerialPort : public JObject, public JReference<JSerialPortState> {
 public:
  // A port with no path: open() fails, close() does nothing.
  JSerialPort();
  JSerialPort(const JString& path, const JSerialSettings& settings);
  JSerialPort(const JSerialPort&) = default;
  JSerialPort& operator=(const JSerialPort&) = default;
  ~JSerialPort() override;

  // Opens the device. Throws JException* when it cannot: the message names the path, the OS
  // reason and what to do (advice() gives that part alone); osError() is the OS code.
  void open();
  // Waits for bytes and reads at most `capacity` of them (at least one); answers 0 when
  // `timeoutMs` passes first (negative: no limit; 0: what is there now, read at once, for a
  // caller that has waited for the line itself). Throws JException* when the device has gone
  // and when the port is not open or is closed, before or during the wait.
  int read(char* into, int capacity, int timeoutMs = -1);
  // Writes the bytes, waiting while the line takes none; answers how many went, fewer than
  // `size` when `timeoutMs` passed first. Throws as read does.
  int write(const char* data, int size, int timeoutMs);
  void close();

  bool isOpen() const;
  // What the host thread may watch for bytes to read (JModuleHost::watchReadable), while the port
  // is open; invalid when it is not. Ask for it on the thread that reads (on Windows it starts
  // the read the handle stands for). A watch must end before close(), which lets the handle go.
  JReadyHandle readyHandle() const;
  // Whether an open port gives a valid readyHandle on this system, for a module choosing between
  // the host's watch and a reading thread before it opens.
  static bool readyHandlesAvailable();
  JString path() const;
  JSerialSettings settings() const;

  // The master side of a new pseudo-terminal, open, with its slave's path in `slavePath`. The
  // master keeps the slave open too, so it sees no hang-up between the opens and closes of
  // whoever uses the slave, and is not in the way of their exclusive open. Throws JException*
  // where the system has none (Windows).
  static JSerialPort pseudoTerminal(JString* slavePath);

  // A stream of bytes to read that is no serial line to set up: a named pipe or a character
  // device, open for reading without waiting for a writer (a tty is read raw at its speed).
  // Reads work as on a port; the end of the stream (its last writer gone) throws as a device
  // gone does. Throws JException* when it cannot be opened.
  static JSerialPort byteSource(const JString& path);

  // A serial port the system has.
  struct Listing {
    std::string name;    // what to give as the port: "/dev/serial/by-id/usb-...", "/dev/ttyUSB0", "COM3"
    std::string device;  // the device an alias points to ("/dev/ttyUSB0"); empty for a device itself
    bool accessible;     // the user may open it for reading and writing
  };
  // Linux: the /dev/serial/by-id names (each with its device), ttyUSB*, ttyACM* and the ttyS*
  // that have hardware behind them; Windows: the COM ports the system registers.
  static std::vector<Listing> systemPorts();

  const char* className() const override;
  JObject* clone() const override;
};

// The advice part of a failure to open, for a caller that writes reason and advice apart.
class JSerialOpenException : public JException {
 public:
  JSerialOpenException(const std::string& message, int osError, std::string reason, std::string advice);
  const std::string& reason() const { return reason_; }
  const std::string& advice() const { return advice_; }

 private:
  std::string reason_;
  std::string advice_;
};
