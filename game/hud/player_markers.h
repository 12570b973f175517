#pragma once
// The in-game player markers: small panels on nodes below a player's node that react to what
// happens to that player. The cut-rope and impact markers flash where a rope was cut or where
// the player rammed another; the off-screen marker sits at the view's edge while the player is
// outside the camera's view (with its lives after a spawn or a death); the triggered marker
// shows from one designer-named game event until another, or for a set time.

#include "game/objects/panel_gui_3d.h"
#include "game/world/game_events.h"
#include "maths/maths_types.h"

#include <cstdint>

class CMessageDispatcher;
class CQCamera;
class CQEntityClass;
class CQResource;
class CWendralPlayer;
class Delegate;
namespace korvex::overlay {
class BehaviourStringOverlay;
} // namespace korvex::overlay

constexpr char kPlayerInGameGuiCutRopeClass[] = "PlayerInGameGuiCutRope";
constexpr char kPlayerInGameGuiImpactClass[] = "PlayerInGameGuiImpact";
constexpr char kPlayerInGameGuiOutOfScreenClass[] = "PlayerInGameGuiOutOfScreen";
constexpr char kPlayerInGameGuiTriggeredClass[] = "PlayerInGameGuiTriggered";

// The designer keys beyond the panel's own fields.
constexpr uint32_t kMarkerRangeAboveKey = 0x23638344;
constexpr uint32_t kMarkerRangeOtherKey = 0x48ca2376;
constexpr uint32_t kMarkerMinimumScaleKey = 0x118c2910;
constexpr uint32_t kMarkerShowEventKey = 0xbc088b1c;
constexpr uint32_t kMarkerShowTimeKey = 0x1cd5725f;
constexpr uint32_t kMarkerHideEventKey = 0x98468a03;
// Event names are designer strings of 32 characters (31 and the terminator).
constexpr int32_t kMarkerEventNameSize = 32;
// A `ShowTime` of this keeps the triggered marker until its hide event.
constexpr float kMarkerShowUntilHidden = -1.0f;

constexpr float kCutRopeShowTime = 0.4f;
constexpr float kImpactShowTime = 0.6f;
constexpr float kSpawnLivesTime = 2.0f;
constexpr float kDeathLivesTime = 5.0f;
constexpr float kLivesPopScale = 1.5f;
constexpr float kLivesPopTime = 0.2f;
// Where the character's record names the off-screen marker's frames, read by name.
constexpr char kFrameAliveField[] = "m_FrameAlive";
constexpr char kFrameDeadField[] = "m_FrameDead";

// The marker node's player: the player behaviour on the node's parent, or null.
CWendralPlayer* MarkerPlayerOf(CQWorldNode* markerNode);
// The character's `PlayerHudResource` record named by the first node reference of its
// game-start resources record; null for none or a record of another class.
CQEntityClass* CharacterHudResource(CQEntityClass* resources, CQWorldNode* context);

// The scale factor of a marker that lies `beyond` units past the view's edge: 1 at the edge,
// shrinking linearly to `minimum` at `range` past it and held there. A range of 0 (or below)
// does not shrink the marker.
float MarkerEdgeFactor(float beyond, float range, float minimum);

// Where the off-screen marker goes, from the camera's view at the player's depth.
struct MarkerPlacement {
    bool outside = false;  // the player's sphere lies wholly outside the view
    Vector4 position = {0.0f, 0.0f, 0.0f, 1.0f};
    float factor = 1.0f;
    // Where the marker lies across the view, -1 to 1 from the left and the bottom edge.
    float viewX = 0.0f;
    float viewY = 0.0f;
};
struct MarkerView {
    Vector4 camera = {0.0f, 0.0f, 0.0f, 1.0f};
    float halfAngleV = 0.0f;  // radians
    float halfAngleH = 0.0f;
};
// The view's half angles with their sines, cosines and tangents: the angles seldom change and a
// marker places itself every frame, so it keeps these (the defaults are those of angles of 0).
struct MarkerViewAngles {
    float halfAngleV = 0.0f;
    float halfAngleH = 0.0f;
    float sinV = 0.0f, cosV = 1.0f, tanV = 0.0f;
    float sinH = 0.0f, cosH = 1.0f, tanH = 0.0f;
};
MarkerViewAngles MarkerAnglesOf(float halfAngleV, float halfAngleH);
// The placement of a player at `player` with the collision radius against the view, for a
// marker panel of y scale `panelScale` and the designer ranges. The camera looks along z.
MarkerPlacement PlaceOffScreenMarker(const MarkerView& view, const Vector4& player, float radius, float panelScale,
                                     float rangeAbove, float rangeOther, float minimumScale);
// The same with the view's angles worked out already (`angles` of the view's half angles).
MarkerPlacement PlaceOffScreenMarker(const MarkerView& view, const MarkerViewAngles& angles, const Vector4& player,
                                     float radius, float panelScale, float rangeAbove, float rangeOther,
                                     float minimumScale);

// The flash of a cut rope or an impact: shown at the message's point for its time.
class CPlayerInGameGuiFlash : public C3DPanelGui {
public:
    explicit CPlayerInGameGuiFlash(CQWorldNode* node, float showFor) : C3DPanelGui(node), showFor(showFor) {}
    ~CPlayerInGameGuiFlash() override;
    // Counts down and hides the node when the time is up.
    void OnSectorUpdate() override;

    // Shows the node at the point for the marker's time, from now.
    void Flash(const Vector4& point);
    void JoinPlayer(CWendralPlayer* owner);

    CWendralPlayer* player = nullptr;
    float showFor;
    float showTime = 0.0f;
    CMessageDispatcher* dispatcher = nullptr;
    bool ready = false;

protected:
    void LeavePlayer();
    template <class M>
    static void OnPointMessage(const Delegate* message, void* context);
};

class CPlayerInGameGuiCutRope : public CPlayerInGameGuiFlash {
public:
    static constexpr char kClassName[] = "CPlayerInGameGuiCutRope";
    explicit CPlayerInGameGuiCutRope(CQWorldNode* node) : CPlayerInGameGuiFlash(node, kCutRopeShowTime) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 2: the player, "OnGameStart", the rope messages; the node hidden.
    int Notify(CQMode_World* world, int stage) override;

    GameEventSubscription gameStart;

private:
    static void OnGameStart(const char*, const char*, const void* data, void* context);
};

class CPlayerInGameGuiImpact : public CPlayerInGameGuiFlash {
public:
    static constexpr char kClassName[] = "CPlayerInGameGuiImpact";
    explicit CPlayerInGameGuiImpact(CQWorldNode* node) : CPlayerInGameGuiFlash(node, kImpactShowTime) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 2: the player and its impact message; the node hidden.
    int Notify(CQMode_World* world, int stage) override;
};

class CPlayerInGameGuiOutOfScreen : public C3DPanelGui {
public:
    static constexpr char kClassName[] = "CPlayerInGameGuiOutOfScreen";
    explicit CPlayerInGameGuiOutOfScreen(CQWorldNode* node) : C3DPanelGui(node) {}
    ~CPlayerInGameGuiOutOfScreen() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override;

    // The portrait shows the dead portrait and blinks for the duration.
    virtual void StartBlink(float duration);
    virtual void ShowAlivePortrait();

    // The frame with the camera the marker follows (null: the current one).
    void Update(CQCamera* camera);
    void StartGame(const void* gameStartRecord);
    void Spawned();
    void Killed();

    float rangeAbove = 0.0f;
    float rangeOther = 0.0f;
    float minimumScale = 0.0f;
    MarkerViewAngles viewAngles;
    CWendralPlayer* player = nullptr;
    C3DPanelGui* portrait = nullptr;
    C3DPanelGui* frame = nullptr;
    korvex::overlay::BehaviourStringOverlay* livesText = nullptr;
    CQResource* portraitAlive = nullptr;
    CQResource* portraitDead = nullptr;
    uint8_t hudColour[4] = {127, 127, 127, 127};
    CQResource* frameAlive = nullptr;
    CQResource* frameDead = nullptr;
    float blinkTimeLeft = 0.0f;
    float blinkDuration = 0.0f;
    float blinkPhase = 0.0f;
    float livesTimeLeft = 0.0f;
    bool livesShown = false;
    bool alive = false;
    // The game time of the last spawn's pop, -1 for none pending.
    double spawnPopTime = -1.0;
    bool solo = false;
    bool ready = false;
    CMessageDispatcher* dispatcher = nullptr;
    GameEventSubscription gameStart;
    GameEventSubscription spawn;

private:
    void SetUp();
    void ShowPanels(bool show);
    void SetFrame(CQResource* texture, float xScale);
    void PlaceLivesText(float viewX, float viewY);
    static void OnGameStart(const char*, const char*, const void* data, void* context);
    static void OnPlayerSpawn(const char*, const char*, const void* data, void* context);
    static void OnKilledBy(const Delegate* message, void* context);
};

class CPlayerInGameGuiTriggered : public C3DPanelGui {
public:
    static constexpr char kClassName[] = "CPlayerInGameGuiTriggered";
    explicit CPlayerInGameGuiTriggered(CQWorldNode* node) : C3DPanelGui(node) {}
    ~CPlayerInGameGuiTriggered() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override;

    // The event data {node, value}: shown when it names this marker's player.
    void OnShow(const char* eventName, const void* data);
    void OnHide(const void* data);
    void Hide();

    char showEvent[kMarkerEventNameSize] = {};
    float showTime = 0.0f;
    char hideEvent[kMarkerEventNameSize] = {};
    float elapsed = 0.0f;
    CWendralPlayer* player = nullptr;
    bool ready = false;
    GameEventSubscription showSubscription;
    GameEventSubscription hideSubscription;

private:
    bool NamesOwnPlayer(const void* data) const;
    static void OnShowEvent(const char* eventName, const char*, const void* data, void* context);
    static void OnHideEvent(const char*, const char*, const void* data, void* context);
};
