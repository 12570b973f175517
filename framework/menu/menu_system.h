#pragma once
// A menu system runs one menu set: the menu pages designers placed in a mode's sectors (found
// from the set's Framework_Menu_Properties node), the page stack that shows them, the input
// router that takes the controllers' input for the top page, the button bar, the menu cues and
// the highlight, and the menu flows that start a set part-way through a sequence of pages. It
// registers with the menu system registry, where a higher-priority exclusive set blocks it.
// Its owner builds it (it starts at once and waits stopped), updates it once a frame and
// deletes it.

#include "framework/actions/menu_default_actions.h"
#include "framework/base/framework_mode.h"
#include "framework/overlays/menu_system_registry.h"
#include "maths/array.h"
#include "maths/dispatcher.h"

#include <cstdint>

class CActionListRunner;
class CQEntityClass;
class CQSector;
class CQWorldNode;
class CUser;
struct FrameworkSectorList;

namespace korvex::overlay {
class BehaviourOverlaySet;
}

namespace korvex::framework::menu {
class HighLightManager;
class MenuButtonBar;
class MenuCueNotifier;
class MenuInputRouter;
class MenuItem;
class MenuPage;
class MenuPageNavigator;
struct MenuInputSet;

// Designer classes and fields the menu system reads.
constexpr uint32_t kMenuPropertiesClass = 0x91324875;     // Framework_Menu_Properties
constexpr uint32_t kMenuSectorClass = 0xe4a512ab;         // Framework_Menu_Sector
constexpr uint32_t kMenuFlowClass = 0x01126852;           // Framework_Menu_MenuFlow
constexpr uint32_t kMenuButtonImageListClass = 0xe3cc2ff2;  // Framework_MenuButton_ImageList
constexpr uint32_t kPropertiesDefaultActionsKey = 0xc438476f;
constexpr uint32_t kPropertiesMenuFlowKey = 0x248e1fa1;
constexpr uint32_t kPropertiesButtonBarKey = 0x1990e61c;
constexpr uint32_t kPropertiesHighLightKey = 0xe8932615;
constexpr uint32_t kPropertiesSectorCapacityKey = 0x8cf46d78;
constexpr uint32_t kPropertiesPageCapacityKey = 0xfc684faf;
constexpr uint32_t kPropertiesExclusiveKey = 0x8e4b6be9;
constexpr uint32_t kMenuSectorForOwnModeKey = 0x1f25938b;
constexpr uint32_t kMenuFlowIdKey = 0x4d144b32;
// The page's user-notice flag and value.
constexpr uint32_t kPageUserNoticeKey = 0x7f1ef5be;
constexpr uint32_t kPageUserValueKey = 0x9c1241b5;

// The sector slots' lists.
constexpr uint32_t kSectorOnPagesAdded = 0;
constexpr uint32_t kSectorOnMenuStart = 1;
constexpr uint32_t kSectorOnMenuStop = 2;

// Framework option bit: menu systems track whether their top page has items.
constexpr uint16_t kFrameworkOptionTrackItems = 0x100;

struct MenuSectorEntry {
    CQSector* sector;
    CQEntityClass* record;  // its Framework_Menu_Sector data
    CQMode_World* mode;     // the mode that owned the sector when it was added
};

// Flows: each id names a list of page ids, pushed in order when a set starts at the flow's id.
class MenuFlowTable {
public:
    explicit MenuFlowTable(const AllocParams& params) : entries_(params), pages_(params) {}
    void Clear();
    void Add(int32_t flowId, const int32_t* pages, uint32_t count);
    bool HasFlow(int32_t flowId) const;
    // The page ids of the flow, null (and count 0) without one.
    const int32_t* GetFlowPages(int32_t flowId, uint32_t* count) const;
    uint32_t Count() const { return entries_.Count(); }

private:
    struct Entry {
        int32_t flowId;
        uint32_t first;
        uint32_t count;
    };
    CQArray<Entry> entries_;
    CQArray<int32_t> pages_;
};

} // namespace korvex::framework::menu

class MenuSystem : public RegisteredMenuSystem, public FrameworkModeListener {
public:
    using MenuPage = korvex::framework::menu::MenuPage;
    using MenuItem = korvex::framework::menu::MenuItem;

    static constexpr uint32_t kHandlerCapacity = 10;
    static constexpr uint32_t kStackCapacity = 25;
    static constexpr uint8_t kBlocked = 0x1;
    static constexpr uint8_t kStopPending = 0x2;
    static constexpr uint8_t kTopPageWithoutItems = 0x4;

    // Builds the set and starts it from the sectors' designer data; it waits stopped for its
    // first page. The name is the caller's label only.
    MenuSystem(FrameworkMode* owner, FrameworkSectorList* sectors, CMessageBroadcaster* eventSource, int32_t allocId,
               const char* name, int32_t priority);
    ~MenuSystem() override;
    MenuSystem(const MenuSystem&) = delete;
    MenuSystem& operator=(const MenuSystem&) = delete;

    // One frame; 0 while a stop is still completing.
    int Update(const korvex::framework::menu::MenuInputSet* inputs, int takeInput);
    void StartAtPage(int32_t pageId, CUser* controller);
    void Stop(int closeAll);
    void Reset(int32_t pageId);
    void AddPages(FrameworkSectorList* sectors);
    void RemovePages(CQMode_World* mode);
    // What the registry tells it: blocked while an exclusive set of higher priority runs.
    void SetActive(bool blocked) override;

    MenuPage* FindPageById(uint32_t id) const;
    MenuItem* FindItem(uint32_t itemId, MenuPage* page) const;
    MenuPage* GetCurrentPage() const;
    MenuPage* ResolveFlowTarget(int32_t flowSlot, CUser* controller) const;
    bool CanNavigate() const;
    bool IsBusy() const;
    bool IsStopped() const { return stopped_ != 0; }
    int32_t GetNavigationState() const;
    // Whether Start found the set's properties; a set without them has no pages and is not
    // registered.
    bool IsStarted() const { return started_; }

    // The pointer mode all menu systems share; a change is announced.
    static void SetMenuPointerMode(int32_t mode);

    uint8_t Flags() const { return flags_; }
    int32_t Priority() const { return priority_; }
    uint32_t PageCount() const { return pages_.Count(); }
    MenuPage* PageAt(uint32_t index) const { return pages_[index]; }
    uint32_t SectorEntryCount() const { return sectorEntries_.Count(); }
    const korvex::framework::menu::MenuSectorEntry& SectorEntryAt(uint32_t index) const { return sectorEntries_[index]; }
    const korvex::framework::menu::MenuFlowTable& Flows() const { return flows_; }
    korvex::framework::menu::MenuPageNavigator* Navigator() const { return navigator_; }
    korvex::framework::menu::MenuInputRouter* Router() const { return router_; }
    korvex::framework::menu::MenuButtonBar* ButtonBar() const { return buttonBar_; }
    korvex::framework::menu::HighLightManager* HighLights() const { return highlights_; }
    korvex::framework::menu::MenuCueNotifier* Cues() const { return cues_; }
    CActionListRunner* Runner() const { return runner_; }
    CMessageBroadcaster* EventSource() const { return eventSource_; }
    CMessageDispatcher* Listener() const { return listener_; }
    korvex::overlay::BehaviourOverlaySet* ButtonBarSet() const { return buttonBarSet_; }
    CQWorldNode* HighLightRoot() const { return highlightRoot_; }
    CQWorldNode* MenuFlowRoot() const { return menuFlowRoot_; }
    CQWorldNode* ImageListNode() const { return imageListNode_; }
    const korvex::framework::actions::MenuDefaultActions& Defaults() const { return defaults_; }

private:
    static void OnMoveSelection(const Delegate* message, void* context);
    static void OnSelectItem(const Delegate* message, void* context);
    static void OnOpenPage(const Delegate* message, void* context);
    static void OnReset(const Delegate* message, void* context);
    static void OnCloseMenus(const Delegate* message, void* context);
    static void OnPageBecameCurrent(const Delegate* message, void* context);
    static void OnLeaveOnlinePages(const Delegate* message, void* context);
    static void OnInputTaken(const Delegate* message, void* context);

    void Start(FrameworkSectorList* sectors, int32_t priority, int32_t allocId);
    void FillFlowTable();
    void UpdateHasItems();
    int FinishStop();
    bool IsInputAllowed() const;
    int32_t SectorEntryIndex(const CQSector* sector) const;
    void RunSectorList(CQEntityClass* record, uint32_t slot, bool runnerOnly);
    void Post(const Delegate& message);

    korvex::framework::menu::MenuFlowTable flows_;
    korvex::framework::actions::MenuDefaultActions defaults_;
    FrameworkMode* owner_ = nullptr;
    uint8_t flags_ = 0;
    CMessageDispatcher* listener_ = nullptr;
    CMessageBroadcaster* eventSource_ = nullptr;
    CActionListRunner* runner_ = nullptr;
    CQArray<MenuPage*> pages_;
    CQArray<korvex::framework::menu::MenuSectorEntry> sectorEntries_;
    int32_t startPageId_ = 0;
    uint8_t startListsRan_ = 0;
    uint8_t stopped_ = 1;
    bool started_ = false;
    bool registered_ = false;
    korvex::overlay::BehaviourOverlaySet* buttonBarSet_ = nullptr;
    korvex::overlay::BehaviourOverlaySet* commonItemSet_ = nullptr;
    CQWorldNode* highlightRoot_ = nullptr;
    CQWorldNode* imageListNode_ = nullptr;
    CQWorldNode* menuFlowRoot_ = nullptr;
    korvex::framework::menu::MenuPageNavigator* navigator_ = nullptr;
    korvex::framework::menu::MenuButtonBar* buttonBar_ = nullptr;
    korvex::framework::menu::HighLightManager* highlights_ = nullptr;
    korvex::framework::menu::MenuInputRouter* router_ = nullptr;
    korvex::framework::menu::MenuCueNotifier* cues_ = nullptr;
    int32_t allocId_ = 0;
    uint8_t priority_ = 0;
};
