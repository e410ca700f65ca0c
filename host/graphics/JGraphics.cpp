#include "JGraphics.h"

#include <utility>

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

JGraphics::JGraphics() : JGraphics(std::make_shared<JDrawing>()) {}

JGraphics::JGraphics(std::shared_ptr<JDrawing> drawing)
    : drawing_(drawing ? std::move(drawing) : std::make_shared<JDrawing>()) {
  target_ = drawing_;
}

JGraphics::JGraphics(std::shared_ptr<JGraphicsTarget> target) {
  if (!target) {
    drawing_ = std::make_shared<JDrawing>();
    target_ = drawing_;
    return;
  }
  drawing_ = std::dynamic_pointer_cast<JDrawing>(target);
  target_ = std::move(target);
}

void JGraphics::setJColor(const JColor& color) {
  color_ = color;
  target_->colorChanged(color);
}

void JGraphics::fillRect(int x, int y, int width, int height) {
  target_->fillRect(color_, JRect(x, y, width, height));
}

void JGraphics::drawString(const std::string& text, const JRect& box) {
  target_->drawString(color_, text, box);
}

void JGraphics::drawLine(const JFPoint& from, const JFPoint& to, double width) {
  target_->drawLine(color_, from, to, width);
}
