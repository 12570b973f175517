// Script containers: the behaviour a container holds through its kinds, and the calls that
// reach the behaviour system for each operation.

#include "engine/designer/script_container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../features/feature_fixture.h"
#include "engine/designer/behaviour_hooks.h"
#include "engine/registry/data_reader.h"
#include "support/designer_data_writer.h"

namespace {

using test_support::DesignerDataWriter;

// Behaviours are plain numbers here; every call is logged with the behaviour's number.
class RecordingBehaviours : public BehaviourPort {
public:
    RecordingBehaviours() : previous_(SetBehaviourPort(this)) {}
    ~RecordingBehaviours() override { SetBehaviourPort(previous_); }

    std::vector<std::string> calls;
    int made = 0;

    static CQBehaviour* Behaviour(intptr_t number) { return reinterpret_cast<CQBehaviour*>(number); }
    static intptr_t Number(CQBehaviour* behaviour) { return reinterpret_cast<intptr_t>(behaviour); }

    CQBehaviour* CreateStateMachine(CQDataReader* reader, int32_t stateCount, CQWorldNode*) override
    {
        reader->ReadHash();  // the machine's one stored word in these tests
        calls.push_back("CreateStateMachine " + std::to_string(stateCount));
        return Behaviour(100 + ++made);
    }
    CQBehaviour* CreateScriptBehaviour(CQDataReader*, CQWorldNode*) override
    {
        calls.push_back("CreateScriptBehaviour");
        return Behaviour(200 + ++made);
    }
    void NotifyBehaviour(CQBehaviour* b, CQMode_World*, uint32_t stage) override
    {
        calls.push_back("Notify " + std::to_string(Number(b)) + " " + std::to_string(stage));
    }
    void ActivateBehaviour(CQBehaviour* b, CQMode_World*, int32_t a, int32_t c) override
    {
        calls.push_back("Activate " + std::to_string(Number(b)) + " " + std::to_string(a) + " " + std::to_string(c));
    }
    void DeactivateBehaviour(CQBehaviour* b) override { calls.push_back("Deactivate " + std::to_string(Number(b))); }
    CQBehaviour* CloneBehaviour(CQBehaviour* b, CQSector*, CQWorldNode*) override
    {
        calls.push_back("Clone " + std::to_string(Number(b)));
        return Behaviour(Number(b) + 1000);
    }
    void DestroyBehaviour(CQBehaviour* b) override { calls.push_back("Destroy " + std::to_string(Number(b))); }
    void SetBehaviourNode(CQBehaviour* b, CQWorldNode*) override
    {
        calls.push_back("SetNode " + std::to_string(Number(b)));
    }

private:
    BehaviourPort* previous_;
};

ScriptContainer Read(DesignerDataWriter& data, uint32_t startKind = 7)
{
    const std::vector<uint8_t> bytes = data.Bytes();
    CQDataReader reader = feature_test::ReaderOver(bytes);
    ScriptContainer container{startKind, nullptr};
    container.Read(&reader, nullptr);
    return container;
}

TEST(ScriptContainer, ReadingMakesTheBehaviourOfItsKind)
{
    RecordingBehaviours behaviours;
    struct Case {
        const char* name;
        std::vector<int32_t> ints;  // kind, presence, then a state machine's count
        uint32_t kind;
        intptr_t behaviour;
        std::vector<std::string> calls;
    } cases[] = {
        {"StateMachine", {0, 1, 3}, 0, 101, {"CreateStateMachine 3"}},
        {"ScriptBehaviour", {1, 1}, 1, 202, {"CreateScriptBehaviour"}},
        {"AbsentKeepsTheKind", {1, 0}, 1, 0, {}},
        {"OtherKindsHoldNothing", {5, 1}, 5, 0, {}},
    };
    for (const Case& c : cases) {
        behaviours.calls.clear();
        DesignerDataWriter data(true);
        for (int32_t value : c.ints)
            data.Int(value);
        data.Hash(0x1234);
        const ScriptContainer container = Read(data);
        EXPECT_EQ(container.kind, c.kind) << c.name;
        EXPECT_EQ(RecordingBehaviours::Number(container.behaviour), c.behaviour) << c.name;
        EXPECT_EQ(behaviours.calls, c.calls) << c.name;
    }
}

TEST(ScriptContainer, WithoutAScriptClassAScriptBehaviourStaysEmptyAndItsDataIsConsumed)
{
    DesignerDataWriter data(true);
    data.Int(1).Int(1).String("<noentclass>").Hash(0x77).String("after");
    const std::vector<uint8_t> bytes = data.Bytes();
    CQDataReader reader = feature_test::ReaderOver(bytes);
    ScriptContainer container{0, nullptr};
    container.Read(&reader, nullptr);
    EXPECT_EQ(container.kind, 1u);
    EXPECT_EQ(container.behaviour, nullptr);
    char next[8];
    reader.ReadString(next, sizeof next);
    EXPECT_STREQ(next, "after");
}

TEST(ScriptContainer, ChangingTheKindReleasesAndDeletesTheHeldBehaviourFirst)
{
    RecordingBehaviours behaviours;
    ScriptContainer container{0, nullptr};
    container.SetStateMachine(RecordingBehaviours::Behaviour(5), 1);
    EXPECT_EQ(RecordingBehaviours::Number(container.GetStateMachine()), 5);
    EXPECT_EQ(container.GetScriptBehaviour(), nullptr);
    container.SetScriptBehaviour(RecordingBehaviours::Behaviour(6), 1);
    EXPECT_EQ(behaviours.calls, std::vector<std::string>{"Destroy 5"});
    EXPECT_EQ(container.kind, 1u);
    EXPECT_EQ(RecordingBehaviours::Number(container.GetScriptBehaviour()), 6);
    EXPECT_EQ(container.GetStateMachine(), nullptr);

    container.Release(0);
    EXPECT_EQ(container.behaviour, nullptr) << "given up without deleting";
    EXPECT_EQ(behaviours.calls.size(), 1u);
    container.SetStateMachine(RecordingBehaviours::Behaviour(7), 1);
    container.Free();
    EXPECT_EQ(behaviours.calls.back(), "Destroy 7");
    EXPECT_EQ(container.behaviour, nullptr);
}

TEST(ScriptContainer, StagesReachTheHeldBehaviour)
{
    RecordingBehaviours behaviours;
    ScriptContainer container{0, RecordingBehaviours::Behaviour(9)};
    container.Activate(nullptr, nullptr, 0);
    container.Activate(nullptr, nullptr, 2);
    container.Bind(nullptr, 3, 4);
    container.Unbind();
    EXPECT_EQ(behaviours.calls, (std::vector<std::string>{"SetNode 9", "Notify 9 0", "Notify 9 2", "Activate 9 3 4",
                                                          "Deactivate 9"}));
    behaviours.calls.clear();
    ScriptContainer other{4, RecordingBehaviours::Behaviour(9)};
    other.Activate(nullptr, nullptr, 0);
    other.Bind(nullptr, 0, 0);
    other.Unbind();
    other.Free();
    ScriptContainer empty{1, nullptr};
    empty.Activate(nullptr, nullptr, 0);
    EXPECT_TRUE(behaviours.calls.empty()) << "other kinds and empty containers reach nothing";
}

TEST(ScriptContainer, CloneMakesANewContainerOfTheSameKind)
{
    RecordingBehaviours behaviours;
    for (uint32_t kind : {0u, 1u, 3u}) {
        ScriptContainer container{kind, RecordingBehaviours::Behaviour(12)};
        ScriptContainer* copy = container.Clone(nullptr, nullptr, 0, 0);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->kind, kind);
        EXPECT_EQ(RecordingBehaviours::Number(copy->behaviour), kind <= 1 ? 1012 : 0);
        DeleteScriptContainer(copy);
    }
    EXPECT_EQ(behaviours.calls,
              (std::vector<std::string>{"Clone 12", "Destroy 1012", "Clone 12", "Destroy 1012"}));
}

} // namespace
