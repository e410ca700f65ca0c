#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
