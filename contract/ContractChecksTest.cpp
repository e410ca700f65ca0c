// The contract checks themselves: each finds the fault it is written for in a module made to
// have it, and finds nothing in a module without faults.
#include "ContractChecks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "JAddObj.h"
#include "JBytesData.h"
#include "JContent.h"
#include "JIntegerData.h"
#include "JIntegerProperty.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::SizeIs;

// Two inputs and two outputs with faults that each flag turns on.
class JFaultyObj : public JAddObj {
 public:
  // All flags start off, which makes the default module the faultless one; a test turns on just
  // the faults it wants reported.
  bool emptyTag = false, repeatedTag = false, unknownType = false, badFace = false, nanArea = false;
  bool forgetsContent = false, badProperty = false, refusesProperty = false;
  int setting = 0;

  JFaultyObj() {
    numInputs = 2;
    numOutputs = 2;
  }
  const char* className() const override { return "JFaultyObj"; }
  // The copy takes the flags and the setting along, so a clone has the same faults.
  JObject* clone() const override { return new JFaultyObj(*this); }
  // Only input 1 can lose its tag, so input 0 shows that a good port beside it is not reported.
  JString inputTag(int port) override {
    if (emptyTag && port == 1) return JString();
    return port == 0 ? "a" : "b";
  }
  // With the flag on, both outputs answer "x", and the check names output 1 as the repeat.
  JString outputTag(int port) override { return repeatedTag || port == 0 ? "x" : "y"; }
  int inputType(int) override { return JIntegerData::id; }
  int outputType(int port) override { return unknownType && port == 1 ? 42 : JBytesData::id; }
  int outputFace(int port) override { return badFace ? 7 : JAddObj::outputFace(port); }
  // Only x is NaN, so the check has to look at more than the size. Both inputs are affected.
  JFRect inputArea(int port) override {
    return nanArea ? JFRect(std::numeric_limits<double>::quiet_NaN(), 0, 1, 1) : JAddObj::inputArea(port);
  }
  void writeContent(JOutputStream& out) override {
    JAddObj::writeContent(out);
    JObject::putInteger(out, "setting", setting);
  }
  void readContent(JDictionary& in) override {
    JAddObj::readContent(in);
    // When forgetting, the member keeps the value it had, which is 0 in a new module.
    if (!forgetsContent) setting = JObject::getInteger(in, "setting", 0);
  }
  JArray getProperties() override {
    JArray properties;
    // The faulty form has an empty name and the range 0 to -1, two faults in one property.
    properties.append(JIntegerProperty(badProperty ? "" : "setting", setting, 0, badProperty ? -1 : 10));
    return properties;
  }
  // Returning 0 is the refusal that enterExtremeProperties lists. The cast to a reference throws
  // for any other property class, which suffices because getProperties lists only a
  // JIntegerProperty.
  unsigned char updateProperty(JProperty& property) override {
    if (refusesProperty) return 0;
    setting = dynamic_cast<JIntegerProperty&>(property).value;
    return 1;
  }
};

TEST(ContractChecksTest, ASoundModulePassesEveryCheck) {
  JFaultyObj module;
  JFaultyObj fresh;
  EXPECT_THAT(contract::checkPorts(module), IsEmpty());
  EXPECT_THAT(contract::checkProperties(module), IsEmpty());
  EXPECT_THAT(contract::checkFace(module), IsEmpty());
  EXPECT_THAT(contract::enterExtremeProperties(module), IsEmpty());
  // The maximum of the range 0 to 10 has arrived in the module. The round trip below therefore
  // carries 10 into a `fresh` that still holds 0, and passes only if the value is really read
  // back.
  EXPECT_EQ(module.setting, 10);
  EXPECT_THAT(contract::checkContentRoundTrip(module, fresh), IsEmpty());
}

TEST(ContractChecksTest, PortFaultsAreNamedByPort) {
  JFaultyObj module;
  module.emptyTag = true;
  module.repeatedTag = true;
  module.unknownType = true;
  // ElementsAre wants exactly these lines in this order: inputs come before outputs, and a port's
  // tag is judged before its type.
  EXPECT_THAT(contract::checkPorts(module),
              ElementsAre("input 1 has no tag", "output 1 repeats the tag 'x'",
                          "output 1 has the unknown data type 42"));
}

TEST(ContractChecksTest, FaceFaultsAreFound) {
  JFaultyObj module;
  module.badFace = true;
  module.nanArea = true;
  // The update areas are made from the areas, so they are reported as well.
  EXPECT_THAT(contract::checkFace(module),
              IsSupersetOf({"input 0 has a non-finite area", "input 1 has a non-finite area",
                            "output 0 is on the unknown face 7", "output 1 is on the unknown face 7"}));
}

TEST(ContractChecksTest, PropertyFaultsAreFound) {
  JFaultyObj module;
  module.badProperty = true;
  // Exactly two lines are expected, so the value text must still be taken back despite the
  // reversed range.
  EXPECT_THAT(contract::checkProperties(module),
              ElementsAre("property 0 has no name", "property '' has its minimum above its maximum"));
  // badProperty stays on, but only the refusal counts here, as enterExtremeProperties judges
  // neither names nor ranges.
  module.refusesProperty = true;
  EXPECT_THAT(contract::enterExtremeProperties(module), SizeIs(1));
}

TEST(ContractChecksTest, ASettingThatIsNotRestoredBreaksTheRoundTrip) {
  JFaultyObj module;
  // Any value but 0 would do; with 0 the forgotten setting would match the default of `fresh` and
  // go unnoticed.
  module.setting = 3;
  JFaultyObj fresh;
  fresh.forgetsContent = true;
  const contract::Problems problems = contract::checkContentRoundTrip(module, fresh);
  // Stops the test here if the list is empty, since problems[0] is read next.
  ASSERT_THAT(problems, SizeIs(1));
  EXPECT_THAT(problems[0], HasSubstr(R"(wrote {"setting":3} but its restored clone wrote {"setting":0})"));
}

}  // namespace
