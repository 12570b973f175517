#include "framework/base/framework_features.h"

#include "engine/features/logic/logic_features.h"
#include "engine/features/pools/pool_features.h"
#include "framework/base/acting_user.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_schema.h"
#include "framework/base/item_actions.h"
#include "framework/base/menu_flow_hooks.h"
#include "framework/base/overlay_actions.h"
#include "framework/base/feature_functions.h"
#include "framework/base/service_actions.h"
#include "framework/base/online_actions.h"

#include <iterator>

namespace {

int ExecuteShowDialog(CQFunctionActionParms *instance) {
  CUser *user = FrameworkActingUser();
  if (user != nullptr)
    SendFrameworkEvent(
        EventSourceDialogs,
        ScreenDialogRequestMessage(
            user,
            static_cast<faFramework_ShowDialog *>(instance)->params.dialog,
            nullptr, nullptr, nullptr, 0));
  return 0;
}

template <int32_t Index> int ExecuteDialogButton(CQFunctionActionParms *) {
  SendFrameworkEvent(EventSourceDialogs, DialogButtonSelected(Index));
  return 0;
}

// The framework's actions, one row each, in any order (the table is sorted by
// name hash when it is made): the table is made from this list alone. The menu flow actions' work is the menu
// layer's, through its hooks.
template <class Action, void (MenuFlowHooks::*Operation)(Action &)>
constexpr FeatureExecuteFunction kFlow =
    &ExecuteMenuFlowAction<Action, Operation>;

#define FLOW(Class, Operation) kFlow<Class, &MenuFlowHooks::Operation>

// The service actions whose work is done above the framework's base, through their hooks.
#define SVC(Class, Operation)                                                  \
  &ExecuteServiceHookAction<Class, &ServiceActionHooks::Operation>

#define FRAMEWORK_ACTION_ROWS(X)                                               \
  X(ExecuteExitToSystem, faFramework_Menu_ExitToSystem::kNameHash, faFramework_Menu_ExitToSystem) \
  X(ExecuteDataOnlyStep, kFrameworkLoopForEachItemHash,                        \
    faFramework_LoopForEachItem)                                               \
  X((ExecuteSetTriggerEnabled<faFramework_MenuComponent_Handle_EnableTrigger,  \
                              true>),                                          \
    faFramework_MenuComponent_Handle_EnableTrigger::kNameHash,                 \
    faFramework_MenuComponent_Handle_EnableTrigger)                            \
  X(FLOW(faFramework_Menu_AlterButtonDisplay, AlterButtonDisplay),             \
    faFramework_Menu_AlterButtonDisplay::kNameHash,                            \
    faFramework_Menu_AlterButtonDisplay)                                       \
  X(ExecuteRuntimeClassTween<faFramework_AlterToOrientation_OnRuntimeClass>,   \
    faFramework_AlterToOrientation_OnRuntimeClass::kNameHash,                  \
    faFramework_AlterToOrientation_OnRuntimeClass)                             \
  X(ExecuteRuntimeClassTween<faFramework_AlterToPosition_Y_OnRuntimeClass>,    \
    faFramework_AlterToPosition_Y_OnRuntimeClass::kNameHash,                   \
    faFramework_AlterToPosition_Y_OnRuntimeClass)                              \
  X(ExecuteRuntimeClassTween<faFramework_AlterFromScale_OnRuntimeClass>,       \
    faFramework_AlterFromScale_OnRuntimeClass::kNameHash,                      \
    faFramework_AlterFromScale_OnRuntimeClass)                                 \
  X(ExecuteSetLockedState, faFramework_MenuItem_SetLockedState::kNameHash,     \
    faFramework_MenuItem_SetLockedState)                                       \
  X(ExecuteResetUserLockMonitor, kFrameworkResetUserLockMonitorHash, faFramework_ResetUserLockMonitor) \
  X(SVC(faFramework_LoadGameData, LoadGameData), kFrameworkLoadGameDataHash, faFramework_LoadGameData) \
  X(ExecuteExitTransition, kFrameworkExitTransitionHash, faFramework_ExitTransition) \
  X(ExecuteDialogButton<2>, kFrameworkDialogButton3Hash,                       \
    faFramework_Dialog_Button3_Selected)                                       \
  X(ExecuteDialogButton<0>, kFrameworkDialogButton1Hash,                       \
    faFramework_Dialog_Button1_Selected)                                       \
  X(FLOW(faFramework_MenuPage_MoveToPageByID, MoveToPageById),                 \
    faFramework_MenuPage_MoveToPageByID::kNameHash,                            \
    faFramework_MenuPage_MoveToPageByID)                                       \
  X((ExecuteStepLeaderboard<faFramework_Leaderboard_ChangePage,                \
                            LeaderboardStep::Page>),                           \
    faFramework_Leaderboard_ChangePage::kNameHash,                             \
    faFramework_Leaderboard_ChangePage)                                        \
  X(ExecuteRuntimeClassTween<faFramework_AlterFromOrientation_OnRuntimeClass>, \
    faFramework_AlterFromOrientation_OnRuntimeClass::kNameHash,                \
    faFramework_AlterFromOrientation_OnRuntimeClass)                           \
  X(ExecuteRuntimeClassTween<faFramework_AlterFromAlpha_OnRuntimeClass>,       \
    faFramework_AlterFromAlpha_OnRuntimeClass::kNameHash,                      \
    faFramework_AlterFromAlpha_OnRuntimeClass)                                 \
  X(ExecuteRuntimeClassTween<faFramework_AlterToPosition_X_OnRuntimeClass>,    \
    faFramework_AlterToPosition_X_OnRuntimeClass::kNameHash,                   \
    faFramework_AlterToPosition_X_OnRuntimeClass)                              \
  X((ExecuteSetSlotEnabled<faFramework_MenuComponent_SlotListHandle_EnableSlot,\
                           true>),                                             \
    faFramework_MenuComponent_SlotListHandle_EnableSlot::kNameHash,            \
    faFramework_MenuComponent_SlotListHandle_EnableSlot)                       \
  X(SVC(faFramework_ChangeStorageDevice, ChangeStorageDevice), kFrameworkChangeStorageDeviceHash, faFramework_ChangeStorageDevice) \
  X(ExecuteDataOnlyStep, faFramework_HCI_EnableTroubleShooter::kNameHash, faFramework_HCI_EnableTroubleShooter) \
  X(ExecuteDataOnlyStep, kFrameworkWaitHash, faFramework_Wait)                 \
  X(ExecuteRuntimeClassTween<faFramework_AlterPosition_OnRuntimeClass>,        \
    faFramework_AlterPosition_OnRuntimeClass::kNameHash,                       \
    faFramework_AlterPosition_OnRuntimeClass)                                  \
  X(ExecuteShowDialog, kFrameworkShowDialogHash, faFramework_ShowDialog)       \
  X((ExecuteStepLeaderboard<faFramework_Leaderboard_ChangeFilter,              \
                            LeaderboardStep::Filter>),                         \
    faFramework_Leaderboard_ChangeFilter::kNameHash,                           \
    faFramework_Leaderboard_ChangeFilter)                                      \
  X(ExecuteRuntimeClassTween<faFramework_AlterFromColour_OnRuntimeClass>,      \
    faFramework_AlterFromColour_OnRuntimeClass::kNameHash,                     \
    faFramework_AlterFromColour_OnRuntimeClass)                                \
  X(ExecuteRuntimeClassTween<faFramework_AlterPosition_Y_OnRuntimeClass>,      \
    faFramework_AlterPosition_Y_OnRuntimeClass::kNameHash,                     \
    faFramework_AlterPosition_Y_OnRuntimeClass)                                \
  X(ExecuteRuntimeClassTween<faFramework_AlterToRGB_OnRuntimeClass>,           \
    faFramework_AlterToRGB_OnRuntimeClass::kNameHash,                          \
    faFramework_AlterToRGB_OnRuntimeClass)                                     \
  X(ExecuteHighlightMenuItemHeader, faFramework_Highlight_MenuItemHeader::kNameHash,\
    faFramework_Highlight_MenuItemHeader)                                      \
  X(ExecuteRuntimeClassTween<faFramework_AlterFromPosition_OnRuntimeClass>,    \
    faFramework_AlterFromPosition_OnRuntimeClass::kNameHash,                   \
    faFramework_AlterFromPosition_OnRuntimeClass)                              \
  X(ExecuteRuntimeClassTween<faFramework_AlterFromRGB_OnRuntimeClass>,         \
    faFramework_AlterFromRGB_OnRuntimeClass::kNameHash,                        \
    faFramework_AlterFromRGB_OnRuntimeClass)                                   \
  X(ExecuteRuntimeClassTween<faFramework_AlterScale_OnRuntimeClass>,           \
    faFramework_AlterScale_OnRuntimeClass::kNameHash,                          \
    faFramework_AlterScale_OnRuntimeClass)                                     \
  X(ExecuteResetMenuItemHeader, faFramework_Reset_MenuItemHeader::kNameHash,   \
    faFramework_Reset_MenuItemHeader)                                          \
  X(ExecuteRuntimeClassTween<faFramework_AlterColour_OnRuntimeClass>,          \
    faFramework_AlterColour_OnRuntimeClass::kNameHash,                         \
    faFramework_AlterColour_OnRuntimeClass)                                    \
  X((ExecuteSetSlotEnabled<faFramework_MenuComponent_SlotListHandle_DisableSlot,\
                           false>),                                            \
    faFramework_MenuComponent_SlotListHandle_DisableSlot::kNameHash,           \
    faFramework_MenuComponent_SlotListHandle_DisableSlot)                      \
  X(ExecuteMoveOverlayPosition, faFramework_MoveOverlayPosition::kNameHash,    \
    faFramework_MoveOverlayPosition)                                           \
  X(ExecuteRuntimeClassTween<faFramework_AlterOrientation_OnRuntimeClass>,     \
    faFramework_AlterOrientation_OnRuntimeClass::kNameHash,                    \
    faFramework_AlterOrientation_OnRuntimeClass)                               \
  X(ExecuteMoveOverlayOffScreen, faFramework_MoveOverlayOffScreen::kNameHash,  \
    faFramework_MoveOverlayOffScreen)                                          \
  X(ExecuteRuntimeClassTween<faFramework_AlterAlpha_OnRuntimeClass>,           \
    faFramework_AlterAlpha_OnRuntimeClass::kNameHash,                          \
    faFramework_AlterAlpha_OnRuntimeClass)                                     \
  X(SVC(faFramework_ResetScreenMessage, ResetScreenMessage), faFramework_ResetScreenMessage::kNameHash, faFramework_ResetScreenMessage) \
  X(FLOW(faFramework_MenuItem_MoveSelection, MoveSelection),                   \
    faFramework_MenuItem_MoveSelection::kNameHash,                             \
    faFramework_MenuItem_MoveSelection)                                        \
  X(FLOW(faFramework_Menu_MoveHighlight, MoveHighlight),                       \
    faFramework_Menu_MoveHighlight::kNameHash, faFramework_Menu_MoveHighlight) \
  X(ExecuteRuntimeClassTween<faFramework_AlterPosition_X_OnRuntimeClass>,      \
    faFramework_AlterPosition_X_OnRuntimeClass::kNameHash,                     \
    faFramework_AlterPosition_X_OnRuntimeClass)                                \
  X(FLOW(faFramework_Menu_ResetMenuSystem, ResetMenuSystem),                   \
    faFramework_Menu_ResetMenuSystem::kNameHash,                               \
    faFramework_Menu_ResetMenuSystem)                                          \
  X(ExecuteRuntimeClassTween<faFramework_AlterRGB_OnRuntimeClass>,             \
    faFramework_AlterRGB_OnRuntimeClass::kNameHash,                            \
    faFramework_AlterRGB_OnRuntimeClass)                                       \
  X(FLOW(faFramework_MenuItem_InsertItem, InsertItem),                         \
    faFramework_MenuItem_InsertItem::kNameHash,                                \
    faFramework_MenuItem_InsertItem)                                           \
  X(ExecuteSetLeaderboardProperties,                                           \
    faFramework_MenuComponent_LeaderboardDisplay_SetProperties::kNameHash,     \
    faFramework_MenuComponent_LeaderboardDisplay_SetProperties)                \
  X((ExecuteStepLeaderboard<faFramework_Leaderboard_ChangeBoard,               \
                            LeaderboardStep::Board>),                          \
    faFramework_Leaderboard_ChangeBoard::kNameHash,                            \
    faFramework_Leaderboard_ChangeBoard)                                       \
  X(ExecuteRuntimeClassTween<faFramework_AlterToScale_OnRuntimeClass>,         \
    faFramework_AlterToScale_OnRuntimeClass::kNameHash,                        \
    faFramework_AlterToScale_OnRuntimeClass)                                   \
  X(SVC(faFramework_SetControllerMap, SetControllerMap), faFramework_SetControllerMap::kNameHash, faFramework_SetControllerMap) \
  X(ExecuteDataOnlyStep, kFrameworkShowTroubleShooterHash, faFramework_HCI_ShowTroubleShooter) \
  X(ExecuteStartLocalGame, faFramework_Menu_StartLocalGame::kNameHash, faFramework_Menu_StartLocalGame) \
  X(FLOW(faFramework_MenuItem_SelectItem, SelectItem),                         \
    faFramework_MenuItem_SelectItem::kNameHash,                                \
    faFramework_MenuItem_SelectItem)                                           \
  X(ExecuteEnrolmentRerollCancel, kFrameworkRerollCancelHash, faFramework_Enrolment_RerollCancel) \
  X(FLOW(faFramework_Menu_StartMenuSystem, StartMenuSystem),                   \
    faFramework_Menu_StartMenuSystem::kNameHash,                               \
    faFramework_Menu_StartMenuSystem)                                          \
  X(ExecuteResetHandle, faFramework_MenuComponent_Handle_ResetHandle::kNameHash,\
    faFramework_MenuComponent_Handle_ResetHandle)                              \
  X(ExecuteSetState, faFramework_MenuItem_StateItem_SetState::kNameHash,       \
    faFramework_MenuItem_StateItem_SetState)                                   \
  X(ExecuteDialogButton<1>, kFrameworkDialogButton2Hash,                       \
    faFramework_Dialog_Button2_Selected)                                       \
  X((ExecuteChangeIndex<faFramework_MenuItem_SingleIndexItem_SetIndex,         \
                        IndexItemOperation::Set>),                             \
    faFramework_MenuItem_SingleIndexItem_SetIndex::kNameHash,                  \
    faFramework_MenuItem_SingleIndexItem_SetIndex)                             \
  X(ExecuteSetStringOverlay, faFramework_SetStringOverlay::kNameHash,          \
    faFramework_SetStringOverlay)                                              \
  X(ExecuteRuntimeClassTween<faFramework_AlterFromPosition_Y_OnRuntimeClass>,  \
    faFramework_AlterFromPosition_Y_OnRuntimeClass::kNameHash,                 \
    faFramework_AlterFromPosition_Y_OnRuntimeClass)                            \
  X(ExecuteRuntimeClassTween<faFramework_AlterToAlpha_OnRuntimeClass>,         \
    faFramework_AlterToAlpha_OnRuntimeClass::kNameHash,                        \
    faFramework_AlterToAlpha_OnRuntimeClass)                                   \
  X(ExecuteExitGame, kFrameworkExitGameHash, faFramework_Menu_ExitGame) \
  X(SVC(faFramework_ValidateControllerSetUp, ValidateControllerSetUp), faFramework_ValidateControllerSetUp::kNameHash, faFramework_ValidateControllerSetUp) \
  X(ExecuteDataOnlyStep, kFrameworkDummyActionHash,                            \
    faFramework_Menu_DummyAction)                                              \
  X(ExecuteDialogButton<3>, kFrameworkDialogButton4Hash,                       \
    faFramework_Dialog_Button4_Selected)                                       \
  X((ExecuteSetTriggerEnabled<faFramework_MenuComponent_Handle_DisableTrigger, \
                              false>),                                         \
    faFramework_MenuComponent_Handle_DisableTrigger::kNameHash,                \
    faFramework_MenuComponent_Handle_DisableTrigger)                           \
  X(FLOW(faFramework_MenuPage_MoveToPage, MoveToPage),                         \
    faFramework_MenuPage_MoveToPage::kNameHash,                                \
    faFramework_MenuPage_MoveToPage)                                           \
  X(ExecuteShowLeaderboardGamerCard,                                           \
    faFramework_Leaderboard_DisplayGamerCard::kNameHash,                       \
    faFramework_Leaderboard_DisplayGamerCard)                                  \
  X(FLOW(faFramework_MenuItem_RemoveItem, RemoveItem),                         \
    faFramework_MenuItem_RemoveItem::kNameHash,                                \
    faFramework_MenuItem_RemoveItem)                                           \
  X(ExecuteRuntimeClassTween<faFramework_AlterFromPosition_X_OnRuntimeClass>,  \
    faFramework_AlterFromPosition_X_OnRuntimeClass::kNameHash,                 \
    faFramework_AlterFromPosition_X_OnRuntimeClass)                            \
  X(SVC(faFramework_Audio_AlterVolume, AlterVolume), faFramework_Audio_AlterVolume::kNameHash, faFramework_Audio_AlterVolume) \
  X(ExecuteResumeGame, kFrameworkResumeGameHash, faFramework_Menu_ResumeGame) \
  X(SVC(faFramework_ToggleAutoSave, ToggleAutoSave), faFramework_ToggleAutoSave::kNameHash, faFramework_ToggleAutoSave) \
  X(ExecuteRequestGuide, kFrameworkRequestGuideHash, faFramework_RequestGuide) \
  X(ExecuteEnrolmentRerollPlayer, faFramework_Enrolment_RerollPlayer::kNameHash, faFramework_Enrolment_RerollPlayer) \
  X(SVC(faFramework_SetControllerMapItem, SetControllerMapItem), faFramework_SetControllerMapItem::kNameHash, faFramework_SetControllerMapItem) \
  X(FLOW(faFramework_MenuItem_ReplaceItem, ReplaceItem),                       \
    faFramework_MenuItem_ReplaceItem::kNameHash,                               \
    faFramework_MenuItem_ReplaceItem)                                          \
  X(ExecuteStartOnlineGame, kFrameworkStartOnlineGameHash, faFramework_Menu_StartOnlineGame) \
  X(ExecuteDataOnlyStep, kFrameworkLoopNextItemHash, faFramework_LoopNextItem) \
  X(ExecuteRuntimeClassTween<faFramework_AlterToColour_OnRuntimeClass>,        \
    faFramework_AlterToColour_OnRuntimeClass::kNameHash,                       \
    faFramework_AlterToColour_OnRuntimeClass)                                  \
  X(ExecuteRuntimeClassTween<faFramework_AlterToPosition_OnRuntimeClass>,      \
    faFramework_AlterToPosition_OnRuntimeClass::kNameHash,                     \
    faFramework_AlterToPosition_OnRuntimeClass)                                \
  X(FLOW(faFramework_Menu_StopMenuSystem, StopMenuSystem),                     \
    faFramework_Menu_StopMenuSystem::kNameHash,                                \
    faFramework_Menu_StopMenuSystem)                                           \
  X(ExecuteMoveOverlayOnScreen, faFramework_MoveOverlayOnScreen::kNameHash,    \
    faFramework_MoveOverlayOnScreen)                                           \
  X(ExecuteSaveGameData, kFrameworkSaveGameDataHash, faFramework_SaveGameData) \
  X(ExecuteStartTransition, faFramework_StartTransition::kNameHash, faFramework_StartTransition) \
  X(ExecuteEnrolmentRerollNewPlayer, kFrameworkRerollNewPlayerHash, faFramework_Enrolment_RerollNewPlayer) \
  X(ExecuteDataOnlyStep, kFrameworkStubHash, faFramework_Stub)                 \
  X(FLOW(faFramework_EvaluateExpression, EvaluateExpression),                  \
    faFramework_EvaluateExpression::kNameHash, faFramework_EvaluateExpression) \
  X((ExecuteChangeIndex<faFramework_MenuItem_SingleIndexItem_DecrementIndex,   \
                        IndexItemOperation::Decrement>),                       \
    faFramework_MenuItem_SingleIndexItem_DecrementIndex::kNameHash,            \
    faFramework_MenuItem_SingleIndexItem_DecrementIndex)                       \
  X(ExecuteSetValue, faFramework_MenuItem_ValueItem_SetValue::kNameHash,       \
    faFramework_MenuItem_ValueItem_SetValue)                                   \
  X(FLOW(faFramework_Menu_AlterMenuFlow, AlterMenuFlow),                       \
    faFramework_Menu_AlterMenuFlow::kNameHash, faFramework_Menu_AlterMenuFlow) \
  X((ExecuteChangeIndex<faFramework_MenuItem_SingleIndexItem_IncrementIndex,   \
                        IndexItemOperation::Increment>),                       \
    faFramework_MenuItem_SingleIndexItem_IncrementIndex::kNameHash,            \
    faFramework_MenuItem_SingleIndexItem_IncrementIndex)                            \
  X(ExecuteStopTransition, kFrameworkStopTransitionHash, faFramework_StopTransition) \
  X(ExecuteEnrolmentChangeState, faFramework_Enrolment_ChangeState::kNameHash, faFramework_Enrolment_ChangeState)

#define FRAMEWORK_TABLE_ROW(execute, hash, Class)                              \
  {execute, hash, Class::Create, Class::kName},

// The online actions' rows, sorted into the table with the others.
#define FRAMEWORK_ONLINE_TABLE_ROW(which, Class)                               \
  {&ExecuteOnlineAction<which>, k##Class##Hash, Class::Create, Class::kName},
constexpr FeatureTableEntry kFrameworkActionRows[] = {
    {nullptr, 0, nullptr, nullptr}, FRAMEWORK_ACTION_ROWS(FRAMEWORK_TABLE_ROW)
        FRAMEWORK_ONLINE_ACTION_ROWS(FRAMEWORK_ONLINE_TABLE_ROW)};
constexpr auto kFrameworkActions = SortedFeatureTable(kFrameworkActionRows);
#undef FRAMEWORK_ONLINE_TABLE_ROW
#undef FRAMEWORK_TABLE_ROW
#undef FLOW
#undef SVC
static_assert(FeatureTableSorted(kFrameworkActions));

// The framework's functions, one row each, in any order (sorted when the table is made).
#define FRAMEWORK_FUNCTION_ROWS(X) \
  X(ExecuteIsHciOptional, kFrameworkIsHciOptionalHash, ffFramework_HCI_IsHCIOptional) \
  X(ExecuteFunctionFalse, ffFramework_HCI_AreEnroledPlayersAvailable::kNameHash, ffFramework_HCI_AreEnroledPlayersAvailable) \
  X(ExecuteIsOnlineGameQuickMatch, kFrameworkIsOnlineGameQuickMatchHash, ffFramework_IsOnlineGameQuickMatch) \
  X(ExecuteIsInBoot, kFrameworkIsInBootHash, ffFramework_IsInBoot) \
  X(ExecuteCanUserAccessLeaderboards, ffFramework_Leaderboards_CanUserAccessLeaderboards::kNameHash, ffFramework_Leaderboards_CanUserAccessLeaderboards) \
  X(ExecuteFunctionFalse, ffFramework_HCI_AreIdentifiedPlayersAvailable::kNameHash, ffFramework_HCI_AreIdentifiedPlayersAvailable) \
  X(ExecuteCanUserAccessAchievements, ffFramework_Achievements_CanUserAccessAchievements::kNameHash, ffFramework_Achievements_CanUserAccessAchievements) \
  X(ExecuteIsPaused, kFrameworkIsPausedHash, ffFramework_IsPaused) \
  X(ExecuteIsInGame, kFrameworkIsInGameHash, ffFramework_IsInGame) \
  X(ExecuteIsEnrolmentIdle, kFrameworkIsEnrolmentIdleHash, ffFramework_HCI_IsEnrolmentIdle) \
  X(ExecuteFunctionTrue, ffFramework_IsControllerSetUpValidate::kNameHash, ffFramework_IsControllerSetUpValidate) \
  X(ExecuteFunctionFalse, kFrameworkIsEnrolmentSupportedHash, ffFramework_HCI_IsEnrolmentSupported) \
  X(ExecuteIsHciSupported, kFrameworkIsHciSupportedHash, ffFramework_HCI_IsHCISupported) \
  X(ExecuteIsTriggerEnabled, ffFramework_MenuComponent_Handle_IsTriggerEnabled::kNameHash, ffFramework_MenuComponent_Handle_IsTriggerEnabled) \
  X(ExecuteFunctionTrue, kFrameworkIsUsingHddSaveHash, ffFramework_IsUsingHDDSave) \
  X(ExecuteFunctionFalse, kFrameworkIsHandlesSupportedHash, ffFramework_HCI_IsHandlesSupported) \
  X(ExecuteIsInTransition, kFrameworkIsInTransitionHash, ffFramework_IsInTransition) \
  X(ExecuteFunctionFalse, kFrameworkAreSkeletonsVisibleHash, ffFramework_HCI_AreSkeletonsVisible) \
  X(ExecuteIsStateItemSet, ffFramework_IsStateItemSet::kNameHash, ffFramework_IsStateItemSet) \
  X(ExecuteFunctionFalse, kFrameworkInEsrbRegionHash, ffFramework_InESRBRegion) \
  X(ExecuteCheckEnrolmentState, ffFramework_HCI_CheckEnrolmentState::kNameHash, ffFramework_HCI_CheckEnrolmentState) \
  X(ExecuteIsInFrontEnd, kFrameworkIsInFrontEndHash, ffFramework_IsInFrontEnd) \
  X(ExecuteIsHciRequired, kFrameworkIsHciRequiredHash, ffFramework_HCI_IsHCIRequired) \
  X(ExecuteIsHandleEnabled, ffFramework_MenuComponent_Handle_IsHandleEnabled::kNameHash, ffFramework_MenuComponent_Handle_IsHandleEnabled)

#define FRAMEWORK_TABLE_ROW(execute, hash, Class)                              \
  {execute, hash, Class::Create, Class::kName},
constexpr FeatureTableEntry kFrameworkFunctionRows[] = {
    {nullptr, 0, nullptr, nullptr}, FRAMEWORK_FUNCTION_ROWS(FRAMEWORK_TABLE_ROW)};
constexpr auto kFrameworkFunctions = SortedFeatureTable(kFrameworkFunctionRows);
#undef FRAMEWORK_TABLE_ROW
static_assert(FeatureTableSorted(kFrameworkFunctions));

// The empty table registered beside each of the two.
constexpr FeatureTableEntry kNoFeatures[] = {
    {nullptr, 0, nullptr, nullptr},
};

} // namespace

CQFunctionActionParms *faFramework_Wait::Create(const AllocParams *params) {
  return new (params) faFramework_Wait();
}

const PropertyView &FrameworkFeatureView(uint32_t classHash) {
  static const int16_t noSlots[1] = {kEmptySlot};
  static const PropertyTable noTable{noSlots, 0, nullptr, nullptr, 0};
  static const PropertyView none{&noTable, 0, 0};
  const PropertyView *view = FindFrameworkView(classHash);
  return view != nullptr ? *view : none;
}

const PropertyView &faFramework_LoopForEachItem::View() {
  static const PropertyView &view =
      FrameworkFeatureView(kFrameworkLoopForEachItemHash);
  return view;
}

void faFramework_LoopForEachItem::SetDefaults(LoopForEachItemParams *p) {
  *p = LoopForEachItemParams{NodeValue{kSelfNodeHash, 1, nullptr}, 0};
}

CQFunctionActionParms *
faFramework_LoopNextItem::Create(const AllocParams *params) {
  return new (params) faFramework_LoopNextItem();
}

namespace {

constexpr NodeValue kOwnNode{kOwnNodeNameHash, kOwnNodeScope, nullptr};
constexpr NodeValue kNoNode{0, 0, nullptr};

} // namespace

void faFramework_Menu_StartMenuSystem::SetDefaults(MenuSystemNodeParams *p) {
  *p = MenuSystemNodeParams{kOwnNode, 0};
}

void faFramework_Menu_StopMenuSystem::SetDefaults(StopMenuSystemParams *p) {
  *p = StopMenuSystemParams{kOwnNode, 0};
}

void faFramework_Menu_ResetMenuSystem::SetDefaults(MenuSystemNodeParams *p) {
  *p = MenuSystemNodeParams{kOwnNode, 0};
}

void faFramework_MenuPage_MoveToPage::SetDefaults(MoveToPageParams *p) {
  *p = MoveToPageParams{1, kOwnNode, 0};
}

void faFramework_MenuPage_MoveToPageByID::SetDefaults(MoveToPageParams *p) {
  *p = MoveToPageParams{1, kOwnNode, 0};
}

void faFramework_MenuItem_MoveSelection::SetDefaults(MoveSelectionParams *p) {
  *p = MoveSelectionParams{0, kOwnNode};
}

void faFramework_MenuItem_SelectItem::SetDefaults(SelectItemParams *p) {
  *p = SelectItemParams{kNoNode};
}

void faFramework_MenuItem_InsertItem::SetDefaults(InsertItemParams *p) {
  *p = InsertItemParams{kNoNode, kNoNode, 2, 2};
}

void faFramework_MenuItem_RemoveItem::SetDefaults(RemoveItemParams *p) {
  *p = RemoveItemParams{kNoNode, 1};
}

void faFramework_MenuItem_ReplaceItem::SetDefaults(ReplaceItemParams *p) {
  *p = ReplaceItemParams{kNoNode, kNoNode};
}

void faFramework_Menu_AlterMenuFlow::SetDefaults(AlterMenuFlowParams *p) {
  *p = AlterMenuFlowParams{kNoNode, kNoNode, kNoNode};
}

void faFramework_Menu_AlterButtonDisplay::SetDefaults(
    AlterButtonDisplayParams *p) {
  *p = AlterButtonDisplayParams{kNoNode, kNoNode, kNoNode, 1};
}

void faFramework_Menu_MoveHighlight::SetDefaults(MoveHighlightParams *p) {
  *p = MoveHighlightParams{NodeValue{kSelfNodeHash, 1, nullptr}, 0.2f, 0};
}

void faFramework_EvaluateExpression::SetDefaults(
    EvaluateExpressionActionParams *p) {
  // An empty condition: only its child count says so. The lists are built by
  // designer data after the reset; a list already read is not the reset's to
  // drop.
  p->expression.childCount = 0;
  p->runImmediately = 1;
}

const FeatureTableEntry *FrameworkFeatureActions(uint32_t *recordCount) {
  if (recordCount != nullptr)
    *recordCount = uint32_t(std::size(kFrameworkActions));
  return kFrameworkActions.data();
}

const FeatureTableEntry *FrameworkFeatureFunctions(uint32_t *recordCount) {
  if (recordCount != nullptr)
    *recordCount = uint32_t(std::size(kFrameworkFunctions));
  return kFrameworkFunctions.data();
}

void RegisterFrameworkFeatureActions() {
  RegisterFeatureActions(kFeatureModuleFrameworkActions,
                         uint32_t(std::size(kFrameworkActions)),
                         kFrameworkActions.data());
  RegisterFeatureFunctions(kFeatureModuleFrameworkActions,
                           uint32_t(std::size(kNoFeatures)), kNoFeatures);
}

void RegisterFrameworkFeatureFunctions() {
  RegisterFeatureFunctions(kFeatureModuleFrameworkFunctions,
                           uint32_t(std::size(kFrameworkFunctions)),
                           kFrameworkFunctions.data());
  RegisterFeatureActions(kFeatureModuleFrameworkFunctions,
                         uint32_t(std::size(kNoFeatures)), kNoFeatures);
}
