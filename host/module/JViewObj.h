// A thing on the canvas: the base of every module.
#pragma once

#include "JFRect.h"
#include "JObject.h"

class JViewObj : public JObject {
 public:
  JViewObj() = default;
  JViewObj(const JViewObj&) = default;
  JViewObj& operator=(const JViewObj&) = default;

  // The object's rectangle on the canvas.
  JFRect bounds = JFRect(0, 0, 96, 64);
};
