#include "JGraphics.h"

#include <utility>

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

JGraphics::JGraphics() : drawing_(std::make_shared<JDrawing>()) {}

JGraphics::JGraphics(std::shared_ptr<JDrawing> drawing)
    : drawing_(drawing ? std::move(drawing) : std::make_shared<JDrawing>()) {}

void JGraphics::setJColor(const JColor& color) {
  color_ = color;
  JDrawOp op;
  op.kind = JDrawOp::SET_COLOR;
  op.color = color;
  drawing_->add(std::move(op));
}

void JGraphics::fillRect(int x, int y, int width, int height) {
  JDrawOp op;
  op.kind = JDrawOp::FILL_RECT;
  op.color = color_;
  op.rect = JRect(x, y, width, height);
  drawing_->add(std::move(op));
}

void JGraphics::drawString(const std::string& text, const JRect& box) {
  JDrawOp op;
  op.kind = JDrawOp::TEXT;
  op.color = color_;
  op.rect = box;
  op.text = text;
  drawing_->add(std::move(op));
}
