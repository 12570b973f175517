// The main menu system: the sources its listener joins and leaves, the menu system of "Main
// Menus" it asks the menu core for, and the order of its frame (its queued changes, then menus).

#include "framework/menu/main_menu_system.h"

#include "engine/overlays/string_overlay.h"
#include "framework/base/framework_events.h"
#include "framework/menu/main_menu_stand_in.h"
#include "framework/menu/menu_system_stand_in.h"
#include "framework/modes/default_colour.h"
#include "framework/modes/mode_systems.h"
#include "framework/transitions/transition_system.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// A menu system token per creation; the test reads what it was made with.
struct Made {
    FrameworkMode* owner = nullptr;
    FrameworkSectorList* sectors = nullptr;
    FrameworkEventSource* events = nullptr;
    int32_t allocId = -1;
    std::string setName;
    int32_t priority = -1;
};

class RecordingMenus : public MenuSystemPort {
public:
    MenuSystem* Create(FrameworkMode* owner, FrameworkSectorList* sectors, FrameworkEventSource* events,
                       int32_t allocId, const char* setName, int32_t priority) override
    {
        made = Made{owner, sectors, events, allocId, setName, priority};
        Calls().push_back("create");
        return reinterpret_cast<MenuSystem*>(&made);
    }
    void Update(MenuSystem* menus) override
    {
        Calls().push_back(menus == reinterpret_cast<MenuSystem*>(&made) ? "menus" : "menus?");
        if (queue != nullptr)
            textsAtMenus.push_back(queue->TextRequests().Count());
    }
    void Destroy(MenuSystem*) override { Calls().push_back("destroy"); }
    Made made;
    const MenuRequestQueue* queue = nullptr;
    std::vector<uint32_t> textsAtMenus;
};

class RecordingMainMenus : public MainMenuPort {
public:
    void SubscribeHandlers(FrameworkSystem* mainMenus, CMessageDispatcher* listener) override
    {
        subscribedTo = mainMenus;
        subscribedListener = listener;
        Calls().push_back("subscribe");
    }
    FrameworkSystem* subscribedTo = nullptr;
    CMessageDispatcher* subscribedListener = nullptr;
};

constexpr int32_t kJoined[] = {EventSourceMainMenus,   EventSourceDialogs, EventSourceFlow,
                               EventSourceMenuSystems, EventSourceColours, EventSourceTransitions};

bool Listens(int32_t source, const CMessageDispatcher* listener)
{
    const FrameworkEventSource* events = GetFrameworkEventSource(source);
    for (const MessageListenerEntry* e = events->ListenersBegin(); e != events->ListenersEnd(); ++e) {
        if (e->dispatcher == listener)
            return true;
    }
    return false;
}

class MainMenuSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Calls().clear();
        CreateFrameworkEventSources();
        previousMenus_ = SetMenuSystemPort(&menus_);
        previousMain_ = SetMainMenuPort(&main_);
        system_ = new (kFrameworkAllocMainMenu) MainMenuSystem(nullptr);
    }
    void TearDown() override
    {
        delete system_;
        SetMenuSystemPort(previousMenus_);
        SetMainMenuPort(previousMain_);
        DestroyFrameworkEventSources();
        Calls().clear();
    }

    RecordingMenus menus_;
    RecordingMainMenus main_;
    MenuSystemPort* previousMenus_ = nullptr;
    MainMenuPort* previousMain_ = nullptr;
    MainMenuSystem* system_ = nullptr;
    FrameworkSectorList sectors_{};
};

TEST_F(MainMenuSystemTest, InitialiseJoinsTheSourcesThenMakesTheMainMenus)
{
    EXPECT_EQ(system_->Listener(), nullptr);
    EXPECT_EQ(system_->IsReady(), 0);
    EXPECT_EQ(system_->Requests().Fades().Capacity(), 10u);
    EXPECT_EQ(system_->Requests().TextRequests().Capacity(), 10u);
    EXPECT_EQ(system_->Requests().TextureRequests().Capacity(), 10u);

    system_->Initialise(nullptr, &sectors_);
    EXPECT_EQ(system_->IsReady(), 1);
    ASSERT_NE(system_->Listener(), nullptr);
    for (int32_t source : kJoined)
        EXPECT_TRUE(Listens(source, system_->Listener())) << "source " << source;
    EXPECT_FALSE(Listens(EventSourceMenuPages, system_->Listener()));
    EXPECT_EQ(main_.subscribedTo, system_);
    EXPECT_EQ(main_.subscribedListener, system_->Listener());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"subscribe", "create"}));
    EXPECT_EQ(menus_.made.sectors, &sectors_);
    EXPECT_EQ(menus_.made.events, GetFrameworkEventSource(EventSourceMenuSystems));
    EXPECT_EQ(menus_.made.allocId, 8);
    EXPECT_EQ(menus_.made.setName, "Main Menus");
    EXPECT_EQ(menus_.made.priority, 50);
    EXPECT_EQ(system_->Menus(), reinterpret_cast<MenuSystem*>(&menus_.made));
}

TEST_F(MainMenuSystemTest, EachFrameRunsTheQueuedChangesBeforeTheMenus)
{
    test_support::MenuScene scene;
    korvex::overlay::BehaviourStringOverlay* text = scene.StringOverlay(nullptr, "Label");
    menus_.queue = &system_->Requests();
    ASSERT_EQ(system_->Requests().QueueLiteralText(text, u"Before", 0.0f, 0, 0, 127), 1);
    system_->Update();
    EXPECT_TRUE(Calls().empty()) << "no menus before Initialise";
    EXPECT_EQ(std::u16string(text->Text()), u"Before") << "the queue runs all the same";

    system_->Initialise(nullptr, &sectors_);
    Calls().clear();
    ASSERT_EQ(system_->Requests().QueueLiteralText(text, u"After", 0.0f, 0, 0, 127), 1);
    system_->Update();
    system_->Update();
    EXPECT_EQ(std::u16string(text->Text()), u"After");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"menus", "menus"}));
    EXPECT_EQ(menus_.textsAtMenus, (std::vector<uint32_t>{0, 0})) << "the change was made before the menus ran";
    system_->Requests().Clear();
    menus_.queue = nullptr;
}

TEST_F(MainMenuSystemTest, GoingLeavesEverySourceAndLeavesTheMenusToTheShutdownNotice)
{
    system_->Initialise(nullptr, &sectors_);
    CMessageDispatcher* listener = system_->Listener();
    AddFrameworkEventListener(EventSourceMenuPages, listener, 0);  // left too, should anyone add it
    uint32_t counts[19] = {};
    for (int32_t source = EventSourceSystems; source <= EventSourceTransitions; ++source)
        counts[source] = GetFrameworkEventSource(source)->GetListenerCount();
    delete system_;
    system_ = nullptr;
    for (int32_t source : kJoined)
        EXPECT_EQ(GetFrameworkEventSource(source)->GetListenerCount(), counts[source] - 1) << "source " << source;
    EXPECT_EQ(GetFrameworkEventSource(EventSourceMenuPages)->GetListenerCount(), counts[EventSourceMenuPages] - 1);
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "destroy"), 0);
}

TEST_F(MainMenuSystemTest, TheModesMakeTheRealSystemsByDefault)
{
    FrameworkSystem* mainMenus = GetFrameworkSystemCreator(kSystemMainMenu)(nullptr);
    FrameworkSystem* colour = GetFrameworkSystemCreator(kSystemDefaultColour)(nullptr);
    EXPECT_NE(dynamic_cast<MainMenuSystem*>(mainMenus), nullptr);
    EXPECT_NE(dynamic_cast<DefaultColourSystem*>(colour), nullptr);
    delete mainMenus;
    delete colour;
}

} // namespace
