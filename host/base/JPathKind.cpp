/*
 * Maps the platform layer's path kind to JPathKind, one for one, and passes `reason` straight
 * through.
 */
#include "JPathKind.h"

#include "platform/SystemPlatform.h"

JPathKind pathKindOf(const std::string& path, std::string* reason) {
  switch (jplatform::pathKind(path, reason)) {
    case jplatform::PathKind::missing:
      return JPathKind::missing;
    case jplatform::PathKind::folder:
      return JPathKind::folder;
    case jplatform::PathKind::file:
      return JPathKind::file;
    case jplatform::PathKind::stream:
      return JPathKind::stream;
    case jplatform::PathKind::other:
      break;
  }
  // Reached by `other`, and by a value matching no case.
  return JPathKind::other;
}
