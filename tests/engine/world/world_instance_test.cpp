// World instances through the real mode stack: sub-worlds made by the world writer load as
// worlds of their own, give up their sectors (never their first, at most eight, or the one
// named), move them into the parent world and back, and send the nodes that crossed over
// home again.

#include "world_modes_fixture.h"

#include "engine/world/node_referencing.h"
#include "engine/world/sector.h"
#include "engine/world/world_creation.h"
#include "engine/world/world_instance.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/world_writer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

const char kHarbour[] =
    "world\n"
    "sector World\n"
    "node - dummy Quay 0 0 0\n"
    "sector Dock\n"
    "node - dummy Bollard 5 0 0\n";

const char kReef[] =
    "world\n"
    "sector World\n"
    "node - dummy ReefBase\n"
    "sector Lagoon\n"
    "node - marker Buoy 1 2 3\n"
    "node Buoy dummy Lamp 0 1 0\n"
    "sector Shoal\n"
    "node - dummy Rock 0 0 0\n";

std::string Archipelago(int isles)
{
    std::string text = "world\nsector World\nnode - dummy Harbourmaster\n";
    for (int i = 1; i <= isles; ++i) {
        const std::string name = (i < 10 ? "Isle0" : "Isle") + std::to_string(i);
        text += "sector " + name + "\nnode - dummy Palm" + std::to_string(i) + "\n";
    }
    return text;
}

class WorldInstances : public WorldModesTest {
protected:
    void SetUp() override
    {
        WorldModesTest::SetUp();
        AddWorld("harbour", kHarbour);
        AddWorld("reef", kReef);
        parent_ = OpenWorld(nullptr, 0, "harbour", nullptr, kWorldOpenBootSetting);
        ASSERT_NE(parent_, nullptr);
        ASSERT_TRUE(RunUntil([&] { return parent_->LoadState() == kWorldLoadRunning; }));
    }
    void TearDown() override
    {
        instance_.Stop();
        if (parent_ != nullptr)
            Remove(parent_);
        WorldModesTest::TearDown();
    }
    // Starts the instance and runs frames until it has taken its sectors.
    bool Load(const char* sectorName, const char* name, const Vector3* position = nullptr)
    {
        instance_.Init(sectorName, name, parent_, position, nullptr);
        instance_.Start();
        return RunUntil([&] { return instance_.CheckLoaded(); });
    }
    CQSector* ParentSector(const char* name) { return parent_->FindSectorByName(name); }

    CQMode_World* parent_ = nullptr;
    WorldInstance instance_;
};

TEST_F(WorldInstances, ASubWorldLoadsOnItsOwnAndGivesUpEverySectorButItsFirst)
{
    const Vector3 offset = {100.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(Load(nullptr, "reef", &offset));
    CQMode_World* sub = instance_.world;
    ASSERT_NE(sub, nullptr);
    EXPECT_STREQ(sub->worldName, "reef");
    EXPECT_EQ(sub->LoadState(), kWorldLoadRunning);
    EXPECT_EQ(instance_.State(), kInstanceLoaded);
    ASSERT_EQ(instance_.sectorCount, 2);
    EXPECT_STREQ(instance_.sectors[0]->sectorName, "Lagoon");
    EXPECT_STREQ(instance_.sectors[1]->sectorName, "Shoal");
    EXPECT_EQ(sub->callbackKinds & kModeKindBit(kModeCallbackUpdate), 0u) << "the parent drives its sectors now";
    EXPECT_EQ(sub->callbackKinds & kModeKindBit(kModeCallbackRender), 0u);
    CQWorldNode* buoy = sub->FindNodeByName("Buoy", nullptr);
    ASSERT_NE(buoy, nullptr);
    ASSERT_NE(buoy->GetTransform(1), nullptr);
    EXPECT_FLOAT_EQ(buoy->GetTransform(1)->position.x, 101.0f) << "moved by the position when taken";
    EXPECT_FLOAT_EQ(buoy->GetTransform(1)->position.y, 2.0f);
    EXPECT_EQ(parent_->FindNodeByName("Buoy", nullptr), nullptr) << "not placed yet";

    instance_.Place();
    EXPECT_EQ(instance_.State(), kInstancePlaced);
    ASSERT_EQ(parent_->SectorCount(), 4u);
    EXPECT_EQ(parent_->SectorAt(2), instance_.sectors[0]);
    EXPECT_EQ(instance_.sectors[0]->world, parent_);
    EXPECT_EQ(instance_.sectors[0]->homeWorld, sub) << "its maker still governs its package";
    EXPECT_EQ(sub->SectorCount(), 1u);
    EXPECT_EQ(parent_->FindNodeByName("Buoy", nullptr), buoy);
    EXPECT_EQ(parent_->FindNodeByName("Lamp", nullptr), buoy->FirstChild().Resolve());
    EXPECT_EQ(sub->FindNodeByName("Buoy", nullptr), nullptr);
    EXPECT_EQ(parent_->FindNodeByName("ReefBase", nullptr), nullptr);

    instance_.Unplace();
    EXPECT_EQ(instance_.State(), kInstanceLoaded);
    EXPECT_EQ(parent_->SectorCount(), 2u);
    EXPECT_EQ(sub->SectorCount(), 3u);
    EXPECT_EQ(sub->FindNodeByName("Buoy", nullptr), buoy);
    EXPECT_EQ(parent_->FindNodeByName("Buoy", nullptr), nullptr);
    instance_.Place();
    EXPECT_FLOAT_EQ(buoy->GetTransform(1)->position.x, 101.0f) << "placing again does not move the nodes again";
}

TEST_F(WorldInstances, ANamedSectorIsTheOnlyOneTaken)
{
    ASSERT_TRUE(Load("Shoal", "reef"));
    ASSERT_EQ(instance_.sectorCount, 1);
    EXPECT_STREQ(instance_.sectors[0]->sectorName, "Shoal");
    instance_.Place();
    EXPECT_NE(parent_->FindNodeByName("Rock", nullptr), nullptr);
    EXPECT_EQ(parent_->FindNodeByName("Buoy", nullptr), nullptr);
}

struct MissingSectorCase {
    const char* name;
    const char* sector;
};

void PrintTo(const MissingSectorCase& c, std::ostream* out)
{
    *out << c.name << " (sector \"" << c.sector << "\")";
}

class WorldInstanceWithoutItsSector : public WorldInstances,
                                      public ::testing::WithParamInterface<MissingSectorCase> {};

TEST_P(WorldInstanceWithoutItsSector, StaysLoadingAndIsNeverPlaced)
{
    instance_.Init(GetParam().sector, "reef", parent_, nullptr, nullptr);
    instance_.Start();
    ASSERT_NE(instance_.world, nullptr);
    CQMode_World* sub = instance_.world;
    ASSERT_TRUE(RunUntil([&] { return sub->LoadState() == kWorldLoadRunning; }));
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(instance_.CheckLoaded());
        modeStack_->Update(nullptr);
    }
    EXPECT_EQ(instance_.State(), kInstanceLoading);
    EXPECT_EQ(instance_.sectorCount, 0);
    instance_.Place();
    EXPECT_EQ(parent_->SectorCount(), 2u) << "nothing placed";
    EXPECT_EQ(sub->SectorCount(), 3u);
    instance_.Stop();
    EXPECT_EQ(instance_.State(), kInstanceStopped);
    EXPECT_EQ(instance_.world, nullptr);
    modeStack_->Update(nullptr);
    EXPECT_FALSE(OnStack(sub));
}

INSTANTIATE_TEST_SUITE_P(Sectors, WorldInstanceWithoutItsSector,
                         ::testing::Values(MissingSectorCase{"not_in_the_sub_world", "Nowhere"},
                                           MissingSectorCase{"the_sub_worlds_first", "World"}),
                         test_support::CaseNameFrom(&MissingSectorCase::name));

TEST_F(WorldInstances, AtMostEightSectorsAreTakenInListOrder)
{
    AddWorld("archipelago", Archipelago(10));
    ASSERT_TRUE(Load(nullptr, "archipelago"));
    ASSERT_EQ(instance_.sectorCount, kWorldInstanceSectors);
    for (int i = 0; i < kWorldInstanceSectors; ++i)
        EXPECT_EQ(std::string(instance_.sectors[i]->sectorName), "Isle0" + std::to_string(i + 1)) << i;
    instance_.Place();
    EXPECT_EQ(parent_->SectorCount(), 2u + kWorldInstanceSectors);
    EXPECT_EQ(instance_.world->SectorCount(), 3u) << "its first and the two past the eighth";
    EXPECT_EQ(instance_.world->firstSector, instance_.world->FindSectorByName("World"));
}

TEST_F(WorldInstances, NodesThatCrossedOverGoHomeWhenTheInstanceIsUnplaced)
{
    ASSERT_TRUE(Load(nullptr, "reef"));
    instance_.Place();
    CQSector* dock = ParentSector("Dock");
    CQSector* lagoon = ParentSector("Lagoon");
    ASSERT_NE(dock, nullptr);
    ASSERT_NE(lagoon, nullptr);
    CQWorldNode* lamp = parent_->FindNodeByName("Lamp", nullptr);
    CQWorldNode* bollard = parent_->FindNodeByName("Bollard", nullptr);
    CQWorldNode* quay = parent_->FindNodeByName("Quay", nullptr);
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(bollard, nullptr);
    ASSERT_NE(quay, nullptr);

    quay->Reparent(nullptr, nullptr, 0, dock);
    EXPECT_EQ(parent_->nodeTransfers.Count(), 0u) << "between sectors of one home world";
    lamp->Reparent(nullptr, nullptr, 0, dock);
    bollard->Reparent(nullptr, nullptr, 0, lagoon);
    ASSERT_EQ(parent_->nodeTransfers.Count(), 2u);
    EXPECT_EQ(parent_->nodeTransfers[0].node, lamp);
    EXPECT_EQ(parent_->nodeTransfers[0].homeSector, lagoon);
    EXPECT_EQ(parent_->nodeTransfers[0].GetHomeWorld(), instance_.world);
    EXPECT_EQ(parent_->nodeTransfers[1].GetHomeWorld(), parent_);
    const int16_t lampReferences = lamp->RefCount();

    instance_.Unplace();
    EXPECT_EQ(parent_->nodeTransfers.Count(), 0u);
    EXPECT_EQ(lamp->Sector(), lagoon);
    EXPECT_EQ(lamp->RefCount(), lampReferences - 1) << "the record's reference is given back";
    EXPECT_EQ(bollard->Sector(), dock);
    EXPECT_EQ(instance_.world->FindNodeByName("Lamp", nullptr), lamp);
    EXPECT_EQ(parent_->FindNodeByName("Bollard", nullptr), bollard);
    EXPECT_EQ(instance_.world->FindNodeByName("Bollard", nullptr), nullptr);
}

TEST_F(WorldInstances, ANodeMovedOutAndBackLeavesNoRecord)
{
    ASSERT_TRUE(Load(nullptr, "reef"));
    instance_.Place();
    CQWorldNode* rock = parent_->FindNodeByName("Rock", nullptr);
    ASSERT_NE(rock, nullptr);
    CQSector* shoal = rock->Sector();
    rock->Reparent(nullptr, nullptr, 0, ParentSector("World"));
    EXPECT_EQ(parent_->nodeTransfers.Count(), 1u);
    rock->Reparent(nullptr, nullptr, 0, ParentSector("Dock"));
    EXPECT_EQ(parent_->nodeTransfers.Count(), 1u) << "still away from home: the first record stays";
    EXPECT_EQ(parent_->nodeTransfers[0].homeSector, shoal);
    rock->Reparent(nullptr, nullptr, 0, ParentSector("Lagoon"));
    EXPECT_EQ(parent_->nodeTransfers.Count(), 0u) << "any sector of its home world brings it home";
}

TEST_F(WorldInstances, StoppingAPlacedInstanceUnplacesItBeforeTheSubWorldGoes)
{
    ASSERT_TRUE(Load(nullptr, "reef"));
    instance_.Place();
    CQMode_World* sub = instance_.world;
    CQWorldNode* bollard = parent_->FindNodeByName("Bollard", nullptr);
    ASSERT_NE(bollard, nullptr);
    bollard->Reparent(nullptr, nullptr, 0, ParentSector("Shoal"));
    EXPECT_TRUE(OnStack(sub));

    instance_.Stop();
    EXPECT_EQ(instance_.State(), kInstanceStopped);
    EXPECT_EQ(instance_.world, nullptr);
    EXPECT_EQ(instance_.sectorCount, 0);
    ASSERT_EQ(parent_->SectorCount(), 2u);
    EXPECT_STREQ(parent_->SectorAt(0)->sectorName, "World");
    EXPECT_STREQ(parent_->SectorAt(1)->sectorName, "Dock");
    EXPECT_EQ(bollard->Sector(), ParentSector("Dock")) << "the parent's node came home before the sub-world went";
    EXPECT_EQ(parent_->FindNodeByName("Buoy", nullptr), nullptr);
    EXPECT_EQ(parent_->nodeTransfers.Count(), 0u);
    // The sub-world leaves the stack at its next update; the parent keeps running its own.
    modeStack_->Update(nullptr);
    EXPECT_FALSE(OnStack(sub));
    EXPECT_EQ(parent_->LoadState(), kWorldLoadRunning);

    // A stopped instance starts again with a fresh sub-world.
    ASSERT_TRUE(RunUntil([&] {
        if (instance_.State() == kInstanceStopped)
            instance_.Start();
        return instance_.CheckLoaded();
    }));
    EXPECT_EQ(instance_.sectorCount, 2);
}

TEST_F(WorldInstances, StoppingWhileTheSubWorldIsStillQueuedDropsIt)
{
    instance_.Init(nullptr, "reef", parent_, nullptr, nullptr);
    instance_.Start();
    CQMode_World* sub = instance_.world;
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(instance_.State(), kInstanceLoading);
    EXPECT_FALSE(OnStack(sub)) << "its push waits for the stack's next update";
    instance_.Stop();
    EXPECT_EQ(instance_.State(), kInstanceStopped);
    modeStack_->Update(nullptr);
    modeStack_->Update(nullptr);
    for (int i = 0; i < modeStack_->Count(); ++i)
        EXPECT_FALSE(modeStack_->At(i) != nullptr && modeStack_->At(i) != parent_ &&
                     (modeStack_->At(i)->modeFlags & kModeFlagWorld) != 0)
            << "no sub-world stays on the stack";
}

// A sub-world whose file places things for nodes it does not have: "Quay" is the harbour's
// (its records aim at the harbour's "Bollard", at nothing, and are placed in the depot's
// "Yard"), "Ghost" is in neither world; "Crate" is the depot's own.
std::vector<uint8_t> DepotWorld()
{
    test_support::WorldWriter writer(true);
    writer.Header();
    test_support::WorldSectionRecord section;
    section.sectorCount = 2;
    writer.World(section);
    for (const char* name : {"World", "Yard"}) {
        test_support::SectorRecord sector;
        sector.name = name;
        test_support::NodeRecord node;
        node.name = std::string(name) == "Yard" ? "Crate" : "DepotBase";
        sector.nodes = {node};
        writer.Sector(sector);
    }
    auto record = [](const char* target) {
        test_support::NodeReferenceRecord r;
        r.target = HashName(target);
        r.referenceHash = HashName("Yard");
        return r;
    };
    test_support::NodeReferenceOwner quay;
    quay.ownerHash = HashName("Quay");
    quay.records = {record("Bollard"), record("Nowhere")};
    test_support::NodeReferenceOwner ghost;
    ghost.ownerHash = HashName("Ghost");
    ghost.records = {record("Crate")};
    test_support::NodeReferenceOwner crate;
    crate.ownerHash = HashName("Crate");
    crate.records = {record("Crate")};
    writer.NodeReferences({quay, ghost, crate});
    writer.End();
    return writer.Bytes();
}

float AcceptNothing(PlacementContext*)
{
    return -1.0f;
}

class KeptReferences : public WorldModesTest {
protected:
    void SetUp() override
    {
        WorldModesTest::SetUp();
        table_ = std::make_unique<test_support::OwnBehaviourTable>(64);
        behaviours_ = std::make_unique<test_support::BehaviourFixture>(16);
        RegisterBehaviourClass<CQNodeReferencing>(CQNodeReferencing::kClassName, 0);
        AddWorld("harbour", kHarbour);
        AddWorldFile("depot", DepotWorld());
        parent_ = OpenWorld(nullptr, 0, "harbour", nullptr, kWorldOpenBootSetting);
        ASSERT_NE(parent_, nullptr);
        ASSERT_TRUE(RunUntil([&] { return parent_->LoadState() == kWorldLoadRunning; }));
        instance_.Init(nullptr, "depot", parent_, nullptr, nullptr);
        instance_.Start();
        ASSERT_TRUE(RunUntil([&] { return instance_.CheckLoaded(); }));
        quay_ = parent_->FindNodeByName("Quay", nullptr);
        ASSERT_NE(quay_, nullptr);
    }
    void TearDown() override
    {
        instance_.Stop();
        if (parent_ != nullptr)
            Remove(parent_);
        modeStack_->Update(nullptr);
        behaviours_.reset();
        table_.reset();
        WorldModesTest::TearDown();
    }
    // The kept behaviours' owner name hashes, in the sub-world's block.
    std::vector<uint32_t> KeptOwners() const
    {
        std::vector<uint32_t> owners;
        for (uint32_t i = 0; i < instance_.world->ownBehaviours.Count(); ++i)
            owners.push_back(static_cast<CQNodeReferencing*>(instance_.world->ownBehaviours[i])->ownerHash);
        std::sort(owners.begin(), owners.end());
        return owners;
    }
    // The referencing behaviour on the node that came from the depot (the last one).
    static CQNodeReferencing* Moved(CQWorldNode* node)
    {
        CQNodeReferencing* found = nullptr;
        for (int i = 0; CQBehaviour* b = node->GetBehaviourAt(i); ++i)
            if (b->kind == kBehaviourKindNodeReferencing)
                found = static_cast<CQNodeReferencing*>(b);
        return found;
    }

    std::unique_ptr<test_support::OwnBehaviourTable> table_;
    std::unique_ptr<test_support::BehaviourFixture> behaviours_;
    CQMode_World* parent_ = nullptr;
    WorldInstance instance_;
    CQWorldNode* quay_ = nullptr;
};

std::vector<uint32_t> Sorted(std::vector<uint32_t> hashes)
{
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

TEST_F(KeptReferences, PlacingMovesThemOntoTheParentsNodesAndUnplacingTakesThemBackByName)
{
    ASSERT_EQ(KeptOwners(), Sorted({HashName("Quay"), HashName("Ghost")}));
    ASSERT_EQ(Moved(quay_), nullptr);
    CQWorldNode* bollard = parent_->FindNodeByName("Bollard", nullptr);
    ASSERT_NE(bollard, nullptr);
    CQWorldNode* crate = instance_.world->FindNodeByName("Crate", nullptr);
    ASSERT_NE(crate, nullptr);
    CQNodeReferencing* own = Moved(crate);
    ASSERT_NE(own, nullptr) << "the depot's own node carries its behaviour";
    CQSector* yard = instance_.world->FindSectorByName("Yard");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first placing" : "placed again");
        instance_.Place();
        ASSERT_EQ(instance_.State(), kInstancePlaced);
        EXPECT_EQ(KeptOwners(), std::vector<uint32_t>{HashName("Ghost")}) << "no owner in either world: kept";
        CQNodeReferencing* moved = Moved(quay_);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->node, quay_);
        ASSERT_EQ(moved->RecordCount(), 2u);
        EXPECT_EQ(moved->Record(0)->target, bollard) << "targets are found in the parent";
        EXPECT_EQ(moved->Record(1)->target, nullptr);
        EXPECT_EQ(moved->Record(0)->sector, yard) << "prepared in the parent, where the Yard now is";
        EXPECT_EQ(moved->Record(1)->sector, yard);
        EXPECT_NE(parent_->worldFlags & kWorldHasNodeReferences, 0u);
        EXPECT_EQ(Moved(crate), own) << "a behaviour of a sub-world node goes nowhere";

        instance_.Unplace();
        EXPECT_EQ(Moved(quay_), nullptr);
        ASSERT_EQ(KeptOwners(), Sorted({HashName("Quay"), HashName("Ghost")}));
        EXPECT_EQ(moved->node, nullptr);
        EXPECT_EQ(moved->ownerHash, HashName("Quay"));
        EXPECT_EQ(moved->Record(0)->target, nullptr);
        EXPECT_EQ(moved->Record(0)->targetHash, HashName("Bollard"));
        EXPECT_EQ(moved->Record(1)->targetHash, 0u) << "a target that was not found keeps no name";
        EXPECT_EQ(Moved(crate), own);
    }
}

TEST_F(KeptReferences, AnOwnerWithAReferencingBehaviourLendsItsPlacementSettings)
{
    auto* present = new CQNodeReferencing(quay_, 0);
    present->context.accept = &AcceptNothing;
    present->context.flags = kPlacementApply | kPlacementSaved;
    present->context.options = 0x4;
    int passValue = 0;
    present->context.passValue = &passValue;
    ASSERT_EQ(quay_->AddBehaviour(present), 1);

    instance_.Place();
    CQNodeReferencing* moved = Moved(quay_);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(moved, present);
    EXPECT_EQ(moved->context.accept, &AcceptNothing);
    EXPECT_EQ(moved->context.flags, kPlacementApply | kPlacementSaved);
    EXPECT_EQ(moved->context.options, 0x4u);
    EXPECT_EQ(moved->context.passValue, &passValue);
    EXPECT_EQ(moved->context.owner, moved) << "the owner stays the behaviour itself";
    instance_.Unplace();
    EXPECT_EQ(Moved(quay_), present) << "the node's own behaviour stays: its records lead nowhere";
}

TEST(WorldInstanceRecord, InitCutsTheNamesAndDefaultsTheVectors)
{
    WorldInstance instance;
    EXPECT_EQ(instance.State(), kInstanceStopped);
    const std::string longName(60, 'n');
    const Vector3 at = {1.0f, 2.0f, 3.0f, 1.0f};
    instance.Init(longName.c_str(), "reef", nullptr, &at, nullptr);
    EXPECT_EQ(std::string(instance.sectorName), std::string(kWorldInstanceNameLength - 1, 'n'));
    EXPECT_STREQ(instance.name, "reef");
    EXPECT_EQ(instance.position.x, 1.0f);
    EXPECT_EQ(instance.position.z, 3.0f);
    EXPECT_EQ(instance.orientation.x, 0.0f);
    EXPECT_EQ(instance.orientation.w, 1.0f);
    instance.Init(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(instance.sectorName, "");
    EXPECT_STREQ(instance.name, "");
    EXPECT_EQ(instance.position.x, 0.0f);
    EXPECT_EQ(instance.position.w, 1.0f);
    EXPECT_FALSE(instance.CheckLoaded()) << "a stopped instance has nothing loaded";
}

} // namespace
} // namespace resource_tests
