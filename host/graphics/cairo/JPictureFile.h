// Picture files of a graph: PNG painted through a JCairoTarget, SVG written by a JSvgWriter
// (its texts as <text> elements).
//
// Threads: painting a picture runs on the calling thread, which must be the host thread when it
// calls into modules.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "JGraphics.h"

namespace jhost {

class JPictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JPictureFile {
 public:
  enum Format { PNG, SVG };
  // The format a file name asks for by its ending (".png" or ".svg", any case); throws
  // JPictureError naming both endings for any other.
  static Format formatOf(const std::string& path);
  // Paints a `width` x `height` picture on a white ground through `paint` and writes it to
  // `path`. Throws JPictureError when the size is not positive, the format is unknown or the
  // file cannot be written.
  static void write(const std::string& path, int width, int height, double largestText,
                    const std::function<void(JGraphics&)>& paint);
  // Frees the caches of fonts and glyphs that cairo and fontconfig keep for the whole process,
  // so that a leak checker at exit finds none. Only while no picture is being painted; a later
  // picture builds them again.
  static void releaseSharedCaches();
};

}  // namespace jhost
