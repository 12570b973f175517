// The framework's feature classes: each menu flow action's parameter block lies where the
// schema's view places its fields (at width 4 as the designer tools laid them out, at the
// program's width where the block really holds them), resets to its defaults, finds only its
// own fields, and every registered action is found by the halving search.

#include "framework/base/framework_features.h"

#include "engine/designer/feature_registry.h"
#include "engine/features/pools/pool_features.h"
#include "framework/base/framework_schema.h"
#include "platform/kernel/base/name_hash.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Property-type indices and their widths at width 4.
constexpr uint8_t kFbFloatType = 0, kFbByteBoolType = 1, kFbActionListType = 12, kFbEnumType = 15, kFbNodeType = 18,
                  kFbConditionType = 35;

struct FbField {
    uint32_t key;
    uint8_t type;
    uint16_t at4;
};

struct FbCase {
    const char* name;
    CQFunctionActionParms* (*create)(const AllocParams*);
    uint8_t* (*block)(CQFunctionActionParms*);
    uint32_t instanceSize;
    std::vector<FbField> fields;
};

template <class C>
uint8_t* FbBlockOf(CQFunctionActionParms* instance)
{
    return reinterpret_cast<uint8_t*>(&static_cast<C*>(instance)->params);
}

template <class C>
FbCase FbCaseOf(std::vector<FbField> fields)
{
    return FbCase{C::kName, &C::Create, &FbBlockOf<C>, uint32_t(sizeof(C)), std::move(fields)};
}

// Keys and width-4 offsets as the designer tools lay the blocks out: each field naturally
// aligned after the one before (Node 12 bytes, stored condition 24, the others 4 or 1).
std::vector<FbCase> FbFlowBlockCases()
{
    const uint32_t menuNode = 0x7ace5b0a, startPage = 0x94e65c7d, sourceNode = 0xba30fe28, force = 0xcc5ccf27,
                   itemNode = 0x8639986b, pageNode = 0xc9601229, relayout = 0x6f61ad99;
    return {
        FbCaseOf<faFramework_Menu_StartMenuSystem>({{menuNode, kFbNodeType, 0}, {startPage, kFbEnumType, 12}}),
        FbCaseOf<faFramework_Menu_StopMenuSystem>({{menuNode, kFbNodeType, 0}, {0xa78714c7, kFbByteBoolType, 12}}),
        FbCaseOf<faFramework_Menu_ResetMenuSystem>({{menuNode, kFbNodeType, 0}, {startPage, kFbEnumType, 12}}),
        FbCaseOf<faFramework_MenuPage_MoveToPage>(
            {{0x3bf6e431, kFbEnumType, 0}, {sourceNode, kFbNodeType, 4}, {force, kFbByteBoolType, 16}}),
        FbCaseOf<faFramework_MenuPage_MoveToPageByID>(
            {{0x445f873f, kFbEnumType, 0}, {sourceNode, kFbNodeType, 4}, {force, kFbByteBoolType, 16}}),
        FbCaseOf<faFramework_MenuItem_MoveSelection>({{0xf4331d59, kFbEnumType, 0}, {sourceNode, kFbNodeType, 4}}),
        FbCaseOf<faFramework_MenuItem_SelectItem>({{0x0b060d7d, kFbNodeType, 0}}),
        FbCaseOf<faFramework_MenuItem_InsertItem>({{0x2be102fd, kFbNodeType, 0},
                                               {0x7facb356, kFbNodeType, 12},
                                               {0x66fea032, kFbEnumType, 24},
                                               {relayout, kFbEnumType, 28}}),
        FbCaseOf<faFramework_MenuItem_RemoveItem>({{itemNode, kFbNodeType, 0}, {relayout, kFbEnumType, 12}}),
        FbCaseOf<faFramework_MenuItem_ReplaceItem>({{0x641a7e7d, kFbNodeType, 0}, {0xb1e0d64f, kFbNodeType, 12}}),
        FbCaseOf<faFramework_Menu_AlterMenuFlow>(
            {{itemNode, kFbNodeType, 0}, {pageNode, kFbNodeType, 12}, {0x393f82b9, kFbNodeType, 24}}),
        FbCaseOf<faFramework_Menu_AlterButtonDisplay>({{itemNode, kFbNodeType, 0},
                                                   {pageNode, kFbNodeType, 12},
                                                   {0xc8614301, kFbNodeType, 24},
                                                   {0xbb9f8ccc, kFbByteBoolType, 36}}),
        FbCaseOf<faFramework_Menu_MoveHighlight>(
            {{0x47dd8f17, kFbNodeType, 0}, {0xd38b5d87, kFbFloatType, 12}, {0x00330205, kFbEnumType, 16}}),
        FbCaseOf<faFramework_EvaluateExpression>({{0xc1ea953c, kFbConditionType, 0},
                                              {0x41c51ff4, kFbActionListType, 24},
                                              {0x57f850d6, kFbActionListType, 28},
                                              {0x29b896a2, kFbByteBoolType, 32}}),
    };
}

const FixedField* FbViewEntries(const char* className, uint32_t* count)
{
    const FixedTable& table = PreparedFrameworkSchema().tables[kFrameworkActionTable];
    for (uint32_t v = 0; v < table.viewCount; ++v) {
        if (std::strcmp(table.views[v].className, className) == 0) {
            *count = table.views[v].end - table.views[v].first;
            return &table.entries[table.views[v].first];
        }
    }
    *count = 0;
    return nullptr;
}

class FlowBlockTest : public ::testing::TestWithParam<FbCase> {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};

TEST_P(FlowBlockTest, FieldsLieWhereTheViewPlacesThemAtWidthFourAndAtTheProgramsWidth)
{
    const FbCase& c = GetParam();
    const PropertyView* view = FindFrameworkView(HashName(c.name));
    ASSERT_NE(view, nullptr);
    uint32_t count = 0;
    const FixedField* entries = FbViewEntries(c.name, &count);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(count, c.fields.size());

    CQFunctionActionParms* instance = c.create(nullptr);
    ASSERT_NE(instance, nullptr);
    instance->ResetParams();
    EXPECT_STREQ(instance->GetName(), c.name);
    EXPECT_EQ(instance->GetSize(), c.instanceSize);
    uint8_t* block = c.block(instance);
    EXPECT_GE(block, reinterpret_cast<uint8_t*>(instance) + sizeof(CQActionListEntry)) << "the block follows the entry";

    for (size_t i = 0; i < c.fields.size(); ++i) {
        const FbField& f = c.fields[i];
        SCOPED_TRACE(::testing::Message() << "field " << i);
        EXPECT_EQ(entries[i].key, f.key);
        EXPECT_EQ(entries[i].typeIndex, f.type);
        EXPECT_EQ(entries[i].at4, f.at4);

        PropertyRef ref = PropertyRef::Init();
        ASSERT_EQ(instance->FindProperty(f.key, &ref), 1);
        const size_t offset = size_t(static_cast<uint8_t*>(ref.address) - block);
        EXPECT_EQ(offset, FixedOffset(entries[i], kNativePointerWidth));
        // Every field lies inside the instance that GetSize reports.
        EXPECT_LE(reinterpret_cast<uint8_t*>(ref.address) + view->table->entries[view->first + i].size,
                  reinterpret_cast<uint8_t*>(instance) + instance->GetSize());

        // The same record by position.
        uint32_t index = uint32_t(i);
        PropertyRef byIndex = PropertyRef::Init();
        ASSERT_EQ(instance->GetPropertyAt(&index, &byIndex), 1);
        EXPECT_EQ(byIndex.address, ref.address);
    }
    // Nodes or lists in the block: the entry is activated (and with lists bound) before use.
    EXPECT_EQ(instance->NeedsActivate(), 1);
    delete instance;
}

INSTANTIATE_TEST_SUITE_P(FlowActions, FlowBlockTest, ::testing::ValuesIn(FbFlowBlockCases()),
                         [](const ::testing::TestParamInfo<FbCase>& info) {
                             return std::string(info.param.name + std::strlen("faFramework_"));
                         });

template <class C>
C* FbMakeReset()
{
    test_support::EnsureMemorySystem();
    C* instance = static_cast<C*>(C::Create(nullptr));
    if (instance != nullptr)
        instance->ResetParams();
    return instance;
}

TEST(FrameworkFlowBlocks, ResetWritesTheDesignersDefaults)
{
    // The acting node (scope 6, whatever its name) where a menu system or source is looked for.
    auto* start = FbMakeReset<faFramework_Menu_StartMenuSystem>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->params.menuNode.nameHash, 0x8c17db9du);
    EXPECT_EQ(start->params.menuNode.scope, 6);
    EXPECT_EQ(start->params.startPage, 0);
    delete start;

    auto* move = FbMakeReset<faFramework_MenuPage_MoveToPage>();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->params.target, 1);
    EXPECT_EQ(move->params.sourceNode.scope, 6);
    EXPECT_EQ(move->params.force, 0);
    delete move;

    auto* insert = FbMakeReset<faFramework_MenuItem_InsertItem>();
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->params.insertedNode.nameHash, 0u) << "no node";
    EXPECT_EQ(insert->params.anchorNode.nameHash, 0u);
    EXPECT_EQ(insert->params.direction, 2);
    EXPECT_EQ(insert->params.relayout, 2);
    delete insert;

    auto* remove = FbMakeReset<faFramework_MenuItem_RemoveItem>();
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->params.relayout, 1);
    delete remove;

    auto* buttons = FbMakeReset<faFramework_Menu_AlterButtonDisplay>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->params.notifyMenu, 1);
    delete buttons;

    auto* highlight = FbMakeReset<faFramework_Menu_MoveHighlight>();
    ASSERT_NE(highlight, nullptr);
    EXPECT_EQ(highlight->params.highlightNode.nameHash, 0xdc26d74au) << "\"$self\"";
    EXPECT_EQ(highlight->params.highlightNode.scope, 1);
    EXPECT_FLOAT_EQ(highlight->params.time, 0.2f);
    EXPECT_EQ(highlight->params.curve, 0);
    delete highlight;

    auto* expression = FbMakeReset<faFramework_EvaluateExpression>();
    ASSERT_NE(expression, nullptr);
    EXPECT_EQ(expression->params.expression.childCount, 0) << "an empty condition";
    EXPECT_EQ(expression->params.trueActions, nullptr);
    EXPECT_EQ(expression->params.falseActions, nullptr);
    EXPECT_EQ(expression->params.runImmediately, 1);
    EXPECT_EQ(expression->NeedsBind(), 1) << "it owns lists";
    delete expression;
}

TEST(FrameworkFlowBlocks, AConstructedBlockNamesNoNodeUntilItIsReset)
{
    test_support::EnsureMemorySystem();
    auto* stop = static_cast<faFramework_Menu_StopMenuSystem*>(faFramework_Menu_StopMenuSystem::Create(nullptr));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->params.menuNode.nameHash, 0u);
    EXPECT_EQ(stop->params.menuNode.handle, nullptr);
    delete stop;
}

TEST(FrameworkFlowBlocks, AKeySharedByTwoClassesGivesEachOnlyItsOwnField)
{
    test_support::EnsureMemorySystem();
    // Relayout lies at 28 in the insert block and at 12 (width 4) in the remove block; Time is
    // also a key of the runtime-class tweens' views, which share the table.
    auto* remove = FbMakeReset<faFramework_MenuItem_RemoveItem>();
    auto* insert = FbMakeReset<faFramework_MenuItem_InsertItem>();
    auto* highlight = FbMakeReset<faFramework_Menu_MoveHighlight>();
    auto* stop = FbMakeReset<faFramework_Menu_StopMenuSystem>();
    ASSERT_TRUE(remove != nullptr && insert != nullptr && highlight != nullptr && stop != nullptr);
    PropertyRef ref = PropertyRef::Init();
    ASSERT_EQ(remove->FindProperty(0x6f61ad99, &ref), 1);
    EXPECT_EQ(ref.address, &remove->params.relayout);
    ref = PropertyRef::Init();
    ASSERT_EQ(insert->FindProperty(0x6f61ad99, &ref), 1);
    EXPECT_EQ(ref.address, &insert->params.relayout);
    ref = PropertyRef::Init();
    ASSERT_EQ(highlight->FindProperty(0xd38b5d87, &ref), 1);
    EXPECT_EQ(ref.address, &highlight->params.time);
    ref = PropertyRef::Init();
    EXPECT_EQ(stop->FindProperty(0xd38b5d87, &ref), 0) << "another class's key";
    EXPECT_EQ(stop->FindProperty(0x6f61ad99, &ref), 0);
    delete remove;
    delete insert;
    delete highlight;
    delete stop;
}

TEST(FrameworkFeatureTable, EveryRowIsFoundByHalvingUnderItsOwnNamesHash)
{
    test_support::EnsureMemorySystem();
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    ASSERT_GT(count, 1u);
    EXPECT_EQ(table[0].nameHash, 0u);
    EXPECT_EQ(table[0].create, nullptr);
    for (uint32_t i = 1; i < count; ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(table[i].nameHash, HashName(table[i].name));
        EXPECT_EQ(SearchFeatureTable(table, count, HashName(table[i].name)), i);
        CQFunctionActionParms* instance = table[i].create(nullptr);
        ASSERT_NE(instance, nullptr);
        EXPECT_STREQ(instance->GetName(), table[i].name);
        delete instance;
    }
    // A name outside the vocabulary is absent: a designer list skips it.
    EXPECT_EQ(SearchFeatureTable(table, count, HashName("faFramework_NotAnAction")), 0u);
}

TEST(FrameworkFeatureTable, PlaceholderActionsHaveNoParametersAndDoNothing)
{
    test_support::EnsureMemorySystem();
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    for (const char* name : {"faFramework_Stub", "faFramework_Menu_DummyAction"}) {
        SCOPED_TRACE(name);
        const uint32_t at = SearchFeatureTable(table, count, HashName(name));
        ASSERT_NE(at, 0u);
        auto* entry = static_cast<CQActionListEntry*>(table[at].create(nullptr));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetSize(), sizeof(CQActionListEntry));
        PropertyRef ref = PropertyRef::Init();
        EXPECT_EQ(entry->FindProperty(0x6f61ad99, &ref), 0);
        uint32_t index = 0;
        EXPECT_EQ(entry->GetPropertyAt(&index, &ref), 0);
        const uint32_t flags = entry->flags;
        EXPECT_EQ(table[at].execute(entry), 0);
        EXPECT_EQ(entry->flags, flags) << "no action touches the entry's flags";
        delete entry;
    }
}

} // namespace
