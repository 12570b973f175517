// Sectors: the eight node lists and their order, the kind arrays, the iteration scope's
// deferred refiling, list walks and class searches, staging, and package names.

#include "engine/world/sector.h"

#include "engine/behaviours/behaviour_condition.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/node_sector_recorder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::ListHandles;
using test_support::LoggingBehaviour;
using test_support::LoggingEntity;
using test_support::TestWorld;

class SectorTest : public testing::Test {
protected:
    SectorTest() : fixture_(16) {}

    BehaviourFixture fixture_;
    test_support::RecordingNodeSectorPort port_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
};

std::vector<CQNodeHandle> HandlesOf(std::initializer_list<CQWorldNode*> nodes)
{
    std::vector<CQNodeHandle> handles;
    for (CQWorldNode* node : nodes)
        handles.push_back(node->Handle());
    return handles;
}

struct ListIndexCase {
    const char* name;
    uint32_t stateFlags;
    uint32_t nodeFlags;
    bool renderItem;
    int expected;
};

void PrintTo(const ListIndexCase& c, std::ostream* os) { *os << c.name; }

class SectorListIndex : public SectorTest, public testing::WithParamInterface<ListIndexCase> {};

TEST_P(SectorListIndex, NodeIsFiledInTheListOfItsStateAndItsOnly)
{
    const ListIndexCase& c = GetParam();
    CQWorldNode* node = AllocWorldNode(0);
    node->StateFlags() = c.stateFlags;
    node->Flags() = c.nodeFlags;
    if (c.renderItem) {
        ASSERT_NE(node->GetOrCreateRenderInfo(), nullptr);
    }
    EXPECT_EQ(CQSector::ListIndexOfNode(node), c.expected);
    sector_->AddNode(node, nullptr);
    for (int list = 0; list < kSectorListCount; ++list)
        EXPECT_EQ(ListHandles(sector_, list).size(), list == c.expected ? 1u : 0u) << "list " << list;
    EXPECT_EQ(sector_->ListStateUnion(c.expected), c.stateFlags);
    EXPECT_EQ(sector_->nodeCount, 1);
    node->Release();
    EXPECT_EQ(sector_->nodeCount, 0);
    EXPECT_TRUE(ListHandles(sector_, c.expected).empty());
}

INSTANTIATE_TEST_SUITE_P(
    States, SectorListIndex,
    testing::Values(ListIndexCase{"Plain", 0x80, 0, false, 0},
                    ListIndexCase{"ShownDrawnWithItem", 0x84, kNodeShown, true, 1},
                    ListIndexCase{"ShownDrawnWithoutItem", 0x84, kNodeShown, false, 0},
                    ListIndexCase{"HiddenDrawnWithItem", 0x90, 0, true, 0},
                    ListIndexCase{"ShownWithItemNotDrawn", 0x80, kNodeShown, true, 0},
                    ListIndexCase{"FlaggedForVisibilityOnly", 0x40, kNodeShown, true, 1},
                    ListIndexCase{"Update", 0x81, 0, false, 2},
                    ListIndexCase{"UpdateRendered", 0x21, kNodeShown, true, 3},
                    ListIndexCase{"Refresh", 0x2, 0, false, 4},
                    ListIndexCase{"RefreshRendered", 0x6, kNodeShown | kNodeEnabled, true, 5},
                    ListIndexCase{"Both", 0x3, kNodeEnabled, false, 6},
                    ListIndexCase{"BothRendered", 0x13, kNodeShown, true, 7}),
    [](const testing::TestParamInfo<ListIndexCase>& info) { return std::string(info.param.name); });

TEST_F(SectorTest, EnabledNodesJoinAtTheHeadAndDisabledAtTheTail)
{
    CQWorldNode* off1 = AddTopLevelNode(sector_);
    CQWorldNode* on1 = AddTopLevelNode(sector_, kNodeEnabled);
    CQWorldNode* off2 = AddTopLevelNode(sector_);
    CQWorldNode* on2 = AddTopLevelNode(sector_, kNodeEnabled);
    EXPECT_EQ(ListHandles(sector_, 0), HandlesOf({on2, on1, off1, off2}));
    EXPECT_EQ(sector_->NextNodeInList(0, on1, 1), nullptr) << "an enabled-only walk stops at the first disabled node";
    EXPECT_EQ(sector_->NextNodeInList(0, on2, 1), on1);
    EXPECT_EQ(sector_->NextNodeInList(0, off2, 0), nullptr) << "back at the head";

    // Enabling a node moves it to the head when it is refiled; a node alone in its ring but
    // filed under another list moves.
    off2->ApplyFlags(kNodeEnabled, 0);
    EXPECT_EQ(ListHandles(sector_, 0), HandlesOf({off2, on2, on1, off1}));
    CQWorldNode* alone = AddTopLevelNode(sector_, 0);
    alone->SetFlags(0x1, 0x1, 0, 1);
    EXPECT_EQ(ListHandles(sector_, 2), HandlesOf({alone}));
    EXPECT_EQ(ListHandles(sector_, 0).size(), 4u);
    alone->StateFlags() = 0x2;
    sector_->Refile(alone, 1);
    EXPECT_EQ(ListHandles(sector_, 4), HandlesOf({alone}));
    EXPECT_TRUE(ListHandles(sector_, 2).empty());
    EXPECT_EQ(sector_->ListStateUnion(2), 0u) << "an emptied list has no state";
    for (CQWorldNode* n : {off1, on1, off2, on2, alone})
        n->Release();
}

TEST_F(SectorTest, RefilesDuringAWalkWaitAndAreDoneOnceForLiveNodesOfTheSector)
{
    CQSector* other = world_.MakeSector("Other", 8);
    CQWorldNode* moved = AddTopLevelNode(sector_);
    CQWorldNode* twice = AddTopLevelNode(sector_);
    CQWorldNode* destroyed = AddTopLevelNode(sector_);
    auto* b = new LoggingBehaviour(nullptr);
    twice->AddBehaviour(b);
    {
        SectorIterationScope outer(sector_);
        EXPECT_EQ(GetCurrentWorld(), &world_);
        {
            SectorIterationScope inner(sector_);
            twice->SetFlags(0x1, 0x1, 0, 1);
            twice->SetFlags(0x3, 0x3, 0, 1);
            destroyed->SetFlags(0x1, 0x1, 0, 1);
            moved->SetFlags(0x1, 0x1, 0, 1);
        }
        EXPECT_EQ(ListHandles(sector_, 0).size(), 3u) << "an inner scope flushes nothing";
        destroyed->Release();
        moved->Sector() = other;
        EXPECT_EQ(sector_->PendingRefileCount(), 4u);
    }
    EXPECT_EQ(GetCurrentWorld(), nullptr);
    EXPECT_EQ(sector_->PendingRefileCount(), 0u);
    EXPECT_EQ(ListHandles(sector_, 6), HandlesOf({twice})) << "filed once, by its last state";
    EXPECT_EQ(ListHandles(sector_, 0), HandlesOf({moved})) << "a node of another sector is left alone";
    EXPECT_EQ(sector_->KindCount(kBehaviourKindUser), 1u);
    moved->Sector() = sector_;
    for (CQWorldNode* n : {moved, twice})
        n->Release();
}

TEST_F(SectorTest, UnlinkingTheCursorNodeMovesTheWalkOn)
{
    CQWorldNode* a = AddTopLevelNode(sector_, kNodeEnabled);
    CQWorldNode* b = AddTopLevelNode(sector_);
    CQWorldNode* c = AddTopLevelNode(sector_);
    std::vector<CQWorldNode*> seen;
    for (CQWorldNode* n = sector_->IterateList(0, 0, 0); n != nullptr; n = sector_->IterateList(0, 1, 0)) {
        seen.push_back(n);
        if (n == a)
            sector_->RemoveNodeFromLists(b);  // the cursor: the walk goes on with c
    }
    EXPECT_EQ(seen, (std::vector<CQWorldNode*>{a, c}));

    seen.clear();
    for (CQWorldNode* n = sector_->IterateList(0, 0, 0); n != nullptr; n = sector_->IterateList(0, 1, 0)) {
        seen.push_back(n);
        if (n == a)
            sector_->RemoveNodeFromLists(c);  // the cursor's next is the head: the walk ends
    }
    EXPECT_EQ(seen, (std::vector<CQWorldNode*>{a}));
    EXPECT_EQ(sector_->iterationCursor, nullptr);
    EXPECT_EQ(sector_->nodeCount, 1);
    // b and c are out of the lists but still in the top-level ring: releasing them takes them
    // out of it.
    for (CQWorldNode* n : {a, b, c})
        n->Release();
}

CQBehaviourCondition* AddCondition(CQWorldNode* node, int16_t priority)
{
    auto* condition = new CQBehaviourCondition(nullptr);
    condition->priority = priority;
    node->AddBehaviour(condition);
    return condition;
}

std::vector<int> Priorities(const CQSector* sector)
{
    std::vector<int> out;
    for (uint32_t i = 0; i < sector->KindCount(kBehaviourKindCondition); ++i) {
        const auto* c = static_cast<CQBehaviourCondition*>(sector->KindAt(kBehaviourKindCondition, i));
        out.push_back(c->priority * (c->node->Flags() & kNodeEnabled ? 1 : -1));
    }
    return out;
}

TEST_F(SectorTest, ConditionsStayEnabledFirstThenByPriority)
{
    CQWorldNode* on = AddTopLevelNode(sector_, kNodeEnabled);
    CQWorldNode* off = AddTopLevelNode(sector_);
    // Disabled priorities are shown negative.
    AddCondition(on, 5);
    AddCondition(off, 3);
    AddCondition(on, 9);
    AddCondition(off, 8);
    AddCondition(on, 1);
    AddCondition(off, 1);
    EXPECT_EQ(Priorities(sector_), (std::vector<int>{9, 5, 1, -8, -3, -1}));

    // Other kinds: enabled at the start, disabled appended.
    auto* u1 = new LoggingBehaviour(nullptr, kBehaviourKindUser, "u1");
    auto* u2 = new LoggingBehaviour(nullptr, kBehaviourKindUser, "u2");
    auto* u3 = new LoggingBehaviour(nullptr, kBehaviourKindUser, "u3");
    off->AddBehaviour(u1);
    on->AddBehaviour(u2);
    off->AddBehaviour(u3);
    EXPECT_EQ(sector_->KindAt(kBehaviourKindUser, 0), u2);
    EXPECT_EQ(sector_->KindAt(kBehaviourKindUser, 1), u1);
    EXPECT_EQ(sector_->KindAt(kBehaviourKindUser, 2), u3);

    // A walk that removes the current behaviour does not skip the next one.
    std::vector<CQBehaviour*> walked;
    uint32_t index = 0;
    for (CQBehaviour* b = sector_->NextBehaviourOfKind(kBehaviourKindUser, nullptr, &index); b != nullptr;
         b = sector_->NextBehaviourOfKind(kBehaviourKindUser, b, &index)) {
        walked.push_back(b);
        if (b == u2)
            on->RemoveBehaviour(u2, 0, 1);
    }
    EXPECT_EQ(walked, (std::vector<CQBehaviour*>{u2, u1, u3}));
    EXPECT_EQ(sector_->KindCount(kBehaviourKindUser), 2u);

    // Enabling the disabled node and sorting puts its conditions among the enabled ones.
    off->Flags() |= kNodeEnabled;
    sector_->SortConditions();
    EXPECT_EQ(Priorities(sector_), (std::vector<int>{9, 8, 5, 3, 1, 1}));
    on->Release();
    off->Release();
    EXPECT_EQ(sector_->KindCount(kBehaviourKindCondition), 0u);
}

TEST_F(SectorTest, ClassSearchContinuesAcrossLists)
{
    const uint32_t door = HashName("Door");
    std::vector<CQWorldNode*> doors;
    for (uint32_t state : {0x81u, 0x80u, 0x81u, 0x82u}) {
        CQWorldNode* node = AddTopLevelNode(sector_);
        node->EntityInstance() = LoggingEntity::Make(door);
        node->SetFlags(state, 0xff, 0, 1);
        doors.push_back(node);
    }
    CQWorldNode* plain = AddTopLevelNode(sector_);
    CQWorldNode* found = sector_->FindNodeOfClass(door, 1, nullptr);
    std::vector<CQWorldNode*> order;
    for (; found != nullptr; found = sector_->FindNodeOfClass(door, 1, found))
        order.push_back(found);
    // List 0, then list 2 in ring order, then list 4.
    EXPECT_EQ(order, (std::vector<CQWorldNode*>{doors[1], doors[0], doors[2], doors[3]}));
    EXPECT_EQ(sector_->FindNodeOfClass(0, 1, nullptr), plain) << "class 0, exact: a node without an instance";
    EXPECT_EQ(sector_->FindNodeOfClass(0, 0, nullptr), doors[1]);
    EXPECT_EQ(sector_->FindNodeOfClass(HashName("Window"), 0, nullptr), nullptr);
    for (CQWorldNode* n : doors)
        n->Release();
    plain->Release();
}

// Asks for the sector update at the stage given, so its node changes list while staging.
class ListMovingBehaviour : public LoggingBehaviour {
public:
    ListMovingBehaviour(int atStage) : LoggingBehaviour(nullptr, kBehaviourKindUser, "m"), stage_(atStage) {}
    int Notify(CQMode_World* world, int stage) override
    {
        if (stage == stage_)
            node->StateFlags() |= 0x1;
        return LoggingBehaviour::Notify(world, stage);
    }

private:
    int stage_;
};

TEST_F(SectorTest, StagingBringsEveryNodeThroughEachStageOnce)
{
    sector_->entityInstance = LoggingEntity::Make(HashName("SectorData"));
    CQWorldNode* a = AddTopLevelNode(sector_);
    CQWorldNode* b = AddTopLevelNode(sector_, kNodeEnabled);
    a->AddBehaviour(new ListMovingBehaviour(1));
    b->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "b"));
    sector_->SetStage(0);
    sector_->SetStage(1);
    sector_->SetStage(2);
    EXPECT_EQ(a->LoadStage(), 3);
    EXPECT_EQ(b->LoadStage(), 3);
    EXPECT_EQ(ListHandles(sector_, 2), HandlesOf({a})) << "refiled when its list changed";
    std::vector<std::string> notified;
    for (const std::string& line : BehaviourLog())
        if (line.find("Notify") != std::string::npos || line.find("entity") == 0)
            notified.push_back(line);
    EXPECT_EQ(notified, (std::vector<std::string>{"entity:ResolveReferences 0", "b:Notify 0", "m:Notify 0",
                                                  "entity:ResolveReferences 1", "b:Notify 1", "m:Notify 1",
                                                  "entity:ResolveReferences 2", "b:Notify 2", "m:Notify 2"}));
    a->Release();
    b->Release();
}

struct PackageNameCase {
    const char* name;
    const char* designerName;
    bool perSector;
    const char* expected;
};

void PrintTo(const PackageNameCase& c, std::ostream* os) { *os << c.name; }

class SectorPackageName : public SectorTest, public testing::WithParamInterface<PackageNameCase> {};

TEST_P(SectorPackageName, IsBuiltFromTheWorldFolderAndNames)
{
    const PackageNameCase& c = GetParam();
    std::snprintf(world_.folder, sizeof world_.folder, "%s", "Worlds\\");
    std::snprintf(world_.worldName, sizeof world_.worldName, "%s", "Harbour");
    world_.worldFlags = c.perSector ? kWorldPerSectorPackages : 0;
    CQSector* sector = world_.MakeSector("East Dock", 0);
    std::snprintf(sector->packageName, sizeof sector->packageName, "%s", c.designerName);
    const uint32_t id = sector->BuildPackageName();
    EXPECT_STREQ(sector->packageName, c.expected);
    EXPECT_EQ(id, HashName(c.expected));
    EXPECT_EQ(sector->GetPackageId(), int32_t(id));
}

INSTANTIATE_TEST_SUITE_P(
    Names, SectorPackageName,
    testing::Values(PackageNameCase{"DesignerNameAfterBackslash", "Data\\Packs\\Foo", true, "worlds\\foo"},
                    PackageNameCase{"DesignerNameAfterSlash", "data/Foo", false, "worlds\\foo"},
                    PackageNameCase{"DesignerNameAlone", "Foo", false, "worlds\\foo"},
                    PackageNameCase{"PerSector", "", true, "worlds\\harbour_east dock"},
                    PackageNameCase{"WorldPackage", "", false, "worlds\\harbour"}),
    [](const testing::TestParamInfo<PackageNameCase>& info) { return std::string(info.param.name); });

TEST_F(SectorTest, ConstructionAndEmptyBounds)
{
    EXPECT_EQ(sector_->type, kResourceTypeSector);
    EXPECT_EQ(sector_->sectorFlags, kSectorReservedGroup | kSectorVisible);
    EXPECT_EQ(sector_->phase, kWorldPhaseIdle);
    EXPECT_EQ(sector_->dirtyLists, ~0u);
    EXPECT_EQ(sector_->sectorNameHash, HashName("World"));
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_GT(sector_->boundsMin[axis], sector_->boundsMax[axis]);
    EXPECT_EQ(world_.firstSector, sector_);
}

TEST_F(SectorTest, RefreshRecomputesOnlyDirtyLists)
{
    CQWorldNode* a = AddTopLevelNode(sector_);
    CQWorldNode* b = AddTopLevelNode(sector_);
    a->StateFlags() |= 0x100;
    b->StateFlags() |= 0x200;
    sector_->dirtyLists = 0;
    sector_->Refresh();
    EXPECT_EQ(sector_->ListStateUnion(0), 0x80u) << "not dirty: kept";
    sector_->MarkListDirty(0);
    sector_->Refresh();
    EXPECT_EQ(sector_->ListStateUnion(0), 0x380u);
    EXPECT_EQ(sector_->stateUnion, 0x380u);
    EXPECT_EQ(sector_->dirtyLists, 0u);
    a->Release();
    b->Release();
}

TEST_F(SectorTest, FixupAndUnloadTellBoundNodesBehaviours)
{
    CQWorldNode* bound = AddTopLevelNode(sector_);
    CQWorldNode* other = AddTopLevelNode(sector_);
    auto* hears = new LoggingBehaviour(nullptr, kBehaviourKindUser, "hears");
    bound->AddBehaviour(hears);
    hears->SetCallbackFlags(0x100, 0x100, 1, 0, 1);
    ASSERT_TRUE(bound->StateFlags() & 0x100);
    other->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "deaf"));
    BehaviourLog().clear();
    EXPECT_EQ(sector_->Fixup(nullptr), 1);
    sector_->Unload();
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"hears:OnSectorBound", "hears:OnSectorUnbound"}));
    bound->Release();
    other->Release();
}

} // namespace
