#pragma once
// The solo modes' HUDs: one per solo mode, on a node whose first child carries the HUD's
// overlay set and whose designer `ProgressTextNode` names the text overlay. Hidden until the
// game start, hidden again when the level is complete. The count HUDs show the mode's progress
// against its target (the count kept within 0 and the target); the tricks HUD shows the name of
// the next trick of the mode's list; the survival HUD shows only its overlay set (the mode's
// timer writes the time). A HUD finds its mode as the first node of the mode's designer class
// in its own sector; without one it never updates.

#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"

#include "platform/kernel/base/name_hash.h"

#include <cstdint>
#include <limits>

class CQEntityClass;
class CWendralGameModeSoloGeneric;
namespace korvex::overlay {
class BehaviourOverlaySet;
class BehaviourStringOverlay;
} // namespace korvex::overlay

// The key of every HUD's `ProgressTextNode` (Node).
constexpr uint32_t kSoloHudProgressTextKey = 0x0a9b0996;

// The trick names the tricks HUD shows, by trick id.
constexpr int32_t kSoloHudTrickNameCount = 26;
// The id the tricks HUD starts with as shown.
constexpr int32_t kSoloHudFirstShownTrick = 25;
// The trick's name, or null for an id outside the table.
const char* SoloHudTrickName(int32_t trickId);

// The count HUDs' formats.
inline constexpr char kSoloHudCountFormat[] = "%d/%d";
inline constexpr char kSoloHudPaddedCountFormat[] = "%.3d/%.3d";
constexpr int kSoloHudTextLength = 32;

// The text a count HUD shows for the count and target: the count raised to 0, then lowered to
// the target, in the format. The characters written (at most size - 1, always terminated).
int SoloHudCountText(char16_t* out, int size, const char* format, int32_t count, int32_t target);

class CGameModeSoloHud : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CGameModeSoloHud";
    explicit CGameModeSoloHud(CQWorldNode* node) : CWendralBehaviour(node) {}
    // Releases both subscriptions.
    ~CGameModeSoloHud() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 2: the record and the two subscriptions; stage 9: the overlay set (hidden), the
    // text overlay and the mode.
    int Notify(CQMode_World* world, int stage) override;
    // The mode's progress shown when it changed.
    void OnSectorUpdate() override;

    // What the HUD found.
    CWendralGameModeSoloGeneric* Mode() const { return mode_; }
    korvex::overlay::BehaviourStringOverlay* Text() const { return text_; }
    korvex::overlay::BehaviourOverlaySet* OverlaySet() const { return overlaySet_; }
    int32_t LastShown() const { return lastShown_; }

protected:
    // The mode's designer class.
    virtual const char* ModeClass() const = 0;
    // Whether the mode's behaviour is of the HUD's mode.
    virtual bool IsOwnMode(const CQBehaviour* behaviour) const;
    // Shows what changed since the last frame (mode and text overlay are there).
    virtual void Refresh() = 0;
    // The shown text set on the overlay.
    void ShowText(const char16_t* text);

    int32_t lastShown_ = std::numeric_limits<int32_t>::min();

private:
    static void OnGameStart(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnLevelComplete(const char* eventName, const char* parameter, const void* data, void* context);
    void ShowSet(bool show);
    CWendralGameModeSoloGeneric* FindMode() const;

    CQEntityClass* record_ = nullptr;
    GameEventSubscription gameStart_;
    GameEventSubscription levelComplete_;
    CWendralGameModeSoloGeneric* mode_ = nullptr;
    korvex::overlay::BehaviourStringOverlay* text_ = nullptr;
    korvex::overlay::BehaviourOverlaySet* overlaySet_ = nullptr;
};

// A count against the target in the HUD's format.
class CGameModeSoloCountHud : public CGameModeSoloHud {
public:
    using CGameModeSoloHud::CGameModeSoloHud;

protected:
    virtual const char* Format() const = 0;
    void Refresh() override;
};

// One count HUD: its class name, its mode's designer class and its format.
template <const char* Name, const char* ModeName, const char* CountFormat>
class SoloCountHud : public CGameModeSoloCountHud {
public:
    static constexpr const char* kClassName = Name;
    using CGameModeSoloCountHud::CGameModeSoloCountHud;
    static uint32_t GetTypeId()
    {
        static const uint32_t id = HashName(Name);
        return id;
    }
    bool IsA(uint32_t typeId) const override { return typeId == GetTypeId() || CGameModeSoloCountHud::IsA(typeId); }

protected:
    const char* ModeClass() const override { return ModeName; }
    const char* Format() const override { return CountFormat; }
};

inline constexpr char kMakeScoreHudName[] = "CGameModeSoloMakeScoreHud";
inline constexpr char kMakeScoreModeName[] = "WendralGameModeSoloMakeScore";
inline constexpr char kMakeFragHudName[] = "CGameModeSoloMakeFragHud";
inline constexpr char kMakeFragModeName[] = "WendralGameModeSoloMakeFrag";
inline constexpr char kCollectPickupHudName[] = "CGameModeSoloCollectPickupHud";
inline constexpr char kCollectPickupModeName[] = "WendralGameModeSoloCollectPickup";
inline constexpr char kActivateBreakableHudName[] = "CGameModeSoloActivateBreakableHud";
inline constexpr char kActivateBreakableModeName[] = "WendralGameModeSoloActivateBreakable";
inline constexpr char kActivateSwitchHudName[] = "CGameModeSoloActivateSwitchHud";
inline constexpr char kActivateSwitchModeName[] = "WendralGameModeSoloActivateSwitch";
inline constexpr char kBreakerHudName[] = "CGameModeSoloBreakerHud";
inline constexpr char kBreakerModeName[] = "WendralGameModeSoloBreaker";

using CGameModeSoloMakeScoreHud = SoloCountHud<kMakeScoreHudName, kMakeScoreModeName, kSoloHudCountFormat>;
using CGameModeSoloMakeFragHud = SoloCountHud<kMakeFragHudName, kMakeFragModeName, kSoloHudCountFormat>;
// Three digits each: 7 of 25 shows 007/025.
using CGameModeSoloCollectPickupHud =
    SoloCountHud<kCollectPickupHudName, kCollectPickupModeName, kSoloHudPaddedCountFormat>;
using CGameModeSoloActivateBreakableHud =
    SoloCountHud<kActivateBreakableHudName, kActivateBreakableModeName, kSoloHudCountFormat>;
using CGameModeSoloActivateSwitchHud =
    SoloCountHud<kActivateSwitchHudName, kActivateSwitchModeName, kSoloHudCountFormat>;
// The breaker mode keeps its target before its count; the mode's Progress and Target read them
// in that order, so the HUD shows the bricks broken against the bricks to break.
using CGameModeSoloBreakerHud = SoloCountHud<kBreakerHudName, kBreakerModeName, kSoloHudCountFormat>;

// The overlay set alone: the mode's timer shows the time.
class CGameModeSoloSurvivalHud : public CGameModeSoloHud {
public:
    static constexpr char kClassName[] = "CGameModeSoloSurvivalHud";
    using CGameModeSoloHud::CGameModeSoloHud;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

protected:
    const char* ModeClass() const override { return "WendralGameModeSoloSurvival"; }
    void Refresh() override {}
};

// The name of the trick at the mode's next index, or of the last one once the list is done. An
// empty list shows nothing: there is no trick to name.
class CGameModeSoloTricksHud : public CGameModeSoloHud {
public:
    static constexpr char kClassName[] = "CGameModeSoloTricksHud";
    explicit CGameModeSoloTricksHud(CQWorldNode* node) : CGameModeSoloHud(node)
    {
        lastShown_ = kSoloHudFirstShownTrick;
    }
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

protected:
    const char* ModeClass() const override { return "WendralGameModeSoloTricks"; }
    bool IsOwnMode(const CQBehaviour* behaviour) const override;
    void Refresh() override;

private:
    bool cleared_ = false;
};
