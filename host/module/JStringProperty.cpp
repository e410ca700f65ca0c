#include "JStringProperty.h"

bool JStringProperty::setValueText(const std::string& text) {
  // A JString ends at its first zero byte; a text holding one cannot be taken whole.
  if (text.find('\0') != std::string::npos) return false;
  value = JString::fromStd(text);
  return true;
}
