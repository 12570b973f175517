// The world, sector and portal actions: their table records, sectors forced loaded and let go
// as the current room allows, a room's required sectors given by reference and applied to its
// world, and portal switches on real portals. Opening and closing worlds by name are in
// world_open_close_test.cpp.

#include "engine/features/world/world_features.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "engine/core/current_world.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "../engine_feature_fixture.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"

namespace {

using feature_test::BlockFromEngineRecord;
using feature_test::EngineAction;
using feature_test::FeatureWorld;
using feature_test::MakeEngineAction;
using feature_test::MakeEngineFeature;
using feature_test::NodeRef;

constexpr uint32_t kRoomNode = 0x61000001;
constexpr uint32_t kPortalNode = 0x61000002;
constexpr uint32_t kActorNode = 0x61000003;

struct RecordCase {
    const char* name;
    uint32_t hash;
    bool needsActivate;
};
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}
class WorldActionRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(WorldActionRecord, IsFoundByTheHashOfItsNameAndMakesItsOwnBlock)
{
    const RecordCase& c = GetParam();
    EXPECT_EQ(c.hash, HashName(c.name));
    const std::unique_ptr<CQFunctionActionParms> block = BlockFromEngineRecord(c.name, false);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->NeedsActivate(), c.needsActivate ? 1 : 0);
}
const RecordCase kRecords[] = {
    {"faLoadWorld", 0x333c5918, false},
    {"faCloseWorld", 0xa77e74f0, false},
    {"faForceSectorLoaded", 0xe77be7a1, true},
    {"faLoadRequiredSectors", 0xad56a6ee, true},
    {"faSetSectorsRequiredForRoom", 0x923fd7a0, true},
    {"faMakePortalPassable", 0x4d494240, true},
    {"faMakePortalTransparent", 0x66f6eefe, true},
};
INSTANTIATE_TEST_SUITE_P(Engine, WorldActionRecord, testing::ValuesIn(kRecords),
                         test_support::CaseNameFrom(&RecordCase::name));

// Three sectors of one world, the world current for the test; sectors start unwanted.
class SectorActions : public testing::Test {
protected:
    SectorActions()
    {
        saved_ = PushCurrentWorld(&w_.world);
        for (CQSector* sector : {w_.sector, north_, south_})
            sector->sectorFlags &= ~(kSectorWanted | kSectorAlwaysWanted);
        actor_ = w_.Node(kActorNode, {0, 0, 0, 1});
    }
    ~SectorActions() override
    {
        w_.world.currentRoom = nullptr;
        w_.world.hasCurrentRoom = false;
        w_.world.currentRoomSectors = nullptr;
        w_.world.currentRoomSectorCount = 0;
        w_.world.currentSector = nullptr;
        PopCurrentWorld();
    }
    static bool Wanted(const CQSector* sector) { return (sector->sectorFlags & kSectorWanted) != 0; }
    static bool Forced(const CQSector* sector) { return (sector->sectorFlags & kSectorAlwaysWanted) != 0; }
    static NodeValue SectorRef(const CQSector* sector)
    {
        NodeValue value{};
        value.nameHash = sector->sectorNameHash;
        return value;
    }
    // A room on its own node with the sectors listed, made the world's current room when asked.
    CQBehaviourRoom* Room(std::initializer_list<CQSector*> sectors, bool current)
    {
        CQWorldNode* node = w_.Node(kRoomNode, {0, 0, 0, 1});
        auto* room = new CQBehaviourRoom(node);
        node->AddBehaviour(room);
        std::vector<CQSector*> list(sectors);
        room->SetSectors(list.data(), int(list.size()));
        if (current) {
            w_.world.currentRoom = room;
            w_.world.hasCurrentRoom = true;
            w_.world.currentRoomSectors = room->sectors;
            w_.world.currentRoomSectorCount = room->sectorCount;
        }
        return room;
    }
    void Force(CQSector* sector, bool on)
    {
        auto force = MakeEngineAction<faForceSectorLoaded>(kForceSectorLoadedHash);
        force->params.sector = SectorRef(sector);
        force->params.forced = on ? 1 : 0;
        w_.Fire(force.get(), actor_);
    }

    FeatureWorld w_;
    CQSector* north_ = w_.world.MakeSector("North", 8);
    CQSector* south_ = w_.world.MakeSector("South", 9);
    CQWorldNode* actor_ = nullptr;
    CQMode* saved_ = nullptr;
};

TEST_F(SectorActions, ForcingOnSetsTheFlagAndRequestsTheLoadOnlyOnce)
{
    Force(north_, true);
    EXPECT_TRUE(Forced(north_));
    EXPECT_TRUE(Wanted(north_));
    // A second request would set the wanted flag again: it must not come.
    north_->sectorFlags &= ~kSectorWanted;
    Force(north_, true);
    EXPECT_TRUE(Forced(north_));
    EXPECT_FALSE(Wanted(north_)) << "a sector already forced is not requested again";
    EXPECT_FALSE(Wanted(south_));
}

struct LetGoCase {
    const char* name;
    int room;  // -1 no current room, 0 a room listing nothing, 1 a room listing North, 2 a room listing South
    bool northIsCurrentSector;
    bool staysLoaded;
};
void PrintTo(const LetGoCase& c, std::ostream* os)
{
    *os << c.name;
}
class ForcedSectorLetGo : public SectorActions, public testing::WithParamInterface<LetGoCase> {};

TEST_P(ForcedSectorLetGo, ClearsTheFlagAndUnloadsUnlessTheRoomOrPrimarySectorNeedsIt)
{
    const LetGoCase& c = GetParam();
    if (c.room == 0)
        Room({}, true);
    else if (c.room == 1)
        Room({north_}, true);
    else if (c.room == 2)
        Room({south_}, true);
    if (c.northIsCurrentSector)
        w_.world.currentSector = north_;
    Force(north_, true);
    ASSERT_TRUE(Wanted(north_));
    Force(north_, false);
    EXPECT_FALSE(Forced(north_));
    EXPECT_EQ(Wanted(north_), c.staysLoaded);
}
const LetGoCase kLetGo[] = {
    {"NoRoomNotPrimary", -1, false, false},
    {"NoRoomPrimary", -1, true, true},
    {"RoomRequiresIt", 1, false, true},
    {"RoomRequiresAnother", 2, true, false},
    {"RoomWithAnEmptyList", 0, false, true},
};
INSTANTIATE_TEST_SUITE_P(Engine, ForcedSectorLetGo, testing::ValuesIn(kLetGo),
                         test_support::CaseNameFrom(&LetGoCase::name));

TEST_F(SectorActions, ForcingOffASectorNotForcedChangesNothing)
{
    north_->sectorFlags |= kSectorWanted;
    Force(north_, false);
    EXPECT_TRUE(Wanted(north_));
    EXPECT_FALSE(Forced(north_));
}

TEST_F(SectorActions, AnUnknownSectorOrNoCurrentWorldFindsNothing)
{
    auto force = MakeEngineAction<faForceSectorLoaded>(kForceSectorLoadedHash);
    force->params.sector = NodeRef(HashName("Nowhere"));
    force->params.forced = 1;
    w_.Fire(force.get(), actor_);
    for (CQSector* sector : {w_.sector, north_, south_})
        EXPECT_EQ(sector->sectorFlags & (kSectorWanted | kSectorAlwaysWanted), 0u) << sector->sectorName;

    // Without a current world an unbound reference finds nothing; a bound one still works.
    PopCurrentWorld();
    force->params.sector = SectorRef(north_);
    w_.Fire(force.get(), actor_);
    EXPECT_FALSE(Forced(north_));
    force->params.sector.handle = south_;
    w_.Fire(force.get(), actor_);
    EXPECT_TRUE(Forced(south_));
    PushCurrentWorld(&w_.world);
}

TEST_F(SectorActions, RequiredSectorsGoInParameterOrderSkippingEmptyReferences)
{
    CQBehaviourRoom* room = Room({w_.sector}, false);
    auto set = MakeEngineAction<faSetSectorsRequiredForRoom>(kSetSectorsRequiredForRoomHash);
    set->params.room = NodeRef(kRoomNode);
    set->params.sector1 = SectorRef(south_);
    set->params.sector3 = SectorRef(north_);
    set->params.sector4 = NodeRef(HashName("Nowhere"));
    w_.Fire(set.get(), actor_);
    ASSERT_EQ(room->sectorCount, 2);
    EXPECT_EQ(room->sectors[0], south_);
    EXPECT_EQ(room->sectors[1], north_);
    EXPECT_EQ(room->sectors[2], nullptr);
    EXPECT_FALSE(Wanted(south_)) << "a room that is not current loads nothing";
}

TEST_F(SectorActions, TheCurrentRoomsNewListIsLoadedAtOnce)
{
    w_.sector->sectorFlags |= kSectorWanted;
    CQBehaviourRoom* room = Room({w_.sector}, true);
    auto set = MakeEngineAction<faSetSectorsRequiredForRoom>(kSetSectorsRequiredForRoomHash);
    set->params.room = NodeRef(kRoomNode);
    set->params.sector2 = SectorRef(north_);
    w_.Fire(set.get(), actor_);
    EXPECT_TRUE(Wanted(north_));
    EXPECT_FALSE(Wanted(w_.sector)) << "a sector of the room's world no longer required is let go";
    EXPECT_FALSE(Wanted(south_));
    // The world's view of the current room follows: letting go of a forced sector tests the
    // new list.
    EXPECT_EQ(w_.world.currentRoomSectorCount, 1);
    Force(south_, true);
    Force(south_, false);
    EXPECT_FALSE(Wanted(south_));
    Force(north_, true);
    Force(north_, false);
    EXPECT_TRUE(Wanted(north_));
    EXPECT_EQ(room->sectorCount, 1);
}

TEST_F(SectorActions, LoadingARoomsSectorsKeepsForcedOnesAndLetsTheOthersGo)
{
    Room({north_}, false);
    south_->sectorFlags |= kSectorAlwaysWanted;
    w_.sector->sectorFlags |= kSectorWanted;
    auto load = MakeEngineAction<faLoadRequiredSectors>(kLoadRequiredSectorsHash);
    load->params.node = NodeRef(kRoomNode);
    w_.Fire(load.get(), actor_);
    EXPECT_TRUE(Wanted(north_)) << "listed";
    EXPECT_TRUE(Wanted(south_)) << "forced";
    EXPECT_FALSE(Wanted(w_.sector)) << "neither, in the room's world";
}

TEST_F(SectorActions, ARoomListingNothingOrANodeWithoutARoomChangesNothing)
{
    w_.sector->sectorFlags |= kSectorWanted;
    Room({}, false);
    auto load = MakeEngineAction<faLoadRequiredSectors>(kLoadRequiredSectorsHash);
    load->params.node = NodeRef(kRoomNode);
    w_.Fire(load.get(), actor_);
    EXPECT_TRUE(Wanted(w_.sector));
    EXPECT_FALSE(Wanted(north_));

    // A behaviour filed under the room kind that is no room is left alone.
    CQWorldNode* impostor = w_.Node(0x61000010, {0, 0, 0, 1});
    w_.Behaviour(impostor, kBehaviourKindRoom, "impostor");
    load->params.node = NodeRef(0x61000010);
    w_.Fire(load.get(), actor_);
    auto set = MakeEngineAction<faSetSectorsRequiredForRoom>(kSetSectorsRequiredForRoomHash);
    set->params.room = NodeRef(0x61000010);
    set->params.sector1 = SectorRef(north_);
    w_.Fire(set.get(), actor_);
    set->params.room = NodeRef(HashName("Nowhere"));
    w_.Fire(set.get(), actor_);
    EXPECT_TRUE(Wanted(w_.sector));
    EXPECT_FALSE(Wanted(north_));
}

// --- portals ------------------------------------------------------------------------------------

struct PortalCase {
    const char* name;
    uint32_t hash;
    bool on;
    uint32_t bits;  // the two bits the action owns
};
void PrintTo(const PortalCase& c, std::ostream* os)
{
    *os << c.name;
}
class PortalSwitch : public testing::TestWithParam<PortalCase> {};

TEST_P(PortalSwitch, SetsBothCopiesOfItsBitAndNothingElse)
{
    const PortalCase& c = GetParam();
    FeatureWorld w;
    CQWorldNode* node = w.Node(kPortalNode, {0, 0, 0, 1});
    auto* portal = new CQBehaviourPortal(node);
    node->AddBehaviour(portal);
    // Start from the opposite state, with every other bit set.
    constexpr uint32_t kOthers = kPortalCameraOnB | kPortalCulled | kPortalConstructed | kPortalClosed;
    portal->portalFlags = kOthers | (c.on ? 0u : c.bits);
    auto action = std::unique_ptr<CQActionListEntry>(
        static_cast<CQActionListEntry*>(MakeEngineFeature<CQActionListEntry>(EngineAction(c.hash))));
    auto& params = static_cast<faMakePortalPassable*>(action.get())->params;
    params.portal = NodeRef(kPortalNode);
    params.on = c.on ? 1 : 0;
    CQWorldNode* actor = w.Node(kActorNode, {0, 0, 0, 1});
    w.Fire(action.get(), actor);
    EXPECT_EQ(portal->portalFlags, kOthers | (c.on ? c.bits : 0u));
}
const PortalCase kPortalCases[] = {
    {"PassableOn", kMakePortalPassableHash, true, 0x2 | 0x200},
    {"PassableOff", kMakePortalPassableHash, false, 0x2 | 0x200},
    {"TransparentOn", kMakePortalTransparentHash, true, 0x1 | 0x100},
    {"TransparentOff", kMakePortalTransparentHash, false, 0x1 | 0x100},
};
INSTANTIATE_TEST_SUITE_P(Engine, PortalSwitch, testing::ValuesIn(kPortalCases),
                         test_support::CaseNameFrom(&PortalCase::name));

TEST(PortalSwitchTargets, ANodeWithoutAPortalOrWithAnotherClassUnderItsKindIsLeftAlone)
{
    FeatureWorld w;
    CQWorldNode* actor = w.Node(kActorNode, {0, 0, 0, 1});
    CQWorldNode* bare = w.Node(kPortalNode, {0, 0, 0, 1});
    test_support::LoggingBehaviour* impostor = w.Behaviour(bare, kBehaviourKindPortal, "impostor");
    for (uint32_t hash : {kMakePortalPassableHash, kMakePortalTransparentHash}) {
        auto action = std::unique_ptr<CQActionListEntry>(
            static_cast<CQActionListEntry*>(MakeEngineFeature<CQActionListEntry>(EngineAction(hash))));
        auto& params = static_cast<faMakePortalPassable*>(action.get())->params;
        params.on = 1;
        params.portal = NodeRef(kPortalNode);
        w.Fire(action.get(), actor);
        params.portal = NodeRef(HashName("Nowhere"));
        w.Fire(action.get(), actor);
    }
    // Taken for a portal, its flag word would land on the behaviour's own fields.
    EXPECT_EQ(impostor->name, "impostor");
    EXPECT_EQ(impostor->cullAnswer, 0);
    EXPECT_FALSE(impostor->ready);
}

} // namespace
