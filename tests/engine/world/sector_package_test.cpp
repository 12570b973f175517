// A sector's package through the real package handler: wanted and released, always wanted,
// loaded tests with and without per-sector packages, a sector that moved to another world
// still following its home world, and the end of a load that waits for wanted sectors.

#include "../resources/resource_fixture.h"

#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/test_world.h"

#include <cstdio>
#include <ostream>
#include <string>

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

// The end of a load waits for the package of every wanted sector. A package that cannot
// arrive (nobody requested it, or its file is not there) stops the load in state 2 with a
// message naming the sector; a package that is there finishes the load.
struct FinishCase {
    const char* name;
    uint32_t worldFlags;
    bool dockFileThere;
    bool requestDock;         // the dock asks for its package (SetWanted) before the load ends
    uint32_t extraDockFlags;  // beside kSectorWanted
    int32_t finished;         // FinishLoading's answer
    int32_t state;            // the load state after it
};

void PrintTo(const FinishCase& c, std::ostream* out)
{
    *out << c.name;
}

class SectorPackageFinish : public SectorPackageTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(SectorPackageFinish, AWantedSectorsPackageFinishesOrStopsTheLoad)
{
    const FinishCase& c = GetParam();
    world_->worldFlags = c.worldFlags;
    if (!c.dockFileThere)
        loader_->files.erase("harbour_dock");
    if (c.requestDock) {
        ASSERT_EQ(dock_->SetWanted(1, 0), 1);
        ASSERT_NE(dock_->packageRecord, nullptr);
        Pump();
    }
    dock_->sectorFlags |= kSectorWanted | c.extraDockFlags;
    test_support::MessageCapture messages;
    world_->SetLoadState(kWorldLoadFinishing);
    EXPECT_EQ(world_->FinishLoading(), c.finished);
    EXPECT_EQ(world_->LoadState(), c.state);
    const bool stopped = c.state == kWorldLoadStopped;
    EXPECT_EQ(messages.CountStartingWith("CQMode_World::UpdateLoading: sector \"Dock\" wants package"),
              stopped ? 1 : 0);
    EXPECT_EQ(world_->reader.flags & kWorldReadResourceMissing, stopped ? kWorldReadResourceMissing : 0);
    if (dock_->packageRecord != nullptr)
        dock_->SetWanted(0, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SectorPackageFinish,
    ::testing::Values(
        FinishCase{"requested_and_loaded", kWorldPerSectorPackages, true, true, 0, 1, kWorldLoadReady},
        FinishCase{"never_requested", kWorldPerSectorPackages, true, false, 0, 0, kWorldLoadStopped},
        FinishCase{"first_sector_never_requested", 0, true, false, 0, 0, kWorldLoadStopped},
        FinishCase{"file_not_there", kWorldPerSectorPackages, false, true, 0, 0, kWorldLoadStopped},
        FinishCase{"file_not_there_counts_as_loaded", kWorldPerSectorPackages, false, true,
                   kSectorFlag10CountsAsLoaded, 1, kWorldLoadReady},
        FinishCase{"loaded_without_package", 0, true, false, kSectorLoadedWithoutPackage, 1, kWorldLoadReady}),
    test_support::CaseNameFrom(&FinishCase::name));

TEST_F(SectorPackageTest, ARunningWorldIsToldAWantedSectorIsNotReadyAndRunsOn)
{
    dock_->sectorFlags |= kSectorWanted;
    test_support::MessageCapture messages;
    world_->SetLoadState(kWorldLoadRunning);
    EXPECT_EQ(world_->UpdateLoading(0), 0);
    EXPECT_EQ(world_->LoadState(), kWorldLoadRunning);
    EXPECT_EQ(messages.CountStartingWith("CQMode_World::"), 0);
}

} // namespace
} // namespace resource_tests
