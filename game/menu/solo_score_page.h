#pragma once
// The solo score page: opened when a solo level is won, it takes player 0's score, asks the
// level selection page (54) for the level played, its board and the helmet the score earns,
// announces the helmet, raises the page user's best score when the new one is higher, has the
// world selection page (43) check for a world to unlock, runs the medal checks on the player's
// achievement watcher, posts the score to the level's board and asks for the save.
//
// Player 0 is the one the game start's player table names first; the page keeps its checked
// handle, so a player gone since reads as none (score 0).

#include "engine/core/node_reference.h"
#include "framework/menu/menu_page.h"
#include "framework/users/leaderboards.h"
#include "game/world/game_events.h"

#include <cstdint>

class CQResource;
class CUser;
class CWendralAnimatedScoreString;
class CWendralPlayer;

// What the page shows, when the designer data names it: the score text (an animated score string,
// or a plain string overlay that shows the score at once) and the helmet picture.
struct SoloScoreParts {
    CQWorldNode* scoreText = nullptr;
    CQWorldNode* helmetPicture = nullptr;
};

// What the last Enter worked out.
struct SoloScoreResult {
    bool done = false;  // the pages were found and the level could be read
    uint32_t score = 0;
    int32_t level = -1;
    int32_t board = 0;
    int32_t helmet = 4;
    int32_t speakerId = 0;
    CQResource* helmetImage = nullptr;
    bool bestRaised = false;
    int32_t unlockedWorld = -1;
    int32_t unlockedCell = 0;
};

class CWendral_MenuPage_SoloScore : public korvex::framework::menu::MenuPage {
public:
    static constexpr char kClassName[] = "CWendral_MenuPage_SoloScore";

    explicit CWendral_MenuPage_SoloScore(CQWorldNode* node);
    // Drops the game-start subscription.
    ~CWendral_MenuPage_SoloScore() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // Subscribes "OnGameStart" to learn player 0, then the page's own set-up.
    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    // Drops the game-start subscription, then the page's own shutdown.
    void Shutdown() override;
    // Works the level's result out (above), then the page's own entry.
    void Enter(int flags) override;
    // An accept while the score string still animates finishes it (and is used up).
    int HandleInput(CUser* controller, int32_t input, float value) override;

    void SetParts(const SoloScoreParts& parts) { parts_ = parts; }
    // Player 0, or null.
    CWendralPlayer* ScorePlayer() const;
    const SoloScoreResult& Result() const { return result_; }
    // The score text when it is the animated score string, else null.
    CWendralAnimatedScoreString* ScoreString() const;

private:
    void WorkOutResult();
    CUser* PageUser(int32_t userIndex) const;
    static void OnGameStart(const char* eventName, const char* parameter, const void* data, void* context);

    SoloScoreParts parts_;
    SoloScoreResult result_;
    CQCheckedNodeHandle player_ = kNoNodeHandle;
    GameEventSubscription gameStart_;
    // Posted by address; the post is heard before it returns.
    ScoreRecord posted_;
};
