#pragma once
// The list box: a single-index item that shows its entries as a column of rows cloned from one
// designer row, with a cursor bar on the row of the current entry, arrows when more entries lie
// above or below, and a short scroll of one row when the cursor moves past the first or last
// visible row. The vertical axis moves through the entries.

#include "framework/menu/menu_single_index_item.h"
#include "maths/array.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

namespace korvex::framework::menu {

constexpr uint32_t kListBoxClass = 0x12d3b2d8;  // Framework_MenuItem_ListBox
constexpr uint32_t kListBoxRowTemplateKey = 0x2DDB2841;
constexpr uint32_t kListBoxSourceKey = 0x96C2AB4A;
constexpr uint32_t kListBoxRowOnListKey = 0xD6643334;
constexpr uint32_t kListBoxRowOffListKey = 0xBCB2F969;
constexpr uint32_t kListBoxCursorBarKey = 0xB8D45109;
constexpr uint32_t kListBoxMoreAboveKey = 0x37FA5AF7;
constexpr uint32_t kListBoxMoreBelowKey = 0xE172586B;

// On the event source: 0 when a scroll starts, 1 when it has finished.
class MenuAnimationMessage : public TypedDelegate<MenuAnimationMessage> {
public:
    explicit MenuAnimationMessage(int32_t f = 0) : finished(f) {}
    int32_t finished;
};

class MenuItem_ListBox : public MenuItem_SingleIndexItem {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuItem_ListBox";
    static constexpr uint8_t kActive = 0x1;
    static constexpr uint8_t kScrolling = 0x2;
    static constexpr float kRowGap = 3.0f;
    static constexpr float kFadeSeconds = 0.4f;
    static constexpr float kCursorSeconds = 0.2f;
    static constexpr float kScrollSeconds = 0.4f;
    // Rows past this many are not made, whatever the box's height.
    static constexpr uint32_t kMaxRows = 64;

    struct Row {
        korvex::overlay::BehaviourOverlay* overlay = nullptr;
        CQActionListEntry* onList = nullptr;
        CQActionListEntry* offList = nullptr;
    };

    explicit MenuItem_ListBox(CQWorldNode* node) : MenuItem_SingleIndexItem(node) {}
    ~MenuItem_ListBox() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;

    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    int HandleInput(CUser* controller, int32_t input, float value) override;
    // 0 when active, else 1.
    int Select(uint32_t flags) override;
    void Deselect(uint32_t flags) override;
    void RefreshItem() override;
    void CollectActionLists(CActionListRunner* releaser) override;
    void OnIndexChanged() override;
    void OnIncremented(uint32_t n) override;
    void OnDecremented(uint32_t n) override;
    void OnSourceChanged() override;
    void RefreshDisplay(int argument) override;

    uint32_t RowCount() const { return rows_.Count(); }
    const Row& RowAt(uint32_t i) const { return rows_[i]; }
    const Row& TopRow() const { return top_; }
    const Row& BelowRow() const { return below_; }
    uint32_t CursorRow() const { return cursorRow_; }
    uint32_t FirstVisible() const { return firstVisible_; }
    float Spacing() const { return spacing_; }
    bool IsActive() const { return (flags_ & kActive) != 0; }
    bool IsScrolling() const { return (flags_ & kScrolling) != 0; }
    korvex::overlay::BehaviourOverlay* CursorBar() const { return cursorBar_; }
    korvex::overlay::BehaviourOverlay* MoreAbove() const { return moreAbove_; }
    korvex::overlay::BehaviourOverlay* MoreBelow() const { return moreBelow_; }

private:
    void BuildRows(int32_t heapId);
    bool MakeRow(Row& row, korvex::overlay::BehaviourOverlay* overlay, int32_t heapId);
    void PlaceRows(float fade);
    void FillRows(float fade);
    void Rebuild();
    void SetArrows();
    void SetCursorBarVisibility();
    void MoveCursorBar(float duration);
    void RowDown();
    void RowUp();
    void Scroll(bool forward);
    void CheckScroll();
    // Rows that show an entry: the smaller of the rows and the source's entries.
    uint32_t VisibleRows() const;
    void RunRowList(CQActionListEntry* list, const Row& row);
    void RunVisibleOffLists();
    void RunCursorOnList();
    void ReleaseRowLists();

    korvex::overlay::BehaviourOverlay* moreBelow_ = nullptr;
    korvex::overlay::BehaviourOverlay* moreAbove_ = nullptr;
    korvex::overlay::BehaviourOverlay* cursorBar_ = nullptr;
    korvex::overlay::BehaviourOverlay* rowTemplate_ = nullptr;
    float firstRow_[2] = {};
    float topRow_[2] = {};
    float belowRow_[2] = {};
    float spacing_ = 0.0f;
    CQArray<Row> rows_;
    Row top_;
    Row below_;
    uint32_t cursorRow_ = 0;
    uint32_t firstVisible_ = 0;
    uint8_t flags_ = 0;
    CStopwatch scrollTimer_;
};

} // namespace korvex::framework::menu
