#include "support/menu_set_fuzz.h"

#include "framework/menu/menu_system.h"

#include "engine/behaviours/data_table_behaviour.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/menu_button_bar.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/overlays/menu_system_registry.h"
#include "framework/users/users.h"
#include "platform/kernel/base/timers.h"
#include "support/fake_input.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/message_capture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace test_support {

namespace {

using namespace korvex::framework::menu;
using korvex::framework::actions::MenuSlotKind;

constexpr int kFuzzSetFrames = 40;
constexpr int32_t kFuzzOpenTagBase = 8000;
const int32_t kFuzzPageIds[] = {0, 1, 10, 11, 12, 13, 10};

int FuzzPick(std::mt19937& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

} // namespace

MenuSetCaseResult RunMenuSetCase(std::mt19937& random)
{
    MenuSetCaseResult result;
    const auto fault = [&](const std::string& what) {
        if (result.fault.empty())
            result.fault = what;
    };
    const uint8_t savedButtonBars = ButtonBarEnabled();
    const int32_t savedPointer = MenuPointerMode();
    ButtonBarEnabled() = uint8_t(FuzzPick(random, 0, 1));
    test_support::g_testTicks = 1;
    bSetTickSource(&test_support::TestTicks, 1000);
    std::vector<int32_t> asked;
    test_support::TheMenuTestLog().onFire = [&](const test_support::MenuTestFire& fire) {
        if (fire.tag >= kFuzzOpenTagBase)
            asked.push_back(fire.tag - kFuzzOpenTagBase);
    };
    std::vector<CQEntityClass*> rows;
    std::vector<std::unique_ptr<CQEntityClass*[]>> rowArrays;
    std::vector<CQBehaviourDataTable*> tables;
    {
        MenuScene scene;
        CQEntityClass* sectorRecord = test_support::NewFrameworkDataRecord("Framework_Menu_Sector");
        scene.Sector()->entityInstance = sectorRecord;
        const int propertiesCount = FuzzPick(random, 0, 4) == 0 ? 0 : FuzzPick(random, 1, 2);
        std::vector<CQWorldNode*> properties;
        for (int p = 0; p < propertiesCount; ++p) {
            CQWorldNode* node = scene.Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
            MenuScene::Set<uint8_t>(node->EntityInstance(), kPropertiesExclusiveKey, uint8_t(FuzzPick(random, 0, 2)));
            MenuScene::Set<uint32_t>(node->EntityInstance(), kPropertiesPageCapacityKey, uint32_t(FuzzPick(random, 0, 3)));
            properties.push_back(node);
        }
        std::vector<MenuPage*> pages;
        const int pageCount = FuzzPick(random, 0, 5);
        for (int p = 0; p < pageCount; ++p) {
            CQWorldNode* node = scene.Page(("Page" + std::to_string(p)).c_str());
            auto* page = new MenuPage(node);
            node->AddBehaviour(page);
            MenuScene::Set<uint32_t>(node->EntityInstance(), kPageIdKey,
                                     uint32_t(kFuzzPageIds[FuzzPick(random, 0, 6)]));
            MenuScene::Set<uint8_t>(node->EntityInstance(), kPageCloseWhenLeftKey, uint8_t(FuzzPick(random, 0, 1)));
            if (ButtonDisplayRecord* display = FindButtonDisplayRecord(node->EntityInstance())) {
                const uint32_t slot = uint32_t(FuzzPick(random, 0, 7));
                display->used[slot] = 1;
                display->prompt[slot] = {uint32_t(FuzzPick(random, 0, 3)), uint32_t(FuzzPick(random, 0, 3))};
                display->value[slot] = uint32_t(FuzzPick(random, 0, 40));
            }
            const int itemCount = FuzzPick(random, 0, 3);
            for (int i = 0; i < itemCount; ++i) {
                MenuItem* item = scene.Item(node, ("Item" + std::to_string(p) + "_" + std::to_string(i)).c_str(), 0.0f,
                                            float(i) * 60.0f);
                CQEntityClass* record = item->node->EntityInstance();
                MenuScene::Set<uint8_t>(record, kMenuItemAutoLinkKey, 1);
                MenuScene::Set<uint8_t>(record, kMenuItemInitiallyLockedKey, uint8_t(FuzzPick(random, 0, 4) == 0));
                const uint32_t slot = uint32_t(FuzzPick(random, 0, 20));
                if (slot < 19) {
                    MenuScene::SetList(record, MenuSlotKind::Item, slot,
                                       {test_support::Tag(kFuzzOpenTagBase + kFuzzPageIds[FuzzPick(random, 0, 6)])});
                    const auto own = korvex::framework::actions::FindMenuActionSlot(record, MenuSlotKind::Item, slot);
                    if (own.useOwn != nullptr)
                        *own.useOwn = 1;
                }
            }
            page->Notify(nullptr, 0);
            pages.push_back(page);
        }
        if (!properties.empty() && FuzzPick(random, 0, 1) == 1) {
            CQWorldNode* flows = scene.Node(nullptr, "Flows");
            MenuScene::SetNode(properties.back()->EntityInstance(), kPropertiesMenuFlowKey, flows);
            const int flowCount = FuzzPick(random, 1, 3);
            for (int f = 0; f < flowCount; ++f) {
                CQWorldNode* node = scene.Node(flows, "Flow", 0.0f, 0.0f, "Framework_Menu_MenuFlow");
                const int32_t flowId = kFuzzPageIds[FuzzPick(random, 0, 6)];
                MenuScene::Set<int32_t>(node->EntityInstance(), kMenuFlowIdKey, flowId);
                auto* table = new CQBehaviourDataTable(node);
                node->AddBehaviour(table);
                tables.push_back(table);
                const int rowCount = FuzzPick(random, 0, 4);
                rowArrays.push_back(std::make_unique<CQEntityClass*[]>(size_t(rowCount) + 1));
                for (int r = 0; r < rowCount; ++r) {
                    CQEntityClass* row = nullptr;
                    if (FuzzPick(random, 0, 5) != 0) {
                        row = test_support::NewFrameworkDataRecord("Framework_Menu_MenuFlow");
                        MenuScene::Set<int32_t>(row, kMenuFlowIdKey,
                                                FuzzPick(random, 0, 3) == 0 ? flowId : FuzzPick(random, -2, 20));
                        rows.push_back(row);
                    }
                    rowArrays.back()[size_t(r)] = row;
                }
                table->rows.count = uint32_t(rowCount);
                table->rows.instances = rowArrays.back().get();
            }
        }
        if (!properties.empty() && FuzzPick(random, 0, 1) == 1) {
            CQWorldNode* barNode = scene.Node(nullptr, "Bar");
            auto* set = new korvex::overlay::BehaviourOverlaySet(barNode);
            barNode->AddBehaviour(set);
            MenuScene::SetNode(properties.back()->EntityInstance(), kPropertiesButtonBarKey, barNode);
            for (int b = 0; b < 3; ++b) {
                CQWorldNode* button = scene.Node(barNode, "Button", 0.0f, 0.0f, "Framework_MenuButton");
                MenuScene::Set<uint32_t>(button->EntityInstance(), kMenuButtonSlotKey,
                                         uint32_t(FuzzPick(random, 0, 12)));
                CQWorldNode* textNode = scene.Node(button, "Text");
                textNode->AddBehaviour(new korvex::overlay::BehaviourOverlay(textNode));
                MenuScene::SetNode(button->EntityInstance(), kMenuButtonTextNodeKey, textNode);
            }
        }

        FrameworkSectorList list;
        list.sectors[list.count++] = scene.Sector();
        test_support::MessageCapture messages;
        {
            MenuSystem system(nullptr, &list, &scene.eventSource, kFrameworkAllocMainMenu, "Main Menus", 50);
            result.started = system.IsStarted();
            if (system.IsStarted() != !properties.empty())
                fault("started without properties, or declined with them");
            if (properties.empty() && messages.CountStartingWith("MenuSystem::Start:") != 1)
                fault("a declined set says so once");
            if (system.FindPageById(0) != nullptr || system.FindPageById(1) != nullptr)
                fault("ids 0 and 1 found a page");
            test_support::FakeController pad;
            korvex::framework::user::CUserLocal user;
            user.BindInput(&pad, nullptr, nullptr);
            MenuInputSet inputs;
            inputs.Add({&user, &pad, nullptr});
            for (int frame = 0; frame < kFuzzSetFrames && result.fault.empty(); ++frame) {
                test_support::g_testTicks += uint64_t(FuzzPick(random, 10, 120));
                for (int c = 0; c < test_support::FakeController::kButtons; ++c)
                    pad.HoldValue(c, 0.0f);
                if (FuzzPick(random, 0, 2) != 0)
                    pad.HoldValue(FuzzPick(random, 0, 15), float(FuzzPick(random, -2, 2)) * 0.5f);
                std::vector<int32_t> open;
                open.swap(asked);
                for (int32_t id : open) {
                    const MoveToPageMessage message(id, &user, FuzzPick(random, 0, 1));
                    scene.eventSource.Broadcast(&message, 1);
                }
                switch (FuzzPick(random, 0, 12)) {
                case 0: {
                    const MoveToPageMessage message(kFuzzPageIds[FuzzPick(random, 0, 6)], &user, 0);
                    scene.eventSource.Broadcast(&message, 1);
                    break;
                }
                case 1: {
                    const CloseMenusRequest message(FuzzPick(random, 0, 1));
                    scene.eventSource.Broadcast(&message, 1);
                    break;
                }
                case 2: {
                    const MenuResetMessage message(kFuzzPageIds[FuzzPick(random, 0, 6)]);
                    scene.eventSource.Broadcast(&message, 1);
                    break;
                }
                case 3: {
                    const MenuLeaveOnlinePagesMessage message;
                    scene.eventSource.Broadcast(&message, 1);
                    break;
                }
                case 4: {
                    const MenuMoveSelectionMessage message(FuzzPick(random, -1, 5), &user);
                    scene.eventSource.Broadcast(&message, 1);
                    break;
                }
                default:
                    break;
                }
                system.Update(&inputs, 1);
                (void)system.ResolveFlowTarget(FuzzPick(random, -1, 4), &user);
                MenuPageNavigator* navigator = system.Navigator();
                for (uint32_t i = 0; navigator != nullptr && i < navigator->StackCount(); ++i) {
                    bool known = false;
                    for (uint32_t p = 0; p < system.PageCount(); ++p)
                        known = known || system.PageAt(p) == navigator->StackAt(i);
                    if (!known)
                        fault("a page on the stack is not the set's");
                }
            }
        }
        if (MenuSystemRegistry::Get() != nullptr)
            fault("the registry outlived the set");
        for (MenuPage* page : pages)
            page->menuSystem = nullptr;
        for (CQBehaviourDataTable* table : tables) {
            table->rows.count = 0;
            table->rows.instances = nullptr;
        }
        scene.Sector()->entityInstance = nullptr;
        sectorRecord->Release();
    }
    for (CQEntityClass* row : rows)
        row->Release();
    test_support::TheMenuTestLog().onFire = nullptr;
    bSetTickSource(nullptr, 0);
    ButtonBarEnabled() = savedButtonBars;
    MenuPointerMode() = savedPointer;
    return result;
}

} // namespace test_support
