// The cairo back end of JGraphics: a target that paints onto a cairo context, and picture files
// (PNG or SVG) painted through it.
//
// Text is set in DejaVu Sans (the fonts-dejavu-core package), through fontconfig, so a picture
// looks the same on every Debian machine.
//
// Threads: a target and its context are used by one thread at a time; painting a picture runs
// on the calling thread, which must be the host thread when it calls into modules.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "JGraphics.h"
#include "JGraphicsTarget.h"

class JCairoTarget : public JGraphicsTarget {
 public:
  // Paints onto `cr`, which stays the caller's. Text is at most `largestText` pixels high.
  explicit JCairoTarget(cairo_t* cr, double largestText = 12.0);

  void fillRect(const JColor& color, const JRect& rect) override;
  void drawString(const JColor& color, const std::string& text, const JRect& box) override;
  void drawLine(const JColor& color, const JFPoint& from, const JFPoint& to, double width) override;

  // The font size drawString uses for `text` in `box`: as large as the box allows up to the
  // largest size, smaller for a text wider than the box. 0 when the box holds no text.
  double fittingSize(const std::string& text, const JRect& box) const;

 private:
  void use(const JColor& color);

  cairo_t* cr_;
  double largestText_;
};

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
