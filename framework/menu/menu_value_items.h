#pragma once
// Items that hold a value beside the item state: the on/off toggle (state item, and the check
// box that is the same toggle under its own class), the value from 0 to 1 with its change, step
// and end lists, and the slider bar that shows that value as a knob on a track between two
// nodes, stepped by the pad, with arrows that fade out at the ends.

#include "framework/menu/menu_item.h"

#include <cstdint>

class CQActionListEntry;

namespace korvex::framework::cursor {
class CCursor;
}

namespace korvex::framework::menu {

// Designer classes and fields.
constexpr uint32_t kStateItemClass = 0x36519061;   // Framework_MenuItem_StateItem
constexpr uint32_t kCheckBoxClass = 0xd3042be7;    // Framework_MenuItem_CheckBox
constexpr uint32_t kValueItemClass = 0x83f503a4;   // Framework_MenuItem_ValueItem
constexpr uint32_t kSliderBarClass = 0xccd73884;   // Framework_MenuItem_SliderBar
constexpr uint32_t kStateInitiallyOnKey = 0x2D83C705;
constexpr uint32_t kStateOnListKey = 0x5CF81AFF;
constexpr uint32_t kStateOffListKey = 0x9DCE1FAE;
constexpr uint32_t kValueChangedListKey = 0x67AF8D7A;
constexpr uint32_t kValueIncreasedListKey = 0x878383FD;
constexpr uint32_t kValueDecreasedListKey = 0x06EE1D8F;
constexpr uint32_t kValueReachedMaximumListKey = 0x2DE53C52;
constexpr uint32_t kValueReachedMinimumListKey = 0x475F2795;
constexpr uint32_t kSliderKnobKey = 0x901F1209;
constexpr uint32_t kSliderKnobMoveTimeKey = 0xFAACF527;
constexpr uint32_t kSliderStepsKey = 0x44D45BDE;
constexpr uint32_t kSliderArrowsKey = 0x63299AAE;
constexpr uint32_t kSliderIncreaseArrowKey = 0x3E2012D9;
constexpr uint32_t kSliderDecreaseArrowKey = 0xF934AA53;
constexpr uint32_t kSliderArrowFadeTimeKey = 0xE6BDFE98;
constexpr uint32_t kSliderTrackEndKey = 0xF09A0542;
constexpr uint32_t kSliderTrackStartKey = 0x71C3F525;

// The toggle: the item state and the on bit (bit 0 of the extra byte).
using MenuToggleModel = MenuItemFlagState;

class MenuItem_StateItem : public MenuItem {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuItem_StateItem";

    explicit MenuItem_StateItem(CQWorldNode* node) : MenuItem(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // The toggle, then the item's Init; on when the designer says so, without running a list.
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    // Accept (0) and pointer press (4) toggle unless presses are disabled; answers 0.
    int HandleInput(CUser* controller, int32_t input, float value) override;
    // The item's lists, then the on and off lists.
    void CollectActionLists(CActionListRunner* releaser) override;

    // False before Init.
    virtual bool GetState() const;
    // Stores and announces the state when it differs, or always with force.
    virtual void SetState(bool on, bool force);
    virtual void Toggle();
    // The on or the off list, then MenuItemStateChangedMessage.
    virtual void OnStateChanged();

    MenuToggleModel* Model() const { return static_cast<MenuToggleModel*>(state); }

protected:
    CQActionListEntry* FieldList(uint32_t key) const;
    int RunList(CQActionListEntry* list);
};

class MenuItem_CheckBox : public MenuItem_StateItem {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuItem_CheckBox";

    explicit MenuItem_CheckBox(CQWorldNode* node) : MenuItem_StateItem(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
};

// The value from 0 to 1 and the amount a step moves it.
class MenuValueModel : public MenuItemState {
public:
    static constexpr float kSnapToZero = 0.0001f;

    // Whether the stored value changed.
    bool SetValueClamped(float x);
    // Results below kSnapToZero become 0.
    bool AddClamped(float d);

    float value = 0.5f;
    float step = 0.0f;
};

class MenuItem_ValueItem : public MenuItem {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuItem_ValueItem";
    static constexpr uint8_t kAtEnd = 0x1;

    explicit MenuItem_ValueItem(CQWorldNode* node) : MenuItem(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    void CollectActionLists(CActionListRunner* releaser) override;

    virtual void OnValueChanged();
    virtual void OnIncreased(float amount);
    virtual void OnDecreased(float amount);
    virtual void OnReachedMaximum();
    virtual void OnReachedMinimum();
    virtual void OnLeftMaximum() {}
    virtual void OnLeftMinimum() {}

    // 0 before Init.
    float GetValue() const;
    // Clamped; OnValueChanged when it changed (an end reached this way is not announced).
    void SetValue(float x);
    // One step up or down, announced as an increase or decrease, then the ends.
    void Step(bool up);
    void SetValueFromPointer(float x);

    MenuValueModel* Model() const { return static_cast<MenuValueModel*>(state); }
    bool AtEnd() const { return (endFlag_ & kAtEnd) != 0; }

protected:
    CQActionListEntry* FieldList(uint32_t key) const;
    int RunList(CQActionListEntry* list);
    void CheckEnds(float old);

private:
    uint8_t endFlag_ = 0;
};

class MenuItem_SliderBar : public MenuItem_ValueItem {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuItem_SliderBar";
    static constexpr float kArrowShown = 127.0f;

    explicit MenuItem_SliderBar(CQWorldNode* node) : MenuItem_ValueItem(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    // What a pointer press hits.
    enum PointerPart : int32_t { kPartIncrease = 0, kPartDecrease = 1, kPartTrack = 2, kPartKnob = 3, kPartNone = 4 };

    // Input 3 steps (up unless the value is below 0); a pointer press (4) steps on an arrow,
    // sets the value from a point of the track, and on the knob also starts a drag. Answers 1
    // when used.
    int HandleInput(CUser* controller, int32_t input, float value) override;
    // Keeps the cursor it is offered (the one a press of its controller comes from); uses none.
    int HandleCursors(CUser* controller, korvex::framework::cursor::CCursor* cursor) override;
    // The anchor, then the drag: the held cursor sets the value; once let go, the pending drag
    // state is given back.
    void OnSectorUpdate() override;

    void OnValueChanged() override;
    void OnIncreased(float amount) override;
    void OnDecreased(float amount) override;
    void OnReachedMaximum() override;
    void OnReachedMinimum() override;
    void OnLeftMaximum() override;
    void OnLeftMinimum() override;

    // Whether both track ends were found and lie apart.
    bool HasTrack() const { return hasTrack_; }
    uint8_t Steps() const { return steps_; }
    float StepLength() const { return stepLength_; }
    // The track fraction of a point in the track's space: its projection onto the track,
    // 0 without a track.
    float FractionOf(float x, float y) const;
    // The part under the cursor: the knob (unless dragging), the decrease and increase arrows,
    // then the item's own regions or rectangle as the track; none without a track.
    PointerPart PartUnder(const korvex::framework::cursor::CCursor* cursor) const;
    // The cursor's point as a track fraction (not clamped). A track in the 3-D scene takes the
    // point of the track nearest the cursor's pick ray.
    float PointerFraction(const korvex::framework::cursor::CCursor* cursor) const;
    bool IsDragging() const { return dragCursor_ != nullptr; }
    korvex::overlay::BehaviourOverlay* Knob() const { return knob_; }
    korvex::overlay::BehaviourOverlay* IncreaseArrow() const { return increaseArrow_; }
    korvex::overlay::BehaviourOverlay* DecreaseArrow() const { return decreaseArrow_; }

private:
    void PlaceKnob(float duration);
    void SetArrowsAtOnce();
    void FadeArrow(korvex::overlay::BehaviourOverlay* arrow, float alpha);

    // The fraction along a track whose end overlays stand in the 3-D scene; 0 when they coincide.
    float SceneFraction(const korvex::framework::cursor::CCursor* cursor) const;

    korvex::framework::cursor::CCursor* pointer_ = nullptr;     // the cursor last offered
    korvex::framework::cursor::CCursor* dragCursor_ = nullptr;  // while a knob drag runs
    korvex::overlay::BehaviourOverlay* trackStartOverlay_ = nullptr;
    korvex::overlay::BehaviourOverlay* trackEndOverlay_ = nullptr;
    korvex::overlay::BehaviourOverlay* knob_ = nullptr;
    korvex::overlay::BehaviourOverlay* increaseArrow_ = nullptr;
    korvex::overlay::BehaviourOverlay* decreaseArrow_ = nullptr;
    float trackStart_[4] = {};
    float direction_[2] = {};
    float trackLength_ = 0.0f;
    float stepLength_ = 0.0f;
    float knobMoveTime_ = 0.0f;
    float arrowFadeTime_ = 0.0f;
    uint8_t steps_ = 0;
    bool hasTrack_ = false;
};

} // namespace korvex::framework::menu
