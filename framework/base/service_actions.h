#pragma once
// The framework's service actions: designer steps that ask the framework's services to act by
// posting one message on a global event source (a dialog button, the enrolment requests, the
// transitions, a game start, an exit, the pause menu's close, the user-lock reset, the guide,
// a save), or, for those that must look at menu items, users or the save system's requests
// first, through the hooks below, which the layers above fill. Actions that need the acting
// user do nothing without a valid one. None keeps state between runs.

#include "engine/core/port_slot.h"
#include "framework/base/framework_features.h"
#include "maths/typed_message.h"

#include <cstdint>

class CUser;

// ---- Messages no service takes yet; a service that wants them subscribes to their source ----

// On EventSourcePads: the controller set-up of the local user (none: null) is to be checked,
// and whether a valid one is required.
class ValidateControllerSetUpMessage : public TypedDelegate<ValidateControllerSetUpMessage> {
public:
    ValidateControllerSetUpMessage(CUser* u, int32_t r) : user(u), required(r) {}
    CUser* user;
    int32_t required;
};

// On EventSourceOnline: the players' enrolment is to enter the state, with the designer's flag.
class EnrolmentStateMessage : public TypedDelegate<EnrolmentStateMessage> {
public:
    EnrolmentStateMessage(int32_t s, int32_t f) : state(s), flag(f) {}
    int32_t state;
    int32_t flag;
};

// On EventSourceOnline: the player of the index is enrolled again; -1 asks for a new player.
class EnrolmentRerollMessage : public TypedDelegate<EnrolmentRerollMessage> {
public:
    explicit EnrolmentRerollMessage(int32_t p) : player(p) {}
    int32_t player;
};

// On EventSourceOnline: a pending re-enrolment is called off.
class EnrolmentRerollCancelMessage : public TypedDelegate<EnrolmentRerollCancelMessage> {
public:
    EnrolmentRerollCancelMessage() = default;
};

// ---- Parameter blocks ----

struct ResetScreenMessageParams {
    NodeValue messageNode;  // MessageNode 0x5ec825b1
};
struct ToggleAutoSaveParams {
    NodeValue itemNode;  // AutoSaveItemNode 0xbe918b52
};
struct SetControllerMapParams {
    uint8_t map;  // ControllerMap 0x4c3759cd
};
struct SetControllerMapItemParams {
    NodeValue pageNode;  // MapPageNode 0xd6d6503f
};
struct ValidateControllerSetUpParams {
    int8_t userIndex;  // UserIndex 0x0858d589, -1 for none
    uint8_t required;  // Required 0x6d44a271
};
struct EnrolmentChangeStateParams {
    int32_t state;  // EnrolmentState 0x6547b441
    uint8_t flag;   // EnrolmentFlag 0xc27c0e97
};
struct EnrolmentRerollPlayerParams {
    uint8_t player;  // PlayerIndex 0x3eacf6d6
};
struct StartTransitionParams {
    int32_t transition;  // Transition 0xfa460359, the transition id
};
struct StartLocalGameParams {
    int32_t gameKind;  // GameKind 0xa6747843
};
struct ExitToSystemParams {
    int32_t exitKind;  // ExitKind 0x9d07374b
    uint8_t exitFlag;  // ExitFlag 0x024c0719
};
struct AlterVolumeParams {
    int32_t channel;     // VolumeChannel 0x7398b690, 0 to 3
    NodeValue itemNode;  // VolumeItemNode 0x37bf18b3
};
struct EnableTroubleShooterParams {
    uint8_t enable;  // Enable 0x684b33c6
};

#define FRAMEWORK_SERVICE_ACTION(ClassName, Params, Hash)                                \
    class ClassName : public FrameworkActionClass<ClassName, Params, Hash> {             \
    public:                                                                              \
        static constexpr char kName[] = #ClassName;                                      \
        static void SetDefaults(Params* p);                                              \
    };

FRAMEWORK_SERVICE_ACTION(faFramework_ResetScreenMessage, ResetScreenMessageParams, 0x454da302)
FRAMEWORK_SERVICE_ACTION(faFramework_ToggleAutoSave, ToggleAutoSaveParams, 0xb25c74cf)
FRAMEWORK_SERVICE_ACTION(faFramework_SetControllerMap, SetControllerMapParams, 0x6f8e8347)
FRAMEWORK_SERVICE_ACTION(faFramework_SetControllerMapItem, SetControllerMapItemParams, 0xc06f3e58)
FRAMEWORK_SERVICE_ACTION(faFramework_ValidateControllerSetUp, ValidateControllerSetUpParams, 0x96ca3bfe)
FRAMEWORK_SERVICE_ACTION(faFramework_Enrolment_ChangeState, EnrolmentChangeStateParams, 0xfaf7b9a7)
FRAMEWORK_SERVICE_ACTION(faFramework_Enrolment_RerollPlayer, EnrolmentRerollPlayerParams, 0xba15dbcc)
FRAMEWORK_SERVICE_ACTION(faFramework_StartTransition, StartTransitionParams, 0xcd3083d7)
FRAMEWORK_SERVICE_ACTION(faFramework_Menu_StartLocalGame, StartLocalGameParams, 0x84b8f925)
FRAMEWORK_SERVICE_ACTION(faFramework_Menu_ExitToSystem, ExitToSystemParams, 0x00652a68)
FRAMEWORK_SERVICE_ACTION(faFramework_Audio_AlterVolume, AlterVolumeParams, 0x9fb036af)
FRAMEWORK_SERVICE_ACTION(faFramework_HCI_EnableTroubleShooter, EnableTroubleShooterParams, 0x180f7599)

#undef FRAMEWORK_SERVICE_ACTION

// The service actions without parameters.
inline constexpr char kFrameworkLoadGameDataName[] = "faFramework_LoadGameData";
inline constexpr char kFrameworkSaveGameDataName[] = "faFramework_SaveGameData";
inline constexpr char kFrameworkChangeStorageDeviceName[] = "faFramework_ChangeStorageDevice";
inline constexpr char kFrameworkRerollNewPlayerName[] = "faFramework_Enrolment_RerollNewPlayer";
inline constexpr char kFrameworkRerollCancelName[] = "faFramework_Enrolment_RerollCancel";
inline constexpr char kFrameworkStopTransitionName[] = "faFramework_StopTransition";
inline constexpr char kFrameworkExitTransitionName[] = "faFramework_ExitTransition";
inline constexpr char kFrameworkStartOnlineGameName[] = "faFramework_Menu_StartOnlineGame";
inline constexpr char kFrameworkExitGameName[] = "faFramework_Menu_ExitGame";
inline constexpr char kFrameworkResumeGameName[] = "faFramework_Menu_ResumeGame";
inline constexpr char kFrameworkResetUserLockMonitorName[] = "faFramework_ResetUserLockMonitor";
inline constexpr char kFrameworkRequestGuideName[] = "faFramework_RequestGuide";
inline constexpr char kFrameworkShowTroubleShooterName[] = "faFramework_HCI_ShowTroubleShooter";
using faFramework_LoadGameData = FrameworkBareAction<kFrameworkLoadGameDataName>;
using faFramework_SaveGameData = FrameworkBareAction<kFrameworkSaveGameDataName>;
using faFramework_ChangeStorageDevice = FrameworkBareAction<kFrameworkChangeStorageDeviceName>;
using faFramework_Enrolment_RerollNewPlayer = FrameworkBareAction<kFrameworkRerollNewPlayerName>;
using faFramework_Enrolment_RerollCancel = FrameworkBareAction<kFrameworkRerollCancelName>;
using faFramework_StopTransition = FrameworkBareAction<kFrameworkStopTransitionName>;
using faFramework_ExitTransition = FrameworkBareAction<kFrameworkExitTransitionName>;
using faFramework_Menu_StartOnlineGame = FrameworkBareAction<kFrameworkStartOnlineGameName>;
using faFramework_Menu_ExitGame = FrameworkBareAction<kFrameworkExitGameName>;
using faFramework_Menu_ResumeGame = FrameworkBareAction<kFrameworkResumeGameName>;
using faFramework_ResetUserLockMonitor = FrameworkBareAction<kFrameworkResetUserLockMonitorName>;
using faFramework_RequestGuide = FrameworkBareAction<kFrameworkRequestGuideName>;
using faFramework_HCI_ShowTroubleShooter = FrameworkBareAction<kFrameworkShowTroubleShooterName>;
constexpr uint32_t kFrameworkLoadGameDataHash = 0x07089e13;
constexpr uint32_t kFrameworkSaveGameDataHash = 0xcce95d6c;
constexpr uint32_t kFrameworkChangeStorageDeviceHash = 0x15f31070;
constexpr uint32_t kFrameworkRerollNewPlayerHash = 0xd6422c74;
constexpr uint32_t kFrameworkRerollCancelHash = 0x8c350d26;
constexpr uint32_t kFrameworkStopTransitionHash = 0xf8e34a93;
constexpr uint32_t kFrameworkExitTransitionHash = 0x0f1a86fb;
constexpr uint32_t kFrameworkStartOnlineGameHash = 0xc8bac0ef;
constexpr uint32_t kFrameworkExitGameHash = 0x92c00dfd;
constexpr uint32_t kFrameworkResumeGameHash = 0xa96ad34b;
constexpr uint32_t kFrameworkResetUserLockMonitorHash = 0x04f65b9c;
constexpr uint32_t kFrameworkRequestGuideHash = 0xb95e1836;
constexpr uint32_t kFrameworkShowTroubleShooterHash = 0x7481f4b2;

// The page the pause menu is, which the resume action closes.
constexpr int32_t kPauseMenuPageId = 19;

// What the service actions that look above the framework's base ask of the layers there: the
// work of each, given its entry. Until they are filled these actions do nothing.
class ServiceActionHooks {
public:
    virtual ~ServiceActionHooks() = default;

    virtual void ResetScreenMessage(faFramework_ResetScreenMessage& /*action*/) {}
    virtual void LoadGameData(faFramework_LoadGameData& /*action*/) {}
    virtual void ChangeStorageDevice(faFramework_ChangeStorageDevice& /*action*/) {}
    virtual void ToggleAutoSave(faFramework_ToggleAutoSave& /*action*/) {}
    virtual void SetControllerMap(faFramework_SetControllerMap& /*action*/) {}
    virtual void SetControllerMapItem(faFramework_SetControllerMapItem& /*action*/) {}
    virtual void ValidateControllerSetUp(faFramework_ValidateControllerSetUp& /*action*/) {}
    virtual void AlterVolume(faFramework_Audio_AlterVolume& /*action*/) {}
};

ServiceActionHooks& GetServiceActionHooks();
// Installs the hooks (null puts the fallback back); answers the previous ones.
ServiceActionHooks* SetServiceActionHooks(ServiceActionHooks* hooks);

template <class Action, void (ServiceActionHooks::*Operation)(Action&)>
int ExecuteServiceHookAction(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        (GetServiceActionHooks().*Operation)(*static_cast<Action*>(entry));
    return 0;
}

// The execute functions of the service actions that post from here.
int ExecuteSaveGameData(CQFunctionActionParms* entry);
int ExecuteEnrolmentChangeState(CQFunctionActionParms* entry);
int ExecuteEnrolmentRerollPlayer(CQFunctionActionParms* entry);
int ExecuteEnrolmentRerollNewPlayer(CQFunctionActionParms* entry);
int ExecuteEnrolmentRerollCancel(CQFunctionActionParms* entry);
int ExecuteStartTransition(CQFunctionActionParms* entry);
int ExecuteStopTransition(CQFunctionActionParms* entry);
int ExecuteExitTransition(CQFunctionActionParms* entry);
int ExecuteStartLocalGame(CQFunctionActionParms* entry);
int ExecuteStartOnlineGame(CQFunctionActionParms* entry);
int ExecuteExitToSystem(CQFunctionActionParms* entry);
int ExecuteExitGame(CQFunctionActionParms* entry);
int ExecuteResumeGame(CQFunctionActionParms* entry);
int ExecuteResetUserLockMonitor(CQFunctionActionParms* entry);
int ExecuteRequestGuide(CQFunctionActionParms* entry);
