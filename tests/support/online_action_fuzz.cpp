#include "support/online_action_fuzz.h"

#include "engine/designer/feature_registry.h"
#include "engine/world/world_node.h"
#include "framework/base/acting_user.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_features.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/online/online_actions_work.h"
#include "framework/overlays/list_sources.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_fixture.h"
#include "support/online_layer_recorder.h"
#include "support/service_action_fuzz.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace test_support {
namespace {

using korvex::framework::menu::MenuIndexSource;
using korvex::framework::menu::MenuItem_SingleIndexItem;
using korvex::framework::user::CUserLocal;

constexpr uint32_t kOafRunsPerCase = 40;
constexpr int32_t kOafJoinState = 10;
constexpr int32_t kOafJoinSubState = 55;

const char* const kOafRows[] = {
    "faFramework_Menu_StartOnlineMenus",           "faFramework_Menu_OnlineButtonPrimarySelect",
    "faFramework_Menu_OnlineButtonPrimaryCancel",  "faFramework_Menu_OnlineButtonSecondarySelect",
    "faFramework_Menu_OnlineButtonSecondaryCancel", "faFramework_Menu_OnlineButtonErrorAccept",
    "faFramework_Menu_OnlineButtonErrorCancel",    "faFramework_Menu_StartQuickMatch",
    "faFramework_Menu_StartCustomMatch",           "faFramework_Menu_StartCreateMatch",
    "faFramework_Online_ShowFriendsList",          "faFramework_Online_ShowCommunity",
    "faFramework_ShowAchievements",                "faFramework_Online_ShowGamerCard",
    "faFramework_Online_ShowGamerCard_FromIndex",  "faFramework_Online_ReviewGamer",
    "faFramework_Online_SetPrivateSlots",          "faFramework_Online_SetMatchType",
    "faFramework_Online_RefreshMatchList",         "faFramework_Online_JoinGame_FromIndex",
    "faFramework_Online_SendInvitation",           "faFramework_Online_KickUserFromLobby",
    "faFramework_Online_AcceptInvitation",
};

// The calls that carry the acting user's pad as their first argument.
const char* const kOafPadCalls[] = {"MenuPrimarySelect",   "MenuPrimaryCancel", "MenuSecondarySelect",
                                    "MenuSecondaryCancel", "StartQuickMatch",   "StartCustomMatch",
                                    "StartCreateMatch",    "ShowInviteOverlay", "ShowAchievements",
                                    "SetCancellingController"};

class OafUsers : public FlowUserHooks {
public:
    bool IsSignedIn(CUser* user) override { return user != nullptr && user == signedIn; }
    int32_t PadIndex(CUser* user) override { return user != nullptr && user == signedIn ? pad : -1; }
    CUser* signedIn = nullptr;
    int32_t pad = 0;
};

CUser* g_oafActing = nullptr;
CUser* OafActingUser()
{
    return g_oafActing;
}

// "Name(a,b)" split into its name and its first two integer arguments (0 when absent).
void OafSplit(const std::string& call, std::string* name, long* first, long* second)
{
    const size_t open = call.find('(');
    *name = call.substr(0, open);
    *first = *second = 0;
    if (open == std::string::npos)
        return;
    const char* text = call.c_str() + open + 1;
    char* end = nullptr;
    *first = std::strtol(text, &end, 10);
    if (end != nullptr && *end == ',')
        *second = std::strtol(end + 1, nullptr, 10);
}

} // namespace

OnlineActionCaseResult RunOnlineActionCase(std::mt19937& random)
{
    OnlineActionCaseResult result;
    const bool madeSpare = GetFrameworkEventSource(EventSourceSpare) == nullptr;
    if (madeSpare)
        CreateFrameworkEventSource(EventSourceSpare);
    OafUsers users;
    users.pad = int32_t(random() % 4);
    FlowUserHooks* previousUsers = SetFlowUserHooks(&users);
    const ActingUserSource previousActing = SetActingUserSource(&OafActingUser);
    InstallOnlineActions(nullptr);
    {
        OnlineLayerRecorder online;
        auto block = std::make_unique<OnlineStateBlock>();
        std::vector<std::unique_ptr<OnlineMatchEntry>> matches;
        static const int32_t kCounts[] = {0, 21, 255};
        block->matchCount = random() % 4 == 0 ? int32_t(random()) : kCounts[random() % 3];
        for (int32_t i = 0; i < kOnlineMatchEntryCount; ++i) {
            if (random() % 5 == 0)
                continue;
            matches.push_back(std::make_unique<OnlineMatchEntry>());
            static const uint32_t kStates[] = {0, 1, 3, 3};
            matches.back()->status = random() % 6 == 0 ? uint32_t(random()) : kStates[random() % 4];
            block->matchEntries[i] = matches.back().get();
        }
        online.matchBlock = block.get();
        const bool joining = random() % 2 == 0;
        if (random() % 5 != 0)
            online.SetSession(joining ? kOafJoinState : int32_t(random() % 30),
                              joining ? kOafJoinSubState : int32_t(random() % 250));
        int32_t state = 0;
        int32_t subState = 0;
        const bool inJoiningState = online.GetSessionState(&state, &subState) && state == kOafJoinState &&
                                    subState == kOafJoinSubState;
        const int32_t listed = block->matchCount < 0 ? 0 : std::min(block->matchCount, kOnlineMatchEntryCount);
        auto readyEntry = [&](long index) {
            return index >= 0 && index < listed && block->matchEntries[index] != nullptr &&
                   block->matchEntries[index]->status == kOnlineMatchFilled;
        };

        MenuScene scene;
        CQWorldNode* page = scene.Page("OafPage");
        StringListSource strings(kFrameworkAllocMainMenu);
        const uint32_t rows = random() % 30;
        for (uint32_t i = 0; i < rows; ++i)
            strings.AddLiteral("row");
        std::vector<CQWorldNode*> nodes{page};
        std::vector<MenuItem_SingleIndexItem*> items;
        for (int populated = 0; populated < 2; ++populated) {
            CQWorldNode* node = scene.Node(page, populated != 0 ? "OafPopulated" : "OafBare", 0.0f, 0.0f,
                                           "Framework_MenuItem_SingleIndexItem");
            auto* item = new MenuItem_SingleIndexItem(node);
            MenuScene::PlaceItem(item, 0.0f, 0.0f, 100.0f, 40.0f);
            item->Init(nullptr, &scene.runner, &scene.eventSource, kFrameworkAllocMainMenu);
            if (populated != 0) {
                item->SetSource(MenuIndexSource{&strings, nullptr});
                item->Model()->SetCount(strings.Count());
                item->SetIndex(random() % (rows + 3));
            }
            items.push_back(item);
            nodes.push_back(node);
        }
        nodes.push_back(scene.Item(page, "OafPlain")->node);
        nodes.push_back(scene.Node(page, "OafNode"));
        // The private slots the populated item may pass on.
        const uint32_t populatedIndex = items[1]->GetIndex();

        CUserLocal user;
        uint32_t tableCount = 0;
        const FeatureTableEntry* table = FrameworkFeatureActions(&tableCount);
        for (uint32_t run = 0; run < kOafRunsPerCase && result.fault.empty(); ++run) {
            const char* rowName = kOafRows[random() % (sizeof kOafRows / sizeof kOafRows[0])];
            const uint32_t at = SearchFeatureTable(table, tableCount, HashName(rowName));
            if (at == 0) {
                result.fault = std::string(rowName) + " is not in the action table";
                break;
            }
            std::unique_ptr<CQFunctionActionParms> entry(MakeHostileActionBlock(random, table[at], nodes));
            if (entry == nullptr)
                continue;
            const uint32_t who = random() % 3;  // nobody, signed out, signed in
            users.signedIn = who == 2 ? &user : nullptr;
            g_oafActing = who == 0 ? nullptr : &user;
            online.calls.clear();
            table[at].execute(entry.get());
            ++result.runs;
            for (const std::string& call : online.calls) {
                ++result.calls;
                std::string name;
                long first = 0;
                long second = 0;
                OafSplit(call, &name, &first, &second);
                std::string fault;
                for (const char* padCall : kOafPadCalls)
                    if (name == padCall && (who != 2 || first != users.pad))
                        fault = "passed a pad that is not the signed-in user's";
                if (name == "StartQuickMatch" && (second < 0 || second > 16))
                    fault = "asked for a quick match of " + std::to_string(second) + " players";
                if (name == "JoinGameFromIndex" && (!inJoiningState || !readyEntry(first)))
                    fault = "joined an entry that is not a ready one or outside the joining state";
                if (name == "SetJoinIndex" && first != -1 && !readyEntry(first))
                    fault = "kept a join index that names no ready entry";
                if (name == "SetSessionSetting" && (first != 5 || second != long(populatedIndex)))
                    fault = "stored a session setting other than the populated item's private slots";
                if (!fault.empty()) {
                    result.fault = std::string(rowName) + ": " + call + " " + fault;
                    break;
                }
            }
        }
        g_oafActing = nullptr;
        for (MenuItem_SingleIndexItem* item : items)
            item->Shutdown();
    }
    RemoveOnlineActions();
    SetActingUserSource(previousActing);
    SetFlowUserHooks(previousUsers);
    if (madeSpare)
        DestroyFrameworkEventSource(EventSourceSpare);
    return result;
}

} // namespace test_support
