#pragma once
// The game's feature tables: its feature actions and feature functions under the game's
// module key, each table sorted by unsigned name hash behind an empty record, and the
// property table through which each feature class describes its parameter block. Later game
// features join the tables, the parameter lists and the class indices below.

#include "engine/designer/feature_base.h"
#include "engine/designer/feature_property_table.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/engine_features.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/value_layout.h"

#include <cstdint>

// Name hashes of the game's features (HashName of each name), the tables' sort keys.
constexpr uint32_t kScreenSizeApplyCustomViewportHash = 0x3ee9b58c;       // faWendral_MenuPage_ScreenSize_ApplyCustomViewport
constexpr uint32_t kScreenSizeSetFirstUserConfigurationHash = 0x9c8f3344;  // faWendral_MenuPage_ScreenSize_SetFirstUserConfiguration
constexpr uint32_t kStopVideoGroupHash = 0xac6e2b62;                       // faWendralStopVideoGroup
constexpr uint32_t kForceActiveInGameHash = 0xe1c03a56;                    // faWendral_ForceActiveInGame
constexpr uint32_t kScreenSizeSaveNewSettingsHash = 0xf5c906d8;            // faWendral_MenuPage_ScreenSize_SaveNewSettings
constexpr uint32_t kIgnoreWallTriggerActiveHash = 0x01552f4f;              // faIgnoreWalllCollisionTriggerActive
constexpr uint32_t kSetWallBouncingCoefHash = 0x365d4610;                  // faSetWallBouncingCoef
constexpr uint32_t kSpawnPlayerHash = 0x4e2e5d41;                          // faSpawnPlayer
constexpr uint32_t kNotifyPlayerDeathHash = 0x70c5b9c4;                    // faNotifyPlayerDeath
constexpr uint32_t kDesactiveAIPlayerHash = 0x719f35d5;                    // faDesactiveAIPlayer
constexpr uint32_t kTrickListDisableAllButHash = 0xa4a77956;               // faTrickListDisableAllBut
constexpr uint32_t kPlayerDetachFromGlueWallHash = 0xc455e44c;             // faPlayerDetachFromGlueWall
constexpr uint32_t kTrickTestPhaseHash = 0xea874b88;                       // ffTrickTestPhase
constexpr uint32_t kChangeWallSpecificitiesHash = 0xf4d26926;              // faChangeWallSpecificities

// Index of each game feature class's view in the game's property table.
enum GameFeatureClass : uint32_t {
    kGameFeatureScreenSizeApplyCustomViewport,
    kGameFeatureScreenSizeSaveNewSettings,
    kGameFeatureScreenSizeSetFirstUserConfiguration,
    kGameFeatureForceActiveInGame,
    kGameFeatureStopVideoGroup,
    kGameFeatureTrickListDisableAllBut,
    kGameFeatureTrickTestPhase,
    kGameFeatureChangeWallSpecificities,
    kGameFeatureSetWallBouncingCoef,
    kGameFeaturePlayerDetachFromGlueWall,
    kGameFeatureSpawnPlayer,
    kGameFeatureNotifyPlayerDeath,
    kGameFeatureDesactiveAIPlayer,
    kGameFeatureIgnoreWallTriggerActive,
    // Node movements and material slots (movement_features.h).
    kGameFeatureMoveToPosition,
    kGameFeatureMoveToPositionOffset,
    kGameFeatureRotateToAngle,
    kGameFeatureRotateToAngleOffset,
    kGameFeatureShake,
    kGameFeatureUpdateMovements,
    kGameFeatureForceMovementToStop,
    kGameFeaturePauseMovement,
    kGameFeatureMovementIsMovingTo,
    kGameFeatureMovementIsRotating,
    kGameFeatureMovementIsShaking,
    kGameFeatureMaterialAlterAlpha,
    kGameFeatureMaterialTranslateUV,
    kGameFeatureMaterialUpdate,
    kGameFeatureMaterialStop,
    kGameFeatureMaterialPause,
    // Sounds and the free-mode menu (sound_page_features.h).
    kGameFeaturePlaySoundEmitter,
    kGameFeaturePlaySoundEmitterPositional,
    kGameFeaturePlaySoundPositional,
    kGameFeatureStartSoundEmitterPositional,
    kGameFeatureStartSoundPositional,
    kGameFeatureStopSoundEmitter,
    kGameFeatureStopSound,
    kGameFeatureModeFreeRetry,
    kGameFeatureModeFreeExit,
    kGameFeatureModeFreeNextLevel,
    kGameFeatureClassCount,
};

const FeaturePropertyTable& GameFeatureProperties();

// A game feature class: the per-class pattern with its view taken from the game's property
// table. Self gives kName and SetDefaults; every stored layout is read.
template <class Self, class Base, class P, GameFeatureClass Index>
class GameFeature : public FeatureClass<Self, Base, P> {
public:
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static const PropertyView& View() { return GameFeatureProperties().View(Index); }
};

// The video settings page's three steps. Nothing in the game says what they change, so they
// take no parameters and change nothing.
struct NoGameParams {};

class faWendral_MenuPage_ScreenSize_ApplyCustomViewport
    : public GameFeature<faWendral_MenuPage_ScreenSize_ApplyCustomViewport, CQActionListEntry, NoGameParams,
                         kGameFeatureScreenSizeApplyCustomViewport> {
public:
    static constexpr char kName[] = "faWendral_MenuPage_ScreenSize_ApplyCustomViewport";
    static void SetDefaults(NoGameParams*) {}
};

class faWendral_MenuPage_ScreenSize_SaveNewSettings
    : public GameFeature<faWendral_MenuPage_ScreenSize_SaveNewSettings, CQActionListEntry, NoGameParams,
                         kGameFeatureScreenSizeSaveNewSettings> {
public:
    static constexpr char kName[] = "faWendral_MenuPage_ScreenSize_SaveNewSettings";
    static void SetDefaults(NoGameParams*) {}
};

class faWendral_MenuPage_ScreenSize_SetFirstUserConfiguration
    : public GameFeature<faWendral_MenuPage_ScreenSize_SetFirstUserConfiguration, CQActionListEntry, NoGameParams,
                         kGameFeatureScreenSizeSetFirstUserConfiguration> {
public:
    static constexpr char kName[] = "faWendral_MenuPage_ScreenSize_SetFirstUserConfiguration";
    static void SetDefaults(NoGameParams*) {}
};

// Makes the local user with the index take part in the game (the user manager's active users).
struct ForceActiveParams {
    int32_t user;
};
class faWendral_ForceActiveInGame
    : public GameFeature<faWendral_ForceActiveInGame, CQActionListEntry, ForceActiveParams,
                         kGameFeatureForceActiveInGame> {
public:
    static constexpr char kName[] = "faWendral_ForceActiveInGame";
    static void SetDefaults(ForceActiveParams* p) { *p = {}; }
};

int ExecuteForceActiveInGame(CQFunctionActionParms* instance);

// Stops the videos of the engine's video stream group with the name (its exact hash).
constexpr int kVideoGroupParamSize = 32;
struct StopVideoGroupParams {
    char group[kVideoGroupParamSize];
    float fadeTime;
};
class faWendralStopVideoGroup
    : public GameFeature<faWendralStopVideoGroup, CQActionListEntry, StopVideoGroupParams,
                         kGameFeatureStopVideoGroup> {
public:
    static constexpr char kName[] = "faWendralStopVideoGroup";
    static void SetDefaults(StopVideoGroupParams* p) { *p = {}; }
};

int ExecuteStopVideoGroup(CQFunctionActionParms* instance);

// The player, trick and wall features. Each names its node first (none: the acting node).

// Enables the trick with the id alone in the trick list of the node's player.
struct TrickListDisableAllButParams {
    NodeValue node;
    int32_t trickId;
};
class faTrickListDisableAllBut
    : public GameFeature<faTrickListDisableAllBut, CQActionListEntry, TrickListDisableAllButParams,
                         kGameFeatureTrickListDisableAllBut> {
public:
    static constexpr char kName[] = "faTrickListDisableAllBut";
    static void SetDefaults(TrickListDisableAllButParams* p) { *p = {}; }
};
int ExecuteTrickListDisableAllBut(CQFunctionActionParms* instance);

// The value against the phase of the trick with the id: 0 value >= phase, 1 phase < value,
// 2 phase >= value, 3 value < phase, 4 equal, 5 different.
struct TrickTestPhaseParams {
    NodeValue node;
    int32_t trickId;
    int32_t value;
    int32_t comparison;
};
class ffTrickTestPhase
    : public GameFeature<ffTrickTestPhase, CQFunctionActionParms, TrickTestPhaseParams, kGameFeatureTrickTestPhase> {
public:
    static constexpr char kName[] = "ffTrickTestPhase";
    static void SetDefaults(TrickTestPhaseParams* p) { *p = {}; }
};
int ExecuteTrickTestPhase(CQFunctionActionParms* instance);
// The comparison itself; false for a comparison outside 0-5.
bool TrickPhaseComparison(int32_t phase, int32_t value, int32_t comparison);

struct ChangeWallSpecificitiesParams {
    NodeValue node;
    uint8_t kill;
    uint8_t bounces;
    float bounceCoef;
    float jumpSpeed;
    float slideSpeed;
};
class faChangeWallSpecificities
    : public GameFeature<faChangeWallSpecificities, CQActionListEntry, ChangeWallSpecificitiesParams,
                         kGameFeatureChangeWallSpecificities> {
public:
    static constexpr char kName[] = "faChangeWallSpecificities";
    static void SetDefaults(ChangeWallSpecificitiesParams* p);
};
int ExecuteChangeWallSpecificities(CQFunctionActionParms* instance);

struct SetWallBouncingCoefParams {
    NodeValue node;
    float bounceCoef;
};
class faSetWallBouncingCoef
    : public GameFeature<faSetWallBouncingCoef, CQActionListEntry, SetWallBouncingCoefParams,
                         kGameFeatureSetWallBouncingCoef> {
public:
    static constexpr char kName[] = "faSetWallBouncingCoef";
    static void SetDefaults(SetWallBouncingCoefParams* p);
};
int ExecuteSetWallBouncingCoef(CQFunctionActionParms* instance);

// Asks the node's player to leave the stick wall it is on.
class faPlayerDetachFromGlueWall
    : public GameFeature<faPlayerDetachFromGlueWall, CQActionListEntry, NodeOnlyParams,
                         kGameFeaturePlayerDetachFromGlueWall> {
public:
    static constexpr char kName[] = "faPlayerDetachFromGlueWall";
    static void SetDefaults(NodeOnlyParams* p) { *p = {}; }
};
int ExecutePlayerDetachFromGlueWall(CQFunctionActionParms* instance);

class faSpawnPlayer
    : public GameFeature<faSpawnPlayer, CQActionListEntry, NodeOnlyParams, kGameFeatureSpawnPlayer> {
public:
    static constexpr char kName[] = "faSpawnPlayer";
    static void SetDefaults(NodeOnlyParams* p) { *p = {}; }
};
int ExecuteSpawnPlayer(CQFunctionActionParms* instance);

class faNotifyPlayerDeath
    : public GameFeature<faNotifyPlayerDeath, CQActionListEntry, NodeOnlyParams, kGameFeatureNotifyPlayerDeath> {
public:
    static constexpr char kName[] = "faNotifyPlayerDeath";
    static void SetDefaults(NodeOnlyParams* p) { *p = {}; }
};
int ExecuteNotifyPlayerDeath(CQFunctionActionParms* instance);

class faDesactiveAIPlayer
    : public GameFeature<faDesactiveAIPlayer, CQActionListEntry, NodeOnlyParams, kGameFeatureDesactiveAIPlayer> {
public:
    static constexpr char kName[] = "faDesactiveAIPlayer";
    static void SetDefaults(NodeOnlyParams* p) { *p = {}; }
};
int ExecuteDesactiveAIPlayer(CQFunctionActionParms* instance);

// Opens (1) or closes (0) the node's wall pass for its player.
struct IgnoreWallTriggerActiveParams {
    NodeValue node;
    uint8_t active;
};
class faIgnoreWalllCollisionTriggerActive
    : public GameFeature<faIgnoreWalllCollisionTriggerActive, CQActionListEntry, IgnoreWallTriggerActiveParams,
                         kGameFeatureIgnoreWallTriggerActive> {
public:
    static constexpr char kName[] = "faIgnoreWalllCollisionTriggerActive";
    static void SetDefaults(IgnoreWallTriggerActiveParams* p) { *p = {}; }
};
int ExecuteIgnoreWallTriggerActive(CQFunctionActionParms* instance);

// The node a feature's node parameter names, or the acting node when it names none.
CQWorldNode* GameFeatureTargetNode(CQFunctionActionParms* instance, NodeValue* value);

// The tables as registered (record 0 empty, then by unsigned name hash).
const FeatureTableEntry* GameFeatureActions(uint32_t* recordCount);
const FeatureTableEntry* GameFeatureFunctions(uint32_t* recordCount);

// True when record 0 is empty and the others rise strictly by unsigned name hash; otherwise
// false with a message naming the caller and the first record out of place.
bool CheckFeatureTable(const FeatureTableEntry* table, uint32_t recordCount, const char* caller);
// Both tables under the module key once both pass the check; false (nothing registered)
// otherwise.
bool RegisterCheckedFeatureTables(uint32_t moduleKey, const FeatureTableEntry* actions, uint32_t actionCount,
                                  const FeatureTableEntry* functions, uint32_t functionCount, const char* caller);
// The game's two tables under kFeatureModuleGame.
bool RegisterGameFeatureTables();
