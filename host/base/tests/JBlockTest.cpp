#include "JBlock.h"

#include <gtest/gtest.h>

#include <cstring>

#include "BaseTestSupport.h"

using jtest::base::thrownMessage;

TEST(JBlockTest, EmptyBlockOwnsNothingYet) {
  JBlock block;
  EXPECT_EQ(block.size(), 0);
  EXPECT_TRUE(block.ownsBytes());
  EXPECT_EQ(block.str(), "");
}

TEST(JBlockTest, BlockOverAVariableIsItsBytesLeastSignificantFirst) {
  int number = 0x04030201;
  JBlock overInt(number);
  ASSERT_EQ(overInt.size(), 4);
  EXPECT_FALSE(overInt.ownsBytes());
  EXPECT_EQ(overInt[0], 0x01);
  EXPECT_EQ(overInt[3], 0x04);
  // Index 0 is the lowest byte, 01, so only the last two digits of 0x04030201 change.
  overInt[0] = 0x7f;
  EXPECT_EQ(number, 0x0403027f) << "writing the block writes the variable";
  number = 0x11223344;
  EXPECT_EQ(overInt[0], 0x44) << "the block reads the variable's current value";

  unsigned short word = 0;
  JBlock overWord(word);
  ASSERT_EQ(overWord.size(), 2);
  overWord[0] = 0x34;
  overWord[1] = 0x12;
  EXPECT_EQ(word, 0x1234);

  unsigned char byte = 0;
  JBlock overByte(byte);
  ASSERT_EQ(overByte.size(), 1);
  overByte[0] = static_cast<char>(0xfe);
  EXPECT_EQ(byte, 0xfe);
}

TEST(JBlockTest, ViewModeSeesLaterChangesOfTheSourceAndCopyModesDoNot) {
  struct Case {
    int mode;
    bool seesChange;
  };
  // VIEW is the only mode here that shares memory; the plain numbers 1 and 7 copy just as COPY
  // does.
  for (const Case& c : {Case{JBlock::VIEW, true}, Case{JBlock::COPY, false}, Case{1, false}, Case{7, false}}) {
    char source[] = {'a', 'b', 'c'};
    JBlock block(3, source, c.mode);
    source[1] = 'X';
    EXPECT_EQ(block.str(), c.seesChange ? "aXc" : "abc") << "mode " << c.mode;
    EXPECT_EQ(block.ownsBytes(), !c.seesChange) << "mode " << c.mode;
  }
}

TEST(JBlockTest, BadSizeOrMissingMemoryIsAnError) {
  char byte = 0;
  EXPECT_NE(thrownMessage([&] { JBlock(-1, &byte, JBlock::VIEW); }), "");
  EXPECT_NE(thrownMessage([] { JBlock(4, nullptr, JBlock::COPY); }), "");
  EXPECT_NE(thrownMessage([] { JBlock::fromBytes("x", -3); }), "");
  EXPECT_NE(thrownMessage([] { JBlock().setSize(-1); }), "");
  // Null memory is accepted when there are no bytes to read.
  EXPECT_EQ(JBlock(0, nullptr, JBlock::VIEW).size(), 0);
}

TEST(JBlockTest, IndexOutsideTheBlockIsAnError) {
  JBlock block = JBlock::fromString("ab");
  EXPECT_EQ(thrownMessage([&] { (void)block[1]; }), "");
  EXPECT_NE(thrownMessage([&] { (void)block[2]; }), "");
  EXPECT_NE(thrownMessage([&] { (void)block[-1]; }), "");
}

TEST(JBlockTest, PlusMakesANewOwningBlockAndLeavesBothOperands) {
  char left[] = {'a', 'b'};
  JBlock a(2, left, JBlock::VIEW);
  JBlock b = JBlock::fromString("cd");
  JBlock sum = a + b;
  EXPECT_EQ(sum.str(), "abcd");
  EXPECT_TRUE(sum.ownsBytes());
  left[0] = 'Z';
  EXPECT_EQ(sum.str(), "abcd") << "the sum is a copy, not a view";
  EXPECT_EQ(a.str(), "Zb");
  EXPECT_EQ(b.str(), "cd");
  EXPECT_EQ((JBlock() + JBlock()).size(), 0);
}

TEST(JBlockTest, AppendingToAViewCopiesFirstAndLeavesTheSourceAlone) {
  // The two dashes lie past the view: an append that wrote in place would put the z over the first
  // one.
  char source[] = {'x', 'y', '-', '-'};
  JBlock block(2, source, JBlock::VIEW);
  JBlock alias = block;
  block += JBlock::fromString("z");
  EXPECT_EQ(block.str(), "xyz");
  EXPECT_TRUE(block.ownsBytes());
  EXPECT_EQ(alias.str(), "xyz") << "+= changes the block every handle shares";
  EXPECT_EQ(std::string(source, 4), "xy--") << "memory past the view is not written";
  block[0] = 'Q';
  EXPECT_EQ(source[0], 'x') << "after growing, the block no longer writes the source";
}

TEST(JBlockTest, AppendingABlockToItselfDoublesIt) {
  JBlock block = JBlock::fromString("ab");
  // The operand is the block that grows, so its old bytes must still be readable while they are
  // copied: 2 bytes become 4, then 8.
  block += block;
  EXPECT_EQ(block.str(), "abab");
  block += block;
  EXPECT_EQ(block.str(), "abababab");
}

TEST(JBlockTest, SetSizeShrinksAndGrowsWithZeros) {
  JBlock block = JBlock::fromString("abcdef");
  block.setSize(2);
  EXPECT_EQ(block.str(), "ab");
  block.setSize(5);
  // The explicit length 5 is needed, as the text would otherwise end at the first zero.
  EXPECT_EQ(block.str(), std::string("ab\0\0\0", 5)) << "bytes cut off earlier do not come back";
  block.setSize(0);
  EXPECT_EQ(block.size(), 0);
}

TEST(JBlockTest, ShrinkingAViewKeepsItAViewAndGrowingItCopies) {
  char source[] = {'1', '2', '3', '4'};
  JBlock block(4, source, JBlock::VIEW);
  block.setSize(2);
  EXPECT_FALSE(block.ownsBytes());
  source[0] = 'A';
  EXPECT_EQ(block.str(), "A2");
  // Grows from 2 to 3: the new byte is zero, not the '3' that lies there in the source.
  block.setSize(3);
  EXPECT_TRUE(block.ownsBytes());
  EXPECT_EQ(block.str(), std::string("A2\0", 3));
  EXPECT_EQ(source[2], '3') << "the grown block does not reach into the source's memory";
}

TEST(JBlockTest, GrowKeepsContentsAndNeverShrinks) {
  int number = 0x00636261;  // "abc\0" least significant first
  JBlock block(number);
  block.grow(2);
  EXPECT_EQ(block.size(), 4);
  EXPECT_FALSE(block.ownsBytes()) << "a grow that changes nothing copies nothing";
  // Four bytes from the int, its zero top byte included, and two added zeros make 6.
  block.grow(6);
  EXPECT_EQ(block.str(), std::string("abc\0\0\0", 6));
  EXPECT_TRUE(block.ownsBytes());
  block[0] = 'z';
  EXPECT_EQ(number, 0x00636261);
}

TEST(JBlockTest, OwningCopyIsIndependentOnlyForViews) {
  char source[] = {'m', 'n'};
  JBlock view(2, source, JBlock::VIEW);
  JBlock copy = view.owningCopy();
  EXPECT_FALSE(copy.sharesReferentWith(view));
  source[0] = 'Q';
  EXPECT_EQ(copy.str(), "mn");

  JBlock owning = JBlock::fromString("mn");
  EXPECT_TRUE(owning.owningCopy().sharesReferentWith(owning));
  EXPECT_TRUE(owning.sameBytes(copy));
  // The view reads "Qn" by now, while both owning blocks hold "mn".
  EXPECT_FALSE(owning.sameBytes(view));
}

TEST(JBlockTest, CloneSharesTheBlock) {
  JBlock block = JBlock::fromString("v");
  std::unique_ptr<JObject> clone(block.clone());
  ASSERT_STREQ(clone->className(), "JBlock");
  block += JBlock::fromString("w");
  EXPECT_EQ(static_cast<JBlock&>(*clone).str(), "vw");
}

TEST(JBlockTest, OverwriteIfUnsharedNeverWritesWhatAnotherHandleOrAViewSees) {
  JBlock shared = JBlock::fromString("old");
  const JBlock reader = shared;
  EXPECT_FALSE(shared.overwriteIfUnshared("new!", 4));
  EXPECT_EQ(reader.str(), "old");
  EXPECT_EQ(shared.str(), "old");

  char memory[] = {'v', 'w'};
  JBlock view(2, memory, JBlock::VIEW);
  EXPECT_FALSE(view.overwriteIfUnshared("xy", 2));
  EXPECT_EQ(std::string(memory, 2), "vw");

  JBlock alone = JBlock::fromString("abc");
  // A refusal is accepted here too, so both outcomes are checked: the new bytes in full or the old
  // ones untouched.
  if (alone.overwriteIfUnshared("wxyz", 4)) {  // always false under ThreadSanitizer
    EXPECT_EQ(alone.str(), "wxyz");
    EXPECT_TRUE(alone.ownsBytes());
  } else {
    EXPECT_EQ(alone.str(), "abc");
  }
}

// A handle that takes a stream of values through replaceWithCopy: a reader that keeps one of
// them keeps its bytes; bytes no one else holds are written again instead of a new block.
TEST(JBlockTest, ReplaceWithCopyNeverWritesWhatAnotherHandleOrAViewSees) {
  char memory[] = {'v', 'w'};
  JBlock block(2, memory, JBlock::VIEW);
  std::shared_ptr<JBlockBytes> spare;
  // Each call leaves the block it replaced in `spare`. Here that is the view over `memory`, and
  // after the next call it is "one".
  block.replaceWithCopy(spare, "one", 3);
  EXPECT_EQ(block.str(), "one");
  EXPECT_TRUE(block.ownsBytes());
  block.replaceWithCopy(spare, "two", 3);  // the spare is the view: never written
  EXPECT_EQ(std::string(memory, 2), "vw");
  // A bare pointer, because another owner would keep the "one" bytes from being reused below. The
  // handle that adopt makes is likewise gone at the end of its statement, before the next call.
  const JBlockBytes* const oneBytes = spare.get();
  EXPECT_EQ(JBlock::adopt(spare).str(), "one");
  EXPECT_NE(oneBytes, nullptr);

  const JBlock kept = block;  // a reader keeps "two"
  // Outside ThreadSanitizer builds this writes "three" into the spare "one" bytes. It leaves
  // "two", which `kept` still holds, as the spare, so the next call needs a fresh block.
  block.replaceWithCopy(spare, "three", 5);
  EXPECT_EQ(block.str(), "three");
#if !defined(__SANITIZE_THREAD__)  // there every value gets a new block
  EXPECT_EQ(block.referent().get(), oneBytes) << "bytes no one else held were written again";
#endif
  EXPECT_TRUE(kept.sharesReferentWith(JBlock::adopt(spare))) << "the kept block is the spare now";
  block.replaceWithCopy(spare, "four", 4);  // the spare is the kept block: never written
  EXPECT_EQ(block.str(), "four");
  EXPECT_EQ(kept.str(), "two");
  // One byte from null is refused before anything is swapped.
  EXPECT_NE(thrownMessage([&] { block.replaceWithCopy(spare, nullptr, 1); }), "");
  EXPECT_EQ(block.str(), "four") << "a refused copy changes nothing";
}

TEST(JBlockTest, SwapReferentsExchangesTheBlocksOfTwoHandles) {
  JBlock a = JBlock::fromString("a");
  JBlock b = JBlock::fromString("b");
  const JBlock keptA = a;
  a.swapReferents(b);
  EXPECT_EQ(a.str(), "b");
  EXPECT_EQ(b.str(), "a");
  EXPECT_TRUE(b.sharesReferentWith(keptA));
  // Swapping with itself must leave the handle its block.
  a.swapReferents(a);
  EXPECT_EQ(a.str(), "b");
}

// A block's own bytes live in its referent up to JBlockStorage::kInline of them and on the heap
// beyond: each step below is checked against a string doing the same, with sizes on both sides
// of that room and across it, so bytes kept, zeros brought by growing and bytes appended to
// themselves are right wherever the storage moves.
struct StorageCase {
  const char* name;
  int start;   // bytes of the first value
  int shrink;  // setSize to this
  int grow;    // then to this
  int overwriteWith;  // then replaceWithCopy with this many bytes
};

void PrintTo(const StorageCase& c, std::ostream* out) { *out << c.name; }

class JBlockStorageSteps : public testing::TestWithParam<StorageCase> {};

TEST_P(JBlockStorageSteps, EveryStepMatchesAStringDoingTheSame) {
  const StorageCase& c = GetParam();
  std::string model;
  for (int i = 0; i < c.start; ++i) model += static_cast<char>('a' + i % 26);
  JBlock block = JBlock::fromString(model);
  ASSERT_EQ(block.str(), model);

  block.setSize(c.shrink);
  model.resize(static_cast<std::size_t>(c.shrink));
  EXPECT_EQ(block.str(), model) << "after shrinking";
  block.setSize(c.grow);
  model.resize(static_cast<std::size_t>(c.grow), '\0');
  EXPECT_EQ(block.str(), model) << "after growing: zeros, never the bytes cut off";

  block += block;
  model += model;
  EXPECT_EQ(block.str(), model) << "after appending the block to itself";

  std::string next;
  for (int i = 0; i < c.overwriteWith; ++i) next += static_cast<char>('A' + i % 26);
  std::shared_ptr<JBlockBytes> spare = block.releaseReferent();  // unshared: written in place
  JBlock written;
  written.replaceWithCopy(spare, next.data(), static_cast<int>(next.size()));
  EXPECT_EQ(written.str(), next) << "after writing the old bytes' storage again";
}

INSTANTIATE_TEST_SUITE_P(
    AroundTheInlineRoom, JBlockStorageSteps,
    testing::Values(StorageCase{"small_stays_inline", 5, 2, 9, 7},
                    StorageCase{"just_fits", 32, 31, 32, 32},
                    StorageCase{"grows_out_of_inline", 31, 31, 33, 28},
                    StorageCase{"self_append_leaves_inline", 20, 20, 20, 64},
                    StorageCase{"heap_shrinks_then_grows", 100, 3, 40, 5},
                    StorageCase{"empty", 0, 0, 0, 0}),
    [](const testing::TestParamInfo<StorageCase>& info) { return std::string(info.param.name); });
