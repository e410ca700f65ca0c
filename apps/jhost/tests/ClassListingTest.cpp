#include "ClassListing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "JAddObj.h"
#include "JClassRegistry.h"
#include "JException.h"
#include "JProperty.h"

namespace {

using ::testing::HasSubstr;

// A class with ports of every kind and properties of both kinds.
class JListedObj : public JAddObj {
 public:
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
  JObject* clone() const override { return new JFailingListObj(*this); }
  JArray getProperties() override { throw new JException("no properties today"); }
};

class ClassListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JClassRegistry::instance().add(std::make_unique<JListedObj>());
    JClassRegistry::instance().add(std::make_unique<JFailingListObj>());
  }
  void TearDown() override {
    JClassRegistry::instance().remove("JListedObj");
    JClassRegistry::instance().remove("JFailingListObj");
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

TEST_F(ClassListingTest, AFailingQueryIsListedWithItsReason) {
  const std::string text = describeModuleClass("JFailingListObj");
  EXPECT_THAT(text, HasSubstr("  out  0  result   block\n"));
  EXPECT_THAT(text, HasSubstr("(listing failed: no properties today)"));
}

TEST_F(ClassListingTest, AClassThatIsNotRegisteredCannotBeCloned) {
  EXPECT_EQ(describeModuleClass("JNoSuchObj"), "JNoSuchObj\n  (cannot be cloned)\n");
}

TEST_F(ClassListingTest, ClassesAreListedInTheOrderGiven) {
  const std::string text = describeModuleClasses({"JListedObj", "JFailingListObj"});
  EXPECT_LT(text.find("JListedObj\n"), text.find("JFailingListObj\n"));
}

}  // namespace
