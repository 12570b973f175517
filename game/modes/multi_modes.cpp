#include "game/modes/multi_modes.h"

#include "engine/core/frame_loop.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "game/modes/game_mode_hooks.h"
#include "game/modes/objective_page.h"
#include "game/player/player_statistics.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_globals.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr uint32_t kAllSlots = (1u << kGamePlayerCount) - 1u;

CWendralPlayer* PlayerOfNode(CQWorldNode* node)
{
    CQBehaviour* prop = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

CQWorldNode* NodeField(CQEntityClass* record, const char* field, CQWorldNode* context)
{
    NodeValue value{0, 0, nullptr};
    if (!ReadDesignerField(record, HashName(field), kTypeNode, &value, sizeof value))
        return nullptr;
    CQWorldNode* node = DesignerNodeOf(&value, context);
    return node != nullptr && !node->IsNone() ? node : nullptr;
}

void IntField(CQEntityClass* record, const char* field, int32_t* out)
{
    ReadDesignerField(record, HashName(field), kTypeInt32, out, sizeof *out);
}

} // namespace

CWendralGameModeMulti::CWendralGameModeMulti(CQWorldNode* owner, const char* designerClass, int32_t firstKind)
    : CWendralBehaviour(owner), kind(firstKind), designerClass_(designerClass), firstKind_(firstKind)
{
}

CWendralGameModeMulti::~CWendralGameModeMulti()
{
    start_.Release();
    end_.Release();
}

uint32_t CWendralGameModeMulti::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralGameModeMulti::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CWendralGameModeMulti::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == 2 && !ready)
        SetUp();
    return result;
}

void CWendralGameModeMulti::ReadRecord()
{
    fields = MultiModeFields{};
    CQEntityClass* record = DesignerRecordOf(this, HashName(designerClass_));
    if (record == nullptr)
        return;
    if (!ReadDesignerField(record, HashName("m_Criterion"), kTypeEnum, &fields.criterion, sizeof fields.criterion))
        IntField(record, "m_Criterion", &fields.criterion);
    fields.timerText = NodeField(record, "m_TimerText", node);
    IntField(record, "m_RankingPageId", &fields.rankingPage);
    IntField(record, "m_LostLeadSpeakerId", &fields.announcements.lostLead);
    IntField(record, "m_LostSecondSpeakerId", &fields.announcements.lostSecond);
    IntField(record, "m_LastToFirstSpeakerId", &fields.announcements.lastToFirst);
}

void CWendralGameModeMulti::SetUp()
{
    ready = true;
    ReadRecord();
    SubscribeGameEvent("OnGameStart", &start_, &OnGameStart, this);
    SubscribeGameEvent("OnGameEnd", &end_, &OnGameEnd, this);
}

RankCriterion CWendralGameModeMulti::CriterionOfKind() const
{
    switch (kind) {
    case kMultiModePoints:
        return RankCriterion::Points;
    case kMultiModePickups:
        return RankCriterion::Pickups;
    default:
        return RankCriterion::Frags;
    }
}

void CWendralGameModeMulti::Begin(const GameStartRecord* record)
{
    kind = GameMenu.multiModeKind;
    if (kind != firstKind_ && kind != firstKind_ + 1) {
        bkMessage("%s::Begin: mode kind %d is not one of this mode's (%d, %d); %d is played\n", designerClass_,
                  int(kind), int(firstKind_), int(firstKind_ + 1), int(firstKind_));
        kind = firstKind_;
    }
    objective = GameMenu.objectiveValue;
    if (objective <= 0) {
        bkMessage("%s::Begin: objective %d is taken as 1\n", designerClass_, int(objective));
        objective = 1;
    }
    slotMask = 0;
    const int32_t listed = record != nullptr ? record->playerNodeCount : 0;
    for (int32_t i = 0; i < listed && i < kGamePlayerCount; ++i) {
        CWendralPlayer* player = PlayerOfNode(GameStartPlayerNode(record, i));
        if (player == nullptr)
            continue;
        const int32_t index = player->PlayerIndex();
        if (index < 0 || index >= kGamePlayerCount) {
            bkMessage("%s::Begin: player index %d is outside 0-3; the player is not ranked\n", designerClass_,
                      int(index));
            continue;
        }
        slotMask |= 1u << index;
    }
    if (listed <= 0)
        for (int32_t i = 0; i < kGamePlayerCount; ++i)
            if (WendralPlayerAt(i) != nullptr)
                slotMask |= 1u << i;
    ranking.Begin(node, slotMask & kAllSlots, CriterionOfKind(), fields.announcements);
    if (kind == kMultiModeTime)
        timer.Start(node, fields.timerText, float(objective));
    else
        timer.Stop();
    state = MultiModeState::Running;
    // The round's objective shows on the objective page's panel while the round begins.
    ShowObjectivePanel();
}

int32_t CWendralGameModeMulti::ObjectiveValueOf(const CWendralPlayer* player, int32_t modeKind)
{
    if (player == nullptr)
        return 0;
    const PlayerStatistics* statistics = StatisticsOf(player);
    switch (modeKind) {
    case kMultiModeFrags:
        return statistics != nullptr ? statistics->block.frags : 0;
    case kMultiModePoints:
        return player->score;
    case kMultiModePickups:
        return statistics != nullptr ? statistics->block.pickupsTaken : 0;
    default:
        return 0;
    }
}

bool CWendralGameModeMulti::ObjectiveReached() const
{
    if (state != MultiModeState::Running || kind == kMultiModeTime)
        return false;
    for (int32_t slot = 0; slot < kGamePlayerCount; ++slot)
        if ((slotMask & (1u << slot)) != 0 && ObjectiveValueOf(WendralPlayerAt(slot), kind) >= objective)
            return true;
    return false;
}

void CWendralGameModeMulti::OnSectorUpdate()
{
    CWendralBehaviour::OnSectorUpdate();
    if (state != MultiModeState::Running)
        return;
    ranking.Update(timedelta);
    const bool timeUp = kind == kMultiModeTime && timer.Step(timedelta);
    if (timeUp || ObjectiveReached())
        EndGame();
}

void CWendralGameModeMulti::EndGame()
{
    if (state != MultiModeState::Running)
        return;
    state = MultiModeState::Ended;
    ranking.Stop();
    timer.Stop();
    for (int32_t slot = 0; slot < kGamePlayerCount; ++slot) {
        CWendralPlayer* player = WendralPlayerAt(slot);
        PlayerStatistics* statistics = StatisticsOf(player);
        if ((slotMask & (1u << slot)) == 0 || statistics == nullptr)
            continue;
        statistics->block.points = player->score;
        if (FreezesAtEnd())
            statistics->frozen = 1;
    }
    endEvent_.modeNode = node;
    PostGameEvent("OnNotifyGameEnd", nullptr, &endEvent_);
    // An online game ends with the round: the online layer takes its session back to the lobby
    // (the host) or out of it (a guest). Offline this asks nothing.
    EndOnlineGame();
    if (fields.rankingPage <= 0) {
        bkMessage("%s::EndGame: no ranking page to open\n", designerClass_);
        return;
    }
    SendFrameworkEvent(EventSourceSuspend,
                       PauseMenuRequestMessage(1, nullptr, fields.rankingPage, kRankingPageOptions));
}

uint8_t CWendralGameModeMulti::RankColumnOf(int32_t modeKind)
{
    switch (modeKind) {
    case kMultiModePoints:
        return kRankByScore;
    case kMultiModePickups:
        return kRankByPickups;
    default:
        return kRankByFrags;
    }
}

void CWendralGameModeMulti::OnGameStart(const char*, const char*, const void* data, void* context)
{
    static_cast<CWendralGameModeMulti*>(context)->Begin(static_cast<const GameStartRecord*>(data));
}

// The players write their own rows into the record; the mode says how the page ranks them.
void CWendralGameModeMulti::OnGameEnd(const char*, const char*, const void* data, void* context)
{
    auto* self = static_cast<CWendralGameModeMulti*>(context);
    if (data == nullptr || self->state == MultiModeState::Waiting)
        return;
    auto* record = static_cast<GameEndResultsRecord*>(const_cast<void*>(data));
    record->rankColumn = RankColumnOf(self->kind);
    record->sortDirection = kRankDescending;
}

uint32_t CModeMultiDeathMatch::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CModeMultiDeathMatch::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralGameModeMulti::IsA(typeId);
}

uint32_t CModeMultiCollecte::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CModeMultiCollecte::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralGameModeMulti::IsA(typeId);
}
