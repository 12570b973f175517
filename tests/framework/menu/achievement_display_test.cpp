// The achievement display's states on a hand-set clock: the idle list at Init, the open list
// and the request a second after activation, the ready list only for a list it asked for, and
// the closing delay that still ends (idle list, closed message) when the page comes back
// before it has passed.

#include "framework/menu/achievement_display.h"

#include "engine/designer/action_list.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/timers.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using test_support::MenuScene;
using test_support::Tag;
using test_support::TheMenuTestLog;

constexpr int32_t kAchIdleTag = 30;
constexpr int32_t kAchOpenTag = 31;
constexpr int32_t kAchReadyTag = 32;

class AchievementDisplayScene : public ::testing::Test {
protected:
    AchievementDisplayScene()
    {
        test_support::g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        if (GetFrameworkEventSource(EventSourceOnline) == nullptr) {
            CreateFrameworkEventSource(EventSourceOnline);
            madeOnline_ = true;
        }
        heard_.AddHandler(AchievementsRequestMessage::TypeId(), &Heard, this);
        heard_.AddHandler(AchievementsClosedMessage::TypeId(), &Heard, this);
        AddFrameworkEventListener(EventSourceOnline, &heard_, 0);
        CQWorldNode* node = scene_.Node(nullptr, "Achievements", 0.0f, 0.0f, "Framework_MenuComponent_AchievementDisplay");
        display_ = new MenuComponent_AchievementDisplay(node);
        node->AddBehaviour(display_);
        SetList(kAchievementIdleListKey, kAchIdleTag);
        SetList(kAchievementOpenListKey, kAchOpenTag);
        SetList(kAchievementReadyListKey, kAchReadyTag);
        TheMenuTestLog().fires.clear();
    }
    ~AchievementDisplayScene() override
    {
        display_->Shutdown();
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
        RemoveFrameworkEventListener(EventSourceOnline, &heard_);
        if (madeOnline_)
            DestroyFrameworkEventSource(EventSourceOnline);
        bSetTickSource(nullptr, 0);
    }

    static void Heard(const Delegate* message, void* context)
    {
        auto* self = static_cast<AchievementDisplayScene*>(context);
        self->heard.push_back(message->GetTypeId() == AchievementsRequestMessage::TypeId() ? "request" : "closed");
    }
    void SetList(uint32_t key, int32_t tag)
    {
        CQActionListEntry* list = test_support::MakeMenuTestList({Tag(tag)});
        lists_.push_back(list);
        uint8_t* field = FindFrameworkField(display_->Data(), key);
        ASSERT_NE(field, nullptr);
        std::memcpy(field, &list, sizeof list);
    }
    void Start() { display_->Init(nullptr, &scene_.runner, &scene_.eventSource, kFrameworkAllocMainMenu); }
    // Moves the clock to the millisecond and updates the display once.
    void At(uint64_t ms)
    {
        test_support::g_testTicks = 1 + ms;
        display_->OnSectorUpdate();
    }
    std::vector<int32_t> Fired()
    {
        scene_.Frame();
        std::vector<int32_t> tags = TheMenuTestLog().Tags();
        TheMenuTestLog().fires.clear();
        return tags;
    }
    std::vector<std::string> Heard()
    {
        std::vector<std::string> out = heard;
        heard.clear();
        return out;
    }
    void SendList()
    {
        const AchievementDisplayRecord records[2] = {};
        SendFrameworkEvent(EventSourceOnline, AchievementsMessage(records, 2));
    }

    MenuScene scene_;
    MenuComponent_AchievementDisplay* display_ = nullptr;
    std::vector<std::string> heard;

private:
    CMessageDispatcher heard_{4, nullptr, 0};
    std::vector<CQActionListEntry*> lists_;
    bool madeOnline_ = false;
};

TEST_F(AchievementDisplayScene, TheRequestComesASecondAfterOpeningAndOnlyAnAskedForListIsShown)
{
    Start();
    EXPECT_EQ(Fired(), std::vector<int32_t>{kAchIdleTag});
    SendList();
    EXPECT_EQ(Fired(), std::vector<int32_t>{}) << "a list nobody asked for";

    display_->Activate(0);
    EXPECT_EQ(Fired(), std::vector<int32_t>{kAchOpenTag});
    At(999);
    EXPECT_TRUE(Heard().empty());
    At(1000);
    At(1500);
    EXPECT_EQ(Heard(), std::vector<std::string>{"request"});
    EXPECT_EQ(display_->DisplayState(), MenuComponent_AchievementDisplay::kRequestPending);

    SendList();
    EXPECT_EQ(Fired(), std::vector<int32_t>{kAchReadyTag});
    EXPECT_EQ(display_->DisplayState(), MenuComponent_AchievementDisplay::kListReceived);
    SendList();
    EXPECT_EQ(Fired(), std::vector<int32_t>{}) << "the answer came already";
}

TEST_F(AchievementDisplayScene, ComingBackWithinTheCloseDelayStillEndsTheClosing)
{
    Start();
    display_->Activate(0);
    At(1000);
    SendList();
    Fired();
    Heard();

    display_->Deactivate(0);
    At(1300);
    display_->Activate(0);  // back 0.3 s after leaving
    EXPECT_EQ(Fired(), std::vector<int32_t>{kAchOpenTag});
    At(1699);
    EXPECT_EQ(Fired(), std::vector<int32_t>{});
    EXPECT_TRUE(Heard().empty());
    At(1700);
    EXPECT_EQ(Fired(), std::vector<int32_t>{kAchIdleTag});
    EXPECT_EQ(Heard(), std::vector<std::string>{"closed"});
    At(2000);
    EXPECT_TRUE(Heard().empty()) << "closed once; the new opening asks a second after it began";
    At(2300);
    EXPECT_EQ(Heard(), std::vector<std::string>{"request"});
}

struct AchDelayCase {
    const char* name;
    bool set;
    float delay;
    uint64_t beforeMs;  // the last update time, after leaving at 0, that still waits
};

TEST_F(AchievementDisplayScene, TheIdleListWaitsForTheCloseDelay)
{
    const AchDelayCase cases[] = {
        {"Default", false, 0.0f, 699},
        {"Short", true, 0.2f, 199},
        {"Long", true, 2.5f, 2499},
    };
    Start();
    Fired();
    uint64_t base = 0;
    for (const AchDelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.set)
            MenuScene::Set<float>(display_->Data(), kAchievementCloseDelayKey, c.delay);
        At(base);
        display_->Deactivate(0);
        At(base + c.beforeMs);
        EXPECT_EQ(Fired(), std::vector<int32_t>{});
        At(base + c.beforeMs + 1);
        EXPECT_EQ(Fired(), std::vector<int32_t>{kAchIdleTag});
        EXPECT_EQ(Heard(), std::vector<std::string>{"closed"});
        base += 10000;
    }
}

TEST_F(AchievementDisplayScene, TheAlternateEnterAndLeaveChangeNoState)
{
    Start();
    Fired();
    display_->Activate(1);
    At(5000);
    display_->Deactivate(1);
    At(9000);
    EXPECT_EQ(display_->DisplayState(), 0u);
    EXPECT_TRUE(Heard().empty());
}

} // namespace
