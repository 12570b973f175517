// Times a frame of the menus: "Main Menus" with 20 pages of 10 items each in a column, each page
// with its own highlight, a button bar of eight slots (a string and a texture overlay each, the
// pages' prompts in one string table) and four local controllers, run by its menu system. An
// idle frame (the top page current, its highlight on its item, nothing pressed, the router
// reading every controller's channels) is printed against the engine's paced frame (60 per
// second), of which it may take at most 2%; a frame during a page change (each round asks for
// the next page and runs the change to its end: the highlight moves to the new page and the
// bar's prompt fades out, changes and fades back in) may take at most 3 times an idle one. The
// world selection page (43) and the level selection page (54, ten level icons, five friends rows
// a level read from a ready board) are timed idle against a plain page with as many items, with
// each frame's sector update of the current page; page 54 may take at most 1.2 times. Each
// frame the bar's overlays' tweens move on by the frame's time, as their overlay set would. The
// best of several rounds counts; the machine may be loaded by other work. Last, a page of six
// pointer handles held by scripted cursors beside a scrolling list box (menu_handles_page.h): a
// held handle's frame may take at most 2 times an idle one's, and the page's frame at most 2% of
// the paced frame. And a leaderboard display's idle poll (leaderboard_display_page.h): at most 2%
// of the paced frame. The game list's reading of its 20 matches (ready count and lines) is printed
// against the paced frame.
// And an online lobby of four rows with latency displays (online_lobby_page.h), whose frame may
// take at most 1.5 times a plain page's with the same items.

#include "benchmarks/engine/best_time.h"
#include "benchmarks/framework/leaderboard_display_page.h"
#include "benchmarks/framework/menu_handles_page.h"
#include "benchmarks/framework/online_lobby_page.h"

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
#include "engine/world/behaviour.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/online/leaderboard_rows.h"
#include "game/menu/level_selection_page.h"
#include "game/menu/world_selection_page.h"
#include "game/world/game_save_block.h"
#include "support/solo_tables.h"
#include "framework/online/online_system.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/fake_input.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <chrono>
#include <cstring>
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
constexpr double kLevelPageRatioTarget = 1.2;
constexpr int kFriendsRows = 6;
constexpr double kHeldHandleRatioTarget = 2.0;
constexpr double kOnlineLobbyRatioTarget = 1.5;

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
    double worldIdle = 0.0, levelIdle = 0.0, plainIdle = 0.0;
    bool friendsFilled = false;
    // The handle page first, in a scene of its own: six held handles and a scrolling list box.
    const HandlePageTimes handlePage = TimeHandlePage(kRounds, kIdleFrames);
    const OnlineLobbyPageTimes lobbyPage = TimeOnlineLobbyPage(kRounds, kIdleFrames);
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
        // A page's id, its items and its highlight, then the page set up.
        const auto fillPage = [&](MenuPage* page, uint32_t id) {
            CQWorldNode* node = page->node;
            MenuScene::Set<uint32_t>(node->EntityInstance(), kPageIdKey, id);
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
        };
        for (int p = 0; p < kPages; ++p) {
            CQWorldNode* node = scene.Page(("Page" + std::to_string(p)).c_str());
            auto* page = new MenuPage(node);
            node->AddBehaviour(page);
            if (ButtonDisplayRecord* display = FindButtonDisplayRecord(node->EntityInstance())) {
                display->used[0] = 1;
                display->prompt[0] = {kPromptTableHash, uint32_t(p + 1)};
            }
            fillPage(page, uint32_t(10 + p));
        }
        // The solo pages: ten levels of world 1, three worlds, a board of six friends ready.
        RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(
            korvex::overlay::BehaviourStringOverlay::kClassName, 0);
        const auto text = [&](CQWorldNode* parent, const char* name) {
            korvex::overlay::BehaviourStringOverlay* overlay = scene.StringOverlay(parent, name);
            overlay->creationHash = HashName(korvex::overlay::BehaviourStringOverlay::kClassName);
            return overlay->node;
        };
        InitGameSaveSlots();
        test_support::SoloTables tables;
        for (int level = 0; level < 10; ++level) {
            test_support::LevelRowRecipe recipe;
            recipe.world = 1;
            tables.AddLevel(recipe);
            GameSaveSlot(0)->SetLevelLocked(level, false);
            GameSaveSlot(0)->SetBestScore(level, uint32_t(500 * level));
        }
        for (int world = 0; world < 3; ++world)
            tables.AddWorld({world, 0, 0, uint32_t(world)});
        std::vector<uint8_t> friendRows(kFriendsRows * kLeaderboardRowBytes, 0);
        for (int r = 0; r < kFriendsRows; ++r) {
            uint8_t* row = friendRows.data() + r * kLeaderboardRowBytes;
            std::snprintf(reinterpret_cast<char*>(row), kLeaderboardNameBytes, "Friend%d", r);
            const int32_t rank = r + 1, score = 10000 - r * 100;
            std::memcpy(row + kLeaderboardRankAt, &rank, 4);
            std::memcpy(row + kLeaderboardScoreAt, &score, 4);
        }
        OnlineLeaderboardRecord board;
        board.state = kLeaderboardRowsReady;
        board.rows = friendRows.data();
        board.pageRows = kFriendsRows;
        CQWorldNode* levelNode = scene.Page("LevelPage");
        text(levelNode, "Title");
        LevelSelectionParts levelParts;
        levelParts.iconTemplate = text(levelNode, "Icon");
        for (const char* part : {"IconTitle", "IconPicture", "IconScore", "IconLock", "H0", "H1", "H2", "H3"})
            text(levelParts.iconTemplate, part);
        CQWorldNode* friendsPanel = scene.Node(levelNode, "Friends");
        levelParts.friendsTemplate = text(friendsPanel, "FriendTemplate");
        text(levelParts.friendsTemplate, "Name");
        text(levelParts.friendsTemplate, "Score");
        levelParts.friendsStep = -30.0f;
        for (CQWorldNode*& marker : levelParts.panelMarkers)
            marker = text(levelNode, "Marker");
        auto* levelPage = new CWendral_MenuPage_LevelSelection(levelNode);
        levelNode->AddBehaviour(levelPage);
        levelPage->SetParts(levelParts);
        levelPage->SetBoardRecord(&board);
        fillPage(levelPage, kLevelSelectionPageId);

        CQWorldNode* worldNode = scene.Page("WorldPage");
        CQWorldNode* listNode = scene.Node(worldNode, "WorldList", 0.0f, 0.0f, "Framework_MenuItem_SingleIndexItem");
        auto* worldList = new MenuItem_SingleIndexItem(listNode);
        MenuScene::PlaceItem(worldList, 0.0f, 0.0f, 100.0f, 40.0f);
        WorldSelectionParts worldParts;
        worldParts.levelTable = tables.Levels();
        worldParts.worldTable = tables.Worlds();
        worldParts.worldList = worldList;
        worldParts.lockOverlay = text(worldNode, "Lock");
        worldParts.lockedText = text(worldNode, "LockedText");
        auto* worldPage = new CWendral_MenuPage_WorldLevelSelection(worldNode);
        worldNode->AddBehaviour(worldPage);
        worldPage->SetParts(worldParts);
        worldPage->SetBoardRecord(&board);
        fillPage(worldPage, kWorldSelectionPageId);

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
            // The current page's own per-frame work, as its sector would run it.
            if (MenuPage* current = system->GetCurrentPage())
                current->OnSectorUpdate();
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

        // The solo pages idle, each against the plain page right after it.
        const auto idleOn = [&](uint32_t id) {
            const MoveToPageMessage open(id, &users[0], 0);
            scene.eventSource.Broadcast(&open, 1);
            const int took = settle(id);
            for (int f = 0; f < 60; ++f)
                frame();  // the friends boards are read, one level a frame
            return took >= 0 ? BestSecondsPerRun(kRounds, kIdleFrames, frame) : 0.0;
        };
        worldIdle = idleOn(kWorldSelectionPageId);
        levelIdle = idleOn(kLevelSelectionPageId);
        friendsFilled = levelPage->FriendsContainer(levelPage->Levels().count > 0 ? levelPage->Levels().master[9] : 0) != nullptr;
        plainIdle = idleOn(10);
        levelPage->SetBoardRecord(nullptr);
        worldPage->SetBoardRecord(nullptr);
        system.reset();
        scene.Sector()->entityInstance = nullptr;
        sectorRecord->Release();
    }

    const leaderboard_bench::Times leaderboard = leaderboard_bench::TimeLeaderboardDisplay(kRounds, kIdleFrames);
    // The game list's frame reads its 20 matches: the ready count and each ready line.
    double gameList = 0.0;
    size_t gameListChars = 0;
    {
        auto record = std::make_unique<OnlineSessionRecord>();
        std::vector<OnlineMatchEntry> matches(kOnlineMatchEntryCount);
        for (int i = 0; i < kOnlineMatchEntryCount; ++i) {
            matches[size_t(i)].status = OnlineMatchList::kMatchReady;
            matches[size_t(i)].nameValid = 1;
            std::snprintf(matches[size_t(i)].name, sizeof matches[size_t(i)].name, "Match %02d %2d / %2d", i, i % 4 + 1, 4);
            record->matchEntries[i] = &matches[size_t(i)];
        }
        record->matchCount = kOnlineMatchEntryCount;
        OnlineMatchList list(record.get());
        gameList = BestSecondsPerRun(kRounds, kIdleFrames, [&] {
            gameListChars = 0;
            const int32_t ready = list.GetReadyCount();
            for (int32_t n = 0; n < ready; ++n)
                gameListChars += std::strlen(list.GetReadyLine(n));
        });
    }

    SetMenuUserHooks(previousHooks);
    bSetTickSource(nullptr, 0);
    const double share = idle / kPacedFrameSeconds;
    const double ratio = idle > 0.0 ? change / idle : 0.0;
    std::printf("idle menu frame: %.2f us, %.3f%% of a paced frame (target at most %.0f%%)\n", idle * 1e6,
                share * 100.0, kIdleShareTarget * 100.0);
    std::printf("frame during a page change: %.2f us, %.2f times an idle frame (target at most %.0f)\n",
                change * 1e6, ratio, kChangeRatioTarget);
    const double levelRatio = plainIdle > 0.0 ? levelIdle / plainIdle : 0.0;
    std::printf("idle frame on the world selection page (43): %.2f us, %.2f times a plain page's\n", worldIdle * 1e6,
                plainIdle > 0.0 ? worldIdle / plainIdle : 0.0);
    std::printf("idle frame on the level selection page (54): %.2f us, %.2f times a plain page's (%.2f us; target at "
                "most %.1f); friends rows %s\n",
                levelIdle * 1e6, levelRatio, plainIdle * 1e6, kLevelPageRatioTarget, friendsFilled ? "filled" : "NOT FILLED");
    const double heldRatio = handlePage.idleHandle > 0.0 ? handlePage.heldHandle / handlePage.idleHandle : 0.0;
    const double handleShare = handlePage.page / kPacedFrameSeconds;
    std::printf("handle frame: idle %.2f us, held %.2f us, %.2f times (target at most %.0f)\n",
                handlePage.idleHandle * 1e6, handlePage.heldHandle * 1e6, heldRatio, kHeldHandleRatioTarget);
    std::printf("handle page (six held handles, a scrolling list box): %.2f us, %.3f%% of a paced frame (target at "
                "most %.0f%%); handles %s (held 0x%02x), list box %s\n",
                handlePage.page * 1e6, handleShare * 100.0, kIdleShareTarget * 100.0,
                handlePage.allHeld ? "all held" : "NOT ALL HELD", unsigned(handlePage.heldMask), handlePage.scrolled ? "scrolled" : "NOT SCROLLED");
    const double leaderboardShare = leaderboard.idlePoll / kPacedFrameSeconds;
    std::printf("leaderboard display's idle poll (two boards of ten entries, ten rows shown): %.3f us, %.4f%% of a "
                "paced frame (target at most %.0f%%); rows %s\n",
                leaderboard.idlePoll * 1e6, leaderboardShare * 100.0, kIdleShareTarget * 100.0,
                leaderboard.rowsShown ? "shown" : "NOT SHOWN");
    std::printf("game list of 20 matches: reading the ready lines %.2f us a frame, %.4f%% of a paced frame (%zu "
                "characters)\n",
                gameList * 1e6, gameList / kPacedFrameSeconds * 100.0, gameListChars);
    const double lobbyRatio = lobbyPage.plain > 0.0 ? lobbyPage.lobby / lobbyPage.plain : 0.0;
    std::printf("online lobby of four rows with latency displays: menu frame %.2f us, %.2f times a plain page's with "
                "the same items (%.2f us; target at most %.1f); rows following players %u of 4; %s\n",
                lobbyPage.lobby * 1e6, lobbyRatio, lobbyPage.plain * 1e6, kOnlineLobbyRatioTarget,
                unsigned(lobbyPage.filledRows), lobbyPage.bothCurrent ? "both pages current" : "A PAGE NOT CURRENT");
    std::printf("online lobby's own work (its page and latency displays, without the menu system): %.3f us, plain "
                "page's %.3f us\n",
                lobbyPage.lobbyOwn * 1e6, lobbyPage.plainOwn * 1e6);
    const bool met = lobbyRatio <= kOnlineLobbyRatioTarget && lobbyPage.filledRows == 4 && lobbyPage.bothCurrent && leaderboardShare <= kIdleShareTarget && leaderboard.rowsShown && heldRatio <= kHeldHandleRatioTarget && handleShare <= kIdleShareTarget && handlePage.allHeld &&
                     handlePage.scrolled && share <= kIdleShareTarget && ratio <= kChangeRatioTarget && changesDone > 0 && highlighted &&
                     levelIdle > 0.0 && levelRatio <= kLevelPageRatioTarget && friendsFilled;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}
