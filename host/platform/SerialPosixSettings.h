// Internal to posix_serial.cpp and its tests: how serial settings become a tty's termios, and
// what a failure to open tells the user to do. Plain functions, no I/O.
#pragma once

#include <termios.h>

#include <string>

#include "JSerialSettings.h"

namespace jhost::platform {

// Raw mode (no echo, no line editing, no signals, no CR or LF translation, 8-bit clean) with the
// frame and flow control of `settings`; one byte completes a read. The speed is set apart.
void fillTermios(termios* t, const JSerialSettings& settings);

// What to do about an errno from opening `path`.
std::string serialAdvice(int error, const std::string& path);

}  // namespace jhost::platform
