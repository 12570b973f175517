// A sector's package through the real package handler: wanted and released, always wanted,
// loaded tests with and without per-sector packages, and a sector that moved to another
// world still following its home world.

#include "../resources/resource_fixture.h"

#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "support/test_world.h"

#include <cstdio>

namespace resource_tests {
namespace {

using test_support::TestWorld;

Bytes OneTablePackage()
{
    test_support::PackageWriter writer;
    writer.Add("labels", "STAB", BuildStringTable({{1, u"Quay", "quay"}}));
    return writer.Build();
}

class SectorPackageTest : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        world_ = new TestWorld("Harbour");
        std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "Harbour");
        world_->worldFlags = kWorldPerSectorPackages;
        first_ = world_->MakeSector("Main", 0);
        dock_ = world_->MakeSector("Dock", 0);
        first_->BuildPackageName();
        dock_->BuildPackageName();
        loader_->files["harbour_main"] = OneTablePackage();
        loader_->files["harbour_dock"] = OneTablePackage();
    }
    void TearDown() override
    {
        delete world_;
        ResourceTest::TearDown();
    }

    static int RequestPriority(const PackageRecord* record, const PackageOwner* owner)
    {
        for (const PackageRequest& request : record->requests)
            if (request.owner == owner)
                return request.priority;
        return -1;
    }

    TestWorld* world_ = nullptr;
    CQSector* first_ = nullptr;
    CQSector* dock_ = nullptr;
};

TEST_F(SectorPackageTest, AWantedSectorRequestsItsPackageAndForgetsItWhenNoLongerWanted)
{
    EXPECT_STREQ(dock_->packageName, "harbour_dock");
    EXPECT_FALSE(dock_->IsLoaded());
    ASSERT_EQ(dock_->SetWanted(1, 0), 1);
    ASSERT_NE(dock_->packageRecord, nullptr);
    PackageRecord* record = dock_->packageRecord;
    EXPECT_TRUE(dock_->sectorFlags & kSectorWanted);
    EXPECT_EQ(RequestPriority(record, world_), 4);
    Pump();
    EXPECT_EQ(loader_->asked, (std::vector<std::string>{"harbour_dock"}));
    EXPECT_EQ(record->state, kPackageLoaded);
    EXPECT_TRUE(dock_->IsLoaded());
    EXPECT_FALSE(first_->IsLoaded()) << "per-sector packages: each sector its own";

    ASSERT_EQ(dock_->SetWanted(0, 0), 1);
    EXPECT_FALSE(dock_->sectorFlags & kSectorWanted);
    EXPECT_EQ(dock_->packageRecord, nullptr);
    EXPECT_EQ(dock_->SetWanted(0, 0), 1) << "nothing to release";
}

TEST_F(SectorPackageTest, AlwaysWantedKeepsTheSectorWantedUntilItIsSwitchedOff)
{
    dock_->SetAlwaysWanted(1);
    EXPECT_TRUE(dock_->sectorFlags & kSectorWanted);
    dock_->SetWanted(0, 0);
    EXPECT_TRUE(dock_->sectorFlags & kSectorWanted) << "always wanted: (0, 0) behaves as (1, 0)";
    ASSERT_NE(dock_->packageRecord, nullptr);

    // The current room lists no sectors at all: the sector stays wanted.
    world_->hasCurrentRoom = true;
    dock_->SetAlwaysWanted(0);
    EXPECT_FALSE(dock_->sectorFlags & kSectorAlwaysWanted);
    EXPECT_TRUE(dock_->sectorFlags & kSectorWanted);

    // Without a room, only the current sector stays wanted.
    dock_->SetAlwaysWanted(1);
    world_->hasCurrentRoom = false;
    world_->currentSector = first_;
    dock_->SetAlwaysWanted(0);
    EXPECT_FALSE(dock_->sectorFlags & kSectorWanted);
}

TEST_F(SectorPackageTest, WithoutPerSectorPackagesTheFirstSectorsPackageCounts)
{
    world_->worldFlags = 0;
    EXPECT_EQ(dock_->SetWanted(1, 0), 1);
    EXPECT_EQ(dock_->packageRecord, nullptr) << "no request of its own";
    first_->packageRecord = Request("harbour_main");
    ASSERT_NE(first_->packageRecord, nullptr);
    EXPECT_FALSE(dock_->IsLoaded());
    Pump();
    EXPECT_TRUE(dock_->IsLoaded());
    EXPECT_EQ(dock_->GetPackageRecord(), first_->packageRecord);
    first_->sectorFlags |= kSectorStreamed;
    EXPECT_FALSE(dock_->IsStreamingBlocked());
    first_->packageRecord = nullptr;
    EXPECT_TRUE(dock_->IsStreamingBlocked()) << "the first sector's package is not there";
    dock_->sectorFlags |= kSectorLoadedWithoutPackage;
    EXPECT_TRUE(dock_->IsLoaded()) << "no record at all: its own flag says";
    EXPECT_TRUE(dock_->IsStreamingBlocked()) << "streaming follows the first sector";
}

TEST_F(SectorPackageTest, AMovedSectorKeepsItsHomeWorldsPackages)
{
    TestWorld other("Other");
    dock_->MoveToWorld(&other);
    EXPECT_EQ(dock_->world, &other);
    EXPECT_EQ(other.SectorCount(), 1u);
    EXPECT_EQ(world_->SectorCount(), 1u);
    EXPECT_EQ(dock_->homeWorld, world_);
    ASSERT_EQ(dock_->SetWanted(1, 0), 1);
    ASSERT_NE(dock_->packageRecord, nullptr);
    EXPECT_EQ(RequestPriority(dock_->packageRecord, world_), 4) << "requested for the home world";
    EXPECT_EQ(RequestPriority(dock_->packageRecord, &other), -1);
    dock_->SetWanted(0, 0);
    dock_->MoveToWorld(world_);
}

} // namespace
} // namespace resource_tests
