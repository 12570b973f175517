#pragma once
// The solo game modes: logic behaviours (kind 31) on a level's mode node, one class per goal,
// over one base that watches player 0 from the game start to the end of the level. Each frame
// the mode measures player 0's progress; at the target the level is won ("OnLevelComplete",
// the next level of the sequence unlocked, the score page opened), with no lives left it is
// lost ("OnGameEnd" with the mode's results, the retry page opened, nothing saved). The solo
// HUDs read the progress, the target, the collect criterion and the tricks list.
//
// Designer fields of every solo mode's record (missing ones keep their defaults):
//   m_Target (Int32, 1; 0 or less is taken as 1), m_ScorePageId and m_RetryPageId (Int32, 1:
//   no page), m_ModeInformation (Int32, 16: none; the objective page's description);
// the collect mode's m_Criterion (Enum or Int32, 0); Survival's m_Duration (Float seconds, 60)
// and m_TimerText (Node: the string overlay of the time left); the tricks mode's m_TrickCount
// (Int32, 0 to 8) and m_Trick0 to m_Trick7 (Int32 trick ids).

#include "game/modes/mode_timer.h"
#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"

#include <cstdint>

class CBreakableObject;
class CBreakerBrick;
class CMecaSwitchObject;
class CSwitchObject;
class CWendralPlayer;
class CWendral_MenuPage_LevelSelection;
class MenuSystem;
struct GameStartRecord;
struct TrickEventData;

enum class SoloOutcome : int32_t { kWaiting = 0, kPlaying, kWon, kLost };

// "OnLevelComplete": the mode's node.
struct SoloModeEventData {
    CQWorldNode* modeNode = nullptr;
};

// The page id that names no page.
constexpr int32_t kNoPageId = 1;
constexpr int32_t kSoloTrickSlots = 8;
// Most objects of one kind a mode counts.
constexpr int32_t kSoloCountedObjects = 64;
constexpr float kSurvivalDefaultSeconds = 60.0f;

class CWendralGameModeSoloGeneric : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CWendralGameModeSoloGeneric";
    explicit CWendralGameModeSoloGeneric(CQWorldNode* node) : CWendralBehaviour(node) {}
    ~CWendralGameModeSoloGeneric() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // Stage 2: the designer fields and the "OnGameStart" subscription.
    int Notify(CQMode_World* world, int stage) override;
    // While playing: the progress measured, then the end of the level when it has come.
    void OnSectorUpdate() override;

    // What the solo HUDs read.
    int32_t Progress() const { return values_[ProgressSlot()]; }
    int32_t Target() const { return values_[1 - ProgressSlot()]; }
    // The two values in the mode's own order (the breaker mode keeps its target first).
    const int32_t* Values() const { return values_; }

    SoloOutcome Outcome() const { return outcome_; }
    CWendralPlayer* Player() const { return player_; }
    int32_t ScorePageId() const { return scorePageId_; }
    int32_t RetryPageId() const { return retryPageId_; }
    int32_t ModeInformation() const { return modeInformation_; }
    const GameEndResultsRecord& Results() const { return results_; }

    // The start of the game: player 0 from the record, the mode's own set-up, the objective
    // page; then playing.
    void Start(const GameStartRecord* record);

protected:
    // 0 when the progress comes first in the values, 1 when the target does.
    virtual int32_t ProgressSlot() const { return 0; }
    // The mode's set-up at the game start (objects gathered, timer started).
    virtual void StartMode() {}
    // Player 0's progress now (player 0 is there).
    virtual int32_t MeasureProgress() = 0;
    // Whether the level is won this frame, the progress measured (default: progress >= target).
    virtual bool Won();
    virtual void ReadModeFields(CQEntityClass* /*record*/) {}

    void SetProgress(int32_t value) { values_[ProgressSlot()] = value; }
    void SetTarget(int32_t value) { values_[1 - ProgressSlot()] = value; }

private:
    static void OnGameStart(const char* eventName, const char* parameter, const void* data, void* context);
    void ReadFields();
    void EndWon();
    void EndLost();

    int32_t values_[2] = {0, 1};
    int32_t scorePageId_ = kNoPageId;
    int32_t retryPageId_ = kNoPageId;
    int32_t modeInformation_ = 16;
    SoloOutcome outcome_ = SoloOutcome::kWaiting;
    CWendralPlayer* player_ = nullptr;
    GameEventSubscription startSubscription_;
    SoloModeEventData event_;
    GameEndResultsRecord results_;
};

class CWendralGameModeSoloMakeScore : public CWendralGameModeSoloGeneric {
public:
    static constexpr char kClassName[] = "CWendralGameModeSoloMakeScore";
    using CWendralGameModeSoloGeneric::CWendralGameModeSoloGeneric;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

protected:
    int32_t MeasureProgress() override;
};

class CWendralGameModeSoloMakeFrag : public CWendralGameModeSoloGeneric {
public:
    static constexpr char kClassName[] = "CWendralGameModeSoloMakeFrag";
    using CWendralGameModeSoloGeneric::CWendralGameModeSoloGeneric;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

protected:
    int32_t MeasureProgress() override;
};

class CWendralGameModeSoloCollectPickup : public CWendralGameModeSoloGeneric {
public:
    static constexpr char kClassName[] = "CWendralGameModeSoloCollectPickup";
    using CWendralGameModeSoloGeneric::CWendralGameModeSoloGeneric;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // What the collect HUD counts by (kept as the designer gives it).
    int32_t Criterion() const { return criterion_; }

protected:
    int32_t MeasureProgress() override;
    void ReadModeFields(CQEntityClass* record) override;

private:
    int32_t criterion_ = 0;
};

class CWendralGameModeSoloActivateBreakable : public CWendralGameModeSoloGeneric {
public:
    static constexpr char kClassName[] = "CWendralGameModeSoloActivateBreakable";
    using CWendralGameModeSoloGeneric::CWendralGameModeSoloGeneric;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

protected:
    void StartMode() override;
    int32_t MeasureProgress() override;

private:
    CBreakableObject* objects_[kSoloCountedObjects] = {};
    int32_t count_ = 0;
};

class CWendralGameModeSoloActivateSwitch : public CWendralGameModeSoloGeneric {
public:
    static constexpr char kClassName[] = "CWendralGameModeSoloActivateSwitch";
    using CWendralGameModeSoloGeneric::CWendralGameModeSoloGeneric;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

protected:
    void StartMode() override;
    int32_t MeasureProgress() override;

private:
    CSwitchObject* switches_[kSoloCountedObjects] = {};
    int32_t lastState_[kSoloCountedObjects] = {};
    int32_t switchCount_ = 0;
    CMecaSwitchObject* mecas_[kSoloCountedObjects] = {};
    int32_t mecaStart_[kSoloCountedObjects] = {};
    int32_t mecaCount_ = 0;
    int32_t toggles_ = 0;
};

class CWendralGameModeSoloBreaker : public CWendralGameModeSoloGeneric {
public:
    static constexpr char kClassName[] = "CWendralGameModeSoloBreaker";
    using CWendralGameModeSoloGeneric::CWendralGameModeSoloGeneric;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

protected:
    int32_t ProgressSlot() const override { return 1; }
    void StartMode() override;
    int32_t MeasureProgress() override;

private:
    CBreakerBrick* bricks_[kSoloCountedObjects] = {};
    int32_t count_ = 0;
};

class CWendralGameModeSoloSurvival : public CWendralGameModeSoloGeneric {
public:
    static constexpr char kClassName[] = "CWendralGameModeSoloSurvival";
    using CWendralGameModeSoloGeneric::CWendralGameModeSoloGeneric;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    const ModeTimer& Timer() const { return timer_; }

protected:
    void StartMode() override;
    int32_t MeasureProgress() override;
    bool Won() override;
    void ReadModeFields(CQEntityClass* record) override;

private:
    ModeTimer timer_;
    float duration_ = kSurvivalDefaultSeconds;
    CQWorldNode* timerText_ = nullptr;
    bool runOut_ = false;
};

class CWendralGameModeSoloTricks : public CWendralGameModeSoloGeneric {
public:
    static constexpr char kClassName[] = "CWendralGameModeSoloTricks";
    using CWendralGameModeSoloGeneric::CWendralGameModeSoloGeneric;
    ~CWendralGameModeSoloTricks() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // The list the tricks HUD reads.
    int32_t TrickCount() const { return trickCount_; }
    int32_t TrickId(int32_t i) const { return i >= 0 && i < trickCount_ ? tricks_[i] : -1; }
    int32_t NextTrickIndex() const { return nextIndex_; }

protected:
    void StartMode() override;
    int32_t MeasureProgress() override;
    void ReadModeFields(CQEntityClass* record) override;

private:
    static void OnPlayerTrick(const char* eventName, const char* parameter, const void* data, void* context);

    int32_t tricks_[kSoloTrickSlots] = {};
    int32_t trickCount_ = 0;
    int32_t nextIndex_ = 0;
    GameEventSubscription trickSubscription_;
};

// The solo end-of-level logic of a won level: the level selection page (54) unlocks the next
// level of the sequence. False (one message, nothing written) while the main menus hold no
// page 54 or when the level played is not one of the 128 rows.
class CWendralEndSolo {
public:
    static bool LevelWon(MenuSystem* system = nullptr);
    // The same with the page found (null: none).
    static bool LevelWonOn(CWendral_MenuPage_LevelSelection* page);
};
