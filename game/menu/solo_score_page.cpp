#include "game/menu/solo_score_page.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/base/game_flow_requests.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "game/menu/animated_score_string.h"
#include "game/menu/game_pages_seam.h"
#include "game/menu/level_selection_page.h"
#include "game/menu/solo_progress.h"
#include "game/menu/world_selection_page.h"
#include "game/player/player_event_relay.h"
#include "game/player/wendral_player.h"
#include "game/world/game_helpers.h"
#include "game/world/game_records.h"
#include "game/world/game_save_block.h"
#include "game/world/level_list.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <iterator>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

// The earned helmet's animation, by helmet (bronze to diamond).
const char* const kHelmetAnimationEvents[kHelmetKinds] = {
    "OnPlayBronzeHelmetAnimation",
    "OnPlaySilverHelmetAnimation",
    "OnPlayGoldHelmetAnimation",
    "OnPlayDiamondHelmetAnimation",
};

// The score string animates the score in; a plain string overlay shows it at once.
void ShowScore(CQWorldNode* node, uint32_t score)
{
    BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(node);
    if (overlay != nullptr && overlay->IsA(CWendralAnimatedScoreString::GetTypeId())) {
        static_cast<CWendralAnimatedScoreString*>(overlay)->StartScoreAnimation(score);
        return;
    }
    if (overlay == nullptr || !overlay->IsA(BehaviourStringOverlay::GetTypeId()))
        return;
    char text[32];
    FormatScoreGrouped(text, sizeof text, score > uint32_t(kMaxShownScore) ? kMaxShownScore : int32_t(score));
    char16_t wide[32];
    size_t n = 0;
    for (; text[n] != 0 && n + 1 < std::size(wide); ++n)
        wide[n] = char16_t(static_cast<unsigned char>(text[n]));
    wide[n] = 0;
    static_cast<BehaviourStringOverlay*>(overlay)->SetText(wide);
}

void ShowPicture(CQWorldNode* node, CQResource* texture)
{
    BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(node);
    if (overlay == nullptr || !overlay->IsA(BehaviourTextureOverlay::GetTypeId()))
        return;
    static_cast<BehaviourTextureOverlay*>(overlay)->SetTexture(texture);
    node->Show(texture != nullptr ? 1 : 0, 1);
}

} // namespace

CWendral_MenuPage_SoloScore::CWendral_MenuPage_SoloScore(CQWorldNode* owner) : MenuPage(owner) {}

CWendral_MenuPage_SoloScore::~CWendral_MenuPage_SoloScore()
{
    gameStart_.Release();
}

uint32_t CWendral_MenuPage_SoloScore::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendral_MenuPage_SoloScore::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

void CWendral_MenuPage_SoloScore::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                                       CQWorldNode* commonItems, int32_t heapId)
{
    SubscribeGameEvent("OnGameStart", &gameStart_, &OnGameStart, this);
    MenuPage::Init(system, listRunner, source, commonItems, heapId);
}

void CWendral_MenuPage_SoloScore::Shutdown()
{
    gameStart_.Release();
    MenuPage::Shutdown();
}

void CWendral_MenuPage_SoloScore::OnGameStart(const char*, const char*, const void* data, void* context)
{
    auto* self = static_cast<CWendral_MenuPage_SoloScore*>(context);
    const auto* record = static_cast<const GameStartRecord*>(data);
    self->player_ = CheckedHandleOf(GameStartPlayerNode(record, 0));
}

CWendralPlayer* CWendral_MenuPage_SoloScore::ScorePlayer() const
{
    CQCheckedNodeHandle handle = player_;
    CQWorldNode* node = handle.GetNode();
    CQBehaviour* prop = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

CUser* CWendral_MenuPage_SoloScore::PageUser(int32_t userIndex) const
{
    UserList* users = UserManager::GetLocalUsers(GetUserSystem());
    return users != nullptr && userIndex >= 0 && uint32_t(userIndex) < users->Count() ? (*users)[uint32_t(userIndex)]
                                                                                      : nullptr;
}

CWendralAnimatedScoreString* CWendral_MenuPage_SoloScore::ScoreString() const
{
    BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(parts_.scoreText);
    return overlay != nullptr && overlay->IsA(CWendralAnimatedScoreString::GetTypeId())
               ? static_cast<CWendralAnimatedScoreString*>(overlay)
               : nullptr;
}

int CWendral_MenuPage_SoloScore::HandleInput(CUser* controller, int32_t input, float value)
{
    // The first accept only hurries the score in.
    CWendralAnimatedScoreString* text = ScoreString();
    if (input == kLevelInputAccept && text != nullptr && text->animating) {
        text->FinishScoreAnimation();
        return 1;
    }
    return MenuPage::HandleInput(controller, input, value);
}

void CWendral_MenuPage_SoloScore::Enter(int flags)
{
    WorkOutResult();
    MenuPage::Enter(flags);
}

void CWendral_MenuPage_SoloScore::WorkOutResult()
{
    result_ = SoloScoreResult{};
    CWendralPlayer* player = ScorePlayer();
    result_.score = player != nullptr && player->score > 0 ? uint32_t(player->score) : 0;

    korvex::framework::menu::MenuPage* found = FindGamePage(menuSystem, kLevelSelectionPageId);
    if (found == nullptr || !found->IsA(CWendral_MenuPage_LevelSelection::GetTypeId())) {
        bkMessage("CWendral_MenuPage_SoloScore: no level selection page (%u), no result\n",
                  unsigned(kLevelSelectionPageId));
        return;
    }
    auto* levels = static_cast<CWendral_MenuPage_LevelSelection*>(found);
    result_.level = levels->CurrentLevelIndex();
    // The save block keeps 128 levels: a row past them has nowhere to keep its score.
    if (result_.level < 0 || result_.level >= kMaxLevelRows) {
        bkMessage("CWendral_MenuPage_SoloScore: level %d is outside 0-%d, nothing kept\n", int(result_.level),
                  int(kMaxLevelRows - 1));
        return;
    }
    result_.board = levels->CurrentLeaderboardId();
    result_.helmet = levels->LevelHelmetForScore(result_.level, result_.score);
    result_.speakerId = levels->LevelHelmetIcon(result_.level, result_.score);
    result_.helmetImage = levels->HelmetImage(result_.helmet);
    result_.done = true;

    SpeakerSoundEventData speaker;
    speaker.senderNode = node;
    speaker.speakerId = result_.speakerId;
    PostGameEvent("OnSpeakerSound", nullptr, &speaker);

    const int32_t userIndex = FirstActiveLocalUser(UserManager::GetLocalUsers(GetUserSystem()));
    CUser* user = PageUser(userIndex);
    if (GameSaveBlock* save = GameSaveSlot(userIndex)) {
        if (result_.score > save->BestScore(result_.level)) {
            save->SetBestScore(result_.level, result_.score);
            result_.bestRaised = true;
        }
    }

    korvex::framework::menu::MenuPage* worldsFound = FindGamePage(menuSystem, kWorldSelectionPageId);
    if (worldsFound != nullptr && worldsFound->IsA(CWendral_MenuPage_WorldLevelSelection::GetTypeId()))
        result_.unlockedWorld =
            static_cast<CWendral_MenuPage_WorldLevelSelection*>(worldsFound)->CheckWorldUnlock(&result_.unlockedCell);
    else
        bkMessage("CWendral_MenuPage_SoloScore: no world selection page (%u), no world unlock\n",
                  unsigned(kWorldSelectionPageId));

    // The score string appears part-way, then whole; the earned helmet between.
    PostGameEvent("OnPlayPartialScoreAnimation", nullptr, nullptr);
    ShowScore(parts_.scoreText, result_.score);
    ShowPicture(parts_.helmetPicture, result_.helmetImage);
    if (result_.helmet >= 0 && result_.helmet < kHelmetKinds)
        PostGameEvent(kHelmetAnimationEvents[result_.helmet], nullptr, nullptr);
    PostGameEvent("OnPlayFinalScoreAnimation", nullptr, nullptr);

    if (PlayerEventRelay* watcher = EventRelayOf(player)) {
        if (result_.helmet == kHelmetDiamond)
            watcher->CheckDiamondHelmet();
        watcher->CheckAllGold();
        watcher->CheckAllBronze();
    }

    if (result_.unlockedWorld >= 0) {
        WorldUnlockEventData unlock;
        unlock.node = node;
        unlock.userIndex = userIndex;
        unlock.world = result_.unlockedWorld;
        PostGameEvent("OnWorldUnlockPopUp", nullptr, &unlock);
    }

    posted_.score = float(result_.score);
    SendFrameworkEvent(EventSourceOnline, PostScoreRequest(user, BoardKeyAt(result_.board), &posted_));
    SendFrameworkEvent(EventSourceMainMenus, SaveGameRequest(user));
}
