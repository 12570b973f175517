// Damaged save files through the save storage's own quiet load, into caller buffers that end
// at a page nobody may touch (as large as the data, larger or smaller). A file the format
// accepts (checked here on its own, from the format's definition) must load whole, with
// nothing written past its data; any other must leave the caller's buffer and the file as
// they were. Both ends check the default heap.
// Every fourth case is the game's block instead: a save of the game's 34,528 bytes (its
// marker and version mostly right) damaged the same ways and loaded through the game save
// system's own load into the game's buffer, which ends at a guard page. Only a file the format
// accepts, of exactly the block's size, with the marker and the version, may change the game's
// buffer, and then to exactly its data; any other leaves it as it was and reports a failure.
//
//   tools/wine-run build/bin/fuzz_saves.exe [seed [cases [processes]]]

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/base/flow_messages.h"
#include "framework/base/game_flow_requests.h"
#include "framework/base/framework_services.h"
#include "framework/modes/mode_systems.h"
#include "framework/menu/screen_dialog.h"
#include "framework/menu/screen_dialog_messages.h"
#include "framework/users/game_save_system.h"
#include "framework/users/save_names.h"
#include "harness/fuzz_harness.h"
#include "maths/dispatcher.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "platform/save/save_game.h"
#include "platform/save/save_header.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/temp_folder.h"

namespace {

using fuzz::Bytes;
using test_support::GetU32;
using test_support::PutU32;

constexpr const char* kExtension = "save";
constexpr const char* kBaseName = "Save";
constexpr uint32_t kMostData = 3000;
constexpr int kMostFrames = 200;
constexpr uint8_t kUntouched = 0xA5;
constexpr uint32_t kCrcPolynomial = 0x04C11DB7;

// The format's CRC: polynomial 0x04C11DB7, most significant bit first, starting at 0, not
// inverted at the end.
uint32_t FormatCrc(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ kCrcPolynomial : crc << 1;
    }
    return crc;
}

// Whether the format accepts the file: a whole header of version 6 whose size, data CRC and
// header CRC match the file.
bool FormatAccepts(const Bytes& file)
{
    if (file.size() < kSaveHeaderSize)
        return false;
    const uint64_t dataSize = file.size() - kSaveHeaderSize;
    return GetU32(file, kSaveOffsetVersion) == kSaveVersion && GetU32(file, kSaveOffsetDataSize) == dataSize &&
           GetU32(file, kSaveOffsetDataCrc) == FormatCrc(file.data() + kSaveHeaderSize, size_t(dataSize)) &&
           GetU32(file, kSaveOffsetHeaderCrc) == FormatCrc(file.data(), kSaveOffsetHeaderCrc);
}

Bytes GoodSave(std::mt19937& random)
{
    Bytes data(random() % (kMostData + 1));
    for (uint8_t& b : data)
        b = uint8_t(random());
    wchar_t title[kSaveTitleChars + 8] = {};
    const int length = int(random() % (kSaveTitleChars + 4));
    for (int i = 0; i < length; ++i)
        title[i] = wchar_t(L'A' + random() % 26);
    Bytes file(kSaveHeaderSize);
    SaveEncodeHeader(file.data(), data.data(), uint32_t(data.size()), title);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Damage of the kinds a disk or a hostile user makes: words of the header, bits anywhere,
// a cut, a tail; sometimes with the header's CRC made right again over the damage.
void Damage(Bytes& file, std::mt19937& random)
{
    static const uint32_t kNasty[] = {0, 1, 6, 7, 80, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, kMostData + 1};
    const int edits = int(random() % 4);  // sometimes none: the good file must load
    for (int e = 0; e < edits; ++e) {
        switch (random() % 5) {
        case 0:
            if (file.size() >= kSaveHeaderSize)
                PutU32(file, (random() % (kSaveHeaderSize / 4)) * 4, kNasty[random() % std::size(kNasty)]);
            break;
        case 1:
            if (!file.empty())
                file[random() % file.size()] ^= uint8_t(1u << (random() % 8));
            break;
        case 2:
            file.resize(random() % (file.size() + 1));
            break;
        case 3:
            file.resize(file.size() + 1 + random() % 64, uint8_t(random()));
            break;
        default:
            if (file.size() >= kSaveHeaderSize)
                PutU32(file, kSaveOffsetHeaderCrc, FormatCrc(file.data(), kSaveOffsetHeaderCrc));
            break;
        }
    }
}

struct State {
    test_support::TempFolder* folder = nullptr;
};
State g_state;

const fuzz::Program& ThisProgram();

// ---- the game's block through the game save system ----

constexpr uint32_t kGameBlockSize = 34528;
constexpr uint32_t kGameBlockVersion = 12;
constexpr int kGameCaseEvery = 4;
constexpr int kMostSystemFrames = 400;

Bytes GameBlockSave(std::mt19937& random)
{
    static const uint32_t kSizes[] = {kGameBlockSize, kGameBlockSize, kGameBlockSize, kGameBlockSize - 1,
                                      kGameBlockSize + 1, 32, 0};
    Bytes data(kSizes[random() % std::size(kSizes)]);
    for (uint8_t& b : data)
        b = uint8_t(random());
    if (!data.empty() && random() % 4 != 0)
        data[0] = 8;
    if (data.size() > 1 && random() % 4 != 0)
        data[1] = uint8_t(random() % 8 == 0 ? kGameBlockVersion + 1 : kGameBlockVersion);
    Bytes file(kSaveHeaderSize);
    SaveEncodeHeader(file.data(), data.data(), uint32_t(data.size()), L"");
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// What the game side of the case hears: the buffer it gives, the outcome, the questions.
struct GameSide {
    uint8_t* buffer = nullptr;
    int32_t outcome = -1;
    int questions = 0;
    korvex::framework::menu::ShowCustomDialogRequest lastQuestion;
};

void OnGameBuffer(const Delegate* m, void* c)
{
    static_cast<const GetSaveBuffer*>(m)->buffer = static_cast<GameSide*>(c)->buffer;
}
void OnGameDone(const Delegate* m, void* c)
{
    static_cast<GameSide*>(c)->outcome = static_cast<const SaveOperationDone*>(m)->report->outcome;
}
void OnGameQuestion(const Delegate* m, void* c)
{
    auto* side = static_cast<GameSide*>(c);
    ++side->questions;
    side->lastQuestion = *static_cast<const korvex::framework::menu::ShowCustomDialogRequest*>(m);
}

bool RunGameBlockCase(uint32_t seed, uint64_t index, std::mt19937& random, fuzz::Tally* tally)
{
    Bytes file = GameBlockSave(random);
    Damage(file, random);
    fuzz::SetCaseInput(&file, kExtension);
    auto fail = [&](const std::string& what) {
        fuzz::Fail(ThisProgram(), seed, index, what, file, kExtension);
        return false;
    };
    // The one file the slots share, named as the system names it.
    GameSaveInfo info;
    SaveDescription description{};
    if (info.BuildSaveName(&description, nullptr, nullptr, 0, 0) == 0 || description.fileName == nullptr)
        return fail("no save name");
    const std::string path = g_state.folder->File(description.fileName);
    if (!fuzz::WriteFile(path, file))
        return fail("the case could not be written");

    const FrameworkSaveDataRegistration savedData = FrameworkSaveData();
    FrameworkSaveData() = FrameworkSaveDataRegistration{kGameBlockSize, kGameBlockVersion};
    CreateFrameworkEventSources();
    fuzz::GuardedBuffer game(kGameBlockSize);
    std::memset(game.Data(), kUntouched, kGameBlockSize);
    GameSide side;
    side.buffer = game.Data();
    CMessageDispatcher listener(4, nullptr, 0);
    listener.AddHandler(GetSaveBuffer::TypeId(), &OnGameBuffer, &side);
    listener.AddHandler(SaveOperationDone::TypeId(), &OnGameDone, &side);
    listener.AddHandler(korvex::framework::menu::ShowCustomDialogRequest::TypeId(), &OnGameQuestion, &side);
    AddFrameworkEventListener(EventSourceMainMenus, &listener, 0);
    AddFrameworkEventListener(EventSourceDialogs, &listener, 0);
    auto* system = new (GetFrameworkSystemAllocId(kSystemGameSave)) GameSaveSystem(nullptr);
    system->Initialise(nullptr, nullptr);
    // Past the boot, so that the layer's questions are asked; each is answered with its second
    // option, which gives the operation up.
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(1));
    SendFrameworkEvent(EventSourceMainMenus, LoadGameRequest(nullptr, 0, 0));
    int answered = 0;
    for (int frame = 0; frame < kMostSystemFrames && system->DeviceBusy(); ++frame) {
        if (side.questions > answered) {
            answered = side.questions;
            SendFrameworkEvent(EventSourceDialogs,
                               ScreenDialogClosedMessage(korvex::framework::menu::kDialogKeyCustom, nullptr, 2,
                                                         side.lastQuestion.owner, side.lastQuestion.customId));
        }
        system->Update();
    }
    const bool ended = !system->DeviceBusy();
    const int layerState = bSaveGameGetState();
    delete system;
    RemoveFrameworkEventListener(EventSourceMainMenus, &listener);
    RemoveFrameworkEventListener(EventSourceDialogs, &listener);
    DestroyFrameworkEventSources();
    FrameworkSaveData() = savedData;
    if (!ended)
        return fail("the game's load never ended (the layer in state " + std::to_string(layerState) + ", " +
                    std::to_string(side.questions) + " questions asked)");
    ++tally->outcomes[side.outcome == kSaveOutcomeDone ? "game block loaded" : "game block refused"];

    const uint32_t dataSize = file.size() >= kSaveHeaderSize ? uint32_t(file.size() - kSaveHeaderSize) : 0;
    const uint8_t* data = file.data() + kSaveHeaderSize;
    const bool acceptable = FormatAccepts(file) && dataSize == kGameBlockSize && data[0] == 8 &&
                            data[1] == kGameBlockVersion;
    std::string what;
    if (side.outcome == kSaveOutcomeDone && !acceptable)
        what = "a block the game may not take was loaded";
    else if (side.outcome != kSaveOutcomeDone && acceptable)
        what = "a good block was refused";
    else if (acceptable && std::memcmp(game.Data(), data, kGameBlockSize) != 0)
        what = "the game's buffer differs from the file's data";
    for (uint32_t i = 0; i < kGameBlockSize && what.empty() && !acceptable; ++i) {
        if (game.Data()[i] != kUntouched)
            what = "byte " + std::to_string(i) + " of the game's buffer was written";
    }
    if (what.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
        what = "the default heap fails its check";
    return what.empty() ? true : fail(what);
}

const fuzz::Program& ThisProgram();

bool SetUp()
{
    test_support::EnsureMemorySystem();
    g_state.folder = new test_support::TempFolder();
    if (bSaveGameCreateContext() == 0)
        return false;
    bSaveGameSetUserFolder(g_state.folder->Path().c_str());
    bSaveGameSetMinTimes(0.0f);
    bSaveGameSetEnabled(1);
    bSaveGameSetQuietMissingSave(0);
    return true;
}

bool IsFailedState(int state)
{
    return state == kSaveStateReadFailed || state == kSaveStateDamaged || state == kSaveStateNoSave;
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    if (index % kGameCaseEvery == kGameCaseEvery - 1)
        return RunGameBlockCase(seed, index, random, tally);
    Bytes file = GoodSave(random);
    Damage(file, random);
    fuzz::SetCaseInput(&file, kExtension);
    auto fail = [&](const std::string& what) {
        fuzz::Fail(ThisProgram(), seed, index, what, file, kExtension);
        return false;
    };
    const std::string path = g_state.folder->File(kBaseName);
    if (!fuzz::WriteFile(path, file))
        return fail("the case could not be written");
    const uint32_t dataSize = file.size() >= kSaveHeaderSize ? uint32_t(file.size() - kSaveHeaderSize) : 0;
    uint32_t capacity = dataSize;
    switch (random() % 4) {
    case 0:
        capacity = uint32_t(random() % (dataSize + 1));
        break;
    case 1:
        capacity = dataSize + 1 + uint32_t(random() % 100);
        break;
    default:
        break;
    }
    fuzz::GuardedBuffer buffer(capacity);
    std::memset(buffer.Data(), kUntouched, capacity);

    SaveRequest request{};
    request.baseName = kBaseName;
    request.data = buffer.Data();
    request.dataSize = capacity;
    if (bSaveGameStart(kSaveKindLoad, &request, kSaveFlagQuiet) == 0)
        return fail("the load could not start");
    int result = kSaveUpdateRunning;
    for (int frame = 0; frame < kMostFrames && result == kSaveUpdateRunning; ++frame)
        result = bSaveGameUpdate(0, IsFailedState(bSaveGameGetState()) ? 1 : 0);
    if (result == kSaveUpdateRunning)
        return fail("the load never ended");
    ++tally->outcomes[result == kSaveUpdateFinishedWell ? "loaded" : "refused"];

    const bool fits = dataSize <= capacity;
    const bool accepted = FormatAccepts(file) && fits;
    std::string what;
    if (result == kSaveUpdateFinishedWell && !accepted)
        what = FormatAccepts(file) ? "a save larger than the buffer was loaded" : "a damaged save was loaded";
    else if (result != kSaveUpdateFinishedWell && accepted)
        what = "a good save was refused";
    const size_t written = result == kSaveUpdateFinishedWell ? dataSize : 0;
    if (what.empty() && written != 0 && std::memcmp(buffer.Data(), file.data() + kSaveHeaderSize, written) != 0)
        what = "the loaded data differs from the file's";
    for (size_t i = written; i < capacity && what.empty(); ++i) {
        if (buffer.Data()[i] != kUntouched)
            what = "byte " + std::to_string(i) + " of the caller's buffer was written";
    }
    const std::string now = test_support::ReadFileBytes(path);
    if (what.empty() && Bytes(now.begin(), now.end()) != file)
        what = "the load changed the file";
    if (what.empty() && bkCheckHeap(bkGetDefaultHeap()) == 0)
        what = "the default heap fails its check";
    return what.empty() ? true : fail(what);
}

bool TearDown()
{
    bSaveGameFreeContext();
    delete g_state.folder;
    return bkCheckHeap(bkGetDefaultHeap()) != 0;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"saves", 20000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
