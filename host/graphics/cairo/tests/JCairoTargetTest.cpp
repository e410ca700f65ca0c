// The cairo back end: what a context draws lands at the pixels it names, in its colour, in both
// picture formats; text is set inside its box; bad file names and sizes are refused.
#include <gtest/gtest.h>

#include "JCairoTarget.h"
#include "JPictureFile.h"
#include "TemporaryFolder.h"
#include "PictureReader.h"

using namespace jhost;

namespace {

using jtest::picture::near;
using jtest::picture::PngPixels;
using jtest::picture::readSvgShapes;
using jtest::picture::SvgShape;

// Both the PNG and the SVG test draw this, so the two formats are held to the same shapes. Only
// the text is dark in all three components: the green 200 and the blue 255 lie above countDark's
// default limit of 100, so counts of dark pixels see the text alone.
void paintSample(JGraphics& g) {
  g.setJColor(JColor(10, 200, 30));
  g.fillRect(10, 20, 30, 15);
  g.setJColor(JColor::black);
  g.drawString("Socket", JRect(60, 10, 80, 20));
  g.setJColor(JColor(0, 0, 255));
  g.drawLine(JFPoint(10, 70), JFPoint(150, 70), 2);
}

TEST(JCairoTarget, PngHasEachOperationAtItsPixels) {
  jtest::TemporaryFolder folder("jhost-cairo");
  const std::string path = folder.path("sample.png");
  JPictureFile::write(path, 160, 90, 12, paintSample);
  const PngPixels png(path);
  ASSERT_EQ(png.width(), 160);
  ASSERT_EQ(png.height(), 90);

  // The filled rectangle covers [10, 40) x [20, 35) and nothing beside it.
  EXPECT_EQ(png.at(10, 20), JColor(10, 200, 30));
  // Last pixel inside: 10 + 30 - 1 = 39 and 20 + 15 - 1 = 34. The colours are compared exactly, so
  // a blended edge fails on either side.
  EXPECT_EQ(png.at(39, 34), JColor(10, 200, 30));
  EXPECT_EQ(png.at(40, 34), JColor::white);
  EXPECT_EQ(png.at(39, 35), JColor::white);
  EXPECT_EQ(png.at(9, 20), JColor::white);

  // The line: two pixels high around y = 70, ground above and below.
  EXPECT_EQ(png.at(80, 69), JColor(0, 0, 255));
  EXPECT_EQ(png.at(80, 70), JColor(0, 0, 255));
  // A width of 2 centred on y = 70 spans 69 to 71, which is rows 69 and 70; rows 68 and 71 are not
  // checked.
  EXPECT_EQ(png.at(80, 67), JColor::white);
  EXPECT_EQ(png.at(80, 72), JColor::white);

  // The text inks its box around the middle and nothing outside it.
  const JRect box(60, 10, 80, 20);
  EXPECT_GT(png.countDark(box), 40);
  // Without ink both are -1, their difference is 0 and the width check below fails. The centre
  // expected is 60 + 80 / 2 = 100.
  const auto [first, last] = png.darkColumns(box);
  EXPECT_GT(last - first, 25) << "a word, not a dot";
  EXPECT_NEAR((first + last) / 2.0, box.x + box.width / 2.0, 4) << "centred";
  EXPECT_EQ(png.countDark(JRect(0, 0, 160, 10)), 0);
  // The box ends at x = 140, so this strip runs from column 141 to the right edge, 141 + 19 = 160.
  EXPECT_EQ(png.countDark(JRect(141, 0, 19, 40)), 0);
}

TEST(JCairoTarget, TextShrinksToANarrowBoxAndLeavesATinyOneEmpty) {
  jtest::TemporaryFolder folder("jhost-cairo");
  const std::string path = folder.path("text.png");
  JPictureFile::write(path, 200, 60, 12, [](JGraphics& g) {
    g.drawString("127.0.0.1:4700", JRect(10, 5, 40, 20));  // much wider than its box at 12 px
    g.drawString("tiny", JRect(100, 5, 50, 3));            // no room for a readable size
  });
  const PngPixels png(path);
  // The limit is raised from 100 to 160 because small glyphs are largely antialiased grey.
  EXPECT_GT(png.countDark(JRect(10, 5, 40, 20), 160), 10);
  EXPECT_EQ(png.countDark(JRect(0, 0, 10, 60), 250), 0);
  // A limit of 250 counts even faint grey as ink. Columns 51 to 199 hold both what would spill
  // from the first box and the whole box of the second text.
  EXPECT_EQ(png.countDark(JRect(51, 0, 149, 60), 250), 0);
}

TEST(JCairoTarget, SvgReadsBackWithTheSameShapes) {
  jtest::TemporaryFolder folder("jhost-cairo");
  const std::string path = folder.path("sample.svg");
  JPictureFile::write(path, 160, 90, 12, paintSample);
  const std::vector<SvgShape> shapes = readSvgShapes(path);

  int fills = 0, strokes = 0, texts = 0;
  for (const SvgShape& shape : shapes) {
    // Fills of another colour are passed over, so only the sample's rectangle is counted.
    if (shape.kind == SvgShape::FILL && near(shape.color, JColor(10, 200, 30), 2)) {
      ++fills;
      // An ASSERT leaves the test here, before the indexing below could run past the end.
      ASSERT_GE(shape.points.size(), 4u);
      EXPECT_EQ(shape.points[0], JFPoint(10, 20));
      EXPECT_EQ(shape.points[2], JFPoint(40, 35));
    }
    if (shape.kind == SvgShape::STROKE && near(shape.color, JColor(0, 0, 255), 2)) {
      ++strokes;
      ASSERT_EQ(shape.points.size(), 2u);
      EXPECT_EQ(shape.points[0], JFPoint(10, 70));
      EXPECT_EQ(shape.points[1], JFPoint(150, 70));
    }
    if (shape.kind == SvgShape::TEXT) {
      ++texts;
      EXPECT_EQ(shape.text, "Socket") << "a text stays text a reader can search, not glyph outlines";
      EXPECT_GE(shape.points[0].x, 60);
      EXPECT_LE(shape.points[0].x, 140);
    }
  }
  // The checks in the loop run only for shapes that were found; without these counts a file with
  // no shapes would pass.
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(strokes, 1);
  EXPECT_EQ(texts, 1);
}

TEST(JCairoTarget, RefusesWhatItCannotWrite) {
  jtest::TemporaryFolder folder("jhost-cairo");
  const auto noop = [](JGraphics&) {};
  struct Case {
    std::string path;
    int width, height;
    std::string says;
  };
  // Each message must hold the reason for its own refusal: the file's ending, the size, or the
  // failed write. The missing folder is tried in both formats.
  const std::vector<Case> cases = {
      {folder.path("graph.jpg"), 10, 10, "FILE.png or FILE.svg"},
      {folder.path("graph"), 10, 10, "FILE.png or FILE.svg"},
      {folder.path("flat.png"), 10, 0, "10 x 0"},
      {folder.path("missing/graph.png"), 10, 10, "cannot write picture"},
      {folder.path("missing/graph.svg"), 10, 10, "cannot write picture"},
  };
  for (const Case& c : cases) {
    try {
      JPictureFile::write(c.path, c.width, c.height, 12, noop);
      ADD_FAILURE() << c.path << " was written";
    } catch (const JPictureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // Upper and lower case are alike in the ending, and the dot in a folder's name is not taken for
  // the start of one.
  EXPECT_EQ(JPictureFile::formatOf("A.PNG"), JPictureFile::PNG);
  EXPECT_EQ(JPictureFile::formatOf("dir.v2/a.Svg"), JPictureFile::SVG);
}

}  // namespace
