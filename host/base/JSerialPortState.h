// Internal to the object library: the referent behind JSerialPort. Not part of the host
// contract.
//
// Every read and write counts itself in `users` while it runs. close() signals the wake-up,
// which ends every wait then and later, waits until `users` is 0 and only then releases the
// device, so a descriptor is never closed, or reused, under a running call.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "JSerialSettings.h"
#include "platform/SerialPlatform.h"

struct JSerialPortState {
  JSerialPortState() = default;
  JSerialPortState(const JSerialPortState&) = delete;
  JSerialPortState& operator=(const JSerialPortState&) = delete;
  ~JSerialPortState();

  // Releases the device and the wake-up; needs mutex held, and no user left.
  void release();

  std::string path;
  JSerialSettings settings;

  std::mutex mutex;
  std::condition_variable idle;  // users became 0
  jhost::platform::SerialHandle line = jhost::platform::kNoSerial;  // guarded by mutex
  jhost::platform::SerialWake wake = jhost::platform::kNoSerialWake;  // guarded by mutex
  // The slave a pseudo-terminal's master keeps open; released with the line.
  jhost::platform::SerialHandle heldSlave = jhost::platform::kNoSerial;  // guarded by mutex
  bool closed = false;  // guarded by mutex
  int users = 0;        // guarded by mutex
};
