#pragma once
// The online layer started against a live directory on 127.0.0.1 for the leaderboard tests,
// with other identities of the process that post scores of their own, and a state block as
// the front end fills it. Everything is shut down and put back when the fixture goes.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/state/online_state.h"
#include "support/online_directory.h"

namespace leaderboard_test {

constexpr int kBoards = 10;

// Names of the boards "Board00" to "Board09" with the given flags; they live in the fixture.
struct BoardNames {
    char names[kBoards][16];
    OnlineLeaderboardSpec specs[kBoards];
    BoardNames(const char* prefix, uint32_t flaggedMask);
};

class LeaderboardService : public testing::Test {
public:
    // Runs the layer's update until `done` (bounded).
    static bool UpdateUntil(const std::function<bool()>& done);

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the service as `name` and the layer on it (the platform watch seen once).
    bool StartLayer(const char* name, int rowsPerPage = 100);
    // Registers the ten boards and waits until the set-up search found them all.
    bool RegisterBoards(const BoardNames& boards);
    // Another identity posts `score` to the board named `board`; false when it did not get there.
    bool PostAs(const char* who, const char* board, int32_t score);

    OnlineStateBlock block_{};
    std::unique_ptr<test_support::OnlineServiceScope> service_;
    static test_support::OnlineDirectoryProcess* directory_;
};

} // namespace leaderboard_test
