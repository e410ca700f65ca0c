// Character classes, as the tracker's decoding asks them.
#pragma once

class JCharacter {
 public:
  // True (nonzero) for the ASCII letters A-Z and a-z.
  static unsigned char isAlpha(int c);
};
