/*
 * Follows a value from a module's output, through a link, to the data object that reads it.
 * LinkDelivery::capture reads the source's output into a payload, which is either an integer or a
 * block that owns its bytes. LinkDelivery::begin sets a delivered value on the link, and
 * link.access and deliveredSpan work from that value until LinkDelivery::end; after that, access
 * reads the source again. Besides the common test source and sink, small classes here stand in for
 * modules and readers that treat a block in their own way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "JAddObj.h"
#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"
#include "JLinkObj.h"
#include "JTestSupport.h"
#include "LinkDelivery.h"

using namespace jhost;

namespace {

TEST(JLinkObjTest, CaptureReadsAnIntegerOutput) {
  JTestSourceObj source({JIntegerData::id});
  JTestSinkObj sink({JIntegerData::id});
  JLinkObj link(&source, 0, &sink, 0);
  source.setInteger(0, -17);
  const JLinkPayload value = LinkDelivery::capture(link);
  EXPECT_FALSE(value.isBlock());
  EXPECT_EQ(value.integer, -17);
}

TEST(JLinkObjTest, CaptureCopiesABlockThatDoesNotOwnItsBytes) {
  for (int type : {JBytesData::id, JBlockData::id}) {
    JTestSourceObj source({type});
    JTestSinkObj sink({type});
    JLinkObj link(&source, 0, &sink, 0);
    char buffer[4] = {'a', 'b', 'c', 'd'};
    // The block is only a view of the local buffer, so the payload must get bytes of its own at
    // capture.
    source.setBlock(0, JBlock(4, buffer, JBlock::VIEW));
    const JLinkPayload value = LinkDelivery::capture(link);
    // Changing the buffer after the capture exposes a payload that still points into it: it would
    // read "wxyz" instead of "abcd".
    std::memcpy(buffer, "wxyz", 4);
    ASSERT_TRUE(value.isBlock()) << "type " << type;
    const JBlock block = JBlock::adopt(value.bytes);
    EXPECT_TRUE(block.ownsBytes());
    EXPECT_EQ(block.str(), "abcd") << "type " << type;
  }
}

TEST(JLinkObjTest, AccessHandsOverTheDeliveredValueDuringADelivery) {
  JTestSourceObj source({JIntegerData::id});
  JTestSinkObj sink({JIntegerData::id});
  JLinkObj link(&source, 0, &sink, 0);
  // The source holds 1 while 99 is delivered, so the number read tells which of the two access
  // used.
  source.setInteger(0, 1);

  // A null third argument makes this an integer delivery; a block delivery passes the address of
  // the block's referent there instead.
  LinkDelivery::begin(link, 99, nullptr);
  int read = 0;
  link.access(JIntegerData(read));
  EXPECT_EQ(read, 99) << "the captured value, not the source's current one";

  LinkDelivery::end(link);
  link.access(JIntegerData(read));
  EXPECT_EQ(read, 1) << "outside a delivery the source is read now";
}

TEST(JLinkObjTest, AccessHandsOverADeliveredBlock) {
  JTestSourceObj source({JBlockData::id});
  JTestSinkObj sink({JBytesData::id});
  // The output is of block type and the input of bytes type: a bytes reader accepts a delivered
  // block too.
  JLinkObj link(&source, 0, &sink, 0);
  const auto delivered = JBlock::fromString("payload").referent();
  LinkDelivery::begin(link, 0, &delivered);
  JBlock read;
  link.access(JBytesData(read));
  EXPECT_EQ(read.str(), "payload");
  // An integer reader of a block value is left alone rather than given garbage.
  int untouched = 7;
  link.access(JIntegerData(untouched));
  EXPECT_EQ(untouched, 7);
}

// A block reader of its own kind, derived from JBlockData, as a module may write one: its
// value-setting operation must be called, not gone around.
class CountingBlockData : public JBlockData {
 public:
  // Both arguments are held by reference and must outlive the reader. The count lives with the
  // caller, so setValue can raise it although it is const.
  CountingBlockData(JBlock& variable, int& calls) : JBlockData(variable), calls_(calls) {}
  void setValue(const JBlock& block) const override {
    ++calls_;
    JBlockData::setValue(block);
  }
  using JBlockData::setValue;

 private:
  int& calls_;
};

TEST(JLinkObjTest, ADeliveredBlockReachesEveryKindOfBlockReader) {
  JTestSourceObj source({JBlockData::id});
  JTestSinkObj sink({JBlockData::id});
  JLinkObj link(&source, 0, &sink, 0);
  const auto delivered = JBlock::fromString("value").referent();
  LinkDelivery::begin(link, 0, &delivered);
  JBlock asBlock, asBytes, counted;
  link.access(JBlockData(asBlock));
  link.access(JBytesData(asBytes));
  int calls = 0;
  link.access(CountingBlockData(counted, calls));
  for (const JBlock* read : {&asBlock, &asBytes, &counted}) {
    // Comparing referents rather than text is what proves sharing, since a copy would hold equal
    // text.
    EXPECT_EQ(read->referent(), delivered) << "the delivered block itself, shared, not a copy";
  }
  EXPECT_EQ(calls, 1) << "a derived reader's own value-setting operation is called";
  LinkDelivery::end(link);
}

// A block output whose access stores nothing, as a module may do for a port it does not serve.
class SilentBlockSource : public JAddObj {
 public:
  SilentBlockSource() { numOutputs = 1; }
  // The declared type decides the kind of payload: capture gives a block for this output even
  // though access stores none.
  int outputType(int) override { return JBlockData::id; }
  void access(int, JLinkObj&, const JDataType&) override {}
};

TEST(JLinkObjTest, PayloadCarriesIntegersWithoutBytesAndBlocksAsOwnedBytes) {
  JTestSourceObj source({JIntegerData::id, JBlockData::id, JBlockData::id});
  JTestSinkObj sink({JIntegerData::id, JBlockData::id, JBlockData::id});
  source.setInteger(0, 41);
  char buffer[3] = {'x', 'y', 'z'};
  // The size is passed explicitly, as the buffer has no terminating zero.
  source.setBlock(1, JBlock(3, buffer, JBlock::VIEW));
  // This block owns its bytes, unlike the view on output 1, so capture may share it instead of
  // copying.
  const JBlock owned = JBlock::fromString("owned");
  source.setBlock(2, owned);

  JLinkObj integerLink(&source, 0, &sink, 0);
  const JLinkPayload integer = LinkDelivery::capture(integerLink);
  EXPECT_FALSE(integer.isBlock());
  EXPECT_EQ(integer.integer, 41);

  JLinkObj viewLink(&source, 1, &sink, 1);
  const JLinkPayload view = LinkDelivery::capture(viewLink);
  // The write comes after the capture, so "xyz" below can only come from copied bytes.
  buffer[0] = 'X';
  ASSERT_TRUE(view.isBlock());
  EXPECT_TRUE(view.bytes->owns);
  EXPECT_EQ(JBlock::adopt(view.bytes).str(), "xyz") << "copied at capture";

  JLinkObj ownedLink(&source, 2, &sink, 2);
  const JLinkPayload shared = LinkDelivery::capture(ownedLink);
  ASSERT_TRUE(shared.isBlock());
  EXPECT_TRUE(JBlock::adopt(shared.bytes).sharesReferentWith(owned)) << "an owning block is not copied";

  SilentBlockSource silent;
  JLinkObj silentLink(&silent, 0, &sink, 1);
  const JLinkPayload nothing = LinkDelivery::capture(silentLink);
  ASSERT_TRUE(nothing.isBlock()) << "a block output always gives a block, if an empty one";
  EXPECT_EQ(JBlock::adopt(nothing.bytes).size(), 0);
}

TEST(JLinkObjTest, AccessHandsOverADeliveredPayloadUntilTheDeliveryEnds) {
  JTestSourceObj source({JIntegerData::id});
  JTestSinkObj sink({JIntegerData::id});
  JLinkObj link(&source, 0, &sink, 0);
  source.setInteger(0, 1);
  int read = 0;

  JBlock::Span span{};
  EXPECT_FALSE(link.deliveredSpan(span)) << "no delivery yet";

  LinkDelivery::begin(link, 23, nullptr);
  link.access(JIntegerData(read));
  EXPECT_EQ(read, 23);
  EXPECT_FALSE(link.deliveredSpan(span)) << "an integer has no bytes to lend";

  const JBlock block = JBlock::fromString("carried");
  const auto bytes = block.referent();
  // Starts a second delivery without ending the first; the block takes the place of the integer
  // 23.
  LinkDelivery::begin(link, 0, &bytes);
  ASSERT_TRUE(link.deliveredSpan(span));
  EXPECT_EQ(span.data, static_cast<char*>(block)) << "the delivered bytes themselves, not a copy";
  EXPECT_EQ(std::string(span.data, static_cast<std::size_t>(span.size)), "carried");
  JBlock got;
  link.access(JBytesData(got));
  EXPECT_TRUE(got.sharesReferentWith(block));

  LinkDelivery::end(link);
  EXPECT_FALSE(link.deliveredSpan(span)) << "the bytes are lent only during the delivery";
  link.access(JIntegerData(read));
  EXPECT_EQ(read, 1) << "outside a delivery the source is read now";
}

// A block output whose access does, read by read, what modules do with the variable it writes:
// keeps a copy of it, writes into it, replaces it, throws. It notes what it found there.
class HandlingBlockSource : public JAddObj {
 public:
  // What access does with the variable it is given; the test sets the step before each capture.
  enum Step { KEEP_AND_REPLACE, WRITE_IN_PLACE, WRITE_THEN_REPLACE, WRITE_THEN_THROW, REPLACE };
  HandlingBlockSource() { numOutputs = 1; }
  int outputType(int) override { return JBlockData::id; }
  void access(int, JLinkObj&, const JDataType& data) override {
    // The cast to a reference throws std::bad_cast if the reader is not a JBlockData. The result
    // then converts to the very block the reader writes to, so changes below act on it directly.
    JBlock& variable = dynamic_cast<const JBlockData&>(data);
    // The state is noted before the step changes anything, so it shows what capture handed over,
    // and a step that throws is recorded as well.
    Found found;
    found.size = variable.size();
    found.owns = variable.ownsBytes();
    found.storage = static_cast<char*>(variable) != nullptr;
    for (const JBlock& handle : kept) found.shared = found.shared || handle.sharesReferentWith(variable);
    this->found.push_back(found);
    switch (step) {
      case KEEP_AND_REPLACE:
        // Keeps a handle to the block as it was handed over, then gives the variable another
        // block. A later capture that used the kept block again would show up as shared.
        kept.push_back(variable);
        variable = JBlock::fromString("mine");
        break;
      case WRITE_IN_PLACE:
        variable.setSize(3);
        std::memcpy(static_cast<char*>(variable), "abc", 3);
        break;
      case WRITE_THEN_REPLACE:
        // The storage made here is dropped by the assignment that follows, so the payload must
        // hold "new" and nothing of these four bytes.
        variable.setSize(4);
        variable = JBlock::fromString("new");
        break;
      case WRITE_THEN_THROW:
        // Leaves a block of size 2 behind when the exception goes out; the next read must still
        // find an empty one.
        variable.setSize(2);
        throw std::runtime_error("access failed");
      case REPLACE:
        variable = JBlock::fromString("other");
        break;
    }
  }
  struct Found {
    // Size, owns and storage start at values the test rejects, so an entry that was not filled in
    // would fail.
    int size = -1;
    bool owns = false;
    bool storage = true;
    bool shared = false;
  };
  Step step = REPLACE;
  std::vector<Found> found;
  std::vector<JBlock> kept;
};

TEST(JLinkObjTest, EveryBlockCaptureGivesAccessANewEmptyBlockOfItsOwn) {
  HandlingBlockSource source;
  JTestSinkObj sink({JBlockData::id});
  JLinkObj link(&source, 0, &sink, 0);
  using Step = HandlingBlockSource::Step;
  // WRITE_IN_PLACE follows each of the other kinds of step at least once, so whatever a read
  // leaves behind would reach a write that shows it.
  const std::vector<Step> steps = {
      Step::REPLACE,          Step::WRITE_IN_PLACE, Step::KEEP_AND_REPLACE,   Step::WRITE_IN_PLACE,
      Step::WRITE_THEN_REPLACE, Step::WRITE_IN_PLACE, Step::WRITE_THEN_THROW, Step::WRITE_IN_PLACE,
      Step::REPLACE,          Step::REPLACE,        Step::WRITE_IN_PLACE};
  std::vector<JLinkPayload> payloads;
  for (Step step : steps) {
    source.step = step;
    if (step == Step::WRITE_THEN_THROW) {
      // The exception passes through capture to the caller and no payload is added, so 11 steps
      // give 10 payloads.
      EXPECT_THROW(LinkDelivery::capture(link), std::runtime_error);
    } else {
      payloads.push_back(LinkDelivery::capture(link));
    }
  }
  // All 11 reads are counted, the throwing one included. The check is an ASSERT because the loop
  // below indexes found by step.
  ASSERT_EQ(source.found.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& found = source.found[i];
    EXPECT_EQ(found.size, 0) << "read " << i;
    EXPECT_TRUE(found.owns) << "read " << i;
    EXPECT_FALSE(found.storage) << "read " << i << ": as a new block, with no storage yet";
    EXPECT_FALSE(found.shared) << "read " << i << ": a handle the module kept";
  }
  ASSERT_EQ(source.kept.size(), 1u);
  // The handle was kept at the third read, before anything was written; had the fourth read been
  // given the same block, its "abc" would make the size 3.
  EXPECT_EQ(source.kept[0].size(), 0) << "later writes did not reach the handle the module kept";
  std::vector<std::string> values;
  for (const JLinkPayload& payload : payloads) values.push_back(JBlock::adopt(payload.bytes).str());
  // One value per step that did not throw: the two neighbouring "abc" come from the writes before
  // and after the throwing step, which has no entry.
  EXPECT_EQ(values, (std::vector<std::string>{"other", "abc", "mine", "abc", "new", "abc", "abc",
                                              "other", "other", "abc"}));
  // Equal texts such as the two "other" in a row must still be separate blocks. Writing the bound
  // as i + 1 keeps it from wrapping around if there were no payloads.
  for (std::size_t i = 0; i + 1 < payloads.size(); ++i) {
    EXPECT_NE(payloads[i].bytes, payloads[i + 1].bytes) << "values " << i << " and " << i + 1;
  }
}

}  // namespace
