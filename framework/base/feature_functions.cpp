#include "framework/base/feature_functions.h"

#include "framework/base/acting_user.h"
#include "framework/base/framework_services.h"
#include "platform/app/platform_startup_record.h"

namespace {

constinit HookSlot<FeatureFunctionHooks> g_hooks;

constexpr NodeValue kNoNode{0, 0, nullptr};

int Answer(bool value)
{
    return value ? 1 : 0;
}

int StageIs(int32_t stage)
{
    return Answer(GetFeatureFunctionHooks().FrameworkStage() == stage);
}

uint32_t HciMode()
{
    return bGetPlatformStartupRecord().hciMode;
}

} // namespace

FeatureFunctionHooks& GetFeatureFunctionHooks()
{
    return g_hooks.Get();
}

FeatureFunctionHooks* SetFeatureFunctionHooks(FeatureFunctionHooks* hooks)
{
    return g_hooks.Set(hooks);
}

void ffFramework_IsStateItemSet::SetDefaults(StateItemNodeParams* p)
{
    *p = StateItemNodeParams{kNoNode};
}

void ffFramework_MenuComponent_Handle_IsHandleEnabled::SetDefaults(HandleNodeParams* p)
{
    *p = HandleNodeParams{kNoNode};
}

void ffFramework_MenuComponent_Handle_IsTriggerEnabled::SetDefaults(TriggerEnabledParams* p)
{
    *p = TriggerEnabledParams{kNoNode, kNoNode};
}

void ffFramework_IsControllerSetUpValidate::SetDefaults(ControllerSetUpParams* p)
{
    *p = ControllerSetUpParams{0, 1, 0};
}

void ffFramework_Achievements_CanUserAccessAchievements::SetDefaults(ShowDenialParams* p)
{
    *p = ShowDenialParams{1};
}

void ffFramework_Leaderboards_CanUserAccessLeaderboards::SetDefaults(ShowDenialParams* p)
{
    *p = ShowDenialParams{1};
}

void ffFramework_HCI_CheckEnrolmentState::SetDefaults(EnrolmentStateParams* p)
{
    *p = EnrolmentStateParams{0};
}

void ffFramework_HCI_AreEnroledPlayersAvailable::SetDefaults(AnyUserParams* p)
{
    *p = AnyUserParams{1};
}

void ffFramework_HCI_AreIdentifiedPlayersAvailable::SetDefaults(AnyUserParams* p)
{
    *p = AnyUserParams{1};
}

int ExecuteIsInBoot(CQFunctionActionParms*)
{
    return StageIs(kFrameworkStageBoot);
}

int ExecuteIsInFrontEnd(CQFunctionActionParms*)
{
    return StageIs(kFrameworkStageFrontEnd);
}

int ExecuteIsInGame(CQFunctionActionParms*)
{
    return StageIs(kFrameworkStageInGame);
}

int ExecuteIsInTransition(CQFunctionActionParms*)
{
    return StageIs(kFrameworkStageInTransition);
}

int ExecuteIsPaused(CQFunctionActionParms*)
{
    return Answer(GetFeatureFunctionHooks().IsPaused());
}

int ExecuteIsOnlineGameQuickMatch(CQFunctionActionParms*)
{
    return Answer(GetFeatureFunctionHooks().IsOnlineGameQuickMatch());
}

int ExecuteIsStateItemSet(CQFunctionActionParms* instance)
{
    return Answer(instance != nullptr &&
                  GetFeatureFunctionHooks().IsStateItemSet(*static_cast<ffFramework_IsStateItemSet*>(instance)));
}

int ExecuteIsHandleEnabled(CQFunctionActionParms* instance)
{
    return Answer(instance != nullptr &&
                  GetFeatureFunctionHooks().IsHandleEnabled(
                      *static_cast<ffFramework_MenuComponent_Handle_IsHandleEnabled*>(instance)));
}

int ExecuteIsTriggerEnabled(CQFunctionActionParms* instance)
{
    return Answer(instance != nullptr &&
                  GetFeatureFunctionHooks().IsTriggerEnabled(
                      *static_cast<ffFramework_MenuComponent_Handle_IsTriggerEnabled*>(instance)));
}

int ExecuteCanUserAccessLeaderboards(CQFunctionActionParms* instance)
{
    CUser* user = FrameworkActingUser();
    if (user == nullptr || instance == nullptr)
        return 0;
    const auto& p = static_cast<ffFramework_Leaderboards_CanUserAccessLeaderboards*>(instance)->params;
    // Only an exact 1 asks for the denial dialog, as the designers' flag reads.
    return Answer(GetFeatureFunctionHooks().CanUserAccessLeaderboards(user, p.showDenial == 1 ? 1 : 0));
}

int ExecuteCanUserAccessAchievements(CQFunctionActionParms*)
{
    CUser* user = FrameworkActingUser();
    return Answer(user != nullptr && GetFeatureFunctionHooks().CanUserAccessAchievements(user));
}

int ExecuteIsEnrolmentIdle(CQFunctionActionParms*)
{
    return Answer(FrameworkEnrolmentIsIdle() != 0);
}

int ExecuteFunctionTrue(CQFunctionActionParms*)
{
    return 1;
}

int ExecuteFunctionFalse(CQFunctionActionParms*)
{
    return 0;
}

int ExecuteIsHciSupported(CQFunctionActionParms*)
{
    return Answer(HciMode() != kHciNotSupported);
}

int ExecuteIsHciOptional(CQFunctionActionParms*)
{
    return Answer(HciMode() == kHciOptional);
}

int ExecuteIsHciRequired(CQFunctionActionParms*)
{
    return Answer(HciMode() == kHciRequired);
}

int ExecuteCheckEnrolmentState(CQFunctionActionParms* instance)
{
    if (instance == nullptr)
        return 0;
    return Answer(static_cast<ffFramework_HCI_CheckEnrolmentState*>(instance)->params.state ==
                  FrameworkEnrolmentState());
}
