#pragma once
// The game's leaderboards: the board table in registration order (a board's index is its
// place in it), the questions the leaderboard display asks, the statistics component that
// posts scores through the online layer, and the board and filter selection of one display.

#include "framework/menu/flow_components_stand_in.h"
#include "maths/typed_message.h"

#include <cstdint>

class CMessageDispatcher;
class CUser;
class Delegate;
class UserProfile;

constexpr uint32_t kBoardColumnLimit = 4;

struct LeaderboardColumn {
    uint32_t id = 0;
    uint32_t kind = 0;
};

struct LeaderboardBoard {
    uint32_t key = 0;
    uint32_t columnCount = 0;
    LeaderboardColumn columns[kBoardColumnLimit];
};

// Appends a board (at most four columns kept); nothing while leaderboards are disabled. The
// first registration reserves room for `count` boards.
void RegisterLeaderboard(uint32_t count, uint32_t key, uint32_t columnCount, const LeaderboardColumn* columns);
// The first board with the key; -1 when there is none.
int32_t BoardIndexOfKey(uint32_t key);
// The key of the board at the index; 0 outside the table.
uint32_t BoardKeyAt(int32_t index);
uint32_t RegisteredBoardCount();
const LeaderboardBoard* BoardAt(int32_t index);
void FreeBoardTable();

// 0 with leaderboards disabled or without the online layer's statistics; else the boards the
// online layer knows, or with availableOnly 1 those not marked unavailable.
int32_t CountBoards(int32_t availableOnly);
// The profile of the first local user whose profile reports online state 2; null when none.
UserProfile* FirstOnlineProfile();
int32_t AreStatsAvailable();

// What the game posts (on EventSourceOnline): a score for a user's board.
struct ScoreRecord {
    float score = 0.0f;
};
class PostScoreRequest : public TypedDelegate<PostScoreRequest> {
public:
    PostScoreRequest(CUser* u, uint32_t k, const ScoreRecord* r) : user(u), key(k), record(r) {}
    CUser* user;
    uint32_t key;
    const ScoreRecord* record;
};

// Made by the flow's components while leaderboards are enabled. Hears the mode-change steps,
// the score requests and the recording switch.
class StatisticsComponent : public FlowComponent {
public:
    static constexpr uint8_t kFlagRecordingSuspended = 0x1;

    // Subscribes and calls the game's init callback.
    StatisticsComponent();
    // Shuts the online statistics down, calls the game's shutdown callback, leaves the channels
    // and frees the board table.
    ~StatisticsComponent() override;
    StatisticsComponent(const StatisticsComponent&) = delete;
    StatisticsComponent& operator=(const StatisticsComponent&) = delete;

    // Posts the score when recording runs and the user is online; a key no board has is
    // dropped with a message.
    void PostScore(CUser* user, uint32_t key, const ScoreRecord* record);
    uint8_t Flags() const { return flags_; }

private:
    static void OnStep(const Delegate* message, void* context);
    static void OnPostScore(const Delegate* message, void* context);
    static void OnSuspend(const Delegate* message, void* context);

    CMessageDispatcher* listener_ = nullptr;
    uint8_t flags_ = 0;
};

// The board and filter one leaderboard display shows. Filters take 0, 1 and 2.
class LeaderboardSelection {
public:
    int32_t NextFilter();
    int32_t PreviousFilter();
    // The next (previous) board the online layer does not mark unavailable, wrapping; when a
    // whole cycle finds none the board stays where it was.
    int32_t NextBoard();
    int32_t PreviousBoard();

    int32_t filter = 1;
    int32_t board = 0;
    int32_t previousFilter = 1;
    int32_t previousBoard = 0;

private:
    int32_t Step(int32_t direction);
};
