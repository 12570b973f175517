#pragma once
// The menu frame's online lobby: an online lobby page with its simple user list of four rows
// (a state item each, with a latency display, a waiting text and headset and speaking icons),
// four players present whose latencies and ready words the scripted online layer changes every
// few frames, against a plain menu page with the same items and widgets. Both pages are in one
// menu system, and a frame of each is the menu frame while it is current (the widgets' tweens,
// the menu system's update, the page's update, the latency displays' updates), as the other
// pages of the menu frame are timed. The lobby's own work a frame (its page and displays, without
// the menu system) is timed apart, against the plain page's.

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
#include "framework/base/framework_messages.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_value_items.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_messages.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "support/fake_input.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/online_layer_recorder.h"
#include "support/test_ticks.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The scripted layer with its players' records in one table by slot, as the online layer keeps
// them, so that a lookup costs what the layer's does and not a search of the recorder's map.
class LobbyBenchOnlineLayer : public test_support::OnlineLayerRecorder {
public:
    static constexpr int32_t kSlots = 4;
    const OnlineUserRecord* GetUserRecord(int32_t slot, int32_t table) override
    {
        return table == 0 && slot >= 0 && slot < kSlots ? &records[slot] : nullptr;
    }
    OnlineUserRecord records[kSlots] = {};
};

struct OnlineLobbyPageTimes {
    double lobby = 0.0;  // seconds a menu frame with the page current
    double plain = 0.0;
    double lobbyOwn = 0.0;  // seconds a frame of the page's own work
    double plainOwn = 0.0;
    bool bothCurrent = false;  // each page became current in the menu system
    uint32_t filledRows = 0;  // rows whose latency display follows a player at the end
};

inline OnlineLobbyPageTimes TimeOnlineLobbyPage(int rounds, int frames)
{
    using namespace korvex::framework::menu;
    using korvex::overlay::BehaviourOverlay;
    constexpr uint32_t kRows = uint32_t(LobbyBenchOnlineLayer::kSlots);
    OnlineLobbyPageTimes times;
    const bool ownSources = GetFrameworkEventSource(EventSourceSpare) == nullptr;
    if (ownSources)
        CreateFrameworkEventSources();
    const FrameworkProjectValues savedValues = GetFrameworkProjectValues();
    GetFrameworkProjectValues().onlineUserCount = uint8_t(kRows);
    {
        test_support::MenuScene scene;
        LobbyBenchOnlineLayer online;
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
        constexpr uint32_t kLobbyPageId = 12;
        constexpr uint32_t kPlainPageId = 13;
        CQWorldNode* lobbyNode = scene.Node(nullptr, "Lobby", 0.0f, 0.0f, "Framework_MenuPage_OnlineLobby_SimpleUserList");
        test_support::MenuScene::Set<uint32_t>(lobbyNode->EntityInstance(), kPageIdKey, kLobbyPageId);
        auto* lobby = new MenuPage_OnlineLobby_SimpleUserList(lobbyNode);
        lobbyNode->AddBehaviour(lobby);
        rows(lobbyNode, true);
        lobby->Notify(nullptr, 0);
        CQWorldNode* plainNode = scene.Node(nullptr, "Plain", 0.0f, 0.0f, "Framework_MenuPage");
        test_support::MenuScene::Set<uint32_t>(plainNode->EntityInstance(), kPageIdKey, kPlainPageId);
        auto* plain = new MenuPage(plainNode);
        plainNode->AddBehaviour(plain);
        rows(plainNode, false);
        plain->Notify(nullptr, 0);

        CQEntityClass* sectorRecord = test_support::NewFrameworkDataRecord("Framework_Menu_Sector");
        scene.Sector()->entityInstance = sectorRecord;
        scene.Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
        FrameworkSectorList list;
        list.sectors[list.count++] = scene.Sector();
        auto system = std::make_unique<MenuSystem>(nullptr, &list, &scene.eventSource, kFrameworkAllocMainMenu,
                                                   "Online Menus", 50);
        constexpr int kLobbyPads = 4;
        test_support::FakeController pads[kLobbyPads];
        korvex::framework::user::CUserLocal locals[kLobbyPads];
        MenuInputSet inputs;
        for (int c = 0; c < kLobbyPads; ++c) {
            locals[c].BindInput(&pads[c], nullptr, nullptr);
            inputs.Add({&locals[c], &pads[c], nullptr});
            pads[c].queries.reserve(1 << 16);
        }
        constexpr float kStep = 1.0f / 60.0f;
        uint32_t tick = 0;
        // The scripted online layer: every eighth frame a player's latency, ready word and
        // headset bit change.
        const auto script = [&]() {
            ++tick;
            if ((tick & 7) == 0) {
                OnlineUserRecord& record = online.records[(tick >> 3) % kRows];
                record.latency = (record.latency + 37) % 220;
                record.ready = (tick >> 5) & 1;
                block.playerMasks[kOnlineMaskHeadset] ^= 1u << ((tick >> 3) % kRows);
            }
        };
        const auto lobbyOwn = [&]() {
            script();
            for (BehaviourOverlay* overlay : lobbyWidgets)
                AdvanceOverlayChannels(&overlay->channels, kStep);
            lobby->OnSectorUpdate();
            for (MenuComponent_LatencyDisplay* display : displays)
                display->OnSectorUpdate();
        };
        const auto plainOwn = [&]() {
            for (BehaviourOverlay* overlay : plainWidgets)
                AdvanceOverlayChannels(&overlay->channels, kStep);
            plain->OnSectorUpdate();
        };
        const auto menuFrame = [&](const auto& own) {
            test_support::g_testTicks += 17;
            for (auto& pad : pads)
                pad.queries.clear();
            system->Update(&inputs, 1);
            own();
        };
        const auto lobbyFrame = [&]() { menuFrame(lobbyOwn); };
        const auto plainFrame = [&]() { menuFrame(plainOwn); };
        const auto open = [&](uint32_t id, const auto& frame) {
            const MoveToPageMessage move(id, &locals[0], 0);
            scene.eventSource.Broadcast(&move, 1);
            for (int f = 0; f < 200; ++f) {
                MenuPage* top = system->GetCurrentPage();
                if (top != nullptr && top->PageId() == id && top->State() == MenuPage::kStateCurrent &&
                    system->CanNavigate())
                    return true;
                frame();
            }
            return false;
        };
        bool lobbyCurrent = open(kLobbyPageId, lobbyFrame);
        for (uint32_t r = 0; r < kRows; ++r) {
            sessions[r].id = int32_t(r);
            players[r].sessionRecord = &sessions[r];
            players[r].sessionId = int32_t(r);
            players[r].profile = &profiles[r];
            online.records[r].transportIndex = uint8_t(r);
            SendFrameworkEvent(EventSourceSpare, OnlinePlayerPresenceMessage(&players[r], 1));
        }
        for (int f = 0; f < 60; ++f)
            lobbyFrame();  // the rows fade in
        times.lobby = BestSecondsPerRun(rounds, frames, lobbyFrame);
        times.lobbyOwn = BestSecondsPerRun(rounds, frames, lobbyOwn);
        lobbyCurrent = lobbyCurrent && system->GetCurrentPage() == lobby;
        for (MenuComponent_LatencyDisplay* display : displays)
            if (display->User() != nullptr)
                ++times.filledRows;
        const bool plainCurrent = open(kPlainPageId, plainFrame);
        for (int f = 0; f < 60; ++f)
            plainFrame();
        times.plain = BestSecondsPerRun(rounds, frames, plainFrame);
        times.plainOwn = BestSecondsPerRun(rounds, frames, plainOwn);
        times.bothCurrent = lobbyCurrent && plainCurrent && system->GetCurrentPage() == plain;
        system.reset();
        scene.Sector()->entityInstance = nullptr;
        sectorRecord->Release();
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
