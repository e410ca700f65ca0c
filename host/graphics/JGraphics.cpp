/*
 * Holds a current colour and hands it with each drawing call to a shared target. target_ is never
 * null after construction, because a null argument is replaced by a new JDrawing.
 */
#include "JGraphics.h"

#include <utility>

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
  // Finds a recording that was passed as a plain target, and gives null for other targets. Must
  // come before the move, which empties `target`.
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
