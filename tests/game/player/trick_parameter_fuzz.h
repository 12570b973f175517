#pragma once
// Mutated "TricksParameters DataTable" rows as outside input (support/trick_parameter_rows.h)
// in the parameters node of a "Global" world; then the rig's players built on them and flown
// along random paths. A case fails when a detector's gauge or the player's
// trick gauge is not finite or leaves 0-1, or a path or corner index leaves its buffer.

#include "trick_rig.h"
#include "game/player/trick_detectors.h"
#include "support/trick_parameter_rows.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace resource_tests {
namespace trick_parameter_fuzz {

using namespace trick_rig;

using test_support::TrickParameterRow;

inline std::vector<uint8_t> ParameterGlobalFile(const std::vector<TrickParameterRow>& rows)
{
    test_support::WorldWriter writer(true);
    writer.Header().World({});
    test_support::SectorRecord sector;
    sector.name = "World";
    sector.intFlags[0] = 1;
    sector.nodes = {test_support::TrickParameterNode("Tricks", rows)};
    writer.Sector(sector).End();
    return writer.Bytes();
}

inline std::vector<uint8_t> ParameterGlobalReferences()
{
    test_support::PackageWriter refs;
    test_support::AddTrickParameterReferences(refs);
    return refs.Build();
}

// The rig with a "Global" world of mutated rows, driven outside GoogleTest too.
class ParameterArena : public TrickRig {
public:
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }
    void TearDown() override
    {
        if (world_ != nullptr) {
            Remove(world_);
            world_ = nullptr;
        }
        if (global_ != nullptr)
            Remove(global_);
        global_ = nullptr;
        TrickRig::TearDown();
    }
    // Opens the "Global" world with the rows, then the rig.
    bool OpenWithRows(const std::vector<TrickParameterRow>& rows)
    {
        AddWorldFile("global", ParameterGlobalFile(rows));
        loader_->files[test_support::WorldReferencePackageName("", "global")] = ParameterGlobalReferences();
        global_ = OpenWorld(nullptr, 0, "Global", nullptr, kWorldOpenBootSetting);
        if (global_ == nullptr || !RunUntil([&] { return global_->LoadState() == kWorldLoadRunning; }))
            return false;
        OpenRig();
        return list_ != nullptr;
    }
    const std::vector<std::string>& LoadMessages() const { return loadMessages_; }
    // The fault of one case, "" when it passed.
    std::string Run(std::mt19937& random)
    {
        if (!OpenWithRows(test_support::MutatedTrickParameterRows(random)))
            return "the worlds did not load";
        int32_t point = -1;
        for (int frame = 0; frame < 600; ++frame) {
            if (random() % 10 == 0)
                point = random() % 3 == 0 ? -1 : int32_t(random() % kRigPoints);
            RigFrame f;
            f.position = {float(random() % 1920), float(random() % 1080), 0.0f, 1.0f};
            f.velocity = {float(int32_t(random() % 1801) - 900), float(int32_t(random() % 1801) - 900), 0.0f, 0.0f};
            f.point = point;
            Frame(f);
            if (!std::isfinite(player_->trickGauge) || player_->trickGauge < 0.0f || player_->trickGauge > 1.0f)
                return "the trick gauge left 0-1 at frame " + std::to_string(frame);
            for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot) {
                CTrick* trick = list_->slots[slot];
                if (trick == nullptr || !std::isfinite(trick->Gauge()))
                    return "detector " + std::to_string(slot) + " has no finite gauge";
                if (trick->pathCount < 0 || trick->pathCount > kTrickPathLength)
                    return "detector " + std::to_string(slot) + " path count " + std::to_string(trick->pathCount);
                if (auto* loop = dynamic_cast<CTrickBig0*>(trick); loop != nullptr && (loop->last < -1 || loop->last > loop->corners))
                    return "a loop's corner index left its slots";
            }
        }
        return "";
    }

private:
    CQMode_World* global_ = nullptr;
};

} // namespace trick_parameter_fuzz
} // namespace resource_tests
