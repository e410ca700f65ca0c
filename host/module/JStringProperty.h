// A text setting a module offers for editing.
#pragma once

#include <string>

#include "JProperty.h"
#include "JString.h"

// Keeps one text value under the name held by JProperty; setValueText replaces it whole or leaves
// it unchanged. The value is also public, so code can set it without that check.
class JStringProperty : public JProperty {
 public:
  JStringProperty(const char* name, const JString& value) : JProperty(name), value(value) {}
  JString getValue() const { return value; }
  std::string valueText() const override { return value.str(); }
  bool setValueText(const std::string& text) override;
  const char* className() const override { return "JStringProperty"; }
  JObject* clone() const override { return new JStringProperty(*this); }

  JString value;
};
