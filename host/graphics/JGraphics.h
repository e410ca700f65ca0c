// JGraphics: the graphics context handed to a module's paint and draw.
//
// Copies share one drawing: everything drawn through any copy is recorded, in order, in the
// drawing the context was made for. The runtime renders recorded drawings to pictures; tests read
// them to check what a module drew.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JColor.h"
#include "JGeometry.h"

struct JDrawOp {
  enum Kind { SET_COLOR, FILL_RECT, TEXT };
  Kind kind = SET_COLOR;
  JColor color;        // SET_COLOR: the new colour; FILL_RECT, TEXT: the colour in force
  JRect rect;          // FILL_RECT: the filled rectangle; TEXT: the text's box
  std::string text;    // TEXT only
};

class JDrawing {
 public:
  void add(JDrawOp op);
  std::vector<JDrawOp> ops() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<JDrawOp> ops_;
};

class JGraphics {
 public:
  // A context that records into a new drawing.
  JGraphics();
  explicit JGraphics(std::shared_ptr<JDrawing> drawing);
  JGraphics(const JGraphics&) = default;
  JGraphics& operator=(const JGraphics&) = default;

  void setJColor(const JColor& color);
  JColor getJColor() const { return color_; }
  void fillRect(int x, int y, int width, int height);
  // Text placed inside `box` (centred); used by JModuleObj::drawText.
  void drawString(const std::string& text, const JRect& box);

  const std::shared_ptr<JDrawing>& drawing() const { return drawing_; }

 private:
  std::shared_ptr<JDrawing> drawing_;
  JColor color_ = JColor::black;
};
