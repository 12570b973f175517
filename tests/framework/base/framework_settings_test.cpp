// The framework's switches and project values: the debug switches from the command line, the
// project flags word from a project-settings block, and the defaults from a default-settings
// block.

#include "framework/base/framework_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/base/byte_order.h"
#include "support/case_names.h"
#include "support/engine_services.h"
#include "support/message_capture.h"

namespace {

class FrameworkSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedSwitches_ = *GetFrameworkDebugSettings();
        savedProject_ = GetFrameworkProjectValues();
        savedDefaults_ = GetFrameworkDefaults();
        *GetFrameworkDebugSettings() = FrameworkDebugSettings{};
        GetFrameworkProjectValues() = FrameworkProjectValues{};
        GetFrameworkDefaults() = FrameworkDefaults{};
    }
    void TearDown() override
    {
        *GetFrameworkDebugSettings() = savedSwitches_;
        GetFrameworkProjectValues() = savedProject_;
        GetFrameworkDefaults() = savedDefaults_;
    }

    FrameworkDebugSettings savedSwitches_{};
    FrameworkProjectValues savedProject_{};
    FrameworkDefaults savedDefaults_{};
};

TEST_F(FrameworkSettingsTest, SwitchKeysSetTheirBitsAndNeverClearOne)
{
    GetFrameworkDebugSettings()->switches = 0x0400;
    test_support::ScopedSettingsStore store({"SkipBoot", "ControlAllUsersFromOnePad=1", "DisableAchievements",
                                             "SkipPlayerCount=3", "SkipBootX"});
    ApplyFrameworkDebugSwitches();
    EXPECT_EQ(GetFrameworkDebugSettings()->switches, 0x0400 | 0x0001 | 0x0080 | 0x8000);
    EXPECT_EQ(GetFrameworkDebugSettings()->skipPlayerCount, 3);
    EXPECT_EQ(GetFrameworkDebugSettings()->reserved, 0);
}

TEST_F(FrameworkSettingsTest, NothingHappensWithoutASettingsStore)
{
    test_support::ScopedSettingsStore store;
    CQSettings* const saved = g_settings;
    g_settings = nullptr;
    GetFrameworkDebugSettings()->switches = 0x0002;
    ApplyFrameworkDebugSwitches();
    g_settings = saved;
    EXPECT_EQ(GetFrameworkDebugSettings()->switches, 0x0002);
}

// A designer's record is copied in, then the command line is merged over it; handing the
// process-wide block itself only adds the command line's bits.
TEST_F(FrameworkSettingsTest, SetCopiesTheRecordThenMergesTheCommandLine)
{
    test_support::ScopedSettingsStore store({"SkipFrontEnd"});
    GetFrameworkDebugSettings()->switches = 0x0100;
    FrameworkDebugSettings record{};
    record.switches = 0x0008;
    record.reserved = 2;
    record.skipPlayerCount = 4;
    SetFrameworkDebugSettings(&record, nullptr);
    EXPECT_EQ(GetFrameworkDebugSettings()->switches, 0x0008 | 0x0002) << "the record replaces, the line adds";
    EXPECT_EQ(GetFrameworkDebugSettings()->reserved, 2);
    EXPECT_EQ(GetFrameworkDebugSettings()->skipPlayerCount, 4);

    SetFrameworkDebugSettings(GetFrameworkDebugSettings(), nullptr);
    EXPECT_EQ(GetFrameworkDebugSettings()->switches, 0x0008 | 0x0002);
}

// Project-settings blocks, 20 bytes as the designer data lays them out.
struct ProjectCase {
    const char* name;
    std::vector<std::pair<int, uint8_t>> bytes;  // (offset, value) over a zero block
    uint32_t valueWord;                           // stored at byte 8
    uint16_t flags;
    uint32_t expectedValueWord;
};
void PrintTo(const ProjectCase& c, std::ostream* os) { *os << c.name; }

class ProjectFlags : public FrameworkSettingsTest, public ::testing::WithParamInterface<ProjectCase> {};

TEST_P(ProjectFlags, RebuildTheWordFromTheOptionBytes)
{
    const ProjectCase& c = GetParam();
    uint8_t block[kProjectSettingsBlockSize] = {};
    for (const auto& [at, value] : c.bytes)
        block[at] = value;
    bkWriteU32(block, 8, c.valueWord);
    GetFrameworkProjectValues().flags = 0xffff;
    GetFrameworkProjectValues().valueWord = 77;
    EXPECT_EQ(ApplyProjectSettingsFlags(block), block);
    EXPECT_EQ(GetFrameworkProjectFlags(), c.flags);
    EXPECT_EQ(GetFrameworkProjectValues().valueWord, c.expectedValueWord);
}

INSTANTIATE_TEST_SUITE_P(
    FrameworkSettings, ProjectFlags,
    ::testing::Values(
        ProjectCase{"AllClear", {}, 5, 0x000, 0},
        ProjectCase{"LowOptions", {{0, 1}, {1, 1}, {2, 1}, {4, 1}, {5, 1}, {6, 1}}, 0, 0x03f, 0},
        ProjectCase{"LocalGameStartIsByte3", {{3, 1}}, 0, 0x080, 0},
        ProjectCase{"ScriptedControllersIsByte17", {{17, 1}}, 0, 0x040, 0},
        ProjectCase{"DebugPassWinsOverHiddenCursors", {{18, 1}, {19, 1}}, 0, 0x100, 0},
        ProjectCase{"HiddenCursorsWithoutDebugPass", {{19, 1}}, 0, 0x200, 0},
        ProjectCase{"ValueWordOnlyWithItsSwitch", {{7, 1}}, 0x01020304, 0x400, 0x01020304},
        ProjectCase{"OnlyOneCountsAsTrue", {{0, 2}, {17, 0xff}}, 0, 0x000, 0}),
    test_support::CaseNameFrom(&ProjectCase::name));

TEST_F(FrameworkSettingsTest, ProjectCountsComeFromTheirBytes)
{
    uint8_t block[kProjectSettingsBlockSize] = {};
    block[12] = 10;
    block[13] = 32;
    block[15] = 4;
    block[16] = 3;
    ApplyProjectSettingsFlags(block);
    EXPECT_EQ(GetFrameworkProjectValues().count, 10);
    EXPECT_EQ(GetFrameworkProjectValues().onlineUserCount, 4);
    EXPECT_EQ(GetFrameworkProjectValues().localLobbyFullCount, 3);
    EXPECT_EQ(ApplyProjectSettingsFlags(nullptr), nullptr);
    EXPECT_EQ(GetFrameworkProjectValues().count, 10) << "no block changes nothing";
}

// The default colour and switch are copied; the first and third enumerations map through
// 0..4 unchanged, the second and fourth through 1, 2, 3, 0, 4, ...; a value past its table
// leaves the mode as it was.
TEST_F(FrameworkSettingsTest, DefaultsMapTheirEnumerations)
{
    uint8_t block[kDefaultSettingsBlockSize] = {};
    const float colour[4] = {0.8f, 0.8f, 0.6f, 0.8f};
    std::memcpy(block, colour, sizeof colour);
    block[16] = 1;
    bkWriteU32(block, 20, 4);
    bkWriteU32(block, 24, 3);
    bkWriteU32(block, 28, 2);
    bkWriteU32(block, 32, 0);
    EXPECT_EQ(ApplyDefaultSettings(block), block);
    const FrameworkDefaults& d = GetFrameworkDefaults();
    EXPECT_EQ(d.colour[2], 0.6f);
    EXPECT_EQ(d.colour[3], 0.8f);
    EXPECT_EQ(d.enabled, 1);
    EXPECT_EQ(d.modes[0], 4);
    EXPECT_EQ(d.modes[1], 0);
    EXPECT_EQ(d.modes[2], 2);
    EXPECT_EQ(d.modes[3], 1);

    bkWriteU32(block, 20, 5);
    bkWriteU32(block, 24, 10);
    bkWriteU32(block, 28, 0xffffffffu);
    bkWriteU32(block, 32, 9);
    test_support::MessageCapture messages;
    ApplyDefaultSettings(block);
    EXPECT_EQ(d.modes[0], 4) << "past the five-entry table";
    EXPECT_EQ(d.modes[1], 0) << "past the ten-entry table";
    EXPECT_EQ(d.modes[2], 2);
    EXPECT_EQ(d.modes[3], 9);
    EXPECT_EQ(messages.CountStartingWith("ApplyDefaultSettings:"), 3) << "one for each value kept";
}

// Before any record is applied the four mapped values are 12, 12, 10 and 10; a record whose
// enumerations are all 0 gives table A's 0 and table B's 1 in their places.
TEST_F(FrameworkSettingsTest, MappedDefaultsStartAtTwelveTwelveTenTen)
{
    const FrameworkDefaults& d = GetFrameworkDefaults();
    EXPECT_EQ(d.modes[0], 12);
    EXPECT_EQ(d.modes[1], 12);
    EXPECT_EQ(d.modes[2], 10);
    EXPECT_EQ(d.modes[3], 10);
    uint8_t block[kDefaultSettingsBlockSize] = {};
    bkWriteU32(block, 20, 99);
    ApplyDefaultSettings(block);
    EXPECT_EQ(d.modes[0], 12) << "outside table A: kept";
    EXPECT_EQ(d.modes[1], 1);
    EXPECT_EQ(d.modes[2], 0);
    EXPECT_EQ(d.modes[3], 1);
}

// Only the first call clears the table; a controller stored after it stays through later calls.
TEST_F(FrameworkSettingsTest, ControllerSlotTableIsClearedOnce)
{
    FrameworkControllerSlotTable& table = GetFrameworkControllerSlotTable();
    const FrameworkControllerSlotTable saved = table;
    int controllerA = 0;
    int controllerB = 0;
    table = {&controllerA, 0};
    ResetControllerSlotTable();
    EXPECT_EQ(table.controller, nullptr);
    EXPECT_EQ(table.cleared, 1);
    table.controller = &controllerB;
    ResetControllerSlotTable();
    ResetControllerSlotTable();
    EXPECT_EQ(table.controller, &controllerB) << "later calls do nothing";
    table = saved;
}

} // namespace
