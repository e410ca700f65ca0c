/*
 * Tests the data types that carry values over links and the properties that carry settings as
 * text. The data objects are built over a variable of the test, so each check sets a value through
 * the object and then looks at the variable. The property tests check which texts are taken and
 * that a refused one leaves the old value in place.
 */
#include <gtest/gtest.h>

#include "JBlockData.h"
#include "JBytesData.h"
#include "JDataType.h"
#include "JIntegerData.h"
#include "JIntegerProperty.h"
#include "JStringProperty.h"

namespace {

TEST(JDataTypeTest, StaticsHaveTheirFixedValues) {
  EXPECT_EQ(JIntegerData::id, 1);
  EXPECT_EQ(JBytesData::id, 2);
  EXPECT_EQ(JBlockData::id, 3);
  ASSERT_EQ(JDataType::bstr.length(), 2);
  EXPECT_EQ(JDataType::bstr[0], '\x02');
  EXPECT_EQ(JDataType::bstr[1], '\x03');
  EXPECT_EQ(JDataType::convertBase, 10);
}

TEST(JDataTypeTest, CompatibilityTable) {
  const int i = JIntegerData::id, y = JBytesData::id, b = JBlockData::id;
  struct Case {
    int from, to;
    bool ok;
  };
  // Bytes and block go together both ways, an integer only with itself. The pair 0, 0 shows that
  // equal codes are not enough when the code is no known type.
  const Case cases[] = {
      {i, i, true},  {y, y, true},  {b, b, true},  {y, b, true},  {b, y, true},
      {i, y, false}, {i, b, false}, {y, i, false}, {b, i, false}, {0, 0, false},
      {7, i, false}, {i, 7, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JDataType::compatible(c.from, c.to), c.ok) << c.from << " -> " << c.to;
  }
}

TEST(JDataTypeTest, ValueSettersReachOnlyTheirOwnKind) {
  int integer = 5;
  JBlock block = JBlock::fromString("old");
  const JIntegerData intData(integer);
  const JBytesData bytesData(block);
  const JDataType& asInt = intData;
  const JDataType& asBytes = bytesData;

  // A value of the wrong kind is dropped without an error and the variable keeps its old value.
  asInt.setValue(JBlock::fromString("ignored"));
  EXPECT_EQ(integer, 5);
  asInt.setValue(42);
  EXPECT_EQ(integer, 42);
  static_cast<int&>(intData) = 43;
  EXPECT_EQ(integer, 43);

  asBytes.setValue(9);
  EXPECT_EQ(block.str(), "old");
  const JBlock fresh = JBlock::fromString("new");
  asBytes.setValue(fresh);
  EXPECT_TRUE(block.sharesReferentWith(fresh)) << "a block is handed over as a shared handle";

  JBlock structured;
  JBlockData(structured).setValue(fresh);
  EXPECT_EQ(structured.str(), "new");
}

TEST(JIntegerPropertyTest, TakesWholeDecimalIntegersOnly) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit an
  // int.
  const Case cases[] = {
      {"42", true, 42},          {"  -7 ", true, -7},         {"+3", true, 3},
      {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},  {"12abc", false, 0},         {"", false, 0},
      {"  ", false, 0},          {"0x10", false, 0},          {"+-1", false, 0},
      {"9", true, 9},  // outside min/max is still taken: the module decides what to do
  };
  for (const Case& c : cases) {
    // A new property for each case, starting at 1, so a refused text must leave exactly 1 behind.
    JIntegerProperty p("n", 1, 1, 4);
    EXPECT_EQ(p.setValueText(c.text), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(p.getValue(), c.ok ? c.value : 1) << '"' << c.text << '"';
  }
}

TEST(JPropertyTest, NameValueTextAndClones) {
  JIntegerProperty n("N", 3, 1, 128);
  EXPECT_TRUE(n.getName() == "N");
  EXPECT_EQ(n.valueText(), "3");
  EXPECT_EQ(n.min, 1);
  EXPECT_EQ(n.max, 128);

  JStringProperty address("hostName/IPaddress", JString("localhost"));
  EXPECT_EQ(address.valueText(), "localhost");
  EXPECT_TRUE(address.setValueText("10.0.0.1"));
  EXPECT_TRUE(address.getValue() == "10.0.0.1");
  // The length of 3 is needed: built from the literal alone, the string would end at the zero byte
  // and hold just "a".
  EXPECT_FALSE(address.setValueText(std::string("a\0b", 3)));
  EXPECT_TRUE(address.getValue() == "10.0.0.1");

  // clone() answers a new object that the caller owns, so it goes straight into a unique_ptr.
  std::unique_ptr<JObject> copy(n.clone());
  auto* cloned = dynamic_cast<JIntegerProperty*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->getValue(), 3);
  EXPECT_TRUE(cloned->getName() == "N");
}

}  // namespace
