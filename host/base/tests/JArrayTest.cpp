/*
 * Checks how a JArray stores its elements: it takes copies, and copies of the array handle share
 * one list. Overwriting with the same class keeps the element object, so references to it stay
 * good, while another class puts a new object there. Errors arrive as thrown JException pointers,
 * which thrownMessage turns into text, empty when nothing was thrown. The last test runs a reader
 * thread against repeated overwrites.
 */
#include "JArray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BaseTestSupport.h"
#include "JBlock.h"
#include "JInteger.h"
#include "JString.h"

using jtest::base::thrownMessage;

TEST(JArrayTest, StoresCopiesOfWhatIsAppended) {
  JArray array;
  JInteger number(5);
  array.append(number);
  array.append(JString("text"));
  number = JInteger(9);
  ASSERT_EQ(array.size(), 2);
  EXPECT_EQ(static_cast<JInteger&>(array[0]).value(), 5);
  EXPECT_STREQ(array[1].className(), "JString");
  EXPECT_EQ(static_cast<JString&>(array[1]).str(), "text");
}

TEST(JArrayTest, SetAtTheEndAppendsAndElsewhereOutsideIsAnError) {
  JArray array;
  array.set(0, JInteger(1));
  array.set(1, JInteger(2));
  EXPECT_EQ(array.size(), 2);
  // With two elements, position 2 is left out here because set would append there; for reading it
  // is already out of range, as checked below.
  for (int bad : {-1, 3, 100}) {
    EXPECT_NE(thrownMessage([&] { array.set(bad, JInteger(0)); }), "") << "set at " << bad;
    EXPECT_NE(thrownMessage([&] { (void)array[bad]; }), "") << "index " << bad;
  }
  EXPECT_NE(thrownMessage([&] { (void)array[2]; }), "");
  EXPECT_EQ(array.size(), 2);
}

TEST(JArrayTest, SetOnAHandleElementKeepsEarlierReferencesValid) {
  JArray array;
  array.append(JBlock::fromString("old block"));
  array.append(JString("old text"));
  JObject& block = array[0];
  JObject& text = array[1];
  array.set(0, JBlock::fromString("new block"));
  array.set(1, JString("new text"));
  EXPECT_EQ(&array[0], &block);
  EXPECT_EQ(static_cast<JBlock&>(block).str(), "new block");
  EXPECT_EQ(static_cast<JString&>(text).str(), "new text");
}

TEST(JArrayTest, SetWithAnotherClassReplacesTheElement) {
  JArray array;
  array.append(JString("text"));
  array.set(0, JInteger(3));
  EXPECT_STREQ(array[0].className(), "JInteger");
  EXPECT_EQ(static_cast<JInteger&>(array[0]).value(), 3);
}

TEST(JArrayTest, ResetEmptiesBlocksAndTextsButKeepsLengthAndOtherElements) {
  JArray array;
  // `handedOut` shares its block with the element, so reset has to give the element another block
  // rather than empty the shared one.
  JBlock handedOut = JBlock::fromString("taken by a link");
  array.append(handedOut);
  array.append(JString("text"));
  array.append(JInteger(42));
  array.reset();
  ASSERT_EQ(array.size(), 3);
  EXPECT_EQ(static_cast<JBlock&>(array[0]).size(), 0);
  EXPECT_EQ(static_cast<JString&>(array[1]).length(), 0);
  EXPECT_EQ(static_cast<JInteger&>(array[2]).value(), 42);
  EXPECT_EQ(handedOut.str(), "taken by a link") << "a value handed out before the reset stays intact";
}

TEST(JArrayTest, CopiesOfTheHandleShareTheElements) {
  JArray array;
  JArray alias = array;
  array.append(JInteger(1));
  EXPECT_EQ(alias.size(), 1);
}

// The socket client's worker sets its output blocks while the host thread reads them.
TEST(JArrayTest, ElementSetOnOneThreadWhileAnotherReadsIt) {
  JArray array;
  array.append(JBlock::fromString("0"));
  JBlock& element = static_cast<JBlock&>(array[0]);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      // The copy pins one block, so the size and the byte tested belong to the same value however
      // often the writer replaces it.
      JBlock value = element;
      if (value.size() != 1 || value[0] < '0' || value[0] > '9') bad.fetch_add(1);
    }
  });
  for (int i = 0; i < 20000; ++i) array.set(0, JBlock::fromString(std::string(1, static_cast<char>('0' + i % 10))));
  // Before the join, or the reader would never leave its loop.
  done.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}
