#pragma once
// The menu highlight: a texture overlay that marks the highlighted menu item of the current
// page, for instance a frame that slides from item to item. Its designer record gives the
// point of the item it sits on and four lists (bind, move, hide, show); the menu system's
// highlight manager gives it its item and shows, moves and hides it.

#include "engine/overlays/texture_overlay.h"

#include <cstdint>

class CActionListRunner;
class CQActionListEntry;
class CQEntityClass;

namespace korvex::framework::menu {

class MenuItem;

constexpr uint32_t kMenuHighLightClass = 0x980de43f;  // Framework_Menu_HighLight
constexpr uint32_t kHighLightAnchorKey = 0x4e63ae39;  // Anchor

// The highlight's list slots.
enum HighLightSlot : uint32_t {
    kHighLightOnBind = 0,
    kHighLightOnMove = 1,
    kHighLightOnHide = 2,
    kHighLightOnShow = 3,
};

class HighLight : public korvex::overlay::BehaviourTextureOverlay {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::HighLight";
    static constexpr uint8_t kFlagShown = 0x1;

    // The texture overlay, then no item, no runner and no flag.
    explicit HighLight(CQWorldNode* node);

    static uint32_t GetTypeId();
    // HighLight, the texture overlay, the overlay and CQBehaviour.
    bool IsA(uint32_t typeId) const override;
    // At node binding the highlight takes its designer record.
    int Notify(CQMode_World* world, int stage) override;

    virtual void WithdrawActionLists(CActionListRunner* releaser);
    // Without an item nothing. Otherwise the highlight moves below the item's node, staying
    // where it is on screen, then tweens to the item's point for its anchor over the time.
    virtual void UpdatePlacement(float time, int32_t mode);
    virtual void RunBindList();
    virtual void RunMoveList();
    // Runs the show or hide list and keeps the shown flag.
    virtual void SetShown(int shown);

    // A null item keeps the one it has.
    void SetTarget(MenuItem* item);
    void SetRunner(CActionListRunner* listRunner) { runner = listRunner; }
    bool IsShown() const { return (highlightFlags & kFlagShown) != 0; }
    CQEntityClass* Data() const;
    CQActionListEntry* SlotList(uint32_t slot) const;

    CQEntityClass* record = nullptr;  // its Framework_Menu_HighLight record, taken at binding
    MenuItem* targetItem;
    CActionListRunner* runner;
    uint8_t highlightFlags;

private:
    int RunSlot(uint32_t slot);
};

// The highlight behaviour of the node when its first behaviour is one, else null.
HighLight* NodeHighLight(CQWorldNode* node);

} // namespace korvex::framework::menu
