#pragma once
// The menu item, component and overlay actions on a page of ten items (three state items,
// three value items, four single-index items, each with a header), a trigger handle with two
// destinations, a slot list of three slots and a string overlay under the main menus' queue:
// each action's execute function, as the list machinery calls it with its context, against
// calling the operation it reaches directly on the same objects with the same values (for the
// tweens and headers, the operation on each of the ten overlays it reaches). The target is
// 1.5 or below for every action. The best of several rounds counts.

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/designer/feature_registry.h"
#include "engine/registry/property_ref.h"
#include "engine/features/feature_nodes.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_fields.h"
#include "framework/base/item_actions.h"
#include "framework/base/overlay_actions.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_handles.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_actions.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_request_queue.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/menu/menu_value_items.h"
#include "framework/menu/string_overlay_action.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_fixture.h"

namespace item_overlay_bench {

namespace menu = korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;

constexpr int kRounds = 9;
constexpr int kCalls = 4000;
constexpr double kTarget = 1.5;
constexpr uint32_t kItemClass = 0x62649d09;

template <class Work>
double BestSeconds(Work work)
{
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

class Tables : public MenuUserHooks {
public:
    CQResource* StringTable(uint32_t nameHash) override { return nameHash == table->nameHash ? table : nullptr; }
    CQResource* table = nullptr;
};

struct Row {
    std::string name;
    double action;
    double direct;
};

// The entry of the name as the table makes it, reset.
CQActionListEntry* Make(const char* name)
{
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    const uint32_t at = SearchFeatureTable(table, count, HashName(name));
    if (at == 0)
        return nullptr;
    auto* entry = static_cast<CQActionListEntry*>(table[at].create(nullptr));
    entry->ResetParams();
    entry->feature = &table[at];
    return entry;
}

// A field of the entry's block by its designer key.
template <class T>
T* Field(CQActionListEntry* entry, uint32_t key)
{
    PropertyRef ref = PropertyRef::Init();
    return entry->FindProperty(key, &ref) == 1 ? static_cast<T*>(ref.address) : nullptr;
}

constexpr uint32_t kHandleNodeKey = 0x9d32c1ff, kTriggerNodeKey = 0x6ff18069, kSlotNumberKey = 0xdd0efee9,
                   kTargetNodeKey = 0x13b1857d, kRuntimeClassKey = 0x92a85acd, kDirectionKey = 0x2f5aa7e5;

inline void Run()
{
    test_support::MenuScene scene;
    CQApplication app;
    app.halfWidth = 320.0f;
    app.halfHeight = 240.0f;
    CQApplication* savedApp = g_application;
    g_application = &app;
    MenuItemActionHooks* savedItems = SetMenuItemActionHooks(MenuItemActionWork());
    StringOverlayHooks* savedStrings = SetStringOverlayHooks(StringOverlayActionWork());
    Tables tables;
    tables.table = new StringTableResource(0, HashName("BenchStrings"));
    MenuUserHooks* savedUsers = SetMenuUserHooks(&tables);
    auto* mainMenus = new (kFrameworkAllocMainMenu) MainMenuSystem(nullptr);

    RegisterBehaviourClass<BehaviourOverlay>(BehaviourOverlay::kClassName, 0);
    CQWorldNode* pageNode = scene.Page("BenchPage");
    auto* page = new menu::MenuPage(pageNode);
    pageNode->AddBehaviour(page);
    std::vector<menu::MenuItem*> items;
    std::vector<BehaviourOverlay*> headers;
    const auto place = [](BehaviourOverlay* overlay, float size) {
        overlay->SetSize(size, size);
        overlay->SetPivot(4, nullptr);
        overlay->UpdateNodeTransform();
    };
    for (int i = 0; i < 10; ++i) {
        const std::string name = "BenchItem" + std::to_string(i);
        const char* designerClass = i < 3   ? "Framework_MenuItem_StateItem"
                                    : i < 6 ? "Framework_MenuItem_ValueItem"
                                            : "Framework_MenuItem_SingleIndexItem";
        CQWorldNode* node = scene.Node(pageNode, name.c_str(), 0.0f, float(-40 * i), designerClass);
        menu::MenuItem* item = i < 3   ? static_cast<menu::MenuItem*>(new menu::MenuItem_StateItem(node))
                               : i < 6 ? static_cast<menu::MenuItem*>(new menu::MenuItem_ValueItem(node))
                                       : static_cast<menu::MenuItem*>(new menu::MenuItem_SingleIndexItem(node));
        test_support::MenuScene::PlaceItem(item, 0.0f, float(-40 * i), 100.0f, 40.0f);
        items.push_back(item);
        CQWorldNode* headerNode = scene.Node(node, (name + "Header").c_str(), 0.0f, 0.0f, "Framework_MenuItem_ItemHeader");
        auto* header = new BehaviourOverlay(headerNode);
        headerNode->AddBehaviour(header);
        headers.push_back(header);
    }
    CQWorldNode* handleNode = scene.Node(pageNode, "BenchTrigger", 0.0f, 200.0f, "Framework_MenuComponent_TriggerHandle");
    auto* trigger = new menu::MenuComponent_TriggerHandle(handleNode);
    handleNode->AddBehaviour(trigger);
    place(trigger, 200.0f);
    std::vector<BehaviourOverlay*> destinations;
    for (const char* name : {"BenchGrip", "BenchLeft", "BenchRight"}) {
        const bool grip = name[5] == 'G';
        CQWorldNode* node = scene.Node(handleNode, name, grip ? 0.0f : (name[5] == 'L' ? -100.0f : 100.0f), 0.0f,
                                       grip ? "Framework_MenuComponent_Handle_Grip"
                                            : "Framework_MenuComponent_Handle_TriggerDestination");
        auto* overlay = new BehaviourOverlay(node);
        node->AddBehaviour(overlay);
        place(overlay, grip ? 40.0f : 10.0f);
        if (!grip)
            destinations.push_back(overlay);
    }
    CQWorldNode* listNode = scene.Node(pageNode, "BenchSlots", 300.0f, 0.0f, "Framework_MenuComponent_SlotListHandle");
    auto* slots = new menu::MenuComponent_SlotListHandle(listNode);
    listNode->AddBehaviour(slots);
    place(slots, 200.0f);
    for (const char* name : {"BenchSlotGrip", "BenchSlot"}) {
        const bool grip = name[9] == 'G';
        CQWorldNode* node = scene.Node(listNode, name, 0.0f, 0.0f,
                                       grip ? "Framework_MenuComponent_Handle_Grip" : "Framework_MenuComponent_Handle_Slot");
        auto* overlay = new BehaviourOverlay(node);
        overlay->creationHash = HashName(BehaviourOverlay::kClassName);
        node->AddBehaviour(overlay);
        place(overlay, grip ? 40.0f : 10.0f);
    }
    korvex::overlay::BehaviourStringOverlay* text = scene.StringOverlay(pageNode, "BenchTitle");
    page->Notify(nullptr, 0);
    page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
    page->ApplyDefaults(nullptr);
    page->Enter(0);
    for (int i = 6; i < 10; ++i)
        if (auto* index = static_cast<menu::MenuItem_SingleIndexItem*>(items[size_t(i)]); index->Model() != nullptr)
            index->Model()->SetCount(8);

    const CQFrameworkActionContext context(&scene.runner, nullptr, pageNode, nullptr, nullptr);
    std::vector<Row> rows;
    // Times `calls` runs of the entry (after `prepare` set call i's values) against the direct
    // operation for call i.
    const auto time = [&](const char* name, const std::function<void(CQActionListEntry*, int)>& prepare,
                          const std::function<void(int)>& direct) {
        CQActionListEntry* entry = Make(name);
        if (entry == nullptr) {
            std::printf("%s: not in the table\n", name);
            return;
        }
        entry->context = const_cast<CQFrameworkActionContext*>(&context);
        const FeatureExecuteFunction execute = entry->feature->execute;
        const double action = BestSeconds([&] {
            for (int i = 0; i < kCalls; ++i) {
                prepare(entry, i);
                execute(entry);
            }
        });
        const double plain = BestSeconds([&] {
            for (int i = 0; i < kCalls; ++i)
                direct(i);
        });
        rows.push_back(Row{name + std::strlen("faFramework_"), action / kCalls, plain / kCalls});
        delete entry;
        scene.runner.UpdateQueue();
        scene.runner.UpdateRunning();
        test_support::TheMenuTestLog().fires.clear();
    };
    const auto point = [](NodeValue& value, CQWorldNode* node) { PointNodeValueAt(&value, node); };

    // The items.
    time(
        "faFramework_MenuItem_SetLockedState",
        [&](CQActionListEntry* e, int i) {
            auto& p = static_cast<faFramework_MenuItem_SetLockedState*>(e)->params;
            point(p.itemNode, items[size_t(i % 10)]->node);
            p.flag = uint8_t((i / 10) & 1);
        },
        [&](int i) { items[size_t(i % 10)]->SetLockedState((i / 10) & 1); });
    time(
        "faFramework_MenuItem_StateItem_SetState",
        [&](CQActionListEntry* e, int i) {
            auto& p = static_cast<faFramework_MenuItem_StateItem_SetState*>(e)->params;
            point(p.itemNode, items[size_t(i % 3)]->node);
            p.flag = uint8_t((i / 3) & 1);
        },
        [&](int i) { static_cast<menu::MenuItem_StateItem*>(items[size_t(i % 3)])->SetState(((i / 3) & 1) != 0, false); });
    time(
        "faFramework_MenuItem_ValueItem_SetValue",
        [&](CQActionListEntry* e, int i) {
            auto& p = static_cast<faFramework_MenuItem_ValueItem_SetValue*>(e)->params;
            point(p.itemNode, items[size_t(3 + i % 3)]->node);
            p.value = float(i % 7) / 7.0f;
        },
        [&](int i) { static_cast<menu::MenuItem_ValueItem*>(items[size_t(3 + i % 3)])->SetValue(float(i % 7) / 7.0f); });
    const auto indexItem = [&](int i) { return static_cast<menu::MenuItem_SingleIndexItem*>(items[size_t(6 + i % 4)]); };
    time(
        "faFramework_MenuItem_SingleIndexItem_SetIndex",
        [&](CQActionListEntry* e, int i) {
            auto& p = static_cast<faFramework_MenuItem_SingleIndexItem_SetIndex*>(e)->params;
            point(p.indexItemNode, indexItem(i)->node);
            p.amount = uint8_t(i % 8);
        },
        [&](int i) { indexItem(i)->SetIndex(uint32_t(i % 8)); });
    time(
        "faFramework_MenuItem_SingleIndexItem_IncrementIndex",
        [&](CQActionListEntry* e, int i) {
            auto& p = static_cast<faFramework_MenuItem_SingleIndexItem_IncrementIndex*>(e)->params;
            point(p.indexItemNode, indexItem(i)->node);
            p.amount = 1;
        },
        [&](int i) { indexItem(i)->IncrementIndex(1); });
    time(
        "faFramework_MenuItem_SingleIndexItem_DecrementIndex",
        [&](CQActionListEntry* e, int i) {
            auto& p = static_cast<faFramework_MenuItem_SingleIndexItem_DecrementIndex*>(e)->params;
            point(p.indexItemNode, indexItem(i)->node);
            p.amount = 1;
        },
        [&](int i) { indexItem(i)->DecrementIndex(1); });

    // The handles.
    for (const char* name :
         {"faFramework_MenuComponent_Handle_EnableTrigger", "faFramework_MenuComponent_Handle_DisableTrigger"}) {
        const bool enable = std::strstr(name, "Enable") != nullptr;
        time(
            name,
            [&](CQActionListEntry* e, int i) {
                point(*Field<NodeValue>(e, kHandleNodeKey), handleNode);
                point(*Field<NodeValue>(e, kTriggerNodeKey), destinations[size_t(i & 1)]->node);
            },
            [&](int i) { trigger->EnableTrigger(destinations[size_t(i & 1)], enable); });
    }
    time(
        "faFramework_MenuComponent_Handle_ResetHandle",
        [&](CQActionListEntry* e, int) { point(static_cast<faFramework_MenuComponent_Handle_ResetHandle*>(e)->params.resetHandleNode, handleNode); },
        [&](int) { trigger->Reset(false, false); });
    for (const char* name : {"faFramework_MenuComponent_SlotListHandle_EnableSlot",
                             "faFramework_MenuComponent_SlotListHandle_DisableSlot"}) {
        const bool enable = std::strstr(name, "Enable") != nullptr;
        time(
            name,
            [&](CQActionListEntry* e, int i) {
                point(*Field<NodeValue>(e, kHandleNodeKey), listNode);
                *Field<uint16_t>(e, kSlotNumberKey) = uint16_t(i % 3);
            },
            [&](int i) { slots->SetSlotEnabled(uint32_t(i % 3), enable); });
    }

    // The runtime-class tweens over the ten items, against the operation on each item in turn.
    const auto tween = [&](const char* name, const std::function<void(BehaviourOverlay*, int)>& direct) {
        time(
            name,
            [&](CQActionListEntry* e, int) {
                point(*Field<NodeValue>(e, kTargetNodeKey), pageNode);
                Field<EntityClassValue>(e, kRuntimeClassKey)->classHash = kItemClass;
            },
            [&](int i) {
                for (menu::MenuItem* item : items)
                    direct(item, i);
            });
    };
    tween("faFramework_AlterAlpha_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterAlpha(0, 0, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromAlpha_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterFromAlpha(0, 1, 0, 0); });
    tween("faFramework_AlterToAlpha_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterToAlpha(0, 1, 0, 0); });
    tween("faFramework_AlterColour_OnRuntimeClass",
          [](BehaviourOverlay* o, int) { o->AlterColour(127, 127, 127, 127, 127, 127, 127, 127, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromColour_OnRuntimeClass",
          [](BehaviourOverlay* o, int) { o->AlterFromColour(127, 127, 127, 127, 1, 0, 0); });
    tween("faFramework_AlterToColour_OnRuntimeClass",
          [](BehaviourOverlay* o, int) { o->AlterToColour(127, 127, 127, 127, 1, 0, 0); });
    tween("faFramework_AlterRGB_OnRuntimeClass",
          [](BehaviourOverlay* o, int) { o->AlterRGB(255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0); });
    tween("faFramework_AlterFromRGB_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterFromRGB(255, 255, 255, 0, 0, 0); });
    tween("faFramework_AlterToRGB_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterToRGB(127, 127, 127, 0, 0, 0); });
    tween("faFramework_AlterPosition_OnRuntimeClass",
          [](BehaviourOverlay* o, int) { o->AlterPosition(0, 0, 0, 0, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromPosition_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterFromPosition(0, 0, 1, 0, 0); });
    tween("faFramework_AlterToPosition_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterToPosition(0, 0, 1, 0, 0); });
    tween("faFramework_AlterPosition_X_OnRuntimeClass",
          [](BehaviourOverlay* o, int) { o->AlterPosition_X(0, 0, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromPosition_X_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterFromPosition_X(0, 1, 0, 0); });
    tween("faFramework_AlterToPosition_X_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterToPosition_X(0, 1, 0, 0); });
    tween("faFramework_AlterPosition_Y_OnRuntimeClass",
          [](BehaviourOverlay* o, int) { o->AlterPosition_Y(0, 0, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromPosition_Y_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterFromPosition_Y(0, 1, 0, 0); });
    tween("faFramework_AlterToPosition_Y_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterToPosition_Y(0, 1, 0, 0); });
    tween("faFramework_AlterScale_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterScale(1, 1, 1, 1, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromScale_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterFromScale(1, 1, 1, 0, 0); });
    tween("faFramework_AlterToScale_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterToScale(1, 1, 1, 0, 0); });
    tween("faFramework_AlterOrientation_OnRuntimeClass",
          [](BehaviourOverlay* o, int) { o->AlterOrientation(0, 0, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromOrientation_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterFromOrientation(0, 1, 0, 0); });
    tween("faFramework_AlterToOrientation_OnRuntimeClass", [](BehaviourOverlay* o, int) { o->AlterToOrientation(0, 1, 0, 0); });

    // The headers of each item in turn.
    time(
        "faFramework_Highlight_MenuItemHeader",
        [&](CQActionListEntry* e, int i) {
            point(static_cast<faFramework_Highlight_MenuItemHeader*>(e)->params.itemNode, items[size_t(i % 10)]->node);
        },
        [&](int i) {
            headers[size_t(i % 10)]->AlterColour(255, 255, 255, 255, 255, 255, 255, 255, 0.5f, 0.0f, 0, 2, 0);
        });
    time(
        "faFramework_Reset_MenuItemHeader",
        [&](CQActionListEntry* e, int i) {
            point(static_cast<faFramework_Reset_MenuItemHeader*>(e)->params.itemNode, items[size_t(i % 10)]->node);
        },
        [&](int i) { headers[size_t(i % 10)]->AlterToColour(255, 255, 255, 255, 0.5f, 0, 0); });

    // The moves of each item in turn.
    for (const char* name : {"faFramework_MoveOverlayOnScreen", "faFramework_MoveOverlayOffScreen"}) {
        const bool on = std::strstr(name, "OnScreen") != nullptr;
        time(
            name,
            [&](CQActionListEntry* e, int i) {
                point(*Field<NodeValue>(e, kTargetNodeKey), items[size_t(i % 10)]->node);
                *Field<int32_t>(e, kDirectionKey) = i % 8;
            },
            [&](int i) {
                BehaviourOverlay* o = items[size_t(i % 10)];
                float offset[2];
                OverlayMoveOffset(i % 8, 0.0f, float(-40 * (i % 10)), 320.0f, 240.0f, offset);
                if (on)
                    o->AlterFromPosition(offset[0], offset[1], 1.0f, 2, 1);
                else
                    o->AlterToPosition(offset[0], offset[1], 1.0f, 2, 1);
            });
    }
    time(
        "faFramework_MoveOverlayPosition",
        [&](CQActionListEntry* e, int i) {
            point(static_cast<faFramework_MoveOverlayPosition*>(e)->params.targetNode, items[size_t(i % 10)]->node);
        },
        [&](int i) { items[size_t(i % 10)]->AlterToPosition(0.0f, 0.0f, 1.0f, 2, 1); });

    // The string change: two entries in turn, each a change.
    time(
        "faFramework_SetStringOverlay",
        [&](CQActionListEntry* e, int i) {
            auto& p = static_cast<faFramework_SetStringOverlay*>(e)->params;
            point(p.stringOverlayNode, text->node);
            p.text = AssetAttributeValue{tables.table->nameHash, uint32_t(1 + (i & 1))};
        },
        [&](int i) {
            mainMenus->Requests().QueueText(text, tables.StringTable(tables.table->nameHash), uint32_t(1 + (i & 1)),
                                            0.2f, 0, 0, 127);
        });

    double worst = 0.0;
    std::printf("item, component and overlay actions on a page of ten items (per call):\n");
    for (const Row& row : rows) {
        const double ratio = row.action / row.direct;
        worst = std::max(worst, ratio);
        std::printf("  %-46s %8.1f ns  direct %8.1f ns  ratio %.2f\n", row.name.c_str(), row.action * 1e9,
                    row.direct * 1e9, ratio);
    }
    std::printf("worst ratio %.2f (target %.1f or below): %s\n", worst, kTarget, worst <= kTarget ? "met" : "not met");

    mainMenus->Requests().Clear();
    page->Exit(0);
    page->Shutdown();
    delete mainMenus;
    SetMenuUserHooks(savedUsers);
    tables.table->Release();
    SetStringOverlayHooks(savedStrings);
    SetMenuItemActionHooks(savedItems);
    g_application = savedApp;
}

} // namespace item_overlay_bench
