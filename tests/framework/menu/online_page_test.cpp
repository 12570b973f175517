// The online page base: after its Init the flow targets are 1 and 0 and the input mode 5
// whatever the designer set, a flow change fixes them again, and the page hears the online
// menus' source from Init to Shutdown.

#include "framework/base/framework_events.h"
#include "framework/base/alloc_table.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/online_page.h"
#include "maths/dispatcher.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

namespace {

using korvex::framework::menu::MenuFlowRecord;
using korvex::framework::menu::MenuPage_OnlinePage;
using test_support::MenuScene;

class OnlinePageBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        madeSource_ = GetFrameworkEventSource(EventSourceSpare) == nullptr;
        if (madeSource_)
            CreateFrameworkEventSource(EventSourceSpare);
        node_ = scene_.Node(nullptr, "Online", 0.0f, 0.0f, "Framework_MenuPage_OnlinePage");
        page_ = new MenuPage_OnlinePage(node_);
        node_->AddBehaviour(page_);
        page_->Notify(nullptr, 0);
    }
    void TearDown() override
    {
        if (madeSource_)
            DestroyFrameworkEventSource(EventSourceSpare);
    }
    MenuFlowRecord* Flow() { return korvex::framework::menu::FindMenuFlowRecord(node_->EntityInstance()); }
    int32_t InputMode()
    {
        return MenuScene::Get<int32_t>(node_->EntityInstance(), korvex::framework::menu::kPageInputModeKey);
    }

    MenuScene scene_;
    CQWorldNode* node_ = nullptr;
    MenuPage_OnlinePage* page_ = nullptr;
    bool madeSource_ = false;
};

TEST_F(OnlinePageBase, InitFixesTheFlowTargetsAndTheInputModeAndAFlowChangeFixesThemAgain)
{
    ASSERT_NE(Flow(), nullptr);
    for (int32_t designed : {0, 3, 7}) {
        Flow()->target[0] = designed + 20;
        Flow()->target[1] = designed + 30;
        Flow()->target[2] = designed + 40;
        MenuScene::Set<int32_t>(node_->EntityInstance(), korvex::framework::menu::kPageInputModeKey, designed);
        page_->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kFrameworkAllocMainMenu);
        EXPECT_EQ(Flow()->target[0], 1) << designed;
        EXPECT_EQ(Flow()->target[1], 0) << designed;
        EXPECT_EQ(Flow()->target[2], designed + 40) << "the other targets stay";
        EXPECT_EQ(InputMode(), 5) << designed;
        Flow()->target[0] = 9;
        Flow()->target[1] = 9;
        page_->OnMenuFlowChanged();
        EXPECT_EQ(Flow()->target[0], 1);
        EXPECT_EQ(Flow()->target[1], 0);
        page_->Shutdown();
    }
}

TEST_F(OnlinePageBase, ThePageListensOnTheOnlineMenusSourceFromInitToShutdown)
{
    FrameworkEventSource* source = GetFrameworkEventSource(EventSourceSpare);
    ASSERT_NE(source, nullptr);
    const uint32_t before = source->GetListenerCount();
    page_->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kFrameworkAllocMainMenu);
    ASSERT_NE(page_->Listener(), nullptr);
    EXPECT_EQ(source->GetListenerCount(), before + 1);
    page_->Shutdown();
    EXPECT_EQ(source->GetListenerCount(), before);
}

} // namespace
