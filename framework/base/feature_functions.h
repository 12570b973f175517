#pragma once
// The framework's feature functions: the tests designers combine into conditions. Each reads
// one fact and answers 0 or 1 at once: the framework stage, the pause, whether the online game
// is a quick match, a state item's on bit, a handle's or a trigger destination's enabled bit,
// whether the acting user may see leaderboards (asking for the denial dialog unless told not
// to) or achievements, and the platform's HCI mode word. The facts that live above the
// framework's base come through the hooks below; the HCI and enrolment answers of a platform
// without those features are constants here.

#include "engine/core/port_slot.h"
#include "framework/base/framework_features.h"

#include <cstdint>

class CUser;

// The shape every framework function with parameters shares: its block seen through the view
// of its name hash in the function table, read whatever layout the data names.
template <class Self, class P, uint32_t NameHash>
class FrameworkFunctionClass : public FeatureClass<Self, CQFunctionActionParms, P> {
public:
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static constexpr uint32_t kNameHash = NameHash;
    static const PropertyView& View()
    {
        static const PropertyView& view = FrameworkFeatureView(NameHash);
        return view;
    }
};

// A function without parameters: its instance is exactly the base.
template <const char* Name>
class FrameworkBareFunction : public CQFunctionActionParms {
public:
    static constexpr const char* kName = Name;
    const char* GetName() const override { return Name; }
    uint32_t GetSize() const override { return sizeof(FrameworkBareFunction); }
    static CQFunctionActionParms* Create(const AllocParams* params) { return new (params) FrameworkBareFunction(); }
};

struct StateItemNodeParams {
    NodeValue itemNode;  // StateItemNode 0x4b9090ae
};
struct HandleNodeParams {
    NodeValue handleNode;  // HandleNode 0x9d32c1ff
};
struct TriggerEnabledParams {
    NodeValue handleNode;   // HandleNode 0x9d32c1ff
    NodeValue triggerNode;  // TriggerNode 0x6ff18069
};
struct ControllerSetUpParams {
    int8_t userIndex;  // UserIndex 0x0858d589
    uint8_t valid;     // Valid 0xcf16e386
    uint8_t required;  // Required 0x6d44a271
};
struct ShowDenialParams {
    uint8_t showDenial;  // ShowDenial 0x5a602c87
};
struct EnrolmentStateParams {
    int32_t state;  // EnrolmentState 0x6547b441
};
struct AnyUserParams {
    uint8_t anyUser;  // AnyUser 0x059b7a0e
};

#define FRAMEWORK_FUNCTION(ClassName, Params, Hash)                                      \
    class ClassName : public FrameworkFunctionClass<ClassName, Params, Hash> {           \
    public:                                                                              \
        static constexpr char kName[] = #ClassName;                                      \
        static void SetDefaults(Params* p);                                              \
    };

FRAMEWORK_FUNCTION(ffFramework_IsStateItemSet, StateItemNodeParams, 0xca1a60f4)
FRAMEWORK_FUNCTION(ffFramework_MenuComponent_Handle_IsHandleEnabled, HandleNodeParams, 0xfcf36d2c)
FRAMEWORK_FUNCTION(ffFramework_MenuComponent_Handle_IsTriggerEnabled, TriggerEnabledParams, 0x9ff3e3e5)
FRAMEWORK_FUNCTION(ffFramework_IsControllerSetUpValidate, ControllerSetUpParams, 0x8855b6d6)
FRAMEWORK_FUNCTION(ffFramework_Achievements_CanUserAccessAchievements, ShowDenialParams, 0x4b10d9c3)
FRAMEWORK_FUNCTION(ffFramework_Leaderboards_CanUserAccessLeaderboards, ShowDenialParams, 0x41ca1360)
FRAMEWORK_FUNCTION(ffFramework_HCI_CheckEnrolmentState, EnrolmentStateParams, 0xef5127af)
FRAMEWORK_FUNCTION(ffFramework_HCI_AreEnroledPlayersAvailable, AnyUserParams, 0x0f388ff2)
FRAMEWORK_FUNCTION(ffFramework_HCI_AreIdentifiedPlayersAvailable, AnyUserParams, 0x44c73dfe)

#undef FRAMEWORK_FUNCTION

inline constexpr char kFrameworkIsInBootName[] = "ffFramework_IsInBoot";
inline constexpr char kFrameworkIsInFrontEndName[] = "ffFramework_IsInFrontEnd";
inline constexpr char kFrameworkIsInGameName[] = "ffFramework_IsInGame";
inline constexpr char kFrameworkIsInTransitionName[] = "ffFramework_IsInTransition";
inline constexpr char kFrameworkIsPausedName[] = "ffFramework_IsPaused";
inline constexpr char kFrameworkIsOnlineGameQuickMatchName[] = "ffFramework_IsOnlineGameQuickMatch";
inline constexpr char kFrameworkIsUsingHddSaveName[] = "ffFramework_IsUsingHDDSave";
inline constexpr char kFrameworkInEsrbRegionName[] = "ffFramework_InESRBRegion";
inline constexpr char kFrameworkIsHciSupportedName[] = "ffFramework_HCI_IsHCISupported";
inline constexpr char kFrameworkIsHciOptionalName[] = "ffFramework_HCI_IsHCIOptional";
inline constexpr char kFrameworkIsHciRequiredName[] = "ffFramework_HCI_IsHCIRequired";
inline constexpr char kFrameworkIsEnrolmentSupportedName[] = "ffFramework_HCI_IsEnrolmentSupported";
inline constexpr char kFrameworkIsHandlesSupportedName[] = "ffFramework_HCI_IsHandlesSupported";
inline constexpr char kFrameworkIsEnrolmentIdleName[] = "ffFramework_HCI_IsEnrolmentIdle";
inline constexpr char kFrameworkAreSkeletonsVisibleName[] = "ffFramework_HCI_AreSkeletonsVisible";
using ffFramework_IsInBoot = FrameworkBareFunction<kFrameworkIsInBootName>;
using ffFramework_IsInFrontEnd = FrameworkBareFunction<kFrameworkIsInFrontEndName>;
using ffFramework_IsInGame = FrameworkBareFunction<kFrameworkIsInGameName>;
using ffFramework_IsInTransition = FrameworkBareFunction<kFrameworkIsInTransitionName>;
using ffFramework_IsPaused = FrameworkBareFunction<kFrameworkIsPausedName>;
using ffFramework_IsOnlineGameQuickMatch = FrameworkBareFunction<kFrameworkIsOnlineGameQuickMatchName>;
using ffFramework_IsUsingHDDSave = FrameworkBareFunction<kFrameworkIsUsingHddSaveName>;
using ffFramework_InESRBRegion = FrameworkBareFunction<kFrameworkInEsrbRegionName>;
using ffFramework_HCI_IsHCISupported = FrameworkBareFunction<kFrameworkIsHciSupportedName>;
using ffFramework_HCI_IsHCIOptional = FrameworkBareFunction<kFrameworkIsHciOptionalName>;
using ffFramework_HCI_IsHCIRequired = FrameworkBareFunction<kFrameworkIsHciRequiredName>;
using ffFramework_HCI_IsEnrolmentSupported = FrameworkBareFunction<kFrameworkIsEnrolmentSupportedName>;
using ffFramework_HCI_IsHandlesSupported = FrameworkBareFunction<kFrameworkIsHandlesSupportedName>;
using ffFramework_HCI_IsEnrolmentIdle = FrameworkBareFunction<kFrameworkIsEnrolmentIdleName>;
using ffFramework_HCI_AreSkeletonsVisible = FrameworkBareFunction<kFrameworkAreSkeletonsVisibleName>;
constexpr uint32_t kFrameworkIsInBootHash = 0x3a708143;
constexpr uint32_t kFrameworkIsInFrontEndHash = 0xf24b1210;
constexpr uint32_t kFrameworkIsInGameHash = 0x78dc8013;
constexpr uint32_t kFrameworkIsInTransitionHash = 0xab6bc09d;
constexpr uint32_t kFrameworkIsPausedHash = 0x6d43ca6f;
constexpr uint32_t kFrameworkIsOnlineGameQuickMatchHash = 0x30b60349;
constexpr uint32_t kFrameworkIsUsingHddSaveHash = 0xa3b79c40;
constexpr uint32_t kFrameworkInEsrbRegionHash = 0xec79a4eb;
constexpr uint32_t kFrameworkIsHciSupportedHash = 0x95b5f7b0;
constexpr uint32_t kFrameworkIsHciOptionalHash = 0x062eec93;
constexpr uint32_t kFrameworkIsHciRequiredHash = 0xfc8d0295;
constexpr uint32_t kFrameworkIsEnrolmentSupportedHash = 0x935d534f;
constexpr uint32_t kFrameworkIsHandlesSupportedHash = 0xa6abff17;
constexpr uint32_t kFrameworkIsEnrolmentIdleHash = 0x7b287a9e;
constexpr uint32_t kFrameworkAreSkeletonsVisibleHash = 0xb9d02525;

// The facts above the framework's base the functions read. Until they are filled the stage is
// boot, nothing is paused, no online game runs, no node answers and no user may see
// leaderboards or achievements.
class FeatureFunctionHooks {
public:
    virtual ~FeatureFunctionHooks() = default;

    // One of the kFrameworkStage values.
    virtual int32_t FrameworkStage() { return 0; }
    // The game's pause object exists and answers paused.
    virtual bool IsPaused() { return false; }
    // The online game exists and its match-type word is 0.
    virtual bool IsOnlineGameQuickMatch() { return false; }
    virtual bool IsStateItemSet(ffFramework_IsStateItemSet& /*function*/) { return false; }
    virtual bool IsHandleEnabled(ffFramework_MenuComponent_Handle_IsHandleEnabled& /*function*/) { return false; }
    virtual bool IsTriggerEnabled(ffFramework_MenuComponent_Handle_IsTriggerEnabled& /*function*/) { return false; }
    // The online session system's tests for a valid user; a denied leaderboard test asks for its
    // dialog when show is 1.
    virtual bool CanUserAccessLeaderboards(CUser* /*user*/, int32_t /*show*/) { return false; }
    virtual bool CanUserAccessAchievements(CUser* /*user*/) { return false; }
};

FeatureFunctionHooks& GetFeatureFunctionHooks();
// Installs the hooks (null puts the fallback back); answers the previous ones.
FeatureFunctionHooks* SetFeatureFunctionHooks(FeatureFunctionHooks* hooks);

// The execute functions of the function table's rows.
int ExecuteIsInBoot(CQFunctionActionParms* instance);
int ExecuteIsInFrontEnd(CQFunctionActionParms* instance);
int ExecuteIsInGame(CQFunctionActionParms* instance);
int ExecuteIsInTransition(CQFunctionActionParms* instance);
int ExecuteIsPaused(CQFunctionActionParms* instance);
int ExecuteIsOnlineGameQuickMatch(CQFunctionActionParms* instance);
int ExecuteIsStateItemSet(CQFunctionActionParms* instance);
int ExecuteIsHandleEnabled(CQFunctionActionParms* instance);
int ExecuteIsTriggerEnabled(CQFunctionActionParms* instance);
int ExecuteCanUserAccessLeaderboards(CQFunctionActionParms* instance);
int ExecuteCanUserAccessAchievements(CQFunctionActionParms* instance);
int ExecuteIsEnrolmentIdle(CQFunctionActionParms* instance);
int ExecuteFunctionTrue(CQFunctionActionParms* instance);
int ExecuteFunctionFalse(CQFunctionActionParms* instance);
int ExecuteIsHciSupported(CQFunctionActionParms* instance);
int ExecuteIsHciOptional(CQFunctionActionParms* instance);
int ExecuteIsHciRequired(CQFunctionActionParms* instance);
int ExecuteCheckEnrolmentState(CQFunctionActionParms* instance);
