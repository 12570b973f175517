#pragma once
// The multiplayer modes: the deathmatch (kind 0 against the clock, kind 1 to a frag limit)
// and the collect mode (kind 2 to a score, kind 3 to a number of pickups). The menus choose
// the kind and the objective value; the mode ranks the players every frame, ends the game when
// one reaches the objective (or the clock runs out), tells of the end with "OnNotifyGameEnd",
// opens the designer's ranking page and answers its "OnGameEnd" with the column to rank by.

#include "game/modes/mode_ranking.h"
#include "game/modes/mode_timer.h"
#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"

#include <cstdint>

class CWendralPlayer;

// The multiplayer mode kinds the menus choose.
constexpr int32_t kMultiModeTime = 0;
constexpr int32_t kMultiModeFrags = 1;
constexpr int32_t kMultiModePoints = 2;
constexpr int32_t kMultiModePickups = 3;

// The designer classes of the two modes' nodes.
constexpr char kDeathMatchClass[] = "ModeMultiDeathMatch";
constexpr char kCollectClass[] = "ModeMultiCollecte";
// The collect mode's criterion that shows pickups (any other shows the score).
constexpr int32_t kCollectShowsPickups = 1;
// The sort direction the ranking page is given: the highest value first.
constexpr int8_t kRankDescending = 1;
// The menu options of the ranking page's opening request.
constexpr uint32_t kRankingPageOptions = 1;

// "OnNotifyGameEnd": the mode's node.
struct GameModeEventData {
    CQWorldNode* modeNode = nullptr;
};

// The designer's values of a multiplayer mode's node.
struct MultiModeFields {
    // Collect: 1 shows the pickups taken, else the score.
    int32_t criterion = 0;
    // The string overlay that shows the time left (kind 0).
    CQWorldNode* timerText = nullptr;
    // The page the end of the game opens (0: none).
    int32_t rankingPage = 0;
    RankingAnnouncements announcements;
};

enum class MultiModeState : uint8_t { Waiting, Running, Ended };

class CWendralGameModeMulti : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CWendralGameModeMulti";
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    ~CWendralGameModeMulti() override;

    // Stage 2 reads the designer values and subscribes once.
    int Notify(CQMode_World* world, int stage) override;
    // The frame: the ranking, the clock, then the objective.
    void OnSectorUpdate() override;

    // Starts the game for the players of the start record's table (by their indices; without
    // a table, every registered player), of the kind and objective the menus chose, and shows
    // the objective page's panel.
    void Begin(const GameStartRecord* record);
    // Ends a running game once: the collect mode freezes every player's statistics; the
    // statistics' points take the scores; "OnNotifyGameEnd"; the ranking page opens.
    void EndGame();
    // Whether a player has reached the objective (never for the clock).
    bool ObjectiveReached() const;

    // The results record's column the ranking page ranks a kind by.
    static uint8_t RankColumnOf(int32_t kind);
    // The value a player has towards a kind's objective.
    static int32_t ObjectiveValueOf(const CWendralPlayer* player, int32_t kind);

    MultiModeFields fields;
    MultiModeRanking ranking;
    ModeTimer timer;
    MultiModeState state = MultiModeState::Waiting;
    int32_t kind = 0;
    int32_t objective = 1;
    uint32_t slotMask = 0;
    bool ready = false;

protected:
    CWendralGameModeMulti(CQWorldNode* node, const char* designerClass, int32_t firstKind);
    virtual bool FreezesAtEnd() const { return false; }

private:
    static void OnGameStart(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnGameEnd(const char* eventName, const char* parameter, const void* data, void* context);
    void SetUp();
    void ReadRecord();
    RankCriterion CriterionOfKind() const;

    const char* designerClass_;
    int32_t firstKind_;
    GameEventSubscription start_;
    GameEventSubscription end_;
    GameModeEventData endEvent_;
};

class CModeMultiDeathMatch : public CWendralGameModeMulti {
public:
    static constexpr char kClassName[] = "CModeMultiDeathMatch";
    explicit CModeMultiDeathMatch(CQWorldNode* node) : CWendralGameModeMulti(node, kDeathMatchClass, kMultiModeTime) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};

class CModeMultiCollecte : public CWendralGameModeMulti {
public:
    static constexpr char kClassName[] = "CModeMultiCollecte";
    explicit CModeMultiCollecte(CQWorldNode* node) : CWendralGameModeMulti(node, kCollectClass, kMultiModePoints) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

protected:
    bool FreezesAtEnd() const override { return true; }
};
