#pragma once
// The menu system's highlight manager: it gathers the highlights of the menu set (the common
// ones below the set's highlight root, and each page's own below the page), gives them their
// default lists and the runner, shows the current page's highlight on the item the page
// highlights, moves it when the highlight moves, and hides it half a second after the page
// stops highlighting an item. A page that places its highlight itself is left alone.

#include "framework/menu/menu_system_messages.h"
#include "maths/array.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CActionListRunner;
class CMessageBroadcaster;
class CMessageDispatcher;
class CQWorldNode;
class Delegate;
struct AllocParams;
struct FrameworkSectorList;

namespace korvex::framework::actions {
class MenuDefaultActions;
}

namespace korvex::framework::menu {

class HighLight;
class MenuPage;

constexpr uint32_t kPageManualHighLightKey = 0x4ace50e0;  // ManualHighLight of Framework_MenuPage

class HighLightManager {
public:
    static constexpr float kHideDelaySeconds = 0.5f;
    static constexpr uint32_t kListenerHandlers = 10;
    static constexpr uint8_t kFlagManual = 0x1;

    // The runner and the event source must outlive the manager; its arrays and listener live
    // in the heap of the id.
    HighLightManager(const FrameworkSectorList* sectors, const korvex::framework::actions::MenuDefaultActions* defaults,
                     CQWorldNode* highlightRoot, CActionListRunner* runner, CMessageBroadcaster* eventSource,
                     int32_t heapId);
    // Puts the common highlights back below the root and leaves the event source.
    ~HighLightManager();
    HighLightManager(const HighLightManager&) = delete;
    HighLightManager& operator=(const HighLightManager&) = delete;

    // The highlights of the pages in new sectors; only they get the defaults, runner and bind
    // list.
    void PagesAdded(const FrameworkSectorList* sectors);
    // The pages in the sectors go, their highlights' lists withdrawn; common highlights that
    // lie in them go back below the root.
    void PagesRemoved(const FrameworkSectorList* sectors);
    // Carries out the hides asked for at least half a second ago.
    void Update();
    void Refresh(int replace);
    void HideAll();

    MenuPage* CurrentPage() const { return currentPage_; }
    uint32_t CommonCount() const { return common_.Count(); }
    HighLight* CommonAt(uint32_t index) const { return common_[index]; }
    uint32_t PageHighLightCount() const { return pages_.Count(); }
    uint32_t PendingHideCount() const { return hides_.Count(); }
    // The page's own highlights when it has any, else the common ones; the first serves the
    // controller slot.
    HighLight* FirstHighLightOf(const MenuPage* page) const;

private:
    struct PageHighLight {
        CQWorldNode* pageNode;
        HighLight* highlight;
    };
    struct PendingHide {
        CStopwatch requested;
        HighLight* highlight;
    };

    void CollectPages(const FrameworkSectorList* sectors);
    void Prepare(HighLight* highlight);
    void CancelHide(const HighLight* highlight);
    bool HidePending(const HighLight* highlight) const;
    template <class F>
    void EachOfPage(const MenuPage* page, F f) const;

    static void OnSelectionSetChanged(const Delegate* message, void* context);
    static void OnPageCurrent(const Delegate* message, void* context);
    static void OnPageBecameCurrent(const Delegate* message, void* context);
    static void OnHideAll(const Delegate* message, void* context);

    const korvex::framework::actions::MenuDefaultActions* defaults_;
    CActionListRunner* runner_;
    CMessageDispatcher* listener_ = nullptr;
    CMessageBroadcaster* eventSource_;
    int32_t heapId_;
    const AllocParams* params_;
    CQWorldNode* root_;
    CQArray<HighLight*> common_;
    CQArray<PageHighLight> pages_;
    CQArray<PendingHide> hides_;
    MenuPage* currentPage_ = nullptr;
    uint8_t flags_ = 0;
};

} // namespace korvex::framework::menu
