// InputDeviceProfile: the three command lines of a tracker profile file.
//
// The file is read exactly as the tracker module has always read it, quirks included (see
// docs/profile.md): at most 99 bytes per line, up to and including the LF, and the last two
// bytes of each line dropped whatever they are.
//
// Ownership: each text is a zero-terminated heap copy owned by the record, and the record is
// shared by every module copied from the one that loaded it (JTrackerObj keeps it through a
// shared owner), so it is freed with its last holder.
#pragma once

class InputDeviceProfile {
 public:
  // Longest line read at once, LF included; a longer line goes on in the next read.
  static constexpr int maxLineRead = 99;

  // A record with all three commands absent.
  InputDeviceProfile();
  ~InputDeviceProfile();
  InputDeviceProfile(const InputDeviceProfile&) = delete;
  InputDeviceProfile& operator=(const InputDeviceProfile&) = delete;

  // Fills s1, s2 and s3 from the first three lines of `fileName`. A file that does not open
  // leaves all three absent; a file that ends early leaves the missing ones absent. Reports
  // nothing. Texts loaded earlier are freed first.
  void load(const char* fileName);

  // Sent when continuous data is enabled, when it is disabled, and on a timer tick while it is
  // disabled. Null when absent.
  char* s1;
  char* s2;
  char* s3;

  // Why the last load could not open its file (an errno value), 0 when it opened.
  int openError = 0;
};
