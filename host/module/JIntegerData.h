// Link data of an integer, over the int variable of the module that reads or writes it.
#pragma once

#include "JDataType.h"

class JIntegerData : public JDataType {
 public:
  static const int id;  // 1
  explicit JIntegerData(int& variable) : variable_(variable) {}
  operator int&() const { return variable_; }  // NOLINT(google-explicit-constructor)
  int typeId() const override { return id; }
  void setValue(int value) const override { variable_ = value; }
  using JDataType::setValue;
  const char* className() const override { return "JIntegerData"; }

 private:
  int& variable_;
};
