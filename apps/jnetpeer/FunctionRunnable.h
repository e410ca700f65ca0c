// A JThread body made of a function.
#pragma once

#include <functional>
#include <utility>

#include "JObject.h"

namespace jnetpeer {

class FunctionRunnable : public JObject {
 public:
  explicit FunctionRunnable(std::function<void()> body) : body_(std::move(body)) {}
  void run() override { body_(); }

 private:
  std::function<void()> body_;
};

}  // namespace jnetpeer
