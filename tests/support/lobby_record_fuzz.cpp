#include "support/lobby_record_fuzz.h"

#include "engine/online/state/online_state.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/lobbies/latency_display.h"
#include "framework/lobbies/lobby_messages.h"
#include "framework/lobbies/online_lobby.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_value_items.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_messages.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "support/menu_fixture.h"
#include "support/online_layer_recorder.h"

#include <cstring>

namespace test_support {

namespace {

using namespace korvex::framework::menu;

constexpr int kLobbyFuzzPlayers = 6;
constexpr int kLobbyFuzzRows = 5;
constexpr int kLobbyFuzzFrames = 40;

int32_t Pick(std::mt19937& random, int32_t low, int32_t high)
{
    return std::uniform_int_distribution<int32_t>(low, high)(random);
}

void AddWidget(MenuScene& scene, CQWorldNode* parent, const char* name, const char* className)
{
    CQWorldNode* node = scene.Node(parent, name, 0.0f, 0.0f, className);
    node->AddBehaviour(new korvex::overlay::BehaviourStringOverlay(node));
}

void AddRows(MenuScene& scene, CQWorldNode* page, bool latency)
{
    for (int r = 0; r < kLobbyFuzzRows; ++r) {
        const std::string name = "Row" + std::to_string(r);
        CQWorldNode* itemNode = scene.Node(page, name.c_str(), 0.0f, 40.0f * float(r), "Framework_MenuItem_StateItem");
        auto* item = new MenuItem_StateItem(itemNode);
        MenuScene::PlaceItem(item, 0.0f, 40.0f * float(r), 100.0f, 30.0f);
        AddWidget(scene, itemNode, "Name", "Framework_OnlineLobby_GamerName_String");
        AddWidget(scene, itemNode, "Waiting", "Framework_OnlineLobby_WaitForPlayer_String");
        AddWidget(scene, itemNode, "Headset", "Framework_OnlineLobby_Headset_Icon");
        AddWidget(scene, itemNode, "Speaking", "Framework_OnlineLobby_Speaking_Icon");
        if (latency) {
            CQWorldNode* node = scene.Node(itemNode, "Latency", 0.0f, 0.0f, "Framework_MenuComponent_LatencyDisplay");
            node->AddBehaviour(new MenuComponent_LatencyDisplay(node));
            scene.TextureOverlay(node, "Picture");
        }
    }
}

void FillName(std::mt19937& random, OnlineUserRecord& record)
{
    const int kind = Pick(random, 0, 3);
    const int length = kind == 0 ? 0 : kind == 1 ? Pick(random, 1, 12) : kOnlineNameLength;
    for (int k = 0; k < kOnlineNameLength; ++k)
        record.wideName[k] = k < length ? uint16_t(kind == 3 ? Pick(random, 0x100, 0xffff) : Pick(random, 'a', 'z')) : 0;
}

} // namespace

std::string LobbyRecordFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    const uint8_t counts[] = {0, 21, 255, 4};
    const uint8_t slotCount = counts[Pick(random, 0, 3)];
    input->push_back(slotCount);
    std::string fault;
    CreateFrameworkEventSources();
    const FrameworkProjectValues saved = GetFrameworkProjectValues();
    GetFrameworkProjectValues().onlineUserCount = slotCount;
    {
        MenuScene scene;
        OnlineLayerRecorder online;
        OnlineStateBlock block;
        std::memset(&block, 0, sizeof block);
        online.stateBlock = &block;
        online.host = Pick(random, 0, 1) != 0;
        online.SetSession(4, 0);
        korvex::framework::user::CUserLocal locals[2];
        korvex::framework::user::CUserOnline remotes[kLobbyFuzzPlayers - 2];
        OnlinePlayerRecord sessions[kLobbyFuzzPlayers];
        UserProfile profiles[kLobbyFuzzPlayers];
        CUser* players[kLobbyFuzzPlayers];
        for (int i = 0; i < kLobbyFuzzPlayers; ++i) {
            players[i] = i < 2 ? static_cast<CUser*>(&locals[i]) : static_cast<CUser*>(&remotes[i - 2]);
            players[i]->profile = &profiles[i];
            players[i]->index = i < 2 ? i : -1;
        }
        CQWorldNode* lobbyNode = scene.Node(nullptr, "Lobby", 0.0f, 0.0f, "Framework_MenuPage_OnlineLobby_SimpleUserList");
        auto* lobby = new MenuPage_OnlineLobby_SimpleUserList(lobbyNode);
        lobbyNode->AddBehaviour(lobby);
        lobby->Notify(nullptr, 0);
        AddRows(scene, lobbyNode, true);
        CQWorldNode* postNode = scene.Node(nullptr, "Post", 0.0f, 0.0f, "Framework_MenuPage_OnlinePostLobby_SimpleUserList");
        auto* post = new MenuPage_OnlinePostLobby_SimpleUserList(postNode);
        postNode->AddBehaviour(post);
        post->Notify(nullptr, 0);
        AddRows(scene, postNode, false);
        MenuScene::Set<uint8_t>(lobby->Data(), kOnlineLobbyMinimumReadyKey, uint8_t(Pick(random, 0, 255)));
        lobby->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        post->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
        lobby->Enter(0);
        lobby->MakeCurrent(0);
        for (int frame = 0; frame < kLobbyFuzzFrames && fault.empty(); ++frame) {
            const int what = Pick(random, 0, 7);
            input->push_back(uint8_t(what));
            const int p = Pick(random, 0, kLobbyFuzzPlayers - 1);
            switch (what) {
            case 0:
            case 1: {
                // A player bound to any session slot, or to none, comes or goes.
                const int32_t index = Pick(random, -3, 300);
                sessions[p].id = index;
                players[p]->sessionRecord = Pick(random, 0, 4) != 0 ? &sessions[p] : nullptr;
                players[p]->sessionId = index;
                SendFrameworkEvent(EventSourceSpare, OnlinePlayerPresenceMessage(players[p], what == 0 ? 1 : 0));
                break;
            }
            case 2: {
                OnlineUserRecord& record = online.UserRecord(Pick(random, 0, kOnlineUserRecords - 1));
                record.latency = uint32_t(Pick(random, 0, 3) == 0 ? 0x7fffffff : Pick(random, 0, 400));
                record.ready = uint32_t(Pick(random, 0, 2));
                record.transportIndex = uint8_t(Pick(random, 0, 255));
                break;
            }
            case 3:
                block.playerMasks[Pick(random, 0, 1)] = uint32_t(random());
                break;
            case 4:
                SendFrameworkEvent(EventSourceSpare, KickUserMessage(uint8_t(Pick(random, 0, 255))));
                SendFrameworkEvent(EventSourceDialogs, ConfirmationAnsweredNotice(nullptr, 13, Pick(random, 0, 3)));
                break;
            case 5: {
                const int32_t counts2[] = {0, 21, 255, -7, 3};
                block.maximumPlayerCount = counts2[Pick(random, 0, 4)];
                for (int s = 0; s < kOnlineUserRecords; ++s) {
                    if (Pick(random, 0, 2) == 0) {
                        online.secondTableRecords.erase(s);
                        continue;
                    }
                    OnlineUserRecord& record = online.SecondTableRecord(s);
                    std::memset(&record, 0, sizeof record);
                    FillName(random, record);
                }
                post->Exit(0);
                post->Enter(0);
                break;
            }
            case 6: {
                const int32_t states[8] = {Pick(random, 0, 1), Pick(random, 0, 1), Pick(random, 0, 1),
                                           Pick(random, 0, 1), 0, 0, 0, 0};
                SendFrameworkEvent(EventSourcePads, PadStatesMessage(states));
                lobby->HandleInput(players[p], Pick(random, 0, 5), 1.0f);
                break;
            }
            default:
                if (Pick(random, 0, 5) == 0)
                    lobby->Suspend(0, 1);
                break;
            }
            lobby->OnSectorUpdate();
            post->OnSectorUpdate();
            for (uint32_t s = 0; s < lobby->SlotCount(); ++s) {
                const CUser* user = lobby->SlotAt(s).user;
                if (user != nullptr && (user->sessionId != int32_t(s) || s >= slotCount))
                    fault = "a lobby slot holds a player away from its session index";
            }
            if (lobby->SlotCount() != slotCount)
                fault = "the lobby's slots are not the project's count";
            if (post->SlotCount() > post->RowCount())
                fault = "the post-lobby shows more players than its rows";
            for (uint32_t r = 0; r < post->RowCount() && fault.empty(); ++r) {
                const korvex::overlay::BehaviourStringOverlay* name = post->RowAt(r).name;
                if (name != nullptr && name->Text() != nullptr &&
                    std::char_traits<char16_t>::length(name->Text()) > size_t(kOnlineNameLength))
                    fault = "a post-lobby name runs past a record's name";
            }
        }
        lobby->Shutdown();
        post->Shutdown();
        online.stateBlock = nullptr;
    }
    GetFrameworkProjectValues() = saved;
    DestroyFrameworkEventSources();
    *outcome = "scripted";
    return fault;
}

} // namespace test_support
