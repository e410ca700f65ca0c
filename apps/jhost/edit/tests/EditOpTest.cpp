// The form of an edit request: what a page may send, and the reason a malformed one is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "EditOp.h"

using namespace jhost;

namespace {

using ::testing::HasSubstr;

// `reason` is a fragment that must occur somewhere in the refusal's text, so the wording around it
// may change without breaking a case.
struct MalformedRequest {
  const char* body;
  const char* reason;
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const MalformedRequest& c, std::ostream* os) { *os << c.reason; }

// Most cases break one rule of an otherwise well-formed request, and a reason such as "ops[0].x"
// also pins which element gets the blame. The 1e300 case is a valid JSON number, so it is refused
// for its size and not for its type.
const MalformedRequest kMalformed[] = {
    {"", "no body"},
    {"{\"ops\": [", "not JSON"},
    {"[]", "must be a JSON object"},
    {"{}", "ops: missing"},
    {"{\"ops\": {}}", "ops: must be an array"},
    {"{\"ops\": []}", "at least one edit"},
    {"{\"ops\": [5]}", "ops[0]: must be an object"},
    {"{\"ops\": [{\"op\": \"explode\"}]}", "'explode' is not an edit"},
    {"{\"ops\": [{\"op\": \"add\", \"x\": 1, \"y\": 2}]}", "ops[0].class: missing"},
    {"{\"ops\": [{\"op\": \"add\", \"class\": \"C\", \"x\": \"1\", \"y\": 2}]}", "ops[0].x: must be a number"},
    {"{\"ops\": [{\"op\": \"move\", \"name\": \"a\", \"x\": 1e300, \"y\": 2}]}", "within"},
    {"{\"ops\": [{\"op\": \"link\", \"from\": \"a\", \"to\": \"b.0\"}]}", "not of the form name.port"},
    {"{\"ops\": [{\"op\": \"set\", \"name\": \"a\"}]}", "properties: missing"},
    {"{\"ops\": [{\"op\": \"set\", \"name\": \"a\", \"properties\": {\"k\": [1]}}]}", "must be an integer or a text"},
    {"{\"ops\": [{\"op\": \"remove\", \"name\": \"a\", \"content\": {}}]}", "ops[0].content: unknown key"},
    {"{\"ops\": [{\"op\": \"add\", \"class\": \"C\", \"x\": 1, \"y\": 2, \"content\": {\"file\": \"/x\"}}]}",
     "content: unknown key"},
    {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", "nested deeper"},
};

class MalformedRequests : public ::testing::TestWithParam<MalformedRequest> {};

TEST_P(MalformedRequests, AreRefusedWithTheirReason) {
  const MalformedRequest& c = GetParam();
  try {
    // Both steps stand inside the try because a case may be refused by either one. Another
    // exception type is not caught here and fails the test.
    parseEditOps(parseRequestBody(c.body));
    // Reached only when nothing was thrown; without it a malformed request that was accepted would
    // pass the test.
    ADD_FAILURE() << "taken: " << c.body;
  } catch (const EditRequestError& e) {
    EXPECT_THAT(e.what(), HasSubstr(c.reason)) << c.body;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedRequests, ::testing::ValuesIn(kMalformed));

TEST(EditOp, ReadsEveryKindOfEdit) {
  const std::vector<EditOp> ops = parseEditOps(parseRequestBody(R"({"ops": [
      {"op": "add", "class": "JTimerObj", "x": 1.5, "y": 2, "properties": {"period": 10}},
      {"op": "remove", "name": "a"}, {"op": "move", "name": "a", "x": 3, "y": 4},
      {"op": "rename", "name": "a", "to": "b"}, {"op": "link", "from": "a.0", "to": "b.in-0"},
      {"op": "unlink", "from": "a.0", "to": "b.1"}, {"op": "set", "name": "b", "properties": {"host": "x"}}]})"));
  // Must stop the test on a mismatch, since the checks below index up to ops[6].
  ASSERT_EQ(ops.size(), 7u);
  EXPECT_EQ(ops[0].className, "JTimerObj");
  // An add may leave out its name. Parsing keeps it empty and does not invent one.
  EXPECT_TRUE(ops[0].name.empty());
  EXPECT_EQ(ops[0].x, 1.5);
  EXPECT_EQ(ops[0].properties["period"], 10);
  EXPECT_FALSE(ops[0].content.has_value()) << "a page never gives a module's whole settings";
  EXPECT_EQ(ops[3].newName, "b");
  // A port stays the text the page sent: parsing is given no graph in which "in-0" could be looked
  // up.
  EXPECT_EQ(ops[4].to, "b.in-0");
  EXPECT_EQ(ops[5].kind, EditOp::Kind::unlink);
  EXPECT_EQ(ops[6].properties["host"], "x");
}

}  // namespace
