// The device's replies, taken from the player itself: each cycle's records and where its chunks
// end. The chunk ends of the varying sizes are those the device has always cut for these seeds,
// so a change in how sizes are drawn or how a reply is cut shows here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimTrackerPlayer.h"

namespace {

using simtracker::Player;

struct ReplyCase {
  int stations, chunk, seed;
  std::vector<std::vector<std::size_t>> chunkSizes;  // of the first replies, in order
};

// Answers one poll per expected reply and keeps a copy of every chunk.
std::vector<std::vector<std::string>> pollReplies(Player& player, std::size_t replies) {
  std::vector<std::vector<std::string>> got;
  player.take(std::string(replies, 'P').data(), static_cast<int>(replies));
  player.step(Player::Clock::now(), [&](Player::Chunks chunks) {
    got.emplace_back(chunks.begin(), chunks.end());
  });
  return got;
}

class Reply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Reply, CutsEachCycleWhereTheSeedSays) {
  const ReplyCase& c = GetParam();
  Player player(Player::Settings{c.stations, 0, c.chunk, c.seed});
  const auto replies = pollReplies(player, c.chunkSizes.size());
  ASSERT_EQ(replies.size(), c.chunkSizes.size());

  const simtracker::Motion motion(static_cast<std::uint32_t>(c.seed));
  const double cyclesPerSecond = static_cast<double>(Player::defaultRecordsPerSecond) / c.stations;
  for (std::size_t cycle = 0; cycle < replies.size(); ++cycle) {
    std::vector<std::size_t> sizes;
    std::string bytes;
    for (const std::string& chunk : replies[cycle]) {
      sizes.push_back(chunk.size());
      bytes += chunk;
    }
    EXPECT_EQ(sizes, c.chunkSizes[cycle]) << "reply " << cycle;
    std::string records;
    for (int station = 1; station <= c.stations; ++station) {
      records += simtracker::formatRecord(station, motion.at(station, static_cast<double>(cycle) / cyclesPerSecond));
    }
    EXPECT_EQ(bytes, records) << "reply " << cycle;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, Reply,
    ::testing::Values(ReplyCase{4, 0, 11, {{10, 82, 91, 5}, {32, 32, 50, 71, 3}, {80, 31, 77}}},
                      ReplyCase{1, 0, 1, {{12, 12, 13, 10}, {20, 26, 1}, {47}}},
                      ReplyCase{3, 0, -123456, {{30, 54, 57}, {19, 75, 45, 2}, {75, 66}}},
                      ReplyCase{2, 0, 7, {{88, 6}, {2, 17, 75}, {68, 26}}},
                      ReplyCase{4, 50, 3, {{50, 50, 50, 38}, {50, 50, 50, 38}, {50, 50, 50, 38}}},
                      ReplyCase{4, 1, 3, {std::vector<std::size_t>(4 * 47, 1)}}));

// Setting a seed again starts the motion and the chunk sizes over: the same replies follow.
TEST(Reply, ASeedSetAgainRepeatsTheReplies) {
  Player player(Player::Settings{3, 0, 0, 5});
  const auto first = pollReplies(player, 4);
  const auto later = pollReplies(player, 2);
  player.set("seed", 5);
  EXPECT_EQ(pollReplies(player, 4), first);
  EXPECT_EQ(pollReplies(player, 2), later);
  EXPECT_NE(first[0], later[0]) << "the motion stood still";
}

}  // namespace
