#pragma once
// The leaderboard display: a menu component that shows one page of an online leaderboard on one
// of its boards (one per board node below it, each with cloned entry rows), with the filter,
// page turning, row navigation and the selected row's player profile. The base holds the logic
// and leaves the look to nine operations; the fade display implements them with fades. Rows
// come from the online layer's leaderboard record through the query and are walked with the
// cursor; every count the record gives is held within the page and the rows the query keeps.

#include "engine/online/state/leaderboard_query.h"
#include "framework/menu/leaderboard_display.h"
#include "framework/online/leaderboard_rows.h"
#include "framework/online/online_messages.h"
#include "framework/users/leaderboards.h"
#include "maths/typed_message.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>
#include <memory>

class CMessageDispatcher;
class CQResource;
class CUser;

namespace korvex::overlay {
class BehaviourOverlay;
class BehaviourStringOverlay;
} // namespace korvex::overlay

// The rows every board shows (the online layer's entry count for the framework); 10 unless set.
uint8_t& LeaderboardEntryCount();

// On EventSourceUsers: which user the menus act for; answered by writing it (none: no answer).
class MenuUserQueryMessage : public TypedDelegate<MenuUserQueryMessage> {
public:
    explicit MenuUserQueryMessage(CUser** u) : user(u) {}
    CUser** user;
};

// On EventSourceSignIn a display posts LeaderboardRequestNotice (framework/online/online_messages.h)
// when it is about to ask for rows or stops asking.

// Heard by displays on EventSourceOnline and EventSourceSignIn: run the refresh list; a user's
// picture is ready for the entries showing that picture overlay.
class LeaderboardRefreshMessage : public TypedDelegate<LeaderboardRefreshMessage> {};
class LeaderboardUserMessage : public TypedDelegate<LeaderboardUserMessage> {
public:
    LeaderboardUserMessage(CUser* u, korvex::overlay::BehaviourOverlay* p) : user(u), picture(p) {}
    CUser* user;
    korvex::overlay::BehaviourOverlay* picture;
};

namespace korvex::framework::menu {

// The display's designer fields.
constexpr uint32_t kDisplayBoardTextKeys[3] = {0x95DCAE62, 0x4ECA88CC, 0x4389AE15};
constexpr uint32_t kDisplayFilterLabelKey = 0xD4679CEE;
constexpr uint32_t kDisplayCountLabelKey = 0xBB7148B6;
constexpr uint32_t kDisplayStringTableKey = 0x0DC206F3;
constexpr uint32_t kDisplayTitleFrameKey = 0xA807A69B;
constexpr uint32_t kDisplayBackArrowKey = 0xC5B867B4;
constexpr uint32_t kDisplayForwardArrowKey = 0x4318B130;
constexpr uint32_t kDisplayBoardIdKey = 0xB56C95B2;
constexpr uint32_t kDisplayFilterKey = 0x29E63B4C;
constexpr uint32_t kDisplayRefreshListKey = 0x07367CFF;
constexpr uint32_t kDisplayButtonMappingKeys[2] = {0x4F8F2E29, 0x982CD80B};
constexpr uint32_t kDisplayAllowBoardKey = 0xF03D263C;
constexpr uint32_t kDisplayAllowFilterKey = 0xF1C30DA9;
constexpr uint32_t kDisplayAllowPageKey = 0xB7F45956;
constexpr uint32_t kDisplayAllowRowKey = 0x6177DE25;
constexpr uint32_t kDisplayAllowProfileKey = 0x5B3B3CEB;
// A board's and an entry's.
constexpr uint32_t kBoardIdKey = 0x931C31E1;
constexpr uint32_t kBoardWithoutEntriesKey = 0x08D89D9C;
constexpr uint32_t kBoardTextKeys[3] = {0x46E3B1E2, 0x0F7773C8, 0x02345511};
constexpr uint32_t kBoardEntriesKey = 0xA425734D;
constexpr uint32_t kBoardRowGapKey = 0xB0BDAA9C;
constexpr uint32_t kBoardRowCursorKey = 0x801B92D7;
constexpr uint32_t kBoardEntryColumnKindKey = 0x965BBDD5;
// The filter label's texts in the framework strings.
constexpr uint32_t kFilterAroundUserText = 0x914213B3;  // filter 0
constexpr uint32_t kFilterTopText = 0x1FDD862B;         // filter 2
constexpr uint32_t kFilterFriendsText = 0x3040F143;     // any other
// Menu cues: a row moved; a page, board or filter changed.
constexpr int32_t kLeaderboardRowCue = 10;
constexpr int32_t kLeaderboardChangeCue = 9;

// The row of a fetched page the display points at (1-based) and the record it reads. Every
// count of the record is taken within bounds: no more rows than the query keeps, none below 0.
class LeaderboardCursor {
public:
    void SetRecord(const OnlineLeaderboardRecord* record) { record_ = record; }
    const OnlineLeaderboardRecord* Record() const { return record_; }
    // Row 1 (first) or the page's last; with onUser, the local user's row when it is on the page.
    void SetRow(int first, int onUser);
    // One row up or down within the page; false at either end.
    bool MoveRow(bool up);
    bool CanTurnPage(bool back) const;
    // The zero-based first rank of the page before (back) or after; -1 when it cannot turn.
    int32_t GetPageStart(bool back) const;
    bool HasRows() const;
    int32_t GetRowIndex() const { return row_ - 1; }
    int32_t Row() const { return row_; }
    // The page's rows as they can be read: 0 to kOnlineResultMaxRows.
    int32_t PageRows() const;

private:
    int32_t row_ = 1;
    const OnlineLeaderboardRecord* record_ = nullptr;
};

class MenuComponent_LeaderboardDisplay : public LeaderboardDisplayControl {
public:
    // Busy bits, and the flags.
    static constexpr uint8_t kFlagMenuUser = 0x1;
    static constexpr uint8_t kFlagPending = 0x2;
    static constexpr uint8_t kFlagCursorFirst = 0x4;
    static constexpr uint8_t kFlagCursorOnUser = 0x8;
    static constexpr float kInputDelay = 0.7f;
    static constexpr uint32_t kMaxBoards = 32;
    static constexpr uint32_t kMaxEntries = 64;
    static constexpr uint32_t kMaxFurtherColumns = 8;

    struct Entry {
        korvex::overlay::BehaviourOverlay* overlay = nullptr;
        korvex::overlay::BehaviourOverlay* picture = nullptr;
        CUser* user = nullptr;
        // The filled flag, the kind-0 column (rank), the kind-1 column (name), the others.
        LeaderboardDisplayRow row;
    };
    struct Board {
        korvex::overlay::BehaviourOverlay* overlay = nullptr;
        CQEntityClass* data = nullptr;
        korvex::overlay::BehaviourOverlay* rowCursor = nullptr;
        CQWorldNode* entriesNode = nullptr;
        std::unique_ptr<Entry[]> entries;
        uint32_t entryCount = 0;
        int32_t BoardId() const;
    };

    explicit MenuComponent_LeaderboardDisplay(CQWorldNode* node);
    ~MenuComponent_LeaderboardDisplay() override;

    void OnSectorUpdate() override;
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    void Shutdown() override;
    void HandleInput(CUser* controller, int32_t input, float value) override;
    void Activate(uint8_t flags) override;
    void Deactivate(uint8_t flags) override;
    void StopActionLists(CActionListRunner* releaser) override;

    int32_t SetProperties(int32_t boardId, int32_t filter) override;
    int32_t ChangePage(int32_t forward) override;
    int32_t ChangeBoard(int32_t forward) override;
    int32_t ChangeFilter(int32_t forward) override;
    int32_t ShowSelectedGamerCard(CUser* controller) override;

    // The look.
    virtual void OnFilterChanged(int32_t previousFilter) = 0;
    virtual void OnBoardChanged(Board* previous) = 0;
    virtual void OnRequestStarted() = 0;
    virtual void SetPageArrows(bool back, bool forward) = 0;
    virtual void OnBoardTitleChanged() = 0;
    virtual void OnRowsRequested() = 0;
    virtual void OnRowsReady() = 0;
    virtual void OnUserUpdated(CUser* user, korvex::overlay::BehaviourOverlay* picture) = 0;
    virtual void OnRowMoved() = 0;

    uint32_t BoardCount() const { return boardCount_; }
    Board* BoardAt(uint32_t i) { return i < boardCount_ ? &boards_[i] : nullptr; }
    Board* CurrentBoard() const { return current_; }
    LeaderboardSelection& Selection() { return selection_; }
    LeaderboardCursor& Cursor() { return cursor_; }
    CLeaderboardQuery& Query() { return query_; }
    // The online layer's record the display reads (the query follows the layer into it).
    OnlineLeaderboardRecord& Record() { return record_; }
    uint8_t Busy() const { return busy_; }
    uint8_t Flags() const { return flags_; }
    CStopwatch& InputTimer() { return inputTimer_; }

protected:
    enum Overlay { kBoardText0, kBoardText1, kBoardText2, kFilterLabel, kCountLabel, kBackArrow, kForwardArrow,
                   kTitleFrame, kTitleString, kOverlayCount };

    bool Allowed(uint32_t key) const;
    void Select(bool boardChanged, bool filterChanged, int32_t firstRow);
    void RequestRows(int32_t firstRow);
    void Poll();
    void MoveRow(bool up);
    void UpdateButtonMappings(bool showBase, bool rowsPresent);
    void Cue(int32_t cue);
    Board* FindBoard(int32_t boardId);
    CQResource* StringTable() const { return strings_; }

    korvex::overlay::BehaviourOverlay* overlays_[kOverlayCount] = {};
    CQWorldNode* buttonMappings_[2] = {};
    uint8_t busy_ = 0;
    uint32_t shownTitle_ = 0;

private:
    // Every board's nodes are found before any entry is cloned: clones join the sector's names.
    void ReadBoard(Board& board, CQWorldNode* node);
    void BuildEntries(Board& board, int32_t heapId);
    static void OnRefresh(const Delegate* message, void* context);
    static void OnUser(const Delegate* message, void* context);

    LeaderboardSelection selection_;
    CMessageDispatcher* listener_ = nullptr;
    std::unique_ptr<Board[]> boards_;
    uint32_t boardCount_ = 0;
    Board* current_ = nullptr;
    OnlineLeaderboardRecord record_;
    CLeaderboardQuery query_;
    CQResource* strings_ = nullptr;
    LeaderboardCursor cursor_;
    CStopwatch inputTimer_;
    uint8_t flags_ = 0;
    CUser* menuUser_ = nullptr;
    bool enabled_ = false;
};

class MenuComponent_LeaderboardDisplay_FadeDisplay : public MenuComponent_LeaderboardDisplay {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_LeaderboardDisplay_FadeDisplay";
    static constexpr float kFadeSeconds = 0.3f;
    static constexpr float kCursorSeconds = 0.2f;
    // Pending refreshes.
    static constexpr uint8_t kRefreshBoardTexts = 0x1;
    static constexpr uint8_t kRefreshFilter = 0x2;
    static constexpr uint8_t kRefreshEntries = 0x4;
    static constexpr uint8_t kRefreshTitle = 0x8;

    explicit MenuComponent_LeaderboardDisplay_FadeDisplay(CQWorldNode* node) : MenuComponent_LeaderboardDisplay(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    void Deactivate(uint8_t flags) override;

    void OnFilterChanged(int32_t previousFilter) override;
    void OnBoardChanged(Board* previous) override;
    void OnRequestStarted() override;
    void SetPageArrows(bool back, bool forward) override;
    void OnBoardTitleChanged() override;
    void OnRowsRequested() override;
    void OnRowsReady() override;
    void OnUserUpdated(CUser* user, korvex::overlay::BehaviourOverlay* picture) override;
    void OnRowMoved() override;

    uint8_t Pending() const { return pending_; }
    bool RowsToShow() const { return (rowsToShow_ & 1) != 0; }

private:
    void HideAll();
    void RefreshLabels();
    void ShowRows();

    uint8_t pending_ = 0;
    uint8_t rowsToShow_ = 0;
};

} // namespace korvex::framework::menu
