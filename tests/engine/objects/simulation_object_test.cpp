// The simulation object's class: registration and construction, designer data it refuses,
// the listener and the contact and pair-filter trampolines.

#include "engine/objects/simulation_object.h"

#include "engine/physics/world/sim_world_rings.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/message_capture.h"
#include "support/simulation_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::MessageCapture;
using test_support::OwnBehaviourTable;
using test_support::RecordingListener;
using test_support::SimulationObjectTest;

// The class's names as the class table and IsA know them.
constexpr char kObjectName[] = "korvex::engine::SimulationObjectBase";

TEST(SimulationObjectClass, RegisteredNameMakesAnObjectThatAnswersItsThreeTypes)
{
    OwnBehaviourTable table(8);
    test_support::BehaviourFixture fixture(8);
    RegisterSimulationObject();
    uint32_t flags = 0;
    ASSERT_TRUE(LookUpBehaviourClass(HashName(kObjectName), &flags));
    EXPECT_EQ(flags, 1u) << "the class factory flag";
    CQBehaviour* made = CQBehaviour::Create(HashName(kObjectName), nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, 41);
    EXPECT_TRUE(made->IsA(HashName("CQSimulationObject")));
    EXPECT_TRUE(made->IsA(HashName(kObjectName)));
    EXPECT_TRUE(made->IsA(HashName("CQBehaviour")));
    EXPECT_FALSE(made->IsA(HashName("korvex::engine::BehaviourSimulationBase")));
    delete made;
}

TEST_F(SimulationObjectTest, ConstructionStartsAnActiveExtrapolatingBodyObjectWithNothingBuilt)
{
    CQSimulationObject* object = MakeObject();
    EXPECT_EQ(object->objectKind, kSimObjectBody);
    EXPECT_EQ(object->state, kSimObjPhysicsActive | kSimObjExtrapolate);
    EXPECT_EQ(object->dormancyMode, 1u);
    EXPECT_EQ(object->syncFrame, 0xFFFFFFFFu);
    EXPECT_EQ(object->resource.type, 6);
    EXPECT_NE(object->resource.flags & 0x100u, 0u);
    EXPECT_EQ(object->resource.nameHash, HashName("SimulationObjectBase"));
    EXPECT_EQ(object->collisionNode.handle, kCollNoNode);
    EXPECT_EQ(object->collisionNode.block, nullptr);
    EXPECT_EQ(object->body, nullptr);
    EXPECT_EQ(object->ReferenceBody(), nullptr);
    SimActor* body = reinterpret_cast<SimActor*>(object);
    EXPECT_EQ(*object->GetBody(&body), nullptr);
}

TEST_F(SimulationObjectTest, BodyAndSystemAnswersFollowTheKind)
{
    CQSimulationObject* object = MakeObject();
    SimActor* body = GiveBody(object);
    SimActor* gotBody = nullptr;
    SimSystemRecord* gotSystem = reinterpret_cast<SimSystemRecord*>(object);
    EXPECT_EQ(*object->GetBody(&gotBody), body);
    EXPECT_EQ(*object->GetSystem(&gotSystem), nullptr) << "a body object has no system";
    SimSystemRecord system{};
    object->objectKind = kSimObjectSystem;
    object->system = &system;
    EXPECT_EQ(*object->GetBody(&gotBody), nullptr) << "a system object has no body";
    EXPECT_EQ(*object->GetSystem(&gotSystem), &system);
    object->system = nullptr;
    object->objectKind = kSimObjectBody;
}

// ---- designer data ----------------------------------------------------------------------

class SimulationObjectData : public SimulationObjectTest {
protected:
    void Read(CQSimulationObject* object, const test_support::DesignerDataWriter& w)
    {
        bytes_ = w.Bytes();
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.data(), bytes_.size());
        object->ReadData(&world_);
    }
    std::vector<uint8_t> bytes_;
};

struct SystemNameCase {
    const char* name;
    size_t length;
    bool made;
};
void PrintTo(const SystemNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemNames : public SimulationObjectData, public testing::WithParamInterface<SystemNameCase> {};

TEST_P(SystemNames, ANameLongerThanSixtyFourCharactersIsRefusedNeverCut)
{
    const SystemNameCase& c = GetParam();
    CQSimulationObject* object = MakeObject();
    object->node->NameHashField() = 0x1234abcd;
    object->SetObjectKind(kSimObjectSystem);
    const std::string name(c.length, 'r');
    test_support::DesignerDataWriter w(true);
    w.NoEntityInstance().String(name).Int(3);
    MessageCapture messages;
    Read(object, w);
    EXPECT_NE(object->state & kSimObjDeferred, 0u) << "a system object always waits for its resources";
    EXPECT_EQ(object->systemPackageMode, 3u);
    if (c.made) {
        ASSERT_NE(object->systemResource, nullptr);
        EXPECT_EQ(object->systemResource->nameHash, HashName(name.c_str())) << "the whole name";
        EXPECT_EQ(object->systemResource->type, 14);
        EXPECT_EQ(messages.CountStartingWith("CQSimulationObject::ReadSystemData:"), 0);
    } else {
        EXPECT_EQ(object->systemResource, nullptr);
        ASSERT_EQ(messages.CountStartingWith("CQSimulationObject::ReadSystemData:"), 1);
        EXPECT_NE(messages.Messages().back().find("1234abcd"), std::string::npos) << "the message names the node";
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, SystemNames,
                         testing::Values(SystemNameCase{"Short", 8, true}, SystemNameCase{"Exactly64", 64, true},
                                         SystemNameCase{"Length65", 65, false},
                                         SystemNameCase{"Length200", 200, false}),
                         test_support::CaseNameFrom(&SystemNameCase::name));

TEST_F(SimulationObjectData, ABodyObjectWithoutDescriptionBuildsNothingAndSaysWhichNode)
{
    CQSimulationObject* object = MakeObject();
    object->node->NameHashField() = 0x00c0ffee;
    test_support::DesignerDataWriter w(true);
    w.NoEntityInstance().Int(1);
    MessageCapture messages;
    Read(object, w);
    EXPECT_EQ(object->description, nullptr);
    EXPECT_EQ(object->body, nullptr);
    EXPECT_EQ(object->state & (kSimObjCompound | kSimObjDeferred), 0u);
    ASSERT_EQ(messages.CountStartingWith("CQSimulationObject::ReadBodyData:"), 1);
    EXPECT_NE(messages.Messages().back().find("00c0ffee"), std::string::npos);
    EXPECT_FALSE(world_.reader.RanOut()) << "the compound word is read all the same";
}

// ---- listener ---------------------------------------------------------------------------

TEST_F(SimulationObjectTest, ReplacingTheListenerInAWorldTellsTheOldOneItLeavesThenTheNewOneItEnters)
{
    MakeSimulation();
    CQSimulationObject* object = MakeObject();
    SimActor* body = GiveBody(object);
    ASSERT_EQ(object->Refile(nullptr), 1);
    ASSERT_NE(body->world, nullptr);
    std::vector<std::string>& log = told_;
    object->SetListener(new RecordingListener(&log, "a"));
    EXPECT_EQ(log, (std::vector<std::string>{"a:ready", "a:enter"}));
    EXPECT_EQ(body->contactCallback, &CQSimulationObject::ContactTrampoline);
    EXPECT_EQ(body->pairFilter, &CQSimulationObject::FilterTrampoline);
    log.clear();
    auto* second = new RecordingListener(&log, "b");
    object->SetListener(second);
    EXPECT_EQ(log, (std::vector<std::string>{"a:leave", "a:deleted", "b:ready", "b:enter"}));
    EXPECT_EQ(second->owner, object);
    log.clear();
    object->CreateController(0, 0, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"b:leave", "b:deleted"}));
    EXPECT_EQ(object->listener, nullptr);
}

TEST_F(SimulationObjectTest, AListenerOfAnObjectWithoutBodyHearsNothingUntilTheBodyComes)
{
    CQSimulationObject* object = MakeObject();
    std::vector<std::string>& log = told_;
    object->SetListener(new RecordingListener(&log, "a"));
    EXPECT_TRUE(log.empty());
    object->ClearMotion();
    EXPECT_EQ(log, (std::vector<std::string>{"a:cleared"}));
}

// ---- trampolines ------------------------------------------------------------------------

int g_sharedCalls = 0;
int g_rejectCalls = 0;
int SharedFunction(SimWorld*, SimActor*, SimActor*, void*, intptr_t, int32_t)
{
    ++g_sharedCalls;
    return 1;
}
int RejectingFunction(SimWorld*, SimActor*, SimActor*, void*, intptr_t, int32_t)
{
    ++g_rejectCalls;
    return 0;
}

class Trampolines : public SimulationObjectTest {
protected:
    void SetUp() override
    {
        SimulationObjectTest::SetUp();
        g_sharedCalls = 0;
        g_rejectCalls = 0;
        a_ = MakeObject();
        b_ = MakeObject();
        bodyA_ = GiveBody(a_);
        bodyB_ = GiveBody(b_);
        a_->SetListener(new RecordingListener(&log_, "a"));
        b_->SetListener(new RecordingListener(&log_, "b"));
        log_.clear();
    }
    CQSimulationObject* a_ = nullptr;
    CQSimulationObject* b_ = nullptr;
    SimActor* bodyA_ = nullptr;
    SimActor* bodyB_ = nullptr;
    std::vector<std::string> log_;
};

TEST_F(Trampolines, ASharedContactFunctionIsAskedOnceAndBothListenersAreAsked)
{
    a_->SetContactCallback(&SharedFunction);
    b_->SetContactCallback(&SharedFunction);
    EXPECT_EQ(CQSimulationObject::ContactTrampoline(nullptr, bodyA_, bodyB_, nullptr, 1, 0), 1);
    EXPECT_EQ(g_sharedCalls, 1);
    EXPECT_EQ(log_, (std::vector<std::string>{"a:contact 0", "b:contact 1"})) << "the other side is 1 - side";
}

TEST_F(Trampolines, DifferentFunctionsAreEachAsked)
{
    a_->SetContactCallback(&SharedFunction);
    b_->SetContactCallback(&RejectingFunction);
    EXPECT_EQ(CQSimulationObject::ContactTrampoline(nullptr, bodyA_, bodyB_, nullptr, 1, 0), 0);
    EXPECT_EQ(g_sharedCalls, 1);
    EXPECT_EQ(g_rejectCalls, 1);
    EXPECT_EQ(log_, (std::vector<std::string>{"a:contact 0"})) << "b's function rejected before its listener";
}

TEST_F(Trampolines, AnOtherBodyWithoutTheTrampolineLeavesTheAnswerToTheFirstObject)
{
    bodyB_->contactCallback = nullptr;
    EXPECT_EQ(CQSimulationObject::ContactTrampoline(nullptr, bodyA_, bodyB_, nullptr, 1, 1), 1);
    EXPECT_EQ(log_, (std::vector<std::string>{"a:contact 1"}));
    static_cast<RecordingListener*>(a_->listener)->acceptContact = false;
    log_.clear();
    EXPECT_EQ(CQSimulationObject::ContactTrampoline(nullptr, bodyA_, bodyB_, nullptr, 1, 1), 0);
    EXPECT_EQ(log_, (std::vector<std::string>{"a:contact 1"}));
}

TEST_F(Trampolines, ADisabledListenerIsNotAskedAndTheFirstRejectionEndsTheFilter)
{
    a_->listener->SetEnabled(false);
    EXPECT_EQ(CQSimulationObject::FilterTrampoline(nullptr, bodyA_, bodyB_, nullptr, nullptr, 0), 1);
    EXPECT_EQ(log_, (std::vector<std::string>{"b:filter 1"}));
    log_.clear();
    a_->listener->SetEnabled(true);
    static_cast<RecordingListener*>(a_->listener)->acceptFilter = false;
    EXPECT_EQ(CQSimulationObject::FilterTrampoline(nullptr, bodyA_, bodyB_, nullptr, nullptr, 0), 0);
    EXPECT_EQ(log_, (std::vector<std::string>{"a:filter 0"})) << "b is not asked after a rejects";
}

} // namespace
