// An integer setting a module offers for editing, with the range it advises.
#pragma once

#include <string>

#include "JProperty.h"

class JIntegerProperty : public JProperty {
 public:
  JIntegerProperty(const char* name, int value, int min, int max)
      : JProperty(name), value(value), min(min), max(max) {}
  int getValue() const { return value; }
  std::string valueText() const override;
  // Any 32-bit decimal integer is taken as entered; min and max are advice for the editor, and
  // the module decides what to do with a value outside them.
  bool setValueText(const std::string& text) override;
  const char* className() const override { return "JIntegerProperty"; }
  JObject* clone() const override { return new JIntegerProperty(*this); }

  int value;
  int min;
  int max;
};
