// A setting a module offers for editing: its name and the value entered for it, as text. The
// module takes the value in updateProperty; JIntegerProperty and JStringProperty are the kinds.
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
