#pragma once
// The online menu world's node behaviours (reference points, kind 31). A list node is bound to
// one of the state block's 23 menu data slots: it shows the slot's texts as a column of string
// overlays cloned from its template node, dims the items that are not selected, and, while it
// is the selected node, turns controller input into the current page's button actions and
// shows the action buttons of the page. A button node shows one action's label over its
// background. The button-action functions call the current page's callbacks; the front end's
// feature actions call them too. Main thread only.

#include "engine/behaviours/ref_point_behaviour.h"
#include "engine/online/state/online_state.h"

#include <cstdint>

class CQBehaviourController;
class CQEntityClass;
class CQWorldNode;
namespace korvex::overlay {
class BehaviourOverlaySet;
class BehaviourStringOverlay;
} // namespace korvex::overlay

// Designer classes, by their listed hashes.
constexpr uint32_t kOnlineButtonDataClass = 0xF9B1950D;
// A list shows at most this many items.
constexpr int kOnlineMenuItems = 16;
// A list node keeps at most this many child buttons.
constexpr int kOnlineMenuChildButtons = 8;
// Axis values beyond this move the selection.
constexpr float kOnlineMenuAxisDeadZone = 0.6f;
// Non-selected items keep this share of the template's colour under keep-selection.
constexpr float kOnlineMenuDimming = 0.75f;

// Actions of a list node (button slots 0 to 14).
enum OnlineMenuAction : int32_t {
    kOnlineActionNone = 0,
    kOnlineActionPrimarySelect = 1,
    kOnlineActionPrimaryCancel = 2,
    kOnlineActionSecondarySelect = 3,
    kOnlineActionSecondaryCancel = 4,
    kOnlineActionNavigate = 5,
    kOnlineActionExtra = 6,
    kOnlineActionInvite = 7,
};

class CQWorldNodeOnline : public CQBehaviourRefPoint {
public:
    explicit CQWorldNodeOnline(CQWorldNode* node) : CQBehaviourRefPoint(node) {}

    void OnSectorUpdate() override {}

    virtual void BindSlot(int /*index*/) {}
    virtual void Show() {}
    virtual void Hide() {}
    virtual void ClearItems() {}
    virtual void HandleInput() {}

    OnlineMenuSlot* dataSlot = nullptr;
    int32_t shown = 0;
};

class CQWorldNodeOnlineButton;

class CQWorldNodeOnlineMenuBase : public CQWorldNodeOnline {
public:
    explicit CQWorldNodeOnlineMenuBase(CQWorldNode* node);

    void BindSlot(int index) override;
    // Deselects and hides its action buttons.
    void Hide() override;
    void HandleInput() override;
    virtual void Open(int /*index*/) {}
    virtual void ActivateAction(int32_t controller);

    // The designer channel of button slot i (slots 0, 5 and 6 have none: -1).
    int32_t ChannelOfSlot(int slot) const;
    // Hides and forgets the action buttons.
    void HideActionButtons();
    // The selected node's buttons for the current page (before HandleInput).
    void RefreshActionButtons();

    int32_t selected = 0;
    int32_t boundIndex = -1;
    int32_t extraDirection = 0;
    int32_t navigationDirection = 0;
    CQWorldNodeOnlineButton* actionButtons[kOnlineButtonSlots] = {};
    CQWorldNodeOnlineButton* childButtons[kOnlineMenuChildButtons] = {};
    int32_t childButtonCount = 0;
    CQBehaviourController* controller = nullptr;
    int32_t selectedAction = kOnlineActionNone;
    // The designer channels, read when the slot is bound: one per button slot (-1: none) and
    // the two axes.
    int32_t channels[kOnlineButtonSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t navigationChannel = -1;
    int32_t extraChannel = -1;
};

class CQWorldNodeOnlineMenu : public CQWorldNodeOnlineMenuBase {
public:
    static constexpr char kClassName[] = "CQWorldNodeOnlineMenu";

    explicit CQWorldNodeOnlineMenu(CQWorldNode* node);
    ~CQWorldNodeOnlineMenu() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    uint32_t GetClassFlag() const { return 1; }
    // The colour update.
    void OnSectorUpdate() override;

    void Show() override;
    void Hide() override;
    void ClearItems() override;
    void Open(int index) override;
    virtual void BuildItems();

    // The item overlays of the clones, in order (null where a clone has none).
    korvex::overlay::BehaviourStringOverlay* ItemOverlay(int i) const;
    int ItemCount() const;

    CQWorldNode* itemTemplate = nullptr;
    CQWorldNode* frame = nullptr;
    CQWorldNode* items[kOnlineMenuItems] = {};
    float templateY = 0.0f;
};

class CQWorldNodeOnlineButton : public CQWorldNodeOnline {
public:
    static constexpr char kClassName[] = "CQWorldNodeOnlineButton";

    explicit CQWorldNodeOnlineButton(CQWorldNode* node) : CQWorldNodeOnline(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    uint32_t GetClassFlag() const { return 1; }

    void BindSlot(int value) override;
    void Show() override;
    void Hide() override;
    virtual void Open(int /*index*/) {}

    // The designer action id (m_Channel), -1 without designer data.
    int32_t ActionId() const;

    // The label overlay and the background set from the designer references (relative to the
    // button's node); a child button of a list is never bound, so Show finds them itself.
    void ResolveParts();

    const uint16_t* text = nullptr;
    korvex::overlay::BehaviourStringOverlay* label = nullptr;
    CQBehaviour* background = nullptr;
    int32_t boundValue = 0;
};

// Whether the child node is a usable button of a list node: designer class exactly
// OnlineButton's and both its label and background references resolve.
bool IsOnlineButtonNode(CQWorldNode* child);

// The button actions, with the current page's callbacks.
void OnlineMenu_PrimarySelect(int32_t controller);
void OnlineMenu_PrimaryCancel(int32_t controller);
void OnlineMenu_SecondarySelect(int32_t controller);
void OnlineMenu_SecondaryCancel(int32_t controller);
void OnlineMenu_Navigate(int32_t controller);
void OnlineMenu_ExtraAction(int32_t controller);

// Registers the two menu node behaviours (alignment 4).
void RegisterOnlineMenuNodes();
