// Placement in a world loaded from the world writer's file: a node placed at a node of another
// sector joins it there with its subtree, the name tree finds it in its new sector, a node
// placed into a sector alone joins its top level, and the world runs and unloads after.

#include "world_modes_fixture.h"

#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"

namespace resource_tests {
namespace {

const char kTwoQuays[] =
    "world\n"
    "sector World\n"
    "node - marker Quay 1 0 3\n"
    "node Quay marker Crate 1 0 0\n"
    "sector Dock\n"
    "node - marker Bollard 5 0 0\n"
    "node - dummy Buoy 9 0 0\n";

class LoadedWorldPlacement : public WorldModesTest {};

TEST_F(LoadedWorldPlacement, PlacedNodesJoinTheSectorOfWhereTheyArePlaced)
{
    AddWorld("quays", kTwoQuays);
    auto* world = new CQMode_World(0, "quays");
    world->SetWorldName("quays", nullptr, 0);
    world->AddRef();
    ASSERT_EQ(modeStack_->QueuePushMode(nullptr, world, kModePushAbove, 0), 1);
    ASSERT_TRUE(RunUntil([&] { return world->LoadState() == kWorldLoadRunning; }));
    CQSector* home = world->FindSectorByName("World");
    CQSector* dock = world->FindSectorByName("Dock");
    ASSERT_NE(home, nullptr);
    ASSERT_NE(dock, nullptr);
    CQWorldNode* quay = world->FindNodeByName("Quay", nullptr);
    CQWorldNode* crate = world->FindNodeByName("Crate", nullptr);
    CQWorldNode* bollard = world->FindNodeByName("Bollard", nullptr);
    ASSERT_NE(quay, nullptr);
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(bollard, nullptr);
    ASSERT_NE(quay->GetTransform(1), nullptr);

    const Vector3 there = {5.0f, 0.0f, 2.0f, 1.0f};
    EXPECT_EQ(quay->PlaceAt(&there, nullptr, bollard, nullptr, 1), 1);
    CQSector* found = nullptr;
    EXPECT_EQ(world->FindNodeByName("Quay", &found), quay);
    EXPECT_EQ(found, dock);
    EXPECT_EQ(bollard->NextSibling(), quay->Handle()) << "right after the node it was placed at";
    EXPECT_EQ(world->FindNodeByName("Crate", &found), crate);
    EXPECT_EQ(found, dock) << "its child came along";
    EXPECT_EQ(crate->Parent(), quay->Handle());
    EXPECT_EQ(home->firstTopLevel, nullptr) << "the home sector is left empty";

    EXPECT_EQ(quay->PlaceAt(nullptr, nullptr, nullptr, home, 1), 1);
    EXPECT_EQ(world->FindNodeByName("Quay", &found), quay);
    EXPECT_EQ(found, home);
    EXPECT_EQ(home->firstTopLevel, quay);
    EXPECT_FLOAT_EQ(quay->GetTransform(1)->position.z, 2.0f) << "a sector alone keeps the place";

    // The world goes on running its frames and unloads with the nodes where they are now.
    EXPECT_FALSE(RunUntil([&] { return world->LoadState() != kWorldLoadRunning; }, 3));
    Remove(world);
    EXPECT_FALSE(OnStack(world));
    EXPECT_EQ(world->SectorCount(), 0u);
    EXPECT_EQ(world->Release(), 0);
}

} // namespace
} // namespace resource_tests
