// The camera state display without a camera device: nothing before its page became current
// with a user, then status 7 while the framework's camera default is off and 8 while it is on,
// each change queuing its status text once (0.4 s fade to alpha 127) in its own queue.

#include "framework/menu/camera_state.h"

#include "engine/overlays/string_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_request_queue.h"
#include "framework/menu/menu_user_hooks.h"
#include "engine/resources/small_resources.h"
#include "framework/users/users.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace korvex::framework::menu;
using test_support::MenuScene;

// The string keys the test gives the status texts 7 and 8.
constexpr uint32_t kCamText7 = 0x70007;
constexpr uint32_t kCamText8 = 0x80008;
constexpr uint32_t kCamTable = 0x5151;

// Answers the one string table of the test.
class CamTableHooks : public MenuUserHooks {
public:
    CamTableHooks() : table(new StringTableResource(0, kCamTable)) {}
    ~CamTableHooks() override { table->Release(); }
    CQResource* StringTable(uint32_t nameHash) override { return nameHash == kCamTable ? table : nullptr; }
    StringTableResource* table;
};

class CameraStateScene : public ::testing::Test {
protected:
    CameraStateScene() : savedEnabled_(GetFrameworkDefaults().enabled)
    {
        previousHooks_ = SetMenuUserHooks(&hooks_);
        CQWorldNode* pageNode = scene_.Page("Page");
        page_ = new MenuPage(pageNode);
        pageNode->AddBehaviour(page_);
        CQWorldNode* otherNode = scene_.Page("Other");
        other_ = new MenuPage(otherNode);
        otherNode->AddBehaviour(other_);
        CQWorldNode* node = scene_.Node(pageNode, "Camera", 0.0f, 0.0f, "Framework_MenuComponent_CameraState");
        text_ = scene_.StringOverlay(node, "Text");
        MenuScene::SetNode(node->EntityInstance(), kCameraTextNodeKey, text_->node);
        MenuScene::Set(node->EntityInstance(), kCameraTextKeys[6], AssetAttributeValue{kCamTable, kCamText7});
        MenuScene::Set(node->EntityInstance(), kCameraTextKeys[7], AssetAttributeValue{kCamTable, kCamText8});
        camera_ = new MenuComponent_CameraState(node);
        node->AddBehaviour(camera_);
        camera_->Init(nullptr, &scene_.runner, &scene_.eventSource, kFrameworkAllocMainMenu);
    }
    ~CameraStateScene() override
    {
        camera_->Shutdown();
        GetFrameworkDefaults().enabled = savedEnabled_;
        SetMenuUserHooks(previousHooks_);
    }
    void Became(MenuPage* page, CUser* user)
    {
        const PageBecameCurrentMessage message(page, user);
        scene_.eventSource.Broadcast(&message, 0);
    }
    // The text entries queued so far.
    std::vector<uint32_t> Queued() const
    {
        std::vector<uint32_t> entries;
        const auto& texts = camera_->Requests()->TextRequests();
        for (uint32_t i = 0; i < texts.Count(); ++i)
            entries.push_back(texts[i].entry);
        return entries;
    }

    CamTableHooks hooks_;
    MenuUserHooks* previousHooks_ = nullptr;
    MenuScene scene_;
    MenuPage* page_ = nullptr;
    MenuPage* other_ = nullptr;
    korvex::overlay::BehaviourStringOverlay* text_ = nullptr;
    MenuComponent_CameraState* camera_ = nullptr;
    korvex::framework::user::CUserLocal user_;
    uint8_t savedEnabled_;
};

TEST_F(CameraStateScene, NothingIsShownBeforeItsPageBecameCurrentWithAUser)
{
    camera_->OnSectorUpdate();
    Became(other_, &user_);
    camera_->OnSectorUpdate();
    Became(page_, nullptr);
    camera_->OnSectorUpdate();
    EXPECT_EQ(camera_->State(), 0u);
    EXPECT_EQ(camera_->User(), nullptr);
    EXPECT_TRUE(Queued().empty());
}

struct CameraCase {
    const char* name;
    uint8_t enabled;
    uint32_t status;
    uint32_t text;
};

TEST_F(CameraStateScene, TheDefaultSwitchAloneDecidesTheStatusAndEachChangeQueuesItsTextOnce)
{
    Became(page_, &user_);
    EXPECT_EQ(camera_->User(), &user_);
    const CameraCase cases[] = {
        {"Off", 0, kCameraStatusNoCamera, kCamText7},
        {"On", 1, kCameraStatusReady, kCamText8},
        {"OffAgain", 0, kCameraStatusNoCamera, kCamText7},
    };
    for (const CameraCase& c : cases) {
        SCOPED_TRACE(c.name);
        GetFrameworkDefaults().enabled = c.enabled;
        camera_->Deactivate(0);  // the earlier request goes, so only this change's is left
        camera_->OnSectorUpdate();
        EXPECT_EQ(camera_->State(), c.status);
        EXPECT_EQ(Queued(), std::vector<uint32_t>{c.text});
        camera_->OnSectorUpdate();
        EXPECT_EQ(Queued(), std::vector<uint32_t>{c.text}) << "the same status queues nothing more";
    }
}

TEST_F(CameraStateScene, TheAlternateLeaveKeepsThePendingText)
{
    Became(page_, &user_);
    GetFrameworkDefaults().enabled = 1;
    camera_->OnSectorUpdate();
    camera_->Deactivate(1);
    EXPECT_EQ(Queued(), std::vector<uint32_t>{kCamText8});
    camera_->Deactivate(0);
    EXPECT_TRUE(Queued().empty());
}

} // namespace
