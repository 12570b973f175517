#pragma once
// The player HUD: one per player slot of a level, on a node whose children are its overlays
// (portrait, score, lives, frags, pickup count, chain icon and text, three trick popups, four
// points popups and a pickup icon template cloned into twenty icons). It shows what the running
// mode uses, follows its player through the game events, and animates the popups. Its trick
// handler is where a player's trick is scored: it asks the player's statistics for the points
// and shows them.

#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQEntityClass;
class CQResource;
class CWendralPlayer;
namespace korvex::overlay {
class BehaviourOverlay;
class BehaviourStringOverlay;
class BehaviourTextureOverlay;
} // namespace korvex::overlay

constexpr char kPlayerHudClass[] = "PlayerHud";
constexpr char kPlayerHudResourceClass[] = "PlayerHudResource";

// The designer keys of `PlayerHud`.
constexpr uint32_t kHudPlayerIndexKey = 0x90d5dc71;
constexpr uint32_t kHudTrickTextKeys[3] = {0x2494254d, 0x96d287df, 0x9b91a106};
constexpr uint32_t kHudTrickDisplayTimeKey = 0xe3ceae45;
constexpr uint32_t kHudTrickStartScaleKey = 0x9a4ce88e;
constexpr uint32_t kHudTrickFadeTimeKey = 0x102d35f2;
constexpr uint32_t kHudTrickSlideTimeKey = 0xb0b9f13b;
constexpr uint32_t kHudScoreTextKey = 0xbe811daf;
constexpr uint32_t kHudLivesTextKey = 0x29598bf9;
constexpr uint32_t kHudFragsTextKey = 0xf744ac8a;
constexpr uint32_t kHudFragsPanelKey = 0x3af6e170;
constexpr uint32_t kHudPointsPopupKeys[4] = {0x1e3350bc, 0x13707665, 0x17b16bd2, 0x09f63bd7};
constexpr uint32_t kHudPickupIconTemplateKey = 0x801205eb;
constexpr uint32_t kHudChainIconKey = 0xc39372a3;
constexpr uint32_t kHudChainTextKey = 0x3e4cee16;
constexpr uint32_t kHudPortraitKey = 0xd34df779;
constexpr uint32_t kHudPickupCountTextKey = 0x9699af65;
constexpr uint32_t kHudChainIconTextureKeys[4] = {0x6eadd62b, 0x7e243f8c, 0xb3b5dc2e, 0xbcdc5fb2};
constexpr uint32_t kHudPickupIconTextureKeys[4] = {0x4c01d137, 0x9d829bd1, 0x0ab3202a, 0xe92ec845};
// The designer keys of `PlayerHudResource`.
constexpr uint32_t kHudColourKey = 0x13e6309d;
constexpr uint32_t kHudPortraitAliveKey = 0x831d95d8;
constexpr uint32_t kHudPortraitDeadKey = 0xcd1a639b;

constexpr int32_t kHudTrickRows = 3;
constexpr int32_t kHudPointsPopups = 4;
constexpr int32_t kHudPickupIcons = 20;
constexpr int32_t kHudIconsPerPopup = 5;
constexpr int32_t kHudPickupTypes = 4;
constexpr int32_t kHudTrickTextLength = 32;
// The event subscriptions the HUD holds.
constexpr int32_t kHudEventCount = 10;
// The frag panel, frag text, pickup count and score blink for a frame after a frag.
constexpr int32_t kHudBlinkingOverlays = 4;
// Tricks worth less than this are scored but not shown.
constexpr int32_t kHudShownTrickValue = 11;

// What the HUD's designer record gives (read by key; absent fields read as 0 / no node). The
// icon textures are not kept: their handles are made only once the record is activated, after
// the set-up reads it, so they are read from the record when an icon shows.
struct PlayerHudData {
    int32_t playerIndex = 0;
    CQWorldNode* trickText[kHudTrickRows] = {};
    float trickDisplayTime = 0.0f;
    float trickStartScale = 0.0f;
    float trickFadeTime = 0.0f;
    float trickSlideTime = 0.0f;
    CQWorldNode* scoreText = nullptr;
    CQWorldNode* livesText = nullptr;
    CQWorldNode* fragsText = nullptr;
    CQWorldNode* fragsPanel = nullptr;
    CQWorldNode* pointsPopup[kHudPointsPopups] = {};
    CQWorldNode* pickupIconTemplate = nullptr;
    CQWorldNode* chainIcon = nullptr;
    CQWorldNode* chainText = nullptr;
    CQWorldNode* portrait = nullptr;
    CQWorldNode* pickupCountText = nullptr;
};

// The character's looks, from its `PlayerHudResource` record.
struct PlayerHudLooks {
    uint8_t colour[4] = {127, 127, 127, 127};
    CQResource* portraitAlive = nullptr;
    CQResource* portraitDead = nullptr;
};

// One trick popup of the ring: its text, the time left before it fades, whether its fade has
// not started yet, and the overlay that shows it.
struct TrickPopupEntry {
    char16_t text[kHudTrickTextLength] = {};
    float timeLeft = 0.0f;
    uint32_t live = 0;
    korvex::overlay::BehaviourStringOverlay* overlay = nullptr;
};

// The chain text's colour of a pickup type 1-4 (bytes on the overlays' 0-127 scale); false for
// any other type.
bool HudChainColour(int32_t type, float out[3]);
// The score as the HUD writes it: "%d" up to 999, else the thousands and the last three digits
// two blanks apart. The characters written, as bkWideSnprintf answers.
int HudScoreText(wchar_t* out, int size, int32_t score);

class CPlayerHud : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CPlayerHud";
    explicit CPlayerHud(CQWorldNode* node);
    // Clears the ring and releases the subscriptions.
    ~CPlayerHud() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 1 reads the designer record; stage 2 sets the HUD up once.
    int Notify(CQMode_World* world, int stage) override;
    // The frame: the blink ends, the oldest finished popup goes, the popups' times run down.
    void OnSectorUpdate() override;

    // Shows what the mode in the HUD's sector uses.
    void Layout();
    // The character's looks from the game start's resources record of the HUD's player.
    void ApplyCharacter(CQEntityClass* resources);
    // The overlay of a field's node (null without one).
    static korvex::overlay::BehaviourOverlay* OverlayAt(CQWorldNode* node);
    static korvex::overlay::BehaviourStringOverlay* TextAt(CQWorldNode* node);
    static korvex::overlay::BehaviourTextureOverlay* PictureAt(CQWorldNode* node);

    PlayerHudData data;
    PlayerHudLooks looks;
    bool characterApplied = false;
    GameEventSubscription events[kHudEventCount];
    // The next points popup is this index plus one, modulo four.
    int32_t pointsPopupIndex = 0;
    int32_t chainLength = 0;
    int32_t chainType = 0;
    korvex::overlay::BehaviourOverlay* blinking[kHudBlinkingOverlays] = {};
    korvex::overlay::BehaviourTextureOverlay* iconTemplate = nullptr;
    korvex::overlay::BehaviourTextureOverlay* icons[kHudPickupIcons] = {};
    // The ring, newest first: entries [0, count).
    TrickPopupEntry ring[kHudTrickRows];
    int32_t ringCount = 0;
    float chainIconStartY = 0.0f;
    float chainIconRestY = 0.0f;
    int32_t collectCriterion = 0;
    bool ready = false;
    // Laid out by the game start: a join lays it out again.
    bool laidOut = false;
    // A chain type outside 0-4 is reported once.
    bool reportedChainType = false;

private:
    void SetUp();
    void ReadRecord();
    // The player of an event's data when it is this HUD's, else null.
    CWendralPlayer* OwnPlayer(const void* data) const;
    korvex::overlay::BehaviourStringOverlay* NextPointsPopup();
    void Hide();
    void ShowScore(CWendralPlayer* player);
    void ShowTrick(CWendralPlayer* player, const void* event);
    void ShowPickup(CWendralPlayer* player);
    // The texture of a pickup type 1-4 of one of the record's two icon texture rows, as the
    // record holds it now; null for another type or without one.
    CQResource* IconTexture(const uint32_t (&keys)[kHudPickupTypes], int32_t type) const;
    Vector4 ToScreen(const Vector4& world) const;

    static void OnGameStart(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnPlayerJoin(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnPlayerTrick(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnScoreUpdate(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnFragCountUpdate(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnPlayerSpawn(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnPlayerDeath(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnGameOver(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnPickupCountUpdate(const char* eventName, const char* parameter, const void* data, void* context);
};
