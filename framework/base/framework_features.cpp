#include "framework/base/framework_features.h"

#include "engine/features/logic/logic_features.h"
#include "engine/features/pools/pool_features.h"
#include "framework/base/acting_user.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_schema.h"
#include "framework/base/menu_flow_hooks.h"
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

// The framework's actions, one row each, ascending by unsigned name hash: the
// table is made from this list alone. The menu flow actions' work is the menu
// layer's, through its hooks.
template <class Action, void (MenuFlowHooks::*Operation)(Action &)>
constexpr FeatureExecuteFunction kFlow =
    &ExecuteMenuFlowAction<Action, Operation>;

#define FLOW(Class, Operation) kFlow<Class, &MenuFlowHooks::Operation>

#define FRAMEWORK_ACTION_ROWS(X)                                               \
  X(ExecuteDataOnlyStep, kFrameworkLoopForEachItemHash,                        \
    faFramework_LoopForEachItem)                                               \
  X(FLOW(faFramework_Menu_AlterButtonDisplay, AlterButtonDisplay),             \
    faFramework_Menu_AlterButtonDisplay::kNameHash,                            \
    faFramework_Menu_AlterButtonDisplay)                                       \
  X(ExecuteDialogButton<2>, kFrameworkDialogButton3Hash,                       \
    faFramework_Dialog_Button3_Selected)                                       \
  X(ExecuteDialogButton<0>, kFrameworkDialogButton1Hash,                       \
    faFramework_Dialog_Button1_Selected)                                       \
  X(FLOW(faFramework_MenuPage_MoveToPageByID, MoveToPageById),                 \
    faFramework_MenuPage_MoveToPageByID::kNameHash,                            \
    faFramework_MenuPage_MoveToPageByID)                                       \
  X(ExecuteDataOnlyStep, kFrameworkWaitHash, faFramework_Wait)                 \
  X(ExecuteShowDialog, kFrameworkShowDialogHash, faFramework_ShowDialog)       \
  X(FLOW(faFramework_MenuItem_MoveSelection, MoveSelection),                   \
    faFramework_MenuItem_MoveSelection::kNameHash,                             \
    faFramework_MenuItem_MoveSelection)                                        \
  X(FLOW(faFramework_Menu_MoveHighlight, MoveHighlight),                       \
    faFramework_Menu_MoveHighlight::kNameHash, faFramework_Menu_MoveHighlight) \
  X(FLOW(faFramework_Menu_ResetMenuSystem, ResetMenuSystem),                   \
    faFramework_Menu_ResetMenuSystem::kNameHash,                               \
    faFramework_Menu_ResetMenuSystem)                                          \
  X(FLOW(faFramework_MenuItem_InsertItem, InsertItem),                         \
    faFramework_MenuItem_InsertItem::kNameHash,                                \
    faFramework_MenuItem_InsertItem)                                           \
  X(FLOW(faFramework_MenuItem_SelectItem, SelectItem),                         \
    faFramework_MenuItem_SelectItem::kNameHash,                                \
    faFramework_MenuItem_SelectItem)                                           \
  X(FLOW(faFramework_Menu_StartMenuSystem, StartMenuSystem),                   \
    faFramework_Menu_StartMenuSystem::kNameHash,                               \
    faFramework_Menu_StartMenuSystem)                                          \
  X(ExecuteDialogButton<1>, kFrameworkDialogButton2Hash,                       \
    faFramework_Dialog_Button2_Selected)                                       \
  X(ExecuteDataOnlyStep, kFrameworkDummyActionHash,                            \
    faFramework_Menu_DummyAction)                                              \
  X(ExecuteDialogButton<3>, kFrameworkDialogButton4Hash,                       \
    faFramework_Dialog_Button4_Selected)                                       \
  X(FLOW(faFramework_MenuPage_MoveToPage, MoveToPage),                         \
    faFramework_MenuPage_MoveToPage::kNameHash,                                \
    faFramework_MenuPage_MoveToPage)                                           \
  X(FLOW(faFramework_MenuItem_RemoveItem, RemoveItem),                         \
    faFramework_MenuItem_RemoveItem::kNameHash,                                \
    faFramework_MenuItem_RemoveItem)                                           \
  X(FLOW(faFramework_MenuItem_ReplaceItem, ReplaceItem),                       \
    faFramework_MenuItem_ReplaceItem::kNameHash,                               \
    faFramework_MenuItem_ReplaceItem)                                          \
  X(ExecuteDataOnlyStep, kFrameworkLoopNextItemHash, faFramework_LoopNextItem) \
  X(FLOW(faFramework_Menu_StopMenuSystem, StopMenuSystem),                     \
    faFramework_Menu_StopMenuSystem::kNameHash,                                \
    faFramework_Menu_StopMenuSystem)                                           \
  X(ExecuteDataOnlyStep, kFrameworkStubHash, faFramework_Stub)                 \
  X(FLOW(faFramework_EvaluateExpression, EvaluateExpression),                  \
    faFramework_EvaluateExpression::kNameHash, faFramework_EvaluateExpression) \
  X(FLOW(faFramework_Menu_AlterMenuFlow, AlterMenuFlow),                       \
    faFramework_Menu_AlterMenuFlow::kNameHash, faFramework_Menu_AlterMenuFlow)

#define FRAMEWORK_TABLE_ROW(execute, hash, Class)                              \
  {execute, hash, Class::Create, Class::kName},

constexpr FeatureTableEntry kFrameworkBaseRows[] = {
    FRAMEWORK_ACTION_ROWS(FRAMEWORK_TABLE_ROW)};
#undef FRAMEWORK_TABLE_ROW
#undef FLOW

// The online actions' rows, sorted into the table with the others.
#define FRAMEWORK_ONLINE_TABLE_ROW(which, Class)                               \
  {&ExecuteOnlineAction<which>, k##Class##Hash, Class::Create, Class::kName},
constexpr FeatureTableEntry kFrameworkOnlineRows[] = {
    FRAMEWORK_ONLINE_ACTION_ROWS(FRAMEWORK_ONLINE_TABLE_ROW)};
#undef FRAMEWORK_ONLINE_TABLE_ROW

template <size_t N> struct FeatureRows {
  FeatureTableEntry rows[N];
};

// Record 0 empty, then every row of both lists by unsigned name hash.
template <size_t A, size_t B>
constexpr FeatureRows<1 + A + B>
SortedActionTable(const FeatureTableEntry (&a)[A],
                  const FeatureTableEntry (&b)[B]) {
  FeatureRows<1 + A + B> table{};
  table.rows[0] = FeatureTableEntry{nullptr, 0, nullptr, nullptr};
  for (size_t i = 0; i < A; ++i)
    table.rows[1 + i] = a[i];
  for (size_t i = 0; i < B; ++i)
    table.rows[1 + A + i] = b[i];
  for (size_t i = 2; i < 1 + A + B; ++i)
    for (size_t j = i; j > 1 && table.rows[j - 1].nameHash > table.rows[j].nameHash; --j) {
      const FeatureTableEntry held = table.rows[j];
      table.rows[j] = table.rows[j - 1];
      table.rows[j - 1] = held;
    }
  return table;
}

constexpr auto kFrameworkActionTable =
    SortedActionTable(kFrameworkBaseRows, kFrameworkOnlineRows);
constexpr const auto &kFrameworkActions = kFrameworkActionTable.rows;
static_assert(FeatureTableSorted(kFrameworkActions));

// Filled by the menu core's functions.
constexpr FeatureTableEntry kFrameworkFunctions[] = {
    {nullptr, 0, nullptr, nullptr},
};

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
  return kFrameworkActions;
}

const FeatureTableEntry *FrameworkFeatureFunctions(uint32_t *recordCount) {
  if (recordCount != nullptr)
    *recordCount = uint32_t(std::size(kFrameworkFunctions));
  return kFrameworkFunctions;
}

void RegisterFrameworkFeatureActions() {
  RegisterFeatureActions(kFeatureModuleFrameworkActions,
                         uint32_t(std::size(kFrameworkActions)),
                         kFrameworkActions);
  RegisterFeatureFunctions(kFeatureModuleFrameworkActions,
                           uint32_t(std::size(kNoFeatures)), kNoFeatures);
}

void RegisterFrameworkFeatureFunctions() {
  RegisterFeatureFunctions(kFeatureModuleFrameworkFunctions,
                           uint32_t(std::size(kFrameworkFunctions)),
                           kFrameworkFunctions);
  RegisterFeatureActions(kFeatureModuleFrameworkFunctions,
                         uint32_t(std::size(kNoFeatures)), kNoFeatures);
}
