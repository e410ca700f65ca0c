// Properties: the settings a module offers for editing. A property holds its name and the
// value entered for it; the module takes the value in updateProperty.
#pragma once

#include <string>

#include "JObject.h"
#include "JString.h"

class JProperty : public JObject {
 public:
  explicit JProperty(const char* name) : name_(name) {}
  JString getName() const { return name_; }
  // The value as text (for listings and graph tools).
  virtual std::string valueText() const = 0;
  // Sets the value from text; false when the text does not fit the property.
  virtual bool setValueText(const std::string& text) = 0;

 private:
  JString name_;
};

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
