#pragma once
// The menu item, component and overlay actions on a page of ten items (three state items,
// three value items, four single-index items, each with a header), a trigger handle with two
// destinations, a slot list of three slots and a string overlay under the main menus' queue:
// each action's execute function, as the list machinery calls it with its context, against a
// caller that holds the same node and calls the operation itself with the same values (the
// node's behaviour of kind 23 taken, for the tweens and headers the same walk over the node's
// children of the class, for the moves the same offset from the node's place). What is left
// is the action's own cost: its block, its hook, the reference and the class tests. The
// target is 1.5 or below for every action. The best of several rounds counts.

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/engine/best_time.h"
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
#include "framework/menu/leaderboard_display.h"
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
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_fixture.h"

namespace item_overlay_bench {

namespace menu = korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;

constexpr int kRounds = 9;
constexpr int kCalls = 4800;
// A multiple of every period the values of the calls follow.
constexpr int kVariants = 120;
constexpr double kTarget = 1.5;
constexpr uint32_t kItemClass = 0x62649d09;

class CountingDisplay : public menu::LeaderboardDisplayControl {
public:
    using menu::LeaderboardDisplayControl::LeaderboardDisplayControl;
    int32_t SetProperties(int32_t board, int32_t filter) override { return Count(board + filter); }
    int32_t ChangePage(int32_t forward) override { return Count(forward); }
    int32_t ChangeBoard(int32_t forward) override { return Count(forward); }
    int32_t ChangeFilter(int32_t forward) override { return Count(forward); }
    int32_t ShowSelectedGamerCard(CUser*) override { return Count(1); }
    __attribute__((noinline)) int32_t Count(int32_t v)
    {
        sum += uint32_t(v) + 1;
        return menu::kLeaderboardDisplayDone;
    }
    uint32_t sum = 0;
};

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
                   kTargetNodeKey = 0x13b1857d, kRuntimeClassKey = 0x92a85acd, kDirectionKey = 0x2f5aa7e5,
                   kItemNodeKey = 0x0b060d7d, kLockedKey = 0x0cb94dac, kStateKey = 0x8965760c, kValueKey = 0x6d76d26c,
                   kIndexItemNodeKey = 0x8320fdf5, kIndexKey = 0x0482573a, kResetHandleNodeKey = 0x7ba06a6d,
                   kHeaderItemNodeKey = 0x8639986b, kStringNodeKey = 0xb7cb9016, kTextKey = 0xe664bbec,
                   kDisplayNodeKey = 0x9e13e8e6, kForwardKey = 0x682a84aa, kPropertiesNodeKey = 0xbb93057d,
                   kBoardKey = 0xb56c95b2;
constexpr uint32_t kHeaderClass = 0xe8e2ed43;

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
    CQWorldNode* boardNode = scene.Node(pageNode, "BenchBoard", 0.0f, 0.0f, "Framework_MenuComponent_LeaderboardDisplay");
    boardNode->AddBehaviour(new CountingDisplay(boardNode));
    page->Notify(nullptr, 0);
    page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
    page->ApplyDefaults(nullptr);
    page->Enter(0);
    for (int i = 6; i < 10; ++i)
        if (auto* index = static_cast<menu::MenuItem_SingleIndexItem*>(items[size_t(i)]); index->Model() != nullptr)
            index->Model()->SetCount(8);

    const CQFrameworkActionContext context(&scene.runner, nullptr, pageNode, nullptr, nullptr);
    std::vector<Row> rows;
    // Call i of either loop uses variant i % kVariants: the action loop only executes entries
    // that `prepare` filled beforehand, the direct loop calls the operation from the same node
    // with the same values.
    // With a second name the odd variants are entries of that action (the label is the first's).
    const auto timeEither = [&](const char* name, const char* oddName, auto prepare, auto direct) {
        std::vector<CQActionListEntry*> entries;
        for (int k = 0; k < kVariants; ++k) {
            CQActionListEntry* entry = Make(oddName != nullptr && (k & 1) != 0 ? oddName : name);
            if (entry == nullptr) {
                std::printf("%s: not in the table\n", name);
                for (CQActionListEntry* made : entries)
                    delete made;
                return;
            }
            entry->context = const_cast<CQFrameworkActionContext*>(&context);
            prepare(entry, k);
            entries.push_back(entry);
        }
        const double action = BestSecondsPerRun(kRounds, 1, [&] {
            for (int i = 0; i < kCalls; ++i) {
                CQActionListEntry* entry = entries[size_t(i % kVariants)];
                entry->feature->execute(entry);
            }
        });
        const double plain = BestSecondsPerRun(kRounds, 1, [&] {
            for (int i = 0; i < kCalls; ++i)
                direct(i % kVariants);
        });
        std::string label = name + std::strlen("faFramework_");
        if (oddName != nullptr)
            label += " and " + std::string(oddName + std::strlen("faFramework_"));
        rows.push_back(Row{label, action / kCalls, plain / kCalls});
        for (CQActionListEntry* entry : entries)
            delete entry;
        scene.runner.UpdateQueue();
        scene.runner.UpdateRunning();
        test_support::TheMenuTestLog().fires.clear();
    };
    const auto time = [&](const char* name, auto prepare, auto direct) { timeEither(name, nullptr, prepare, direct); };
    const auto point = [](NodeValue* value, CQWorldNode* node) { PointNodeValueAt(value, node); };
    // What a caller holding the node reaches: its behaviour of kind 23.
    const auto behaviour = [](CQWorldNode* node) { return node->GetBehaviour(kBehaviourKindOverlay); };
    const auto nodeOf = [&](int i) { return items[size_t(i)]->node; };

    // The items: each in turn, the value changing every round.
    time(
        "faFramework_MenuItem_SetLockedState",
        [&](CQActionListEntry* e, int k) {
            point(Field<NodeValue>(e, kItemNodeKey), nodeOf(k % 10));
            *Field<uint8_t>(e, kLockedKey) = uint8_t((k / 10) & 1);
        },
        [&](int k) { static_cast<menu::MenuItem*>(behaviour(nodeOf(k % 10)))->SetLockedState((k / 10) & 1); });
    time(
        "faFramework_MenuItem_StateItem_SetState",
        [&](CQActionListEntry* e, int k) {
            point(Field<NodeValue>(e, kItemNodeKey), nodeOf(k % 3));
            *Field<uint8_t>(e, kStateKey) = uint8_t((k / 3) & 1);
        },
        [&](int k) {
            static_cast<menu::MenuItem_StateItem*>(behaviour(nodeOf(k % 3)))->SetState(((k / 3) & 1) != 0, false);
        });
    time(
        "faFramework_MenuItem_ValueItem_SetValue",
        [&](CQActionListEntry* e, int k) {
            point(Field<NodeValue>(e, kItemNodeKey), nodeOf(3 + k % 3));
            *Field<float>(e, kValueKey) = float(k % 5) / 5.0f;
        },
        [&](int k) { static_cast<menu::MenuItem_ValueItem*>(behaviour(nodeOf(3 + k % 3)))->SetValue(float(k % 5) / 5.0f); });
    const auto indexOf = [&](int k) { return static_cast<menu::MenuItem_SingleIndexItem*>(behaviour(nodeOf(6 + k % 4))); };
    time(
        "faFramework_MenuItem_SingleIndexItem_SetIndex",
        [&](CQActionListEntry* e, int k) {
            point(Field<NodeValue>(e, kIndexItemNodeKey), nodeOf(6 + k % 4));
            *Field<uint8_t>(e, kIndexKey) = uint8_t(k % 8);
        },
        [&](int k) { indexOf(k)->SetIndex(uint32_t(k % 8)); });
    time(
        "faFramework_MenuItem_SingleIndexItem_IncrementIndex",
        [&](CQActionListEntry* e, int k) { point(Field<NodeValue>(e, kIndexItemNodeKey), nodeOf(6 + k % 4)); },
        [&](int k) { indexOf(k)->IncrementIndex(1); });
    time(
        "faFramework_MenuItem_SingleIndexItem_DecrementIndex",
        [&](CQActionListEntry* e, int k) { point(Field<NodeValue>(e, kIndexItemNodeKey), nodeOf(6 + k % 4)); },
        [&](int k) { indexOf(k)->DecrementIndex(1); });

    // The handles: each destination and slot switched off and on again in turn (the disabling
    // action on even calls, the enabling one on odd calls), so that every call changes one.
    timeEither(
        "faFramework_MenuComponent_Handle_DisableTrigger", "faFramework_MenuComponent_Handle_EnableTrigger",
        [&](CQActionListEntry* e, int k) {
            point(Field<NodeValue>(e, kHandleNodeKey), handleNode);
            point(Field<NodeValue>(e, kTriggerNodeKey), destinations[size_t((k / 2) & 1)]->node);
        },
        [&](int k) {
            static_cast<menu::MenuComponent_TriggerHandle*>(behaviour(handleNode))
                ->EnableTrigger(static_cast<BehaviourOverlay*>(behaviour(destinations[size_t((k / 2) & 1)]->node)),
                                (k & 1) != 0);
        });
    time(
        "faFramework_MenuComponent_Handle_ResetHandle",
        [&](CQActionListEntry* e, int) { point(Field<NodeValue>(e, kResetHandleNodeKey), handleNode); },
        [&](int) { static_cast<menu::MenuComponent_Handle*>(behaviour(handleNode))->Reset(false, false); });
    timeEither(
        "faFramework_MenuComponent_SlotListHandle_DisableSlot", "faFramework_MenuComponent_SlotListHandle_EnableSlot",
        [&](CQActionListEntry* e, int k) {
            point(Field<NodeValue>(e, kHandleNodeKey), listNode);
            *Field<uint16_t>(e, kSlotNumberKey) = uint16_t((k / 2) % 3);
        },
        [&](int k) {
            static_cast<menu::MenuComponent_SlotListHandle*>(behaviour(listNode))
                ->SetSlotEnabled(uint32_t((k / 2) % 3), (k & 1) != 0);
        });

    // The leaderboard display: a display that counts what it is asked.
    for (const char* name : {"faFramework_Leaderboard_ChangeBoard", "faFramework_Leaderboard_ChangeFilter",
                             "faFramework_Leaderboard_ChangePage"}) {
        const char which = name[std::strlen("faFramework_Leaderboard_Change")];
        time(
            name,
            [&](CQActionListEntry* e, int k) {
                point(Field<NodeValue>(e, kDisplayNodeKey), boardNode);
                *Field<uint8_t>(e, kForwardKey) = uint8_t(k & 1);
            },
            [&](int k) {
                auto* d = static_cast<menu::LeaderboardDisplayControl*>(behaviour(boardNode));
                if (which == 'B')
                    d->ChangeBoard(k & 1);
                else if (which == 'F')
                    d->ChangeFilter(k & 1);
                else
                    d->ChangePage(k & 1);
            });
    }
    time(
        "faFramework_MenuComponent_LeaderboardDisplay_SetProperties",
        [&](CQActionListEntry* e, int k) {
            point(Field<NodeValue>(e, kPropertiesNodeKey), boardNode);
            *Field<int32_t>(e, kBoardKey) = k % 4;
        },
        [&](int k) { static_cast<menu::LeaderboardDisplayControl*>(behaviour(boardNode))->SetProperties(k % 4, 1); });

    // The runtime-class tweens over the page's ten items, against the same walk over the page
    // node's children with the class test and the operation on each child's overlay.
    const auto children = [&](auto op) {
        CQWorldNode* first = pageNode->FirstChild().Resolve();
        CQWorldNode* child = first;
        while (child != nullptr) {
            if (child->IsOfClass(kItemClass, 0))
                if (BehaviourOverlay* o = korvex::overlay::NodeOverlay(child))
                    op(o);
            child = child->NextSibling().Resolve();
            if (child == first)
                break;
        }
    };
    const auto tween = [&](const char* name, auto op) {
        time(
            name,
            [&](CQActionListEntry* e, int) {
                point(Field<NodeValue>(e, kTargetNodeKey), pageNode);
                Field<EntityClassValue>(e, kRuntimeClassKey)->classHash = kItemClass;
            },
            [&](int) { children(op); });
    };
    tween("faFramework_AlterAlpha_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterAlpha(0, 0, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromAlpha_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterFromAlpha(0, 1, 0, 0); });
    tween("faFramework_AlterToAlpha_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterToAlpha(0, 1, 0, 0); });
    tween("faFramework_AlterColour_OnRuntimeClass",
          [](BehaviourOverlay* o) { o->AlterColour(127, 127, 127, 127, 127, 127, 127, 127, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromColour_OnRuntimeClass",
          [](BehaviourOverlay* o) { o->AlterFromColour(127, 127, 127, 127, 1, 0, 0); });
    tween("faFramework_AlterToColour_OnRuntimeClass",
          [](BehaviourOverlay* o) { o->AlterToColour(127, 127, 127, 127, 1, 0, 0); });
    tween("faFramework_AlterRGB_OnRuntimeClass",
          [](BehaviourOverlay* o) { o->AlterRGB(255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0); });
    tween("faFramework_AlterFromRGB_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterFromRGB(255, 255, 255, 0, 0, 0); });
    tween("faFramework_AlterToRGB_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterToRGB(127, 127, 127, 0, 0, 0); });
    tween("faFramework_AlterPosition_OnRuntimeClass",
          [](BehaviourOverlay* o) { o->AlterPosition(0, 0, 0, 0, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromPosition_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterFromPosition(0, 0, 1, 0, 0); });
    tween("faFramework_AlterToPosition_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterToPosition(0, 0, 1, 0, 0); });
    tween("faFramework_AlterPosition_X_OnRuntimeClass",
          [](BehaviourOverlay* o) { o->AlterPosition_X(0, 0, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromPosition_X_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterFromPosition_X(0, 1, 0, 0); });
    tween("faFramework_AlterToPosition_X_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterToPosition_X(0, 1, 0, 0); });
    tween("faFramework_AlterPosition_Y_OnRuntimeClass",
          [](BehaviourOverlay* o) { o->AlterPosition_Y(0, 0, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromPosition_Y_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterFromPosition_Y(0, 1, 0, 0); });
    tween("faFramework_AlterToPosition_Y_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterToPosition_Y(0, 1, 0, 0); });
    tween("faFramework_AlterScale_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterScale(1, 1, 1, 1, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromScale_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterFromScale(1, 1, 1, 0, 0); });
    tween("faFramework_AlterToScale_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterToScale(1, 1, 1, 0, 0); });
    tween("faFramework_AlterOrientation_OnRuntimeClass",
          [](BehaviourOverlay* o) { o->AlterOrientation(0, 0, 1, 0, 0, 0, 0); });
    tween("faFramework_AlterFromOrientation_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterFromOrientation(0, 1, 0, 0); });
    tween("faFramework_AlterToOrientation_OnRuntimeClass", [](BehaviourOverlay* o) { o->AlterToOrientation(0, 1, 0, 0); });

    // The headers of each item in turn: its children of the header class.
    const auto headersOf = [&](int k, auto op) {
        CQWorldNode* item = nodeOf(k % 10);
        CQWorldNode* first = item->FirstChild().Resolve();
        for (CQWorldNode* child = first; child != nullptr;) {
            if (child->IsOfClass(kHeaderClass, 0))
                if (BehaviourOverlay* o = korvex::overlay::NodeOverlay(child))
                    op(o);
            child = child->NextSibling().Resolve();
            if (child == first)
                break;
        }
    };
    time(
        "faFramework_Highlight_MenuItemHeader",
        [&](CQActionListEntry* e, int k) { point(Field<NodeValue>(e, kHeaderItemNodeKey), nodeOf(k % 10)); },
        [&](int k) {
            headersOf(k, [](BehaviourOverlay* o) { o->AlterColour(255, 255, 255, 255, 255, 255, 255, 255, 0.5f, 0.0f, 0, 2, 0); });
        });
    time(
        "faFramework_Reset_MenuItemHeader",
        [&](CQActionListEntry* e, int k) { point(Field<NodeValue>(e, kHeaderItemNodeKey), nodeOf(k % 10)); },
        [&](int k) { headersOf(k, [](BehaviourOverlay* o) { o->AlterToColour(255, 255, 255, 255, 0.5f, 0, 0); }); });

    // The moves of each item in turn, every direction.
    for (const bool on : {true, false}) {
        time(
            on ? "faFramework_MoveOverlayOnScreen" : "faFramework_MoveOverlayOffScreen",
            [&](CQActionListEntry* e, int k) {
                point(Field<NodeValue>(e, kTargetNodeKey), nodeOf(k % 10));
                *Field<int32_t>(e, kDirectionKey) = k % 8;
            },
            [&](int k) {
                CQWorldNode* node = nodeOf(k % 10);
                auto* o = static_cast<BehaviourOverlay*>(behaviour(node));
                const Transform* transform = node->GetTransform(0);
                float offset[2];
                OverlayMoveOffset(k % 8, transform->position.x, transform->position.y, g_application->halfWidth,
                                  g_application->halfHeight, offset);
                if (on)
                    o->AlterFromPosition(offset[0], offset[1], 1.0f, 2, 1);
                else
                    o->AlterToPosition(offset[0], offset[1], 1.0f, 2, 1);
            });
    }
    time(
        "faFramework_MoveOverlayPosition",
        [&](CQActionListEntry* e, int k) { point(Field<NodeValue>(e, kTargetNodeKey), nodeOf(k % 10)); },
        [&](int k) { static_cast<BehaviourOverlay*>(behaviour(nodeOf(k % 10)))->AlterToPosition(0.0f, 0.0f, 1.0f, 2, 1); });

    // The string change: two entries in turn, each a change.
    time(
        "faFramework_SetStringOverlay",
        [&](CQActionListEntry* e, int k) {
            point(Field<NodeValue>(e, kStringNodeKey), text->node);
            *Field<AssetAttributeValue>(e, kTextKey) = AssetAttributeValue{tables.table->nameHash, uint32_t(1 + (k & 1))};
        },
        [&](int k) {
            auto* o = static_cast<BehaviourOverlay*>(behaviour(text->node));
            mainMenus->Requests().QueueText(o, GetMenuUserHooks().StringTable(tables.table->nameHash),
                                            uint32_t(1 + (k & 1)), 0.2f, 0, 0, 127);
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
