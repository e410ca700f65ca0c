// The linear parser builds what the library's own order-keeping parser builds, on any text.
#include "OrderedJsonParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace jhost;

namespace {

using Json = nlohmann::ordered_json;

// The repeated key also takes its last value: the object in the second text comes out as
// {"k":[1],"j":0}.
const char* const kTexts[] = {
    R"({"b": 1, "a": [true, null, 2.5, -3, "x"], "c": {"z": {}, "y": []}})",
    R"([1, {"k": "v", "k": "w", "j": 0, "k": [1]}, "é\u00e9"])",  // a repeated key keeps its first place
    R"("just a text")",
    R"(18446744073709551615)",
    R"({"deep": [[[[{"a": [{"b": {"c": [1, 2, {"d": null}]}}]}]]]]})",
};

// dump writes members in stored order, so a key out of place shows up as well as a wrong value.
TEST(OrderedJsonParser, BuildsWhatTheLibraryParserBuilds) {
  for (const char* text : kTexts) {
    EXPECT_EQ(parseOrderedJson(text).dump(), Json::parse(text).dump()) << text;
  }
}

TEST(OrderedJsonParser, ManyKeysKeepTheirOrderAndARepeatedKeyItsFirstPlace) {
  // Past the point where keys are found through an index, with keys that sort otherwise.
  std::string text = "{";
  // Keys run downwards, from k49999 with value 0 to k0 with value 49999, so sorting them would
  // reverse the document. The last comma leads into the two repeated keys, which replace values
  // without adding members: the size stays 50000.
  for (int i = 0; i < 50000; ++i) text += "\"k" + std::to_string(49999 - i) + "\": " + std::to_string(i) + ",";
  text += "\"k49999\": \"last\", \"k7\": \"also\"}";
  const Json doc = parseOrderedJson(text);
  ASSERT_EQ(doc.size(), 50000u);
  auto it = doc.items().begin();
  EXPECT_EQ(it.key(), "k49999");
  EXPECT_EQ(it.value(), "last");
  EXPECT_EQ(doc["k7"], "also");
  EXPECT_EQ(doc["k0"], 49999);
  std::size_t at = 0;
  for (const auto& item : doc.items()) {
    // Asserted rather than expected, so one shifted key stops the loop instead of failing
    // thousands of times.
    ASSERT_EQ(item.key(), "k" + std::to_string(49999 - at)) << "at " << at;
    ++at;
  }
}

TEST(OrderedJsonParser, TextThatIsNotJsonFailsAsTheLibraryFails) {
  for (const char* text : {"{\"a\": }", "[1, 2", "", "{\"a\" 1}", "tru", "[1] x"}) {
    std::string ours, theirs;
    // The offsets start unequal, so a text that both parsers accepted would still fail the last
    // comparison; matching results need an error from each, with the same message and byte.
    std::size_t ourByte = 0, theirByte = 1;
    try {
      ours = parseOrderedJson(text).dump();
    } catch (const Json::parse_error& e) {
      ours = e.what();
      ourByte = e.byte;
    }
    try {
      const Json parsed = Json::parse(text);
      theirs = parsed.dump();
    } catch (const Json::parse_error& e) {
      theirs = e.what();
      theirByte = e.byte;
    }
    EXPECT_FALSE(ours.empty()) << text;
    EXPECT_EQ(ours, theirs) << text;
    EXPECT_EQ(ourByte, theirByte) << text;
  }
}

}  // namespace
