// Damaged save files through the save storage's own quiet load, into caller buffers that end
// at a page nobody may touch (as large as the data, larger or smaller). A file the format
// accepts (checked here on its own, from the format's definition) must load whole, with
// nothing written past its data; any other must leave the caller's buffer and the file as
// they were. Both ends check the default heap.
//
//   tools/wine-run build/bin/fuzz_saves.exe [seed [cases [processes]]]

#include <algorithm>
#include <cstring>
#include <string>

#include "harness/fuzz_harness.h"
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
