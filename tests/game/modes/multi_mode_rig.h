#pragma once
// The multiplayer modes' rig: the player arena (our world writer's level, real players with
// real statistics) with up to four players played by the computer, a mode node of the chosen
// class with its designer record (criterion, timer text, ranking page, three announcer ids),
// the timer's string overlay, an end screen node and two pickups. The framework's event
// sources, the game's globals and the interface variables are the rig's own while it runs.
// The tests and the benchmark drive it.

#include "../../framework/base/heard_messages.h"
#include "../player/player_arena.h"
#include "engine/core/interface_variables.h"
#include "engine/overlays/string_overlay.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "game/modes/mode_ranking.h"
#include "game/modes/multi_end_screen.h"
#include "game/modes/multi_modes.h"
#include "game/objects/level_interactives.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/player_statistics.h"
#include "game/world/game_globals.h"

#include <memory>
#include <string>
#include <vector>

namespace resource_tests {
namespace multi_mode_rig {

using namespace player_arena;
using korvex::overlay::BehaviourStringOverlay;

constexpr int32_t kRigRankingPage = 46;
constexpr int32_t kRigLostLeadId = 31;
constexpr int32_t kRigLostSecondId = 32;
constexpr int32_t kRigLastToFirstId = 33;
constexpr float kRigFrame = 1.0f / 60.0f;

inline const char* const kHeroNames[kGamePlayerCount] = {"Hero", "Hero1", "Hero2", "Hero3"};

// What a level of the rig holds.
struct MultiLevel {
    // The mode node's behaviour class: CModeMultiDeathMatch or CModeMultiCollecte.
    std::string modeClass = CModeMultiDeathMatch::kClassName;
    int32_t players = kGamePlayerCount;
    int32_t criterion = 0;
    bool endScreen = false;
    // Moving nodes beside the play, for the benchmark.
    int32_t movingNodes = 0;
    // Without it the mode's node carries no designer record.
    bool modeRecord = true;
    // A string overlay "ObjectivePanel" for an objective page's panel.
    bool objectivePanel = false;
};

inline std::string DesignerClassOf(const std::string& modeClass)
{
    return modeClass == CModeMultiCollecte::kClassName ? kCollectClass : kDeathMatchClass;
}

inline std::u16string ShownText(const BehaviourStringOverlay* overlay)
{
    std::u16string shown;
    for (const char16_t* at = overlay != nullptr ? overlay->Text() : nullptr; at != nullptr && *at != 0; ++at)
        shown += *at;
    return shown;
}

// The events the modes post, in order: "OnSpeakerSound 31", "OnBecameFirst Hero2 0",
// "OnNotifyGameEnd", "OnTimerNearEnd".
class ModeEventLog {
public:
    ModeEventLog()
    {
        for (int i = 0; i < kEvents; ++i)
            SubscribeGameEvent(kNames[i], &slots_[i], &Heard, this);
    }
    ~ModeEventLog()
    {
        for (GameEventSubscription& slot : slots_)
            slot.Release();
    }
    ModeEventLog(const ModeEventLog&) = delete;
    ModeEventLog& operator=(const ModeEventLog&) = delete;

    std::vector<std::string> Of(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.compare(0, name.size(), name) == 0)
                out.push_back(line);
        return out;
    }

    CQWorldNode* modeNode = nullptr;
    CQWorldNode* heroes[kGamePlayerCount] = {};
    std::vector<std::string> lines;

private:
    static constexpr int kEvents = 5;
    static constexpr const char* kNames[kEvents] = {"OnSpeakerSound", "OnBecameFirst", "OnBecameSecond",
                                                    "OnNotifyGameEnd", "OnTimerNearEnd"};
    std::string NameOf(CQWorldNode* node) const
    {
        if (node != nullptr && node == modeNode)
            return "Mode";
        for (int i = 0; i < kGamePlayerCount; ++i)
            if (node != nullptr && node == heroes[i])
                return kHeroNames[i];
        return "?";
    }
    static void Heard(const char* eventName, const char*, const void* data, void* context)
    {
        auto* self = static_cast<ModeEventLog*>(context);
        std::string line = eventName;
        const std::string name = eventName;
        if (data == nullptr)
            line += " null";
        else if (name == "OnSpeakerSound") {
            const auto* d = static_cast<const SpeakerSoundEventData*>(data);
            line += " " + self->NameOf(d->senderNode) + " " + std::to_string(d->speakerId);
        } else if (name == "OnBecameFirst" || name == "OnBecameSecond") {
            const auto* d = static_cast<const PlaceEventData*>(data);
            line += " " + self->NameOf(d->playerNode) + " " + std::to_string(d->place);
        } else if (name == "OnTimerNearEnd") {
            line += " " + self->NameOf(static_cast<const ModeTimerEventData*>(data)->modeNode);
        } else {
            line += " " + self->NameOf(static_cast<const GameModeEventData*>(data)->modeNode);
        }
        self->lines.push_back(line);
    }
    GameEventSubscription slots_[kEvents];
};

class MultiModeRig : public PlayerArenaTest {
public:
    // Driven outside GoogleTest (the benchmark).
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }

protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CModeMultiDeathMatch>(CModeMultiDeathMatch::kClassName, 0);
        RegisterBehaviourClass<CModeMultiCollecte>(CModeMultiCollecte::kClassName, 0);
        RegisterBehaviourClass<CWendralEndMulti>(CWendralEndMulti::kClassName, 0);
        RegisterBehaviourClass<CPickUp>(CPickUp::kClassName, 0);
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        HashBehaviourKindTable();
        CreateFrameworkEventSources();
        savedSetup_ = GameSetup;
        savedMenu_ = GameMenu;
        savedStep_ = timedelta;
        savedVariables_ = g_interfaceVariables;
        variables_ = std::make_unique<CQInterfaceVariables>();
        g_interfaceVariables = variables_.get();
        timedelta = kRigFrame;
        GameType = kGameTypeMulti;
        ResetGameSetup();
        pauses_ = std::make_unique<framework_tests::Heard<PauseMenuRequestMessage>>(EventSourceSuspend);
    }
    void TearDown() override
    {
        pauses_.reset();
        log_.reset();
        if (world_ != nullptr) {
            Remove(world_);
            world_ = nullptr;
        }
        PlayerArenaTest::TearDown();
        DestroyFrameworkEventSources();
        g_interfaceVariables = savedVariables_;
        variables_.reset();
        GameSetup = savedSetup_;
        GameMenu = savedMenu_;
        timedelta = savedStep_;
    }

public:
    // Opens the level; the menus' choice of kind and objective is made before the start.
    void OpenLevel(const MultiLevel& level)
    {
        level_ = level;
        ArenaRecords records;
        records.extraPlayers = level.players - 1;
        const std::string designer = DesignerClassOf(level.modeClass);
        NodeRecord mode;
        mode.kind = "refpoint";
        mode.name = "Mode";
        mode.className = level.modeClass;
        mode.transformKind = 1;
        if (level.modeRecord)
            mode.instance = PlayerRecord(designer, "multi mode data", 6, [level](DesignerDataWriter& d) {
                d.Int(level.criterion).Hash(HashName("TimerText")).Int(0);
                d.Int(kRigRankingPage).Int(kRigLostLeadId).Int(kRigLostSecondId).Int(kRigLastToFirstId);
            });
        records.extraNodes.push_back(mode);
        records.extraRecords.push_back({"multi mode data", RefdWriter(HashName(designer.c_str()), 0)
                                                               .Field(HashName("m_Criterion"), kPropEnum)
                                                               .Field(HashName("m_TimerText"), kPropNode)
                                                               .Field(HashName("m_RankingPageId"), kPropInt32)
                                                               .Field(HashName("m_LostLeadSpeakerId"), kPropInt32)
                                                               .Field(HashName("m_LostSecondSpeakerId"), kPropInt32)
                                                               .Field(HashName("m_LastToFirstSpeakerId"), kPropInt32)
                                                               .Build()});
        NodeRecord text;
        text.kind = "stringoverlay";
        text.className = BehaviourStringOverlay::kClassName;
        text.name = "TimerText";
        text.transformKind = 1;
        test_support::OverlayRecord overlay;
        overlay.width = 80.0f;
        overlay.height = 40.0f;
        text.behaviourData = [overlay](DesignerDataWriter& d) {
            test_support::WriteStringOverlayData(d, overlay, test_support::StringOverlayRecord{});
        };
        records.extraNodes.push_back(text);
        if (level.objectivePanel) {
            NodeRecord panel = text;
            panel.name = "ObjectivePanel";
            records.extraNodes.push_back(panel);
        }
        if (level.endScreen) {
            NodeRecord end;
            end.kind = "refpoint";
            end.name = "EndScreen";
            end.className = CWendralEndMulti::kClassName;
            end.transformKind = 1;
            records.extraNodes.push_back(end);
        }
        for (int kind = 1; kind <= 2; ++kind) {
            NodeRecord pick = PlayerProp("Pick" + std::to_string(kind), "CPickUp", 300.0f * float(kind), 1000.0f);
            pick.instance = PlayerRecord("PickUp", "multi pickup data", 2,
                                         [kind](DesignerDataWriter& d) { d.Int(kind).Float(0.5f); });
            records.extraNodes.push_back(pick);
        }
        records.extraRecords.push_back({"multi pickup data", RefdWriter(HashName("PickUp"), 0)
                                                                 .Field(HashName("m_Kind"), kPropInt32)
                                                                 .Field(HashName("m_RespawnDelay"), kPropFloat)
                                                                 .Build()});
        for (int32_t i = 0; i < level.movingNodes; ++i)
            records.extraNodes.push_back(PlayerProp("Moving" + std::to_string(i), "", 100.0f + 80.0f * float(i), 900.0f));
        OpenArena(records);
        if (HasFatalFailure())
            return;
        modeNode_ = Named("Mode");
        ASSERT_NE(modeNode_, nullptr);
        CQBehaviour* behaviour = modeNode_->GetBehaviour(kBehaviourKindRefPoint);
        ASSERT_TRUE(behaviour != nullptr && behaviour->IsA(CWendralGameModeMulti::GetTypeId()));
        mode_ = static_cast<CWendralGameModeMulti*>(behaviour);
        ASSERT_TRUE(mode_->ready);
        for (int32_t i = 0; i < level.players; ++i) {
            CQBehaviour* prop = Named(kHeroNames[i])->GetBehaviour(kBehaviourKindProp);
            ASSERT_TRUE(prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()));
            heroes_[i] = static_cast<CWendralPlayer*>(prop);
            ASSERT_NE(StatisticsOf(heroes_[i]), nullptr);
        }
        for (int kind = 1; kind <= 2; ++kind)
            picks_[kind] =
                static_cast<CPickUp*>(Named(("Pick" + std::to_string(kind)).c_str())->GetBehaviour(kBehaviourKindProp));
        if (level.endScreen) {
            CQBehaviour* end = Named("EndScreen")->GetBehaviour(kBehaviourKindRefPoint);
            ASSERT_TRUE(end != nullptr && end->IsA(CWendralEndMulti::GetTypeId()));
            endScreen_ = static_cast<CWendralEndMulti*>(end);
        }
        log_ = std::make_unique<ModeEventLog>();
        log_->modeNode = modeNode_;
        for (int32_t i = 0; i < level.players; ++i)
            log_->heroes[i] = heroes_[i]->node;
    }
    // The menus' choice, then the game manager's start with the player table in index order.
    // With `play` every player is a computer player and joins the game; otherwise they stay
    // out of play, and only the rig's kills and pickups count.
    void StartGame(int32_t kind, int32_t objective, bool play = false)
    {
        GameMenu.multiModeKind = kind;
        GameMenu.objectiveValue = objective;
        GameStartRecord record;
        record.playerCount = level_.players;
        for (int32_t i = 0; i < level_.players; ++i) {
            SetComputerPlayer(i, play);
            record.teams[i] = i;
            record.playerNodes[i] = heroes_[i]->node;
        }
        record.playerNodeCount = level_.players;
        PostGameEvent("OnGameStart", nullptr, &record);
    }
    void Frame() { Step(); }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Step();
    }
    // The victim dies with the killer credited, as a deadly touch makes it.
    void Kill(int32_t killer, int32_t victim)
    {
        heroes_[victim]->creditedKiller = heroes_[killer];
        heroes_[victim]->Die();
        heroes_[victim]->dying = 0;
    }
    // As the collision response sends it.
    void PickUp(int32_t player, int kind)
    {
        PlayerMessage_PickedUp picked;
        picked.pickUp = picks_[kind];
        heroes_[player]->Post(&picked);
    }
    PlayerStatistics* Stats(int32_t player) const { return StatisticsOf(heroes_[player]); }
    // One frame of the book-keeping alone, as long as the caller says: the statistics age,
    // then the mode's ranking runs.
    void RankingFrame(float seconds)
    {
        for (int32_t i = 0; i < level_.players; ++i)
            Stats(i)->Update(seconds);
        mode_->ranking.Update(seconds);
    }
    BehaviourStringOverlay* TimerText() const
    {
        CQWorldNode* node = Named("TimerText");
        korvex::overlay::BehaviourOverlay* overlay = node != nullptr ? korvex::overlay::NodeOverlay(node) : nullptr;
        return overlay != nullptr && overlay->IsA(BehaviourStringOverlay::GetTypeId())
                   ? static_cast<BehaviourStringOverlay*>(overlay)
                   : nullptr;
    }
    std::vector<std::string> Lines() const { return log_->lines; }
    std::vector<std::string> Lines(const std::string& name) const { return log_->Of(name); }
    const std::vector<PauseMenuRequestMessage>& Pauses() const { return pauses_->messages; }
    CWendralGameModeMulti* Mode() const { return mode_; }

    MultiLevel level_;
    CQWorldNode* modeNode_ = nullptr;
    CWendralGameModeMulti* mode_ = nullptr;
    CWendralPlayer* heroes_[kGamePlayerCount] = {};
    CPickUp* picks_[3] = {};
    CWendralEndMulti* endScreen_ = nullptr;
    std::unique_ptr<ModeEventLog> log_;
    std::unique_ptr<framework_tests::Heard<PauseMenuRequestMessage>> pauses_;
    std::unique_ptr<CQInterfaceVariables> variables_;
    CQInterfaceVariables* savedVariables_ = nullptr;
    GameSetupTables savedSetup_ = {};
    GameMenuGlobals savedMenu_;
    float savedStep_ = 0.0f;
};

} // namespace multi_mode_rig
} // namespace resource_tests
