#pragma once
// The online menu interface: the session's mode and state words (set only through
// OnlineMenu_PostEvent), the current page's buttons in the menu record, the static page
// layouts, the 23 data slots through which lists and texts reach the menus, the shown message,
// the delayed status line, the menu texts by 32-bit id and the text pool. The menus draw what
// is here and call the current page's callbacks; they never run the layer's state machines.
// Main thread; every call does nothing before online start.

#include <cstdint>

#include "engine/online/state/online_state.h"

struct StringTableData;

// The front end's menu texts: a string table searched by text id.
struct OnlineMenuTextTable {
    const StringTableData* strings;
};

struct OnlineMenuPage {
    int32_t itemCount;
    int32_t selection;
    // Primary select, primary cancel, secondary select, secondary cancel; null: no such button.
    OnlineButtonCallback callbacks[4];
    uint32_t labels[4];
    int32_t buttonSlots[4];
    int32_t markSlot;  // 0: none
    OnlineButtonCallback extra;
};

enum class OnlinePage : int {
    Message,
    HostLobby,
    ClientLobby,
    HostGame,
    ClientGame,
    MatchType,
    CustomSearchEmpty,
    CustomSearchResults,
    Searching,
    QuickMatchAny,
    QuickMatchCount,
    Joining,
    Creating,
    Count,
};
constexpr int kOnlinePageCount = int(OnlinePage::Count);
OnlineMenuPage* OnlineMenu_Page(OnlinePage page);
// The current page, null when none.
OnlineMenuPage* OnlineMenu_CurrentPage();

// Fill types.
constexpr int kOnlineFillSet = 0;
constexpr int kOnlineFillClear = 1;
constexpr int kOnlineFillForce = 2;
// Slot change flags.
constexpr uint32_t kOnlineSlotChanged = 0x1;
constexpr uint32_t kOnlineSlotCleared = 0x2;
constexpr uint32_t kOnlineSlotContents = 0x4;
constexpr uint32_t kOnlineSlotSelection = 0x8;
constexpr uint32_t kOnlineSlotWide = 0x10;
constexpr uint32_t kOnlineSlotShown = 0x8000;
// Slot numbers.
constexpr int kOnlineSlotMatchTypes = 1;
constexpr int kOnlineSlotMessage = 2;
constexpr int kOnlineSlotStatus = 3;
constexpr int kOnlineSlotAll = 24;
constexpr int kOnlineLastReleasedSlot = 22;
// States and modes the interface posts itself.
constexpr int32_t kOnlineStateMessage = 2;
constexpr int32_t kOnlineStateIdle = 220;
constexpr int32_t kOnlineModeIdle = 1;
constexpr int32_t kOnlineModeInGame = 8;

// Message texts.
constexpr uint32_t kOnlineTextLobbyError = 0x86bc7d51;
constexpr uint32_t kOnlineTextLobbyErrorNone = 0xe28c50dc;
constexpr uint32_t kOnlineTextSearchError = 0xd780cbb8;
constexpr uint32_t kOnlineTextSearchErrorNone = 0x12387829;
constexpr uint32_t kOnlineTextErrorCancel = 0xaf4aca09;

void OnlineMenu_PostEvent(int32_t state, int32_t mode, int count, ...);
int OnlineMenu_ResetButtons();
void OnlineMenu_SetPage(OnlineMenuPage* page);
void OnlineMenu_ResetPage(OnlineMenuPage* page);
void OnlineMenu_SetSlotList(int slot, int type, int32_t count, const void* items, int32_t selection,
                            uintptr_t value);
void OnlineMenu_SetSlotWideList(int slot, int type, int32_t count, const uint16_t* const* texts, int32_t selection,
                                uintptr_t value);
void OnlineMenu_SetSlotText(int slot, int type, const uint8_t* record);
void OnlineMenu_ReleaseSlot(int slot);
void OnlineMenu_ReleaseMatchSlots();
void OnlineMenu_ClearSlots();
void OnlineMenu_ShowMessage(uint32_t textId, uint32_t acceptLabel, int32_t acceptMode, int32_t acceptState,
                            uint32_t cancelLabel, int32_t cancelMode, int32_t cancelState, int show);
void OnlineMessage_Reshow(uint32_t acceptLabel, int32_t acceptMode, int32_t acceptState, uint32_t cancelLabel,
                          int32_t cancelMode, int32_t cancelState);
void OnlineMessage_Show();
void OnlineMessage_LookupText();
void OnlineMenu_ErrorAccept(OnlineMenuPage* page);
void OnlineMenu_ErrorCancel(OnlineMenuPage* page);
void OnlineMessage_Accept();
void OnlineMessage_Cancel();
void OnlineMessage_LobbyError(int32_t code, int32_t mode, int32_t state);
void OnlineMessage_SearchError(int32_t code, int32_t mode, int32_t state);
void OnlineStatus_Set(int32_t delayMs, uint32_t textId);
void OnlineStatus_Update();
// The string-table record (entry) of the text id, null for 0, an unknown id or no table.
const uint8_t* OnlineMenuText_Find(uint32_t textId);
const uint16_t* OnlineMenuText_Get(uint32_t textId);
const uint16_t* OnlineTextPool_Add(const uint16_t* text);
void OnlineStopSearch();

// The PC online mode's two message menus as message pages show them: the first is the shown
// message (its text id while the session shows it, its accept and cancel buttons), the second
// the status line (its text id once its delay has passed; it has no buttons). A button's kind
// is its slot number + kOnlineMessageButtonKindBase, so the accept (slot 1) and cancel (slot 2)
// buttons take the first two legend kinds; a kind of 0 and a text id of 0 mean no button.
constexpr int32_t kOnlineMessageButtonKindBase = 12;
constexpr int kOnlineMessageMenuCount = 2;
constexpr int kOnlineMessageMenuShown = 0;
constexpr int kOnlineMessageMenuStatus = 1;
struct OnlineMessageMenuButton {
    int32_t kind;
    uint32_t textId;
};
struct OnlineMessageMenu {
    uint32_t messageId;
    OnlineMessageMenuButton buttons[kOnlineButtonSlots];
};
// The menu (null for another number). The record stays where it is for the process's life and
// follows the session: OnlineUpdate refreshes both once a frame, and so does this call; without
// a session both are empty.
const OnlineMessageMenu* OnlineMenu_GetMessageMenu(int which);
void OnlineMessageMenus_Refresh();
