/*
 * Compares the text made by the describe functions with exact lines or parts of them, for three
 * small module classes defined here. Most of these functions take a class name, so the fixture
 * puts a prototype of each class into the process-wide JClassRegistry before a test and removes it
 * afterwards. describeModule takes a live module instead, which lets a test load settings first
 * and see the ports they give. The classes differ in what they answer: one has fixed ports, one
 * throws when asked for its properties, and one reads and writes settings.
 */
#include "ClassListing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "JAddObj.h"
#include "JBlockData.h"
#include "JBytesData.h"
#include "JClassRegistry.h"
#include "JContent.h"
#include "JContentJson.h"
#include "JException.h"
#include "JIntegerData.h"
#include "JIntegerProperty.h"
#include "JStringProperty.h"

using namespace jhost;

namespace {

using ::testing::HasSubstr;

// A class with ports of every kind and properties of both kinds.
class JListedObj : public JAddObj {
 public:
  // These counts bound the port numbers that get asked about: inputs 0 and 1, output 0. The tag
  // and type methods below can therefore treat every input but 0 as the second one.
  JListedObj() {
    numInputs = 2;
    numOutputs = 1;
  }
  const char* className() const override { return "JListedObj"; }
  JObject* clone() const override { return new JListedObj(*this); }
  JString inputTag(int port) override { return port == 0 ? "on" : "payload"; }
  JString outputTag(int) override { return "result"; }
  int inputType(int port) override { return port == 0 ? JIntegerData::id : JBytesData::id; }
  int outputType(int) override { return JBlockData::id; }
  JArray getProperties() override {
    JArray properties;
    properties.append(JIntegerProperty("rate", 5, 1, 10));
    properties.append(JStringProperty("name", "abc"));
    return properties;
  }
};

// A class whose property query fails as library code fails.
class JFailingListObj : public JListedObj {
 public:
  const char* className() const override { return "JFailingListObj"; }
  // Has to be overridden again here: the inherited clone() would make a plain JListedObj, whose
  // property query succeeds.
  JObject* clone() const override { return new JFailingListObj(*this); }
  // Throws a pointer, so only a handler for JException* or a catch-all gets it; one that catches
  // by reference does not match.
  JArray getProperties() override { throw new JException("no properties today"); }
};

// Settings of each kind: a rate brought into its range on load, a seed kept as given whatever
// its property's range, a name.
class JSettledObj : public JAddObj {
 public:
  JSettledObj() { numOutputs = 1; }
  const char* className() const override { return "JSettledObj"; }
  JObject* clone() const override { return new JSettledObj(*this); }
  void readContent(JDictionary& in) override {
    // Clamped to 1 to 12: a file's 0 becomes 1 and 40 becomes 12. Without the key, 5 is used.
    rate_ = std::clamp(getInteger(in, "rate", 5), 1, 12);
    // Not clamped, although getProperties gives 0 to 100: a file's 500 stays 500. The listing has
    // to tell this apart from the rate.
    seed_ = getInteger(in, "seed", 0);
    // The cast gives null for a missing object as well as for one of another type, and the name
    // then stays as it was.
    if (auto* text = dynamic_cast<JString*>(getObject(in, "name"))) name_ = *text;
    // Follows the clamp, so loading gives between 1 and 12 outputs, one for each unit of the rate.
    numOutputs = rate_;
  }
  void writeContent(JOutputStream& out) override {
    putInteger(out, "rate", rate_);
    putInteger(out, "seed", seed_);
    // The name is written here but is not among the properties below, so a listing can learn of
    // this setting only through the content.
    putObject(out, "name", name_);
  }
  JArray getProperties() override {
    JArray properties;
    properties.append(JIntegerProperty("rate", rate_, 1, 12));
    properties.append(JIntegerProperty("seed", seed_, 0, 100));
    return properties;
  }

 private:
  int rate_ = 5, seed_ = 0;
  JString name_ = JString("abc");
};

// The registry outlives a single test, so whatever SetUp adds TearDown must remove by the same
// name, or later tests in the process would still find these classes.
class ClassListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JClassRegistry::instance().add(std::make_unique<JListedObj>());
    JClassRegistry::instance().add(std::make_unique<JFailingListObj>());
    JClassRegistry::instance().add(std::make_unique<JSettledObj>());
  }
  void TearDown() override {
    JClassRegistry::instance().remove("JListedObj");
    JClassRegistry::instance().remove("JFailingListObj");
    JClassRegistry::instance().remove("JSettledObj");
  }
};

TEST_F(ClassListingTest, ListsEveryPortWithTagAndTypeThenTheProperties) {
  EXPECT_EQ(describeModuleClass("JListedObj"),
            "JListedObj\n"
            "  in   0  on       integer\n"
            "  in   1  payload  bytes\n"
            "  out  0  result   block\n"
            "  property  rate = 5  (1 to 10)\n"
            "  property  name = \"abc\"\n");
}

TEST_F(ClassListingTest, SettingsAreListedWithKindDefaultAndTheRangeAFileIsBroughtInto) {
  EXPECT_EQ(describeSettings("JSettledObj"),
            "  setting   rate  integer  default 5  (1 to 12)\n"
            "  setting   seed  integer  default 0  (0 to 100 when edited; a file's value is kept as given)\n"
            "  setting   name  text     default \"abc\"\n");
  EXPECT_EQ(describeSettings("JListedObj"), "") << "a class that reads no settings lists none";
}

TEST_F(ClassListingTest, AModuleIsListedWithThePortsItsSettingsGaveIt) {
  std::unique_ptr<JModuleObj> module = JClassRegistry::instance().makeModule("JSettledObj");
  // 12 is the top of the range, so the clamp keeps it and the module gets outputs 0 to 11. The
  // two-digit numbers make the listing pad the one-digit ones.
  JJsonDictionary content(nlohmann::ordered_json{{"rate", 12}});
  module->readContent(content);
  const std::string text = describeModule("JSettledObj", *module);
  // Twelve outputs, their numbers in one column.
  EXPECT_THAT(text, HasSubstr("\n  out  0   out-0   integer\n")) << text;
  EXPECT_THAT(text, HasSubstr("\n  out  11  out-11  integer\n  property  rate = 12  (1 to 12)\n"));
}

TEST_F(ClassListingTest, AFailingQueryIsListedWithItsReason) {
  const std::string text = describeModuleClass("JFailingListObj");
  // The ports come before the properties, so what was listed before the failure must still be
  // there.
  EXPECT_THAT(text, HasSubstr("  out  0  result   block\n"));
  EXPECT_THAT(text, HasSubstr("(listing failed: no properties today)"));
}

TEST_F(ClassListingTest, AClassThatIsNotRegisteredCannotBeCloned) {
  EXPECT_EQ(describeModuleClass("JNoSuchObj"), "JNoSuchObj\n  (cannot be cloned)\n");
}

TEST_F(ClassListingTest, ClassesAreListedInTheOrderGiven) {
  // The names are given against alphabetical order, so a listing that sorted them would fail.
  const std::string text = describeModuleClasses({"JListedObj", "JFailingListObj"});
  EXPECT_LT(text.find("JListedObj\n"), text.find("JFailingListObj\n"));
}

}  // namespace
