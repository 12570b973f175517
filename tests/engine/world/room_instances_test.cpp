// Rooms running world instances through the real mode stack: the parent world and one
// sub-world hold rooms written by the world writer; the other sub-worlds come from its text
// form. Entering a room starts the sub-worlds it names, the parent places them once they run,
// and the instances it no longer wants are stopped, parked and later restarted.

#include "world_modes_fixture.h"

#include "engine/designer/action_context.h"
#include "engine/designer/stock_events.h"
#include "engine/world/room_classes.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_creation.h"
#include "engine/world/world_instance.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/room_portal_writer.h"
#include "support/world_writer.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using test_support::NodeRecord;
using test_support::RoomRecord;
using test_support::SectorRecord;

// Longer than the 39 characters an instance keeps of its name.
const std::string kLongName = "a_sub_world_whose_name_runs_on_well_past_forty_characters";

const char kBareReef[] =
    "world\n"
    "sector World\n"
    "node - dummy ReefBase\n"
    "sector Lagoon\n"
    "node - dummy Buoy\n"
    "sector Shoal\n"
    "node - dummy Rock\n";

NodeRecord InstanceRoom(const std::string& name, std::vector<std::string> instances)
{
    RoomRecord room;
    room.instanceNames = std::move(instances);
    NodeRecord node;
    node.kind = "room";
    node.name = name;
    node.behaviourData = [room](test_support::DesignerDataWriter& out) { test_support::WriteRoom(out, room); };
    return node;
}

struct SectorRooms {
    std::string name;
    std::vector<NodeRecord> rooms;
};

std::vector<uint8_t> WorldWithRooms(const std::vector<SectorRooms>& plans)
{
    test_support::WorldWriter writer(true);
    writer.Header();
    test_support::WorldSectionRecord section;
    section.sectorCount = int32_t(plans.size());
    writer.World(section);
    for (const SectorRooms& plan : plans) {
        SectorRecord sector;
        sector.name = plan.name;
        sector.nodes = plan.rooms;
        writer.Sector(sector);
    }
    writer.End();
    return writer.Bytes();
}

class RoomInstances : public WorldModesTest {
protected:
    void SetUp() override
    {
        WorldModesTest::SetUp();
        table_ = std::make_unique<test_support::OwnBehaviourTable>(64);
        behaviours_ = std::make_unique<test_support::BehaviourFixture>(16);
        RegisterRoomAndPortalClasses();
        AddWorldFile("bay", WorldWithRooms({
                                {"World", {InstanceRoom("Pier", {"reef"}), InstanceRoom("Attic", {})}},
                                {"Dock",
                                 {InstanceRoom("Lighthouse", {"cove"}), InstanceRoom("Shed", {"REEF", "cove"}),
                                  InstanceRoom("Vault", {kLongName})}},
                            }));
        AddWorldFile("cove", WorldWithRooms({{"World", {}}, {"Inlet", {InstanceRoom("Grotto", {"reef"})}}}));
        AddWorld("reef", kBareReef);
        parent_ = OpenWorld(nullptr, 0, "bay", nullptr, kWorldOpenBootSetting);
        ASSERT_NE(parent_, nullptr);
        ASSERT_TRUE(RunUntil([&] { return parent_->LoadState() == kWorldLoadRunning; }));
    }
    void TearDown() override
    {
        if (parent_ != nullptr)
            Remove(parent_);
        // The sub-worlds the parent let go leave the stack at its next update.
        modeStack_->Update(nullptr);
        behaviours_.reset();
        table_.reset();
        WorldModesTest::TearDown();
    }

    // The room of that name: the parent's own, or one a placed instance brought.
    CQBehaviourRoom* Room(const char* name)
    {
        CQWorldNode* node = parent_->FindNodeByHash(HashName(name));
        return node != nullptr ? static_cast<CQBehaviourRoom*>(node->GetBehaviour(kBehaviourKindRoom)) : nullptr;
    }
    void Enter(const char* name)
    {
        CQBehaviourRoom* room = Room(name);
        ASSERT_NE(room, nullptr) << name;
        parent_->SetCurrentRoom(room);
    }
    // Runs frames until every active instance of a sub-world that exists is placed.
    bool Settle()
    {
        return RunUntil([&] {
            for (WorldInstanceElement* e = parent_->activeInstances.First(); e != nullptr;
                 e = parent_->activeInstances.Next(e))
                if (e->instance.State() != kInstancePlaced && std::string(e->instance.name) != kLongName)
                    return false;
            return true;
        });
    }
    static std::vector<std::string> Names(const WorldInstanceRing& ring)
    {
        std::vector<std::string> names;
        for (WorldInstanceElement* e = ring.First(); e != nullptr; e = ring.Next(e))
            names.push_back(e->instance.name);
        return names;
    }
    WorldInstanceElement* Active(const char* name) { return parent_->activeInstances.Find(name); }

    std::unique_ptr<test_support::OwnBehaviourTable> table_;
    std::unique_ptr<test_support::BehaviourFixture> behaviours_;
    CQMode_World* parent_ = nullptr;
};

TEST_F(RoomInstances, ARoomStartsTheSubWorldsItNamesAndTheParentPlacesThemOnceTheyRun)
{
    ASSERT_NE(parent_->worldFlags & kWorldRoomsRunInstances, 0u) << "set for every world";
    Enter("Pier");
    ASSERT_EQ(Names(parent_->activeInstances), std::vector<std::string>{"reef"});
    WorldInstance& reef = parent_->activeInstances.First()->instance;
    EXPECT_EQ(reef.State(), kInstanceLoading);
    EXPECT_EQ(reef.parent, parent_);
    ASSERT_NE(reef.world, nullptr);
    EXPECT_EQ(parent_->SectorCount(), 2u) << "nothing placed before the sub-world runs";

    ASSERT_TRUE(Settle());
    EXPECT_EQ(reef.State(), kInstancePlaced);
    ASSERT_EQ(parent_->SectorCount(), 4u);
    for (const char* name : {"Lagoon", "Shoal"}) {
        CQSector* sector = parent_->FindSectorByName(name);
        ASSERT_NE(sector, nullptr) << name;
        EXPECT_EQ(sector->world, parent_) << name;
        EXPECT_NE(sector->sectorFlags & kSectorWanted, 0u) << name << " is switched on when placed";
    }
    EXPECT_NE(parent_->FindNodeByName("Buoy", nullptr), nullptr);
    EXPECT_TRUE(parent_->parkedInstances.IsEmpty());
}

// One walk from room to room: after each room, and once every sub-world it wants is placed,
// the rings hold these names in this order.
struct RouteStep {
    const char* room;
    std::vector<std::string> active;
    std::vector<std::string> parked;
};

void PrintTo(const RouteStep& s, std::ostream* os)
{
    *os << s.room;
}

TEST_F(RoomInstances, InstancesNoRoomWantsAreParkedAndStartedAgainFromTheParkedRing)
{
    const RouteStep route[] = {
        {"Pier", {"reef"}, {}},
        {"Attic", {"reef"}, {}},  // names none: nothing changes
        {"Lighthouse", {"cove"}, {"reef"}},
        {"Shed", {"cove", "reef"}, {}},  // "REEF" finds the parked "reef"
        {"Pier", {"reef"}, {"cove"}},
    };
    std::vector<const WorldInstanceElement*> seen;
    for (const RouteStep& step : route) {
        SCOPED_TRACE(testing::PrintToString(step));
        const WorldInstanceElement* cove = Active("cove");
        const CQMode_World* coveWorld = cove != nullptr ? cove->instance.world : nullptr;
        Enter(step.room);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Names(parent_->activeInstances), step.active);
        EXPECT_EQ(Names(parent_->parkedInstances), step.parked);
        for (WorldInstanceElement* e = parent_->activeInstances.First(); e != nullptr;
             e = parent_->activeInstances.Next(e)) {
            EXPECT_EQ(e->instance.State(), kInstancePlaced) << e->instance.name;
            seen.push_back(e);
        }
        for (WorldInstanceElement* e = parent_->parkedInstances.First(); e != nullptr;
             e = parent_->parkedInstances.Next(e)) {
            EXPECT_EQ(e->instance.State(), kInstanceStopped) << e->instance.name;
            EXPECT_EQ(e->instance.world, nullptr) << e->instance.name << "'s sub-world is let go";
            EXPECT_EQ(e->instance.sectorCount, 0) << e->instance.name;
        }
        if (cove != nullptr && Active("cove") == cove) {
            EXPECT_EQ(cove->instance.world, coveWorld) << "an instance that stays is not restarted";
        }
        // Placed sectors are the parent's first two and those of the active instances.
        uint32_t sectors = 2;
        for (const std::string& name : step.active)
            sectors += name == "reef" ? 2 : 1;
        EXPECT_EQ(parent_->SectorCount(), sectors);
    }
    // Two elements in all: a parked instance comes back as itself.
    std::vector<const WorldInstanceElement*> distinct;
    for (const WorldInstanceElement* e : seen)
        if (std::find(distinct.begin(), distinct.end(), e) == distinct.end())
            distinct.push_back(e);
    EXPECT_EQ(distinct.size(), 2u);
}

TEST_F(RoomInstances, AnInstanceHoldingTheRoomsSectorStaysThoughTheRoomDoesNotNameIt)
{
    Enter("Lighthouse");
    ASSERT_TRUE(Settle());
    WorldInstanceElement* cove = Active("cove");
    ASSERT_NE(cove, nullptr);
    CQBehaviourRoom* grotto = Room("Grotto");
    ASSERT_NE(grotto, nullptr) << "the cove's room is in the parent world once placed";
    ASSERT_EQ(grotto->Sector(), cove->instance.sectors[0]);

    Enter("Grotto");
    EXPECT_EQ(Active("cove"), cove);
    EXPECT_EQ(cove->instance.State(), kInstancePlaced);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Names(parent_->activeInstances), (std::vector<std::string>{"cove", "reef"}));
    EXPECT_TRUE(parent_->parkedInstances.IsEmpty());
}

TEST_F(RoomInstances, WithoutTheWorldFlagRoomsNeitherStartNorStopInstances)
{
    Enter("Pier");
    ASSERT_TRUE(Settle());
    WorldInstanceElement* reef = Active("reef");
    ASSERT_NE(reef, nullptr);
    parent_->worldFlags &= ~kWorldRoomsRunInstances;

    Enter("Lighthouse");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(parent_->currentRoom, Room("Lighthouse")) << "the room itself is entered";
    EXPECT_EQ(Names(parent_->activeInstances), std::vector<std::string>{"reef"});
    EXPECT_EQ(reef->instance.State(), kInstancePlaced);
    EXPECT_TRUE(parent_->parkedInstances.IsEmpty());
}

TEST_F(RoomInstances, ANameLongerThanAnInstanceKeepsStillFindsItsInstance)
{
    Enter("Vault");
    ASSERT_EQ(parent_->activeInstances.Count(), 1);
    WorldInstanceElement* vault = parent_->activeInstances.First();
    EXPECT_EQ(std::string(vault->instance.name), kLongName.substr(0, kWorldInstanceNameLength - 1));
    // No such sub-world: it stays loading.
    for (int frame = 0; frame < 5; ++frame) {
        Pump(1);
        modeStack_->Update(nullptr);
    }
    EXPECT_EQ(vault->instance.State(), kInstanceLoading);

    Enter("Pier");
    ASSERT_EQ(Names(parent_->parkedInstances).size(), 1u);
    Enter("Vault");
    EXPECT_EQ(parent_->activeInstances.First(), vault) << "restarted, not made again";
    EXPECT_EQ(parent_->activeInstances.Count(), 1) << "the reef is parked";
    EXPECT_EQ(parent_->parkedInstances.Count(), 1);
    EXPECT_EQ(vault->instance.State(), kInstanceLoading);
}

// Looks at the worlds when the parent tells of its deletion, the first step of its unload.
class UnloadWatch : public StockEventSink {
public:
    void Receive(const StockEventMessage& message, int) override
    {
        if (message.eventType != kStockEventWorldDeleted || message.context == nullptr ||
            message.context->world != parent)
            return;
        parentSectors = int(parent->SectorCount());
        subSectors = int(sub->SectorCount());
        placedLeft = parent->activeInstances.Count() + parent->parkedInstances.Count();
    }
    CQMode_World* parent = nullptr;
    CQMode_World* sub = nullptr;
    int parentSectors = -1;
    int subSectors = -1;
    int placedLeft = -1;
};

TEST_F(RoomInstances, ThePoppedParentSendsPlacedSectorsHomeBeforeItUnloads)
{
    Enter("Pier");
    ASSERT_TRUE(Settle());
    Enter("Lighthouse");
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Names(parent_->parkedInstances), std::vector<std::string>{"reef"});
    CQMode_World* cove = Active("cove")->instance.world;
    ASSERT_NE(cove, nullptr);
    ASSERT_EQ(parent_->SectorCount(), 3u);
    ASSERT_EQ(cove->SectorCount(), 1u);
    cove->AddRef();
    UnloadWatch watch;
    watch.parent = parent_;
    watch.sub = cove;
    StockEventSink* previous = SetStockEventSink(&watch);

    Remove(parent_);
    SetStockEventSink(previous);
    parent_ = nullptr;
    EXPECT_EQ(watch.parentSectors, 2) << "the cove's sector left before the parent unloaded";
    EXPECT_EQ(watch.subSectors, 2) << "and went back to the cove";
    EXPECT_EQ(watch.placedLeft, 0) << "both rings emptied first";
    modeStack_->Update(nullptr);
    EXPECT_FALSE(OnStack(cove)) << "the cove leaves the stack with its parent";
    for (int i = 0; i < modeStack_->Count(); ++i)
        EXPECT_FALSE(modeStack_->At(i) != nullptr && (modeStack_->At(i)->modeFlags & kModeFlagWorld) != 0)
            << "no sub-world stays on the stack";
    cove->Release();
}

} // namespace
} // namespace resource_tests
