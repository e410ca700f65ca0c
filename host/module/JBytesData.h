// Link data of a byte block (a byte stream's chunk or a command), over the module's JBlock
// variable. Bytes and blocks both carry byte blocks and may be linked to each other.
#pragma once

#include "JBlock.h"
#include "JDataType.h"

class JBytesData : public JDataType {
 public:
  static const int id;  // 2
  explicit JBytesData(JBlock& variable) : variable_(variable) {}
  operator JBlock&() const { return variable_; }  // NOLINT(google-explicit-constructor)
  int typeId() const override { return id; }
  void setValue(const JBlock& block) const override { variable_ = block; }
  using JDataType::setValue;
  // Out of line, so that the library holds the class's one type_info (a link's block read
  // tells this class by its address).
  const char* className() const override;

 private:
  JBlock& variable_;
};
