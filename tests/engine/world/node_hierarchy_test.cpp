// The node hierarchy: moving a node and its subtree under another parent, into another sector
// and into another world; leaving the sibling ring; the child walks and their orders.

#include "engine/resources/package_handler.h"
#include "engine/world/behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"  // BehaviourFixture
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::TestWorld;

constexpr uint8_t kMarkedKind = 30;

// Records where its node goes: sectors entered and left, worlds joined and left, rooms.
class PlaceLog : public CQBehaviour {
public:
    PlaceLog(CQWorldNode* owner, std::vector<std::string>* log, std::map<const void*, std::string>* names,
             std::string label, uint8_t kind = kBehaviourKindUser)
        : CQBehaviour(owner, kind), log_(log), names_(names), label_(std::move(label))
    {
    }
    void OnEnterSector(CQSector* sector) override { Log("enter", sector); }
    void OnLeaveSector(CQSector* sector) override { Log("leave", sector); }
    void OnAddToWorld(CQMode_World* world) override { Log("add", world); }
    void OnRemoveFromWorld(CQMode_World* world) override { Log("remove", world); }

private:
    void Log(const char* what, const void* where)
    {
        auto found = names_->find(where);
        log_->push_back(label_ + ":" + what + " " + (found != names_->end() ? found->second : "?"));
    }
    std::vector<std::string>* log_;
    std::map<const void*, std::string>* names_;
    std::string label_;
};

class NodeHierarchyTest : public testing::Test {
protected:
    NodeHierarchyTest() : fixture_(64)
    {
        names_[home_] = "home";
        names_[dock_] = "dock";
        names_[far_] = "far";
        names_[&world_] = "world";
        names_[&other_] = "other";
    }

    // A named node with a place log, at the top level of the sector or under the parent, in
    // its world's name tree.
    CQWorldNode* Make(const std::string& name, CQSector* sector, CQWorldNode* parent = nullptr)
    {
        CQWorldNode* node = nullptr;
        if (parent == nullptr) {
            node = AddTopLevelNode(sector, kNodeEnabled);
        } else {
            node = AllocWorldNode(0);
            node->Flags() |= kNodeEnabled;
            sector->AddNodeUnder(node, parent);
        }
        node->NameHashField() = HashOf(name);
        node->AddToWorld(sector->world);
        node->AddBehaviour(new PlaceLog(node, &log_, &names_, name));
        labels_[node->Handle().pageIndex * 256 + node->Handle().slot] = name;
        return node;
    }
    static uint32_t HashOf(const std::string& name)
    {
        uint32_t hash = 2166136261u;
        for (char c : name)
            hash = (hash ^ uint8_t(c)) * 16777619u;
        return hash;
    }
public:
    std::string Label(const CQWorldNode* node)
    {
        if (node == nullptr)
            return "-";
        return labels_[node->Handle().pageIndex * 256 + node->Handle().slot];
    }

protected:
    // The children of a node in ring order from its first child.
    std::vector<std::string> Children(CQWorldNode* node)
    {
        std::vector<std::string> out;
        CQWorldNode* first = node->FirstChild().Resolve();
        for (CQWorldNode* at = first; at != nullptr && out.size() < 16;) {
            out.push_back(Label(at));
            at = at->NextSibling().Resolve();
            if (at != nullptr && at->Handle() == first->Handle())
                break;
        }
        return out;
    }
    CQWorldNode* Find(CQMode_World& world, const std::string& name)
    {
        return world.FindNodeByHash(HashOf(name), nullptr, nullptr, 0);
    }

    // The logs outlive the worlds: nodes may still report while their sectors go.
    std::vector<std::string> log_;
    std::map<const void*, std::string> names_;
    std::map<int, std::string> labels_;
    BehaviourFixture fixture_;
    TestWorld world_{"Harbour"};
    TestWorld other_{"Island"};
    CQSector* home_ = world_.MakeSector("World", 3);
    CQSector* dock_ = world_.MakeSector("Dock", 4);
    CQSector* far_ = other_.MakeSector("World", 5);
};

TEST_F(NodeHierarchyTest, AParentMovedToAnotherSectorTakesItsSubtreeInItsOrder)
{
    CQWorldNode* quay = Make("quay", home_);
    CQWorldNode* crane = Make("crane", home_);
    CQWorldNode* a = Make("a", home_, crane);
    CQWorldNode* b = Make("b", home_, crane);
    CQWorldNode* c = Make("c", home_, crane);
    CQWorldNode* hook = Make("hook", home_, b);
    const uint32_t homeCount = home_->nodeCount;
    const uint32_t dockCount = dock_->nodeCount;
    log_.clear();

    crane->Reparent(nullptr, nullptr, 0, dock_);

    for (CQWorldNode* node : {crane, a, b, c, hook})
        EXPECT_EQ(node->Sector(), dock_) << Label(node);
    EXPECT_EQ(quay->Sector(), home_);
    EXPECT_EQ(home_->nodeCount, homeCount - 5);
    EXPECT_EQ(dock_->nodeCount, dockCount + 5);
    EXPECT_EQ(Label(home_->firstTopLevel), "quay");
    EXPECT_EQ(Label(dock_->firstTopLevel), "crane");
    EXPECT_TRUE(crane->Parent().IsNone());
    EXPECT_EQ(Children(crane), (std::vector<std::string>{"a", "b", "c"})) << "the children keep their places";
    EXPECT_EQ(Children(b), (std::vector<std::string>{"hook"}));
    EXPECT_EQ(Children(quay), std::vector<std::string>{});
    EXPECT_EQ(Label(quay->NextSibling().Resolve()), "quay") << "the old top-level ring closes behind the crane";
    // The same world: the name tree keeps every node, and no world is left or joined.
    EXPECT_EQ(Find(world_, "crane"), crane);
    EXPECT_EQ(Find(world_, "b"), b);
    EXPECT_EQ(Find(world_, "hook"), hook);
    EXPECT_EQ(log_, (std::vector<std::string>{"crane:leave home", "crane:enter dock", "a:leave home", "a:enter dock",
                                              "b:leave home", "b:enter dock", "hook:leave home", "hook:enter dock",
                                              "c:leave home", "c:enter dock"}));
}

TEST_F(NodeHierarchyTest, AMoveIntoAnotherWorldTakesTheSubtreeOutOfOneNameTreeIntoTheOther)
{
    CQWorldNode* quay = Make("quay", home_);
    CQWorldNode* boat = Make("boat", home_);
    CQWorldNode* mast = Make("mast", home_, boat);
    CQWorldNode* flag = Make("flag", home_, mast);
    CQWorldNode* native = Make("native", far_);
    ASSERT_EQ(Find(world_, "mast"), mast);
    log_.clear();

    boat->Reparent(native, nullptr, 0, nullptr);

    EXPECT_EQ(Label(boat->Parent().Resolve()), "native");
    EXPECT_EQ(Children(native), (std::vector<std::string>{"boat"}));
    for (CQWorldNode* node : {boat, mast, flag}) {
        EXPECT_EQ(node->Sector(), far_) << Label(node);
        EXPECT_EQ(node->GetWorld(), &other_) << Label(node);
    }
    for (const char* name : {"boat", "mast", "flag"}) {
        EXPECT_EQ(Find(world_, name), nullptr) << name << " left the old tree";
        EXPECT_NE(Find(other_, name), nullptr) << name << " joined the new tree";
    }
    EXPECT_EQ(Find(world_, "quay"), quay);
    EXPECT_EQ(Find(other_, "native"), native);
    EXPECT_EQ(log_, (std::vector<std::string>{"boat:remove world", "boat:leave home", "boat:enter far",
                                              "boat:add other", "mast:remove world", "mast:leave home",
                                              "mast:enter far", "mast:add other", "flag:remove world",
                                              "flag:leave home", "flag:enter far", "flag:add other"}));
}

TEST_F(NodeHierarchyTest, ANodeJoinsItsNewParentsRoomAndRingAsTheLastChild)
{
    CQWorldNode* shed = Make("shed", home_);
    CQWorldNode* first = Make("first", home_, shed);
    CQWorldNode* box = Make("box", dock_);
    PlaceLog room(nullptr, &log_, &names_, "room");
    shed->Room() = &room;

    box->Reparent(shed, nullptr, 0, nullptr);

    EXPECT_EQ(Children(shed), (std::vector<std::string>{"first", "box"}));
    EXPECT_EQ(box->Room(), &room);
    EXPECT_EQ(box->Sector(), home_);
    EXPECT_EQ(dock_->firstTopLevel, nullptr);
    EXPECT_EQ(Label(first->PrevSibling().Resolve()), "box");
    shed->Room() = nullptr;
    box->Room() = nullptr;
}

TEST_F(NodeHierarchyTest, ChildrenFollowTheirParentIntoItsNewRoomWithinTheSector)
{
    CQWorldNode* shed = Make("shed", home_);
    CQWorldNode* box = Make("box", home_);
    CQWorldNode* lid = Make("lid", home_, box);
    CQWorldNode* latch = Make("latch", home_, lid);
    PlaceLog room(nullptr, &log_, &names_, "room");
    shed->Room() = &room;

    box->Reparent(shed, nullptr, 0, nullptr);

    for (CQWorldNode* node : {box, lid, latch}) {
        EXPECT_EQ(node->Room(), &room) << Label(node);
        EXPECT_EQ(node->Sector(), home_) << Label(node);
    }
    EXPECT_EQ(Children(box), (std::vector<std::string>{"lid"}));
    EXPECT_EQ(Children(lid), (std::vector<std::string>{"latch"}));
    for (CQWorldNode* node : {shed, box, lid, latch})
        node->Room() = nullptr;
}

// Whether a moved subtree's drawn transforms are refreshed from their bases depends on the
// states of the packages of the sectors it leaves and enters.
struct RefreshCase {
    const char* name;
    int oldState;  // -1: the sector has no package record
    int newState;
    uint32_t childFlags;
    bool sameSector;
    bool refreshed;
};

void PrintTo(const RefreshCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReparentRefresh : public NodeHierarchyTest, public testing::WithParamInterface<RefreshCase> {
protected:
    ReparentRefresh()
    {
        world_.worldFlags |= kWorldPerSectorPackages;
        oldRecord_.state = kPackageLoading;
        newRecord_.state = kPackageLoading;
    }
    ~ReparentRefresh() override
    {
        home_->packageRecord = nullptr;
        dock_->packageRecord = nullptr;
    }
    void SetState(CQSector* sector, PackageRecord* record, int state)
    {
        if (state < 0) {
            sector->packageRecord = nullptr;
            return;
        }
        record->state = state;
        sector->packageRecord = record;
    }
    // A child drawn through a moving transform whose base has moved on.
    CQWorldNode* MovingChild(const std::string& name, CQWorldNode* parent, uint32_t flags)
    {
        CQWorldNode* node = Make(name, parent->Sector(), parent);
        node->Flags() = (node->Flags() & ~(kNodeEnabled | kNodeStatic)) | flags;
        node->TransformField() = new MovingTransform(0);
        node->BaseTransform() = new Transform(0);
        node->BaseTransform()->SetPositionXYZ(5.0f, 0.0f, 0.0f);
        return node;
    }

    PackageRecord oldRecord_;
    PackageRecord newRecord_;
};

TEST_P(ReparentRefresh, ChildrenAreRefreshedOnlyWhenTheirNewSectorIsLoadedAndTheOldWasNot)
{
    const RefreshCase& c = GetParam();
    SetState(home_, &oldRecord_, c.oldState);
    SetState(dock_, &newRecord_, c.newState);
    CQWorldNode* cart = Make("cart", home_);
    CQWorldNode* wheel = MovingChild("wheel", cart, c.childFlags);
    CQWorldNode* axle = MovingChild("axle", wheel, c.childFlags);
    CQWorldNode* pole = c.sameSector ? Make("pole", home_) : nullptr;

    if (c.sameSector)
        cart->Reparent(pole, nullptr, 0, nullptr);
    else
        cart->Reparent(nullptr, nullptr, 0, dock_);

    CQSector* expected = c.sameSector ? home_ : dock_;
    for (CQWorldNode* node : {wheel, axle}) {
        EXPECT_EQ(node->Sector(), expected) << Label(node);
        EXPECT_EQ(node->TransformField()->position.x, c.refreshed ? 5.0f : 0.0f) << Label(node);
    }
}

constexpr int kNoRecord = -1;

INSTANTIATE_TEST_SUITE_P(
    Sectors, ReparentRefresh,
    testing::Values(RefreshCase{"loading_to_loaded", kPackageLoading, kPackageLoaded, kNodeEnabled, false, true},
                    RefreshCase{"no_package_to_loaded", kNoRecord, kPackageLoaded, kNodeEnabled, false, true},
                    RefreshCase{"loaded_to_loaded", kPackageLoaded, kPackageLoaded, kNodeEnabled, false, false},
                    RefreshCase{"loaded_to_loading", kPackageLoaded, kPackageLoading, kNodeEnabled, false, false},
                    RefreshCase{"loading_to_loading", kPackageLoading, kPackageLoading, kNodeEnabled, false, false},
                    RefreshCase{"loading_to_no_package", kPackageLoading, kNoRecord, kNodeEnabled, false, false},
                    RefreshCase{"same_sector_loaded", kPackageLoaded, kPackageLoaded, kNodeEnabled, true, false},
                    RefreshCase{"static_children", kPackageLoading, kPackageLoaded, kNodeEnabled | kNodeStatic,
                                false, false},
                    RefreshCase{"disabled_children", kPackageLoading, kPackageLoaded, 0, false, false}),
    test_support::CaseNameFrom(&RefreshCase::name));

// A simulation object that says which simulations it leaves and enters, and when its node
// leaves its world.
class TrackedObject : public SimulationObjectBase {
public:
    TrackedObject(std::vector<std::string>* log, std::map<const void*, std::string>* names)
        : SimulationObjectBase(nullptr), log_(log), names_(names)
    {
    }
    void OnRemovedFromWorld(int notice) override { log_->push_back("removed " + std::to_string(notice)); }

protected:
    void LeaveSimulation(BehaviourSimulationBase* old) override { log_->push_back("leave " + (*names_)[old]); }
    void EnterSimulation(BehaviourSimulationBase* target) override { log_->push_back("enter " + (*names_)[target]); }

private:
    std::vector<std::string>* log_;
    std::map<const void*, std::string>* names_;
};

enum class Destination { UnderGovernedParent, AfterSiblingUnderIt, SectorOfTheSameWorld, WorldWithoutOne };

struct DestinationCase {
    const char* name;
    Destination to;
    const char* governedBy;  // "-": none
    std::vector<std::string> told;
};

void PrintTo(const DestinationCase& c, std::ostream* os)
{
    *os << c.name;
}

// The harbour's first sector holds its default simulation; the dock holds a rig with one of
// its own; the island's world has none.
class SimulationFollows : public NodeHierarchyTest, public testing::WithParamInterface<DestinationCase> {
protected:
    SimulationFollows()
    {
        CQWorldNode* base = Make("base", home_);
        auto* harbour = new BehaviourSimulationBase(nullptr);
        base->AddBehaviour(harbour);
        names_[harbour] = "harbour";
        rig_ = Make("rig", dock_);
        auto* rigged = new BehaviourSimulationBase(nullptr);
        rig_->AddBehaviour(rigged);
        names_[rigged] = "rig";
        mast_ = Make("mast", dock_, rig_);
        crate_ = Make("crate", home_);
        object_ = new TrackedObject(&told_, &names_);
        crate_->AddBehaviour(object_);
        crate_->SimulationObject() = object_;
        names_[nullptr] = "-";
    }
    ~SimulationFollows() override { crate_->SimulationObject() = nullptr; }

    std::string Governing() { return names_[object_->CurrentSimulation()]; }

    CQWorldNode* rig_ = nullptr;
    CQWorldNode* mast_ = nullptr;
    CQWorldNode* crate_ = nullptr;
    TrackedObject* object_ = nullptr;
    std::vector<std::string> told_;
};

TEST_P(SimulationFollows, TheObjectIsGovernedByTheSimulationOfItsNewPlace)
{
    const DestinationCase& c = GetParam();
    ASSERT_EQ(object_->MoveToSector(crate_, nullptr), 1) << "the world's default governs it at first";
    ASSERT_EQ(Governing(), "harbour");
    told_.clear();

    switch (c.to) {
    case Destination::UnderGovernedParent:
        crate_->Reparent(rig_, nullptr, 0, nullptr);
        break;
    case Destination::AfterSiblingUnderIt:
        crate_->Reparent(nullptr, mast_, 0, nullptr);
        break;
    case Destination::SectorOfTheSameWorld:
        crate_->Reparent(nullptr, nullptr, 0, dock_);
        break;
    case Destination::WorldWithoutOne:
        crate_->Reparent(nullptr, nullptr, 0, far_);
        break;
    }

    EXPECT_EQ(Governing(), c.governedBy);
    EXPECT_EQ(told_, c.told);
    EXPECT_EQ(object_->MoveToSector(crate_, nullptr), std::string(c.governedBy) != "-" ? 1 : 0)
        << "asking again changes nothing";
    EXPECT_EQ(told_, c.told);
}

INSTANTIATE_TEST_SUITE_P(
    Places, SimulationFollows,
    testing::Values(
        DestinationCase{"under_a_parent_with_one", Destination::UnderGovernedParent, "rig",
                        {"leave harbour", "enter rig"}},
        DestinationCase{"after_a_sibling_under_it", Destination::AfterSiblingUnderIt, "rig",
                        {"leave harbour", "enter rig"}},
        DestinationCase{"another_sector_of_the_same_world", Destination::SectorOfTheSameWorld, "harbour", {}},
        DestinationCase{"a_world_without_one", Destination::WorldWithoutOne, "-", {"leave harbour"}}),
    test_support::CaseNameFrom(&DestinationCase::name));

TEST_F(NodeHierarchyTest, MovingASubtreeToAnotherWorldTellsEachSimulationObjectOnce)
{
    CQWorldNode* boat = Make("boat", home_);
    CQWorldNode* sail = Make("sail", home_, boat);
    std::vector<std::string> told;
    for (CQWorldNode* node : {boat, sail}) {
        auto* object = new TrackedObject(&told, &names_);
        node->AddBehaviour(object);
        node->SimulationObject() = object;
    }

    boat->MoveToWorld(&world_, &other_, 0);

    EXPECT_EQ(told, (std::vector<std::string>{"removed 0", "removed 0"}));
    EXPECT_EQ(Find(other_, "boat"), boat);
    EXPECT_EQ(Find(other_, "sail"), sail);
    boat->MoveToWorld(&other_, &world_, 0);
    EXPECT_EQ(told.size(), 4u);
    boat->SimulationObject() = nullptr;
    sail->SimulationObject() = nullptr;
}

TEST_F(NodeHierarchyTest, ANodeCannotHangUnderItselfOrItsOwnSubtree)
{
    CQWorldNode* crane = Make("crane", home_);
    CQWorldNode* arm = Make("arm", home_, crane);
    CQWorldNode* hook = Make("hook", home_, arm);
    for (CQWorldNode* target : {crane, arm, hook}) {
        crane->Reparent(target, nullptr, 0, nullptr);
        EXPECT_TRUE(crane->Parent().IsNone()) << Label(target);
        EXPECT_EQ(Children(crane), (std::vector<std::string>{"arm"})) << Label(target);
        EXPECT_EQ(Children(arm), (std::vector<std::string>{"hook"})) << Label(target);
    }
}

TEST_F(NodeHierarchyTest, UnlinkLeavesTheRingAndTheSectorButKeepsTheParent)
{
    CQWorldNode* shed = Make("shed", home_);
    CQWorldNode* a = Make("a", home_, shed);
    CQWorldNode* b = Make("b", home_, shed);
    const uint32_t count = home_->nodeCount;
    a->Unlink();
    EXPECT_EQ(Children(shed), (std::vector<std::string>{"b"}));
    EXPECT_EQ(b->NextSibling(), b->Handle());
    EXPECT_TRUE(a->NextSibling().IsNone());
    EXPECT_TRUE(a->PrevSibling().IsNone());
    EXPECT_EQ(a->Sector(), nullptr);
    EXPECT_EQ(home_->nodeCount, count - 1);
    EXPECT_EQ(a->Parent(), shed->Handle());
    b->Unlink();
    EXPECT_TRUE(shed->FirstChild().IsNone()) << "the only child gone";
    home_->AddNodeUnder(a, shed);
    home_->AddNodeUnder(b, shed);
    EXPECT_EQ(Children(shed), (std::vector<std::string>{"a", "b"}));
}

class ChildWalks : public NodeHierarchyTest {
protected:
    // shed: a (holding a1, a2), b, c (holding c1); b and a2 are marked.
    void SetUp() override
    {
        shed_ = Make("shed", home_);
        CQWorldNode* a = Make("a", home_, shed_);
        Make("a1", home_, a);
        CQWorldNode* a2 = Make("a2", home_, a);
        CQWorldNode* b = Make("b", home_, shed_);
        CQWorldNode* c = Make("c", home_, shed_);
        Make("c1", home_, c);
        for (CQWorldNode* marked : {b, a2})
            marked->AddBehaviour(new PlaceLog(marked, &log_, &names_, "mark", kMarkedKind));
    }
    std::vector<std::string> Labels(CQWorldNode** nodes, int32_t count)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < count; ++i)
            out.push_back(Label(nodes[i]));
        return out;
    }
    CQWorldNode* shed_ = nullptr;
};

TEST_F(ChildWalks, CollectingGoesDepthFirstWithEachFirstChildLast)
{
    CQWorldNode* found[16] = {};
    int32_t count = 0;
    EXPECT_EQ(shed_->CollectChildrenOfKind(kAnyNodeKind, found, &count, -1), 1);
    EXPECT_EQ(Labels(found, count), (std::vector<std::string>{"b", "c", "c1", "a", "a2", "a1"}));

    count = 0;
    EXPECT_EQ(shed_->CollectChildrenOfKind(kAnyNodeKind, found, &count, 3), 0) << "stopped by the limit";
    EXPECT_EQ(Labels(found, count), (std::vector<std::string>{"b", "c", "c1"}));

    count = 0;
    EXPECT_EQ(shed_->CollectChildrenOfKind(kMarkedKind, found, &count, -1), 1);
    EXPECT_EQ(Labels(found, count), (std::vector<std::string>{"b", "a2"}));

    CQWorldNode** made = nullptr;
    int32_t madeCount = -1;
    EXPECT_EQ(shed_->CollectChildren(kAnyNodeKind, &made, &madeCount), 6);
    EXPECT_EQ(madeCount, 6);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Labels(made, madeCount), (std::vector<std::string>{"b", "c", "c1", "a", "a2", "a1"}));
    std::free(made);
    CQWorldNode* leaf = Find(world_, "c1");
    EXPECT_EQ(leaf->CollectChildren(kAnyNodeKind, &made, nullptr), 0);
    EXPECT_EQ(made, nullptr);
}

TEST_F(ChildWalks, VisitingGoesAlongThePreviousLinksAndStopsAtTheFirstRefusal)
{
    struct Visit {
        static int Call(CQWorldNode* node, void* user)
        {
            auto* self = static_cast<std::pair<ChildWalks*, std::vector<std::string>>*>(user);
            const std::string label = self->first->Label(node);
            self->second.push_back(label);
            return label == "c" ? 0 : 1;
        }
    };
    std::pair<ChildWalks*, std::vector<std::string>> walk{this, {}};
    EXPECT_EQ(shed_->VisitSubtree(&Visit::Call, &walk, 1), 0);
    EXPECT_EQ(walk.second, (std::vector<std::string>{"shed", "a", "a1", "a2", "c"}));

    std::pair<ChildWalks*, std::vector<std::string>> below{this, {}};
    CQWorldNode* a = Find(world_, "a");
    EXPECT_EQ(a->VisitSubtree(&Visit::Call, &below, 0), 1);
    EXPECT_EQ(below.second, (std::vector<std::string>{"a1", "a2"}));
}

TEST_F(ChildWalks, DescendantsAreFoundByClimbingTheParents)
{
    CQWorldNode* a2 = Find(world_, "a2");
    CQWorldNode* a = Find(world_, "a");
    CQWorldNode* b = Find(world_, "b");
    EXPECT_TRUE(a2->IsDescendantOf(shed_));
    EXPECT_TRUE(a2->IsDescendantOf(a));
    EXPECT_FALSE(a2->IsDescendantOf(a2)) << "the node itself does not count";
    EXPECT_FALSE(a2->IsDescendantOf(b));
    EXPECT_FALSE(shed_->IsDescendantOf(a2));
    EXPECT_EQ(CQWorldNode::ParentOrSelf(a2, 1), a);
    EXPECT_EQ(CQWorldNode::ParentOrSelf(a2, 0), a2);
    EXPECT_EQ(CQWorldNode::ParentOrSelf(nullptr, 1), nullptr);
}

} // namespace
