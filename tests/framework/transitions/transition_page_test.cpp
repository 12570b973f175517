// The transition page in a menu scene: each of a transition's six steps runs the page's list of
// that step once, only for a transition that shows the page's id, and the page no longer hears
// the steps once it has been shut down.

#include "framework/transitions/transition_page.h"

#include "engine/designer/action_list.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/menu/menu_page.h"
#include "framework/transitions/transition.h"
#include "support/menu_fixture.h"
#include "support/menu_test_features.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::transition::CTransition;
using test_support::MenuScene;

constexpr int32_t kShownPageId = 41;
// Tag of list i: 100 + i.
constexpr int32_t kTransitionListTagBase = 100;

class TransitionPageScene {
public:
    TransitionPageScene()
    {
        CreateFrameworkEventSources();
        CQWorldNode* pageNode = scene.Node(nullptr, "Loading", 0.0f, 0.0f, "Framework_MenuPage_TransitionPage");
        data = pageNode->EntityInstance();
        MenuScene::Set<int32_t>(data, kPageIdKey, kShownPageId);
        for (uint32_t i = 0; i < 6; ++i) {
            auto** field = reinterpret_cast<CQActionListEntry**>(MenuScene::Field(data, kTransitionPageListKeys[i]));
            if (field != nullptr)
                *field = test_support::MakeMenuTestList({test_support::Tag(kTransitionListTagBase + int32_t(i))});
        }
        page = new MenuPage_TransitionPage(pageNode);
        pageNode->AddBehaviour(page);
        page->Notify(nullptr, 0);
        page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        page->RegisterEventListener();
        transitionNode = scene.Node(nullptr, "Transition");
        transition = new CTransition(transitionNode);
        transition->pageId = kShownPageId;
        other = new CTransition(transitionNode);
        other->pageId = kShownPageId + 1;
        test_support::TheMenuTestLog().fires.clear();
    }
    ~TransitionPageScene()
    {
        if (!shutDown)
            page->Shutdown();
        delete transition;
        delete other;
        MenuScene::DestroyLists(data);
        for (uint32_t i = 0; i < 6; ++i)
            if (auto** field = reinterpret_cast<CQActionListEntry**>(MenuScene::Field(data, kTransitionPageListKeys[i])))
            {
                DestroyActionList(*field);
                *field = nullptr;
            }
        DestroyFrameworkEventSources();
        test_support::TheMenuTestLog().fires.clear();
    }
    // The six steps of the transition in the order a transition posts them.
    static void Steps(CTransition* t)
    {
        SendFrameworkEvent(EventSourceTransitions, TransitionBeganMessage(t));
        SendFrameworkEvent(EventSourceTransitions, TransitionCoveredMessage(t));
        SendFrameworkEvent(EventSourceTransitions, TransitionStoppedMessage(t));
        SendFrameworkEvent(EventSourceTransitions, TransitionExitingMessage(t));
        SendFrameworkEvent(EventSourceTransitions, TransitionFinishingMessage(t));
        SendFrameworkEvent(EventSourceTransitions, TransitionEndedMessage(t));
    }
    std::vector<int32_t> Fired()
    {
        for (int f = 0; f < 3; ++f)
            scene.Frame();
        return test_support::TheMenuTestLog().Tags();
    }

    MenuScene scene;
    CQEntityClass* data = nullptr;
    MenuPage_TransitionPage* page = nullptr;
    CQWorldNode* transitionNode = nullptr;
    CTransition* transition = nullptr;
    CTransition* other = nullptr;
    bool shutDown = false;
};

TEST(TransitionPageSteps, EachStepRunsItsListOnceInTheTransitionsOrder)
{
    TransitionPageScene s;
    EXPECT_TRUE(s.page->IsA(MenuPage_TransitionPage::GetTypeId()));
    EXPECT_TRUE(s.page->IsA(MenuPage::GetTypeId()));
    TransitionPageScene::Steps(s.transition);
    // started 0, displayed 2, ready 4, leaving 5, hidden 3, finished 1
    EXPECT_EQ(s.Fired(), (std::vector<int32_t>{100, 102, 104, 105, 103, 101}));
}

TEST(TransitionPageSteps, ATransitionOfAnotherPageRunsNothing)
{
    TransitionPageScene s;
    TransitionPageScene::Steps(s.other);
    SendFrameworkEvent(EventSourceTransitions, TransitionBeganMessage(nullptr));
    EXPECT_TRUE(s.Fired().empty());
}

TEST(TransitionPageSteps, AShutDownPageNoLongerHearsTheSteps)
{
    TransitionPageScene s;
    s.page->Shutdown();
    s.shutDown = true;
    TransitionPageScene::Steps(s.transition);
    EXPECT_TRUE(s.Fired().empty());
}

} // namespace
