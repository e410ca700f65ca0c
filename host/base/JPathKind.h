// What a path names, for modules that read files and streams alike (the replayer). Any thread.
#pragma once

#include <string>

enum class JPathKind {
  missing,  // nothing there (or not reachable): `reason` says why
  folder,
  file,     // a regular file: a size, read from its start
  stream,   // bytes with no size and no seeking: a named pipe, a character device such as a tty
  other,    // a socket, a block device
};

JPathKind pathKindOf(const std::string& path, std::string* reason = nullptr);
