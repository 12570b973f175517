#pragma once
// The game's own menu elements: its leaderboard display (the framework's fading display, with
// the player profile on input 7), a numeric value item that steps a plain integer with a coarse
// and a fine step and writes it with "%d", and a circular, animated list box whose centre row
// is the current entry, scrolled one row at a time and wrapping round its entries.

#include "framework/menu/menu_single_index_item.h"
#include "framework/users/leaderboard_display.h"
#include "maths/array.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CQActionListEntry;

namespace korvex::overlay {
class BehaviourOverlay;
}

class CWendral_MenuComponent_LeaderboardDisplay
    : public korvex::framework::menu::MenuComponent_LeaderboardDisplay_FadeDisplay {
public:
    static constexpr char kClassName[] = "CWendral_MenuComponent_LeaderboardDisplay";
    static constexpr int32_t kInputProfile = 7;
    static constexpr int32_t kInputIgnored = 6;

    explicit CWendral_MenuComponent_LeaderboardDisplay(CQWorldNode* node) : MenuComponent_LeaderboardDisplay_FadeDisplay(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The fading display's, then the designer's second node is hidden.
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    // 7 shows the selected row's profile, 6 is dropped, the rest go to the display.
    void HandleInput(CUser* controller, int32_t input, float value) override;
};

class CWendral_MenuItem_SimpleValueSliderBar : public korvex::framework::menu::MenuItem {
public:
    static constexpr char kClassName[] = "CWendral_MenuItem_SimpleValueSliderBar";
    static constexpr uint32_t kOverlayCount = 4;
    static constexpr uint32_t kValueText = 3;

    explicit CWendral_MenuItem_SimpleValueSliderBar(CQWorldNode* node) : MenuItem(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    // Horizontal input steps coarsely (below 0 down, else up), 8 and 9 finely down and up; never
    // below 0, without a top. Answers 0: the input stays available to the others.
    int HandleInput(CUser* controller, int32_t input, float value) override;

    void SetSliderValues(int32_t newValue, int32_t coarse, int32_t fine);

    int32_t Value() const { return value_; }
    int32_t InitialValue() const { return initialValue_; }
    korvex::overlay::BehaviourOverlay* Overlay(uint32_t i) const { return i < kOverlayCount ? overlays_[i] : nullptr; }

private:
    void Step(int32_t by);
    void ShowValue();

    int32_t value_ = 0;
    int32_t initialValue_ = 0;
    int32_t coarseStep_ = 0;
    int32_t fineStep_ = 0;
    korvex::overlay::BehaviourOverlay* overlays_[kOverlayCount] = {};
};

class CWendral_MenuItem_ListBox : public korvex::framework::menu::MenuItem_SingleIndexItem {
public:
    static constexpr char kClassName[] = "CWendral_MenuItem_ListBox";
    static constexpr float kInputGateSeconds = 0.301f;
    static constexpr float kScrollSeconds = 0.3f;
    static constexpr float kHighlightSeconds = 0.2f;
    static constexpr float kCentreAlpha = 127.0f;
    static constexpr float kArrowAlpha = 127.0f;
    static constexpr float kIncomingAlpha = 65.0f;
    // Rows past this many are not made, whatever the designer asks.
    static constexpr uint32_t kMaxRows = 32;
    // An entry of this flag is drawn red.
    static constexpr uint8_t kEntryFlagged = 1;

    struct Row {
        korvex::overlay::BehaviourOverlay* overlay = nullptr;
        CQActionListEntry* lists[2] = {};
    };

    explicit CWendral_MenuItem_ListBox(CQWorldNode* node) : MenuItem_SingleIndexItem(node) {}
    ~CWendral_MenuItem_ListBox() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;

    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    // Nothing within 0.301 s of the last scroll; then the item's own groups (1 when they used
    // the input) and, when active, the list's axis: one entry on or back. Otherwise 0.
    int HandleInput(CUser* controller, int32_t input, float value) override;
    int Select(uint32_t flags) override;
    void RefreshItem() override;
    void CollectActionLists(CActionListRunner* releaser) override;
    void OnIndexChanged() override;
    void OnIncremented(uint32_t n) override;
    void OnDecremented(uint32_t n) override;
    // New contents or a new source: the flags cleared and the rows refreshed.
    void OnSourceChanged() override;
    void RefreshDisplay(int argument) override;

    // The red mark of an entry (entries past the count are ignored).
    void SetEntryFlag(uint32_t entry, uint8_t flag);
    uint8_t EntryFlag(uint32_t entry) const;

    // Wrap (i) around the entry count, for any i: 0 without entries.
    uint32_t WrapEntry(int64_t i) const;

    uint32_t RowCount() const { return rowCount_; }
    const Row& RowAt(uint32_t i) const { return rows_[i]; }
    const Row& TopRow() const { return top_; }
    const Row& BelowRow() const { return below_; }
    // The entry shown in the visible row.
    uint32_t RowEntry(uint32_t row) const { return row < rowCount_ ? rowEntries_[row] : 0; }
    uint32_t CentreIndex() const { return centre_; }
    uint32_t CentreRow() const { return rowCount_ / 2; }
    bool IsActive() const { return active_; }
    bool IsScrolling() const { return scrolling_; }
    bool IsHorizontal() const { return horizontal_; }
    float RowDistance() const { return distance_; }
    // Where the visible row rests (-1: the top spare, RowCount(): the below spare).
    void RestPosition(int32_t row, float* xy) const;
    korvex::overlay::BehaviourOverlay* Highlight() const { return highlight_; }
    korvex::overlay::BehaviourOverlay* Arrow(uint32_t i) const { return i < 2 ? arrows_[i] : nullptr; }

private:
    uint32_t EntryCount() const;
    void BuildRows(int32_t heapId);
    bool MakeRow(Row& row, korvex::overlay::BehaviourOverlay* overlay, int32_t heapId);
    void ComputeRowEntries();
    void LayOut(float duration);
    void Paint(float duration);
    void PaintRow(const Row& row, uint32_t entry, float alpha, float scaleX, float scaleY, float duration);
    void MoveHighlight(float duration);
    void FadeArrows(float alpha, float duration);
    void Scroll(bool next);
    void Settle();
    void RefreshRows();
    void ReleaseRowLists();

    Row rows_[kMaxRows];
    uint32_t rowEntries_[kMaxRows] = {};
    uint32_t rowCount_ = 0;
    Row top_;
    Row below_;
    CQArray<uint8_t> flags_;
    korvex::overlay::BehaviourOverlay* highlight_ = nullptr;
    korvex::overlay::BehaviourOverlay* arrows_[2] = {};
    korvex::overlay::BehaviourOverlay* template_ = nullptr;
    float origin_[2] = {};
    float distance_ = 0.0f;
    float sideAlpha_ = 0.0f;
    float centreScale_[2] = {1.0f, 1.0f};
    float incomingAlpha_ = kIncomingAlpha;
    uint32_t centre_ = 0;
    bool horizontal_ = false;
    bool active_ = false;
    bool scrolling_ = false;
    CStopwatch scrollTimer_;
};
