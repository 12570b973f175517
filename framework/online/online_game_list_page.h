#pragma once
// The game list page: the matches an online search found, one line each in a list box, with a
// searching overlay until every match has its information and a none-found overlay when the
// search found none ready. Each of the three moments (searching, found, none found) copies its
// style's button legends onto the page, keeping the page's locked slots.

#include "framework/menu/online_page.h"

#include <cstdint>

class Delegate;
class OnlineMatchList;
class StringListSource;
namespace korvex::overlay {
class BehaviourOverlay;
}

namespace korvex::framework::menu {

class MenuItem_ListBox;
struct ButtonDisplayRecord;

class MenuPage_OnlineGameList : public MenuPage_OnlinePage {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_OnlineGameList";
    // Designer fields of Framework_MenuPage_OnlineGameList.
    static constexpr uint32_t kListBoxKey = 0x249f5f6d;
    static constexpr uint32_t kSearchingOverlayKey = 0xe06045cc;
    static constexpr uint32_t kNoneFoundOverlayKey = 0x264ba32c;
    static constexpr uint32_t kSearchingStyleKey = 0x32d5d7d9;
    static constexpr uint32_t kFoundStyleKey = 0x5f0fd17f;
    static constexpr uint32_t kNoneFoundStyleKey = 0x2ddcb117;
    static constexpr uint8_t kListShown = 0x1;
    static constexpr float kFadeSeconds = 0.3f;
    static constexpr float kShownAlpha = 127.0f;
    // The session sub-state during which the layer still gathers the matches.
    static constexpr int32_t kGatheringSubState = 56;

    explicit MenuPage_OnlineGameList(CQWorldNode* node);
    ~MenuPage_OnlineGameList() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    void Shutdown() override;
    void Enter(int flags) override;
    void Exit(int flags) override;
    void RegisterEventListener() override;
    void OnSectorUpdate() override;

    bool IsListShown() const { return (listFlags_ & kListShown) != 0; }
    const StringListSource* Entries() const { return entries_; }
    MenuItem_ListBox* ListBox() const { return listBox_; }

private:
    static void OnRefresh(const Delegate* message, void* context);
    // Every match has its information: a session state whose second word is not the gathering
    // one, some matches, and none pending.
    bool MatchesComplete() const;
    void TryToShow();
    void Show();
    void Refresh();
    void ApplyStyle(const ButtonDisplayRecord* style);
    static void Fade(korvex::overlay::BehaviourOverlay* overlay, float alpha);

    uint8_t listFlags_ = 0;
    StringListSource* entries_ = nullptr;
    MenuItem_ListBox* listBox_ = nullptr;
    korvex::overlay::BehaviourOverlay* searchingOverlay_ = nullptr;
    korvex::overlay::BehaviourOverlay* noneFoundOverlay_ = nullptr;
    OnlineMatchList* matches_ = nullptr;
    const ButtonDisplayRecord* searchingStyle_ = nullptr;
    const ButtonDisplayRecord* foundStyle_ = nullptr;
    const ButtonDisplayRecord* noneFoundStyle_ = nullptr;
};

} // namespace korvex::framework::menu
