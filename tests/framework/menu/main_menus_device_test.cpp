// "Main Menus" of the real Menu mode on Wine's Direct3D 9, read back: the Menu mode loads a world
// whose menu sector holds the set's properties and a page of two items, each over a white panel,
// with a highlight; the program's menu ports build the set, which makes its own highlight manager. The local
// user's controller is one the test holds, read by the input router as the Menu mode updates the
// set. Once the page is current the red highlight covers the first item's middle; a press down
// on the controller reaches the item's down list, which asks the set to move the selection, and
// the highlight's move list places it on the second item. The 640 x 480 world is drawn on a
// 128 x 96 display, a fifth of a pixel a unit.
// Off the device, the same set takes no press while the online mode's menus are up over it.

#include "../modes/framework_world_session.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "engine/core/current_world.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_highlight.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/modes/framework_modes.h"
#include "framework/registration/framework_registration.h"
#include "framework/registration/menu_ports.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/display_session.h"
#include "support/fake_input.h"
#include "support/logging_behaviour.h"
#include "support/menu_fixture.h"
#include "support/online_layer_recorder.h"
#include "support/test_ticks.h"
#include "support/texture_release.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace korvex::framework::menu;
using korvex::framework::actions::GetMenuSlotKeys;
using korvex::framework::actions::MenuSlotKeys;
using korvex::framework::actions::MenuSlotKind;
using korvex::framework::mode::Menu;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::DesignerValue;
using test_support::FrameworkNodeRecord;
using test_support::FrameworkSectorRecord;
using test_support::FrameworkWorldRecord;
using test_support::WordValue;

constexpr int kDeviceMenuWide = 128;
constexpr int kDeviceMenuHigh = 96;
constexpr float kDevicePixelsPerUnit = 128.0f / 640.0f;
constexpr int32_t kDeviceTitleId = 20;
constexpr int32_t kDeviceDownTag = 5101;
constexpr int32_t kDeviceMoveTag = 5102;
// The controller's vertical axis as the router reads it, and the item's list slot a press down
// on it reaches.
constexpr int kDeviceVerticalChannel = 2;
constexpr uint32_t kDeviceItemDownSlot = 18;
constexpr uint32_t kDeviceRed = 0xFF0000, kDeviceWhite = 0xFFFFFF, kDeviceEmpty = 0x000000;
// Items 200 x 80 centred at (-160, -100) and (-160, 100); the highlight 120 x 40, centred on
// its item, waits at (200, 0).
constexpr float kDeviceItemX = -160.0f;
constexpr float kDeviceItemY[2] = {-100.0f, 100.0f};
constexpr float kDeviceHighLightX = 200.0f;

DesignerValue DeviceOwnFlag(uint32_t key)
{
    return WordValue(key, kPropByteBool, 1);
}

test_support::OverlayRecord DeviceOverlay(float width, float height, int32_t priority, uint32_t flags)
{
    test_support::OverlayRecord overlay;
    overlay.ownPriority = true;
    overlay.renderPriority = priority;
    overlay.displayFlags = flags;
    overlay.width = width;
    overlay.height = height;
    return overlay;
}

FrameworkNodeRecord DeviceTexture(const std::string& name, float x, float y, test_support::OverlayRecord overlay)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = "textureoverlay";
    node.placed = true;
    node.position[0] = x;
    node.position[1] = y;
    node.behaviourData = [overlay](test_support::DesignerDataWriter& data) {
        test_support::TextureOverlayRecord picture;
        picture.blendMode = korvex::overlay::kTextureOverlayDefaultBlend;
        test_support::WriteTextureOverlayData(data, overlay, picture);
    };
    return node;
}

// An item centred at its place, with its own lists.
FrameworkNodeRecord DeviceItem(const std::string& name, float y, std::vector<DesignerValue> values)
{
    FrameworkNodeRecord item = test_support::MenuItemNodeRecord(name, kDeviceItemX, y, std::move(values));
    item.behaviourData = [](test_support::DesignerDataWriter& data) {
        test_support::WriteOverlayData(data, DeviceOverlay(200.0f, 80.0f, 0, 0));
    };
    item.data.values.push_back(WordValue(kMenuItemAutoLinkKey, kPropByteBool, 1));
    return item;
}

FrameworkWorldRecord DeviceMenuWorld()
{
    MenuSlotKeys down{};
    GetMenuSlotKeys(MenuSlotKind::Item, kDeviceItemDownSlot, &down);
    MenuSlotKeys move{};
    GetMenuSlotKeys(MenuSlotKind::Highlight, kHighLightOnMove, &move);

    FrameworkNodeRecord highlight = DeviceTexture("Frame", kDeviceHighLightX, 0.0f,
                                                  DeviceOverlay(120.0f, 40.0f, 5, korvex::overlay::kOverlayInheritsPlacement));
    highlight.className = HighLight::kClassName;
    highlight.data.className = "Framework_Menu_HighLight";
    highlight.data.resourceName = "highlight Frame";
    highlight.data.values = {WordValue(kHighLightAnchorKey, kPropEnum, 4), DeviceOwnFlag(move.useOwn),
                             test_support::MenuTestListValue(move.list, {kDeviceMoveTag})};

    FrameworkNodeRecord page = test_support::MenuPageNodeRecord(
        "Title", {DeviceItem("Start", kDeviceItemY[0],
                             {DeviceOwnFlag(down.useOwn), test_support::MenuTestListValue(down.list, {kDeviceDownTag})}),
                  DeviceItem("Settings", kDeviceItemY[1], {}),
                  DeviceTexture("StartPanel", kDeviceItemX, kDeviceItemY[0], DeviceOverlay(200.0f, 80.0f, 1, 0)),
                  DeviceTexture("SettingsPanel", kDeviceItemX, kDeviceItemY[1], DeviceOverlay(200.0f, 80.0f, 1, 0)),
                  highlight});
    page.kind = "overlayset";
    page.className = MenuPage::kClassName;
    page.allocationFlag = 1;
    page.behaviourData = [](test_support::DesignerDataWriter& data) {
        test_support::WriteOverlaySetData(data, test_support::OverlayRecord{});
    };
    page.data.values.push_back(WordValue(kPageIdKey, kPropEnum, kDeviceTitleId));

    FrameworkSectorRecord menus;
    menus.name = "Menus";
    menus.data.className = "Framework_Menu_Sector";
    FrameworkNodeRecord properties;
    properties.name = "Properties";
    properties.data.className = "Framework_Menu_Properties";
    menus.nodes.push_back(properties);
    menus.nodes.push_back(page);
    FrameworkWorldRecord world = test_support::MenuWorld();
    world.sectors.push_back(menus);
    return world;
}

uint32_t DeviceMenuPixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    return p.At(test_support::CentredColumn(unitsX * kDevicePixelsPerUnit, kDeviceMenuWide),
                test_support::CentredRow(unitsY * kDevicePixelsPerUnit, kDeviceMenuHigh)) &
           0xFFFFFF;
}

class MainMenusOnDevice : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        RegisterModeRows(FrameworkModeRows(), "MainMenusOnDevice");
        HashBehaviourKindTable();
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlay>(korvex::overlay::BehaviourOverlay::kClassName, 0);
        RegisterBehaviourClass<BehaviourTextureOverlay>(BehaviourTextureOverlay::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlaySet>(korvex::overlay::BehaviourOverlaySet::kClassName,
                                                                     0);
        RegisterBehaviourClass<MenuItem>(MenuItem::kClassName, 0);
        RegisterBehaviourClass<MenuPage>(MenuPage::kClassName, 0);
        RegisterBehaviourClass<HighLight>(HighLight::kClassName, 0);
        RegisterRefCountedRows(FrameworkUserRows(), "MainMenusOnDevice");
        RegisterRefCountedRows(ControllerAndCursorRows(0), "MainMenusOnDevice");
        madeSources_ = GetFrameworkEventSource(EventSourceMenuSystems) == nullptr;
        if (madeSources_)
            CreateFrameworkEventSources();
        InstallMenuPorts();
        users_ = static_cast<UserSystem*>(CreateUserSystem(nullptr));
        ASSERT_NE(users_, nullptr);
        users_->Initialise(nullptr, nullptr);
        UserList* locals = UserManager::GetLocalUsers(users_);
        ASSERT_NE(locals, nullptr);
        ASSERT_GT(locals->Count(), 0u);
        player_ = AsLocalUser((*locals)[0]);
        ASSERT_NE(player_, nullptr);
        // The first local user's pad is the test's; the others' pads stay idle.
        realPad_ = player_->controllerA;
        player_->controllerA = &pad_;
        test_support::TheMenuTestLog().onFire = [this](const test_support::MenuTestFire& fire) {
            if (fire.tag == kDeviceDownTag)
                SendFrameworkEvent(EventSourceMenuSystems, MenuMoveSelectionMessage(1, fire.actingUser));
            else if (fire.tag == kDeviceMoveTag && highlight_ != nullptr)
                highlight_->UpdatePlacement(0.0f, 0);
        };
    }
    void TearDown() override
    {
        test_support::TheMenuTestLog().onFire = nullptr;
        if (MainMenuSystem* mainMenus = MainMenuSystem::Instance())
            mainMenus->DestroyMenus();
        if (player_ != nullptr)
            player_->controllerA = realPad_;
        delete users_;
        users_ = nullptr;
        if (ownClock_)
            bSetTickSource(nullptr, 0);
        FrameworkWorldsTest::TearDown();
        DeleteHeldSystem(kSystemMainMenu);
        RemoveMenuPorts();
        if (madeSources_)
            DestroyFrameworkEventSources();
    }
    // An engine frame, then the main menus' (which update the set with the local users' input).
    void MenuFrame(MainMenuSystem* mainMenus)
    {
        test_support::g_testTicks += 50;
        Frame();
        mainMenus->Update();
    }
    test_support::BackBufferPixels Draw(Menu* menu, MenuPage* page)
    {
        page->OnSectorRefresh();
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        if (bdBeginFrame() != 1)
            return {};
        PushCurrentWorld(menu);
        menu->DrawOverlaySets();
        PopCurrentWorld();
        bdEndFrame();
        return test_support::ReadBackBuffer();
    }

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::ScopedMenuTestFeatures features_;
    test_support::FakeController pad_;
    UserSystem* users_ = nullptr;
    korvex::framework::user::CUserLocal* player_ = nullptr;
    CUser::CController* realPad_ = nullptr;
    HighLight* highlight_ = nullptr;
    bool madeSources_ = false;
    bool ownClock_ = false;
};

TEST_F(MainMenusOnDevice, TheHighlightShowsOnTheFirstItemThenOnTheSecondAfterAPressDown)
{
    // The world loads before the display opens, on the test's own thread.
    AddWorlds({DeviceMenuWorld()});
    auto* menu = new Menu();
    Push(menu);
    ASSERT_TRUE(RunUntil([&] { return menu->IsReady(); })) << "load state " << menu->LoadState();
    test_support::RunWithDisplay([this, menu](HWND) {
        // The resource fixture's handlers stay: the pictures are made on the device directly.
        ASSERT_EQ(bdOpenDisplay(kDeviceMenuWide, kDeviceMenuHigh, 32, 24, kDisplayFlagWindowed), 1);
        ASSERT_EQ(menu->headerFloats[0], 640.0f);
        MainMenuSystem* mainMenus = MainMenuSystem::Instance();
        ASSERT_NE(mainMenus, nullptr);
        MenuSystem* menus = mainMenus->Menus();
        ASSERT_NE(menus, nullptr);
        ASSERT_TRUE(menus->IsStarted());
        MenuPage* title = menus->FindPageById(kDeviceTitleId);
        ASSERT_NE(title, nullptr);
        MenuItem* items[2] = {NodeMenuItem(menu->FindNodeByHash(HashName("Start"))),
                              NodeMenuItem(menu->FindNodeByHash(HashName("Settings")))};
        ASSERT_NE(items[0], nullptr);
        ASSERT_NE(items[1], nullptr);
        highlight_ = NodeHighLight(menu->FindNodeByHash(HashName("Frame")));
        ASSERT_NE(highlight_, nullptr);

        // The pictures the designer's textures would give: white panels, a red frame.
        const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        const uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
        bdTexture* panel = test_support::MakeTexture2x2(white);
        bdTexture* frame = test_support::MakeTexture2x2(red);
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(frame, nullptr);
        std::vector<BehaviourTextureOverlay*> pictures;
        for (const char* name : {"StartPanel", "SettingsPanel"}) {
            CQWorldNode* node = menu->FindNodeByHash(HashName(name));
            ASSERT_NE(node, nullptr) << name;
            auto* picture = static_cast<BehaviourTextureOverlay*>(korvex::overlay::OverlayOf(node->GetBehaviourAt(0)));
            ASSERT_NE(picture, nullptr) << name;
            picture->SetDisplayTexture(panel);
            picture->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
            pictures.push_back(picture);
        }
        highlight_->SetDisplayTexture(frame);
        highlight_->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);

        test_support::g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        ownClock_ = true;
        SendFrameworkEvent(EventSourceMenuSystems, MoveToPageMessage(kDeviceTitleId, player_, 0));
        for (int i = 0; i < 40 && !(title->State() == MenuPage::kStateCurrent && menus->CanNavigate()); ++i)
            MenuFrame(mainMenus);
        ASSERT_EQ(title->State(), MenuPage::kStateCurrent);
        ASSERT_TRUE(title->IsHighlighted(items[0]));
        ASSERT_TRUE(highlight_->IsShown());

        struct Probe {
            const char* what;
            float x, y;
            uint32_t onFirst, onSecond;
        };
        // The frame covers 60 units either side of its item's centre and 20 above and below it.
        const Probe probes[] = {
            {"first item's centre", kDeviceItemX, kDeviceItemY[0], kDeviceRed, kDeviceWhite},
            {"first item's panel left of the frame", kDeviceItemX - 80.0f, kDeviceItemY[0], kDeviceWhite, kDeviceWhite},
            {"first item's panel right of the frame", kDeviceItemX + 80.0f, kDeviceItemY[0], kDeviceWhite,
             kDeviceWhite},
            {"second item's centre", kDeviceItemX, kDeviceItemY[1], kDeviceWhite, kDeviceRed},
            {"second item's panel below the frame", kDeviceItemX, kDeviceItemY[1] + 30.0f, kDeviceWhite, kDeviceWhite},
            {"where the frame waited", kDeviceHighLightX, 0.0f, kDeviceEmpty, kDeviceEmpty},
        };
        const test_support::BackBufferPixels onFirst = Draw(menu, title);
        ASSERT_FALSE(onFirst.pixels.empty());
        for (const Probe& probe : probes)
            EXPECT_TRUE(test_support::PixelNear(DeviceMenuPixel(onFirst, probe.x, probe.y), probe.onFirst))
                << "first: " << probe.what << ": " << std::hex << DeviceMenuPixel(onFirst, probe.x, probe.y);

        // Down on the controller, held for one frame of the set.
        test_support::TheMenuTestLog().fires.clear();
        pad_.HoldValue(kDeviceVerticalChannel, 1.0f);
        MenuFrame(mainMenus);
        pad_.HoldValue(kDeviceVerticalChannel, 0.0f);
        for (int i = 0; i < 4; ++i)
            MenuFrame(mainMenus);
        EXPECT_EQ(test_support::TheMenuTestLog().Tags(), (std::vector<int32_t>{kDeviceDownTag, kDeviceMoveTag}))
            << "the item's down list, then the highlight's move list";
        ASSERT_TRUE(title->IsHighlighted(items[1]));
        const test_support::BackBufferPixels onSecond = Draw(menu, title);
        ASSERT_FALSE(onSecond.pixels.empty());
        for (const Probe& probe : probes)
            EXPECT_TRUE(test_support::PixelNear(DeviceMenuPixel(onSecond, probe.x, probe.y), probe.onSecond))
                << "second: " << probe.what << ": " << std::hex << DeviceMenuPixel(onSecond, probe.x, probe.y);

        mainMenus->DestroyMenus();
        highlight_->SetDisplayTexture(nullptr);
        highlight_ = nullptr;
        for (BehaviourTextureOverlay* picture : pictures)
            picture->SetDisplayTexture(nullptr);
        Remove(menu);
        test_support::ReleaseTexture(panel);
        test_support::ReleaseTexture(frame);
    });
}

// The online mode's menus are drawn over the main menus' page and read the same keys: while
// they are up a press down reaches neither the item's down list nor the highlight, and once
// they are put away the same press moves the selection to the second item.
TEST_F(MainMenusOnDevice, WhileTheOnlineMenusAreUpAPressDownMovesNothingAndOnceTheyAreGoneItMovesTheSelection)
{
    AddWorlds({DeviceMenuWorld()});
    auto* menu = new Menu();
    Push(menu);
    ASSERT_TRUE(RunUntil([&] { return menu->IsReady(); })) << "load state " << menu->LoadState();
    MainMenuSystem* mainMenus = MainMenuSystem::Instance();
    ASSERT_NE(mainMenus, nullptr);
    MenuSystem* menus = mainMenus->Menus();
    ASSERT_NE(menus, nullptr);
    MenuPage* title = menus->FindPageById(kDeviceTitleId);
    ASSERT_NE(title, nullptr);
    MenuItem* items[2] = {NodeMenuItem(menu->FindNodeByHash(HashName("Start"))),
                          NodeMenuItem(menu->FindNodeByHash(HashName("Settings")))};
    ASSERT_NE(items[0], nullptr);
    ASSERT_NE(items[1], nullptr);
    highlight_ = NodeHighLight(menu->FindNodeByHash(HashName("Frame")));
    ASSERT_NE(highlight_, nullptr);
    test_support::g_testTicks = 1;
    bSetTickSource(&test_support::TestTicks, 1000);
    ownClock_ = true;
    SendFrameworkEvent(EventSourceMenuSystems, MoveToPageMessage(kDeviceTitleId, player_, 0));
    for (int i = 0; i < 40 && !(title->State() == MenuPage::kStateCurrent && menus->CanNavigate()); ++i)
        MenuFrame(mainMenus);
    ASSERT_EQ(title->State(), MenuPage::kStateCurrent);
    ASSERT_TRUE(title->IsHighlighted(items[0]));

    test_support::OnlineLayerRecorder online;
    const auto pressDown = [&] {
        test_support::TheMenuTestLog().fires.clear();
        pad_.HoldValue(kDeviceVerticalChannel, 1.0f);
        MenuFrame(mainMenus);
        pad_.HoldValue(kDeviceVerticalChannel, 0.0f);
        for (int i = 0; i < 4; ++i)
            MenuFrame(mainMenus);
        return test_support::TheMenuTestLog().Tags();
    };
    online.onlineMenusUp = true;
    EXPECT_EQ(pressDown(), std::vector<int32_t>{}) << "no list ran under the online menus";
    EXPECT_TRUE(title->IsHighlighted(items[0]));
    EXPECT_EQ(highlight_->targetItem, items[0]);

    online.onlineMenusUp = false;
    EXPECT_EQ(pressDown(), (std::vector<int32_t>{kDeviceDownTag, kDeviceMoveTag}));
    EXPECT_TRUE(title->IsHighlighted(items[1]));
    EXPECT_EQ(highlight_->targetItem, items[1]);
    mainMenus->DestroyMenus();
    highlight_ = nullptr;
    Remove(menu);
}

} // namespace
} // namespace resource_tests
