/*
 * Checks how drawing contexts record. Copies of a JGraphics share one JDrawing, so their
 * operations land in a single list in call order, while each copy keeps its own current colour.
 * Clearing the drawing is seen through each copy, and contexts on several threads may record into
 * it at once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "JGraphics.h"

namespace {

TEST(JGraphicsTest, CopiesRecordIntoOneDrawingInOrder) {
  JGraphics g;
  g.setJColor(JColor::red);
  JGraphics copy = g;
  copy.fillRect(1, 2, 3, 4);
  copy.setJColor(JColor::yellow);
  g.drawString("hello", JRect(5, 6, 7, 8));

  ASSERT_EQ(g.drawing(), copy.drawing());
  const std::vector<JDrawOp> ops = g.drawing()->ops();
  // Two operations came from g and two from the copy; setting a colour is recorded as well.
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].kind, JDrawOp::SET_COLOR);
  EXPECT_EQ(ops[0].color, JColor::red);
  EXPECT_EQ(ops[1].kind, JDrawOp::FILL_RECT);
  EXPECT_EQ(ops[1].rect, JRect(1, 2, 3, 4));
  EXPECT_EQ(ops[1].color, JColor::red);  // the copy carried the colour in force
  EXPECT_EQ(ops[2].kind, JDrawOp::SET_COLOR);
  EXPECT_EQ(ops[2].color, JColor::yellow);
  // The colour is the context's own: the yellow set through the copy does not reach `g`.
  EXPECT_EQ(ops[3].kind, JDrawOp::TEXT);
  EXPECT_EQ(ops[3].text, "hello");
  EXPECT_EQ(ops[3].rect, JRect(5, 6, 7, 8));
  EXPECT_EQ(ops[3].color, JColor::red);
}

TEST(JGraphicsTest, ClearEmptiesTheDrawingForEveryCopy) {
  JGraphics g;
  JGraphics copy = g;
  g.fillRect(0, 0, 1, 1);
  copy.drawing()->clear();
  EXPECT_TRUE(g.drawing()->ops().empty());
}

TEST(JGraphicsTest, DrawingFromSeveralThreadsKeepsEveryOperation) {
  auto drawing = std::make_shared<JDrawing>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread holds its own reference to the drawing and makes its own context, so the drawing
    // is all they share.
    threads.emplace_back([drawing, t] {
      JGraphics g(drawing);
      for (int i = 0; i < 500; ++i) g.fillRect(t, i, 1, 1);
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads times 500 rectangles; only the number is checked, as the order between threads is
  // open.
  EXPECT_EQ(drawing->ops().size(), 2000u);
}

}  // namespace
