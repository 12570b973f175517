#include "platform/save/save_game.h"

#include "platform/kernel/base/byte_order.h"

#include "support/fake_input.h"
#include "support/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Plain bitwise reference of the CRC the header carries (polynomial 0x04C11DB7, MSB first,
// initial 0, no final inversion).
uint32_t ReferenceCrc(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

void PutU32(Bytes& bytes, size_t offset, uint32_t value)
{
    bkWriteU32(bytes.data(), offset, value);
}

uint32_t GetU32(const Bytes& bytes, size_t offset)
{
    return bkReadU32(bytes.data(), offset);
}

// A save file built by hand: version 6, sizes, title units and both CRCs.
Bytes MakeSaveFile(const Bytes& data, const std::u16string& title = u"")
{
    Bytes file(80, 0);
    PutU32(file, 0, 6);
    PutU32(file, 4, uint32_t(data.size()));
    PutU32(file, 8, ReferenceCrc(data.data(), data.size()));
    for (size_t i = 0; i < title.size(); ++i) {
        file[12 + 2 * i] = uint8_t(title[i]);
        file[13 + 2 * i] = uint8_t(title[i] >> 8);
    }
    PutU32(file, 76, ReferenceCrc(file.data(), 76));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

Bytes ReadAll(const std::string& path)
{
    const std::string text = test_support::ReadFileBytes(path);
    return Bytes(text.begin(), text.end());
}

void WriteAll(const std::string& path, const Bytes& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::vector<int> g_states;
std::vector<int> g_classes;

class SaveGameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(bSaveGameCreateContext(), 1);
        bSaveGameSetUserFolder(folder.Path().c_str());
        bSaveGameSetMinTimes(0.0f);
        bSaveGameSetEnabled(1);
        bSaveGameSetQuietMissingSave(0);
        g_states.clear();
        g_classes.clear();
        request.baseName = "Save";
        request.stateCallback = [](const SaveReport* report) { g_states.push_back(report->state); };
        request.messageClass = [](int messageClass, uintptr_t) { g_classes.push_back(messageClass); };
    }
    void TearDown() override { bSaveGameFreeContext(); }

    std::string SavePath() const { return folder.Path() + "Save"; }

    // Updates until the operation ends (1 or 2) or the frame budget runs out (-1).
    int Run(int confirm = 0, int cancel = 0, int frames = 50)
    {
        for (int frame = 0; frame < frames; ++frame) {
            const int result = bSaveGameUpdate(confirm, cancel);
            if (result != 0)
                return result;
        }
        return -1;
    }
    int Save(Bytes& data, uint32_t flags = kSaveFlagQuiet)
    {
        request.data = data.data();
        request.dataSize = uint32_t(data.size());
        return bSaveGameStart(kSaveKindSave, &request, flags);
    }
    int Load(Bytes& buffer, uint32_t flags = kSaveFlagQuiet)
    {
        request.data = buffer.data();
        request.dataSize = uint32_t(buffer.size());
        return bSaveGameStart(kSaveKindLoad, &request, flags);
    }

    test_support::FakeClock clock;
    test_support::TempFolder folder;
    SaveRequest request{};
};

TEST_F(SaveGameTest, QuietSaveWithoutEarlierSaveWritesAtOnce)
{
    Bytes data = {1, 2, 3, 4, 5, 250};
    request.title = L"Arena";
    ASSERT_EQ(Save(data), 1);
    EXPECT_EQ(Run(), kSaveUpdateFinishedWell);
    EXPECT_EQ(g_states, (std::vector<int>{kSaveStateReadyToWrite, kSaveStateWriting, kSaveStateWritten}));
    EXPECT_EQ(bSaveGameGetError(), kSaveErrorNone);
    EXPECT_EQ(ReadAll(SavePath()), MakeSaveFile(data, u"Arena"));
    EXPECT_EQ(bSaveGameGetState(), kSaveStateIdle);
    EXPECT_EQ(bSaveGameUpdate(0, 0), kSaveUpdateFailed) << "idle answers 2";
}

TEST_F(SaveGameTest, EmptyDataWritesAHeaderOnlyFileWithDataCrcZero)
{
    Bytes data;
    ASSERT_EQ(Save(data), 1);
    EXPECT_EQ(Run(), kSaveUpdateFinishedWell);
    const Bytes file = ReadAll(SavePath());
    ASSERT_EQ(file.size(), 80u);
    EXPECT_EQ(GetU32(file, 8), 0u);
    EXPECT_EQ(file, MakeSaveFile(data));
}

TEST_F(SaveGameTest, LongTitleKeepsItsFirst31CharactersAndZeroPadding)
{
    Bytes data = {9};
    const std::wstring title(40, L'T');
    request.title = title.c_str();
    ASSERT_EQ(Save(data), 1);
    ASSERT_EQ(Run(), kSaveUpdateFinishedWell);
    EXPECT_EQ(ReadAll(SavePath()), MakeSaveFile(data, std::u16string(31, u'T')));
}

TEST_F(SaveGameTest, MinimumTimeHoldsTheWrittenStateBack)
{
    bSaveGameSetMinTimes(1000.0f);
    Bytes data = {7};
    ASSERT_EQ(Save(data), 1);
    int result = 0;
    for (int frame = 0; frame < 10; ++frame)
        result = bSaveGameUpdate(0, 0);
    EXPECT_EQ(result, kSaveUpdateRunning);
    EXPECT_EQ(bSaveGameGetState(), kSaveStateWriting);
    clock.AdvanceMs(999);
    EXPECT_EQ(bSaveGameUpdate(0, 0), kSaveUpdateRunning);
    clock.AdvanceMs(1);
    EXPECT_EQ(bSaveGameUpdate(0, 0), kSaveUpdateFinishedWell);
}

TEST_F(SaveGameTest, OverwriteAsksAndCancelKeepsTheOldSave)
{
    const Bytes old = MakeSaveFile({1, 1, 1});
    WriteAll(SavePath(), old);
    Bytes data = {2, 2};
    ASSERT_EQ(Save(data), 1);
    EXPECT_EQ(Run(0, 0, 5), -1) << "waits for an answer";
    EXPECT_EQ(bSaveGameGetState(), kSaveStateReadyToWrite);
    EXPECT_EQ(Run(0, 1), kSaveUpdateFailed);
    EXPECT_EQ(bSaveGameGetError(), kSaveErrorAbandoned);
    EXPECT_EQ(ReadAll(SavePath()), old);
    EXPECT_NE(std::find(g_classes.begin(), g_classes.end(), kSaveClassCancelled), g_classes.end());
}

TEST_F(SaveGameTest, ConfirmedOverwriteReplacesTheSave)
{
    WriteAll(SavePath(), MakeSaveFile({1, 1, 1}));
    Bytes data = {2, 2};
    ASSERT_EQ(Save(data), 1);
    EXPECT_EQ(Run(1, 0), kSaveUpdateFinishedWell);
    EXPECT_EQ(ReadAll(SavePath()), MakeSaveFile(data));
    EXPECT_EQ(GetFileAttributesA((folder.Path() + "Save.new").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SaveGameTest, FailedWriteLeavesThePreviousSaveWhole)
{
    const Bytes old = MakeSaveFile({5, 6, 7});
    WriteAll(SavePath(), old);
    // The file beside the save cannot be created where a folder holds its name.
    ASSERT_TRUE(CreateDirectoryA((folder.Path() + "Save.new").c_str(), nullptr));
    Bytes data = {8};
    ASSERT_EQ(Save(data), 1);
    EXPECT_EQ(Run(1, 0, 10), -1);
    EXPECT_EQ(bSaveGameGetState(), kSaveStateWriteFailed);
    EXPECT_EQ(Run(0, 1), kSaveUpdateFailed);
    EXPECT_EQ(bSaveGameGetError(), kSaveErrorReadWrite) << "abandoning keeps the first code";
    EXPECT_EQ(ReadAll(SavePath()), old);
    RemoveDirectoryA((folder.Path() + "Save.new").c_str());
}

TEST_F(SaveGameTest, LoadReturnsTheSavedData)
{
    const Bytes data = {10, 20, 30, 40};
    WriteAll(SavePath(), MakeSaveFile(data, u"x"));
    Bytes buffer(16, 0xEE);
    ASSERT_EQ(Load(buffer), 1);
    EXPECT_EQ(Run(), kSaveUpdateFinishedWell);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), data);
    EXPECT_EQ(buffer[4], 0xEE) << "nothing past the data is touched";
    EXPECT_EQ(bSaveGameGetError(), kSaveErrorNone);
}

// Each bad file ends in its state and error code, and the caller's buffer is untouched.
TEST_F(SaveGameTest, BadFilesAreRefusedWithTheirStateAndCode)
{
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes flipped = MakeSaveFile(data);
    flipped[83] ^= 0x01;
    Bytes foreign = MakeSaveFile(data);
    PutU32(foreign, 0, 5);
    PutU32(foreign, 76, ReferenceCrc(foreign.data(), 76));
    Bytes badHeaderCrc = MakeSaveFile(data);
    badHeaderCrc[20] ^= 0x40;
    Bytes wrongSize = MakeSaveFile(data);
    wrongSize.push_back(0);
    struct Case {
        const char* name;
        Bytes file;
        int state;
        int error;
    };
    const Case cases[] = {
        {"short", Bytes(79, 0), kSaveStateReadFailed, kSaveErrorReadWrite},
        {"oversized", MakeSaveFile(Bytes(17, 3)), kSaveStateReadFailed, kSaveErrorReadWrite},
        {"changed data byte", flipped, kSaveStateDamaged, kSaveErrorDamaged},
        {"foreign version", foreign, kSaveStateDamaged, kSaveErrorDamaged},
        {"header crc", badHeaderCrc, kSaveStateDamaged, kSaveErrorDamaged},
        {"size mismatch", wrongSize, kSaveStateDamaged, kSaveErrorDamaged},
    };
    for (const Case& c : cases) {
        WriteAll(SavePath(), c.file);
        Bytes buffer(16, 0xEE);
        ASSERT_EQ(Load(buffer), 1) << c.name;
        EXPECT_EQ(Run(0, 0, 10), -1) << c.name << ": waits for the player";
        EXPECT_EQ(bSaveGameGetState(), c.state) << c.name;
        EXPECT_EQ(bSaveGameGetError(), c.error) << c.name;
        EXPECT_EQ(Run(0, 1), kSaveUpdateFailed) << c.name;
        EXPECT_EQ(bSaveGameGetError(), c.error) << c.name;
        EXPECT_EQ(buffer, Bytes(16, 0xEE)) << c.name;
        EXPECT_EQ(ReadAll(SavePath()), c.file) << c.name;
    }
}

TEST_F(SaveGameTest, FileThatOnlyBeginsLikeTheSaveNameIsNotASave)
{
    WriteAll(folder.Path() + "SaveBackup", MakeSaveFile({1}));
    Bytes buffer(4, 0);
    ASSERT_EQ(Load(buffer), 1);
    EXPECT_EQ(Run(0, 0, 5), -1);
    EXPECT_EQ(bSaveGameGetState(), kSaveStateNoSave);
    EXPECT_EQ(bSaveGameGetError(), kSaveErrorNoSave);
    EXPECT_EQ(Run(0, 1), kSaveUpdateFailed);
}

TEST_F(SaveGameTest, QuietLoadWithoutSaveEndsAtOnceWhenTheGameAsks)
{
    bSaveGameSetQuietMissingSave(1);
    Bytes buffer(4, 0);
    ASSERT_EQ(Load(buffer), 1);
    EXPECT_EQ(Run(), kSaveUpdateFailed);
    EXPECT_EQ(bSaveGameGetError(), kSaveErrorNoSave) << "the missing save's code is kept";
}

TEST_F(SaveGameTest, CheckWithRoomFinishesWithoutWriting)
{
    request.dataSize = 100;
    ASSERT_EQ(bSaveGameStart(kSaveKindCheck, &request, 0), 1);
    EXPECT_EQ(Run(), kSaveUpdateFinishedWell);
    EXPECT_EQ(GetFileAttributesA(SavePath().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(bSaveGameGetRequiredSize(), 180u);
}

TEST_F(SaveGameTest, QuietSaveIsRefusedUntilSavingIsAllowed)
{
    bSaveGameSetEnabled(0);
    Bytes data = {1};
    EXPECT_EQ(Save(data), 0);
    EXPECT_EQ(Save(data, 0), 1) << "only the quiet save waits for the framework";
}

TEST_F(SaveGameTest, SlotNameShowsLetterTitleAndTime)
{
    WriteAll(SavePath(), MakeSaveFile({1}, u"Level 3"));
    Bytes buffer(4, 0);
    ASSERT_EQ(Load(buffer), 1);
    bSaveGameUpdate(0, 0);
    char name[96] = {};
    ASSERT_EQ(bSaveGameGetSlotName(0, name, sizeof name), 1);
    EXPECT_EQ(std::string(name).rfind("Game A (Level 3), ", 0), 0u) << name;
    EXPECT_EQ(bSaveGameGetSlotName(1, name, sizeof name), 0);
    bSaveGameAbort();
}

} // namespace
