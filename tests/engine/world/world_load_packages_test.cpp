// The packages a world file's load asks for before it finishes: the reserved groups of the
// world's package slots, and the package of each wanted sector (with per-sector packages) or of
// the first sector (without). A wanted sector whose package is there loads with its nodes; one
// whose package cannot arrive stops the load with one message naming the sector and package.

#include "world_modes_fixture.h"

#include "engine/world/sector.h"
#include "engine/world/world_creation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/world_writer.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using test_support::NodeRecord;
using test_support::SectorRecord;
using test_support::WorldSectionRecord;
using test_support::WorldWriter;

// The sector flag the "Sector" section's third single-int flag sets: wanted.
constexpr int kWantedFlagIndex = 2;

NodeRecord UnknownKindNode(const std::string& name)
{
    NodeRecord node;
    node.kind = "nosuchkind";
    node.name = name;
    return node;
}

// A harbour of two sectors, "World" (package "harbour_main", a node Lamp) and "Dock"
// (package "harbour_dock", a node Bollard), either of them wanted.
std::vector<uint8_t> WantedHarbourFile(const WorldSectionRecord& section, bool mainWanted, bool dockWanted,
                                       bool dockGrouped = false)
{
    WorldWriter writer(true);
    writer.Header().World(section);
    SectorRecord main;
    main.name = "World";
    main.packageName = "harbour_main";
    main.intFlags[kWantedFlagIndex] = mainWanted ? 1 : 0;
    main.nodes = {UnknownKindNode("Lamp")};
    writer.Sector(main);
    SectorRecord dock;
    dock.name = "Dock";
    dock.packageName = "harbour_dock";
    dock.intFlags[kWantedFlagIndex] = dockWanted ? 1 : 0;
    dock.reservedGroup = dockGrouped;
    dock.nodes = {UnknownKindNode("Bollard")};
    writer.Sector(dock);
    writer.End();
    return writer.Bytes();
}

test_support::Bytes SectorPackage()
{
    test_support::PackageWriter writer;
    writer.Add("labels", "STAB", BuildStringTable({{1, u"Quay", "quay"}}));
    return writer.Build();
}

bool Asked(const std::vector<std::string>& asked, const std::string& name)
{
    return std::find(asked.begin(), asked.end(), name) != asked.end();
}

class WorldLoadPackagesTest : public WorldModesTest {
protected:
    void TearDown() override
    {
        if (world_ != nullptr)
            Remove(world_);
        WorldModesTest::TearDown();
    }
    // Opens "harbour" and runs frames until it runs or stops; its load state.
    int32_t Open(const std::vector<uint8_t>& file)
    {
        AddWorldFile("harbour", file);
        world_ = OpenWorld(nullptr, 0, "harbour", nullptr, kWorldOpenBootSetting);
        if (world_ == nullptr)
            return -1;
        RunUntil([&] {
            return world_->LoadState() == kWorldLoadRunning || world_->LoadState() == kWorldLoadStopped;
        });
        return world_->LoadState();
    }
    CQSector* SectorNamed(const char* name) const
    {
        for (uint32_t i = 0; i < world_->SectorCount(); ++i)
            if (std::string(world_->SectorAt(i)->sectorName) == name)
                return world_->SectorAt(i);
        return nullptr;
    }

    CQMode_World* world_ = nullptr;
};

struct WantedCase {
    const char* name;
    bool perSector;
    bool mainWanted;
    bool dockWanted;
    bool mainThere;
    bool dockThere;
    int32_t state;
    const char* stopSector;   // the sector the stop message names, none when the world runs
    const char* stopPackage;
    bool mainAsked;  // the load asked for "harbour_main"
    bool dockAsked;
};

void PrintTo(const WantedCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorldLoadWanted : public WorldLoadPackagesTest, public ::testing::WithParamInterface<WantedCase> {};

TEST_P(WorldLoadWanted, AWantedSectorsPackageIsAskedForAndLoadsOrStopsTheLoad)
{
    const WantedCase& c = GetParam();
    if (c.mainThere)
        loader_->files["harbour_main"] = SectorPackage();
    if (c.dockThere)
        loader_->files["harbour_dock"] = SectorPackage();
    WorldSectionRecord section;
    section.perSectorPackages = c.perSector;
    test_support::MessageCapture messages;
    ASSERT_EQ(Open(WantedHarbourFile(section, c.mainWanted, c.dockWanted)), c.state);
    EXPECT_EQ(Asked(loader_->asked, "harbour_main"), c.mainAsked);
    EXPECT_EQ(Asked(loader_->asked, "harbour_dock"), c.dockAsked);
    if (c.stopSector != nullptr) {
        const std::string message = std::string("CQMode_World::UpdateLoading: sector \"") + c.stopSector +
                                    "\" wants package \"" + c.stopPackage + "\"";
        EXPECT_EQ(messages.CountStartingWith(message), 1);
        EXPECT_EQ(world_->reader.flags & kWorldReadResourceMissing, kWorldReadResourceMissing);
        return;
    }
    EXPECT_EQ(messages.CountStartingWith("CQMode_World::UpdateLoading:"), 0);
    // Every wanted sector is there, with its package and its nodes.
    for (const char* name : {"World", "Dock"}) {
        CQSector* sector = SectorNamed(name);
        ASSERT_NE(sector, nullptr) << name;
        if ((sector->sectorFlags & kSectorWanted) == 0)
            continue;
        EXPECT_TRUE(sector->IsLoaded()) << name;
        ASSERT_NE(sector->GetPackageRecord(), nullptr) << name;
        EXPECT_EQ(sector->GetPackageRecord()->state, kPackageLoaded) << name;
    }
    CQWorldNode* bollard = world_->FindNodeByHash(HashName("Bollard"));
    ASSERT_NE(bollard, nullptr);
    EXPECT_EQ(bollard->Sector(), SectorNamed("Dock"));
    EXPECT_EQ(SectorNamed("Dock")->nodeCount, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorldLoadWanted,
    ::testing::Values(
        // Per-sector packages: only the wanted dock's package is asked for.
        WantedCase{"per_sector_wanted_dock_loads", true, false, true, true, true, kWorldLoadRunning, nullptr,
                   nullptr, false, true},
        WantedCase{"per_sector_both_wanted_load", true, true, true, true, true, kWorldLoadRunning, nullptr, nullptr,
                   true, true},
        WantedCase{"per_sector_wanted_dock_package_missing", true, false, true, true, false, kWorldLoadStopped,
                   "Dock", "harbour_dock", false, true},
        // One package for the whole world: the first sector's, asked for even when nothing is
        // wanted; every sector counts as loaded with it.
        WantedCase{"whole_world_package_loads", false, true, true, true, false, kWorldLoadRunning, nullptr,
                   nullptr, true, false},
        WantedCase{"whole_world_nothing_wanted_still_asks", false, false, false, true, false, kWorldLoadRunning,
                   nullptr, nullptr, true, false},
        WantedCase{"whole_world_package_missing", false, true, false, false, true, kWorldLoadStopped, "World",
                   "harbour_main", true, false}),
    test_support::CaseNameFrom(&WantedCase::name));

// A wanted sector's package that arrives damaged fails its read and is not read again unless
// asked for: the load stops with the message of a package that is not there, instead of
// waiting for ever.
struct DamagedCase {
    const char* name;
    bool cut;  // cut short, else of a version the loader refuses
};

void PrintTo(const DamagedCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorldLoadDamaged : public WorldLoadPackagesTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(WorldLoadDamaged, AWantedSectorsDamagedPackageStopsTheLoadWithOneMessage)
{
    const DamagedCase& c = GetParam();
    test_support::PackageWriterOptions options;
    if (!c.cut)
        options.version = 163;
    test_support::PackageWriter writer(options);
    writer.Add("labels", "STAB", BuildStringTable({{1, u"Quay", "quay"}}));
    test_support::Bytes bytes = writer.Build();
    if (c.cut)
        bytes.resize(bytes.size() / 2);
    loader_->files["harbour_dock"] = bytes;
    WorldSectionRecord section;
    section.perSectorPackages = true;
    test_support::MessageCapture messages;
    ASSERT_EQ(Open(WantedHarbourFile(section, false, true)), kWorldLoadStopped);
    const PackageRecord* dock = SectorNamed("Dock")->GetPackageRecord();
    ASSERT_NE(dock, nullptr);
    EXPECT_NE(dock->flags & kRecFailed, 0u);
    EXPECT_EQ(messages.CountStartingWith(
                  "CQMode_World::UpdateLoading: sector \"Dock\" wants package \"harbour_dock\", which cannot arrive"),
              1);
    EXPECT_EQ(world_->reader.flags & kWorldReadResourceMissing, kWorldReadResourceMissing);
    EXPECT_EQ(std::count(loader_->asked.begin(), loader_->asked.end(), "harbour_dock"), 1) << "read once";
}

INSTANTIATE_TEST_SUITE_P(Table, WorldLoadDamaged,
                         ::testing::Values(DamagedCase{"refused_version", false}, DamagedCase{"cut_short", true}),
                         test_support::CaseNameFrom(&DamagedCase::name));

// Slot sizes are rounded so that a slot and its 28-byte block header fill whole 16 bytes.
int32_t Rounded(int32_t size)
{
    return (size + 28 + 15) / 16 * 16 - 28;
}

TEST_F(WorldLoadPackagesTest, TheWorldsSlotsAreReservedAndAGroupedSectorLoadsIntoItsGroup)
{
    loader_->files["harbour_dock"] = SectorPackage();
    WorldSectionRecord section;
    section.perSectorPackages = true;
    section.slotKinds[0] = 2;
    section.slotKinds[1] = 4;
    section.secondSlotCount = 2;
    section.slotSizesKiB[0] = 4;
    section.slotSizesKiB[1] = 8;
    section.audio = 2;
    section.audioSlotCount = 3;
    section.audioSlotSizeKiB = 2;
    ASSERT_EQ(Open(WantedHarbourFile(section, false, true, true)), kWorldLoadRunning);

    struct Expected {
        const char* name;
        int32_t slots;
        int32_t size;
        bool oneBlock;
    };
    // The world "harbour": its slot "harbourworld", the other sectors' slot "harbour" and
    // the audio slot "harbouraudio".
    const Expected expected[] = {{"harbourworld", 1, Rounded(4096), false},
                                 {"harbour", 2, Rounded(8192), true},
                                 {"harbouraudio", 3, Rounded(2048), false}};
    for (const Expected& e : expected) {
        const ReservedGroup* group = handler_->FindReservedGroup(HashNameExact(e.name));
        ASSERT_NE(group, nullptr) << e.name;
        EXPECT_EQ(group->slotCount, e.slots) << e.name;
        EXPECT_EQ(group->slotSize, e.size) << e.name;
        EXPECT_EQ((group->flags & kGroupSingleBlock) != 0, e.oneBlock) << e.name;
    }
    const PackageRecord* dock = SectorNamed("Dock")->GetPackageRecord();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->state, kPackageLoaded);
    EXPECT_EQ(dock->requestedGroup, HashNameExact("harbour")) << "the dock is not the first sector";
    EXPECT_NE(dock->slot, nullptr) << "read into a slot of its group";
}

} // namespace
} // namespace resource_tests
