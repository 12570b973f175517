// Populators loaded from a Global world file of our writer by the real world mode: their rows
// are read from the node's behaviour data (string rows with their localised string, texture
// rows, empty records), and the loaded notification builds the list source from them, a row
// of the other class giving an empty entry.

#include "../modes/framework_world_session.h"

#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/modes/framework_modes.h"
#include "framework/overlays/list_sources.h"
#include "framework/overlays/overlay_populators.h"
#include "framework/registration/framework_registration.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/framework_worlds.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using korvex::framework::mode::Global;
using namespace korvex::framework::overlays::populator;

constexpr char kStringRowClass[] = "Framework_OverlayPopulator_String";
constexpr char kTextureRowClass[] = "Framework_OverlayPopulator_Texture";
constexpr int32_t kOwnInstance = 1;

// 's' a string row {table, id}, 't' a texture row (its asset left empty), '0' no record.
struct WorldRow {
    char kind;
    uint32_t table;
    uint32_t id;
};

test_support::FrameworkWorldRecord PopulatorWorld(const std::vector<WorldRow>& rows, const char* populatorClass,
                                                  const char* nodeClass, int32_t heap)
{
    test_support::FrameworkWorldRecord world = test_support::GlobalWorld();
    test_support::FrameworkNodeRecord node;
    node.name = "Populator";
    node.kind = "datatable";
    node.className = populatorClass;
    node.data.className = nodeClass;
    test_support::DesignerValue heapValue;
    heapValue.key = kPopulatorHeapKey;
    heapValue.type = kPropEnum;
    heapValue.intValue = heap;
    node.data.values.push_back(heapValue);
    node.behaviourData = [rows](test_support::DesignerDataWriter& data) {
        data.Int(int32_t(rows.size()));
        for (const WorldRow& row : rows) {
            if (row.kind == '0') {
                data.NoEntityInstance();
            } else if (row.kind == 's') {
                data.EntityInstance(kStringRowClass, kOwnInstance, 0, test_support::PackedNameHash(kStringRowClass), 1);
                data.Hash(row.table).Hash(row.id);
            } else {
                data.EntityInstance(kTextureRowClass, kOwnInstance, 0, test_support::PackedNameHash(kTextureRowClass), 0);
            }
        }
    };
    world.sectors[0].nodes.push_back(node);
    world.referencePackageResources = [](test_support::PackageWriter& package) {
        package.Add(kStringRowClass, "REFD",
                    test_support::RefdWriter(HashName(kStringRowClass), 0).Field(kStringRowValueKey, kPropAssetAttribute).Build());
        package.Add(kTextureRowClass, "REFD", test_support::RefdWriter(HashName(kTextureRowClass), 0).Build());
    };
    return world;
}

class PopulatorWorldTest : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        HashBehaviourKindTable();
        RegisterBehaviourRows(FrameworkOverlayRows(), "PopulatorWorldTest");
        RegisterModeRows(FrameworkModeRows(), "PopulatorWorldTest");
    }

    // The populator of the loaded Global world, or null.
    CQBehaviour* Load(const test_support::FrameworkWorldRecord& world)
    {
        AddWorlds({world});
        global_ = new Global();
        Push(global_);
        EXPECT_TRUE(RunUntil([&] { return global_->IsReady(); })) << "load state " << global_->LoadState();
        CQWorldNode* node =
            global_->MainSector() != nullptr ? global_->MainSector()->FindNodeByHash(HashName("Populator")) : nullptr;
        return node != nullptr ? node->GetBehaviourAt(0) : nullptr;
    }

    test_support::OwnBehaviourTable behaviours_{64};
    Global* global_ = nullptr;
};

struct WorldPopulatorCase {
    const char* name;
    std::vector<WorldRow> rows;
    // Per entry {id, table}; none when nothing is built.
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    bool built;
};

void PrintTo(const WorldPopulatorCase& c, std::ostream* os) { *os << c.name; }

const WorldPopulatorCase kWorldCases[] = {
    {"StringRowsInOrder", {{'s', 0x1111, 7}, {'s', 0x2222, 9}}, {{7, 0x1111}, {9, 0x2222}}, true},
    {"MixedRowsLeaveTheOthersEmpty", {{'s', 0x1111, 7}, {'t', 0, 0}, {'0', 0, 0}, {'s', 0x3333, 4}},
     {{7, 0x1111}, {0, 0}, {0, 0}, {4, 0x3333}}, true},
    {"ATextureRowFirstBuildsNothing", {{'t', 0, 0}, {'s', 0x1111, 7}}, {}, false},
    {"NoRowsBuildNothing", {}, {}, false},
};

class PopulatorWorlds : public PopulatorWorldTest, public ::testing::WithParamInterface<WorldPopulatorCase> {};

TEST_P(PopulatorWorlds, TheLoadedNotificationBuildsTheListFromTheRowsRead)
{
    const WorldPopulatorCase& c = GetParam();
    CQBehaviour* behaviour = Load(PopulatorWorld(c.rows, COverlayPopulatorStringWorldNode::kClassName,
                                                 "Framework_PopulatorNode_String", kFrameworkAllocMainMenu));
    ASSERT_NE(behaviour, nullptr);
    ASSERT_TRUE(behaviour->IsA(COverlayPopulatorStringWorldNode::GetTypeId()));
    auto* populator = static_cast<COverlayPopulatorStringWorldNode*>(behaviour);
    EXPECT_EQ(populator->RowCount(), c.rows.size());
    ASSERT_EQ(populator->listSource != nullptr, c.built);
    if (!c.built)
        return;
    ASSERT_EQ(populator->listSource->Count(), c.entries.size());
    for (uint32_t i = 0; i < populator->listSource->Count(); ++i) {
        EXPECT_EQ(populator->listSource->EntryAt(i).stringId, c.entries[i].first) << "entry " << i;
        EXPECT_EQ(populator->listSource->EntryAt(i).value, c.entries[i].second) << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PopulatorWorlds, ::testing::ValuesIn(kWorldCases),
                         [](const ::testing::TestParamInfo<WorldPopulatorCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PopulatorWorldTest, ATexturePopulatorTakesOnlyItsOwnRows)
{
    CQBehaviour* behaviour =
        Load(PopulatorWorld({{'t', 0, 0}, {'s', 0x1111, 7}, {'t', 0, 0}}, COverlayPopulatorTextureWorldNode::kClassName,
                            "Framework_PopulatorNode_Texture", 1000));
    ASSERT_NE(behaviour, nullptr);
    ASSERT_TRUE(behaviour->IsA(COverlayPopulatorTextureWorldNode::GetTypeId()));
    auto* populator = static_cast<COverlayPopulatorTextureWorldNode*>(behaviour);
    ASSERT_NE(populator->listSource, nullptr) << "a heap id past the table builds in slot 0";
    ASSERT_EQ(populator->listSource->Count(), 3u);
    EXPECT_EQ(populator->listSource->EntryAt(1).texture, nullptr);
    EXPECT_EQ(populator->listSource->EntryAt(1).displayTexture, nullptr);
}

} // namespace
} // namespace resource_tests
