// Tricks through the real path: the rig's players in its arena of grid points, driven by
// scripted attach presses through the real input, movement and physics step. The player falls
// from its spawn at (960, 500) and presses attach after a number of frames; the rows' outcomes
// follow from the fall's geometry (gravity 686.7 down, 64 frames a second, so after n frames
// the player is 0.0838 n (n + 1) lower and falls at 10.73 n a second) and the points in reach:
// point 14 at (860, 500) level with the spawn (point 15 hides inside the arena's box), point 5
// at (1050, 300) once the player is below about 390; the death plane lies at y = 0.

#include "trick_rig.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace trick_rig;

struct TrickPlayRow {
    const char* name;
    int fallFrames;  // frames before the press
    int32_t point;   // the grid point the press takes
    int getIt;
    int risky;
    // The trick list's mask, 0 to leave every trick on.
    uint32_t mask = 0;
};

void PrintTo(const TrickPlayRow& row, std::ostream* os)
{
    *os << row.name;
}

const TrickPlayRow kTrickPlayRows[] = {
    // Falling straight down, level with the point: the rope is at right angles to the fall.
    {"GetItLevelWithThePoint", 3, 14, 1, 0},
    // 17.6 below the point, 100 beside it: |cross| = 100 / sqrt(100^2 + 17.6^2) = 0.985.
    {"GetItJustBelowThePoint", 14, 14, 1, 0},
    // 25.7 below: 0.969, short of 0.98.
    {"GetItMissJustTooFarBelow", 17, 14, 0, 0},
    // 35 below: 0.943.
    {"GetItMissTooFarBelow", 20, 14, 0, 0},
    // At y = 129 (inside 150 of the plane) falling at 708: the rope to point 5 is steep, no GetIt.
    {"RiskyNearTheDeathPlane", 66, 5, 0, 1},
    // At y = 242, outside 150 of the plane.
    {"RiskyMissTooHigh", 55, 5, 0, 0},
    // Each press again with the mask reduced to the other trick.
    {"GetItMissMaskedOut", 3, 14, 0, 0, TrickRisky.bitMask},
    {"RiskyMissMaskedOut", 66, 5, 0, 0, TrickGetIt.bitMask},
};

class TrickPlayRows : public TrickRig, public ::testing::WithParamInterface<TrickPlayRow> {};

TEST_P(TrickPlayRows, TheFallAndThePressDecideTheTrick)
{
    const TrickPlayRow& row = GetParam();
    OpenRig();
    if (HasFatalFailure())
        return;
    StartGame();
    if (row.mask != 0)
        list_->enabledMask = row.mask;
    input_->attach.assign(size_t(row.fallFrames), 0);
    input_->attach.push_back(kActionWentDown | kActionHeld);
    // Held on past the press: one hold is one attachment, however long.
    input_->attach.insert(input_->attach.end(), 20, kActionHeld);
    CQWorldNode* taken = nullptr;
    for (size_t frame = 0; frame < input_->attach.size(); ++frame) {
        Step();
        if (taken == nullptr)
            taken = player_->attachPoint;
    }
    ASSERT_EQ(taken, points_[row.point]) << "the press takes the point the geometry says";
    EXPECT_EQ(player_->attachPoint, taken) << "still held";
    std::string performed;
    for (const std::string& entry : log_)
        performed += entry + " ";
    EXPECT_EQ(Count("GetIt"), row.getIt) << "performed: " << performed;
    EXPECT_EQ(Count("Risky"), row.risky) << "performed: " << performed;
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickPlayRows, ::testing::ValuesIn(kTrickPlayRows),
                         test_support::CaseNameFrom(&TrickPlayRow::name));

} // namespace
} // namespace resource_tests
