#include "game/modes/solo_modes.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/menu/main_menu_system.h"
#include "game/menu/level_selection_page.h"
#include "game/modes/game_mode_hooks.h"
#include "game/modes/objective_page.h"
#include "game/objects/level_interactives.h"
#include "game/player/player_statistics.h"
#include "game/player/trick.h"
#include "game/player/trick_definition.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_globals.h"
#include "game/world/game_save_block.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>

namespace {

constexpr int kStageBuild = 2;
constexpr int32_t kNoModeInformation = 16;

CWendralPlayer* PlayerOnNode(CQWorldNode* node)
{
    CQBehaviour* prop = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

bool ReadInt(CQEntityClass* record, const char* field, int32_t* out)
{
    return record != nullptr && ReadDesignerField(record, HashName(field), kTypeInt32, out, sizeof *out);
}

CQWorldNode* ReadNode(CQEntityClass* record, const char* field, CQWorldNode* context)
{
    if (record == nullptr)
        return nullptr;
    PropertyRef ref = PropertyRef::Init();
    if (record->FindProperty(HashName(field), &ref) == 0 || ref.indirect != 0 || ref.type.typeHash != kTypeNode)
        return nullptr;
    return DesignerNodeOf(ref.address, context);
}

// Every behaviour of the kind and class on the world's nodes, at most `capacity` of them
// (one message for the ones left over); the count kept.
template <class T>
int32_t GatherBehaviours(CQMode_World* world, uint8_t kind, T** out, int32_t capacity, const char* modeName)
{
    int32_t count = 0;
    int32_t leftOver = 0;
    for (uint32_t s = 0; world != nullptr && s < world->SectorCount(); ++s) {
        CQSector* sector = world->SectorAt(s);
        for (int list = 0; sector != nullptr && list < kSectorListCount; ++list) {
            for (CQNodeHandle at = sector->FirstHandleInList(list, kNoNode, 0); !at.IsNone();
                 at = sector->NextHandleInList(list, at)) {
                CQWorldNode* node = at.Resolve();
                if (node == nullptr)
                    break;
                CQBehaviour* behaviour = node->GetBehaviour(kind);
                if (behaviour == nullptr || !behaviour->IsA(T::GetTypeId()))
                    continue;
                if (count < capacity)
                    out[count++] = static_cast<T*>(behaviour);
                else
                    ++leftOver;
            }
        }
    }
    if (leftOver > 0)
        bkMessage("%s: the level holds %d more objects than the %d the mode counts; they do not count\n", modeName,
                  int(leftOver), int(capacity));
    return count;
}

// The score page or the retry page, opened through the pause handling.
void OpenEndPage(int32_t pageId, const char* what)
{
    if (pageId == 0 || pageId == kNoPageId) {
        bkMessage("CWendralGameModeSoloGeneric: the mode names no %s page; none opens\n", what);
        return;
    }
    SendFrameworkEvent(EventSourceSuspend, PauseMenuRequestMessage(1, nullptr, pageId, 1));
}

} // namespace

// ---- the base --------------------------------------------------------------------------------

CWendralGameModeSoloGeneric::~CWendralGameModeSoloGeneric()
{
    startSubscription_.Release();
}

uint32_t CWendralGameModeSoloGeneric::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralGameModeSoloGeneric::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CWendralGameModeSoloGeneric::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == kStageBuild) {
        ReadFields();
        SubscribeGameEvent("OnGameStart", &startSubscription_, &CWendralGameModeSoloGeneric::OnGameStart, this);
    }
    return result;
}

void CWendralGameModeSoloGeneric::ReadFields()
{
    CQEntityClass* record = GetEntityInstance(true);
    int32_t target = 1;
    ReadInt(record, "m_Target", &target);
    if (target <= 0) {
        bkMessage("CWendralGameModeSoloGeneric: target %d is taken as 1\n", int(target));
        target = 1;
    }
    values_[ProgressSlot()] = 0;
    values_[1 - ProgressSlot()] = target;
    ReadInt(record, "m_ScorePageId", &scorePageId_);
    ReadInt(record, "m_RetryPageId", &retryPageId_);
    ReadInt(record, "m_ModeInformation", &modeInformation_);
    ReadModeFields(record);
}

void CWendralGameModeSoloGeneric::OnGameStart(const char*, const char*, const void* data, void* context)
{
    if (auto* self = static_cast<CWendralGameModeSoloGeneric*>(context))
        self->Start(static_cast<const GameStartRecord*>(data));
}

void CWendralGameModeSoloGeneric::Start(const GameStartRecord* record)
{
    if (outcome_ != SoloOutcome::kWaiting)
        return;
    player_ = record != nullptr ? PlayerOnNode(GameStartPlayerNode(record, 0)) : nullptr;
    if (player_ == nullptr)
        player_ = WendralPlayerAt(0);
    if (player_ == nullptr) {
        bkMessage("%s: the game started without player 0; the mode does not run\n", kClassName);
        return;
    }
    StartMode();
    SetProgress(0);
    outcome_ = SoloOutcome::kPlaying;
    if (modeInformation_ != kNoModeInformation)
        ShowSoloObjective(modeInformation_, Target(), nullptr);
}

bool CWendralGameModeSoloGeneric::Won()
{
    return Progress() >= Target();
}

void CWendralGameModeSoloGeneric::OnSectorUpdate()
{
    CWendralBehaviour::OnSectorUpdate();
    if (outcome_ != SoloOutcome::kPlaying || player_ == nullptr)
        return;
    SetProgress(MeasureProgress());
    if (Won())
        EndWon();
    else if (player_->lives <= 0)
        EndLost();
}

void CWendralGameModeSoloGeneric::EndWon()
{
    outcome_ = SoloOutcome::kWon;
    event_.modeNode = node;
    PostGameEvent("OnLevelComplete", nullptr, &event_);
    CWendralEndSolo::LevelWon();
    // A level played in an online game ends that game with it; offline this asks nothing.
    EndOnlineGame();
    OpenEndPage(scorePageId_, "score");
}

void CWendralGameModeSoloGeneric::EndLost()
{
    outcome_ = SoloOutcome::kLost;
    results_ = GameEndResultsRecord{};
    results_.rankColumn = kRankByScore;
    results_.sortDirection = 1;
    // The players write their own rows; a lost level saves nothing.
    PostGameEvent("OnGameEnd", nullptr, &results_);
    EndOnlineGame();
    OpenEndPage(retryPageId_, "retry");
}

// ---- the eight goals -----------------------------------------------------------------------

#define WENDRAL_SOLO_TYPE(Class)                                                                                       \
    uint32_t Class::GetTypeId()                                                                                        \
    {                                                                                                                  \
        static const uint32_t id = HashName(kClassName);                                                               \
        return id;                                                                                                     \
    }                                                                                                                  \
    bool Class::IsA(uint32_t typeId) const                                                                             \
    {                                                                                                                  \
        return typeId == GetTypeId() || CWendralGameModeSoloGeneric::IsA(typeId);                                      \
    }
WENDRAL_SOLO_TYPE(CWendralGameModeSoloMakeScore)
WENDRAL_SOLO_TYPE(CWendralGameModeSoloMakeFrag)
WENDRAL_SOLO_TYPE(CWendralGameModeSoloCollectPickup)
WENDRAL_SOLO_TYPE(CWendralGameModeSoloActivateBreakable)
WENDRAL_SOLO_TYPE(CWendralGameModeSoloActivateSwitch)
WENDRAL_SOLO_TYPE(CWendralGameModeSoloBreaker)
WENDRAL_SOLO_TYPE(CWendralGameModeSoloSurvival)
WENDRAL_SOLO_TYPE(CWendralGameModeSoloTricks)
#undef WENDRAL_SOLO_TYPE

int32_t CWendralGameModeSoloMakeScore::MeasureProgress()
{
    return Player()->score;
}

int32_t CWendralGameModeSoloMakeFrag::MeasureProgress()
{
    const PlayerStatistics* statistics = StatisticsOf(Player());
    return statistics != nullptr ? statistics->block.frags : 0;
}

void CWendralGameModeSoloCollectPickup::ReadModeFields(CQEntityClass* record)
{
    criterion_ = 0;
    if (record != nullptr && !ReadDesignerField(record, HashName("m_Criterion"), kTypeEnum, &criterion_, sizeof criterion_))
        ReadDesignerField(record, HashName("m_Criterion"), kTypeInt32, &criterion_, sizeof criterion_);
}

int32_t CWendralGameModeSoloCollectPickup::MeasureProgress()
{
    const PlayerStatistics* statistics = StatisticsOf(Player());
    return statistics != nullptr ? statistics->block.pickupsTaken : 0;
}

void CWendralGameModeSoloActivateBreakable::StartMode()
{
    count_ = GatherBehaviours(node != nullptr ? node->GetWorld() : nullptr, kBehaviourKindProp, objects_,
                              kSoloCountedObjects, kClassName);
}

int32_t CWendralGameModeSoloActivateBreakable::MeasureProgress()
{
    int32_t destroyed = 0;
    for (int32_t i = 0; i < count_; ++i)
        destroyed += objects_[i]->RemainingHitPoints() <= 0 ? 1 : 0;
    return destroyed;
}

void CWendralGameModeSoloActivateSwitch::StartMode()
{
    CQMode_World* world = node != nullptr ? node->GetWorld() : nullptr;
    switchCount_ = GatherBehaviours(world, kBehaviourKindProp, switches_, kSoloCountedObjects, kClassName);
    for (int32_t i = 0; i < switchCount_; ++i)
        lastState_[i] = switches_[i]->state;
    mecaCount_ = GatherBehaviours(world, kBehaviourKindRefPoint, mecas_, kSoloCountedObjects, kClassName);
    for (int32_t i = 0; i < mecaCount_; ++i)
        mecaStart_[i] = mecas_[i]->activations;
    toggles_ = 0;
}

int32_t CWendralGameModeSoloActivateSwitch::MeasureProgress()
{
    // Each activation turns a switch over: a change of state since the last frame is one.
    for (int32_t i = 0; i < switchCount_; ++i) {
        if (switches_[i]->state != lastState_[i]) {
            lastState_[i] = switches_[i]->state;
            ++toggles_;
        }
    }
    int32_t activations = toggles_;
    for (int32_t i = 0; i < mecaCount_; ++i)
        activations += mecas_[i]->activations - mecaStart_[i];
    return activations;
}

void CWendralGameModeSoloBreaker::StartMode()
{
    count_ = GatherBehaviours(node != nullptr ? node->GetWorld() : nullptr, kBehaviourKindProp, bricks_,
                              kSoloCountedObjects, kClassName);
}

int32_t CWendralGameModeSoloBreaker::MeasureProgress()
{
    int32_t broken = 0;
    for (int32_t i = 0; i < count_; ++i)
        broken += bricks_[i]->lifePoints <= 0 ? 1 : 0;
    return broken;
}

void CWendralGameModeSoloSurvival::ReadModeFields(CQEntityClass* record)
{
    duration_ = kSurvivalDefaultSeconds;
    if (record != nullptr)
        ReadDesignerField(record, HashName("m_Duration"), kTypeFloat, &duration_, sizeof duration_);
    timerText_ = ReadNode(record, "m_TimerText", node);
}

void CWendralGameModeSoloSurvival::StartMode()
{
    runOut_ = false;
    timer_.Start(node, timerText_, duration_);
}

int32_t CWendralGameModeSoloSurvival::MeasureProgress()
{
    if (timer_.Step(timedelta))
        runOut_ = true;
    return 0;
}

bool CWendralGameModeSoloSurvival::Won()
{
    return runOut_ && Player()->lives > 0;
}

CWendralGameModeSoloTricks::~CWendralGameModeSoloTricks()
{
    trickSubscription_.Release();
}

void CWendralGameModeSoloTricks::ReadModeFields(CQEntityClass* record)
{
    int32_t count = 0;
    ReadInt(record, "m_TrickCount", &count);
    if (count < 0 || count > kSoloTrickSlots) {
        bkMessage("%s: %d tricks asked, the list holds 0 to %d; %d are kept\n", kClassName, int(count),
                  int(kSoloTrickSlots), int(std::clamp(count, 0, kSoloTrickSlots)));
        count = std::clamp(count, 0, kSoloTrickSlots);
    }
    trickCount_ = count;
    // The list is the goal: the level is won after its last trick.
    SetTarget(std::max(count, 1));
    for (int32_t i = 0; i < kSoloTrickSlots; ++i) {
        char field[16] = "m_Trick0";
        field[7] = char('0' + i);
        tricks_[i] = -1;
        if (i < count)
            ReadInt(record, field, &tricks_[i]);
    }
    nextIndex_ = 0;
}

void CWendralGameModeSoloTricks::StartMode()
{
    nextIndex_ = 0;
    SubscribeGameEvent("OnPlayerTrick", &trickSubscription_, &CWendralGameModeSoloTricks::OnPlayerTrick, this);
}

int32_t CWendralGameModeSoloTricks::MeasureProgress()
{
    return nextIndex_;
}

void CWendralGameModeSoloTricks::OnPlayerTrick(const char*, const char*, const void* data, void* context)
{
    auto* self = static_cast<CWendralGameModeSoloTricks*>(context);
    const auto* trick = static_cast<const TrickEventData*>(data);
    if (self == nullptr || trick == nullptr || self->Outcome() != SoloOutcome::kPlaying || self->Player() == nullptr)
        return;
    if (trick->playerNode != self->Player()->node || trick->detector == nullptr || self->nextIndex_ >= self->trickCount_)
        return;
    const TrickDefinition* definition = trick->detector->GetDefinition();
    if (definition != nullptr && definition->id == self->tricks_[self->nextIndex_])
        ++self->nextIndex_;
}

// ---- the end of a won level ----------------------------------------------------------------

bool CWendralEndSolo::LevelWon(MenuSystem* system)
{
    if (system == nullptr) {
        MainMenuSystem* mainMenus = MainMenuSystem::Instance();
        system = mainMenus != nullptr ? mainMenus->Menus() : nullptr;
    }
    return LevelWonOn(FindLevelSelectionPage(system));
}

bool CWendralEndSolo::LevelWonOn(CWendral_MenuPage_LevelSelection* page)
{
    const int32_t level = CurrentLevelIndex();
    if (level < 0 || level >= kSaveLevelRecordCount) {
        bkMessage("CWendralEndSolo::LevelWon: level %d is not one of the %d level rows; nothing is unlocked\n",
                  int(level), int(kSaveLevelRecordCount));
        return false;
    }
    if (page == nullptr) {
        bkMessage("CWendralEndSolo::LevelWon: the menus hold no level selection page (id %u); nothing is unlocked\n",
                  unsigned(kLevelSelectionPageId));
        return false;
    }
    page->UnlockNextLevel();
    return true;
}
