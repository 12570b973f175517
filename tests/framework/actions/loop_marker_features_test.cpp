// The framework's item-loop markers as the framework's feature table has them: both rows sorted
// among the framework's actions with a body that does nothing, the bracket's parameters where
// the schema's view places them with their defaults, and a page list bracketed by the real
// markers unrolled once per item, forwards and in reverse.

#include "framework/base/framework_features.h"

#include "engine/designer/action_list.h"
#include "engine/features/feature_nodes.h"
#include "engine/features/pools/pool_features.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_helpers.h"
#include "framework/actions/menu_default_actions.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/menu_test_features.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using korvex::framework::actions::Count;
using korvex::framework::actions::EntryAt;
using korvex::framework::actions::ExpandActionListLoops;
using korvex::framework::actions::kLoopReverseKey;
using korvex::framework::actions::kLoopTemplateNodeKey;
using korvex::framework::actions::LoopItemSource;
using test_support::faMenuTestStep;

const FeatureTableEntry* FrameworkRow(uint32_t nameHash)
{
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    for (uint32_t i = 1; i < count; ++i)
        if (table[i].nameHash == nameHash)
            return &table[i];
    return nullptr;
}

TEST(LoopMarkerFeatures, BothMarkersAreFrameworkActionsThatDoNothing)
{
    test_support::EnsureMemorySystem();
    struct Row {
        uint32_t hash;
        const char* name;
    };
    for (const Row& r : {Row{0x020881c5, "faFramework_LoopForEachItem"}, Row{0xcb0ce631, "faFramework_LoopNextItem"}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(HashName(r.name), r.hash);
        const FeatureTableEntry* row = FrameworkRow(r.hash);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, r.name);
        CQFunctionActionParms* marker = row->create(nullptr);
        ASSERT_NE(marker, nullptr);
        EXPECT_STREQ(marker->GetName(), r.name);
        marker->ResetParams();
        EXPECT_EQ(row->execute(marker), 0);
        delete marker;
    }
    EXPECT_NE(FrameworkRow(kFrameworkWaitHash), nullptr) << "the wait action stays";
}

TEST(LoopMarkerFeatures, TheBracketsParametersLieWhereTheViewSaysWithTheirDefaults)
{
    test_support::EnsureMemorySystem();
    auto* begin = static_cast<faFramework_LoopForEachItem*>(faFramework_LoopForEachItem::Create(nullptr));
    ASSERT_NE(begin, nullptr);
    begin->ResetParams();
    EXPECT_EQ(begin->params.templateNode.nameHash, kSelfNodeHash) << "\"$self\"";
    EXPECT_EQ(begin->params.templateNode.scope, 1);
    EXPECT_EQ(begin->params.reverse, 0);
    PropertyRef ref = PropertyRef::Init();
    ASSERT_EQ(begin->FindProperty(kLoopTemplateNodeKey, &ref), 1);
    EXPECT_EQ(ref.address, &begin->params.templateNode);
    ref = PropertyRef::Init();
    ASSERT_EQ(begin->FindProperty(kLoopReverseKey, &ref), 1);
    EXPECT_EQ(ref.address, &begin->params.reverse);
    uint32_t index = 2;
    EXPECT_EQ(begin->GetPropertyAt(&index, &ref), 0) << "two parameters";
    delete begin;
}

class LoopMarkerPageList : public ::testing::TestWithParam<bool> {
protected:
    class Items : public LoopItemSource {
    public:
        explicit Items(std::vector<CQWorldNode*> nodes) : nodes_(std::move(nodes)) {}
        uint32_t GetItemCount() const override { return uint32_t(nodes_.size()); }
        CQWorldNode* GetItemNode(uint32_t index) const override { return nodes_[index]; }

    private:
        std::vector<CQWorldNode*> nodes_;
    };

    LoopMarkerPageList() : fixture_(32), sector_(world_.MakeSector("Menus", 3)) { test_support::EnsureMemorySystem(); }
    ~LoopMarkerPageList() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
    }
    CQWorldNode* Named(const char* name)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_);
        world_.Name(node, HashName(name));
        nodes_.push_back(node);
        return node;
    }

    test_support::ScopedMenuTestFeatures features_;
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_;
    std::vector<CQWorldNode*> nodes_;
};

TEST_P(LoopMarkerPageList, TheBodyIsCopiedOncePerItemAndTheMarkersGo)
{
    const bool reverse = GetParam();
    CQWorldNode* page = Named("Page");
    CQWorldNode* templateItem = Named("Template");
    CQWorldNode* first = Named("First");
    CQWorldNode* second = Named("Second");
    CQActionListEntry* head =
        test_support::MakeMenuTestList({test_support::Tag(1), test_support::TagAt(2, templateItem), test_support::Tag(3)});
    auto* begin = static_cast<faFramework_LoopForEachItem*>(faFramework_LoopForEachItem::Create(nullptr));
    begin->ResetParams();
    PointNodeValueAt(&begin->params.templateNode, templateItem);
    begin->params.reverse = reverse ? 1 : 0;
    begin->feature = FrameworkRow(kFrameworkLoopForEachItemHash);
    auto* end = static_cast<CQActionListEntry*>(faFramework_LoopNextItem::Create(nullptr));
    end->feature = FrameworkRow(kFrameworkLoopNextItemHash);
    EntryAt(head, 1)->LinkBefore(begin);
    EntryAt(head, 3)->LinkBefore(end);
    ASSERT_EQ(test_support::MenuTestListTags(head), (std::vector<int32_t>{1, -1, 2, -2, 3}));

    const Items items({first, second});
    ExpandActionListLoops(&head, page, &items, nullptr);
    ASSERT_EQ(test_support::MenuTestListTags(head), (std::vector<int32_t>{1, 2, 2, 3}));
    std::vector<uint32_t> targets;
    for (uint32_t i = 1; i <= 2; ++i)
        targets.push_back(static_cast<faMenuTestStep*>(EntryAt(head, i))->params.target.nameHash);
    const std::vector<uint32_t> forwards = {HashName("First"), HashName("Second")};
    const std::vector<uint32_t> backwards = {HashName("Second"), HashName("First")};
    EXPECT_EQ(targets, reverse ? backwards : forwards);
    EXPECT_EQ(Count(head), 4u);
    DestroyActionList(head);
}

INSTANTIATE_TEST_SUITE_P(Orders, LoopMarkerPageList, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Reverse" : "Forwards";
                         });

} // namespace
