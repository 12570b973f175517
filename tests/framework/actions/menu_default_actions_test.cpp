// The circular-list helpers, the merging of a slot's own list with its default by use-own flag
// and merge mode, the menu default actions read from their designer record and applied to the
// records of the six slot owners, and the unrolling of item loops in page lists, with the
// retargeting of the copies' node parameters.

#include "framework/actions/menu_default_actions.h"

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_helpers.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_schema.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/framework_data_record.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/menu_test_features.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using namespace korvex::framework::actions;
using test_support::faMenuTestStep;
using test_support::LoopBegin;
using test_support::LoopEnd;
using test_support::MenuTestListTags;
using test_support::MenuTestStep;
using test_support::Tag;
using test_support::TagAt;
using test_support::TheMenuTestLog;

using Tags = std::vector<int32_t>;

constexpr uint32_t kTemplateName = 0x7e000001;
constexpr uint32_t kItemNames[] = {0x7e000011, 0x7e000012, 0x7e000013};
constexpr uint32_t kOtherName = 0x7e000021;

class MenuListTest : public ::testing::Test {
protected:
    MenuListTest() : fixture_(64), sector_(world_.MakeSector("Menus", 3))
    {
        test_support::EnsureMemorySystem();
        templateNode_ = NamedNode(kTemplateName);
        for (uint32_t name : kItemNames)
            items_.push_back(NamedNode(name));
        otherNode_ = NamedNode(kOtherName);
    }
    ~MenuListTest() override
    {
        for (CQActionListEntry*& list : lists_)
            DestroyActionList(list);
        for (CQWorldNode* node : nodes_)
            node->Release();
        EXPECT_EQ(TheMenuTestLog().live, liveBefore_) << "every step made was deleted";
    }

    CQWorldNode* NamedNode(uint32_t name)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_);
        world_.Name(node, name);
        nodes_.push_back(node);
        return node;
    }
    // A list the test owns until it ends (the slot may be replaced: the test keeps the slot).
    CQActionListEntry*& List(const std::vector<MenuTestStep>& steps)
    {
        lists_.push_back(test_support::MakeMenuTestList(steps));
        return lists_.back();
    }
    CQActionListEntry*& Slot()
    {
        lists_.push_back(nullptr);
        return lists_.back();
    }
    static faMenuTestStep* Step(CQActionListEntry* entry) { return static_cast<faMenuTestStep*>(entry); }
    // The node each step's target names, in ring order (null for none).
    std::vector<CQWorldNode*> Targets(CQActionListEntry* head)
    {
        std::vector<CQWorldNode*> targets;
        for (uint32_t i = 0; i < Count(head); ++i) {
            const NodeValue& value = Step(EntryAt(head, i))->params.target;
            targets.push_back(value.nameHash != 0 ? world_.FindNodeByHash(value.nameHash) : nullptr);
        }
        return targets;
    }

    test_support::ScopedMenuTestFeatures features_;
    int liveBefore_ = TheMenuTestLog().live;
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_;
    CQWorldNode* templateNode_ = nullptr;
    CQWorldNode* otherNode_ = nullptr;
    std::vector<CQWorldNode*> items_;
    std::vector<CQWorldNode*> nodes_;
    std::deque<CQActionListEntry*> lists_;  // slots handed out stay where they are
};

// ---- Helpers ----

TEST_F(MenuListTest, EntriesAreFoundByNameFromTheHeadOrAfterAnEntry)
{
    CQActionListEntry* list = List({Tag(1), LoopEnd(), Tag(2), LoopEnd()});
    CQActionListEntry* second = EntryAt(list, 1);
    CQActionListEntry* last = EntryAt(list, 3);
    EXPECT_EQ(FindEntryByName(list, kLoopNextItemHash, nullptr), second);
    EXPECT_EQ(FindEntryByName(list, kLoopNextItemHash, second), last);
    EXPECT_EQ(FindEntryByName(list, kLoopNextItemHash, last), nullptr) << "nothing after the last entry";
    EXPECT_EQ(FindEntryByName(list, test_support::kMenuTestStepHash, second), EntryAt(list, 2));
    EXPECT_EQ(FindEntryByName(list, kLoopForEachItemHash, nullptr), nullptr);
    EXPECT_EQ(FindEntryByName(nullptr, kLoopNextItemHash, nullptr), nullptr);
    EXPECT_EQ(Count(list), 4u);
    EXPECT_EQ(EntryAt(list, 0), list);
    EXPECT_EQ(EntryAt(list, 4), nullptr);
    EXPECT_EQ(Count(nullptr), 0u);
    EXPECT_EQ(EntryAt(nullptr, 0), nullptr);
}

TEST_F(MenuListTest, RemovingAnEntryMovesTheHeadAndDeletesIt)
{
    CQActionListEntry*& list = List({Tag(1), Tag(2), Tag(3)});
    const int live = TheMenuTestLog().live;
    Remove(&list, list);
    EXPECT_EQ(MenuTestListTags(list), (Tags{2, 3}));
    Remove(&list, EntryAt(list, 1));
    EXPECT_EQ(MenuTestListTags(list), (Tags{2}));
    Remove(&list, list);
    EXPECT_EQ(list, nullptr) << "a one-entry list becomes empty";
    EXPECT_EQ(TheMenuTestLog().live, live - 3);

    CQActionListEntry* ring = List({Tag(4), Tag(5), Tag(6)});
    CQActionListEntry* middle = EntryAt(ring, 1);
    Unlink(middle);
    EXPECT_EQ(MenuTestListTags(ring), (Tags{4, 6}));
    EXPECT_EQ(Count(middle), 1u);
    AppendList(ring, middle);
    EXPECT_EQ(MenuTestListTags(ring), (Tags{4, 6, 5}));
}

TEST_F(MenuListTest, AnInsertedCloneCopiesTheEntryAloneAndLeavesItsListAsItWas)
{
    CQActionListEntry* list = List({Tag(1), Tag(2), Tag(3)});
    CQActionListEntry* copy = InsertClone(EntryAt(list, 1), EntryAt(list, 2), nullptr, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, EntryAt(list, 1));
    EXPECT_EQ(MenuTestListTags(list), (Tags{1, 2, 3, 2}));
    EXPECT_EQ(EntryAt(list, 3), copy);
    // Made at the head: the clone of the head alone, the list kept whole.
    CQActionListEntry* alone = InsertClone(list, nullptr, nullptr, nullptr, nullptr);
    lists_.push_back(alone);
    EXPECT_EQ(MenuTestListTags(alone), (Tags{1}));
    EXPECT_EQ(MenuTestListTags(list), (Tags{1, 2, 3, 2}));
}

TEST_F(MenuListTest, AClonesNodeParametersNamingTheTemplateAreRetargetedAndNothingElse)
{
    CQActionListEntry* list = List({TagAt(1, templateNode_)});
    faMenuTestStep* step = Step(list);
    PointNodeValueAt(&step->params.other, otherNode_);
    // A float whose bits are the template's name hash is no node reference.
    std::memcpy(&step->params.amount, &kTemplateName, sizeof kTemplateName);
    CQActionListEntry* copy = InsertClone(list, list, templateNode_, items_[1], nullptr);
    ASSERT_NE(copy, nullptr);
    faMenuTestStep* made = Step(copy);
    EXPECT_EQ(made->params.target.nameHash, kItemNames[1]);
    EXPECT_EQ(made->params.other.nameHash, kOtherName);
    uint32_t amountBits = 0;
    std::memcpy(&amountBits, &made->params.amount, sizeof amountBits);
    EXPECT_EQ(amountBits, kTemplateName);
    EXPECT_EQ(made->params.tag, 1);
    EXPECT_EQ(step->params.target.nameHash, kTemplateName) << "the original keeps its template";

    // With one node missing nothing is retargeted.
    CQActionListEntry* plain = InsertClone(list, nullptr, templateNode_, nullptr, nullptr);
    lists_.push_back(plain);
    EXPECT_EQ(Step(plain)->params.target.nameHash, kTemplateName);
}

// ---- Merging ----

struct MergeCase {
    const char* name;
    int32_t useOwn;
    int32_t mode;
    bool own;       // the slot holds [1, 2]
    bool withDefault;  // the default is [9]
    Tags result;
};

void PrintTo(const MergeCase& c, std::ostream* os)
{
    *os << c.name;
}

class MergeDefaults : public MenuListTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeDefaults, TheSlotEndsAsTheFlagAndModeSay)
{
    const MergeCase& c = GetParam();
    CQActionListEntry*& slot = c.own ? List({Tag(1), Tag(2)}) : Slot();
    CQActionListEntry* defaults = c.withDefault ? List({Tag(9)}) : nullptr;
    CQActionListEntry* const ownBefore = slot;
    MergeDefaultActionList(c.useOwn, c.mode, &slot, defaults, items_[0], nullptr);
    EXPECT_EQ(MenuTestListTags(slot), c.result);
    if (defaults != nullptr) {
        EXPECT_EQ(MenuTestListTags(defaults), (Tags{9})) << "the default is copied, never taken";
        for (uint32_t i = 0; i < Count(slot); ++i)
            EXPECT_NE(EntryAt(slot, i), defaults) << i;
    }
    const bool keptOwn = c.useOwn != 0 && c.own && (c.mode != 0 || !c.withDefault);
    if (keptOwn) {
        EXPECT_EQ(slot, ownBefore) << "the own list stays the slot's head";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeDefaults,
    ::testing::Values(MergeCase{"OwnClearedTakesExactlyTheDefault", 0, 1, true, true, {9}},
                      MergeCase{"OwnClearedWithoutDefaultEmpties", 0, 0, true, false, {}},
                      MergeCase{"OwnClearedEmptySlotTakesTheDefault", 0, 2, false, true, {9}},
                      MergeCase{"Mode0DefaultsFirst", 1, 0, true, true, {9, 1, 2}},
                      MergeCase{"Mode1OwnFirst", 1, 1, true, true, {1, 2, 9}},
                      MergeCase{"Mode2OwnOnly", 1, 2, true, true, {1, 2}},
                      MergeCase{"Mode0WithoutDefaultKeepsOwn", 1, 0, true, false, {1, 2}},
                      MergeCase{"Mode3KeepsOwn", 1, 3, true, true, {1, 2}},
                      MergeCase{"ModeAbove2EmptySlotTakesTheDefault", 1, 7, false, true, {9}},
                      MergeCase{"Mode0EmptySlotTakesTheDefault", 1, 0, false, true, {9}},
                      MergeCase{"Mode2EmptySlotStaysEmpty", 1, 2, false, true, {}},
                      MergeCase{"Mode1NothingAtAll", 1, 1, false, false, {}}),
    test_support::CaseNameFrom(&MergeCase::name));

// ---- Item loops ----

class ItemsOf : public LoopItemSource {
public:
    explicit ItemsOf(std::vector<CQWorldNode*> nodes) : nodes_(std::move(nodes)) {}
    uint32_t GetItemCount() const override { return uint32_t(nodes_.size()); }
    CQWorldNode* GetItemNode(uint32_t index) const override { return nodes_[index]; }

private:
    std::vector<CQWorldNode*> nodes_;
};

struct LoopCase {
    const char* name;
    // -1 a LoopForEachItem on the template (-3 reversed), -2 a LoopNextItem, 10 and above a
    // step on the template, others a step without a target.
    Tags list;
    uint32_t items;
    Tags tags;
    // The item (1-based) each step names afterwards, 0 for none, -1 for the template.
    std::vector<int> targets;
};

void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << c.name;
}

class ItemLoops : public MenuListTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(ItemLoops, BodiesAreCopiedPerItemInPlaceOfTheBracket)
{
    const LoopCase& c = GetParam();
    std::vector<MenuTestStep> steps;
    for (int32_t t : c.list) {
        if (t == -1 || t == -3)
            steps.push_back(LoopBegin(templateNode_, t == -3));
        else if (t == -2)
            steps.push_back(LoopEnd());
        else
            steps.push_back(t >= 10 ? TagAt(t, templateNode_) : Tag(t));
    }
    CQActionListEntry*& list = List(steps);
    const ItemsOf items(std::vector<CQWorldNode*>(items_.begin(), items_.begin() + c.items));
    ExpandActionListLoops(&list, nullptr, &items, nullptr);
    EXPECT_EQ(MenuTestListTags(list), c.tags);
    std::vector<int> targets;
    for (CQWorldNode* node : Targets(list)) {
        int n = node == templateNode_ ? -1 : 0;
        for (size_t i = 0; i < items_.size(); ++i)
            if (node == items_[i])
                n = int(i) + 1;
        targets.push_back(n);
    }
    EXPECT_EQ(targets, c.targets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemLoops,
    ::testing::Values(
        LoopCase{"ThreeItems", {7, -1, 10, 5, -2, 8}, 3, {7, 10, 5, 10, 5, 10, 5, 8}, {0, 1, 0, 2, 0, 3, 0, 0}},
        LoopCase{"Reverse", {7, -3, 10, 5, -2, 8}, 3, {7, 10, 5, 10, 5, 10, 5, 8}, {0, 3, 0, 2, 0, 1, 0, 0}},
        LoopCase{"ToTheEndWithoutLoopNextItem", {7, -1, 10, 11}, 2, {7, 10, 11, 10, 11}, {0, 1, 1, 2, 2}},
        LoopCase{"LoopNextItemAloneIsRemoved", {7, -2, 10}, 3, {7, 10}, {0, -1}},
        LoopCase{"TwoLoops", {-1, 10, -2, 5, -1, 11, -2}, 2, {10, 10, 5, 11, 11}, {1, 2, 0, 1, 2}},
        LoopCase{"EmptyBody", {7, -1, -2, 8}, 3, {7, 8}, {0, 0}},
        LoopCase{"NoItems", {7, -1, 10, -2, 8}, 0, {7, 8}, {0, 0}},
        LoopCase{"LoopForEachItemLast", {7, -1}, 3, {7}, {0}},
        LoopCase{"LoopNextItemBeforeIt", {-2, 7, -1, 10}, 2, {7, 10, 10}, {0, 1, 2}},
        LoopCase{"OnlyMarkers", {-1, -2}, 3, {}, {}},
        // An opening marker ends the body before it; the closing marker is the second loop's.
        LoopCase{"ALoopDoesNotNest", {-1, 10, -1, 11, -2, 5}, 2, {10, 10, 11, 11, 5}, {1, 2, 1, 2, 0}},
        LoopCase{"UnclosedLoopsOneAfterAnother", {-1, 10, -3, 11}, 2, {10, 10, 11, 11}, {1, 2, 2, 1}}),
    test_support::CaseNameFrom(&LoopCase::name));

TEST_F(MenuListTest, ALoopCopyKeepsAFloatThatEqualsTheTemplatesHash)
{
    CQActionListEntry*& list = List({LoopBegin(templateNode_), TagAt(10, templateNode_), LoopEnd()});
    faMenuTestStep* body = Step(EntryAt(list, 1));
    std::memcpy(&body->params.amount, &kTemplateName, sizeof kTemplateName);
    PointNodeValueAt(&body->params.other, templateNode_);
    const ItemsOf items(items_);
    ExpandActionListLoops(&list, nullptr, &items, nullptr);
    ASSERT_EQ(Count(list), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        faMenuTestStep* copy = Step(EntryAt(list, i));
        uint32_t bits = 0;
        std::memcpy(&bits, &copy->params.amount, sizeof bits);
        EXPECT_EQ(bits, kTemplateName) << i;
        EXPECT_EQ(copy->params.target.nameHash, kItemNames[i]) << i;
        EXPECT_EQ(copy->params.other.nameHash, kItemNames[i]) << "every Node parameter is one" << i;
    }
}

// ---- Default actions and their application ----

class MenuDefaultsTest : public MenuListTest {
protected:
    MenuDefaultsTest() { RegisterFrameworkTypeModule(); }
    ~MenuDefaultsTest() override
    {
        // The lists belong to the test: the records are emptied before they go.
        for (CQEntityClass* record : records_) {
            for (uint32_t k = 0; k < kMenuSlotKinds; ++k)
                for (uint32_t s = 0; s < MenuSlotCount(MenuSlotKind(k)); ++s) {
                    const MenuActionSlot slot = FindMenuActionSlot(record, MenuSlotKind(k), s);
                    if (slot.list != nullptr) {
                        lists_.push_back(*slot.list);
                        *slot.list = nullptr;
                    }
                }
            record->Release();
        }
        ClearTypeModules();
    }
    CQEntityClass* Record(const char* className)
    {
        CQEntityClass* e = test_support::NewFrameworkDataRecord(className);
        if (e != nullptr)
            records_.push_back(e);
        return e;
    }
    // Puts the list into the record's slot (the record then holds it) with the flag and mode.
    static void Fill(CQEntityClass* record, MenuSlotKind kind, uint32_t slot, CQActionListEntry* list,
                     uint8_t useOwn, int32_t mode)
    {
        const MenuActionSlot at = FindMenuActionSlot(record, kind, slot);
        ASSERT_NE(at.list, nullptr);
        *at.list = list;
        *at.useOwn = useOwn;
        *at.mode = mode;
    }
    // A list made for a record: the record holds it from now on.
    static CQActionListEntry* Loose(const std::vector<MenuTestStep>& steps)
    {
        return test_support::MakeMenuTestList(steps);
    }

    std::vector<CQEntityClass*> records_;
};

TEST_F(MenuDefaultsTest, SlotKeysAreTheDefaultRecordsFieldsInTheOrderOfTheSixKinds)
{
    struct KeyCase {
        MenuSlotKind kind;
        uint32_t slot;
        MenuSlotKeys keys;
    };
    const KeyCase cases[] = {{MenuSlotKind::Highlight, 0, {0x6ff1432a, 0xcf8ef4cd, 0xd75502b5}},
                             {MenuSlotKind::Component, 0, {0x36dc1e5c, 0xbd630a85, 0xba9cc3a3}},
                             {MenuSlotKind::Item, 0, {0x7978fc53, 0xbdcee932, 0x02478781}},
                             {MenuSlotKind::Item, 24, {0x6e9913f6, 0xf6c23d6e, 0x44521770}},
                             {MenuSlotKind::Page, 24, {0xbd492341, 0xb07c5f0b, 0xc6a81793}},
                             {MenuSlotKind::Sector, 3, {0x83edd37c, 0xbb2d92c0, 0x3b4992e3}}};
    for (const KeyCase& c : cases) {
        MenuSlotKeys keys{};
        ASSERT_TRUE(GetMenuSlotKeys(c.kind, c.slot, &keys)) << c.slot;
        EXPECT_EQ(keys.useOwn, c.keys.useOwn) << c.slot;
        EXPECT_EQ(keys.list, c.keys.list) << c.slot;
        EXPECT_EQ(keys.mode, c.keys.mode) << c.slot;
    }
    MenuSlotKeys keys{};
    EXPECT_FALSE(GetMenuSlotKeys(MenuSlotKind::Item, kItemSlots, &keys));
    EXPECT_FALSE(GetMenuSlotKeys(MenuSlotKind::Sector, kSectorSlots, &keys));
}

TEST_F(MenuDefaultsTest, ReadTakesTheGivenDefaultsButNeverForItemSlots7And8OrPageSlots15And16)
{
    CQEntityClass* record = Record("Framework_MenuDefaultActions");
    ASSERT_NE(record, nullptr);
    std::vector<std::vector<CQActionListEntry*>> made(kMenuSlotKinds);
    for (uint32_t k = 0; k < kMenuSlotKinds; ++k) {
        const auto kind = MenuSlotKind(k);
        for (uint32_t s = 0; s < MenuSlotCount(kind); ++s) {
            made[k].push_back(Loose({Tag(int32_t(k * 100 + s))}));
            const bool given = s % 2 == 0 || s == 7 || s == 15;
            // The mode of a default is not read.
            Fill(record, kind, s, made[k][s], given ? 1 : 0, 5);
        }
    }
    MenuDefaultActions defaults;
    ASSERT_EQ(defaults.Read(record, otherNode_), 1);
    EXPECT_EQ(defaults.Node(), otherNode_);
    for (uint32_t k = 0; k < kMenuSlotKinds; ++k) {
        const auto kind = MenuSlotKind(k);
        for (uint32_t s = 0; s < MenuSlotCount(kind); ++s) {
            const bool never = (kind == MenuSlotKind::Item && (s == 7 || s == 8)) ||
                               (kind == MenuSlotKind::Page && (s == 15 || s == 16));
            const bool given = (s % 2 == 0 || s == 7 || s == 15) && !never;
            EXPECT_EQ(defaults.Get(kind, s), given ? made[k][s] : nullptr) << k << " slot " << s;
        }
    }
    EXPECT_EQ(defaults.Get(MenuSlotKind::Page, kPageSlots), nullptr);

    // Another class, or none, leaves every default empty.
    EXPECT_EQ(defaults.Read(Record("Framework_MenuItem")), 0);
    EXPECT_EQ(defaults.Get(MenuSlotKind::Item, 0), nullptr);
    EXPECT_EQ(defaults.Node(), nullptr);
    EXPECT_EQ(defaults.Read(nullptr), 0);
}

struct ApplyCase {
    const char* name;
    MenuSlotKind kind;
    const char* className;
};

void PrintTo(const ApplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class MenuDefaultsApply : public MenuDefaultsTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(MenuDefaultsApply, EverySlotOfTheKindIsMergedWithItsDefault)
{
    const ApplyCase& c = GetParam();
    CQEntityClass* source = Record("Framework_MenuDefaultActions");
    CQEntityClass* target = Record(c.className);
    ASSERT_NE(target, nullptr);
    const uint32_t slots = MenuSlotCount(c.kind);
    for (uint32_t s = 0; s < slots; ++s)
        Fill(source, c.kind, s, Loose({Tag(int32_t(900 + s))}), 1, 0);
    // Even slots: the own list gives way to the default; odd slots put theirs first.
    for (uint32_t s = 0; s < slots; ++s)
        Fill(target, c.kind, s, Loose({Tag(int32_t(s))}), s % 2, 1);
    MenuDefaultActions defaults;
    ASSERT_EQ(defaults.Read(source), 1);
    switch (c.kind) {
    case MenuSlotKind::Highlight: defaults.ApplyToHighlight(target, items_[0], nullptr); break;
    case MenuSlotKind::Component: defaults.ApplyToComponent(target, items_[0], nullptr); break;
    case MenuSlotKind::Handle: defaults.ApplyToHandle(target, items_[0], nullptr); break;
    case MenuSlotKind::Item: defaults.ApplyToItem(target, items_[0], nullptr); break;
    case MenuSlotKind::Page: defaults.ApplyToPage(target, items_[0], nullptr, nullptr); break;
    case MenuSlotKind::Sector: defaults.ApplyToSector(target, nullptr); break;
    }
    for (uint32_t s = 0; s < slots; ++s) {
        const bool never = (c.kind == MenuSlotKind::Item && (s == 7 || s == 8)) ||
                           (c.kind == MenuSlotKind::Page && (s == 15 || s == 16));
        const Tags expected = never ? Tags{int32_t(s)}
                              : s % 2 == 0 ? Tags{int32_t(900 + s)}
                                           : Tags{int32_t(s), int32_t(900 + s)};
        EXPECT_EQ(MenuTestListTags(*FindMenuActionSlot(target, c.kind, s).list), expected) << "slot " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuDefaultsApply,
                         ::testing::Values(ApplyCase{"Highlight", MenuSlotKind::Highlight, "Framework_Menu_HighLight"},
                                           ApplyCase{"Component", MenuSlotKind::Component, "Framework_MenuComponent"},
                                           ApplyCase{"Handle", MenuSlotKind::Handle, "Framework_MenuComponent_Handle"},
                                           ApplyCase{"Item", MenuSlotKind::Item, "Framework_MenuItem"},
                                           ApplyCase{"Page", MenuSlotKind::Page, "Framework_MenuPage"},
                                           ApplyCase{"Sector", MenuSlotKind::Sector, "Framework_Menu_Sector"}),
                         test_support::CaseNameFrom(&ApplyCase::name));

TEST_F(MenuDefaultsTest, APagesLoopsAreUnrolledOnlyInTheSlotsThatTakeThem)
{
    CQEntityClass* source = Record("Framework_MenuDefaultActions");
    CQEntityClass* page = Record("Framework_MenuPage");
    MenuDefaultActions defaults;
    ASSERT_EQ(defaults.Read(source), 1);
    for (uint32_t s = 0; s < kPageSlots; ++s)
        Fill(page, MenuSlotKind::Page, s, Loose({LoopBegin(templateNode_), TagAt(10, templateNode_), LoopEnd()}), 1,
             2);
    const ItemsOf items({items_[0], items_[1]});
    defaults.ApplyToPage(page, otherNode_, &items, nullptr);
    for (uint32_t s = 0; s < kPageSlots; ++s) {
        const bool expands = s <= 5 || (s >= 9 && s <= 12) || (s >= 17 && s <= 22);
        EXPECT_EQ(PageSlotExpandsLoops(s), expands) << s;
        const Tags expected = expands ? Tags{10, 10} : Tags{-1, 10, -2};
        EXPECT_EQ(MenuTestListTags(*FindMenuActionSlot(page, MenuSlotKind::Page, s).list), expected) << "slot " << s;
    }
}

} // namespace
