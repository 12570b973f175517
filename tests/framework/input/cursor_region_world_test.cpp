// Region sets over a world written by our world writer and loaded by the Global mode: nodes
// carrying the region classes with their keys and overlay behaviours, a node with region data
// but no overlay, a plain overlay, and an excluded subtree.

#include "../modes/framework_world_session.h"

#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_settings.h"
#include "framework/input/cursor_regions.h"
#include "framework/modes/framework_modes.h"
#include "framework/registration/framework_registration.h"

#include "support/logging_behaviour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using korvex::framework::mode::Global;
using test_support::DesignerValue;
using test_support::FrameworkNodeRecord;
using test_support::FrameworkWorldRecord;

class RegionOverlay : public CQBehaviour {
public:
    explicit RegionOverlay(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindOverlay) {}
};

FrameworkNodeRecord RegionNode(const std::string& name, const std::string& className, int32_t key,
                               const std::string& kind = "containeroverlay")
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = kind;
    node.data.className = className;
    if (!className.empty() && key != 0) {
        DesignerValue value;
        value.key = kCursorRegionKeyField;
        value.type = kPropEnum;
        value.intValue = key;
        node.data.values.push_back(value);
    }
    return node;
}

class RegionWorldTest : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        savedProject_ = GetFrameworkProjectValues();
        GetFrameworkProjectValues().flags = 0;
        HashBehaviourKindTable();
        RegisterBehaviourClass<RegionOverlay>("korvex::overlay::BehaviourOverlay", 0);
        RegisterModeRows(FrameworkModeRows(), "RegionWorldTest");
    }
    void TearDown() override
    {
        FrameworkWorldsTest::TearDown();
        GetFrameworkProjectValues() = savedProject_;
    }

    // The Global world with the panel's nodes, loaded and ready.
    Global* Start(const FrameworkNodeRecord& panel)
    {
        FrameworkWorldRecord world = test_support::GlobalWorld();
        world.sectors[0].nodes.push_back(panel);
        AddWorlds({world});
        auto* global = new Global();
        Push(global);
        EXPECT_TRUE(RunUntil([&] { return global->IsReady(); })) << "load state " << global->LoadState();
        return global;
    }

    static std::vector<uint32_t> SortedKeys(const CursorRegionList& list)
    {
        std::vector<uint32_t> keys;
        for (const CursorRegionEntry* e = list.Begin(); e != list.End(); ++e)
            keys.push_back(e->key);
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    FrameworkProjectValues savedProject_{};
    // The overlay class is registered in a table of the test's own.
    test_support::OwnBehaviourTable behaviours_{16};
};

TEST_F(RegionWorldTest, RegionsOfAWrittenWorldAreGatheredWithTheirKeys)
{
    FrameworkNodeRecord panel = RegionNode("Panel", "", 0);
    panel.children.push_back(RegionNode("Select", "Framework_Cursor_SelectionRegion", 4));
    panel.children.push_back(RegionNode("Aware", "Framework_Cursor_AwarenessRegion", 6));
    panel.children.push_back(RegionNode("Plain", "", 0));
    panel.children.push_back(RegionNode("NoOverlay", "Framework_Cursor_SelectionRegion", 8, "dummy"));
    FrameworkNodeRecord excluded = RegionNode("Excluded", "", 0);
    excluded.children.push_back(RegionNode("Inner", "Framework_Cursor_SelectionRegion", 9));
    panel.children.push_back(excluded);
    Global* global = Start(panel);
    ASSERT_TRUE(global->IsReady());

    CQWorldNode* root = global->FindNodeByName("Panel", nullptr);
    CQWorldNode* skip = global->FindNodeByName("Excluded", nullptr);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(skip, nullptr);
    CursorRegionSet set(kFrameworkAllocUsers);
    set.BuildFromNode(root, kCursorRegionSelection, &skip, 1);
    EXPECT_EQ(SortedKeys(set.Selection()), (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(SortedKeys(set.Awareness()), (std::vector<uint32_t>{6}));
    EXPECT_EQ(set.FindByKey(4).overlay, global->FindNodeByName("Select", nullptr)->GetBehaviour(kBehaviourKindOverlay));

    // Without the exclusion the inner region joins too.
    CursorRegionSet all(kFrameworkAllocUsers);
    all.BuildFromNode(root, kCursorRegionNeither, nullptr, 0);
    EXPECT_EQ(SortedKeys(all.Selection()), (std::vector<uint32_t>{4, 9}));
}

} // namespace
} // namespace resource_tests
