#pragma once
// Match making: the match-type menu (mode 3), the quick, custom and created matches and the
// join by invitation (modes 5, 9 and 10) over the lobby object and the lobby search, handing
// over to the session state machine in mode 7 once a lobby is joined (171) or made (162).
// Also the match list the menus show, the lines about the selected match and the match pages'
// actions. Main thread, once per frame from the online update.

#include <cstdint>

struct OnlineMatchType {
    uint32_t textId;
    int32_t state;
    int32_t mode;
};
constexpr int kOnlineMatchTypesAll = 4;
// The quick match's player count is 0 (any) to 16.
constexpr int32_t kOnlineQuickMatchMostPlayers = 16;
constexpr int kOnlineMatchListSlot = 4;
constexpr int kOnlineMatchLinesSlot = 5;
constexpr int kOnlineMatchWideNameLength = 64;

bool OnlineStartQuickMatch(int controller, int players);
bool OnlineStartCustomMatch();
bool OnlineStartCreateMatch();
void OnlineJoinGameFromIndex(int index);
int32_t OnlineMatchMenu_Update();
int32_t OnlineMatchMaking_Update();
void OnlineMatchTypes_Setup();
void OnlineMatchTypes_Show();
// The match types offered now and their count (3 or 4).
const OnlineMatchType* OnlineMatchTypes(int* count);
void OnlineMatchList_Fill();
void OnlineMatchList_FormatLine(int index);
void OnlineMatch_ReleaseObjects();
// The 16-bit name of listed match i (63 characters and a terminator), null outside the list.
const uint16_t* OnlineMatchList_WideName(int index);
// "TEXT NUMBER / NUMBER" and "TEXT NUMBER" of 16-bit text, the numbers in at least `width`
// places: the pooled lines of a match are built this way, never through a printf family whose
// "%S" means 8-bit text in one runtime and 16-bit in another.
int OnlineFormatWideCount(uint16_t* out, int size, const uint16_t* text, int32_t first, int32_t second,
                          bool withSecond, int width);
