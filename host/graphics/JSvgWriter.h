// JSvgWriter: a target of JGraphics that writes SVG elements as text, for pages that show a
// canvas live. A filled rectangle becomes <rect>, a text <text> (centred in its box, its size
// fitted to the box as the cairo back end fits it), a line <line>; colours are #rrggbb.
//
// Threads: one thread at a time.
#pragma once

#include <string>

#include "JGraphicsTarget.h"

class JSvgWriter : public JGraphicsTarget {
 public:
  // Text is at most `largestText` pixels high.
  explicit JSvgWriter(double largestText = 12.0);

  void fillRect(const JColor& color, const JRect& rect) override;
  void drawString(const JColor& color, const std::string& text, const JRect& box) override;
  void drawLine(const JColor& color, const JFPoint& from, const JFPoint& to, double width) override;

  // The elements written so far, in order.
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

  // "#rrggbb".
  static std::string colorText(const JColor& color);
  // `text` with &, <, >, " and ' written as entities, and bytes that XML cannot hold (control
  // characters, broken UTF-8 is left to the reader) as U+FFFD.
  static std::string escape(const std::string& text);

 private:
  double largestText_;
  std::string text_;
};
