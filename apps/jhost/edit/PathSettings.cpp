/*
 * Looks the class and key up in a small table and, on a match, lets EditorFolder judge the value
 * by throwing or not; pairs outside the table are accepted unexamined.
 */
#include "PathSettings.h"

#include "JPathKind.h"

namespace jhost {

namespace {

enum class PathUse { fileInFolder, device };

struct PathSetting {
  const char* className;
  const char* key;
  PathUse use;
};

const PathSetting kPathSettings[] = {
    {"JRecorderObj", "file", PathUse::fileInFolder},
    {"JReplayerObj", "file", PathUse::fileInFolder},
    {"JSerialObj", "port", PathUse::device},
};

}  // namespace

std::string pathSettingRefusal(const EditorFolder& folder, const std::string& className, const std::string& key,
                               const std::string& value) {
  for (const PathSetting& setting : kPathSettings) {
    if (className != setting.className || key != setting.key) continue;
    if (value.empty()) return "";  // no file: the module stays idle
    if (setting.use == PathUse::device) {
      const std::filesystem::path given(value);
      // Only absolute paths to a stream pass here. A relative one such as "./tracker-tty", or a
      // regular file such as /etc/hosts, goes on to the folder check.
      if (given.is_absolute() && pathKindOf(value) == JPathKind::stream) return "";
    }
    try {
      folder.inside(value);
      return "";
    } catch (const FolderRefusal& e) {
      return key + ": " + e.what() + (setting.use == PathUse::device ? " (or a device such as /dev/ttyUSB0)" : "");
    }
  }
  return "";
}

}  // namespace jhost
