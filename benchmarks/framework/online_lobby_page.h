#pragma once
// The menu frame's online lobby: an online lobby page with its simple user list of four rows
// (a state item each, with a latency display, a waiting text and headset and speaking icons),
// four players present whose latencies and ready words the scripted online layer changes every
// few frames, against a plain menu page with the same items and widgets. Timed: a frame of each
// (the widgets' tweens, the page's update, the latency displays' updates).

#include "benchmarks/engine/best_time.h"

#include "engine/online/state/online_state.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_settings.h"
#include "framework/lobbies/latency_display.h"
#include "framework/lobbies/online_lobby.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_value_items.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_messages.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_fixture.h"
#include "support/online_layer_recorder.h"

#include <cstring>
#include <string>
#include <vector>

struct OnlineLobbyPageTimes {
    double lobby = 0.0;  // seconds a frame
    double plain = 0.0;
    uint32_t filledRows = 0;  // rows whose latency display follows a player at the end
};

inline OnlineLobbyPageTimes TimeOnlineLobbyPage(int rounds, int frames)
{
    using namespace korvex::framework::menu;
    using korvex::overlay::BehaviourOverlay;
    constexpr uint32_t kRows = 4;
    OnlineLobbyPageTimes times;
    const bool ownSources = GetFrameworkEventSource(EventSourceSpare) == nullptr;
    if (ownSources)
        CreateFrameworkEventSources();
    const FrameworkProjectValues savedValues = GetFrameworkProjectValues();
    GetFrameworkProjectValues().onlineUserCount = uint8_t(kRows);
    {
        test_support::MenuScene scene;
        test_support::OnlineLayerRecorder online;
        OnlineStateBlock block;
        std::memset(&block, 0, sizeof block);
        online.stateBlock = &block;
        online.host = true;
        online.SetSession(4, 0);
        std::vector<CQTextureResource*> textures;
        for (const char* name : {"NoValue", "Good", "Medium", "Poor"}) {
            textures.push_back(new CQTextureResource(0, HashName(name)));
            textures.back()->flags |= kResBound;
        }
        korvex::framework::user::CUserOnline players[kRows];
        OnlinePlayerRecord sessions[kRows];
        UserProfile profiles[kRows];
        std::vector<BehaviourOverlay*> lobbyWidgets;
        std::vector<BehaviourOverlay*> plainWidgets;
        std::vector<MenuComponent_LatencyDisplay*> displays;
        std::vector<korvex::overlay::BehaviourTextureOverlay*> pictures;
        const auto widget = [&](CQWorldNode* parent, const char* name, const char* className,
                                std::vector<BehaviourOverlay*>& into) {
            CQWorldNode* node = scene.Node(parent, name, 0.0f, 0.0f, className);
            auto* overlay = new korvex::overlay::BehaviourStringOverlay(node);
            node->AddBehaviour(overlay);
            into.push_back(overlay);
        };
        const auto rows = [&](CQWorldNode* pageNode, bool lobby) {
            std::vector<BehaviourOverlay*>& into = lobby ? lobbyWidgets : plainWidgets;
            for (uint32_t r = 0; r < kRows; ++r) {
                const std::string name = "Row" + std::to_string(r);
                CQWorldNode* itemNode =
                    scene.Node(pageNode, name.c_str(), 0.0f, 50.0f * float(r), "Framework_MenuItem_StateItem");
                auto* item = new MenuItem_StateItem(itemNode);
                test_support::MenuScene::PlaceItem(item, 0.0f, 50.0f * float(r), 100.0f, 40.0f);
                widget(itemNode, "Waiting", "Framework_OnlineLobby_WaitForPlayer_String", into);
                widget(itemNode, "Headset", "Framework_OnlineLobby_Headset_Icon", into);
                widget(itemNode, "Speaking", "Framework_OnlineLobby_Speaking_Icon", into);
                CQWorldNode* latencyNode =
                    scene.Node(itemNode, "Latency", 0.0f, 0.0f, lobby ? "Framework_MenuComponent_LatencyDisplay" : nullptr);
                if (lobby) {
                    auto* display = new MenuComponent_LatencyDisplay(latencyNode);
                    latencyNode->AddBehaviour(display);
                    displays.push_back(display);
                    const uint32_t keys[] = {kLatencyNoValuePictureKey, kLatencyGoodPictureKey, kLatencyMediumPictureKey,
                                             kLatencyPoorPictureKey};
                    for (size_t k = 0; k < 4; ++k) {
                        AssetValue asset{};
                        asset.nameHash = textures[k]->nameHash;
                        asset.handle = textures[k];
                        test_support::MenuScene::Set<AssetValue>(display->Data(), keys[k], asset);
                    }
                }
                auto* picture = scene.TextureOverlay(latencyNode, "Picture");
                pictures.push_back(picture);
                into.push_back(picture);
            }
        };
        CQWorldNode* lobbyNode = scene.Node(nullptr, "Lobby", 0.0f, 0.0f, "Framework_MenuPage_OnlineLobby_SimpleUserList");
        auto* lobby = new MenuPage_OnlineLobby_SimpleUserList(lobbyNode);
        lobbyNode->AddBehaviour(lobby);
        lobby->Notify(nullptr, 0);
        rows(lobbyNode, true);
        CQWorldNode* plainNode = scene.Node(nullptr, "Plain", 0.0f, 0.0f, "Framework_MenuPage");
        auto* plain = new MenuPage(plainNode);
        plainNode->AddBehaviour(plain);
        plain->Notify(nullptr, 0);
        rows(plainNode, false);
        lobby->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        plain->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        lobby->Enter(0);
        lobby->MakeCurrent(0);
        plain->Enter(0);
        plain->MakeCurrent(0);
        for (uint32_t r = 0; r < kRows; ++r) {
            sessions[r].id = int32_t(r);
            players[r].sessionRecord = &sessions[r];
            players[r].sessionId = int32_t(r);
            players[r].profile = &profiles[r];
            online.UserRecord(int32_t(r)).transportIndex = uint8_t(r);
            SendFrameworkEvent(EventSourceSpare, OnlinePlayerPresenceMessage(&players[r], 1));
        }
        constexpr float kStep = 1.0f / 60.0f;
        uint32_t tick = 0;
        const auto lobbyFrame = [&]() {
            ++tick;
            // Every eighth frame a player's latency and ready word change.
            if ((tick & 7) == 0) {
                OnlineUserRecord& record = online.UserRecord(int32_t((tick >> 3) % kRows));
                record.latency = (record.latency + 37) % 220;
                record.ready = (tick >> 5) & 1;
                block.playerMasks[kOnlineMaskHeadset] ^= 1u << ((tick >> 3) % kRows);
            }
            for (BehaviourOverlay* overlay : lobbyWidgets)
                AdvanceOverlayChannels(&overlay->channels, kStep);
            lobby->OnSectorUpdate();
            for (MenuComponent_LatencyDisplay* display : displays)
                display->OnSectorUpdate();
        };
        const auto plainFrame = [&]() {
            for (BehaviourOverlay* overlay : plainWidgets)
                AdvanceOverlayChannels(&overlay->channels, kStep);
            plain->OnSectorUpdate();
        };
        times.lobby = BestSecondsPerRun(rounds, frames, lobbyFrame);
        times.plain = BestSecondsPerRun(rounds, frames, plainFrame);
        for (MenuComponent_LatencyDisplay* display : displays)
            if (display->User() != nullptr)
                ++times.filledRows;
        lobby->Shutdown();
        plain->Shutdown();
        for (auto* picture : pictures)
            picture->SetTexture(nullptr);
        for (CQTextureResource* texture : textures)
            texture->Release();
        online.stateBlock = nullptr;
    }
    GetFrameworkProjectValues() = savedValues;
    if (ownSources)
        DestroyFrameworkEventSources();
    return times;
}
