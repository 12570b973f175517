#pragma once
// Feature actions that open and close worlds, keep sectors loaded or let them go, tell a room
// which sectors it needs, and switch portals between passable and blocked and between
// transparent and opaque. Streaming and portal visibility stay the world's: these actions only
// set the switches that drive them.

#include <cstddef>
#include <cstdint>

#include "engine/features/engine_features.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/value_layout.h"

constexpr uint32_t kLoadWorldHash = 0x333c5918;                // HashName("faLoadWorld")
constexpr uint32_t kCloseWorldHash = 0xa77e74f0;               // HashName("faCloseWorld")
constexpr uint32_t kForceSectorLoadedHash = 0xe77be7a1;        // HashName("faForceSectorLoaded")
constexpr uint32_t kLoadRequiredSectorsHash = 0xad56a6ee;      // HashName("faLoadRequiredSectors")
constexpr uint32_t kSetSectorsRequiredForRoomHash = 0x923fd7a0;  // HashName("faSetSectorsRequiredForRoom")
constexpr uint32_t kMakePortalPassableHash = 0x4d494240;       // HashName("faMakePortalPassable")
constexpr uint32_t kMakePortalTransparentHash = 0x66f6eefe;    // HashName("faMakePortalTransparent")

// The sector references a room can be given at once.
constexpr int kRoomSectorReferences = 4;

// An Asset value in its named form: the world's name, which may carry a folder path. The name
// follows the mode word at once, inside what would be the plain value's tail padding.
struct NamedAssetValue {
    uint32_t nameHash;
    CQResource* handle;
    int32_t mode;
    char name[kNameTextLength];
};
static_assert(offsetof(NamedAssetValue, name) == AssetLayout(kNativePointerWidth, kAssetFlagName).name);
static_assert(sizeof(NamedAssetValue) == AssetLayout(kNativePointerWidth, kAssetFlagName).whole.size);

struct WorldAssetParams {
    NamedAssetValue world;
};
struct ForceSectorParams {
    NodeValue sector;  // its handle holds the sector once bound
    uint8_t forced;
};
struct SectorsForRoomParams {
    NodeValue room;
    NodeValue sector1;  // each may be empty; handles hold the sectors once bound
    NodeValue sector2;
    NodeValue sector3;
    NodeValue sector4;
};
struct PortalSwitchParams {
    NodeValue portal;
    uint8_t on;
};

// These classes read whatever layout is stored: their designer data carries no layout ids.
class faLoadWorld : public EngineFeature<faLoadWorld, CQActionListEntry, WorldAssetParams, kEngineFeatureLoadWorld> {
public:
    static constexpr char kName[] = "faLoadWorld";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(WorldAssetParams* p) { *p = {}; }
};
class faCloseWorld : public EngineFeature<faCloseWorld, CQActionListEntry, WorldAssetParams, kEngineFeatureCloseWorld> {
public:
    static constexpr char kName[] = "faCloseWorld";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(WorldAssetParams* p) { *p = {}; }
};
class faForceSectorLoaded
    : public EngineFeature<faForceSectorLoaded, CQActionListEntry, ForceSectorParams, kEngineFeatureForceSectorLoaded> {
public:
    static constexpr char kName[] = "faForceSectorLoaded";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(ForceSectorParams* p) { *p = {}; }
};
class faLoadRequiredSectors : public EngineFeature<faLoadRequiredSectors, CQActionListEntry, NodeOnlyParams,
                                                   kEngineFeatureLoadRequiredSectors> {
public:
    static constexpr char kName[] = "faLoadRequiredSectors";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(NodeOnlyParams* p) { *p = {}; }
};
class faSetSectorsRequiredForRoom
    : public EngineFeature<faSetSectorsRequiredForRoom, CQActionListEntry, SectorsForRoomParams,
                           kEngineFeatureSetSectorsRequiredForRoom> {
public:
    static constexpr char kName[] = "faSetSectorsRequiredForRoom";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(SectorsForRoomParams* p) { *p = {}; }
};
class faMakePortalPassable : public EngineFeature<faMakePortalPassable, CQActionListEntry, PortalSwitchParams,
                                                  kEngineFeatureMakePortalPassable> {
public:
    static constexpr char kName[] = "faMakePortalPassable";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(PortalSwitchParams* p) { *p = {}; }
};
class faMakePortalTransparent : public EngineFeature<faMakePortalTransparent, CQActionListEntry, PortalSwitchParams,
                                                     kEngineFeatureMakePortalTransparent> {
public:
    static constexpr char kName[] = "faMakePortalTransparent";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(PortalSwitchParams* p) { *p = {}; }
};

int ExecuteLoadWorld(CQFunctionActionParms* instance);
int ExecuteCloseWorld(CQFunctionActionParms* instance);
int ExecuteForceSectorLoaded(CQFunctionActionParms* instance);
int ExecuteLoadRequiredSectors(CQFunctionActionParms* instance);
int ExecuteSetSectorsRequiredForRoom(CQFunctionActionParms* instance);
int ExecuteMakePortalPassable(CQFunctionActionParms* instance);
int ExecuteMakePortalTransparent(CQFunctionActionParms* instance);

FeatureParamList WorldAssetParamList();
FeatureParamList ForceSectorLoadedParamList();
FeatureParamList LoadRequiredSectorsParamList();
FeatureParamList SetSectorsRequiredForRoomParamList();
FeatureParamList PortalSwitchParamList();
