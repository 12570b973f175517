#pragma once
// Mutated "TricksParameters DataTable" rows as outside input: a "Global" world whose
// parameters node holds rows of any trick id, any points, gauges that are zero, denormal,
// huge, negative, not a number or infinite, and rows cut short; then the rig's players built
// on them and flown along random paths. A case fails when a detector's gauge or the player's
// trick gauge is not finite or leaves 0-1, or a path or corner index leaves its buffer.

#include "trick_rig.h"
#include "game/player/trick_detectors.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace resource_tests {
namespace trick_parameter_fuzz {

using namespace trick_rig;

constexpr int32_t kFuzzRowSpareWords = 31;  // to 136 bytes after the three fields

struct FuzzParameterRow {
    int32_t id;
    int16_t points;
    float gauge;
    bool full;
};

inline std::vector<FuzzParameterRow> MutatedParameterRows(std::mt19937& random)
{
    const float gauges[] = {0.0f, 1e-40f, 0.25f, 1.0f, 1e30f, -1e30f, -0.5f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    const int16_t points[] = {0, 1, -1, 300, 32767, -32768};
    std::vector<FuzzParameterRow> rows;
    const int count = int(random() % 24);
    for (int i = 0; i < count; ++i) {
        FuzzParameterRow row;
        row.id = random() % 6 == 0 ? int32_t(random()) : int32_t(random() % 30) - 2;
        row.points = points[random() % std::size(points)];
        row.gauge = gauges[random() % std::size(gauges)];
        row.full = random() % 5 != 0;
        rows.push_back(row);
    }
    return rows;
}

inline std::vector<uint8_t> ParameterGlobalFile(const std::vector<FuzzParameterRow>& rows)
{
    test_support::WorldWriter writer(true);
    writer.Header().World({});
    test_support::SectorRecord sector;
    sector.name = "World";
    sector.intFlags[0] = 1;
    NodeRecord node;
    node.kind = "refpoint";
    node.name = "Tricks";
    node.transformKind = 1;
    node.instance = PlayerRecord("TricksParameters EC", "fuzz tricks data", 1, [rows](DesignerDataWriter& d) {
        d.Int(int32_t(rows.size()));
        for (const FuzzParameterRow& row : rows) {
            const int32_t spare = row.full ? kFuzzRowSpareWords : 0;
            d.EntityInstance("TricksParameters DataTable", kPlayerNewInstance, 0,
                             test_support::PackedNameHash(row.full ? "fuzz row data" : "fuzz short row data"),
                             3 + spare)
                .Int(row.id)
                .Int16(row.points)
                .Float(row.gauge);
            for (int32_t i = 0; i < spare; ++i)
                d.Int(0);
        }
    });
    sector.nodes = {node};
    writer.Sector(sector).End();
    return writer.Bytes();
}

inline std::vector<uint8_t> ParameterGlobalReferences()
{
    test_support::PackageWriter refs;
    refs.Add("fuzz tricks data", "REFD",
             RefdWriter(HashName("TricksParameters EC"), 0).Field(HashName("m_Table"), kPropDataTable).Build());
    RefdWriter row(HashName("TricksParameters DataTable"), 0);
    row.Field(HashName("m_TrickId"), kPropInt32).Field(HashName("m_Points"), kPropInt16).Field(HashName("m_Gauge"), kPropFloat);
    for (int i = 0; i < kFuzzRowSpareWords; ++i)
        row.Field(HashName(("m_Spare" + std::to_string(i)).c_str()), kPropInt32);
    refs.Add("fuzz row data", "REFD", row.Build());
    refs.Add("fuzz short row data", "REFD", RefdWriter(HashName("TricksParameters DataTable"), 0)
                                                .Field(HashName("m_TrickId"), kPropInt32)
                                                .Field(HashName("m_Points"), kPropInt16)
                                                .Field(HashName("m_Gauge"), kPropFloat)
                                                .Build());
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
    bool OpenWithRows(const std::vector<FuzzParameterRow>& rows)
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
        if (!OpenWithRows(MutatedParameterRows(random)))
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
