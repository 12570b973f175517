// Times a frame of the menus: "Main Menus" with 20 pages of 10 items each in a column, each page
// with its own highlight, a button bar of eight slots (a string and a texture overlay each, the
// pages' prompts in one string table) and four local controllers, run by its menu system. An
// idle frame (the top page current, its highlight on its item, nothing pressed, the router
// reading every controller's channels) is printed against the engine's paced frame (60 per
// second), of which it may take at most 2%; a frame during a page change (each round asks for
// the next page and runs the change to its end: the highlight moves to the new page and the
// bar's prompt fades out, changes and fades back in) may take at most 3 times an idle one. Each
// frame the bar's overlays' tweens move on by the frame's time, as their overlay set would. The
// best of several rounds counts; the machine may be loaded by other work.

#include "benchmarks/engine/best_time.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/highlight_manager.h"
#include "framework/menu/menu_button_bar.h"
#include "framework/menu/menu_highlight.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/users/users.h"
#include "platform/kernel/base/timers.h"
#include "support/fake_input.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using test_support::MenuScene;

constexpr int kRounds = 9;
constexpr int kIdleFrames = 2000;
constexpr int kChanges = 40;
constexpr int kPages = 20;
constexpr int kItemsPerPage = 10;
constexpr int kControllers = 4;
constexpr uint64_t kFrameMs = 17;
constexpr double kPacedFrameSeconds = 1.0 / 60.0;
constexpr double kIdleShareTarget = 0.02;
constexpr double kChangeRatioTarget = 3.0;
constexpr uint32_t kPromptTableHash = 1;

// The prompts' string table, as the layers above would find it by name hash.
class PromptTableHooks : public MenuUserHooks {
public:
    PromptTableHooks() : table(new StringTableResource(0, kPromptTableHash)) {}
    ~PromptTableHooks() override { table->Release(); }
    CQResource* StringTable(uint32_t nameHash) override { return nameHash == kPromptTableHash ? table : nullptr; }
    StringTableResource* table;
};

} // namespace

int main()
{
    test_support::g_testTicks = 1;
    bSetTickSource(&test_support::TestTicks, 1000);
    ButtonBarEnabled() = 1;
    std::vector<double> idleRounds;
    double idle = 0.0;
    double change = 0.0;
    int changesDone = 0;
    bool highlighted = false;
    PromptTableHooks hooks;
    MenuUserHooks* previousHooks = SetMenuUserHooks(&hooks);
    {
        MenuScene scene;
        CQEntityClass* sectorRecord = test_support::NewFrameworkDataRecord("Framework_Menu_Sector");
        scene.Sector()->entityInstance = sectorRecord;
        CQWorldNode* properties = scene.Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
        CQWorldNode* barNode = scene.Node(nullptr, "Bar");
        auto* set = new korvex::overlay::BehaviourOverlaySet(barNode);
        barNode->AddBehaviour(set);
        MenuScene::SetNode(properties->EntityInstance(), kPropertiesButtonBarKey, barNode);
        std::vector<korvex::overlay::BehaviourOverlay*> barOverlays;
        for (uint32_t slot = 0; slot < kButtonBarSlots; ++slot) {
            CQWorldNode* button = scene.Node(barNode, "Button", 0.0f, 0.0f, "Framework_MenuButton");
            MenuScene::Set<uint32_t>(button->EntityInstance(), kMenuButtonSlotKey, slot);
            korvex::overlay::BehaviourStringOverlay* text = scene.StringOverlay(button, "Text");
            korvex::overlay::BehaviourTextureOverlay* image = scene.TextureOverlay(button, "Image");
            MenuScene::SetNode(button->EntityInstance(), kMenuButtonTextNodeKey, text->node);
            MenuScene::SetNode(button->EntityInstance(), kMenuButtonImageNodeKey, image->node);
            barOverlays.push_back(text);
            barOverlays.push_back(image);
        }
        for (int p = 0; p < kPages; ++p) {
            CQWorldNode* node = scene.Page(("Page" + std::to_string(p)).c_str());
            auto* page = new MenuPage(node);
            node->AddBehaviour(page);
            MenuScene::Set<uint32_t>(node->EntityInstance(), kPageIdKey, uint32_t(10 + p));
            if (ButtonDisplayRecord* display = FindButtonDisplayRecord(node->EntityInstance())) {
                display->used[0] = 1;
                display->prompt[0] = {kPromptTableHash, uint32_t(p + 1)};
            }
            for (int i = 0; i < kItemsPerPage; ++i) {
                MenuItem* item = scene.Item(node, ("Item" + std::to_string(i)).c_str(), 0.0f, float(i) * 50.0f);
                MenuScene::Set<uint8_t>(item->node->EntityInstance(), kMenuItemAutoLinkKey, 1);
            }
            // Made after the items: the scene releases its nodes last made first, and the
            // highlight is placed below one of them.
            CQWorldNode* frameNode = scene.Node(node, "HighLight", 300.0f, 0.0f, "Framework_Menu_HighLight");
            auto* highlight = new HighLight(frameNode);
            frameNode->AddBehaviour(highlight);
            highlight->Notify(nullptr, 0);
            page->Notify(nullptr, 0);
        }
        FrameworkSectorList list;
        list.sectors[list.count++] = scene.Sector();
        auto system = std::make_unique<MenuSystem>(nullptr, &list, &scene.eventSource, kFrameworkAllocMainMenu,
                                                   "Main Menus", 50);
        test_support::FakeController pads[kControllers];
        korvex::framework::user::CUserLocal users[kControllers];
        MenuInputSet inputs;
        for (int c = 0; c < kControllers; ++c) {
            users[c].BindInput(&pads[c], nullptr, nullptr);
            inputs.Add({&users[c], &pads[c], nullptr});
            pads[c].queries.reserve(1 << 16);
        }
        const auto frame = [&] {
            test_support::g_testTicks += kFrameMs;
            for (auto& pad : pads)
                pad.queries.clear();
            for (korvex::overlay::BehaviourOverlay* overlay : barOverlays)
                AdvanceOverlayChannels(&overlay->channels, float(kFrameMs) / 1000.0f);
            system->Update(&inputs, 1);
        };
        const auto settle = [&](uint32_t id) {
            for (int f = 0; f < 200; ++f) {
                MenuPage* top = system->GetCurrentPage();
                if (top != nullptr && top->PageId() == id && top->State() == MenuPage::kStateCurrent &&
                    system->CanNavigate())
                    return f;
                frame();
            }
            return -1;
        };
        const MoveToPageMessage first(10, &users[0], 0);
        scene.eventSource.Broadcast(&first, 1);
        settle(10);
        for (int f = 0; f < 40; ++f)
            frame();  // the first prompt fades in
        const HighLight* shown = system->GetCurrentPage() != nullptr
                                     ? system->HighLights()->FirstHighLightOf(system->GetCurrentPage())
                                     : nullptr;
        highlighted = shown != nullptr && shown->IsShown() && shown->targetItem != nullptr;
        std::printf("the current page's highlight is %s\n", highlighted ? "on its item" : "NOT SHOWN");

        idle = BestSecondsPerRun(kRounds, kIdleFrames, frame);

        // A change: ask for the next page, then frames to its end; the frames are counted.
        int page = 0;
        int framesInChanges = 0;
        double best = 1e30;
        for (int round = 0; round < kRounds; ++round) {
            int frames = 0;
            const auto start = std::chrono::steady_clock::now();
            for (int c = 0; c < kChanges; ++c) {
                page = (page + 1) % kPages;
                const MoveToPageMessage open(10 + page, &users[0], 0);
                scene.eventSource.Broadcast(&open, 1);
                const int took = settle(uint32_t(10 + page));
                if (took > 0) {
                    frames += took;
                    ++changesDone;
                }
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (frames > 0 && seconds / frames < best) {
                best = seconds / frames;
                framesInChanges = frames;
            }
        }
        change = best;
        std::printf("page changes: %d frames over %d changes a round\n", framesInChanges, kChanges);
        system.reset();
        scene.Sector()->entityInstance = nullptr;
        sectorRecord->Release();
    }

    SetMenuUserHooks(previousHooks);
    bSetTickSource(nullptr, 0);
    const double share = idle / kPacedFrameSeconds;
    const double ratio = idle > 0.0 ? change / idle : 0.0;
    std::printf("idle menu frame: %.2f us, %.3f%% of a paced frame (target at most %.0f%%)\n", idle * 1e6,
                share * 100.0, kIdleShareTarget * 100.0);
    std::printf("frame during a page change: %.2f us, %.2f times an idle frame (target at most %.0f)\n",
                change * 1e6, ratio, kChangeRatioTarget);
    const bool met = share <= kIdleShareTarget && ratio <= kChangeRatioTarget && changesDone > 0 && highlighted;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}
