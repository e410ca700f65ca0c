/*
 * Checks how integers, strings and other objects are put into a JOutputStream under a key and
 * taken back out through a JDictionary. Round trips build the dictionary from the stream, while
 * malformed or missing content is fed in as JSON through JJsonDictionary. Objects other than
 * strings are stored with their class name and content, so restoring them needs the class in
 * JClassRegistry, which the fixture sets up for the tests that need it.
 */
#include <gtest/gtest.h>

#include <climits>

#include "JClassRegistry.h"
#include "JContent.h"
#include "JContentJson.h"
#include "JObject.h"
#include "JString.h"

using namespace jhost;

namespace {

// A persistent class of its own, registered for the tests that restore objects by class name.
class JSettingsObj : public JObject {
 public:
  void writeContent(JOutputStream& out) override {
    putInteger(out, "level", level);
    putObject(out, "label", label);
  }
  // The fallback -1 differs from the member's initial 0, which lets a test tell content without a
  // level from an object never read. A missing label, or one of another class, gives a null
  // pointer here and leaves the label as it was. The object found is copied and not deleted, since
  // the dictionary keeps it.
  void readContent(JDictionary& in) override {
    level = getInteger(in, "level", -1);
    if (auto* text = dynamic_cast<JString*>(getObject(in, "label"))) label = *text;
  }
  const char* className() const override { return "JSettingsObj"; }
  JObject* clone() const override { return new JSettingsObj(*this); }

  int level = 0;
  JString label;
};

// The prototype is gone when SetUp returns, so restoring in a test cannot depend on that object.
// Removing the name afterwards keeps one test's registration from reaching the next.
class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JSettingsObj prototype;
    registeredName_ = prototype.Register();
  }
  void TearDown() override { JClassRegistry::instance().remove("JSettingsObj"); }
  std::string registeredName_;
};

}  // namespace

TEST_F(PersistenceTest, RegisterAddsTheClassAndAnswersItsName) {
  EXPECT_EQ(registeredName_, "JSettingsObj");
  EXPECT_TRUE(JClassRegistry::instance().contains("JSettingsObj"));
}

TEST(JObjectPersistenceTest, IntegersRoundTrip) {
  JOutputStream out;
  // One stream takes all the values under the same key, so each put must replace the one before.
  // The fallback 12345 is not among the values and would show up as a mismatch.
  for (int value : {0, 1, -1, 4999, INT_MAX, INT_MIN}) {
    JObject::putInteger(out, "value", value);
    JDictionary in(out);
    EXPECT_EQ(JObject::getInteger(in, "value", 12345), value);
  }
  EXPECT_TRUE(contentJson(out)["value"].is_number_integer());
}

TEST(JObjectPersistenceTest, GetIntegerFallsBackOrClampsForStoredValuesThatDoNotFit) {
  struct Case {
    const char* json;
    int expected;
  };
  // Wrong kinds fall back, with 1.5 not truncated and true not read as 1, but integers out of
  // range clamp. 18446744073709551615 is the largest unsigned 64-bit value; read as signed it
  // would become -1 rather than INT_MAX.
  for (const Case& c : {Case{R"({})", 77}, Case{R"({"n": "12"})", 77}, Case{R"({"n": 1.5})", 77},
                        Case{R"({"n": true})", 77}, Case{R"({"n": null})", 77}, Case{R"({"n": [1]})", 77},
                        Case{R"({"n": 3000000000})", INT_MAX}, Case{R"({"n": -3000000000})", INT_MIN},
                        Case{R"({"n": 18446744073709551615})", INT_MAX}, Case{R"({"n": -5})", -5}}) {
    JJsonDictionary in(nlohmann::ordered_json::parse(c.json));
    EXPECT_EQ(JObject::getInteger(in, "n", 77), c.expected) << c.json;
  }
  JJsonDictionary notAnObject(nlohmann::ordered_json::parse("[1, 2]"));
  EXPECT_EQ(JObject::getInteger(notAnObject, "n", 77), 77);
}

TEST(JObjectPersistenceTest, StringsAreStoredAsTextAndKeptByTheDictionary) {
  JOutputStream out;
  JObject::putObject(out, "address", JString("localhost"));
  EXPECT_EQ(contentJson(out)["address"], "localhost");
  JDictionary in(out);
  JObject* restored = JObject::getObject(in, "address");
  ASSERT_NE(restored, nullptr);
  ASSERT_STREQ(restored->className(), "JString");
  // The cast is unchecked and relies on the class name assertion just above, which ends the test
  // on a mismatch.
  EXPECT_EQ(static_cast<JString*>(restored)->str(), "localhost");
  EXPECT_EQ(JObject::getObject(in, "missing"), nullptr);
}

TEST_F(PersistenceTest, OtherObjectsRoundTripThroughTheirClassAndContent) {
  JSettingsObj original;
  original.level = 3;
  original.label = JString("east");
  JOutputStream out;
  JObject::putObject(out, "settings", original);
  const auto& stored = contentJson(out)["settings"];
  EXPECT_EQ(stored["class"], "JSettingsObj");
  EXPECT_EQ(stored["content"]["level"], 3);

  JDictionary in(out);
  auto* restored = dynamic_cast<JSettingsObj*>(JObject::getObject(in, "settings"));
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->level, 3);
  EXPECT_EQ(restored->label.str(), "east");
}

TEST_F(PersistenceTest, UnknownOrMalformedObjectsGiveNull) {
  for (const char* json : {R"({"o": {"class": "NoSuchClass", "content": {}}})", R"({"o": {"content": {}}})",
                           R"({"o": {"class": 5}})", R"({"o": 12})", R"({"o": null})", R"({"o": [1]})"}) {
    JJsonDictionary in(nlohmann::ordered_json::parse(json));
    EXPECT_EQ(JObject::getObject(in, "o"), nullptr) << json;
  }
  JJsonDictionary noContent(nlohmann::ordered_json::parse(R"({"o": {"class": "JSettingsObj"}})"));
  auto* restored = dynamic_cast<JSettingsObj*>(JObject::getObject(noContent, "o"));
  ASSERT_NE(restored, nullptr) << "content may be left out";
  // The level would still be 0 had readContent not run, so -1 proves it was called with nothing to
  // find.
  EXPECT_EQ(restored->level, -1) << "its settings fall back to their defaults";
}

TEST(JObjectPersistenceTest, TheDictionaryNotesEachKeyAskedForOnceWithItsKindPresentOrNot) {
  JJsonDictionary in(nlohmann::ordered_json::parse(R"({"level": 2, "other": 1})"));
  JSettingsObj object;
  object.readContent(in);
  JObject::getInteger(in, "level", 0);  // asked again: still one entry
  // Entries stand in the order first asked for. The key "other" is in the content but never asked
  // for, so it is not counted.
  ASSERT_EQ(in.keysRead().size(), 2u);
  EXPECT_EQ(in.keysRead()[0].key, "level");
  EXPECT_EQ(in.keysRead()[0].kind, JDictionary::Kind::integer);
  EXPECT_EQ(in.keysRead()[1].key, "label");  // absent from the content, asked all the same
  EXPECT_EQ(in.keysRead()[1].kind, JDictionary::Kind::object);
}
