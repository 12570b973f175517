// A screen dialog over "Main Menus" on Wine's Direct3D 9, read back. The Global mode loads a
// world with the screen dialog's properties (its dialog list a data table of one
// Framework_DialogBoxEntry) and a menu sector of the set "Dialog Box Menus": a dialog page
// whose title is a red bar and whose one button is an item with a text; the Global mode's real
// screen dialog system builds the set, and its real user system gives the local user, whose
// pad the test holds. The Menu mode loads "Main Menus": a page with one white item whose accept
// list holds faFramework_ShowDialog for the dialog. Accept on the item opens the dialog: the
// dialog page becomes current over the main menu page, and the red title bar shows beside the
// white item. Accept again runs the dialog button's list (faFramework_Dialog_Button1_Selected):
// the dialog closes with that button's result, the set stops, and the page's close list (the
// designer's fade out, here a step that hides the page) takes the title bar away. The 640 x 480
// worlds are drawn on a 128 x 96 display, a fifth of a pixel a unit.

#include "../modes/framework_world_session.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/behaviours/data_table_behaviour.h"
#include "engine/core/current_world.h"
#include "engine/designer/feature_registry.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/menu/dialog_page.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/screen_dialog.h"
#include "framework/modes/framework_modes.h"
#include "framework/registration/framework_registration.h"
#include "framework/registration/menu_ports.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/cursor_node_set_stand_in.h"
#include "support/display_session.h"
#include "support/fake_input.h"
#include "support/logging_behaviour.h"
#include "support/menu_fixture.h"
#include "support/message_capture.h"
#include "support/test_ticks.h"
#include "support/texture_release.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace resource_tests {
namespace {

using namespace korvex::framework::menu;
using korvex::framework::actions::GetMenuSlotKeys;
using korvex::framework::actions::MenuSlotKeys;
using korvex::framework::actions::MenuSlotKind;
using korvex::framework::mode::Global;
using korvex::framework::mode::Menu;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::DesignerValue;
using test_support::FrameworkNodeRecord;
using test_support::FrameworkSectorRecord;
using test_support::FrameworkWorldRecord;
using test_support::WordValue;

constexpr int kDlgDeviceWide = 128;
constexpr int kDlgDeviceHigh = 96;
constexpr float kDlgDevicePixelsPerUnit = 128.0f / 640.0f;
constexpr int32_t kDlgDeviceTitlePageId = 20;
constexpr int32_t kDlgDevicePageId = 40;
constexpr int32_t kDlgDeviceKey = 7;
constexpr int32_t kDlgDeviceResult = 11;
constexpr int32_t kDlgDeviceEnterTag = 6101;
constexpr int32_t kDlgDeviceCloseTag = 6102;
constexpr uint32_t kDlgDeviceRed = 0xFF0000, kDlgDeviceWhite = 0xFFFFFF, kDlgDeviceEmpty = 0x000000;
// The main menu's item 200 x 80 centred at (-160, 0); the dialog's title bar 160 x 60 centred
// at (160, -120), its button 160 x 60 at (160, 60).
constexpr float kDlgDeviceItemX = -160.0f;
constexpr float kDlgDeviceTitleX = 160.0f, kDlgDeviceTitleY = -120.0f;
constexpr float kDlgDeviceButtonX = 160.0f, kDlgDeviceButtonY = 60.0f;
// Item list slot 0 is the accept of channel 0; page slots 1 and 2 its close and enter lists.
constexpr uint32_t kDlgDeviceAcceptSlot = 0;
constexpr uint32_t kDlgDevicePageCloseSlot = 1;
constexpr uint32_t kDlgDevicePageEnterSlot = 2;
constexpr uint32_t kDlgDeviceCursorSwitchKey = 0xd32a9cf7;

test_support::OverlayRecord DlgDeviceOverlay(float width, float height, int32_t priority)
{
    test_support::OverlayRecord overlay;
    overlay.ownPriority = true;
    overlay.renderPriority = priority;
    overlay.width = width;
    overlay.height = height;
    return overlay;
}

FrameworkNodeRecord DlgDeviceTexture(const std::string& name, float x, float y, float width, float height,
                                     int32_t priority)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = "textureoverlay";
    node.placed = true;
    node.position[0] = x;
    node.position[1] = y;
    const test_support::OverlayRecord overlay = DlgDeviceOverlay(width, height, priority);
    node.behaviourData = [overlay](test_support::DesignerDataWriter& data) {
        test_support::TextureOverlayRecord picture;
        picture.blendMode = korvex::overlay::kTextureOverlayDefaultBlend;
        test_support::WriteTextureOverlayData(data, overlay, picture);
    };
    return node;
}

// A list value of one stored framework action.
DesignerValue DlgDeviceActionList(uint32_t key, uint32_t actionHash, std::vector<int32_t> values)
{
    test_support::StoredActionRecord action;
    action.nameHash = actionHash;
    action.moduleKey = kFeatureModuleFrameworkActions;
    action.valueCount = int32_t(values.size());
    action.values = [values](test_support::DesignerDataWriter& data) {
        for (int32_t value : values)
            data.Int(value);
    };
    DesignerValue list;
    list.key = key;
    list.type = kPropActionList;
    list.actions = {action};
    return list;
}

DesignerValue DlgDeviceOwn(uint32_t key)
{
    return WordValue(key, kPropByteBool, 1);
}

DesignerValue DlgDeviceText(uint32_t key, uint32_t table, uint32_t entry)
{
    DesignerValue text{key, kPropAssetAttribute, int32_t(table)};
    text.scope = int32_t(entry);
    return text;
}

FrameworkNodeRecord DlgDevicePage(const std::string& name, std::vector<FrameworkNodeRecord> children)
{
    FrameworkNodeRecord page = test_support::MenuPageNodeRecord(name, std::move(children));
    page.kind = "overlayset";
    page.className = MenuPage::kClassName;
    page.allocationFlag = 1;
    page.behaviourData = [](test_support::DesignerDataWriter& data) {
        test_support::WriteOverlaySetData(data, test_support::OverlayRecord{});
    };
    return page;
}

FrameworkSectorRecord DlgDeviceMenuSector(const std::string& name, FrameworkNodeRecord page)
{
    FrameworkSectorRecord sector;
    sector.name = name;
    sector.data.className = "Framework_Menu_Sector";
    FrameworkNodeRecord properties;
    properties.name = name + "Properties";
    properties.data.className = "Framework_Menu_Properties";
    sector.nodes.push_back(properties);
    sector.nodes.push_back(page);
    return sector;
}

FrameworkWorldRecord DlgDeviceMenuWorld()
{
    MenuSlotKeys accept{};
    GetMenuSlotKeys(MenuSlotKind::Item, kDlgDeviceAcceptSlot, &accept);
    FrameworkNodeRecord item = test_support::MenuItemNodeRecord(
        "Start", kDlgDeviceItemX - 100.0f, -40.0f,
        {DlgDeviceOwn(accept.useOwn),
         DlgDeviceActionList(accept.list, kFrameworkShowDialogHash, {kDlgDeviceKey})},
        200.0f, 80.0f);
    FrameworkNodeRecord page =
        DlgDevicePage("Title", {item, DlgDeviceTexture("StartPanel", kDlgDeviceItemX, 0.0f, 200.0f, 80.0f, 1)});
    page.data.values.push_back(WordValue(kPageIdKey, kPropEnum, kDlgDeviceTitlePageId));
    FrameworkWorldRecord world = test_support::MenuWorld();
    world.sectors.push_back(DlgDeviceMenuSector("Menus", page));
    return world;
}

test_support::DesignerRecord DlgDeviceEntry()
{
    test_support::DesignerRecord entry;
    entry.className = "Framework_DialogBoxEntry";
    entry.values = {WordValue(kDialogEntryKeyKey, kPropEnum, kDlgDeviceKey),
                    WordValue(kDialogEntryPriorityKey, kPropEnum, 2),
                    WordValue(kDialogEntryPageKey, kPropEnum, kDlgDevicePageId),
                    DlgDeviceText(kDialogEntryButtonTextKeys[0], 0x7101, 0x7102),
                    WordValue(kDialogEntryButtonResultKeys[0], kPropEnum, kDlgDeviceResult),
                    WordValue(kDialogDefaultButtonKey, kPropEnum, 1)};
    return entry;
}

FrameworkWorldRecord DlgDeviceGlobalWorld()
{
    FrameworkWorldRecord world = test_support::GlobalWorld();
    FrameworkNodeRecord controllers;
    controllers.name = "Controllers";
    controllers.data.className = "Framework_Controller_Properties";
    controllers.data.values.push_back(WordValue(kDlgDeviceCursorSwitchKey, kPropByteBool, 0));
    FrameworkNodeRecord properties;
    properties.name = "DialogProperties";
    properties.data.className = "Framework_ScreenDialog_Properties";
    properties.data.values = {test_support::NodeValueNamed(kPropertiesDialogListKey, "DialogList"),
                              test_support::NodeValueNamed(kPropertiesConfirmationListKey, "DialogList")};
    const test_support::DesignerRecord entry = DlgDeviceEntry();
    FrameworkNodeRecord list;
    list.name = "DialogList";
    list.kind = "datatable";
    list.className = CQBehaviourDataTable::kClassName;
    list.behaviourData = [entry](test_support::DesignerDataWriter& data) {
        data.Int(1);
        test_support::DesignerRecordWriter(entry)(data);
    };
    // The entry's class in the reference package comes with a node that uses it.
    FrameworkNodeRecord entryClass;
    entryClass.name = "EntryClass";
    entryClass.data = entry;
    world.sectors[0].nodes = {controllers, properties, list, entryClass};

    MenuSlotKeys accept{};
    GetMenuSlotKeys(MenuSlotKind::Item, kDlgDeviceAcceptSlot, &accept);
    MenuSlotKeys enter{};
    GetMenuSlotKeys(MenuSlotKind::Page, kDlgDevicePageEnterSlot, &enter);
    MenuSlotKeys close{};
    GetMenuSlotKeys(MenuSlotKind::Page, kDlgDevicePageCloseSlot, &close);
    FrameworkNodeRecord text;
    text.name = "ButtonText";
    text.kind = "stringoverlay";
    text.behaviourData = [](test_support::DesignerDataWriter& data) {
        test_support::WriteStringOverlayData(data, DlgDeviceOverlay(160.0f, 60.0f, 3), test_support::StringOverlayRecord{});
    };
    FrameworkNodeRecord button = test_support::MenuItemNodeRecord(
        "DialogButton", kDlgDeviceButtonX - 80.0f, kDlgDeviceButtonY - 30.0f,
        {DlgDeviceOwn(accept.useOwn), DlgDeviceActionList(accept.list, kFrameworkDialogButton1Hash, {})}, 160.0f,
        60.0f);
    button.children.push_back(text);
    FrameworkNodeRecord page =
        DlgDevicePage("Dialog", {DlgDeviceTexture("TitleBar", kDlgDeviceTitleX, kDlgDeviceTitleY, 160.0f, 60.0f, 2),
                                 button});
    page.data.className = "Framework_MenuPage_DialogPage";
    page.data.resourceName = "dialog page";
    page.className = MenuPage_DialogPage::kClassName;
    page.data.values = {WordValue(kPageIdKey, kPropEnum, kDlgDevicePageId),
                        WordValue(kDialogPageButtonsAreItemsKey, kPropByteBool, 1),
                        test_support::NodeValueNamed(kDialogPageTitleNodeKey, "TitleBar"),
                        test_support::NodeValueNamed(kDialogPageButtonItemKeys[0], "DialogButton"),
                        DlgDeviceOwn(enter.useOwn),
                        test_support::MenuTestListValue(enter.list, {kDlgDeviceEnterTag}),
                        DlgDeviceOwn(close.useOwn),
                        test_support::MenuTestListValue(close.list, {kDlgDeviceCloseTag})};
    world.sectors.push_back(DlgDeviceMenuSector("Dialogs", page));
    return world;
}

uint32_t DlgDevicePixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    return p.At(test_support::CentredColumn(unitsX * kDlgDevicePixelsPerUnit, kDlgDeviceWide),
                test_support::CentredRow(unitsY * kDlgDevicePixelsPerUnit, kDlgDeviceHigh)) &
           0xFFFFFF;
}

class ScreenDialogOnDevice : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        RegisterModeRows(FrameworkModeRows(), "ScreenDialogOnDevice");
        HashBehaviourKindTable();
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlay>(korvex::overlay::BehaviourOverlay::kClassName, 0);
        RegisterBehaviourClass<BehaviourTextureOverlay>(BehaviourTextureOverlay::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(
            korvex::overlay::BehaviourStringOverlay::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlaySet>(korvex::overlay::BehaviourOverlaySet::kClassName,
                                                                     0);
        RegisterBehaviourClass<CQBehaviourDataTable>(CQBehaviourDataTable::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourController>(CQBehaviourController::kClassName, 0);
        RegisterBehaviourClass<MenuItem>(MenuItem::kClassName, 0);
        RegisterBehaviourClass<MenuPage>(MenuPage::kClassName, 0);
        RegisterBehaviourClass<MenuPage_DialogPage>(MenuPage_DialogPage::kClassName, 0);
        RegisterRefCountedRows(FrameworkUserRows(), "ScreenDialogOnDevice");
        RegisterRefCountedRows(ControllerAndCursorRows(0), "ScreenDialogOnDevice");
        RegisterFrameworkFeatureActions();
        InstallMenuPorts();
        test_support::TheMenuTestLog().onFire = [this](const test_support::MenuTestFire& fire) {
            if (fire.tag == kDlgDeviceEnterTag && dialogPage_ != nullptr)
                dialogPage_->node->Show(1, 1);
            else if (fire.tag == kDlgDeviceCloseTag && dialogPage_ != nullptr)
                dialogPage_->node->Show(0, 1);
        };
    }
    void TearDown() override
    {
        test_support::TheMenuTestLog().onFire = nullptr;
        if (player_ != nullptr)
            player_->controllerA = realPad_;
        if (closedListener_ != nullptr)
            RemoveFrameworkEventListener(EventSourceDialogs, closedListener_.get());
        if (ownClock_)
            bSetTickSource(nullptr, 0);
        FrameworkWorldsTest::TearDown();
        RemoveMenuPorts();
    }
    void DlgFrame()
    {
        test_support::g_testTicks += 50;
        Frame();
    }
    test_support::BackBufferPixels Draw(std::initializer_list<CQMode_World*> worlds)
    {
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        if (bdBeginFrame() != 1)
            return {};
        for (CQMode_World* world : worlds) {
            PushCurrentWorld(world);
            world->DrawOverlaySets();
            PopCurrentWorld();
        }
        bdEndFrame();
        return test_support::ReadBackBuffer();
    }
    static void OnClosed(const Delegate* message, void* context)
    {
        static_cast<std::vector<int32_t>*>(context)->push_back(static_cast<const ScreenDialogClosedMessage*>(message)->result);
    }

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::ScopedMenuTestFeatures features_;
    ScopedPlainSystems systems_{{kSystemUser, kSystemScreenDialog, kSystemMainMenu}};
    test_support::FakeController pad_;
    korvex::framework::user::CUserLocal* player_ = nullptr;
    CUser::CController* realPad_ = nullptr;
    MenuPage_DialogPage* dialogPage_ = nullptr;
    std::unique_ptr<CMessageDispatcher> closedListener_;
    bool ownClock_ = false;
};

TEST_F(ScreenDialogOnDevice, ShowDialogFromAPageListOpensTheDialogOverMainMenusAndAcceptClosesIt)
{
    test_support::StandInCursorNodesPort nodes;
    test_support::MessageCapture messages;
    AddWorlds({DlgDeviceGlobalWorld(), DlgDeviceMenuWorld()});
    auto* global = new Global();
    Push(global);
    ASSERT_TRUE(RunUntil([&] { return global->IsReady(); })) << "load state " << global->LoadState() << ": "
                                                              << testing::PrintToString(messages.Messages());
    auto* menu = new Menu();
    Push(menu);
    ASSERT_TRUE(RunUntil([&] { return menu->IsReady(); })) << "load state " << menu->LoadState();

    auto* dialogs = static_cast<ScreenDialogSystem*>(GetFrameworkSystem(kSystemScreenDialog));
    ASSERT_NE(dialogs, nullptr);
    ScreenDialog* dialog = dialogs->Dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->FindDialogEntry(kDlgDeviceKey), nullptr) << "the entry came from the data table";
    MenuSystem* dialogMenus = dialog->Menus();
    ASSERT_NE(dialogMenus, nullptr);
    ASSERT_TRUE(dialogMenus->IsStarted());
    dialogPage_ = AsDialogPage(dialogMenus->FindPageById(kDlgDevicePageId));
    ASSERT_NE(dialogPage_, nullptr);
    dialogPage_->node->Show(0, 1);
    MainMenuSystem* mainMenus = MainMenuSystem::Instance();
    ASSERT_NE(mainMenus, nullptr);
    ASSERT_NE(mainMenus->Menus(), nullptr);
    MenuPage* title = mainMenus->Menus()->FindPageById(kDlgDeviceTitlePageId);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(mainMenus->Menus()->FindPageById(kDlgDevicePageId), nullptr) << "the dialog page is the dialogs' own";

    UserList* locals = UserManager::GetLocalUsers(GetUserSystem());
    ASSERT_NE(locals, nullptr);
    ASSERT_GT(locals->Count(), 0u);
    player_ = AsLocalUser((*locals)[0]);
    ASSERT_NE(player_, nullptr);
    realPad_ = player_->controllerA;
    player_->controllerA = &pad_;
    std::vector<int32_t> results;
    closedListener_ = std::make_unique<CMessageDispatcher>(2u, nullptr, 0);
    closedListener_->AddHandler(ScreenDialogClosedMessage::TypeId(), &OnClosed, &results);
    AddFrameworkEventListener(EventSourceDialogs, closedListener_.get(), 0);

    test_support::RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(kDlgDeviceWide, kDlgDeviceHigh, 32, 24, kDisplayFlagWindowed), 1);
        const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        const uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
        bdTexture* panel = test_support::MakeTexture2x2(white);
        bdTexture* bar = test_support::MakeTexture2x2(red);
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(bar, nullptr);
        std::vector<BehaviourTextureOverlay*> pictures;
        for (auto [world, name, picture] : {std::tuple<CQMode_World*, const char*, bdTexture*>{menu, "StartPanel", panel},
                                            {global, "TitleBar", bar}}) {
            CQWorldNode* node = world->FindNodeByHash(HashName(name));
            ASSERT_NE(node, nullptr) << name;
            auto* overlay = static_cast<BehaviourTextureOverlay*>(korvex::overlay::OverlayOf(node->GetBehaviourAt(0)));
            ASSERT_NE(overlay, nullptr) << name;
            overlay->SetDisplayTexture(picture);
            overlay->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
            pictures.push_back(overlay);
        }
        test_support::g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        ownClock_ = true;

        SendFrameworkEvent(EventSourceMenuSystems, MoveToPageMessage(kDlgDeviceTitlePageId, player_, 0));
        for (int i = 0; i < 40 && !(title->State() == MenuPage::kStateCurrent && mainMenus->Menus()->CanNavigate()); ++i)
            DlgFrame();
        ASSERT_EQ(title->State(), MenuPage::kStateCurrent);
        const test_support::BackBufferPixels before = Draw({menu, global});
        ASSERT_FALSE(before.pixels.empty());
        EXPECT_TRUE(test_support::PixelNear(DlgDevicePixel(before, kDlgDeviceItemX, 0.0f), kDlgDeviceWhite));
        EXPECT_TRUE(test_support::PixelNear(DlgDevicePixel(before, kDlgDeviceTitleX, kDlgDeviceTitleY), kDlgDeviceEmpty))
            << "no dialog yet: " << std::hex << DlgDevicePixel(before, kDlgDeviceTitleX, kDlgDeviceTitleY);
        EXPECT_FALSE(IsScreenDialogBusy());

        // Accept on the main menu's item: its list asks for the dialog for the acting user.
        pad_.Hold(0, true);
        DlgFrame();
        pad_.Hold(0, false);
        ASSERT_EQ(dialog->QueueCount(), 1u) << "faFramework_ShowDialog queued the dialog";
        EXPECT_EQ(dialog->QueueAt(0).user, player_);
        for (int i = 0; i < 40 && !(dialogPage_->State() == MenuPage::kStateCurrent && dialogMenus->CanNavigate()); ++i)
            DlgFrame();
        ASSERT_EQ(dialogMenus->GetCurrentPage(), dialogPage_);
        EXPECT_TRUE(IsScreenDialogBusy());
        EXPECT_EQ(dialogPage_->DialogKey(), kDlgDeviceKey);
        EXPECT_EQ(dialogPage_->IsButtonShown(0), 1);
        EXPECT_EQ(title->State(), MenuPage::kStateCurrent) << "the main menu page stays under the dialog";
        const test_support::BackBufferPixels open = Draw({menu, global});
        ASSERT_FALSE(open.pixels.empty());
        EXPECT_TRUE(test_support::PixelNear(DlgDevicePixel(open, kDlgDeviceTitleX, kDlgDeviceTitleY), kDlgDeviceRed))
            << "the dialog's title region: " << std::hex << DlgDevicePixel(open, kDlgDeviceTitleX, kDlgDeviceTitleY);
        EXPECT_TRUE(test_support::PixelNear(DlgDevicePixel(open, kDlgDeviceItemX, 0.0f), kDlgDeviceWhite))
            << "Main Menus beside it";

        // Accept again: the dialog's own set takes it, its button's list picks button 1.
        pad_.Hold(0, true);
        DlgFrame();
        pad_.Hold(0, false);
        EXPECT_EQ(results, std::vector<int32_t>{kDlgDeviceResult});
        for (int i = 0; i < 40 && IsScreenDialogBusy(); ++i)
            DlgFrame();
        EXPECT_FALSE(IsScreenDialogBusy());
        EXPECT_TRUE(dialogMenus->IsStopped());
        EXPECT_EQ(dialog->QueueCount(), 0u);
        const test_support::BackBufferPixels closed = Draw({menu, global});
        ASSERT_FALSE(closed.pixels.empty());
        EXPECT_TRUE(test_support::PixelNear(DlgDevicePixel(closed, kDlgDeviceTitleX, kDlgDeviceTitleY), kDlgDeviceEmpty))
            << "closed: " << std::hex << DlgDevicePixel(closed, kDlgDeviceTitleX, kDlgDeviceTitleY);
        EXPECT_TRUE(test_support::PixelNear(DlgDevicePixel(closed, kDlgDeviceItemX, 0.0f), kDlgDeviceWhite));
        EXPECT_EQ(results.size(), 1u) << "the main menu did not take the second accept";

        for (BehaviourTextureOverlay* picture : pictures)
            picture->SetDisplayTexture(nullptr);
        // The menu sets go with the shutdown notice, before their pages' worlds do.
        SendFrameworkEvent(EventSourceFlow, FrameworkShutdownMessage());
        EXPECT_EQ(dialog->Menus(), nullptr);
        Remove(menu);
        Remove(global);
        test_support::ReleaseTexture(panel);
        test_support::ReleaseTexture(bar);
    });
}

} // namespace
} // namespace resource_tests
