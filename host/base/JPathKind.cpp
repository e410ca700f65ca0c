/*
 * Translates the platform layer's path kind into the enum modules see, and hands `reason` on as it
 * came, null included.
 */
#include "JPathKind.h"

#include "platform/SystemPlatform.h"

namespace platform = jhost::platform;

JPathKind pathKindOf(const std::string& path, std::string* reason) {
  switch (platform::pathKind(path, reason)) {
    case platform::PathKind::missing:
      return JPathKind::missing;
    case platform::PathKind::folder:
      return JPathKind::folder;
    case platform::PathKind::file:
      return JPathKind::file;
    case platform::PathKind::stream:
      return JPathKind::stream;
    // Leaves the switch, so a value outside the listed ones answers other too.
    case platform::PathKind::other:
      break;
  }
  return JPathKind::other;
}
