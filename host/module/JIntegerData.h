// Link data of an integer, over the int variable of the module that reads or writes it.
#pragma once

#include "JDataType.h"

class JIntegerData : public JDataType {
 public:
  static const int id;  // 1
  explicit JIntegerData(int& variable) : JDataType(variable) {}
  operator int&() const { return *integerVariable(); }  // NOLINT(google-explicit-constructor)
  int typeId() const override { return id; }
  void setValue(int value) const final { *integerVariable() = value; }
  using JDataType::setValue;
  const char* className() const override { return "JIntegerData"; }
};
