// Link data: the object through which a value crosses a link, built over a variable of the
// module that reads or writes it. JDataType is the base; the kinds have a header each:
//
//   JIntegerData(int&)     an integer
//   JBytesData(JBlock&)    a byte block (a byte stream's chunk or a command)
//   JBlockData(JBlock&)    a byte block (a structured block)
// Bytes and blocks both carry byte blocks and may be linked to each other; integers link only
// to integers.
//
// The value-setting operations are const because modules receive the data object as
// `const JDataType&`; they write through the reference to the reader's variable.
//
// An integer data object also names its variable to the host (integerVariable), so that a link
// stores a delivered integer straight into it, without a call through a virtual slot per value;
// JIntegerData's value-setting operation is final for that reason: all it does is that store.
#pragma once

#include "JBlock.h"
#include "JObject.h"
#include "JString.h"

class JDataType : public JObject {
 public:
  // The type codes of the byte-carrying data types, one character each. The codes lie below
  // 0x20, so no printable text is mistaken for one.
  static JString bstr;
  // The radix in which typed-payload byte counts are written.
  static int convertBase;

  virtual int typeId() const = 0;
  // Store a value into the variable; the call of a data object of another kind does nothing.
  virtual void setValue(int value) const;
  virtual void setValue(const JBlock& block) const;
  // True when data of type `a` can travel over a link into an input of type `b`.
  static bool compatible(int a, int b);
  static bool isBytesType(int id) { return id == 2 || id == 3; }  // JBytesData::id, JBlockData::id
  static const char* typeName(int id);

  // The variable of an integer data object (JIntegerData), null for the other kinds.
  int* integerVariable() const { return integerVariable_; }

 protected:
  JDataType() = default;
  explicit JDataType(int& variable) : integerVariable_(&variable) {}

 private:
  int* const integerVariable_ = nullptr;
};
