// What the tracker tells the host of itself: records decoded and lines rejected, counted by the
// same decoding that sets its outputs, and its data input as the one it needs.
#include <gtest/gtest.h>

#include "JModuleStatus.h"
#include "TrackerHarness.h"

namespace {

using jtest::tracker::record;
using jtest::tracker::TrackerHarness;

std::uint64_t counter(JModuleStatus& status, const std::string& name) {
  for (const JModuleStatus::Counter& c : status.statusCounters()) {
    if (c.name == name) return c.value;
  }
  ADD_FAILURE() << "no counter " << name;
  return 0;
}

TEST(TrackerStatusTest, CountsRecordsAndRejectedLines) {
  jtest::DebugCapture quiet;
  TrackerHarness h(2);
  JModuleStatus* status = statusOf(*h.tracker);
  ASSERT_NE(status, nullptr);
  const std::vector<std::string> fields(6, "  12.34");
  h.feed(record('1', fields) + "\r\n" + record('2', fields) + "\r\n");
  h.feed("short line\r\n");
  h.feedChunks({record('1', fields).substr(0, 20), record('1', fields).substr(20) + "\r\n"});
  EXPECT_EQ(counter(*status, "records"), 3u);
  EXPECT_EQ(counter(*status, "rejected lines"), 1u);
  EXPECT_EQ(status->statusText(), "");
  EXPECT_EQ(status->neededInputs(), std::vector<int>{0});

  // Counts belong to the module that did the work, not to a copy of it.
  std::unique_ptr<JObject> copy(h.tracker->clone());
  EXPECT_EQ(counter(*statusOf(static_cast<JModuleObj&>(*copy)), "records"), 0u);
}

}  // namespace
