#pragma once
// Save-game storage: one file per save in the user folder, driven as a request-driven state
// machine that the caller steps once per frame with the player's confirm and cancel presses.

#include "platform/kernel/base/string_lib.h"

#include <cstdint>

// Operation kinds.
constexpr int kSaveKindLoad = 0;
constexpr int kSaveKindSave = 1;
constexpr int kSaveKindCheck = 2;

// Start flag: quiet handling (no questions where an answer is obvious).
constexpr uint32_t kSaveFlagQuiet = 0x4;

// States reported to the caller.
constexpr int kSaveStateIdle = 0;
constexpr int kSaveStateSearching = 1;
constexpr int kSaveStateNoSpace = 13;
constexpr int kSaveStateReadyToWrite = 17;
constexpr int kSaveStateWriting = 18;
constexpr int kSaveStateWritten = 19;
constexpr int kSaveStateWriteFailed = 20;
constexpr int kSaveStateSaveAbandoned = 21;
constexpr int kSaveStateReadyToRead = 22;
constexpr int kSaveStateNoSave = 23;
constexpr int kSaveStateReading = 24;
constexpr int kSaveStateRead = 25;
constexpr int kSaveStateReadFailed = 26;
constexpr int kSaveStateDamaged = 27;
constexpr int kSaveStateLoadAbandoned = 29;

// Message classes told to the message-class callback.
constexpr int kSaveClassIdle = 0;
constexpr int kSaveClassFinishedWell = 1;
constexpr int kSaveClassFailed = 2;
constexpr int kSaveClassBusy = 3;
constexpr int kSaveClassConfirmed = 4;
constexpr int kSaveClassCancelled = 5;

// Error codes (bSaveGameGetError).
constexpr int kSaveErrorNone = 0;
constexpr int kSaveErrorNoSpace = 6;
constexpr int kSaveErrorAbandoned = 7;
constexpr int kSaveErrorNoSave = 8;
constexpr int kSaveErrorDamaged = 9;
constexpr int kSaveErrorReadWrite = 13;

// bSaveGameUpdate results.
constexpr int kSaveUpdateRunning = 0;
constexpr int kSaveUpdateFinishedWell = 1;
constexpr int kSaveUpdateFailed = 2;

constexpr int kSaveTextIdCount = 51;
constexpr int kSaveReportTexts = 3;
constexpr int kSaveNoText = -1;

// The platform's message and text numbers: indices into the text id table a request gives.
constexpr int kSaveTextSearching = 0;
constexpr int kSaveTextNoSpaceSave = 7;
constexpr int kSaveTextNoSaveYet = 8;
constexpr int kSaveTextOverwrite = 9;
constexpr int kSaveTextWriting = 10;
constexpr int kSaveTextWritten = 11;
constexpr int kSaveTextWriteFailed = 12;
constexpr int kSaveTextReading = 16;
constexpr int kSaveTextRead = 17;
constexpr int kSaveTextReadFailed = 18;
constexpr int kSaveTextNoSave = 19;
constexpr int kSaveTextNoSpaceCheck = 21;
constexpr int kSaveTextYesNo = 23;
constexpr int kSaveTextContinue = 24;
constexpr int kSaveTextCancelSave = 25;
constexpr int kSaveTextCancelLoad = 27;
constexpr int kSaveTextDamaged = 39;

struct SaveReportText {
    const uint8_t* entry;  // string-table entry, or null
    const void* rectangle;
    int32_t index;         // 0 message, 1 and 2 the two further texts
    int32_t reserved;
};

struct SaveReport {
    uintptr_t userValue;
    int32_t frames;
    int32_t state;
    int32_t reserved;
    SaveReportText texts[kSaveReportTexts];
    int32_t tail[4];
};

using SaveSlotListFn = void (*)(uintptr_t userValue);
using SaveDrawTextFn = void (*)(const uint8_t* entry, const void* rectangle, int textIndex, int frames,
                                uintptr_t userValue);
using SaveMessageClassFn = void (*)(int messageClass, uintptr_t userValue);
using SaveStateFn = void (*)(const SaveReport* report);

// The caller's request; fields the caller does not use stay zero.
struct SaveRequest {
    uint32_t unused0;
    const char* baseName;
    const wchar_t* displayNames[3];
    void* data;
    uint32_t dataSize;  // for a load: the capacity of the buffer
    const wchar_t* title;
    uint32_t unused8;
    const IdIndexTable* stringTable;
    const uint32_t* textIds;  // kSaveTextIdCount ids, or null for the platform's own
    void* font;
    const void* rectangles[kSaveReportTexts];
    uint32_t unused15;
    SaveSlotListFn slotList;
    uintptr_t slotListUser;
    SaveDrawTextFn drawText;
    uintptr_t drawTextUser;
    SaveMessageClassFn messageClass;
    uintptr_t messageClassUser;
    SaveStateFn stateCallback;
    uintptr_t stateUser;
    uint32_t unused24;
    uint32_t* words;
    uint32_t wordCount;
};

// The texts of the state last reported, the question the player is shown: the message, text 1
// (the answer that confirms) and text 2 (the one that gives up), each as its text number
// (kSaveNoText for none) and its string id in the text id table (0 for none).
struct SaveQuestionTexts {
    int32_t numbers[kSaveReportTexts];
    uint32_t ids[kSaveReportTexts];
};

int bSaveGameStart(int kind, const SaveRequest* request, uint32_t flags);
int bSaveGameUpdate(int confirm, int cancel);
void bSaveGameAbort();
void bSaveGameSetEnabled(int savingAllowed);
void bSaveGameSetMinTimes(float minimumMs);
// The game asks for a missing save at start-up to end a quiet load without a question.
void bSaveGameSetQuietMissingSave(int quiet);
int bSaveGameGetError();
uint32_t bSaveGameGetRequiredSize();
int bSaveGameIsStorageReady();
int bSaveGameCreateContext();
void bSaveGameFreeContext();
// The current state (0 while idle).
int bSaveGameGetState();
// The data bytes the last finished load read (0 before one did).
uint32_t bSaveGameGetLoadedSize();
// No texts before the first report of an operation.
void bSaveGameGetQuestionTexts(SaveQuestionTexts* out);

// The folder saves live in, with its trailing separator; platform start-up sets it.
void bSaveGameSetUserFolder(const char* folder);

// "Game %c (%s), %s": the slot letter, the save's title and its last-write time, for the
// found save `index` of the last search; 0 when there is no such save.
int bSaveGameGetSlotName(int index, char* buffer, int size);
