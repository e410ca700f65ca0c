// The cairo back end of JGraphics: a target that paints onto a cairo context.
//
// Text is set in DejaVu Sans (the fonts-dejavu-core package), through fontconfig, so a picture
// looks the same on every Debian machine.
//
// Threads: a target and its context are used by one thread at a time.
#pragma once

#include <cairo.h>

#include <string>

#include "JGraphicsTarget.h"

namespace jhost {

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

}  // namespace jhost
