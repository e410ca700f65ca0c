/*
 * Checks JString as a zero-terminated text: building, indexing, searching, comparing, joining and
 * sharing between copies. Each test builds its own strings and needs no fixture.
 */
#include "JString.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(JStringTest, TextIsZeroTerminatedAndIndexable) {
  JString text("hello", 0);
  EXPECT_EQ(text.length(), 5);
  EXPECT_EQ(text[0], 'h');
  EXPECT_EQ(text[4], 'o');
  EXPECT_EQ(text[5], 0) << "index length() is the terminating zero";
  // Indexes outside the text answer zero: for "hello" both 6 and -1 do.
  EXPECT_EQ(text[6], 0);
  EXPECT_EQ(text[-1], 0);
  const char* raw = text;
  EXPECT_EQ(std::strlen(raw), 5u);
  EXPECT_STREQ(raw, "hello");
}

TEST(JStringTest, BuiltTextsStopAtTheirZeroByte) {
  EXPECT_EQ(JString(nullptr).length(), 0);
  EXPECT_EQ(JString().length(), 0);
  EXPECT_STREQ(JString().c_str(), "");
  const char bytes[] = {'a', 'b', 0, 'c'};
  // The count limits the bytes taken, then the first zero cuts the text: four bytes a, b, 0, c
  // give "ab".
  EXPECT_EQ(JString(bytes, 4, 0).str(), "ab");
  EXPECT_EQ(JString("abcdef", 3, 0).str(), "abc");
  EXPECT_EQ(JString("abc", -2, 0).length(), 0);
  EXPECT_EQ(JString::fromStd(std::string("x\0y", 3)).str(), "x");
}

TEST(JStringTest, IndexOfSearchesFromAPosition) {
  struct Case {
    char c;
    int from;
    int expected;
  };
  const JString text("a,b,c");
  // A negative start searches from the beginning ('c' from -5 is found at 4); a start past the end
  // finds nothing (99 gives -1).
  for (const Case& c : {Case{',', 0, 1}, Case{',', 1, 1}, Case{',', 2, 3}, Case{',', 4, -1}, Case{'a', 0, 0},
                        Case{'a', 1, -1}, Case{'z', 0, -1}, Case{'c', -5, 4}, Case{'c', 99, -1}}) {
    EXPECT_EQ(text.indexOf(c.c, c.from), c.expected) << "'" << c.c << "' from " << c.from;
  }
}

TEST(JStringTest, ComparesAndConcatenatesByValue) {
  JString a("ab");
  EXPECT_TRUE(a == JString("ab"));
  EXPECT_FALSE(a == JString("abc"));
  EXPECT_TRUE(a == "ab");
  EXPECT_FALSE(a == "a");
  EXPECT_TRUE(JString() == nullptr);

  JString joined = a + JString("cd") + "ef";
  EXPECT_EQ(joined.str(), "abcdef");
  EXPECT_EQ(a.str(), "ab") << "+ makes a new text";
  EXPECT_EQ((a + nullptr).str(), "ab");
}

TEST(JStringTest, CopiesShareTheTextAndAssignmentReplacesOnlyThatHandle) {
  JString a("one");
  JString b = a;
  EXPECT_TRUE(b.sharesReferentWith(a));
  b = JString("two");
  EXPECT_EQ(a.str(), "one");
  EXPECT_EQ(b.str(), "two");
  std::unique_ptr<JObject> clone(a.clone());
  EXPECT_STREQ(clone->className(), "JString");
  // clone() makes a new handle, not a new copy of the text.
  EXPECT_TRUE(static_cast<JString&>(*clone).sharesReferentWith(a));
}
