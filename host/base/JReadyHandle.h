// JReadyHandle: something the host thread's wait can watch until it has bytes to read, as a
// module gets it from what it opened (JSerialPort::readyHandle) and hands it to
// JModuleHost::watchReadable. Opaque to modules: a descriptor on POSIX, none on Windows, where
// the host watches nothing and a module reads from a thread of its own.
#pragma once

#include <cstdint>

struct JReadyHandle {
  std::intptr_t native = -1;
  bool valid() const { return native >= 0; }
};
