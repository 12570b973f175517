#include "engine/core/mode_stack.h"

#include "engine/core/controller.h"
#include "engine/registry/class_registry.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/base/name_hash.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using test_support::MessageCapture;
using test_support::RecordingEngineServices;
using test_support::ScopedSettingsStore;

std::vector<std::string>* g_log = nullptr;

void Log(const std::string& text)
{
    if (g_log != nullptr)
        g_log->push_back(text);
}

// A mode that writes each callback it gets into the shared log.
class LoggingMode : public CQMode {
public:
    explicit LoggingMode(const char* name, uint32_t kinds = kModeAllKinds, int* live = nullptr)
        : CQMode(name), live_(live)
    {
        SetCallbackMask(kinds, kModeAllKinds);
        if (live_ != nullptr)
            ++*live_;
    }
    ~LoggingMode() override
    {
        if (live_ != nullptr)
            --*live_;
    }
    int OnPush(int argument) override
    {
        Log(std::string(Name()) + " push " + std::to_string(argument));
        if (onPush)
            onPush(this);
        return 0;
    }
    void OnPop(int) override { Log(std::string(Name()) + " pop"); }
    void OnPopped(int argument) override
    {
        Log(std::string(Name()) + " popped");
        CQMode::OnPopped(argument);
    }
    int IsReadyToRemove(int) override { return ready; }
    void Input(void*) override { Log(std::string(Name()) + " input"); }
    void Update() override { Log(std::string(Name()) + " update"); }
    void PausedUpdate() override { Log(std::string(Name()) + " paused"); }
    void PostUpdate() override { Log(std::string(Name()) + " postupdate"); }
    void Render() override { Log(std::string(Name()) + " render"); }
    void PostRender() override { Log(std::string(Name()) + " postrender"); }
    void OnBecomePrimary(uint32_t kinds) override
    {
        Log(std::string(Name()) + " primary " + std::to_string(kinds));
        CQMode::OnBecomePrimary(kinds);
    }
    void OnLosePrimary(uint32_t kinds) override
    {
        Log(std::string(Name()) + " lose " + std::to_string(kinds));
        CQMode::OnLosePrimary(kinds);
    }
    void PackageCallback(int event, const ModePackageEventData* data) override
    {
        Log(std::string(Name()) + " package " + std::to_string(event) + " " + std::to_string(data->value));
    }

    int ready = 1;
    void (*onPush)(LoggingMode*) = nullptr;

private:
    int* live_;
};

int g_liveRegistered = 0;

void* CreateRegistered(void*, void*, const AllocParams*, const ClassFactoryEntry* record)
{
    auto* mode = new LoggingMode("Registered", kModeAllKinds, &g_liveRegistered);
    mode->SetClassRecord(record);
    return mode;
}

void* CreateUnpushable(void*, void*, const AllocParams*, const ClassFactoryEntry*)
{
    auto* mode = new LoggingMode("Unpushable", kModeAllKinds, &g_liveRegistered);
    mode->modeFlags |= kModeFlagNoPushByName;
    return mode;
}

void* ConstructNothing(void* storage, void*, const ClassFactoryEntry*)
{
    return storage;
}

struct ModeStackTest : testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(bkInitEvents(), 1);
        g_log = &log;
        AllocModeFactoryTable(4);
        RegisterModeType("Registered", 8, 1, 0, sizeof(LoggingMode), CreateRegistered, ConstructNothing);
        RegisterModeType("Unpushable", 8, 1, 0, sizeof(LoggingMode), CreateUnpushable, ConstructNothing);
        g_liveRegistered = 0;
    }
    void TearDown() override
    {
        g_log = nullptr;
        FreeModeFactoryTable();
        bkShutdownEvents();
    }

    // A mode the test owns: the stack holds its queue reference only.
    LoggingMode* Make(const char* name, uint32_t kinds = kModeAllKinds)
    {
        auto* mode = new LoggingMode(name, kinds);
        mode->modeFlags &= ~kModeFlagOwnedByStack;
        owned.push_back(mode);
        return mode;
    }
    ~ModeStackTest() override
    {
        for (LoggingMode* mode : owned)
            mode->Release();
    }

    std::vector<std::string> log;
    std::vector<LoggingMode*> owned;
    ScopedSettingsStore settings;
};

TEST_F(ModeStackTest, TwoModesRunInPriorityOrderWithTheSceneAroundTheMiddle)
{
    RecordingEngineServices services;
    CQModeStack stack;
    LoggingMode* a = Make("A");
    LoggingMode* b = Make("B");
    stack.QueuePushMode(nullptr, a, kModePushAbove, 0);
    stack.QueuePushMode(nullptr, b, kModePushAbove, 0);
    stack.ProcessActions();
    log.clear();
    services.calls.clear();

    stack.Update(nullptr);

    const std::vector<std::string> expected = {"A input",      "B input",  "A update", "B update",
                                               "A postupdate", "B postupdate", "A render", "B render",
                                               "A postrender", "B postrender"};
    EXPECT_EQ(log, expected);
    // The scene opens before the first post-update and closes before the first post-render.
    std::vector<std::string> scene;
    for (const std::string& call : services.calls) {
        if (call == "BeginDisplayFrame" || call.rfind("EndDisplayFrame", 0) == 0 || call.rfind("SetTimeScale", 0) == 0)
            scene.push_back(call);
    }
    const std::vector<std::string> expectedScene = {"BeginDisplayFrame", "SetTimeScale(0,0)", "SetTimeScale(0,0)",
                                                    "EndDisplayFrame(0x0)"};
    EXPECT_EQ(scene, expectedScene);
}

TEST_F(ModeStackTest, ExclusiveInputHidesLowerModesUnlessTheyRunBelowExclusive)
{
    CQModeStack stack;
    LoggingMode* a = Make("A", kModeKindBit(kModeCallbackInput));
    LoggingMode* b = Make("B", kModeKindBit(kModeCallbackInput));
    b->SetExclusiveMask(kModeKindBit(kModeCallbackInput), kModeKindBit(kModeCallbackInput));
    stack.QueuePushMode(nullptr, a, kModePushAbove, 0);
    stack.QueuePushMode(nullptr, b, kModePushAbove, 0);
    stack.ProcessActions();
    log.clear();
    stack.Update(nullptr);
    EXPECT_EQ(log, std::vector<std::string>({"B input"}));

    a->SetCallbackMode(kModeCallbackInput, kCallbackBelowExclusive);
    stack.Update(nullptr);  // rebuilds the order at its end
    log.clear();
    stack.Update(nullptr);
    EXPECT_EQ(log, std::vector<std::string>({"A input", "B input"}));
    EXPECT_EQ(b->primaryKinds, kModeKindBit(kModeCallbackInput));
    EXPECT_EQ(a->primaryKinds, 0u);
    EXPECT_EQ(a->runningKinds, kModeKindBit(kModeCallbackInput));
}

TEST_F(ModeStackTest, PrimaryKindsMoveToANewTopModeAndControllersFollowTheInputKind)
{
    CQModeStack stack;
    LoggingMode* a = Make("A", kModeKindBit(kModeCallbackInput) | kModeKindBit(kModeCallbackRender));
    CQController* controller = a->AddController(new CQController());
    controller->Release();  // the mode holds it now
    EXPECT_EQ(controller->Enabled(), 0) << "the mode does not run input yet";
    stack.QueuePushMode(nullptr, a, kModePushAbove, 0);
    stack.ProcessActions();
    EXPECT_EQ(controller->Enabled(), 1);

    LoggingMode* b = Make("B", kModeKindBit(kModeCallbackInput));
    b->SetExclusiveMask(kModeKindBit(kModeCallbackInput), kModeKindBit(kModeCallbackInput));
    log.clear();
    stack.QueuePushMode(nullptr, b, kModePushAbove, 7);
    stack.ProcessActions();
    const std::vector<std::string> expected = {"B push 7", "A lose 1", "B primary 1"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(controller->Enabled(), 0) << "A lost its input to the exclusive mode";
    EXPECT_EQ(a->primaryKinds, kModeKindBit(kModeCallbackRender));
}

TEST_F(ModeStackTest, WaitingRemovalIsAskedAgainAndTheModeGetsNoCallbacks)
{
    CQModeStack stack;
    LoggingMode* a = Make("A");
    stack.QueuePushMode(nullptr, a, kModePushAbove, 0);
    stack.ProcessActions();
    a->ready = 0;
    ASSERT_EQ(stack.QueueRemove(a, 0), 1);
    EXPECT_EQ(a->callbackKinds, 0u);
    log.clear();
    stack.Update(nullptr);
    stack.Update(nullptr);
    // Only the loss of its kinds reaches it, no per-frame callback.
    EXPECT_EQ(log, std::vector<std::string>({"A lose 31"}));
    EXPECT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.QueuedCount(), 1);
    EXPECT_EQ(stack.FindModeByHash(a->NameHash(), 0, 1), nullptr) << "its removal is queued";
    EXPECT_EQ(stack.FindModeByHash(a->NameHash(), 0, 0), a);

    a->ready = 1;
    stack.Update(nullptr);
    EXPECT_EQ(stack.Count(), 0);
    EXPECT_EQ(stack.QueuedCount(), 0);
}

TEST_F(ModeStackTest, TwoModesOfOneNameAreRemovedEachByItsOwnRequest)
{
    CQModeStack stack;
    LoggingMode* first = Make("Twin");
    LoggingMode* second = Make("Twin");
    LoggingMode* other = Make("Other");
    for (LoggingMode* mode : {first, second, other})
        stack.QueuePushMode(nullptr, mode, kModePushAbove, 0);
    stack.ProcessActions();
    ASSERT_EQ(stack.Count(), 3);
    // The second request comes while the first is still queued, as when a mode going away
    // lets go of another mode of its name.
    ASSERT_EQ(stack.QueueRemove(first, 0), 1);
    ASSERT_EQ(stack.QueueRemove(second, 0), 1);
    EXPECT_EQ(stack.QueuedCount(), 2);
    EXPECT_EQ(stack.QueueRemove(first, 0), 1);
    EXPECT_EQ(stack.QueuedCount(), 2) << "the same mode's removal is queued once";
    EXPECT_EQ(stack.FindModeByHash(other->NameHash(), 0, 1), other) << "another name is not covered";
    stack.ProcessActions();
    ASSERT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.At(0), other);
}

TEST_F(ModeStackTest, PopAllKeepsPersistentModesUnlessForcedAndNeverPoppedOnesAlways)
{
    CQModeStack stack;
    LoggingMode* plain = Make("Plain");
    LoggingMode* persistent = Make("Persistent");
    persistent->modeFlags |= kModeFlagPersistent;
    LoggingMode* never = Make("Never");
    never->modeFlags |= kModeFlagNeverPopped;
    for (CQMode* mode : {static_cast<CQMode*>(never), static_cast<CQMode*>(persistent), static_cast<CQMode*>(plain)})
        stack.QueuePushMode(nullptr, mode, kModePushAbove, 0);
    stack.ProcessActions();
    ASSERT_EQ(stack.Count(), 3);

    stack.PopAll(0, 0);
    ASSERT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.At(1), persistent);
    stack.PopAll(1, 0);
    ASSERT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.At(0), never);
    stack.Remove(never, 0, 0);
}

TEST_F(ModeStackTest, APushQueuedInOnPushIsCarriedOutInTheSameProcessing)
{
    CQModeStack stack;
    static CQModeStack* s_stack = nullptr;
    static LoggingMode* s_second = nullptr;
    s_stack = &stack;
    s_second = Make("Second");
    LoggingMode* first = Make("First");
    first->onPush = [](LoggingMode*) { s_stack->QueuePushMode(nullptr, s_second, kModePushAbove, 2); };
    stack.QueuePushMode(nullptr, first, kModePushAbove, 1);
    stack.ProcessActions();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "First push 1");
    EXPECT_EQ(log[1], "Second push 2");
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.QueuedCount(), 0);
    stack.PopAll(1, 0);
}

TEST_F(ModeStackTest, AFullQueueRefusesWithAMessageAndReleasesAModeMadeByName)
{
    ScopedSettingsStore small({"modestackactionqueuesize=1"});
    CQModeStack stack;
    LoggingMode* a = Make("A");
    ASSERT_EQ(stack.QueuePushMode(nullptr, a, kModePushAbove, 0), 1);
    EXPECT_EQ(a->RefCount(), 2);
    MessageCapture messages;
    EXPECT_EQ(stack.QueuePushMode(nullptr, Make("B"), kModePushAbove, 0), 0);
    EXPECT_EQ(stack.PushMode(nullptr, "Registered", kModePushAbove, 0), nullptr);
    EXPECT_EQ(g_liveRegistered, 0) << "the mode made for the refused push is gone";
    EXPECT_TRUE(messages.Has("CQModeStack::Enqueue:"));
    EXPECT_EQ(owned.back()->RefCount(), 1) << "a refused push takes no reference";
    stack.ProcessActions();
    stack.PopAll(1, 0);
}

TEST_F(ModeStackTest, APushBeyondTheDepthIsRefusedAndItsModeReleased)
{
    ScopedSettingsStore shallow({"modestackdepth=2"});
    CQModeStack stack;
    ASSERT_EQ(stack.Depth(), 2);
    MessageCapture messages;
    ASSERT_NE(stack.PushMode(nullptr, "Registered", kModePushAbove, 0), nullptr);
    ASSERT_NE(stack.PushMode(nullptr, "Registered", kModePushAbove, 0), nullptr);
    ASSERT_NE(stack.PushMode(nullptr, "Registered", kModePushAbove, 0), nullptr);
    EXPECT_EQ(g_liveRegistered, 3);
    stack.ProcessActions();
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(g_liveRegistered, 2) << "the third mode was released, not written past the stack";
    EXPECT_TRUE(messages.Has("CQModeStack::Insert:"));
    stack.PopAll(1, 0);
    EXPECT_EQ(g_liveRegistered, 0) << "modes owned by the stack die with their removal";
}

TEST_F(ModeStackTest, UnknownOrUnpushableClassesAndBadPrioritiesChangeNothing)
{
    CQModeStack stack;
    MessageCapture messages;
    EXPECT_EQ(stack.PushMode(nullptr, "NoSuchMode", kModePushAbove, 0), nullptr);
    EXPECT_TRUE(messages.Has("CQModeStack::PushModeByHash:"));
    EXPECT_EQ(stack.PushMode(nullptr, "Unpushable", kModePushAbove, 0), nullptr);
    EXPECT_EQ(g_liveRegistered, 0);
    EXPECT_EQ(stack.QueuedCount(), 0);

    LoggingMode* a = Make("A");
    EXPECT_EQ(a->SetCallbackPriority(kModeCallbackRender, 200), 0);
    EXPECT_EQ(a->SetCallbackPriority(5, 0), 0);
    EXPECT_EQ(a->priorities[kModeCallbackRender], 60);
    EXPECT_TRUE(messages.Has("CQMode::SetCallbackPriority:"));
    EXPECT_EQ(stack.QueueRemoveByName("Nobody", 0), 0);
    EXPECT_EQ(stack.QueuedCount(), 0);
}

TEST_F(ModeStackTest, InsertPlacesAboveOrBelowTheReference)
{
    CQModeStack stack;
    LoggingMode* a = Make("A");
    LoggingMode* b = Make("B");
    LoggingMode* c = Make("C");
    LoggingMode* d = Make("D");
    stack.QueuePushMode(nullptr, a, kModePushAbove, 0);
    stack.QueuePushMode(nullptr, b, kModePushAbove, 0);
    stack.QueuePushMode(a, c, kModePushAbove, 0);  // between A and B
    stack.QueuePushMode(nullptr, d, kModePushBelow, 0);  // no reference: the bottom
    stack.ProcessActions();
    ASSERT_EQ(stack.Count(), 4);
    EXPECT_EQ(stack.At(0), d);
    EXPECT_EQ(stack.At(1), a);
    EXPECT_EQ(stack.At(2), c);
    EXPECT_EQ(stack.At(3), b);

    stack.QueueReorder(d, kModeReorderToTop, 0);
    stack.QueueReorder(a, kModeReorderUp, 0);
    stack.ProcessActions();
    EXPECT_EQ(stack.At(0), c);
    EXPECT_EQ(stack.At(1), a);
    EXPECT_EQ(stack.At(3), d);
    stack.PopAll(1, 0);
}

TEST_F(ModeStackTest, PackageEventsReachTheNamedEventAndEveryModeFromTheBottom)
{
    CQModeStack stack;
    static std::string s_parameter;
    static uintptr_t s_wide[2];
    EventClient* client = bkAddEventCallback(
        "packagecallback",
        [](const char*, const char* parameter, const EventPayload* data, uintptr_t) {
            s_parameter = parameter;
            s_wide[0] = data->wide[0];
            s_wide[1] = data->wide[1];
        },
        0, 1);
    ASSERT_NE(client, nullptr);
    stack.QueuePushMode(nullptr, Make("A"), kModePushAbove, 0);
    stack.QueuePushMode(nullptr, Make("B"), kModePushAbove, 0);
    stack.ProcessActions();
    log.clear();
    int record = 0;
    stack.PackageCallback(11, &record, 42);
    EXPECT_EQ(s_parameter, "11");
    EXPECT_EQ(s_wide[0], reinterpret_cast<uintptr_t>(&record));
    EXPECT_EQ(s_wide[1], 42u);
    EXPECT_EQ(log, std::vector<std::string>({"A package 11 42", "B package 11 42"}));
    stack.PopAll(1, 0);
}

TEST_F(ModeStackTest, PausedGroupsGiveThePausedUpdateAndStopModeTime)
{
    CQModeStack stack;
    LoggingMode* a = Make("A", kModeKindBit(kModeCallbackInput) | kModeKindBit(kModeCallbackUpdate));
    stack.QueuePushMode(nullptr, a, kModePushAbove, 0);
    stack.ProcessActions();
    stack.pausedGroups = kModeDefaultPauseGroups;
    log.clear();
    stack.Update(nullptr);
    EXPECT_EQ(log, std::vector<std::string>({"A paused"}));
    stack.PopAll(1, 0);
}

} // namespace
