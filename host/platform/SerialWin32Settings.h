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

// A read waits for its first byte (the caller's wait bounds it) and returns at the first pause
// after it; a write has no time-out of its own (the caller's wait bounds it).
COMMTIMEOUTS serialTimeouts();

}  // namespace jhost::platform
