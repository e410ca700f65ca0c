// Internal to win32_serial.cpp and its tests: how serial settings become a COM port's DCB and
// time-outs, and how a port name becomes the path CreateFileW opens. Plain functions, no I/O.
#pragma once

#include <windows.h>

#include <string>

#include "JSerialSettings.h"

namespace jhost::platform {

// "COM3" -> "\\.\COM3"; "\\.\COM12" and any other path stay as they are.
std::wstring serialDevicePath(const std::string& name);

// Writes the settings into `dcb` (binary mode, no character replacement, no abort on errors),
// keeping its length field.
void fillDcb(DCB* dcb, const JSerialSettings& settings);

// How long a read of the first-bytes form waits on a quiet line before it ends with nothing and
// is started again.
constexpr DWORD kQuietReadMs = 10000;

// How a read of a COM port ends once bytes come.
enum class SerialReadEnd {
  // At once with what the driver holds, or at the first byte when it holds none; empty after
  // kQuietReadMs of quiet (ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD, and the
  // constant): the documented form, and the one that adds no wait to a chunk.
  firstBytes,
  // At the first pause of a millisecond after the first byte (an interval time-out alone), with
  // no total time-out. For wine, whose serial emulation never completes a read of the first
  // form, not even at its constant; a chunk then waits a millisecond and the timer's grain.
  pause,
};

// The time-outs of `end`; a write has no time-out of its own in either (the caller's wait
// bounds it).
COMMTIMEOUTS serialTimeouts(SerialReadEnd end);

// The form this system's serial driver keeps: pause under wine (seen by ntdll's
// wine_get_version), firstBytes on Windows.
SerialReadEnd serialReadEndHere();

}  // namespace jhost::platform
