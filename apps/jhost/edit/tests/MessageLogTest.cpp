// The run's messages: numbered, the last thousand kept, long ones cut.
#include <gtest/gtest.h>

#include <string>

#include "MessageLog.h"

using namespace jhost;

namespace {

TEST(MessageLog, KeepsTheLastThousandNumberedAndTellsEachOne) {
  MessageLog log;
  std::uint64_t told = 0;
  log.setListener([&](const MessageLog::Message& m) { told = m.seq; });
  for (int i = 0; i < 1500; ++i) log.add("tracker", "line " + std::to_string(i));
  EXPECT_EQ(told, 1500u);
  const auto all = log.since(0);
  ASSERT_EQ(all.size(), MessageLog::kKept);
  // Of 1500 messages the oldest 500 were dropped, so the first one kept is 501.
  EXPECT_EQ(all.front().seq, 501u);
  EXPECT_EQ(all.back().text, "line 1499");
  EXPECT_EQ(log.since(1498).size(), 2u);
  EXPECT_TRUE(log.since(1500).empty());
  // This becomes message 1501, cut to 2000 characters and "...".
  log.add("", std::string(10000, 'x'));
  EXPECT_LE(log.since(1500).front().text.size(), MessageLog::kLongestText + 3);
}

}  // namespace
