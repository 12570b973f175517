#pragma once
// One case of damaged transition loading page records: a page with a random part of its nodes
// missing, a mode information table of up to forty rows (mode indexes negative, past 16 and
// repeated, pictures missing, texts naming no table), save words of any value, and a random
// run of displayed steps (of its own and other pages, with pending indexes of any value), load
// ends, accept and other presses and frames of odd lengths (negative, huge, not finite). The
// fault is empty when everything stayed defined: the pending globals are reset by each of the
// page's own displays, the save block changes only in the shown words of modes 0 to 15 (and
// only to 1), the page exits at most once a display and never stays active after an exit.

#include "engine/core/frame_loop.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/menu/menu_page.h"
#include "framework/transitions/transition.h"
#include "game/menu/title_and_loading_pages.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_save_block.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/behaviour.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "support/menu_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace loading_page_fuzz {

struct LoadingPageCaseResult {
    std::string fault;
    int32_t displays = 0;
    int32_t exits = 0;
};

inline int32_t& ExitCount()
{
    static int32_t exits = 0;
    return exits;
}

inline void CountExit(const Delegate*, void*)
{
    ++ExitCount();
}

inline int32_t OddIndex(std::mt19937& random)
{
    static const int32_t kIndexes[] = {0, 1, 5, 15, 16, 17, -1, -16, 40, 0x7fffffff, int32_t(0x80000000u)};
    return random() % 3 == 0 ? int32_t(random() % 20) : kIndexes[random() % std::size(kIndexes)];
}

inline float OddSeconds(std::mt19937& random)
{
    static const float kTimes[] = {0.0f, 0.016f, 0.5f, 3.0f, 3.01f, -1.0f, 1e30f,
                                   std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(), 1e-30f};
    return kTimes[random() % std::size(kTimes)];
}

inline LoadingPageCaseResult RunLoadingPageCase(std::mt19937& random)
{
    using korvex::framework::transition::CTransition;
    LoadingPageCaseResult result;
    const int32_t savedPending = ModeInfoPending;
    const int32_t savedInfo = PendingModeInfo;
    const float savedDelta = timedelta;
    std::vector<uint8_t> savedSlot(GameSaveSlot(0)->Bytes(), GameSaveSlot(0)->Bytes() + kGameSaveBlockSize);
    ExitCount() = 0;
    CreateFrameworkEventSources();
    bkInitEvents();
    RegisterGameEvents();
    CMessageDispatcher listener(2, GetFrameworkAllocParams(kFrameworkAllocTransitions), 0);
    listener.AddHandler(TransitionExitMessage::TypeId(), &CountExit, nullptr);
    AddFrameworkEventListener(EventSourceTransitions, &listener, 0);
    GameSaveBlock* save = GameSaveSlot(0);
    save->ResetToNewGame();
    for (int32_t m = 0; m < kSaveModeInfoCount; ++m)
        if (random() % 3 == 0)
            save->SetWord(kSaveModeInfoOffset + size_t(m) * 4, uint32_t(random()));
    const std::vector<uint8_t> before(save->Bytes(), save->Bytes() + kGameSaveBlockSize);

    std::vector<CQTextureResource*> pictures;
    {
        test_support::MenuScene menus;
        RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(
            korvex::overlay::BehaviourStringOverlay::kClassName, 0);
        constexpr int32_t kPageId = 41;
        CQWorldNode* pageNode = menus.Node(nullptr, "Loading", 0.0f, 0.0f, "Framework_MenuPage_TransitionPage");
        test_support::MenuScene::Set<int32_t>(pageNode->EntityInstance(), korvex::framework::menu::kPageIdKey,
                                              kPageId);
        if (random() % 4 != 0)
            menus.StringOverlay(pageNode, "ModeText");
        if (random() % 4 != 0)
            menus.Node(nullptr, "Between");
        if (random() % 4 != 0)
            menus.StringOverlay(menus.Node(nullptr, "Status"), "StatusText");
        TransitionLoadingParts parts;
        const auto maybe = [&](const char* name) {
            return random() % 4 != 0 ? menus.StringOverlay(nullptr, name)->node : nullptr;
        };
        parts.panelOverlays[0] = maybe("PanelA");
        parts.panelOverlays[1] = maybe("PanelB");
        parts.infoOverlay = maybe("Info");
        parts.panelNode = random() % 4 != 0 ? menus.Node(nullptr, "Panel3D") : nullptr;
        parts.panelAnimation = {uint32_t(random()), uint32_t(random())};
        parts.loadingText = {uint32_t(random()), uint32_t(random())};
        parts.continueText = {uint32_t(random()), uint32_t(random())};
        std::vector<ModeInfoRow> rows(random() % 41);
        for (ModeInfoRow& row : rows) {
            if (random() % 3 != 0) {
                pictures.push_back(new CQTextureResource(0, uint32_t(random())));
                row.picture = pictures.back();
            }
            row.text = {uint32_t(random()), uint32_t(random())};
            row.modeIndex = OddIndex(random);
        }
        parts.modeInfoRows = rows.empty() && random() % 2 == 0 ? nullptr : rows.data();
        parts.modeInfoRowCount = parts.modeInfoRows != nullptr ? int32_t(rows.size()) : int32_t(random() % 20);
        if (random() % 8 == 0)
            parts.modeInfoRowCount = -int32_t(random() % 5);
        auto* page = new CWendral_MenuPage_TransitionLoading(pageNode);
        pageNode->AddBehaviour(page);
        page->SetParts(parts);
        page->Notify(nullptr, 0);
        page->Init(nullptr, &menus.runner, &menus.eventSource, nullptr, kFrameworkAllocTransitions);
        page->RegisterEventListener();
        CQWorldNode* transitionNode = menus.Node(nullptr, "Transition");
        CTransition own(transitionNode);
        own.pageId = kPageId;
        CTransition other(transitionNode);
        other.pageId = kPageId + 1 + int32_t(random() % 3);

        int32_t exitsBefore = 0;
        const int steps = 10 + int(random() % 60);
        for (int step = 0; step < steps && result.fault.empty(); ++step) {
            switch (random() % 5) {
            case 0: {
                const bool mine = random() % 4 != 0;
                ModeInfoPending = random() % 3 == 0 ? 0 : int32_t(random() % 3);
                PendingModeInfo = OddIndex(random);
                exitsBefore = ExitCount();
                SendFrameworkEvent(EventSourceTransitions, TransitionCoveredMessage(mine ? &own : &other));
                if (mine) {
                    ++result.displays;
                    if (ModeInfoPending != 0 || PendingModeInfo != kNoModeInfo)
                        result.fault = "the pending mode information was not reset";
                }
                break;
            }
            case 1:
                SendFrameworkEvent(EventSourceModeChanges, ModeChangeFinishedMessage(int32_t(random() % 6)));
                break;
            case 2:
                page->HandleInput(nullptr, random() % 2 == 0 ? kLoadingInputAccept : int32_t(random() % 16),
                                  1.0f);
                break;
            default:
                timedelta = OddSeconds(random);
                page->OnSectorUpdate();
                break;
            }
            if (ExitCount() > exitsBefore + 1)
                result.fault = "the page let one display go more than once";
            if (page->Exited() && page->Active())
                result.fault = "an exited page stayed active";
        }
        page->Shutdown();
    }
    for (CQTextureResource* picture : pictures)
        picture->Release();
    for (size_t i = 0; i < kGameSaveBlockSize && result.fault.empty(); ++i) {
        if (save->Bytes()[i] == before[i])
            continue;
        const bool shownWord = i >= kSaveModeInfoOffset && i < kSaveModeInfoOffset + kSaveModeInfoCount * 4;
        const size_t word = shownWord ? kSaveModeInfoOffset + (i - kSaveModeInfoOffset) / 4 * 4 : 0;
        if (!shownWord || save->Word(word) != 1)
            result.fault = "save byte " + std::to_string(i) + " changed";
    }
    result.exits = ExitCount();
    RemoveFrameworkEventListener(EventSourceTransitions, &listener);
    DestroyFrameworkEventSources();
    UnregisterGameEvents();
    bkShutdownEvents();
    std::memcpy(GameSaveSlot(0)->Bytes(), savedSlot.data(), kGameSaveBlockSize);
    ModeInfoPending = savedPending;
    PendingModeInfo = savedInfo;
    timedelta = savedDelta;
    return result;
}

} // namespace loading_page_fuzz
