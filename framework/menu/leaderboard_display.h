#pragma once
// What the menus ask of a leaderboard display: the operations the designers' actions call on the
// display behaviour of a node (found by kind 23, then tested with IsA of GetTypeId). The display
// itself (its boards, rows, query and selection) is built above the menu layer, beside the
// leaderboards it reads (framework/users/leaderboard_display.h); this base only fixes the
// operations and the type, so that the menu layer's actions reach any display without knowing
// how it shows its rows.

#include "framework/menu/menu_component.h"

#include <cstdint>

class CUser;

namespace korvex::framework::menu {

constexpr uint32_t kLeaderboardDisplayClass = 0x843c217e;             // Framework_MenuComponent_LeaderboardDisplay
constexpr uint32_t kLeaderboardDisplayFadeClass = 0xe39042b9;         // ..._FadeDisplay
constexpr uint32_t kLeaderboardDisplayBoardClass = 0xd19db1b0;        // ..._Board
constexpr uint32_t kLeaderboardDisplayBoardEntryClass = 0x07d6f70c;  // ..._Board_Entry

// What the operations answer: done (or nothing to do), or refused while the matching change
// (filter, board, page or row) is still fading.
constexpr int32_t kLeaderboardDisplayDone = 0;
constexpr int32_t kLeaderboardDisplayBusy = 1;

// Busy bits of a display: a filter change, a board change, a page or row change running.
constexpr uint8_t kLeaderboardBusyFilter = 0x1;
constexpr uint8_t kLeaderboardBusyBoard = 0x2;
constexpr uint8_t kLeaderboardBusyRows = 0x4;

class LeaderboardDisplayControl : public MenuComponent {
public:
    // The class every display derives from; its type id is the name hash of this name.
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_LeaderboardDisplay";

    explicit LeaderboardDisplayControl(CQWorldNode* node) : MenuComponent(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // The designer board id and filter the next activation shows.
    virtual int32_t SetProperties(int32_t boardId, int32_t filter) = 0;
    // Forward non-zero: the next page, board or filter; zero: the previous one.
    virtual int32_t ChangePage(int32_t forward) = 0;
    virtual int32_t ChangeBoard(int32_t forward) = 0;
    virtual int32_t ChangeFilter(int32_t forward) = 0;
    // The selected row's player profile for the controller's user.
    virtual int32_t ShowSelectedGamerCard(CUser* controller) = 0;
};

// The display behaviour of a node's component when it is one, else null.
LeaderboardDisplayControl* AsLeaderboardDisplay(CQBehaviour* behaviour);

} // namespace korvex::framework::menu
