#pragma once
// The menu component base: an overlay behaviour on a page's node that is no selectable item
// but lives with the page (the input handles, the displays, the page's own pieces). Its page
// collects it, initialises it with the menu system, tells it when the page enters and leaves,
// offers it input and the menu's cursors and runs its designer lists on activation. The page
// reaches its components through their container.

#include "engine/overlays/behaviour_overlay.h"
#include "maths/array.h"

#include <cstdint>

class CActionListRunner;
class CMessageBroadcaster;
class CQActionListEntry;
class CQEntityClass;
class CUser;
class CursorRegionSet;
class MenuSystem;

namespace korvex::framework::actions {
class MenuDefaultActions;
}

namespace korvex::framework::cursor {
class CCursor;
struct CursorList;
} // namespace korvex::framework::cursor

namespace korvex::framework::menu {

constexpr uint32_t kMenuComponentHandleClass = 0x564eca33;  // Framework_MenuComponent_Handle
constexpr uint32_t kComponentJoinsPageKey = 0x82896aa1;
// The component's four designer lists: activate, deactivate and their alternates.
constexpr uint32_t kComponentActivateSlot = 0;
constexpr uint32_t kComponentDeactivateSlot = 1;
constexpr uint32_t kComponentAlternateActivateSlot = 2;
constexpr uint32_t kComponentAlternateDeactivateSlot = 3;
constexpr uint32_t kComponentSlots = 4;
constexpr uint8_t kComponentActive = 0x01;

class MenuComponent : public korvex::overlay::BehaviourOverlay {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent";

    explicit MenuComponent(CQWorldNode* node);
    // Deletes the cursor region set and clears the state.
    ~MenuComponent() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    virtual int GetClassFlag() const { return 0; }
    int Notify(CQMode_World* world, int stage) override;
    // Updates the cursor regions when the component has them.
    void OnSectorUpdate() override;

    virtual void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
                      int32_t heapId);
    // StopActionLists, then every pending request of the component leaves the main menus'
    // queue (when the main menu system exists).
    virtual void Shutdown();
    virtual void HandleInput(CUser* controller, int32_t input, float value);
    virtual void HandleCursors(CUser* user, korvex::framework::cursor::CCursor* cursor);
    // Flags bit 0: the page's transition flag, which picks the alternate list.
    virtual void Activate(uint8_t flags);
    virtual void Deactivate(uint8_t flags);
    // The four lists leave the runner's queue and running set, so that none outlives the
    // component's page.
    virtual void StopActionLists(CActionListRunner* releaser);
    virtual void SetBlocked(int blocked);

    bool IsActive() const { return (state & kComponentActive) != 0; }
    CQEntityClass* Data() const;
    CQActionListEntry* SlotList(uint32_t slot) const;
    // The slot's list on the runner for the component's node (a missing list runs nothing).
    int RunSlot(uint32_t slot);

    uint8_t state = 0;
    MenuSystem* menuSystem = nullptr;
    CActionListRunner* runner = nullptr;
    CMessageBroadcaster* eventSource = nullptr;
    CursorRegionSet* cursorRegions = nullptr;  // owned; made by the subclasses that need it
};

// The component behaviour of a node's overlay when it is one, else null.
MenuComponent* AsMenuComponent(CQBehaviour* behaviour);

// The page's components, in gathering order (not owned: they belong to their nodes).
class MenuComponentContainer {
public:
    explicit MenuComponentContainer(int32_t heapId);
    virtual ~MenuComponentContainer() = default;
    MenuComponentContainer(const MenuComponentContainer&) = delete;
    MenuComponentContainer& operator=(const MenuComponentContainer&) = delete;

    // The component nodes below the page node that no outer component node holds and whose
    // data has JoinsPage set.
    void CollectComponents(CQWorldNode* pageNode);
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource);
    // The four component defaults into each component's slots, and a handle's nine too.
    void ApplyDefaults(const korvex::framework::actions::MenuDefaultActions& defaults);
    void HandleInput(CUser* controller, int32_t input, float value);
    // Nothing without components; else each cursor with its user to every component.
    void HandleCursors(const korvex::framework::cursor::CursorList& cursors);
    void OnPageEnterExit(int entering, int alternate);
    void SetBlocked(int blocked);
    void Shutdown();

    uint32_t Count() const { return components_.Count(); }
    MenuComponent* At(uint32_t index) const { return components_[index]; }

private:
    const AllocParams* params_;
    CQArray<MenuComponent*> components_;
    int32_t heapId_;
};

} // namespace korvex::framework::menu
