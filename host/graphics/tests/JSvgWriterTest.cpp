// The SVG writer of the live view: each operation one element at the place and in the colour
// given, text escaped and fitted to its box.
#include <gtest/gtest.h>

#include "JGraphics.h"
#include "JSvgWriter.h"

namespace {

TEST(JSvgWriterTest, WritesOneElementPerOperation) {
  auto svg = std::make_shared<JSvgWriter>(12);
  JGraphics g(svg);
  g.setJColor(JColor::red.darker());
  g.fillRect(12, 14, 6, 6);
  g.fillRect(0, 0, 0, 5);  // empty: nothing
  g.setJColor(JColor::black);
  g.drawString("a<b & \"c\"", JRect(0, 0, 200, 20));
  g.drawLine(JFPoint(1.5, 2), JFPoint(30, 40.25), 2);
  EXPECT_EQ(svg->text(),
            "<rect x=\"12\" y=\"14\" width=\"6\" height=\"6\" fill=\"#b20000\"/>"
            "<text x=\"100\" y=\"10\" font-size=\"12\" text-anchor=\"middle\" dominant-baseline=\"central\" "
            "fill=\"#000000\">a&lt;b &amp; &quot;c&quot;</text>"
            "<line x1=\"1.5\" y1=\"2\" x2=\"30\" y2=\"40.25\" stroke=\"#000000\" stroke-width=\"2\"/>");
  EXPECT_EQ(g.drawing(), nullptr) << "not a recording";
}

TEST(JSvgWriterTest, TextFitsItsBox) {
  struct Case {
    std::string text;
    JRect box;
    std::string expected;  // "" when nothing is drawn
  };
  const std::vector<Case> cases = {
      // Short text in a tall box: the largest size, no squeezing.
      {"ok", JRect(0, 0, 100, 40), "font-size=\"12\" text-anchor"},
      // A low box lowers the size to 80 % of its height.
      {"ok", JRect(0, 0, 100, 10), "font-size=\"8\" text-anchor"},
      // A text wider than its box is squeezed to the box's width.
      {"127.0.0.1:4700", JRect(0, 0, 40, 20), "textLength=\"40\" lengthAdjust=\"spacingAndGlyphs\""},
      // No room for a readable size, an empty box, an empty text: nothing.
      {"tiny", JRect(0, 0, 50, 4), ""},
      {"none", JRect(0, 0, 0, 20), ""},
      {"", JRect(0, 0, 50, 20), ""},
  };
  for (const Case& c : cases) {
    JSvgWriter svg(12);
    svg.drawString(JColor::black, c.text, c.box);
    if (c.expected.empty()) {
      EXPECT_EQ(svg.text(), "") << c.text;
    } else {
      EXPECT_NE(svg.text().find(c.expected), std::string::npos) << svg.text();
    }
  }
}

TEST(JSvgWriterTest, EscapesWhatXmlCannotHold) {
  EXPECT_EQ(JSvgWriter::escape("x'\x01y"), "x&#39;\xEF\xBF\xBDy");
  EXPECT_EQ(JSvgWriter::colorText(JColor(255, 255, 0)), "#ffff00");
}

}  // namespace
