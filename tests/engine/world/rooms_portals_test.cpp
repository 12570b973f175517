// Rooms and portals read from world files our writer makes: the portal walk from the
// camera's room (one-way views, several paths into one room, loops, closed and occluded
// portals, more rooms than view records), portal tables and the crossing tests; the rooms'
// volumes in the collision tree and their enter and exit lists.

#include "../features/feature_fixture.h"
#include "../resources/resource_fixture.h"

#include "display/states/render_states.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/task_pools.h"
#include "engine/world/room_classes.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/render_behaviour_recorder.h"
#include "support/room_nodes.h"
#include "support/room_portal_writer.h"
#include "support/wait_until.h"
#include "support/world_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using test_support::Fires;
using test_support::NodeRecord;
using test_support::OccluderRecord;
using test_support::PortalRecord;
using test_support::RoomNode;
using test_support::RoomRecord;
using test_support::SectorRecord;
using test_support::WorldWriter;

NodeRecord PortalNode(const std::string& name, float x, float y, float z, PortalRecord portal)
{
    NodeRecord node;
    node.kind = "portal";
    node.name = name;
    node.transformKind = 1;
    node.position[0] = x;
    node.position[1] = y;
    node.position[2] = z;
    node.behaviourData = [portal](test_support::DesignerDataWriter& out) { test_support::WritePortal(out, portal); };
    return node;
}

// An opening of axis 1 at depth z: room B on the near side (z below), room A beyond.
PortalRecord Opening(const std::string& nearRoom, const std::string& farRoom)
{
    PortalRecord p;
    p.roomB = nearRoom;
    p.roomA = farRoom;
    return p;
}

class RoomsPortalsTest : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        behaviours_ = std::make_unique<test_support::BehaviourFixture>();
        RegisterRoomAndPortalClasses();
        world_ = new CQMode_World(0, "Rooms");
        std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "Rooms");
        loader_->files[test_support::WorldReferencePackageName("", "Rooms")] = test_support::PackageWriter().Build();
    }
    void TearDown() override
    {
        ReleaseWorld();
        behaviours_.reset();
        ResourceTest::TearDown();
    }
    void ReleaseWorld()
    {
        if (world_ == nullptr)
            return;
        world_->OnPopped(0);
        world_->Release();
        world_ = nullptr;
    }
    int32_t Load(const std::vector<NodeRecord>& nodes)
    {
        WorldWriter writer(true);
        writer.Header();
        test_support::WorldSectionRecord section;
        section.sectorCount = 1;
        writer.World(section);
        SectorRecord sector;
        sector.name = "World";
        sector.packageName = "rooms_main";
        sector.nodes = nodes;
        writer.Sector(sector);
        writer.End();
        test_support::PackageWriter package;
        package.Add(test_support::WorldFileName("Rooms"), "STRD", writer.Bytes());
        loader_->files[test_support::WorldPackageName("", "Rooms")] = package.Build();
        world_->OnPush(0);
        for (int i = 0; i < 60; ++i) {
            Pump(1);
            world_->Update();
            if (world_->LoadState() == kWorldLoadRunning || world_->LoadState() == kWorldLoadStopped)
                break;
        }
        for (uint32_t i = 0; i < world_->SectorCount(); ++i)
            world_->SectorAt(i)->sectorFlags |= kSectorActive;
        return world_->LoadState();
    }
    CQBehaviourRoom* Room(const char* name)
    {
        CQWorldNode* node = world_->FindNodeByHash(HashName(name));
        return node != nullptr ? static_cast<CQBehaviourRoom*>(node->GetBehaviour(kBehaviourKindRoom)) : nullptr;
    }
    CQBehaviourPortal* Portal(const char* name)
    {
        CQWorldNode* node = world_->FindNodeByHash(HashName(name));
        return node != nullptr ? static_cast<CQBehaviourPortal*>(node->GetBehaviour(kBehaviourKindPortal)) : nullptr;
    }
    // The walk from the room with the camera at eye looking along forward (+z or -z).
    int Walk(const char* start, Vector3 eye, bool lookBack = false)
    {
        Matrix44 rotation = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        if (lookBack) {
            rotation.m[0][0] = -1.0f;
            rotation.m[2][2] = -1.0f;
        }
        frustum_.SetFromHalfAngles(rotation, eye, 1000.0f, 0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f);
        for (uint32_t i = 0; i < world_->SectorCount(); ++i) {
            world_->SectorAt(i)->sectorFlags &= ~kSectorVisible;
            ClearPortalPassFlags(world_->SectorAt(i));
        }
        sectors_.count = listedSectors_;
        std::memset(static_cast<void*>(records_), 0xA5, sizeof records_);
        walk_.records = records_;
        walk_.sectors = &sectors_;
        walk_.frustum = &frustum_;
        walk_.pool = pool_;
        walk_.camera = {eye, {0.0f, 0.0f, lookBack ? -1.0f : 1.0f, 0.0f}, PortalFacingLimit(1.5707964f, 1.5707964f)};
        return WalkPortalsFrom(Room(start), &walk_);
    }
    // Whether a small sphere at p is visible through the room's record.
    int Sees(const char* room, Vector3 p)
    {
        CQBehaviourRoom* r = Room(room);
        if (r == nullptr || !(r->roomFlags & kRoomReached))
            return -1;
        return pool_->TestSphere(p, 0.1f, records_[r->viewRecord].range, 0, nullptr);
    }

    std::unique_ptr<test_support::BehaviourFixture> behaviours_;
    CQMode_World* world_ = nullptr;
    ViewRecord records_[kViewRecordCount + 1];
    VisibleSectorList sectors_;
    Frustum frustum_;
    VisibilityPlaneSets worldPool_{kWorldVisibilityPlanes};
    // The pool the walk builds in, and the sectors listed before it starts.
    VisibilityPlaneSets* pool_ = &worldPool_;
    int32_t listedSectors_ = 0;
    PortalWalk walk_{};
};

Vector3 P(float x, float y, float z)
{
    return {x, y, z, 1.0f};
}

TEST_F(RoomsPortalsTest, PortalsJoinTheirRoomsAtStageZero)
{
    PortalRecord missing = Opening("Hall", "Nowhere");
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), PortalNode("Door", 0, 0, 10, Opening("Hall", "Gallery")),
                    PortalNode("Gap", 5, 0, 10, missing)}),
              kWorldLoadRunning);
    CQBehaviourRoom* hall = Room("Hall");
    CQBehaviourRoom* gallery = Room("Gallery");
    CQBehaviourPortal* door = Portal("Door");
    ASSERT_NE(hall, nullptr);
    ASSERT_NE(gallery, nullptr);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->roomB, hall);
    EXPECT_EQ(door->roomA, gallery);
    EXPECT_EQ(Portal("Gap")->roomA, nullptr) << "a room hash that names no node leaves that side empty";
    EXPECT_EQ(hall->portalCount, 2);
    EXPECT_EQ(gallery->portalCount, 1);
    EXPECT_EQ(hall->portalCapacity, kDefaultPortalsPerRoom);
    EXPECT_NE(world_->worldFlags & kWorldPortalVisibilityOn, 0u);
    EXPECT_FLOAT_EQ(door->plane.z, -1.0f);
    EXPECT_FLOAT_EQ(door->plane.w, -10.0f);
    EXPECT_FLOAT_EQ(door->corners[2].x, 1.0f);
    EXPECT_FLOAT_EQ(door->corners[2].z, 10.0f);

    EXPECT_EQ(Walk("Hall", P(0, 0, 0)), 2);
    EXPECT_EQ(Sees("Gallery", P(0, 0, 30)), 1);
    EXPECT_EQ(Sees("Gallery", P(8, 0, 30)), 0) << "beside the opening";
    EXPECT_EQ(records_[gallery->viewRecord].entryPortal, door);
    EXPECT_EQ(sectors_.count, 1);
}

struct OneWayCase {
    const char* name;
    bool viewBToA;
    bool viewAToB;
    bool fromHall;
    bool reaches;
};

void PrintTo(const OneWayCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortalDirections : public RoomsPortalsTest, public ::testing::WithParamInterface<OneWayCase> {};

TEST_P(PortalDirections, TheViewPassesOnlyTheWaysTheFlagsAllow)
{
    const OneWayCase& c = GetParam();
    PortalRecord door = Opening("Hall", "Gallery");
    door.viewBToA = c.viewBToA;
    door.viewAToB = c.viewAToB;
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), PortalNode("Door", 0, 0, 10, door)}), kWorldLoadRunning);
    const int used = c.fromHall ? Walk("Hall", P(0, 0, 0)) : Walk("Gallery", P(0, 0, 20), true);
    EXPECT_EQ(used, c.reaches ? 2 : 1);
    EXPECT_EQ((Room(c.fromHall ? "Gallery" : "Hall")->roomFlags & kRoomReached) != 0, c.reaches);
}

INSTANTIATE_TEST_SUITE_P(RoomsPortals, PortalDirections,
                         ::testing::Values(OneWayCase{"both_ways_from_b", true, true, true, true},
                                           OneWayCase{"both_ways_from_a", true, true, false, true},
                                           OneWayCase{"a_to_b_only_from_b", false, true, true, false},
                                           OneWayCase{"a_to_b_only_from_a", false, true, false, true},
                                           OneWayCase{"b_to_a_only_from_a", true, false, false, false},
                                           OneWayCase{"closed_both_ways", false, false, true, false}),
                         test_support::CaseNameFrom(&OneWayCase::name));

TEST_F(RoomsPortalsTest, TwoPathsIntoOneRoomGiveOneRecordWithBothRanges)
{
    PortalRecord left = Opening("Hall", "Gallery");
    PortalRecord right = Opening("Hall", "Gallery");
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), PortalNode("Left", -3, 0, 10, left),
                    PortalNode("Right", 3, 0, 10, right)}),
              kWorldLoadRunning);
    EXPECT_EQ(Walk("Hall", P(0, 0, 0)), 2);
    CQBehaviourRoom* gallery = Room("Gallery");
    EXPECT_EQ(records_[gallery->viewRecord].paths, 2);
    EXPECT_EQ(Sees("Gallery", P(-6, 0, 20)), 1) << "through the left opening";
    EXPECT_EQ(Sees("Gallery", P(6, 0, 20)), 1) << "through the right opening";
    EXPECT_EQ(Sees("Gallery", P(0, 0, 20)), 0) << "behind the wall between them";
}

TEST_F(RoomsPortalsTest, ALoopOfPortalsEndsOnTheInWalkFlag)
{
    // Hall -> Gallery -> Attic -> Hall, every opening in view of the camera.
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), RoomNode("Attic"),
                    PortalNode("One", 0, 0, 10, Opening("Hall", "Gallery")),
                    PortalNode("Two", 0, 0, 20, Opening("Gallery", "Attic")),
                    PortalNode("Three", 0, 0, 30, Opening("Attic", "Hall"))}),
              kWorldLoadRunning);
    EXPECT_EQ(Walk("Hall", P(0, 0, 0)), 3);
    EXPECT_EQ(records_[Room("Hall")->viewRecord].paths, 2) << "the loop reaches the hall once more and stops";
    for (const char* name : {"One", "Two", "Three"})
        EXPECT_EQ(Portal(name)->portalFlags & kPortalInWalk, 0u) << name;
}

TEST_F(RoomsPortalsTest, MoreRoomsThanRecordsStopTheWalkAtTheLastRecord)
{
    std::vector<NodeRecord> nodes;
    const int rooms = kViewRecordCount + 8;
    for (int i = 0; i < rooms; ++i)
        nodes.push_back(RoomNode("R" + std::to_string(i)));
    for (int i = 0; i + 1 < rooms; ++i)
        nodes.push_back(PortalNode("P" + std::to_string(i), 0, 0, 10.0f * float(i + 1),
                                   Opening("R" + std::to_string(i), "R" + std::to_string(i + 1))));
    ASSERT_EQ(Load(nodes), kWorldLoadRunning);
    ViewRecord guard;
    std::memset(static_cast<void*>(&guard), 0xA5, sizeof guard);
    EXPECT_EQ(Walk("R0", P(0, 0, 0)), kViewRecordCount);
    EXPECT_EQ(std::memcmp(&records_[kViewRecordCount], &guard, sizeof guard), 0) << "nothing past the records";
    EXPECT_EQ(Room("R31")->viewRecord, kViewRecordCount - 1);
    EXPECT_EQ(Room("R32")->roomFlags & kRoomReached, 0u);
}

struct PlanePoolCase {
    const char* name;
    int capacity;
    bool hallLimitedToTheView;  // else its range is empty and shows everything
    bool galleryReached;
};

void PrintTo(const PlanePoolCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.capacity << " planes)";
}

class PlanePoolSizes : public RoomsPortalsTest, public ::testing::WithParamInterface<PlanePoolCase> {};

TEST_P(PlanePoolSizes, APortalWhoseVolumeDoesNotFitIsSkippedAndNothingIsWrittenPastThePool)
{
    const PlanePoolCase& c = GetParam();
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), PortalNode("Door", 0, 0, 10, Opening("Hall", "Gallery"))}),
              kWorldLoadRunning);
    VisibilityPlaneSets small(c.capacity);
    pool_ = &small;
    const int reached = Walk("Hall", P(0, 0, 0));
    EXPECT_LE(small.used, small.capacity);
    EXPECT_EQ(reached, c.galleryReached ? 2 : 1);
    EXPECT_EQ((Room("Gallery")->roomFlags & kRoomReached) != 0, c.galleryReached);
    EXPECT_EQ(Sees("Hall", P(0, 0, 5)), 1);
    // Behind the camera: outside the view, unless the range is empty and shows everything.
    EXPECT_EQ(Sees("Hall", P(0, 0, -5)), c.hallLimitedToTheView ? 0 : 1);
    pool_ = &worldPool_;
}

INSTANTIATE_TEST_SUITE_P(RoomsPortals, PlanePoolSizes,
                         ::testing::Values(PlanePoolCase{"no_storage", 0, false, false},
                                           PlanePoolCase{"room_for_the_view_only", 6, true, false},
                                           PlanePoolCase{"the_worlds_pool", kWorldVisibilityPlanes, true, true}),
                         test_support::CaseNameFrom(&PlanePoolCase::name));

TEST_F(RoomsPortalsTest, AFullVisibleSectorListTakesNoMoreButTheSectorIsStillMarked)
{
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), PortalNode("Door", 0, 0, 10, Opening("Hall", "Gallery"))}),
              kWorldLoadRunning);
    for (VisibleSectorEntry& entry : sectors_.entries)
        entry = {0.0f, 0, nullptr, 0};
    listedSectors_ = kVisibleSectorCapacity;
    EXPECT_EQ(Walk("Hall", P(0, 0, 0)), 2) << "the rooms are still reached";
    listedSectors_ = 0;
    EXPECT_EQ(sectors_.count, kVisibleSectorCapacity);
    for (const VisibleSectorEntry& entry : sectors_.entries)
        EXPECT_EQ(entry.sector, nullptr);
    EXPECT_NE(world_->SectorAt(0)->sectorFlags & kSectorVisible, 0u) << "marked as listed for the pass";
}

struct OverrideCase {
    const char* name;
    bool block;
    bool keepsOwnStates;  // node flag 0x4000000
    bool portalSetsStates;
};

void PrintTo(const OverrideCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortalStateOverride : public RoomsPortalsTest, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(PortalStateOverride, TheQuadSetsItsOwnStatesOnlyWhenTheNodeAppliesNone)
{
    const OverrideCase& c = GetParam();
    PortalRecord ranged = Opening("Hall", "Gallery");
    ranged.farDistance = 5.0f;
    ranged.nearDistance = 2.0f;
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), PortalNode("Door", 0, 0, 10, ranged)}), kWorldLoadRunning);
    CQBehaviourPortal* door = Portal("Door");
    door->UpdateFadeAt(50.0f * 50.0f);
    CQWorldNode* node = world_->FindNodeByHash(HashName("Door"));
    NodeRenderItem* info = node->GetOrCreateRenderInfo();
    ASSERT_NE(info, nullptr);
    int block = 0;  // stands for the rendering behaviours' block
    info->renderStateOverride = c.block ? &block : nullptr;
    const uint32_t savedFlags = node->Flags();
    node->Flags() = c.keepsOwnStates ? savedFlags | kNodeOwnRenderStates : savedFlags & ~kNodeOwnRenderStates;
    const int savedCull = bdGetRenderState(kRsCullMode);
    const int savedLighting = bdGetRenderState(kRsLighting);
    const int savedDepthWrite = bdGetRenderState(kRsDepthWrite);
    bdSetRenderState(kRsCullMode, 1, 0);
    bdSetRenderState(kRsLighting, 1, 0);
    bdSetRenderState(kRsDepthWrite, 0, 0);

    test_support::RenderBehaviourRecorder recorder;
    door->DrawOpaque();
    const int cull = bdGetRenderState(kRsCullMode);
    const int lighting = bdGetRenderState(kRsLighting);
    const int depthWrite = bdGetRenderState(kRsDepthWrite);
    bdSetRenderState(kRsCullMode, savedCull, 0);
    bdSetRenderState(kRsLighting, savedLighting, 0);
    bdSetRenderState(kRsDepthWrite, savedDepthWrite, 0);
    info->renderStateOverride = nullptr;
    node->Flags() = savedFlags;

    EXPECT_EQ(cull, c.portalSetsStates ? 0 : 1);
    EXPECT_EQ(lighting, c.portalSetsStates ? 0 : 1);
    EXPECT_EQ(depthWrite, c.portalSetsStates ? 1 : 0);
    if (c.block) {
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].what, "override");
        EXPECT_EQ(recorder.calls[0].block, &block);
    } else {
        EXPECT_TRUE(recorder.calls.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(RoomsPortals, PortalStateOverride,
                         ::testing::Values(OverrideCase{"neither_block_nor_flag", false, false, true},
                                           OverrideCase{"node_keeps_its_own_states", false, true, false},
                                           OverrideCase{"block_applied", true, false, false},
                                           OverrideCase{"block_applied_with_the_flag", true, true, false}),
                         test_support::CaseNameFrom(&OverrideCase::name));

TEST_F(RoomsPortalsTest, ClosedAndOccludedPortalsBlockTheView)
{
    PortalRecord ranged = Opening("Hall", "Gallery");
    ranged.farDistance = 5.0f;
    ranged.nearDistance = 2.0f;
    ranged.colour[0] = 100;
    RoomRecord hall;
    OccluderRecord screen;
    screen.position[0] = 8.0f;
    screen.position[2] = 5.0f;
    screen.width = 4.0f;
    screen.height = 4.0f;
    hall.occluders = {screen};
    ASSERT_EQ(Load({RoomNode("Hall", hall), RoomNode("Gallery"), RoomNode("Store"),
                    PortalNode("Door", 0, 0, 10, ranged), PortalNode("Hatch", 8, 0, 10, Opening("Hall", "Store"))}),
              kWorldLoadRunning);
    CQBehaviourPortal* door = Portal("Door");
    ASSERT_NE(door->fadeQuad, nullptr);
    door->UpdateFadeAt(3.0f * 3.0f);
    EXPECT_EQ(door->portalFlags & kPortalClosed, 0u);
    EXPECT_EQ(door->alpha, 127 / 3);
    EXPECT_EQ(Walk("Hall", P(0, 0, 0)), 3) << "open: the gallery and the store";
    door->UpdateFadeAt(50.0f * 50.0f);
    EXPECT_NE(door->portalFlags & kPortalClosed, 0u);
    EXPECT_EQ(door->alpha, 127);
    // 127 is full strength and the colour's 0-127 channels double on the device.
    EXPECT_EQ(door->fadeQuad[0].colour >> 24, 255u);
    EXPECT_EQ((door->fadeQuad[0].colour >> 16) & 0xFF, 200u);

    // The hatch lies in the screen's shadow seen from x = 8.
    EXPECT_EQ(Walk("Hall", P(0, 0, 0)), 2);
    EXPECT_EQ(Room("Gallery")->roomFlags & kRoomReached, 0u);
    EXPECT_EQ(Room("Store")->roomFlags & kRoomReached, kRoomReached);
    EXPECT_EQ(Walk("Hall", P(8, 0, 0)), 1);
    EXPECT_NE(Portal("Hatch")->portalFlags & kPortalOccluded, 0u);
}

TEST_F(RoomsPortalsTest, AFullPortalTableTakesNoMore)
{
    std::vector<NodeRecord> nodes = {RoomNode("Hall"), RoomNode("Gallery")};
    for (int i = 0; i < kDefaultPortalsPerRoom + 3; ++i)
        nodes.push_back(PortalNode("P" + std::to_string(i), float(3 * i), 0, 10, Opening("Hall", "Gallery")));
    ASSERT_EQ(Load(nodes), kWorldLoadRunning);
    EXPECT_EQ(Room("Hall")->portalCount, kDefaultPortalsPerRoom);
    EXPECT_EQ(Room("Gallery")->portalCount, kDefaultPortalsPerRoom);
}

struct CrossingCase {
    const char* name;
    bool passAToB;
    bool passBToA;
    float from[3];
    float to[3];
    const char* start;
    const char* result;  // null: no crossing
};

void PrintTo(const CrossingCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortalCrossings : public RoomsPortalsTest, public ::testing::WithParamInterface<CrossingCase> {};

TEST_P(PortalCrossings, ANodeChangesRoomOnlyThroughAPassablePortal)
{
    const CrossingCase& c = GetParam();
    PortalRecord door = Opening("Hall", "Gallery");
    door.passAToB = c.passAToB;
    door.passBToA = c.passBToA;
    door.rectangles[1][2] = 0.5f;  // the crossing opening is narrower than the visible one
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), PortalNode("Door", 0, 0, 10, door)}), kWorldLoadRunning);
    CQBehaviourPortal* found = nullptr;
    CQBehaviourRoom* entered = Room(c.start)->FindPortalCrossing(P(c.from[0], c.from[1], c.from[2]),
                                                                 P(c.to[0], c.to[1], c.to[2]), &found, true, true);
    EXPECT_EQ(entered, c.result != nullptr ? Room(c.result) : nullptr);
    EXPECT_EQ(found, c.result != nullptr ? Portal("Door") : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    RoomsPortals, PortalCrossings,
    ::testing::Values(CrossingCase{"b_to_a_passable", true, true, {0, 0, 5}, {0, 0, 15}, "Hall", "Gallery"},
                      CrossingCase{"a_to_b_passable", true, true, {0, 0, 15}, {0, 0, 5}, "Gallery", "Hall"},
                      CrossingCase{"a_to_b_without_0x200", false, true, {0, 0, 15}, {0, 0, 5}, "Gallery", nullptr},
                      CrossingCase{"b_to_a_without_0x2", true, false, {0, 0, 5}, {0, 0, 15}, "Hall", nullptr},
                      CrossingCase{"outside_the_crossing_opening", true, true, {0.8f, 0, 5}, {0.8f, 0, 15}, "Hall",
                                   nullptr},
                      CrossingCase{"not_reaching_the_plane", true, true, {0, 0, 5}, {0, 0, 9}, "Hall", nullptr}),
    test_support::CaseNameFrom(&CrossingCase::name));

TEST_F(RoomsPortalsTest, ACameraOnThePlaneTakesItsSideFromItsViewDirection)
{
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), PortalNode("Door", 0, 0, 10, Opening("Hall", "Gallery"))}),
              kWorldLoadRunning);
    CQBehaviourPortal* door = Portal("Door");
    ViewRecord record{};
    Frustum wide;
    Matrix44 rotation = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    wide.SetFromHalfAngles(rotation, P(0, 0, 0), 1000.0f, 0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f);
    for (int i = 0; i < 6; ++i)
        wide.planes[i].w -= 100.0f;
    PortalCamera towardGallery = {P(0, 0, 10), {0, 0, 1, 0}, PortalFacingLimit(1.5707964f, 1.5707964f)};
    PortalCamera towardHall = {P(0, 0, 10), {0, 0, -1, 0}, PortalFacingLimit(1.5707964f, 1.5707964f)};
    door->ClipView(record, wide, towardGallery);
    EXPECT_EQ(door->portalFlags & kPortalCameraOnB, 0u) << "looking along -n: the negative side";
    door->ClipView(record, wide, towardHall);
    EXPECT_NE(door->portalFlags & kPortalCameraOnB, 0u);
}

TEST_F(RoomsPortalsTest, TheVisibilityPassWalksFromTheCurrentRoom)
{
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), RoomNode("Attic"),
                    PortalNode("Door", 0, 0, 10, Opening("Hall", "Gallery")),
                    PortalNode("Hatch", 0, 0, 20, Opening("Gallery", "Attic"))}),
              kWorldLoadRunning);
    auto visibility = std::make_unique<WorldVisibility>();
    Matrix44 rotation = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Frustum view;
    view.SetFromHalfAngles(rotation, P(0, 0, 0), 1000.0f, 0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f);
    const PortalCamera camera = {P(0, 0, 0), {0, 0, 1, 0}, PortalFacingLimit(1.5707964f, 1.5707964f)};

    world_->currentRoom = Room("Gallery");
    ComputeWorldVisibility(world_, visibility.get(), view, camera, 13);
    EXPECT_EQ(world_->frameTag, 13 & 7);
    EXPECT_NE(world_->worldFlags & kWorldVisibilityPending, 0u);
    EXPECT_EQ(visibility->recordCount, 2) << "the gallery and the attic beyond it";
    EXPECT_EQ(visibility->records[0].room, Room("Gallery"));
    EXPECT_EQ(visibility->sectors.count, 1);
    EXPECT_EQ(Room("Hall")->roomFlags & kRoomReached, 0u);

    world_->currentRoom = Room("Hall");
    ComputeWorldVisibility(world_, visibility.get(), view, camera, 14);
    EXPECT_EQ(visibility->recordCount, 3) << "a new pass clears the marks of the last";
    EXPECT_EQ(visibility->pool.TestSphere(P(0, 0, 30), 0.1f, visibility->records[Room("Attic")->viewRecord].range, 0,
                                          nullptr),
              1);

    world_->worldFlags &= ~kWorldPortalVisibilityOn;
    ComputeWorldVisibility(world_, visibility.get(), view, camera, 15);
    EXPECT_EQ(visibility->recordCount, 0) << "without portal visibility nothing is walked";
}

// The walk as the visibility pool's task, on a worker, finds what the main thread finds.
TEST_F(RoomsPortalsTest, TheStaticVisibilityTaskWalksAsTheMainThreadDoes)
{
    ASSERT_EQ(bkInitThreads(), 1);
    ASSERT_EQ(bkInitTasks(256, 64, 7), 1);
    ASSERT_EQ(bkCreateTaskPool(kVisibilityTaskPool, kOtherTaskPoolSlots), 1);
    TaskWorkerManager* manager = bkGetWorkerManager();
    bkSetWantedWorkers(manager, 2);
    test_support::RunBounded([manager] { bkUpdateWorkers(manager); });
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), RoomNode("Attic"),
                    PortalNode("Door", 0, 0, 10, Opening("Hall", "Gallery")),
                    PortalNode("Hatch", 0, 0, 20, Opening("Gallery", "Attic"))}),
              kWorldLoadRunning);
    ASSERT_NE(world_->staticVisibilityTask, nullptr);
    struct Seen {
        int count;
        std::vector<CQBehaviour*> rooms;
    };
    auto seen = [this] {
        Seen result{world_->visibility->recordCount, {}};
        for (int i = 0; i < result.count; ++i)
            result.rooms.push_back(world_->visibility->records[i].room);
        return result;
    };
    for (const char* start : {"Hall", "Gallery", "Attic"}) {
        world_->currentRoom = Room(start);
        world_->ComputeVisibility(0);
        const Seen inline_ = seen();
        world_->worldFlags &= ~kWorldVisibilityPending;
        world_->visibility->recordCount = -1;
        ASSERT_EQ(world_->StartStaticVisibility(), world_) << start;
        ASSERT_TRUE(test_support::WaitUntil([] { return bkIsTaskPoolDone(kVisibilityTaskPool) != 0; })) << start;
        world_->FinishStaticVisibility();
        const Seen tasked = seen();
        EXPECT_EQ(tasked.count, inline_.count) << start;
        EXPECT_EQ(tasked.rooms, inline_.rooms) << start;
        EXPECT_NE(world_->worldFlags & kWorldVisibilityPending, 0u) << "the results wait for the gather";
        world_->worldFlags &= ~kWorldVisibilityPending;
    }
    world_->ReleaseStaticVisibilityTask(1);
    test_support::RunBounded([] {
        bkShutdownTasks();
        bkShutdownThreads();
    });
}

TEST_F(RoomsPortalsTest, TheCameraChangesRoomThroughPassablePortalsOnce)
{
    PortalRecord wall = Opening("Gallery", "Attic");
    wall.passAToB = false;
    wall.passBToA = false;
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), RoomNode("Attic"),
                    PortalNode("Door", 0, 0, 10, Opening("Hall", "Gallery")), PortalNode("Wall", 0, 0, 20, wall)}),
              kWorldLoadRunning);
    auto visibility = std::make_unique<WorldVisibility>();
    world_->currentRoom = Room("Hall");
    TrackWorldCameraRoom(world_, visibility.get(), P(0, 0, 15));
    EXPECT_EQ(world_->currentRoom, Room("Hall")) << "no stored position yet: nothing is crossed";
    EXPECT_FLOAT_EQ(world_->cameraPosition.z, 15.0f);

    world_->cameraPosition = P(0, 0, 5);
    TrackWorldCameraRoom(world_, visibility.get(), P(0, 0, 25));
    EXPECT_EQ(world_->currentRoom, Room("Gallery")) << "through the door, stopped by the wall";
    EXPECT_EQ(visibility->lastCrossedPortal, Portal("Door"));
    TrackWorldCameraRoom(world_, visibility.get(), P(0, 0, 5));
    EXPECT_EQ(world_->currentRoom, Room("Gallery")) << "the portal crossed last is not crossed at once";
    world_->worldFlags &= ~kWorldCameraRoomTracking;
    world_->cameraPosition = P(0, 0, 15);
    visibility->lastCrossedPortal = nullptr;
    TrackWorldCameraRoom(world_, visibility.get(), P(0, 0, 5));
    EXPECT_EQ(world_->currentRoom, Room("Gallery")) << "tracking off";
    world_->worldFlags |= kWorldCameraRoomTracking;
    TrackWorldCameraRoom(world_, visibility.get(), P(0, 0, 5));
    EXPECT_EQ(world_->currentRoom, Room("Hall"));
}

TEST_F(RoomsPortalsTest, AfterItsSectorPassesTheWorldFollowsTheCurrentCamera)
{
    ASSERT_EQ(Load({RoomNode("Hall"), RoomNode("Gallery"), PortalNode("Door", 0, 0, 10, Opening("Hall", "Gallery"))}),
              kWorldLoadRunning);
    world_->AllocateVisibility();
    world_->currentRoom = Room("Hall");
    CQCamera camera("Follower");
    CQCamera* saved = g_currentCamera;
    g_currentCamera = nullptr;
    world_->PostSectorUpdate();
    EXPECT_EQ(world_->cameraPosition.z, kUnknownPosition) << "no current camera: nothing is tracked";

    g_currentCamera = &camera;
    struct Step {
        float z;
        const char* room;
    };
    // The first position is only stored; the way back is the portal just crossed.
    const Step steps[] = {{5, "Hall"}, {15, "Gallery"}, {5, "Gallery"}};
    for (const Step& step : steps) {
        camera.OwnTransform().SetPositionXYZ(0, 0, step.z);
        camera.flags |= kCameraViewDirty;
        world_->PostSectorUpdate();
        EXPECT_EQ(world_->currentRoom, Room(step.room)) << "at z " << step.z;
        EXPECT_FLOAT_EQ(world_->cameraPosition.z, step.z);
    }
    g_currentCamera = saved;
}

// Without a current room the stored eye, which the sector passes fade and cull by, still
// follows the camera: a world without rooms, and one whose rooms the camera is in none of,
// with room tracking on or off.
struct RoomlessEyeCase {
    const char* name;
    bool rooms;
    bool tracking;
};
void PrintTo(const RoomlessEyeCase& c, std::ostream* out)
{
    *out << c.name;
}

class RoomlessEye : public RoomsPortalsTest, public ::testing::WithParamInterface<RoomlessEyeCase> {};

TEST_P(RoomlessEye, TheStoredEyeFollowsTheCurrentCamera)
{
    const RoomlessEyeCase& c = GetParam();
    std::vector<NodeRecord> nodes;
    if (c.rooms)
        nodes = {RoomNode("Hall"), RoomNode("Gallery"), PortalNode("Door", 0, 0, 10, Opening("Hall", "Gallery"))};
    ASSERT_EQ(Load(nodes), kWorldLoadRunning);
    world_->AllocateVisibility();
    world_->currentRoom = nullptr;
    if (c.tracking)
        world_->worldFlags |= kWorldCameraRoomTracking;
    else
        world_->worldFlags &= ~kWorldCameraRoomTracking;
    CQCamera camera("Follower");
    CQCamera* saved = g_currentCamera;
    g_currentCamera = &camera;
    // The first position is taken at once (nothing is waited for), then every move.
    const float positions[][3] = {{960, 540, -1300}, {960, 540, 15}, {-3, 7, 25}};
    for (const auto& at : positions) {
        camera.OwnTransform().SetPositionXYZ(at[0], at[1], at[2]);
        camera.flags |= kCameraViewDirty;
        world_->PostSectorUpdate();
        EXPECT_FLOAT_EQ(world_->cameraPosition.x, at[0]);
        EXPECT_FLOAT_EQ(world_->cameraPosition.y, at[1]);
        EXPECT_FLOAT_EQ(world_->cameraPosition.z, at[2]);
        EXPECT_EQ(world_->currentRoom, nullptr) << "no room is made current";
    }
    g_currentCamera = saved;
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomlessEye,
                         ::testing::Values(RoomlessEyeCase{"NoRooms", false, false},
                                           RoomlessEyeCase{"NoRoomsTracking", false, true},
                                           RoomlessEyeCase{"RoomsNoneCurrent", true, false},
                                           RoomlessEyeCase{"RoomsNoneCurrentTracking", true, true}),
                         [](const ::testing::TestParamInfo<RoomlessEyeCase>& info) {
                             return std::string(info.param.name);
                         });

// A simulation whose collision tree records the nodes made in it and given back.
class RecordingTree : public BehaviourSimulationBase {
public:
    struct Made {
        uint32_t kindFlags;
        int32_t parent;
        CQBehaviour* owner;
    };
    RecordingTree() : BehaviourSimulationBase(nullptr) {}
    int32_t AddCollisionNode(uint32_t kindFlags, int32_t parent, CQBehaviour* owner) override
    {
        made.push_back({kindFlags, parent, owner});
        return int32_t(100 + made.size());
    }
    void RemoveCollisionNode(int32_t handle) override { removed.push_back(handle); }
    std::vector<Made> made;
    std::vector<int32_t> removed;
};

class CollisionGroup : public CollisionNodeBase {
public:
    explicit CollisionGroup(int32_t handle) : CollisionNodeBase(nullptr), handle_(handle) {}
    int32_t ShapeHandle() const override { return handle_; }

private:
    int32_t handle_;
};

constexpr int32_t kNoGroup = -2;

struct RoomVolumeCase {
    const char* name;
    bool simulation;        // the sector holds a simulation
    int32_t roomGroup;      // the room node's collision group, or kNoGroup
    int32_t ancestorGroup;  // the collision group of the node above the room's parent, or kNoGroup
    bool ownSimulation;     // the room has a simulation of its own
    int32_t loadStage;
    bool made;
    int32_t parent;  // where the volume goes
};

void PrintTo(const RoomVolumeCase& c, std::ostream* os)
{
    *os << c.name;
}

class RoomVolumes : public RoomsPortalsTest, public ::testing::WithParamInterface<RoomVolumeCase> {};

TEST_P(RoomVolumes, ARoomVolumeGoesUnderTheNearestCollisionGroup)
{
    const RoomVolumeCase& c = GetParam();
    NodeRecord wing;
    wing.name = "Wing";
    NodeRecord bay;
    bay.name = "Bay";
    bay.children = {RoomNode("Hall")};
    wing.children = {bay};
    NodeRecord physics;
    physics.name = "Physics";
    ASSERT_EQ(Load({wing, physics}), kWorldLoadRunning);
    CQBehaviourRoom* hall = Room("Hall");
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall->roomVolume, -1) << "the world's first stages make no volumes";
    auto* tree = new RecordingTree;
    if (c.simulation)
        world_->FindNodeByHash(HashName("Physics"))->AddBehaviour(tree);
    if (c.roomGroup != kNoGroup)
        hall->node->AddBehaviour(new CollisionGroup(c.roomGroup));
    if (c.ancestorGroup != kNoGroup)
        world_->FindNodeByHash(HashName("Wing"))->AddBehaviour(new CollisionGroup(c.ancestorGroup));
    if (c.ownSimulation)
        hall->simulation = tree;
    world_->loadStage = c.loadStage;

    hall->CreateRoomVolume(world_);
    ASSERT_EQ(tree->made.size(), c.made ? 1u : 0u);
    if (c.made) {
        EXPECT_EQ(tree->made[0].kindFlags, kRoomVolumeKindFlags);
        EXPECT_EQ(tree->made[0].parent, c.parent);
        EXPECT_EQ(tree->made[0].owner, hall);
        EXPECT_EQ(hall->roomVolume, 101);
        hall->CreateRoomVolume(world_);
        EXPECT_EQ(tree->removed, (std::vector<int32_t>{101})) << "made again: the old volume goes first";
        EXPECT_EQ(hall->roomVolume, 102);
    }
    EXPECT_EQ(hall->roomVolume != -1, c.made);
    hall->ReleaseRoomVolume();
    hall->ReleaseRoomVolume();
    EXPECT_EQ(hall->roomVolume, -1);
    EXPECT_EQ(tree->removed.size(), c.made ? 2u : 0u) << "each volume is given back once";
    hall->simulation = nullptr;
    if (!c.simulation)
        delete tree;
}

INSTANTIATE_TEST_SUITE_P(
    RoomsPortals, RoomVolumes,
    ::testing::Values(
        RoomVolumeCase{"under_the_sectors_node", true, kNoGroup, kNoGroup, false, kWorldLastStage + 1, true, -1},
        RoomVolumeCase{"under_the_rooms_own_group", true, 70, 80, false, kWorldLastStage + 1, true, 70},
        RoomVolumeCase{"under_an_ancestors_group", true, kNoGroup, 80, false, kWorldLastStage + 1, true, 80},
        RoomVolumeCase{"room_with_its_own_simulation", true, kNoGroup, kNoGroup, true, kWorldLastStage + 1, false,
                       0},
        RoomVolumeCase{"sector_without_collision", false, kNoGroup, kNoGroup, false, kWorldLastStage + 1, false, 0},
        RoomVolumeCase{"world_at_an_early_stage", true, kNoGroup, kNoGroup, false, kRoomVolumeFirstStage - 1, false,
                       0}),
    test_support::CaseNameFrom(&RoomVolumeCase::name));

TEST_F(RoomsPortalsTest, ARoomMadeInARunningWorldRegistersItsVolumeUntilItLeaves)
{
    NodeRecord physics;
    physics.name = "Physics";
    ASSERT_EQ(Load({physics, RoomNode("Hall")}), kWorldLoadRunning);
    auto* tree = new RecordingTree;
    world_->FindNodeByHash(HashName("Physics"))->AddBehaviour(tree);

    // A room joining a loaded node passes the node's stages at once.
    CQWorldNode* annexNode = world_->FindNodeByHash(HashName("Physics"));
    auto* annex = new CQBehaviourRoom(nullptr);
    annexNode->AddBehaviour(annex);
    ASSERT_EQ(tree->made.size(), 1u);
    EXPECT_EQ(tree->made[0].owner, annex);
    EXPECT_EQ(annex->roomVolume, 101);
    annex->OnStageReset(0);
    EXPECT_EQ(annex->roomVolume, -1);

    CQBehaviourRoom* hall = Room("Hall");
    hall->CreateRoomVolume(world_);
    ASSERT_NE(hall->roomVolume, -1);
    const int32_t volume = hall->roomVolume;
    hall->OnRemoveFromWorld(world_);
    EXPECT_EQ(hall->roomVolume, -1);
    EXPECT_EQ(tree->removed, (std::vector<int32_t>{101, volume}));
    annexNode->RemoveBehaviour(annex, 1, 1);
}

class RoomListsTest : public RoomsPortalsTest {
protected:
    void SetUp() override
    {
        RoomsPortalsTest::SetUp();
        features_ = std::make_unique<feature_test::ScopedTestFeatures>();
    }
    // The rooms' lists are destroyed with the world, while their features are known.
    void TearDown() override
    {
        ReleaseWorld();
        features_.reset();
        RoomsPortalsTest::TearDown();
    }

    std::unique_ptr<feature_test::ScopedTestFeatures> features_;

    std::vector<std::string> Calls(const char* prefix)
    {
        std::vector<std::string> out;
        for (const std::string& call : feature_test::TheLog().calls)
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        return out;
    }
};

TEST_F(RoomListsTest, ChangingTheCurrentRoomRunsTheOldRoomsExitListThenTheNewRoomsEnterList)
{
    RoomRecord hall;
    hall.enterList = {Fires(1)};
    hall.exitList = {Fires(2)};
    RoomRecord gallery;
    gallery.enterList = {Fires(3)};
    gallery.exitList = {Fires(4), Fires(5)};
    ASSERT_EQ(Load({RoomNode("Hall", hall), RoomNode("Gallery", gallery),
                    PortalNode("Door", 0, 0, 10, Opening("Hall", "Gallery"))}),
              kWorldLoadRunning);
    ASSERT_NE(Room("Hall")->enterList, nullptr);
    std::vector<std::string> bound = Calls("activate");
    std::sort(bound.begin(), bound.end());
    EXPECT_EQ(bound, (std::vector<std::string>{"activate 1", "activate 2", "activate 3", "activate 4", "activate 5"}))
        << "both lists of both rooms are bound at stage 0";
    EXPECT_TRUE(Calls("fire").empty());

    auto visibility = std::make_unique<WorldVisibility>();
    world_->currentRoom = Room("Hall");
    world_->cameraPosition = P(0, 0, 5);
    feature_test::TheLog() = {};
    TrackWorldCameraRoom(world_, visibility.get(), P(0, 0, 15));
    ASSERT_EQ(world_->currentRoom, Room("Gallery"));
    EXPECT_EQ(Calls("fire"), (std::vector<std::string>{"fire 2", "fire 3"}));

    struct Step {
        const char* room;  // null: no room
        int changed;
        std::vector<std::string> fired;
    };
    const Step steps[] = {
        {"Gallery", 0, {}},
        {"Hall", 1, {"fire 4", "fire 5", "fire 1"}},
        {nullptr, 1, {"fire 2"}},
        {"Gallery", 1, {"fire 3"}},
    };
    for (const Step& step : steps) {
        feature_test::TheLog() = {};
        CQBehaviourRoom* room = step.room != nullptr ? Room(step.room) : nullptr;
        EXPECT_EQ(ChangeCurrentRoom(world_, room), step.changed) << (step.room ? step.room : "none");
        EXPECT_EQ(world_->currentRoom, room);
        EXPECT_EQ(Calls("fire"), step.fired) << (step.room ? step.room : "none");
    }
}

} // namespace
} // namespace resource_tests
