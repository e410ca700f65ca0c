// JComponent::debug: a line on the host's debug channel (JDebugChannel).
//
// Each call writes one line: the wall-clock time, the name of the module being called (when a
// module call is in progress on this thread) and the text. Lines go to stderr unless the host
// sends them to a file or a test captures them. Safe from any thread; lines never interleave.
#pragma once

#include <string>

class JComponent {
 public:
  static void debug(const char* text);
  static void debug(const std::string& text) { debug(text.c_str()); }
};
