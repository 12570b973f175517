#include "framework/base/service_actions.h"

#include "engine/features/pools/pool_features.h"
#include "framework/base/acting_user.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/base/framework_services.h"
#include "framework/base/game_flow_requests.h"
#include "framework/base/title_messages.h"

namespace {

constinit HookSlot<ServiceActionHooks> g_hooks;

constexpr NodeValue kSelfNode{kSelfNodeHash, 1, nullptr};
constexpr NodeValue kNoNode{0, 0, nullptr};

template <class Action>
typename Action::Params& ParamsOf(CQFunctionActionParms* entry)
{
    return static_cast<Action*>(entry)->params;
}

// Game starts from designer lists are the project's to allow.
bool GameStartsAllowed()
{
    return (GetFrameworkProjectFlags() & kProjectFlagLocalGameStartActions) != 0;
}

} // namespace

ServiceActionHooks& GetServiceActionHooks()
{
    return g_hooks.Get();
}

ServiceActionHooks* SetServiceActionHooks(ServiceActionHooks* hooks)
{
    return g_hooks.Set(hooks);
}

void faFramework_ResetScreenMessage::SetDefaults(ResetScreenMessageParams* p)
{
    *p = ResetScreenMessageParams{kSelfNode};
}

void faFramework_ToggleAutoSave::SetDefaults(ToggleAutoSaveParams* p)
{
    *p = ToggleAutoSaveParams{kSelfNode};
}

void faFramework_SetControllerMap::SetDefaults(SetControllerMapParams* p)
{
    *p = SetControllerMapParams{0};
}

void faFramework_SetControllerMapItem::SetDefaults(SetControllerMapItemParams* p)
{
    *p = SetControllerMapItemParams{kNoNode};
}

void faFramework_ValidateControllerSetUp::SetDefaults(ValidateControllerSetUpParams* p)
{
    *p = ValidateControllerSetUpParams{0, 0};
}

void faFramework_Enrolment_ChangeState::SetDefaults(EnrolmentChangeStateParams* p)
{
    *p = EnrolmentChangeStateParams{0, 0};
}

void faFramework_Enrolment_RerollPlayer::SetDefaults(EnrolmentRerollPlayerParams* p)
{
    *p = EnrolmentRerollPlayerParams{0};
}

void faFramework_StartTransition::SetDefaults(StartTransitionParams* p)
{
    *p = StartTransitionParams{0};
}

void faFramework_Menu_StartLocalGame::SetDefaults(StartLocalGameParams* p)
{
    *p = StartLocalGameParams{0};
}

void faFramework_Menu_ExitToSystem::SetDefaults(ExitToSystemParams* p)
{
    *p = ExitToSystemParams{1, 0};
}

void faFramework_Audio_AlterVolume::SetDefaults(AlterVolumeParams* p)
{
    *p = AlterVolumeParams{0, kNoNode};
}

void faFramework_HCI_EnableTroubleShooter::SetDefaults(EnableTroubleShooterParams* p)
{
    *p = EnableTroubleShooterParams{1};
}

int ExecuteSaveGameData(CQFunctionActionParms*)
{
    if (CUser* user = FrameworkActingUser())
        SendFrameworkEvent(EventSourceMainMenus, SaveGameRequest(user));
    return 0;
}

int ExecuteEnrolmentChangeState(CQFunctionActionParms* entry)
{
    const EnrolmentChangeStateParams& p = ParamsOf<faFramework_Enrolment_ChangeState>(entry);
    SendFrameworkEvent(EventSourceOnline, EnrolmentStateMessage(p.state, p.flag));
    return 0;
}

int ExecuteEnrolmentRerollPlayer(CQFunctionActionParms* entry)
{
    SendFrameworkEvent(EventSourceOnline,
                       EnrolmentRerollMessage(ParamsOf<faFramework_Enrolment_RerollPlayer>(entry).player));
    return 0;
}

int ExecuteEnrolmentRerollNewPlayer(CQFunctionActionParms*)
{
    SendFrameworkEvent(EventSourceOnline, EnrolmentRerollMessage(-1));
    return 0;
}

int ExecuteEnrolmentRerollCancel(CQFunctionActionParms*)
{
    SendFrameworkEvent(EventSourceOnline, EnrolmentRerollCancelMessage());
    return 0;
}

int ExecuteStartTransition(CQFunctionActionParms* entry)
{
    SendFrameworkEvent(EventSourceTransitions,
                       TransitionRequestMessage(ParamsOf<faFramework_StartTransition>(entry).transition, nullptr, 0));
    return 0;
}

// The transition system stops its running transition on the note that a change under it is
// done; the designers' stop is the same request.
int ExecuteStopTransition(CQFunctionActionParms*)
{
    SendFrameworkEvent(EventSourceTransitions, ModeChangeDoneMessage());
    return 0;
}

int ExecuteExitTransition(CQFunctionActionParms*)
{
    SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
    return 0;
}

int ExecuteStartLocalGame(CQFunctionActionParms* entry)
{
    if (!GameStartsAllowed())
        return 0;
    if (CUser* user = FrameworkActingUser())
        SendFrameworkEvent(EventSourceMenuPages,
                           StartGameRequest(user, ParamsOf<faFramework_Menu_StartLocalGame>(entry).gameKind));
    return 0;
}

int ExecuteStartOnlineGame(CQFunctionActionParms*)
{
    if (GameStartsAllowed())
        SendFrameworkEvent(EventSourceMenuPages, StartGameRequest(nullptr, kStartGameKindDefault));
    return 0;
}

int ExecuteExitToSystem(CQFunctionActionParms* entry)
{
    CUser* user = FrameworkActingUser();
    if (user == nullptr)
        return 0;
    const ExitToSystemParams& p = ParamsOf<faFramework_Menu_ExitToSystem>(entry);
    SendFrameworkEvent(EventSourceMenuPages, ExitToSystemRequest(p.exitKind, user, p.exitFlag));
    return 0;
}

int ExecuteExitGame(CQFunctionActionParms*)
{
    SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(1));
    return 0;
}

int ExecuteResumeGame(CQFunctionActionParms*)
{
    SendFrameworkEvent(EventSourceSuspend, PauseMenuRequestMessage(0, nullptr, kPauseMenuPageId, 0));
    return 0;
}

int ExecuteResetUserLockMonitor(CQFunctionActionParms*)
{
    SendFrameworkEvent(EventSourceUsers, TitlePageEnteredMessage());
    return 0;
}

// Only for a valid user: the guide is the user's, and a request for a user that went is
// nobody's.
int ExecuteRequestGuide(CQFunctionActionParms*)
{
    if (CUser* user = FrameworkActingUser())
        SendFrameworkEvent(EventSourceOnline, RequestGuideMessage(user, -1));
    return 0;
}
