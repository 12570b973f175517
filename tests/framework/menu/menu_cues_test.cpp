// The menu cue notifier over two pages of a menu scene: the cue and subject each menu event
// gives on the colours-and-cues source, a forward change whose new page's first highlight gives
// no cue of its own, item cues only for the current page's highlighted item, handle cues only for
// the current page's handles, and silence from a stop until the next start.

#include "framework/menu/menu_cues.h"

#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_component.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system_messages.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using test_support::MenuScene;

using CueList = std::vector<std::pair<int32_t, const CQWorldNode*>>;

class CueScene {
public:
    CueScene()
    {
        if (GetFrameworkEventSource(EventSourceColours) == nullptr) {
            CreateFrameworkEventSource(EventSourceColours);
            madeColours_ = true;
        }
        listener_.AddHandler(MenuCueMessage::TypeId(), &Record, this);
        AddFrameworkEventListener(EventSourceColours, &listener_, 0);
        first = MakePage("First", &firstTop, &firstBelow);
        second = MakePage("Second", &secondTop, &secondBelow);
        handle = scene.Component(first->node, "Handle");
        otherHandle = scene.Component(second->node, "OtherHandle");
        notifier = std::make_unique<MenuCueNotifier>(&scene.eventSource, kFrameworkAllocMainMenu);
    }
    ~CueScene()
    {
        notifier.reset();
        first->Shutdown();
        second->Shutdown();
        RemoveFrameworkEventListener(EventSourceColours, &listener_);
        if (madeColours_)
            DestroyFrameworkEventSource(EventSourceColours);
    }

    MenuPage* MakePage(const char* name, MenuItem** top, MenuItem** below)
    {
        CQWorldNode* node = scene.Page(name);
        auto* page = new MenuPage(node);
        node->AddBehaviour(page);
        *top = scene.Item(node, (std::string(name) + "Top").c_str(), 0.0f, 0.0f);
        *below = scene.Item(node, (std::string(name) + "Below").c_str(), 0.0f, 100.0f);
        for (MenuItem* item : {*top, *below})
            MenuScene::Set<uint8_t>(item->node->EntityInstance(), kMenuItemAutoLinkKey, 1);
        page->Notify(nullptr, 0);
        page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        page->ApplyDefaults(nullptr);
        page->Enter(0);
        page->MakeCurrent(kMenuPointerPad);
        return page;
    }
    void Post(const Delegate& message) { scene.eventSource.Broadcast(&message, 1); }
    CueList Take()
    {
        CueList taken;
        taken.swap(cues_);
        return taken;
    }

    MenuScene scene;
    MenuPage* first = nullptr;
    MenuPage* second = nullptr;
    MenuItem* firstTop = nullptr;
    MenuItem* firstBelow = nullptr;
    MenuItem* secondTop = nullptr;
    MenuItem* secondBelow = nullptr;
    MenuComponent* handle = nullptr;
    MenuComponent* otherHandle = nullptr;
    std::unique_ptr<MenuCueNotifier> notifier;

private:
    static void Record(const Delegate* message, void* context)
    {
        const auto* cue = static_cast<const MenuCueMessage*>(message);
        static_cast<CueScene*>(context)->cues_.push_back({cue->cue, cue->subject});
    }
    CMessageDispatcher listener_{8, nullptr, 0};
    CueList cues_;
    bool madeColours_ = false;
};

TEST(MenuCueNotifier, EachEventGivesItsCueForItsSubject)
{
    CueScene s;
    s.Post(MenuStartedNotice());
    s.Post(PageBecameCurrentMessage(s.first, nullptr));
    ASSERT_TRUE(s.first->IsHighlighted(s.firstTop));

    struct Step {
        const char* name;
        std::function<void()> act;
        CueList expected;
    };
    const Step steps[] = {
        {"highlight moves", [&] { s.Post(MenuSelectionChangedMessage(s.firstBelow)); }, {{2, s.firstBelow->node}}},
        {"locked press", [&] { s.Post(MenuLockedItemPressedMessage(s.firstTop)); }, {{3, s.firstTop->node}}},
        {"highlighted item's state", [&] { s.Post(MenuItemStateChangedMessage(s.firstTop)); }, {{4, s.firstTop->node}}},
        {"highlighted item's value", [&] { s.Post(MenuItemValueChangedMessage(s.firstTop)); }, {{5, s.firstTop->node}}},
        {"highlighted item's index", [&] { s.Post(MenuItemIndexChangedMessage(s.firstTop)); }, {{6, s.firstTop->node}}},
        {"another item's state", [&] { s.Post(MenuItemStateChangedMessage(s.firstBelow)); }, {}},
        {"another page's item", [&] { s.Post(MenuItemValueChangedMessage(s.secondTop)); }, {}},
        {"hover ends", [&] { s.Post(HandleHoverMessage(s.handle, 0)); }, {}},
        {"hover starts", [&] { s.Post(HandleHoverMessage(s.handle, 1)); }, {{11, s.handle->node}}},
        {"grab", [&] { s.Post(HandleGrabMessage(s.handle, 1)); }, {{12, s.handle->node}}},
        {"release", [&] { s.Post(HandleGrabMessage(s.handle, 0)); }, {}},
        {"trigger", [&] { s.Post(HandleTriggeredMessage(s.handle)); }, {{13, s.handle->node}}},
        {"another page's handle", [&] { s.Post(HandleTriggeredMessage(s.otherHandle)); }, {}},
        // Forward: cue 0 for the target, its first highlight silent, the next one heard.
        {"forward change", [&] { s.Post(MenuPageChangeStartedMessage(s.second, nullptr)); }, {{0, s.second->node}}},
        {"first highlight", [&] { s.Post(MenuSelectionChangedMessage(s.secondTop)); }, {}},
        {"next highlight", [&] { s.Post(MenuSelectionChangedMessage(s.secondBelow)); }, {{2, s.secondBelow->node}}},
        {"back change", [&] { s.Post(MenuPageChangeStartedMessage(nullptr, nullptr)); }, {{1, s.second->node}}},
        {"back without a page", [&] { s.Post(MenuPageChangeStartedMessage(nullptr, nullptr)); }, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(s.Take(), step.expected);
    }
}

TEST(MenuCueNotifier, SilentFromAStopUntilTheNextStart)
{
    CueScene s;
    s.Post(MenuStartedNotice());
    s.Post(PageBecameCurrentMessage(s.first, nullptr));
    s.Post(MenuStoppedNotice());
    EXPECT_EQ(s.Take(), (CueList{{1, s.first->node}})) << "the current page closes";
    s.Post(MenuPageChangeStartedMessage(s.second, nullptr));
    s.Post(MenuSelectionChangedMessage(s.firstBelow));
    s.Post(MenuLockedItemPressedMessage(s.firstTop));
    s.Post(PageBecameCurrentMessage(s.first, nullptr));
    s.Post(HandleTriggeredMessage(s.handle));
    s.Post(MenuStoppedNotice());
    EXPECT_TRUE(s.Take().empty());
    EXPECT_EQ(s.notifier->CurrentPage(), nullptr);

    s.Post(MenuStartedNotice());
    s.Post(MenuLockedItemPressedMessage(s.firstTop));
    EXPECT_EQ(s.Take(), (CueList{{3, s.firstTop->node}}));
}

} // namespace
