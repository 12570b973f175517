#pragma once
// The menu frame's handle page: six pointer handles (trigger, analogue, fixed grip, free form,
// slot list, switch) side by side on a menu page, each held by a scripted cursor that drags its
// grip back and forth, and a list box of 40 entries below them on the same page, scrolling a row
// every ten frames. Timed: one
// trigger handle's frame (its cursor and sector update) idle and held, and the whole page's
// frame with every handle held. Each grip carries a selection region, which the handle's hover
// test reads every frame, held or not. Each frame moves the hand-set clock on by 17 ms.

#include "benchmarks/engine/best_time.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_handles.h"
#include "framework/menu/menu_list_box.h"
#include "framework/menu/menu_page.h"
#include "framework/overlays/list_sources.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_fixture.h"
#include "support/scripted_cursor.h"
#include "support/test_ticks.h"

#include <cstdio>
#include <string>
#include <vector>

struct HandlePageTimes {
    double idleHandle = 0.0;  // seconds a frame
    double heldHandle = 0.0;
    double page = 0.0;
    bool allHeld = false;
    uint32_t heldMask = 0;  // bit i: handle i (in the order above) held at the end
    bool scrolled = false;
};

inline HandlePageTimes TimeHandlePage(int rounds, int frames)
{
    using namespace korvex::framework::menu;
    using korvex::overlay::BehaviourOverlay;
    using test_support::MenuScene;
    HandlePageTimes times;
    MenuScene scene;
    RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(korvex::overlay::BehaviourStringOverlay::kClassName,
                                                                    0);
    RegisterBehaviourClass<BehaviourOverlay>(BehaviourOverlay::kClassName, 0);
    CQWorldNode* pageNode = scene.Page("HandlePage");
    auto* page = new MenuPage(pageNode);
    pageNode->AddBehaviour(page);
    const auto overlay = [&](CQWorldNode* parent, const std::string& name, float x, float y, float size,
                             const char* designerClass) {
        CQWorldNode* node = scene.Node(parent, name.c_str(), x, y, designerClass);
        auto* made = new BehaviourOverlay(node);
        made->creationHash = HashName(BehaviourOverlay::kClassName);
        node->AddBehaviour(made);
        made->SetSize(size, size);
        made->SetPivot(4, nullptr);
        made->AlterToPosition(x, y, 0.0f, 0, 0);
        made->UpdateNodeTransform();
        return made;
    };
    static const char* const kClasses[6] = {
        "Framework_MenuComponent_TriggerHandle",  "Framework_MenuComponent_AnalogueHandle",
        "Framework_MenuComponent_FixedGripHandle", "Framework_MenuComponent_FreeFormHandle",
        "Framework_MenuComponent_SlotListHandle", "Framework_MenuComponent_SwitchHandle"};
    std::vector<MenuComponent_Handle*> handles;
    std::vector<float> homes;
    for (int kind = 0; kind < 6; ++kind) {
        const float x = -500.0f + 200.0f * float(kind);
        const std::string name = "Handle" + std::to_string(kind);
        CQWorldNode* node = scene.Node(pageNode, name.c_str(), x, 0.0f, kClasses[kind]);
        MenuComponent_Handle* handle = nullptr;
        switch (kind) {
        case 0: handle = new MenuComponent_TriggerHandle(node); break;
        case 1: handle = new MenuComponent_AnalogueHandle(node); break;
        case 2: handle = new MenuComponent_FixedGripHandle(node); break;
        case 3: handle = new MenuComponent_FreeFormHandle(node); break;
        case 4: handle = new MenuComponent_SlotListHandle(node); break;
        default: handle = new MenuComponent_SwitchHandle(node); break;
        }
        node->AddBehaviour(handle);
        handle->AlterToPosition(x, 0.0f, 0.0f, 0, 0);
        // The handle's children are placed in its space; the grip's hover region lies over it.
        const float gripX = kind == 5 ? -40.0f : 0.0f;
        BehaviourOverlay* grip =
            overlay(node, name + "Grip", gripX, 0.0f, 40.0f, "Framework_MenuComponent_Handle_Grip");
        overlay(grip->node, name + "Region", 0.0f, 0.0f, 40.0f, "Framework_Cursor_SelectionRegion");
        BehaviourOverlay* up = overlay(node, name + "Up", 0.0f, 80.0f, 10.0f,
                                       "Framework_MenuComponent_Handle_TriggerDestination");
        BehaviourOverlay* down = overlay(node, name + "Down", 0.0f, -80.0f, 10.0f,
                                         "Framework_MenuComponent_Handle_TriggerDestination");
        if (kind == 4) {
            for (int slot = 0; slot < 3; ++slot)
                overlay(node, name + "Slot" + std::to_string(slot), 40.0f * float(slot), 0.0f, 10.0f,
                        "Framework_MenuComponent_Handle_Slot");
            MenuScene::Set<uint8_t>(node->EntityInstance(), kAxisFromSlotsKey, 0);
            MenuScene::Set<float>(node->EntityInstance(), kAxisXKey, 40.0f);
            MenuScene::Set<float>(node->EntityInstance(), kAxisYKey, 0.0f);
            MenuScene::Set<uint8_t>(node->EntityInstance(), kCloneSlotsKey, 0);
        }
        if (kind == 5) {
            up->AlterToPosition(40.0f, 0.0f, 0.0f, 0, 0);
            down->AlterToPosition(-40.0f, 0.0f, 0.0f, 0, 0);
            MenuScene::SetNode(node->EntityInstance(), kSwitchOnNodeKey, up->node);
            MenuScene::SetNode(node->EntityInstance(), kSwitchOffNodeKey, down->node);
        }
        handles.push_back(handle);
        homes.push_back(x + gripX);
    }
    // The list box: 40 entries, a row template 22 high, on the handles' page below them.
    CQWorldNode* boxNode = scene.Node(pageNode, "Box", 0.0f, -250.0f, "Framework_MenuItem_ListBox");
    auto* box = new MenuItem_ListBox(boxNode);
    MenuScene::PlaceItem(box, 0.0f, -250.0f, 200.0f, 100.0f);
    korvex::overlay::BehaviourStringOverlay* row = scene.StringOverlay(pageNode, "Row");
    row->creationHash = HashName(korvex::overlay::BehaviourStringOverlay::kClassName);
    row->SetSize(150.0f, 22.0f);
    MenuScene::SetNode(boxNode->EntityInstance(), kListBoxRowTemplateKey, row->node);
    StringListSource strings(kFrameworkAllocMainMenu);
    for (int i = 0; i < 40; ++i)
        strings.AddLiteral(("Entry" + std::to_string(i)).c_str());

    page->Notify(nullptr, 0);
    page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
    page->ApplyDefaults(nullptr);
    page->Enter(0);
    box->SetSource(MenuIndexSource{&strings, nullptr});

    test_support::ScriptedCursor cursors[6];
    float pixelScale[2] = {1.0f, 1.0f};
    if (handles[0]->set != nullptr) {
        const korvex::overlay::OverlaySetScale scale = handles[0]->SetScale();
        pixelScale[0] = scale.sx != 0.0f ? scale.sx : 1.0f;
        pixelScale[1] = scale.sy != 0.0f ? scale.sy : 1.0f;
    }
    int frameCount = 0;
    const auto drag = [&](size_t i) {
        // Up and down (or across for the switch and slot list) by 5 pixels a frame, staying on the grip.
        const float phase = float(frameCount % 32);
        const float offset = phase < 16.0f ? phase * 5.0f : (32.0f - phase) * 5.0f;
        const bool across = i == 4 || i == 5;
        cursors[i].held = true;
        // The set's scale, taken once: the cursor takes display pixels.
        if (i == 2)
            cursors[i].MoveTo(homes[i] * pixelScale[0], 0.0f);  // the fixed grip does not move
        else if (across)
            cursors[i].MoveTo((homes[i] + offset) * pixelScale[0], 0.0f);
        else
            cursors[i].MoveTo(homes[i] * pixelScale[0], offset * pixelScale[1]);
    };
    const auto handleFrame = [&](size_t i) {
        handles[i]->HandleCursors(nullptr, &cursors[i]);
        handles[i]->OnSectorUpdate();
    };
    for (size_t i = 0; i < handles.size(); ++i)
        cursors[i].AimAt(handles[i], homes[i], 0.0f);

    times.idleHandle = BestSecondsPerRun(rounds, frames, [&] {
        test_support::g_testTicks += 17;
        handleFrame(0);
        scene.Frame();
    });
    times.heldHandle = BestSecondsPerRun(rounds, frames, [&] {
        test_support::g_testTicks += 17;
        ++frameCount;
        drag(0);
        handleFrame(0);
        scene.Frame();
    });
    const uint32_t firstBefore = box->FirstVisible();
    times.page = BestSecondsPerRun(rounds, frames, [&] {
        test_support::g_testTicks += 17;
        ++frameCount;
        for (size_t i = 0; i < handles.size(); ++i) {
            drag(i);
            handleFrame(i);
        }
        if (frameCount % 10 == 0)
            box->HandleInput(nullptr, 2, (frameCount / 400) % 2 == 0 ? 1.0f : -1.0f);
        box->OnSectorUpdate();
        scene.Frame();
    });
    for (size_t i = 0; i < handles.size(); ++i)
        if (handles[i]->IsHeld())
            times.heldMask |= 1u << i;
    times.allHeld = times.heldMask == (1u << handles.size()) - 1;
    times.scrolled = box->FirstVisible() != firstBefore || box->IsScrolling() || box->GetIndex() != 0;
    page->Exit(0);
    page->Shutdown();
    return times;
}
