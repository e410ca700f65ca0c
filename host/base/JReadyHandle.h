// JReadyHandle: something the host thread's wait can watch until it has bytes to read, as a
// module gets it from what it opened (JSerialPort::readyHandle) and hands it to
// JModuleHost::watchReadable. Opaque to modules: a descriptor on POSIX; on Windows an event that
// stays signalled while there is something to take (a serial line's read that has completed).
#pragma once

#include <cstdint>

struct JReadyHandle {
  std::intptr_t native = -1;
  bool valid() const { return native >= 0; }
};
