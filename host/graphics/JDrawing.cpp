/*
 * Turns each drawing call into a JDrawOp, filling just the fields that its kind uses, and appends
 * it to one list under the mutex. replay walks that list and makes the same calls on another
 * target.
 */
#include "JDrawing.h"

void JDrawing::colorChanged(const JColor& color) {
  JDrawOp op;
  op.kind = JDrawOp::SET_COLOR;
  op.color = color;
  add(std::move(op));
}

void JDrawing::fillRect(const JColor& color, const JRect& rect) {
  JDrawOp op;
  op.kind = JDrawOp::FILL_RECT;
  op.color = color;
  op.rect = rect;
  add(std::move(op));
}

void JDrawing::drawString(const JColor& color, const std::string& text, const JRect& box) {
  JDrawOp op;
  op.kind = JDrawOp::TEXT;
  op.color = color;
  op.rect = box;
  op.text = text;
  add(std::move(op));
}

void JDrawing::drawLine(const JColor& color, const JFPoint& from, const JFPoint& to, double width) {
  JDrawOp op;
  op.kind = JDrawOp::LINE;
  op.color = color;
  op.from = from;
  op.to = to;
  op.width = width;
  add(std::move(op));
}

void JDrawing::replay(JGraphicsTarget& target) const {
  // ops() returns a copy, so the mutex is free while the target is called. A drawing can thus be
  // replayed even onto itself without deadlock or endless growth; operations added meanwhile are
  // not replayed.
  for (const JDrawOp& op : ops()) {
    switch (op.kind) {
      case JDrawOp::SET_COLOR: target.colorChanged(op.color); break;
      case JDrawOp::FILL_RECT: target.fillRect(op.color, op.rect); break;
      case JDrawOp::TEXT: target.drawString(op.color, op.text, op.rect); break;
      case JDrawOp::LINE: target.drawLine(op.color, op.from, op.to, op.width); break;
    }
  }
}

void JDrawing::add(JDrawOp op) {
  std::lock_guard<std::mutex> lock(mutex_);
  ops_.push_back(std::move(op));
}

std::vector<JDrawOp> JDrawing::ops() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ops_;
}

void JDrawing::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  ops_.clear();
}
