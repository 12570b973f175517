#pragma once
// The framework's feature tables: its feature actions under one module key and its feature
// functions under another, each with an empty table of the other kind beside it. The actions
// and functions that exist are listed; the menu flow actions' rows execute through the hooks
// of framework/base/menu_flow_hooks.h, which the menu layer fills.

#include <cstdint>

#include "engine/designer/feature_base.h"
#include "engine/registry/property_view.h"
#include "engine/registry/value_layout.h"

constexpr uint32_t kFrameworkWaitHash = 0x33489519;  // faFramework_Wait

// A step that only waits: it has no parameters and its execution does nothing, so the list
// it belongs to spends its delay and countdown on it.
class faFramework_Wait : public CQActionListEntry {
public:
    static constexpr char kName[] = "faFramework_Wait";

    const char* GetName() const override { return kName; }
    uint32_t GetSize() const override { return sizeof(faFramework_Wait); }

    // Allocated with the given parameters (the default heap without); null without memory.
    static CQFunctionActionParms* Create(const AllocParams* params);
};

// The item-loop bracket of page lists: markers that do nothing when run. The menu default
// actions unroll what lies between them once per item of the page, retargeting the copies
// from the template item to each item, before the list is first used.
constexpr uint32_t kFrameworkLoopForEachItemHash = 0x020881c5;  // faFramework_LoopForEachItem
constexpr uint32_t kFrameworkLoopNextItemHash = 0xcb0ce631;     // faFramework_LoopNextItem

struct LoopForEachItemParams {
    NodeValue templateNode;  // "$self" (scope 1) unless the designer names the template item
    uint8_t reverse;
};

class faFramework_LoopForEachItem
    : public FeatureClass<faFramework_LoopForEachItem, CQActionListEntry, LoopForEachItemParams> {
public:
    static constexpr char kName[] = "faFramework_LoopForEachItem";
    // Stored values are read whatever layout the data names.
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static const PropertyView& View();
    static void SetDefaults(LoopForEachItemParams* p);
};

class faFramework_LoopNextItem : public CQActionListEntry {
public:
    static constexpr char kName[] = "faFramework_LoopNextItem";

    const char* GetName() const override { return kName; }
    uint32_t GetSize() const override { return sizeof(faFramework_LoopNextItem); }
    static CQFunctionActionParms* Create(const AllocParams* params);
};

// The class's view in the framework's action or function table, looked up once; a class the
// schema gives no view shows no parameters.
const PropertyView& FrameworkFeatureView(uint32_t classHash);

// The shape every framework action with parameters shares: its block seen through the view
// of its name hash, read whatever layout the data names.
template <class Self, class P, uint32_t NameHash>
class FrameworkActionClass : public FeatureClass<Self, CQActionListEntry, P> {
public:
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static constexpr uint32_t kNameHash = NameHash;
    static const PropertyView& View()
    {
        static const PropertyView& view = FrameworkFeatureView(NameHash);
        return view;
    }
};

// An action without parameters: its instance is exactly the entry.
template <const char* Name>
class FrameworkBareAction : public CQActionListEntry {
public:
    static constexpr const char* kName = Name;
    const char* GetName() const override { return Name; }
    uint32_t GetSize() const override { return sizeof(FrameworkBareAction); }
    static CQFunctionActionParms* Create(const AllocParams* params) { return new (params) FrameworkBareAction(); }
};

inline constexpr char kFrameworkStubName[] = "faFramework_Stub";
inline constexpr char kFrameworkDummyActionName[] = "faFramework_Menu_DummyAction";
// Placeholders a designer list may hold: they do nothing.
using faFramework_Stub = FrameworkBareAction<kFrameworkStubName>;
using faFramework_Menu_DummyAction = FrameworkBareAction<kFrameworkDummyActionName>;
constexpr uint32_t kFrameworkStubHash = 0xdd2760dd;         // faFramework_Stub
constexpr uint32_t kFrameworkDummyActionHash = 0x9bce4428;  // faFramework_Menu_DummyAction

// The parameter blocks of the menu flow actions. A node reference with scope 6 is the acting
// node itself, whatever its name.
constexpr uint32_t kOwnNodeNameHash = 0x8c17db9d;
constexpr int32_t kOwnNodeScope = 6;

struct MenuSystemNodeParams {
    NodeValue menuNode;  // MenuNode 0x7ace5b0a
    int32_t startPage;   // StartPage 0x94e65c7d, a page id
};
struct StopMenuSystemParams {
    NodeValue menuNode;
    uint8_t closeAll;  // CloseAll 0xa78714c7
};
struct MoveToPageParams {
    int32_t target;  // FlowSlot 0x3bf6e431, or PageID 0x445f873f
    NodeValue sourceNode;  // SourceNode 0xba30fe28
    uint8_t force;         // Force 0xcc5ccf27
};
struct MoveSelectionParams {
    int32_t direction;  // SelectionDirection 0xf4331d59
    NodeValue sourceNode;
};
struct SelectItemParams {
    NodeValue itemNode;  // MenuItemNode 0x0b060d7d
};
struct InsertItemParams {
    NodeValue insertedNode;  // InsertedItemNode 0x2be102fd
    NodeValue anchorNode;    // AnchorItemNode 0x7facb356
    int32_t direction;       // InsertDirection 0x66fea032
    int32_t relayout;        // Relayout 0x6f61ad99
};
struct RemoveItemParams {
    NodeValue itemNode;  // ItemNode 0x8639986b
    int32_t relayout;
};
struct ReplaceItemParams {
    NodeValue replacedNode;     // ReplacedItemNode 0x641a7e7d
    NodeValue replacementNode;  // ReplacementItemNode 0xb1e0d64f
};
struct AlterMenuFlowParams {
    NodeValue itemNode;
    NodeValue pageNode;  // PageNode 0xc9601229
    NodeValue flowNode;  // FlowNode 0x393f82b9
};
struct AlterButtonDisplayParams {
    NodeValue itemNode;
    NodeValue pageNode;
    NodeValue styleNode;  // StyleNode 0xc8614301
    uint8_t notifyMenu;   // NotifyMenu 0xbb9f8ccc
};
struct MoveHighlightParams {
    NodeValue highlightNode;  // HighlightNode 0x47dd8f17
    float time;               // Time 0xd38b5d87, seconds
    int32_t curve;            // Curve 0x00330205
};
struct EvaluateExpressionActionParams {
    ConditionTreeValue expression;    // Expression 0xc1ea953c
    CQActionListEntry* trueActions;   // TrueActions 0x41c51ff4, owned
    CQActionListEntry* falseActions;  // FalseActions 0x57f850d6, owned
    uint8_t runImmediately;           // RunImmediately 0x29b896a2
};

#define FRAMEWORK_FLOW_ACTION(ClassName, Params, Hash)                                  \
    class ClassName : public FrameworkActionClass<ClassName, Params, Hash> {           \
    public:                                                                            \
        static constexpr char kName[] = #ClassName;                                    \
        static void SetDefaults(Params* p);                                            \
    };

FRAMEWORK_FLOW_ACTION(faFramework_Menu_StartMenuSystem, MenuSystemNodeParams, 0x8c9bffb2)
FRAMEWORK_FLOW_ACTION(faFramework_Menu_StopMenuSystem, StopMenuSystemParams, 0xd4ba4bc7)
FRAMEWORK_FLOW_ACTION(faFramework_Menu_ResetMenuSystem, MenuSystemNodeParams, 0x71f7a258)
FRAMEWORK_FLOW_ACTION(faFramework_MenuPage_MoveToPage, MoveToPageParams, 0xa9b6b830)
FRAMEWORK_FLOW_ACTION(faFramework_MenuPage_MoveToPageByID, MoveToPageParams, 0x15caf501)
FRAMEWORK_FLOW_ACTION(faFramework_MenuItem_MoveSelection, MoveSelectionParams, 0x60cdacfb)
FRAMEWORK_FLOW_ACTION(faFramework_MenuItem_SelectItem, SelectItemParams, 0x8a0666a8)
FRAMEWORK_FLOW_ACTION(faFramework_MenuItem_InsertItem, InsertItemParams, 0x797ef3ae)
FRAMEWORK_FLOW_ACTION(faFramework_MenuItem_RemoveItem, RemoveItemParams, 0xb7b62aef)
FRAMEWORK_FLOW_ACTION(faFramework_MenuItem_ReplaceItem, ReplaceItemParams, 0xc8193789)
FRAMEWORK_FLOW_ACTION(faFramework_Menu_AlterMenuFlow, AlterMenuFlowParams, 0xeac1ace0)
FRAMEWORK_FLOW_ACTION(faFramework_Menu_AlterButtonDisplay, AlterButtonDisplayParams, 0x052938c6)
FRAMEWORK_FLOW_ACTION(faFramework_Menu_MoveHighlight, MoveHighlightParams, 0x615404ab)
FRAMEWORK_FLOW_ACTION(faFramework_EvaluateExpression, EvaluateExpressionActionParams, 0xe10dda2f)

#undef FRAMEWORK_FLOW_ACTION

// The service action that asks the screen dialogs for a designer dialog: with the acting user
// it posts ScreenDialogRequestMessage {user, Dialog} on EventSourceDialogs; nothing without
// one.
constexpr uint32_t kFrameworkShowDialogHash = 0x3879fd52;  // faFramework_ShowDialog
struct ShowDialogParams {
    int32_t dialog;  // Dialog 0x0c7b821b, the dialog key
};
class faFramework_ShowDialog
    : public FrameworkActionClass<faFramework_ShowDialog, ShowDialogParams, kFrameworkShowDialogHash> {
public:
    static constexpr char kName[] = "faFramework_ShowDialog";
    static void SetDefaults(ShowDialogParams* p) { p->dialog = 0; }
};

// The four button actions of the dialog pages' lists: each posts DialogButtonSelected {its
// index, 0 for button 1} on EventSourceDialogs, with or without an acting user.
inline constexpr char kFrameworkDialogButton1Name[] = "faFramework_Dialog_Button1_Selected";
inline constexpr char kFrameworkDialogButton2Name[] = "faFramework_Dialog_Button2_Selected";
inline constexpr char kFrameworkDialogButton3Name[] = "faFramework_Dialog_Button3_Selected";
inline constexpr char kFrameworkDialogButton4Name[] = "faFramework_Dialog_Button4_Selected";
using faFramework_Dialog_Button1_Selected = FrameworkBareAction<kFrameworkDialogButton1Name>;
using faFramework_Dialog_Button2_Selected = FrameworkBareAction<kFrameworkDialogButton2Name>;
using faFramework_Dialog_Button3_Selected = FrameworkBareAction<kFrameworkDialogButton3Name>;
using faFramework_Dialog_Button4_Selected = FrameworkBareAction<kFrameworkDialogButton4Name>;
constexpr uint32_t kFrameworkDialogButton1Hash = 0x143e38c8;
constexpr uint32_t kFrameworkDialogButton2Hash = 0x914ec5d6;
constexpr uint32_t kFrameworkDialogButton3Hash = 0x11de65b1;
constexpr uint32_t kFrameworkDialogButton4Hash = 0x9f6e225d;

// The tables as registered (record 0 empty, then by unsigned name hash).
const FeatureTableEntry* FrameworkFeatureActions(uint32_t* recordCount);
const FeatureTableEntry* FrameworkFeatureFunctions(uint32_t* recordCount);

// The action table under kFeatureModuleFrameworkActions with an empty function table.
void RegisterFrameworkFeatureActions();
// The function table under kFeatureModuleFrameworkFunctions with an empty action table.
void RegisterFrameworkFeatureFunctions();
