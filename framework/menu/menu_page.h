#pragma once
// A menu page: the overlay set of a page node whose designer data is a Framework_MenuPage. It
// owns the containers of its items and components, runs the designer's lists at each step of
// its life (added, entered, left, covered, closed, menu start and stop), hands controller
// input and cursors to its items (then its components) and answers its menu system's and
// navigator's questions about items and highlights. Every page class derives from it.

#include "engine/overlays/overlay_set.h"
#include "maths/array.h"
#include "maths/typed_message.h"

#include <cstdint>

class CActionListRunner;
class CMessageBroadcaster;
class CMessageDispatcher;
class CQActionListEntry;
class CQEntityClass;
class CUser;
class MenuSystem;

namespace korvex::framework::actions {
class MenuDefaultActions;
}
namespace korvex::framework::cursor {
struct CursorList;
}

namespace korvex::framework::menu {

class MenuComponentContainer;
class MenuItem;
class MenuItemContainer;

constexpr uint32_t kMenuPageClass = 0x2d3d174b;        // Framework_MenuPage
constexpr uint32_t kMenuPageOnlineClass = 0xb7499929;  // Framework_MenuPage_OnlinePage

// Fields of Framework_MenuPage.
constexpr uint32_t kPageIdKey = 0x3063374e;
constexpr uint32_t kPageCloseWhenLeftKey = 0x415325f0;
constexpr uint32_t kPageInputModeKey = 0x4ffde81e;
constexpr uint32_t kPageDefaultItemNodeKey = 0x94adbf34;
constexpr uint32_t kPageItemsKeepLockedSelectableKey = 0xe29543c7;
constexpr uint32_t kPageLayoutItemsKey = 0xf30a74be;
constexpr uint32_t kPageLayoutStartNodeKey = 0x064fe3f0;
constexpr uint32_t kPageLayoutStepXKey = 0xb9b43234;
constexpr uint32_t kPageLayoutStepYKey = 0xbd752f83;
constexpr uint32_t kPageUseCommonItemsKey = 0xfdb5e131;
constexpr uint32_t kPageItemDefaultsNodeKey = 0xd74fde41;

// The page's list slots.
enum MenuPageSlot : uint32_t {
    kPageOnPageAdded = 0,
    kPageOnClose = 1,
    kPageOnEnter = 2,
    kPageOnExit = 3,
    kPageOnReturn = 4,
    kPageOnCover = 5,
    kPageOnLeaveForward = 6,
    kPageOnLeaveBack = 7,
    kPageFirstInputSlot = 8,
    kPageLastInputSlot = 20,
    kPageOnMenuStart = 21,
    kPageOnMenuStop = 22,
};

// Posted on the menu system's event source when a page is made current.
class MenuPageCurrentMessage : public TypedDelegate<MenuPageCurrentMessage> {
public:
    MenuPageCurrentMessage(CQBehaviour* p = nullptr, int32_t mode = 0) : page(p), pointerMode(mode) {}
    CQBehaviour* page;
    int32_t pointerMode;
};

// Changes the InputMode of the page with the id, whatever its state.
class SetPageInputModeMessage : public TypedDelegate<SetPageInputModeMessage> {
public:
    SetPageInputModeMessage(uint32_t id = 0, int32_t m = 0) : pageId(id), mode(m) {}
    uint32_t pageId;
    int32_t mode;
};

class MenuPage : public korvex::overlay::BehaviourOverlaySet {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage";

    static constexpr uint8_t kCloseWhenLeft = 0x1;
    // Set by page classes that leave the stack when a page is pushed over them.
    static constexpr uint8_t kDropWhenCovered = 0x2;
    // Set by page classes that tell for themselves whether they have selectable items (a
    // dialog page keeps its hidden buttons as items); bit 3 is then the answer.
    static constexpr uint8_t kSelectableItemsTold = 0x4;
    static constexpr uint8_t kHasSelectableItems = 0x8;

    static constexpr int32_t kStateClosed = 0;
    static constexpr int32_t kStateCurrent = 1;
    static constexpr int32_t kStateSuspended = 2;
    static constexpr int32_t kStateExited = 3;
    static constexpr int32_t kStateEntered = 4;

    static constexpr uint32_t kListenerHandlers = 10;
    static constexpr int32_t kUnsetAllocId = 8;

    explicit MenuPage(CQWorldNode* node);
    ~MenuPage() override;

    static uint32_t GetTypeId();
    // MenuPage, the overlay set and CQBehaviour.
    bool IsA(uint32_t typeId) const override;
    // At node binding, the page id and the close-when-left flag are taken from the data.
    int Notify(CQMode_World* world, int stage) override;

    // The common items' source is a node whose item children are copied under the page when
    // the page's data asks for them.
    virtual void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                      CQWorldNode* commonItems, int32_t heapId);
    virtual void Shutdown();
    // Heard after a designer action rewrote the page's flow words; the base does nothing.
    virtual void OnMenuFlowChanged() {}
    virtual void SetBlocked(int blocked);
    virtual int HandleInput(CUser* controller, int32_t input, float value);
    virtual int HandleCursors(const korvex::framework::cursor::CursorList& cursors);
    // Flags bit 0: returning to the page from the transient page that covered it.
    virtual void Enter(int flags);
    // Flags bit 0: covered by a transient page (its highlight stays).
    virtual void Exit(int flags);
    virtual void MakeCurrent(int32_t pointerMode);
    virtual void Suspend(int keep, int refresh);
    virtual void OnPushed(int immediate);
    virtual void OnLeaveForward();
    virtual void OnLeaveBack();
    virtual void SetState(int32_t value) { state = value; }
    virtual void RegisterEventListener();
    // Every list the page owns leaves the runner's queue and running set and is reset.
    virtual void WithdrawActionLists(CActionListRunner* releaser);

    void ApplyDefaults(const korvex::framework::actions::MenuDefaultActions* defaults);
    void RunMenuStartList();
    void RunMenuStopList();
    void MoveSelection(int32_t direction, CUser* controller);
    int SetHighlightedItem(MenuItem* item, CUser* controller, int32_t kind);
    MenuItem* GetHighlightedItem(CUser* controller) const;
    uint32_t GetItemCount() const;
    // Whether the page takes selection input: what its class last told, else whether it has
    // any item.
    bool HasSelectableItems() const;
    void SetHasSelectableItems(bool has);
    MenuItem* GetItem(uint32_t index) const;
    MenuItem* FindItem(uint32_t itemId) const;
    bool IsHighlighted(const MenuItem* item) const;
    bool IsLockedSelectable() const;
    bool OwnsBehaviour(CQBehaviour* behaviour) const;

    CQEntityClass* Data() const;
    CQActionListEntry* SlotList(uint32_t slot) const;
    // The slot's list on the runner for the page's node (a missing list runs nothing).
    int RunSlot(uint32_t slot);
    bool IsTransient() const { return (pageFlags & kCloseWhenLeft) != 0; }
    uint32_t PageId() const { return pageId; }
    int32_t State() const { return state; }
    MenuItemContainer* Items() const { return items; }
    MenuComponentContainer* Components() const { return components; }
    CMessageDispatcher* Listener() const { return listener; }

    CActionListRunner* runner = nullptr;
    MenuSystem* menuSystem = nullptr;
    uint32_t pageId = 0;
    MenuItemContainer* items = nullptr;
    MenuComponentContainer* components = nullptr;
    uint8_t pageFlags = 0;
    int32_t state = kStateClosed;
    CMessageDispatcher* listener = nullptr;
    CMessageBroadcaster* eventSource = nullptr;
    int32_t allocId = kUnsetAllocId;

private:
    static void OnItemChanged(const Delegate* message, void* context);
    static void OnSetPageInputMode(const Delegate* message, void* context);
    // A drag of one of its items starting or ending: kept as the item's state value (the
    // dragging flag and the controller), and the controller's cursor told of the press.
    static void OnItemDrag(const Delegate* message, void* context);
    void CopyCommonItems(CQWorldNode* source);

    CQArray<MenuItem*> commonCopies_;  // the copies Init made, until it marks them
};

// The page behaviour of the nearest ancestor of the behaviour's node whose data is a
// Framework_MenuPage; null without one.
MenuPage* FindOwningMenuPage(CQBehaviour* behaviour);
// The node's page behaviour when it has one, else null.
MenuPage* AsMenuPage(CQBehaviour* behaviour);

} // namespace korvex::framework::menu
