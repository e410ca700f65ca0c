// JGraphics: the graphics context handed to a module's paint and draw.
//
// Copies share one target (JGraphicsTarget): everything drawn through any copy goes, in order,
// to the target the context was made for. A context made without one records into a new
// JDrawing, which tests read to check what a module drew; the host paints pictures through the
// cairo back end and the live view through its SVG writer. Each copy has a colour of its own.
#pragma once

#include <memory>
#include <string>

#include "JColor.h"
#include "JDrawing.h"
#include "JFPoint.h"
#include "JGraphicsTarget.h"
#include "JRect.h"

class JGraphics {
 public:
  // A context that records into a new drawing.
  JGraphics();
  // Records into `drawing` (a new one when null).
  explicit JGraphics(std::shared_ptr<JDrawing> drawing);
  // Draws onto `target`; a null target records into a new drawing.
  explicit JGraphics(std::shared_ptr<JGraphicsTarget> target);
  JGraphics(const JGraphics&) = default;
  JGraphics& operator=(const JGraphics&) = default;

  void setJColor(const JColor& color);
  JColor getJColor() const { return color_; }
  void fillRect(int x, int y, int width, int height);
  // Text placed inside `box` (centred); used by JModuleObj::drawText.
  void drawString(const std::string& text, const JRect& box);
  // A line in the current colour; the host draws links with it.
  void drawLine(const JFPoint& from, const JFPoint& to, double width);

  // The recording this context draws into; null when it draws onto another target.
  const std::shared_ptr<JDrawing>& drawing() const { return drawing_; }
  const std::shared_ptr<JGraphicsTarget>& target() const { return target_; }

 private:
  std::shared_ptr<JGraphicsTarget> target_;
  std::shared_ptr<JDrawing> drawing_;
  JColor color_ = JColor::black;
};
