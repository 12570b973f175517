// The save-game state machine: one file step per update, prompts through the caller's
// callbacks, and a save file that is only ever replaced by a complete, checked one.

#include "platform/save/save_game.h"

#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/timers.h"
#include "platform/save/save_header.h"
#include "platform/save/save_storage.h"

#include <cstring>
#include <new>

namespace {

// What the last finished load read; a load that did not finish reads as 0.
uint32_t g_loadedSize = 0;

constexpr int kFindRecords = 64;
constexpr int kMaxFilesKept = 16;
constexpr float kDefaultMinimumMs = 1000.0f;
constexpr int kNoFile = -1;
constexpr int kIdle = -1;
constexpr double kMsPerSecond = 1000.0;
constexpr char kPendingSuffix[] = ".new";

// File steps.
constexpr int kStepStart = 0;
constexpr int kStepReadStart = 1;
constexpr int kStepReadOpen = 2;
constexpr int kStepReadData = 3;
constexpr int kStepWriteStart = 4;
constexpr int kStepWriteOpen = 5;
constexpr int kStepWriteData = 6;
constexpr int kStepFinish = 7;

// The platform's own text ids; texts live in the game's string tables.
constexpr uint32_t kDefaultTextIds[kSaveTextIdCount] = {
    0x161656A0, 0, 0, 0, 0, 0, 0, 0x10C7AE1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA3E80213, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

struct Context {
    int step;
    uint64_t startTicks;
    float minimumMs;
    int filesFound;
    SaveFoundFile found[kFindRecords];
    wchar_t titles[kFindRecords][kSaveTitleChars + 1];
    SaveFile* file;
    // The data of a load is checked here before the caller's buffer sees any of it.
    uint8_t* readBuffer;
};

struct Texts {
    int message = kSaveNoText;
    int text1 = kSaveNoText;
    int text2 = kSaveNoText;
};

struct Operation {
    int kind = kIdle;
    uint32_t flags = 0;
    int state = kSaveStateIdle;
    char name[kSavePathSize] = {};
    wchar_t answerName[kSavePathSize] = {};
    int selectedFile = kNoFile;
    int frames = 0;
    int lastState = kSaveStateIdle;
    int lastClass = kSaveClassIdle;
    int reportedState = kSaveStateIdle;
    int error = kSaveErrorNone;
    int askBeforeOverwrite = 1;
    int savingAllowed = 0;
    int quietMissingSave = 0;
    int abortPending = 0;

    uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    wchar_t title[kSaveTitleChars + 1] = {};
    const wchar_t* displayNames[3] = {};
    const IdIndexTable* stringTable = nullptr;
    const uint32_t* textIds = kDefaultTextIds;
    void* font = nullptr;
    const void* rectangles[kSaveReportTexts] = {};
    SaveSlotListFn slotList = nullptr;
    uintptr_t slotListUser = 0;
    SaveDrawTextFn drawText = nullptr;
    uintptr_t drawTextUser = 0;
    SaveMessageClassFn messageClass = nullptr;
    uintptr_t messageClassUser = 0;
    SaveStateFn stateCallback = nullptr;
    uintptr_t stateUser = 0;
    // The text numbers the last report chose.
    int shownTexts[kSaveReportTexts] = {kSaveNoText, kSaveNoText, kSaveNoText};
};

Context* g_context = nullptr;
Operation g_op;
char g_folder[kSavePathSize] = {};

bool IsQuiet() { return (g_op.flags & kSaveFlagQuiet) != 0; }

void PathOf(const char* name, char* path)
{
    bkStrCopyN(path, g_folder, kSavePathSize);
    bkStrCatN(path, name, kSavePathSize);
}

void PendingPath(char* path)
{
    PathOf(g_op.name, path);
    bkStrCatN(path, kPendingSuffix, kSavePathSize);
}

void CloseFile()
{
    if (g_context != nullptr)
        SaveFileClose(g_context->file);
}

void DiscardPending()
{
    char pending[kSavePathSize];
    PendingPath(pending);
    if (SaveFileExists(pending))
        SaveFileDelete(pending);
}

// A state set by a file step closes the open file and sets the next step.
int SetState(int state, int step = kStepStart)
{
    CloseFile();
    if (state == kSaveStateWriteFailed)
        DiscardPending();
    g_context->step = step;
    g_op.state = state;
    return state;
}

bool MinimumTimePassed()
{
    const uint64_t frequency = bGetTickFrequency();
    const uint64_t elapsed = bGetTicks() - g_context->startTicks;
    const double elapsedMs = frequency != 0 ? double(elapsed) * kMsPerSecond / double(frequency) : 0.0;
    return elapsedMs >= double(g_context->minimumMs);
}

void Search()
{
    Context& context = *g_context;
    std::memset(context.found, 0, sizeof context.found);
    std::memset(context.titles, 0, sizeof context.titles);
    context.filesFound = SaveFindFiles(g_folder, g_op.name, context.found, kMaxFilesKept);
    const int64_t freeSpace = SaveFreeSpace(g_folder);
    if (context.filesFound == 0) {
        if (g_op.kind == kSaveKindLoad) {
            SetState(kSaveStateNoSave);
        } else if (freeSpace < int64_t(g_op.dataSize) + kSaveHeaderSize) {
            SetState(kSaveStateNoSpace);
        } else {
            SetState(kSaveStateReadyToWrite, kStepWriteStart);
        }
        return;
    }
    for (int i = 0; i < context.filesFound; ++i) {
        char path[kSavePathSize];
        PathOf(context.found[i].name, path);
        uint8_t header[kSaveHeaderSize];
        if (SaveFile* file = SaveFileOpen(path, "rb")) {
            if (SaveFileRead(file, header, sizeof header))
                SaveReadTitle(header, context.titles[i]);
            SaveFileClose(file);
        }
    }
    if (g_op.kind == kSaveKindLoad)
        SetState(kSaveStateReadyToRead, kStepReadStart);
    else
        SetState(kSaveStateReadyToWrite, kStepWriteStart);
}

// Writes beside the existing save and replaces it only with a complete, checked file.
void WriteStep()
{
    Context& context = *g_context;
    char target[kSavePathSize], pending[kSavePathSize];
    PathOf(g_op.name, target);
    PendingPath(pending);
    switch (context.step) {
    case kStepStart:
    case kStepWriteStart: {
        context.startTicks = bGetTicks();
        // Replacing a save needs the player's confirmation of that very file.
        const bool confirmed = g_op.selectedFile >= 0 && g_op.selectedFile < context.filesFound &&
                               context.found[g_op.selectedFile].name[0] != 0;
        if (SaveFileExists(target) && !confirmed) {
            SetState(kSaveStateWriteFailed);
            return;
        }
        context.step = kStepWriteOpen;
        return;
    }
    case kStepWriteOpen:
        context.file = SaveFileOpen(pending, "wb");
        if (context.file == nullptr) {
            SetState(kSaveStateWriteFailed);
            return;
        }
        context.step = kStepWriteData;
        return;
    case kStepWriteData: {
        uint8_t header[kSaveHeaderSize];
        SaveEncodeHeader(header, g_op.data, g_op.dataSize, g_op.title);
        // On the disk before it replaces the old save: until then the old one stays.
        const bool written = SaveFileWrite(context.file, header, sizeof header) &&
                             SaveFileWrite(context.file, g_op.data, g_op.dataSize) && SaveFileFlush(context.file);
        if (!SaveFileClose(context.file) || !written) {
            SetState(kSaveStateWriteFailed);
            return;
        }
        // Read the new file back before it takes the old one's place.
        bool good = false;
        uint64_t length = 0;
        if (SaveFile* check = SaveFileOpen(pending, "rb")) {
            uint8_t* copy = new (std::nothrow) uint8_t[size_t(g_op.dataSize) + 1];
            uint8_t readHeader[kSaveHeaderSize];
            good = copy != nullptr && SaveFileLength(check, &length) && SaveFileRead(check, readHeader, sizeof readHeader) &&
                   SaveFileRead(check, copy, g_op.dataSize) &&
                   SaveCheckHeader(readHeader, copy, length) == SaveHeaderCheck::Good;
            delete[] copy;
            SaveFileClose(check);
        }
        if (!good || !SaveFileReplace(pending, target)) {
            SetState(kSaveStateWriteFailed);
            return;
        }
        context.step = kStepFinish;
        return;
    }
    case kStepFinish:
        if (MinimumTimePassed())
            SetState(kSaveStateWritten);
        return;
    default: SetState(kSaveStateWriteFailed); return;
    }
}

void ReadStep()
{
    Context& context = *g_context;
    switch (context.step) {
    case kStepStart:
    case kStepReadStart: {
        context.startTicks = bGetTicks();
        bool found = false;
        for (int i = 0; i < context.filesFound && !found; ++i)
            found = bkStrICmp(context.found[i].name, g_op.name, 0) == 0;
        if (!found) {
            SetState(kSaveStateNoSave);
            return;
        }
        context.step = kStepReadOpen;
        return;
    }
    case kStepReadOpen: {
        char path[kSavePathSize];
        PathOf(g_op.name, path);
        context.file = SaveFileOpen(path, "rb");
        if (context.file == nullptr) {
            SetState(kSaveStateReadFailed);
            return;
        }
        context.step = kStepReadData;
        return;
    }
    case kStepReadData: {
        uint64_t length = 0;
        if (!SaveFileLength(context.file, &length) || length < kSaveHeaderSize ||
            length - kSaveHeaderSize > g_op.dataSize) {
            SetState(kSaveStateReadFailed);
            return;
        }
        const uint32_t dataSize = uint32_t(length - kSaveHeaderSize);
        delete[] context.readBuffer;
        context.readBuffer = new (std::nothrow) uint8_t[size_t(dataSize) + 1];
        uint8_t header[kSaveHeaderSize];
        if (context.readBuffer == nullptr || !SaveFileRead(context.file, header, sizeof header) ||
            !SaveFileRead(context.file, context.readBuffer, dataSize)) {
            SetState(kSaveStateReadFailed);
            return;
        }
        if (SaveCheckHeader(header, context.readBuffer, length) != SaveHeaderCheck::Good) {
            SetState(kSaveStateDamaged);
            return;
        }
        if (dataSize != 0)
            std::memcpy(g_op.data, context.readBuffer, dataSize);
        g_loadedSize = dataSize;
        context.step = kStepFinish;
        return;
    }
    case kStepFinish:
        if (MinimumTimePassed())
            SetState(kSaveStateRead);
        return;
    default: SetState(kSaveStateReadFailed); return;
    }
}

void FileStep()
{
    switch (g_op.state) {
    case kSaveStateSearching:
        if (g_context->step == kStepStart)
            Search();
        break;
    case kSaveStateWriting: WriteStep(); break;
    case kSaveStateReading: ReadStep(); break;
    default: break;
    }
}

int ClassOf(int state)
{
    switch (state) {
    case kSaveStateIdle: return kSaveClassIdle;
    case kSaveStateWritten:
    case kSaveStateRead: return kSaveClassFinishedWell;
    case kSaveStateWriteFailed:
    case kSaveStateSaveAbandoned:
    case kSaveStateNoSave:
    case kSaveStateReadFailed:
    case kSaveStateDamaged:
    case kSaveStateLoadAbandoned: return kSaveClassFailed;
    default: return kSaveClassBusy;
    }
}

void SetErrorFor(int state)
{
    switch (state) {
    case kSaveStateNoSpace: g_op.error = kSaveErrorNoSpace; break;
    case kSaveStateNoSave: g_op.error = kSaveErrorNoSave; break;
    case kSaveStateDamaged: g_op.error = kSaveErrorDamaged; break;
    case kSaveStateSaveAbandoned:
    case kSaveStateLoadAbandoned:
        if (g_op.error == kSaveErrorNone)
            g_op.error = kSaveErrorAbandoned;
        break;
    case kSaveStateWriteFailed:
    case kSaveStateReadFailed:
        if (g_op.error == kSaveErrorNone)
            g_op.error = kSaveErrorReadWrite;
        break;
    default: break;
    }
}

void TellClass(int messageClass)
{
    if (messageClass == g_op.lastClass)
        return;
    g_op.lastClass = messageClass;
    if (g_op.messageClass != nullptr)
        g_op.messageClass(messageClass, g_op.messageClassUser);
}

void Answer(bool yes, int fileIndex = kNoFile)
{
    const int state = g_op.state;
    if (yes && state == kSaveStateReadyToWrite) {
        g_op.selectedFile = fileIndex;
        g_op.state = kSaveStateWriting;
    } else if (yes && state == kSaveStateReadyToRead) {
        g_op.state = kSaveStateReading;
    } else if (!yes && (state == kSaveStateReadyToWrite || state == kSaveStateNoSpace ||
                        state == kSaveStateWriteFailed)) {
        g_op.state = kSaveStateSaveAbandoned;
    } else if (!yes && (state == kSaveStateReadyToRead || state == kSaveStateNoSave ||
                        state == kSaveStateReadFailed)) {
        g_op.state = kSaveStateLoadAbandoned;
    }
}

int Finish(bool well)
{
    CloseFile();
    g_op.state = kSaveStateIdle;
    g_op.kind = kIdle;
    return well ? kSaveUpdateFinishedWell : kSaveUpdateFailed;
}

int HandleSave(Texts& texts, bool confirm, bool cancel)
{
    const bool saveExists = g_context->filesFound > 0;
    switch (g_op.state) {
    case kSaveStateNoSpace:
        texts = {kSaveTextNoSpaceSave, kSaveNoText, kSaveTextCancelSave};
        if (cancel) {
            TellClass(kSaveClassCancelled);
            Answer(false);
        }
        break;
    case kSaveStateReadyToWrite:
        if (IsQuiet() && (g_op.askBeforeOverwrite == 0 || !saveExists)) {
            Answer(true, 0);
            g_op.askBeforeOverwrite = 0;
            break;
        }
        texts = {saveExists ? kSaveTextOverwrite : kSaveTextNoSaveYet, kSaveTextYesNo, kSaveTextCancelSave};
        if (confirm) {
            TellClass(kSaveClassConfirmed);
            Answer(true, 0);
            g_op.askBeforeOverwrite = 0;
        } else if (cancel) {
            TellClass(kSaveClassCancelled);
            Answer(false);
        }
        break;
    case kSaveStateWriting: texts.message = kSaveTextWriting; break;
    case kSaveStateWritten:
        if (IsQuiet())
            return Finish(true);
        texts = {kSaveTextWritten, kSaveTextContinue, kSaveNoText};
        if (confirm) {
            TellClass(kSaveClassConfirmed);
            return Finish(true);
        }
        break;
    case kSaveStateWriteFailed:
        texts = {kSaveTextWriteFailed, kSaveNoText, kSaveTextCancelSave};
        if (cancel) {
            TellClass(kSaveClassCancelled);
            Answer(false);
        }
        break;
    case kSaveStateSaveAbandoned: return Finish(false);
    default: break;
    }
    return kSaveUpdateRunning;
}

int HandleLoad(Texts& texts, bool confirm, bool cancel)
{
    switch (g_op.state) {
    case kSaveStateReadyToRead: Answer(true); break;
    case kSaveStateNoSave:
        texts = {kSaveTextNoSave, kSaveNoText, kSaveTextCancelLoad};
        if (cancel || (IsQuiet() && g_op.quietMissingSave != 0)) {
            TellClass(kSaveClassCancelled);
            Answer(false);
        }
        break;
    case kSaveStateReading: texts.message = kSaveTextReading; break;
    case kSaveStateRead:
        g_op.askBeforeOverwrite = 0;
        if (IsQuiet())
            return Finish(true);
        texts = {kSaveTextRead, kSaveTextContinue, kSaveNoText};
        if (confirm) {
            TellClass(kSaveClassConfirmed);
            return Finish(true);
        }
        break;
    case kSaveStateReadFailed:
        texts = {kSaveTextReadFailed, kSaveNoText, kSaveTextCancelLoad};
        if (cancel) {
            TellClass(kSaveClassCancelled);
            Answer(false);
        }
        break;
    case kSaveStateDamaged:
        texts = {kSaveTextDamaged, kSaveNoText, kSaveTextCancelLoad};
        if (cancel) {
            TellClass(kSaveClassCancelled);
            return Finish(false);
        }
        break;
    case kSaveStateLoadAbandoned: return Finish(false);
    default: break;
    }
    return kSaveUpdateRunning;
}

int HandleCheck(Texts& texts, bool, bool cancel)
{
    switch (g_op.state) {
    case kSaveStateNoSpace:
        texts = {kSaveTextNoSpaceCheck, kSaveNoText, kSaveTextCancelSave};
        if (cancel) {
            TellClass(kSaveClassCancelled);
            Answer(false);
        }
        break;
    case kSaveStateReadyToWrite: return Finish(true);
    case kSaveStateSaveAbandoned: return Finish(false);
    default: break;
    }
    return kSaveUpdateRunning;
}

void Report(int state, const Texts& texts)
{
    SaveReport report{};
    report.userValue = g_op.stateUser;
    report.frames = g_op.frames;
    report.state = state;
    const int numbers[kSaveReportTexts] = {texts.message, texts.text1, texts.text2};
    for (int index = 0; index < kSaveReportTexts; ++index)
        g_op.shownTexts[index] = numbers[index];
    int entries = 0;
    for (int index = 0; index < kSaveReportTexts; ++index) {
        const int number = numbers[index];
        if (number == kSaveNoText || number < 0 || number >= kSaveTextIdCount)
            continue;
        const uint8_t* entry =
            g_op.stringTable != nullptr ? bkFindById(g_op.stringTable, g_op.textIds[number], 0) : nullptr;
        SaveReportText& text = report.texts[entries++];
        text.entry = entry;
        text.rectangle = g_op.rectangles[index];
        text.index = index;
        if (g_op.drawText != nullptr)
            g_op.drawText(entry, g_op.rectangles[index], index, g_op.frames, g_op.drawTextUser);
    }
    if (state != g_op.reportedState) {
        g_op.reportedState = state;
        if (g_op.stateCallback != nullptr)
            g_op.stateCallback(&report);
    }
}

void StartOperation()
{
    for (int& number : g_op.shownTexts)
        number = kSaveNoText;
    g_context->step = kStepStart;
    g_context->startTicks = bGetTicks();
    g_op.selectedFile = kNoFile;
    g_op.state = kSaveStateSearching;
    g_op.frames = 0;
}

} // namespace

int bSaveGameCreateContext()
{
    if (g_context != nullptr)
        return 1;
    g_context = new (std::nothrow) Context{};
    if (g_context == nullptr) {
        bkMessage("bSaveGameCreateContext: ERROR - Out of memory\n");
        return 0;
    }
    g_context->minimumMs = kDefaultMinimumMs;
    // A new context starts from the initial operation state (ask before overwriting).
    g_op = Operation{};
    return 1;
}

void bSaveGameFreeContext()
{
    if (g_context == nullptr)
        return;
    CloseFile();
    delete[] g_context->readBuffer;
    delete g_context;
    g_context = nullptr;
    g_op.kind = kIdle;
    g_op.state = kSaveStateIdle;
}

void bSaveGameSetUserFolder(const char* folder)
{
    bkStrCopyN(g_folder, folder != nullptr ? folder : "", kSavePathSize);
    const int length = bkStrLen(g_folder);
    if (length > 0 && g_folder[length - 1] != '\\' && g_folder[length - 1] != '/' && length + 1 < kSavePathSize)
        bkStrCatN(g_folder, "\\", kSavePathSize);
}

int bSaveGameStart(int kind, const SaveRequest* request, uint32_t flags)
{
    if (g_context == nullptr || request == nullptr || request->baseName == nullptr || kind < kSaveKindLoad ||
        kind > kSaveKindCheck || bkStrLen(request->baseName) >= kSavePathSize ||
        (request->data == nullptr && request->dataSize != 0 && kind != kSaveKindCheck)) {
        bkMessage("bSaveGameStart: ERROR - Bad request\n");
        return 0;
    }
    if (kind == kSaveKindSave && (flags & kSaveFlagQuiet) != 0 && g_op.savingAllowed == 0)
        return 0;
    CloseFile();
    g_op.kind = kind;
    g_op.flags = flags;
    g_op.selectedFile = kNoFile;
    bkStrCopyN(g_op.name, request->baseName, kSavePathSize);
    bkNarrowToWideN(g_op.answerName, request->baseName, kSavePathSize);
    g_op.drawText = request->drawText;
    g_op.drawTextUser = request->drawTextUser;
    g_op.messageClass = request->messageClass;
    g_op.messageClassUser = request->messageClassUser;
    g_op.stateCallback = request->stateCallback;
    g_op.stateUser = request->stateUser;
    g_op.slotList = request->slotList;
    g_op.slotListUser = request->slotListUser;
    g_op.stringTable = request->stringTable;
    g_op.textIds = request->textIds != nullptr ? request->textIds : kDefaultTextIds;
    g_op.font = request->font;
    for (int i = 0; i < kSaveReportTexts; ++i)
        g_op.rectangles[i] = request->rectangles[i];
    g_op.error = kSaveErrorNone;
    g_op.reportedState = kSaveStateIdle;
    if (kind != kSaveKindLoad) {
        std::memset(g_op.title, 0, sizeof g_op.title);
        for (int i = 0; request->title != nullptr && i < kSaveTitleChars && request->title[i] != 0; ++i)
            g_op.title[i] = request->title[i];
        for (int i = 0; i < 3; ++i)
            g_op.displayNames[i] = request->displayNames[i];
        if (request->words != nullptr)
            std::memset(request->words, 0, sizeof(uint32_t) * request->wordCount);
    }
    g_op.data = static_cast<uint8_t*>(request->data);
    g_op.dataSize = request->dataSize;
    if (kind == kSaveKindLoad)
        g_loadedSize = 0;
    StartOperation();
    return 1;
}

int bSaveGameUpdate(int confirm, int cancel)
{
    if (g_context == nullptr)
        return kSaveUpdateFailed;
    if (g_op.abortPending != 0)
        bSaveGameAbort();
    if (g_op.kind != kIdle)
        FileStep();
    ++g_op.frames;
    const int state = g_op.state;
    if (state != g_op.lastState) {
        if (g_op.lastState == kSaveStateSearching)
            g_op.askBeforeOverwrite = 1;
        SetErrorFor(state);
        TellClass(ClassOf(state));
        g_op.lastState = state;
        g_op.frames = 0;
    }
    if (state == kSaveStateIdle)
        return kSaveUpdateFailed;
    Texts texts;
    int result = kSaveUpdateRunning;
    if (state == kSaveStateSearching) {
        texts.message = kSaveTextSearching;
    } else {
        switch (g_op.kind) {
        case kSaveKindSave: result = HandleSave(texts, confirm != 0, cancel != 0); break;
        case kSaveKindLoad: result = HandleLoad(texts, confirm != 0, cancel != 0); break;
        case kSaveKindCheck: result = HandleCheck(texts, confirm != 0, cancel != 0); break;
        default: break;
        }
    }
    // The report shows the state whose texts were chosen this frame.
    Report(state, texts);
    return result;
}

void bSaveGameAbort()
{
    if (g_context == nullptr || g_op.kind == kIdle) {
        g_op.abortPending = 0;
        return;
    }
    FileStep();
    const int state = g_op.state;
    if (state == kSaveStateSearching || state == kSaveStateWriting || state == kSaveStateReading) {
        g_op.abortPending = 1;
        return;
    }
    g_op.abortPending = 0;
    CloseFile();
    DiscardPending();
    g_op.kind = kIdle;
    g_op.state = kSaveStateIdle;
}

void bSaveGameSetEnabled(int savingAllowed) { g_op.savingAllowed = savingAllowed; }

void bSaveGameSetMinTimes(float minimumMs)
{
    if (g_context != nullptr)
        g_context->minimumMs = minimumMs;
}

void bSaveGameSetQuietMissingSave(int quiet) { g_op.quietMissingSave = quiet; }

int bSaveGameGetError() { return g_op.error; }

uint32_t bSaveGameGetRequiredSize() { return g_op.dataSize != 0 ? g_op.dataSize + kSaveHeaderSize : 0; }

int bSaveGameIsStorageReady() { return 1; }

int bSaveGameGetState() { return g_op.state; }
uint32_t bSaveGameGetLoadedSize() { return g_loadedSize; }

void bSaveGameGetQuestionTexts(SaveQuestionTexts* out)
{
    if (out == nullptr)
        return;
    for (int index = 0; index < kSaveReportTexts; ++index) {
        const int number = g_op.shownTexts[index];
        const bool valid = number >= 0 && number < kSaveTextIdCount;
        out->numbers[index] = valid ? number : kSaveNoText;
        out->ids[index] = valid ? g_op.textIds[number] : 0;
    }
}

int bSaveGameGetSlotName(int index, char* buffer, int size)
{
    if (g_context == nullptr || buffer == nullptr || index < 0 || index >= g_context->filesFound)
        return 0;
    char title[kSaveTitleChars + 1];
    bkWideToNarrowN(title, g_context->titles[index], sizeof title);
    const SaveTime& t = g_context->found[index].written;
    char when[32];
    bkSnprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u", t.year, t.month, t.day, t.hour, t.minute);
    return bkSnprintf(buffer, size, "Game %c (%s), %s", 'A' + index, title, when) >= 0 ? 1 : 0;
}
