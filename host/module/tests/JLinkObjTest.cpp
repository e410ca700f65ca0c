#include <gtest/gtest.h>

#include <cstring>

#include "JAddObj.h"
#include "JLinkObj.h"
#include "JTestSupport.h"

namespace {

TEST(JLinkObjTest, CaptureReadsAnIntegerOutput) {
  JTestSourceObj source({JIntegerData::id});
  JTestSinkObj sink({JIntegerData::id});
  JLinkObj link(&source, 0, &sink, 0);
  source.setInteger(0, -17);
  const JLinkValue value = link.capture();
  EXPECT_FALSE(value.isBlock);
  EXPECT_EQ(value.integer, -17);
}

TEST(JLinkObjTest, CaptureCopiesABlockThatDoesNotOwnItsBytes) {
  for (int type : {JBytesData::id, JBlockData::id}) {
    JTestSourceObj source({type});
    JTestSinkObj sink({type});
    JLinkObj link(&source, 0, &sink, 0);
    char buffer[4] = {'a', 'b', 'c', 'd'};
    source.setBlock(0, JBlock(4, buffer, JBlock::VIEW));
    const JLinkValue value = link.capture();
    std::memcpy(buffer, "wxyz", 4);
    ASSERT_TRUE(value.isBlock) << "type " << type;
    EXPECT_TRUE(value.block.ownsBytes());
    EXPECT_EQ(value.block.str(), "abcd") << "type " << type;
  }
}

TEST(JLinkObjTest, AccessHandsOverTheDeliveredValueDuringADelivery) {
  JTestSourceObj source({JIntegerData::id});
  JTestSinkObj sink({JIntegerData::id});
  JLinkObj link(&source, 0, &sink, 0);
  source.setInteger(0, 1);

  JLinkValue delivered;
  delivered.integer = 99;
  link.setDelivered(&delivered);
  int read = 0;
  link.access(JIntegerData(read));
  EXPECT_EQ(read, 99) << "the captured value, not the source's current one";

  link.setDelivered(nullptr);
  link.access(JIntegerData(read));
  EXPECT_EQ(read, 1) << "outside a delivery the source is read now";
}

TEST(JLinkObjTest, AccessHandsOverADeliveredBlock) {
  JTestSourceObj source({JBlockData::id});
  JTestSinkObj sink({JBytesData::id});
  JLinkObj link(&source, 0, &sink, 0);
  JLinkValue delivered;
  delivered.isBlock = true;
  delivered.block = JBlock::fromString("payload");
  link.setDelivered(&delivered);
  JBlock read;
  link.access(JBytesData(read));
  EXPECT_EQ(read.str(), "payload");
  // An integer reader of a block value is left alone rather than given garbage.
  int untouched = 7;
  link.access(JIntegerData(untouched));
  EXPECT_EQ(untouched, 7);
}

// A block output whose access stores nothing, as a module may do for a port it does not serve.
class SilentBlockSource : public JAddObj {
 public:
  SilentBlockSource() { numOutputs = 1; }
  int outputType(int) override { return JBlockData::id; }
  void access(int, JLinkObj&, const JDataType&) override {}
};

TEST(JLinkObjTest, PayloadCarriesIntegersWithoutBytesAndBlocksAsOwnedBytes) {
  JTestSourceObj source({JIntegerData::id, JBlockData::id, JBlockData::id});
  JTestSinkObj sink({JIntegerData::id, JBlockData::id, JBlockData::id});
  source.setInteger(0, 41);
  char buffer[3] = {'x', 'y', 'z'};
  source.setBlock(1, JBlock(3, buffer, JBlock::VIEW));
  const JBlock owned = JBlock::fromString("owned");
  source.setBlock(2, owned);

  JLinkObj integerLink(&source, 0, &sink, 0);
  const JLinkPayload integer = integerLink.capturePayload();
  EXPECT_FALSE(integer.isBlock());
  EXPECT_EQ(integer.integer, 41);

  JLinkObj viewLink(&source, 1, &sink, 1);
  const JLinkPayload view = viewLink.capturePayload();
  buffer[0] = 'X';
  ASSERT_TRUE(view.isBlock());
  EXPECT_TRUE(view.bytes->owns);
  EXPECT_EQ(JBlock::adopt(view.bytes).str(), "xyz") << "copied at capture";

  JLinkObj ownedLink(&source, 2, &sink, 2);
  const JLinkPayload shared = ownedLink.capturePayload();
  ASSERT_TRUE(shared.isBlock());
  EXPECT_TRUE(JBlock::adopt(shared.bytes).sharesReferentWith(owned)) << "an owning block is not copied";

  SilentBlockSource silent;
  JLinkObj silentLink(&silent, 0, &sink, 1);
  const JLinkPayload nothing = silentLink.capturePayload();
  ASSERT_TRUE(nothing.isBlock()) << "a block output always gives a block, if an empty one";
  EXPECT_EQ(JBlock::adopt(nothing.bytes).size(), 0);
}

TEST(JLinkObjTest, AccessHandsOverADeliveredPayloadUntilTheDeliveryEnds) {
  JTestSourceObj source({JIntegerData::id});
  JTestSinkObj sink({JIntegerData::id});
  JLinkObj link(&source, 0, &sink, 0);
  source.setInteger(0, 1);
  int read = 0;

  link.setDelivered(23, nullptr);
  link.access(JIntegerData(read));
  EXPECT_EQ(read, 23);

  const JBlock block = JBlock::fromString("carried");
  link.setDelivered(0, &block);
  JBlock got;
  link.access(JBytesData(got));
  EXPECT_TRUE(got.sharesReferentWith(block));

  link.setDelivered(nullptr);
  link.access(JIntegerData(read));
  EXPECT_EQ(read, 1) << "outside a delivery the source is read now";
}

}  // namespace
