#pragma once
// The game's feature tables: its feature actions and feature functions under the game's
// module key, each table sorted by unsigned name hash behind an empty record, and the
// property table through which each feature class describes its parameter block. Later game
// features join the tables, the parameter lists and the class indices below.

#include "engine/designer/feature_base.h"
#include "engine/designer/feature_property_table.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/engine_features.h"

#include <cstdint>

// Name hashes of the game's features (HashName of each name), the tables' sort keys.
constexpr uint32_t kScreenSizeApplyCustomViewportHash = 0x3ee9b58c;       // faWendral_MenuPage_ScreenSize_ApplyCustomViewport
constexpr uint32_t kScreenSizeSetFirstUserConfigurationHash = 0x9c8f3344;  // faWendral_MenuPage_ScreenSize_SetFirstUserConfiguration
constexpr uint32_t kStopVideoGroupHash = 0xac6e2b62;                       // faWendralStopVideoGroup
constexpr uint32_t kForceActiveInGameHash = 0xe1c03a56;                    // faWendral_ForceActiveInGame
constexpr uint32_t kScreenSizeSaveNewSettingsHash = 0xf5c906d8;            // faWendral_MenuPage_ScreenSize_SaveNewSettings

// Index of each game feature class's view in the game's property table.
enum GameFeatureClass : uint32_t {
    kGameFeatureScreenSizeApplyCustomViewport,
    kGameFeatureScreenSizeSaveNewSettings,
    kGameFeatureScreenSizeSetFirstUserConfiguration,
    kGameFeatureForceActiveInGame,
    kGameFeatureStopVideoGroup,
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
