// Where the world's view is, read from world files our writer makes: entering a sector gives
// the display context its environment (or the first sector's) at once or blended over the
// entered sector's time; a room runs its lists, switches the sectors it lists on and the
// others of its world off, and applies its own environment.

#include "../features/feature_fixture.h"
#include "../resources/resource_fixture.h"

#include "engine/core/display_context.h"
#include "engine/world/room_classes.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/room_nodes.h"
#include "support/room_portal_writer.h"
#include "support/world_writer.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using test_support::Fires;
using test_support::NodeRecord;
using test_support::RoomNode;
using test_support::RoomRecord;
using test_support::SectorRecord;
using test_support::WorldWriter;

// The environment a sector or room record gives.
struct Environment {
    bool fog;
    int fogColour[3];
    float fogNear;
    float fogFar;
    int clearColour[4];
    float blendTime;
};

SectorRecord MakeSector(const std::string& name, bool own, const Environment& e)
{
    SectorRecord s;
    s.name = name;
    s.packageName = "view_" + name;
    s.ownEnvironment = own;
    s.fog = e.fog;
    for (int i = 0; i < 3; ++i)
        s.fogColour[i] = uint8_t(e.fogColour[i]);
    s.fog3[0] = e.fogNear;
    s.fog3[1] = e.fogFar;
    s.fog3[2] = e.blendTime;
    for (int i = 0; i < 4; ++i)
        s.clearColour[i] = e.clearColour[i];
    return s;
}

RoomRecord MakeRoom(std::vector<std::string> sectors, int enterTag, int exitTag)
{
    RoomRecord r;
    r.sectors = std::move(sectors);
    r.enterList = {Fires(enterTag)};
    r.exitList = {Fires(exitTag)};
    return r;
}

// Four sectors: the first with its own environment, one more with its own, one without and
// one always wanted.
const Environment kWorldEnv = {true, {10, 20, 30}, 5.0f, 500.0f, {1, 2, 3, 127}, 1.0f};
const Environment kCaveEnv = {false, {40, 50, 60}, 7.0f, 70.0f, {4, 5, 6, 100}, 2.0f};
const Environment kYardEnv = {true, {70, 80, 90}, 9.0f, 90.0f, {7, 8, 9, 90}, 0.5f};
const Environment kStoreEnv = {false, {1, 1, 1}, 1.0f, 2.0f, {1, 1, 1, 1}, 4.0f};
// The rooms' own environment.
const Environment kDenEnv = {true, {100, 110, 120}, 11.0f, 111.0f, {12, 13, 14, 15}, 3.0f};

struct SectorPlan {
    const char* name;
    bool ownEnvironment;
    const Environment* environment;
    bool alwaysWanted;
};
const SectorPlan kSectors[] = {
    {"World", true, &kWorldEnv, false},
    {"Cave", true, &kCaveEnv, false},
    {"Yard", false, &kYardEnv, false},
    {"Store", false, &kStoreEnv, true},
};

const SectorPlan& PlanOf(const std::string& name)
{
    for (const SectorPlan& s : kSectors)
        if (name == s.name)
            return s;
    return kSectors[0];
}

class CurrentRoomTest : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        behaviours_ = std::make_unique<test_support::BehaviourFixture>();
        features_ = std::make_unique<feature_test::ScopedTestFeatures>();
        RegisterRoomAndPortalClasses();
        world_ = new CQMode_World(0, "Views");
        std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "Views");
        loader_->files[test_support::WorldReferencePackageName("", "Views")] = test_support::PackageWriter().Build();
        world_->displayContext = new CQDisplayContext;
        ASSERT_EQ(Load(), kWorldLoadRunning);
        // Marked once loaded: the load would wait for an always-wanted sector's package.
        for (const SectorPlan& plan : kSectors)
            if (plan.alwaysWanted)
                Sector(plan.name)->sectorFlags |= kSectorAlwaysWanted;
        feature_test::TheLog() = {};
    }
    void TearDown() override
    {
        if (world_ != nullptr) {
            world_->OnPopped(0);
            world_->Release();
            world_ = nullptr;
        }
        features_.reset();
        behaviours_.reset();
        ResourceTest::TearDown();
    }

    int32_t Load()
    {
        WorldWriter writer(true);
        writer.Header();
        test_support::WorldSectionRecord section;
        section.sectorCount = int32_t(std::size(kSectors));
        writer.World(section);
        for (const SectorPlan& plan : kSectors) {
            SectorRecord sector = MakeSector(plan.name, plan.ownEnvironment, *plan.environment);
            const std::string name = plan.name;
            if (name == "World")
                sector.nodes = {RoomNode("Hall", MakeRoom({"Cave"}, 1, 2))};
            if (name == "Cave") {
                RoomRecord den = MakeRoom({}, 3, 4);
                den.ownEnvironment = true;
                den.fog = kDenEnv.fog;
                for (int i = 0; i < 3; ++i)
                    den.fogColour[i] = kDenEnv.fogColour[i];
                den.fog3[0] = kDenEnv.fogNear;
                den.fog3[1] = kDenEnv.fogFar;
                den.fog3[2] = kDenEnv.blendTime;
                for (int i = 0; i < 4; ++i)
                    den.clearColour[i] = kDenEnv.clearColour[i];
                sector.nodes = {RoomNode("Den", den)};
            }
            if (name == "Yard")
                sector.nodes = {RoomNode("Porch", MakeRoom({"Yard", "Cave"}, 5, 6))};
            writer.Sector(sector);
        }
        writer.End();
        test_support::PackageWriter package;
        package.Add(test_support::WorldFileName("Views"), "STRD", writer.Bytes());
        loader_->files[test_support::WorldPackageName("", "Views")] = package.Build();
        world_->OnPush(0);
        for (int i = 0; i < 60; ++i) {
            Pump(1);
            world_->Update();
            if (world_->LoadState() == kWorldLoadRunning || world_->LoadState() == kWorldLoadStopped)
                break;
        }
        return world_->LoadState();
    }

    CQSector* Sector(const char* name) { return world_->FindSectorByName(name); }
    CQBehaviourRoom* Room(const char* name)
    {
        CQWorldNode* node = world_->FindNodeByHash(HashName(name));
        return node != nullptr ? static_cast<CQBehaviourRoom*>(node->GetBehaviour(kBehaviourKindRoom)) : nullptr;
    }
    std::set<std::string> Wanted()
    {
        std::set<std::string> out;
        for (const SectorPlan& plan : kSectors)
            if (Sector(plan.name)->sectorFlags & kSectorWanted)
                out.insert(plan.name);
        return out;
    }
    void SetWantedFlags(const std::set<std::string>& wanted)
    {
        for (const SectorPlan& plan : kSectors) {
            CQSector* s = Sector(plan.name);
            s->sectorFlags = wanted.count(plan.name) ? s->sectorFlags | kSectorWanted : s->sectorFlags & ~kSectorWanted;
        }
    }
    std::vector<std::string> Fired()
    {
        std::vector<std::string> out;
        for (const std::string& call : feature_test::TheLog().calls)
            if (call.rfind("fire", 0) == 0)
                out.push_back(call);
        return out;
    }

    std::unique_ptr<test_support::BehaviourFixture> behaviours_;
    std::unique_ptr<feature_test::ScopedTestFeatures> features_;
    CQMode_World* world_ = nullptr;
};

// The display context holds the environment, set at once or blending towards it over time.
void ExpectEnvironment(const CQDisplayContext& c, const Environment& e, float time)
{
    EXPECT_EQ((c.flags & kDisplayContextFog) != 0, e.fog);
    if (time == 0.0f) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.fogColour[i], e.fogColour[i]) << "fog colour " << i;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.clearColour[i], e.clearColour[i]) << "clear colour " << i;
        EXPECT_FLOAT_EQ(c.fogNear, e.fogNear);
        EXPECT_FLOAT_EQ(c.fogFar, e.fogFar);
        EXPECT_EQ(c.fogColourBlend.kind, 0);
        EXPECT_EQ(c.fogRange.kind, 0);
        EXPECT_EQ(c.clearColourBlend.kind, 0);
        return;
    }
    EXPECT_EQ(c.fogColourBlend.kind, 1);
    EXPECT_EQ(c.fogRange.kind, 1);
    EXPECT_EQ(c.clearColourBlend.kind, 1);
    EXPECT_FLOAT_EQ(c.fogColourBlend.duration, time);
    EXPECT_FLOAT_EQ(c.fogRange.duration, time);
    EXPECT_FLOAT_EQ(c.clearColourBlend.duration, time);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(c.fogColourBlend.end[i], float(e.fogColour[i])) << "fog colour " << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(c.clearColourBlend.end[i], float(e.clearColour[i])) << "clear colour " << i;
    EXPECT_FLOAT_EQ(c.fogRange.end[0], e.fogNear);
    EXPECT_FLOAT_EQ(c.fogRange.end[1], e.fogFar);
}

TEST_F(CurrentRoomTest, TheFirstSectorIsCurrentOnceLoadedWithItsEnvironmentSetAtOnce)
{
    EXPECT_EQ(world_->currentSector, world_->firstSector);
    ASSERT_NE(world_->displayContext, nullptr);
    ExpectEnvironment(*world_->displayContext, kWorldEnv, 0.0f);
}

struct SectorCase {
    const char* name;
    const char* from;  // null: no current sector
    const char* to;
};

void PrintTo(const SectorCase& c, std::ostream* os)
{
    *os << c.name;
}

class EnteringASector : public CurrentRoomTest, public ::testing::WithParamInterface<SectorCase> {};

TEST_P(EnteringASector, AppliesItsOwnEnvironmentOrTheFirstSectorsOverItsOwnTime)
{
    const SectorCase& c = GetParam();
    world_->currentSector = c.from != nullptr ? Sector(c.from) : nullptr;
    const SectorPlan& entered = PlanOf(c.to);
    // Without its own environment a sector shows the first sector's.
    const Environment& source = entered.ownEnvironment ? *entered.environment : kWorldEnv;
    const float time = c.from == nullptr ? 0.0f : entered.environment->blendTime * 60.0f;
    EXPECT_EQ(world_->SetCurrentSector(Sector(c.to)), 1);
    EXPECT_EQ(world_->currentSector, Sector(c.to));
    ExpectEnvironment(*world_->displayContext, source, time);

    // Entering it again changes nothing, not even a blend under way.
    const BlendedValue<3> before = world_->displayContext->fogColourBlend;
    world_->displayContext->Update(1.0f);
    const float midway = world_->displayContext->fogColourBlend.elapsed;
    EXPECT_EQ(world_->SetCurrentSector(Sector(c.to)), 0);
    EXPECT_EQ(world_->displayContext->fogColourBlend.kind, before.kind);
    EXPECT_FLOAT_EQ(world_->displayContext->fogColourBlend.elapsed, midway);
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, EnteringASector,
    ::testing::Values(SectorCase{"first_entered_sets_its_own_at_once", nullptr, "Cave"},
                      SectorCase{"first_entered_without_its_own_sets_the_first_sectors", nullptr, "Yard"},
                      SectorCase{"own_environment_blends_over_its_time", "World", "Cave"},
                      SectorCase{"without_its_own_the_first_sectors_blends_over_the_entered_time", "Cave", "Yard"},
                      SectorCase{"back_to_the_first_sector", "Yard", "World"}),
    test_support::CaseNameFrom(&SectorCase::name));

struct RoomSectorsCase {
    const char* name;
    const char* room;
    std::vector<std::string> listed;  // as the room's record gives them
};

void PrintTo(const RoomSectorsCase& c, std::ostream* os)
{
    *os << c.name;
}

class RoomSectors : public CurrentRoomTest, public ::testing::WithParamInterface<RoomSectorsCase> {};

TEST_P(RoomSectors, ListedAndAlwaysWantedSectorsAreOnTheOthersOfItsWorldOff)
{
    const RoomSectorsCase& c = GetParam();
    const std::set<std::string> before = {"World", "Yard"};
    SetWantedFlags(before);
    std::set<std::string> expected = before;
    if (!c.listed.empty()) {
        expected.clear();
        // The first sector is always wanted too.
        for (const SectorPlan& plan : kSectors)
            if ((Sector(plan.name)->sectorFlags & kSectorAlwaysWanted) ||
                std::find(c.listed.begin(), c.listed.end(), plan.name) != c.listed.end())
                expected.insert(plan.name);
    }
    CQBehaviourRoom* room = Room(c.room);
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(room->sectorCount, int32_t(c.listed.size()));
    EXPECT_EQ(world_->SetCurrentRoom(room), 1);
    EXPECT_EQ(Wanted(), expected);
    EXPECT_EQ(world_->currentRoom, room);
    EXPECT_EQ(world_->currentSector, room->Sector()) << "the room's sector becomes current";
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, RoomSectors,
    ::testing::Values(RoomSectorsCase{"listing_none_changes_none", "Den", {}},
                      RoomSectorsCase{"listing_another_sector", "Hall", {"Cave"}},
                      RoomSectorsCase{"listing_its_own_and_another", "Porch", {"Yard", "Cave"}}),
    test_support::CaseNameFrom(&RoomSectorsCase::name));

TEST_F(CurrentRoomTest, SectorsOfAnotherWorldAreLeftAlone)
{
    auto* other = new CQMode_World(0, "Other");
    CQSector* yard = Sector("Yard");
    yard->homeWorld = other;
    SetWantedFlags({"Yard"});
    ASSERT_NE(Sector("World")->sectorFlags & kSectorAlwaysWanted, 0u);
    world_->SetCurrentRoom(Room("Hall"));
    EXPECT_EQ(Wanted(), (std::set<std::string>{"World", "Cave", "Store", "Yard"}))
        << "the Yard stays as its own world left it";
    yard->homeWorld = world_;
    other->Release();
}

TEST_F(CurrentRoomTest, TheSameRoomTwiceRunsItsEnterListOnceAndLeavingForNoneOnlyItsExitList)
{
    CQBehaviourRoom* porch = Room("Porch");
    EXPECT_EQ(world_->SetCurrentRoom(porch), 1);
    EXPECT_EQ(world_->SetCurrentRoom(porch), 0);
    EXPECT_EQ(Fired(), (std::vector<std::string>{"fire 5"}));

    feature_test::TheLog() = {};
    SetWantedFlags({"World", "Cave"});
    CQSector* sector = world_->currentSector;
    EXPECT_EQ(world_->SetCurrentRoom(nullptr), 1);
    EXPECT_EQ(Fired(), (std::vector<std::string>{"fire 6"}));
    EXPECT_EQ(world_->currentRoom, nullptr);
    EXPECT_EQ(world_->currentSector, sector);
    EXPECT_EQ(Wanted(), (std::set<std::string>{"World", "Cave"}));
    EXPECT_FALSE(world_->hasCurrentRoom);
    EXPECT_EQ(world_->currentRoomSectorCount, 0);
}

TEST_F(CurrentRoomTest, ARoomWithItsOwnEnvironmentAppliesItOverItsOwnTime)
{
    world_->SetCurrentRoom(Room("Hall"));
    world_->SetCurrentRoom(Room("Den"));
    EXPECT_EQ(world_->currentSector, Sector("Cave"));
    ExpectEnvironment(*world_->displayContext, kDenEnv, kDenEnv.blendTime * 60.0f);

    // A room without its own leaves its sector's: the Yard shows the first sector's,
    // blended over the Yard's time.
    world_->SetCurrentRoom(Room("Porch"));
    EXPECT_EQ(world_->currentSector, Sector("Yard"));
    ExpectEnvironment(*world_->displayContext, kWorldEnv, kYardEnv.blendTime * 60.0f);
    EXPECT_TRUE(world_->hasCurrentRoom);
    EXPECT_EQ(world_->currentRoomSectorCount, 2);
}

} // namespace
} // namespace resource_tests
