// A graphics target that records: every operation drawn into it, in order, for tests to read
// what a module drew and for the host to draw it again onto another target.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "JColor.h"
#include "JFPoint.h"
#include "JGraphicsTarget.h"
#include "JRect.h"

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
