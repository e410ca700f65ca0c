// JGraphics: the graphics context handed to a module's paint and draw.
//
// Copies share one target (JGraphicsTarget): everything drawn through any copy goes, in order,
// to the target the context was made for. A context made without one records into a new
// JDrawing, which tests read to check what a module drew; the host paints pictures through the
// cairo back end and the live view through its SVG writer. Each copy has a colour of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JColor.h"
#include "JGeometry.h"
#include "JGraphicsTarget.h"

struct JDrawOp {
  enum Kind { SET_COLOR, FILL_RECT, TEXT, LINE };
  Kind kind = SET_COLOR;
  JColor color;        // SET_COLOR: the new colour; otherwise the colour in force
  JRect rect;          // FILL_RECT: the filled rectangle; TEXT: the text's box
  std::string text;    // TEXT only
  JFPoint from, to;    // LINE only: its ends
  double width = 0;    // LINE only
};

// The recording target: keeps every operation in order. Safe to draw into from several threads.
class JDrawing : public JGraphicsTarget {
 public:
  void colorChanged(const JColor& color) override;
  void fillRect(const JColor& color, const JRect& rect) override;
  void drawString(const JColor& color, const std::string& text, const JRect& box) override;
  void drawLine(const JColor& color, const JFPoint& from, const JFPoint& to, double width) override;
  // Draws every recorded operation again onto `target`, in order.
  void replay(JGraphicsTarget& target) const;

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
