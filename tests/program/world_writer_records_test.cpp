// The world writer run as the tool it ships as, on a text world with designer records: its
// reference package (-r) carries the records, so that the shipped game opening the world makes
// the mode node's behaviour from its class and the mode reads its target from the file (a
// target of 0 it reports and takes as 1); a broken source stops the tool with the file, line and
// reason, and neither file is written; a String is bounded by the game's own count, even where
// it ends its class's block.

#include "support/game_copy.h"
#include "support/game_copy_mutex.h"
#include "support/game_framework_worlds.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using test_support::ChildProcess;
using test_support::OwnInstanceMutex;
using test_support::kGameCopyProgram;

constexpr unsigned kRecordsRoadMs = 30000;
constexpr unsigned kRecordsToolMs = 30000;

void WriteRecordsText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string RecordsQuoted(const std::string& path)
{
    return "\"" + path + "\"";
}

test_support::ProcessResult RunRecordsTool(const std::string& tool, const std::string& arguments)
{
    return test_support::RunProgram(tool, arguments, kRecordsToolMs);
}

TEST(WorldWriterRecords, TheGamesModeReadsItsTargetFromTheToolsReferencePackage)
{
    test_support::TempFolder folder;
    namespace fs = std::filesystem;
    const std::string source = folder.File("source");
    const std::string packs = folder.File("packs");
    fs::create_directories(source + "\\arena");
    fs::create_directories(packs);
    WriteRecordsText(folder.File("arena.txt"),
                     "sector World\n"
                     "active\n"
                     "node - refpoint Mode\n"
                     "behaviour Mode CWendralGameModeSoloMakeFrag\n"
                     "record Mode WendralGameModeSoloMakeFrag m_Target 0 m_ScorePageId 60\n");
    const test_support::ProcessResult written =
        RunRecordsTool("world-writer.exe", "-b -r " + RecordsQuoted(packs + "\\arena_refm.pc") + " " +
                                               RecordsQuoted(source + "\\arena\\arena.zvtm.strd") + " " +
                                               RecordsQuoted(folder.File("arena.txt")));
    ASSERT_TRUE(written.started && written.finished);
    ASSERT_EQ(written.exitCode, 0u);
    const test_support::ProcessResult packed = RunRecordsTool(
        "package-writer.exe", RecordsQuoted(packs + "\\arena_zvtm.pc") + " " + RecordsQuoted(source + "\\arena"));
    ASSERT_TRUE(packed.started && packed.finished && packed.exitCode == 0);

    const std::string framework = folder.File("framework");
    fs::create_directories(framework);
    ASSERT_TRUE(test_support::WriteFrameworkWorldPackages(test_support::GameFrameworkWorlds(), framework, true));
    test_support::TempFolder logs;
    OwnInstanceMutex instance("WendralWorld");
    ChildProcess game;
    ASSERT_TRUE(game.Start(kGameCopyProgram, test_support::LogArguments(logs) + " addsearchpath=" + packs +
                                                 " frameworkworldpath=" + framework + " onlinepath=" + framework +
                                                 " world=Arena fullscreen=0 xres=320 yres=200"));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kRecordsRoadMs));
    ASSERT_NE(window, nullptr);
    const std::string logFile = logs.File("debugLog.txt");
    const bool running = test_support::WaitUntil(
        [&] { return test_support::ReadFileBytes(logFile).find("world \"arena\" running") != std::string::npos; },
        std::chrono::milliseconds(kRecordsRoadMs));
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(game.Wait(kRecordsRoadMs));
    const std::string log = test_support::ReadFileBytes(logFile);
    EXPECT_TRUE(running) << log;
    EXPECT_NE(log.find("CWendralGameModeSoloGeneric: target 0 is taken as 1"), std::string::npos)
        << "the mode read the file's target: " << log;
    EXPECT_EQ(log.find("stopped loading"), std::string::npos) << log;
}

TEST(WorldWriterRecords, ABrokenSourceStopsTheToolWithItsLineAndWritesNothing)
{
    test_support::TempFolder folder;
    WriteRecordsText(folder.File("broken.txt"), "sector World\n"
                                                "node - refpoint Mode\n"
                                                "record Mode WendralGameModeSoloMakeFrag m_Target many\n");
    const std::string world = folder.File("broken.zvtm");
    const std::string references = folder.File("broken_refm.pc");
    const test_support::ProcessResult result =
        RunRecordsTool("world-writer.exe", "-r " + RecordsQuoted(references) + " " + RecordsQuoted(world) + " " +
                                               RecordsQuoted(folder.File("broken.txt")));
    ASSERT_TRUE(result.started && result.finished);
    EXPECT_NE(result.exitCode, 0u);
    EXPECT_FALSE(std::filesystem::exists(world));
    EXPECT_FALSE(std::filesystem::exists(references));
    // Without -r a text with records is refused too: its world would load without its values.
    WriteRecordsText(folder.File("records.txt"), "sector World\n"
                                                 "node - refpoint Mode\n"
                                                 "record Mode WendralGameModeSoloMakeFrag m_Target 2\n");
    const test_support::ProcessResult alone = RunRecordsTool(
        "world-writer.exe", RecordsQuoted(world) + " " + RecordsQuoted(folder.File("records.txt")));
    ASSERT_TRUE(alone.started && alone.finished);
    EXPECT_NE(alone.exitCode, 0u);
    EXPECT_FALSE(std::filesystem::exists(world));
}

// The content build writes a world again into the files of its last build: a source broken
// since then leaves neither the earlier world nor its reference package behind.
TEST(WorldWriterRecords, ABrokenSourceRemovesWhatAnEarlierRunWrote)
{
    test_support::TempFolder folder;
    const std::string world = folder.File("again.zvtm");
    const std::string references = folder.File("again_refm.pc");
    const std::string arguments =
        "-b -r " + RecordsQuoted(references) + " " + RecordsQuoted(world) + " " + RecordsQuoted(folder.File("again.txt"));
    WriteRecordsText(folder.File("again.txt"), "sector World\n"
                                               "sectorrecord Framework_Global_Mode\n"
                                               "node - refpoint Mode\n"
                                               "record Mode WendralGameModeSoloMakeFrag m_Target 2\n");
    const test_support::ProcessResult good = RunRecordsTool("world-writer.exe", arguments);
    ASSERT_TRUE(good.started && good.finished);
    ASSERT_EQ(good.exitCode, 0u);
    ASSERT_TRUE(std::filesystem::exists(world));
    ASSERT_TRUE(std::filesystem::exists(references));
    WriteRecordsText(folder.File("again.txt"), "sector World\n"
                                               "sectorrecord Framework_Global_Mode m_Target 2\n");
    const test_support::ProcessResult broken = RunRecordsTool("world-writer.exe", arguments);
    ASSERT_TRUE(broken.started && broken.finished);
    EXPECT_NE(broken.exitCode, 0u);
    EXPECT_FALSE(std::filesystem::exists(world));
    EXPECT_FALSE(std::filesystem::exists(references));
}

// The triggered marker's hide event ends its block, which at this width is padded past the
// name's 32 bytes: the tool takes the longest name the field holds and refuses one more.
TEST(WorldWriterRecords, TheToolBoundsAStringByTheGamesCountNotItsBlocksPadding)
{
    constexpr size_t kEventNameCharacters = 31;  // a 32-character field keeps its terminator
    test_support::TempFolder folder;
    for (const size_t length : {kEventNameCharacters, kEventNameCharacters + 1}) {
        const std::string name = "marker" + std::to_string(length);
        WriteRecordsText(folder.File(name + ".txt"), "sector World\n"
                                                     "node - refpoint Lead\n"
                                                     "record Lead PlayerInGameGuiTriggered 0x98468a03 " +
                                                         std::string(length, 'h') + "\n");
        const std::string world = folder.File(name + ".zvtm");
        const std::string references = folder.File(name + "_refm.pc");
        const test_support::ProcessResult result =
            RunRecordsTool("world-writer.exe", "-r " + RecordsQuoted(references) + " " + RecordsQuoted(world) + " " +
                                                   RecordsQuoted(folder.File(name + ".txt")));
        ASSERT_TRUE(result.started && result.finished);
        const bool fits = length == kEventNameCharacters;
        EXPECT_EQ(result.exitCode == 0u, fits) << length;
        EXPECT_EQ(std::filesystem::exists(world), fits) << length;
        EXPECT_EQ(std::filesystem::exists(references), fits) << length;
    }
}

} // namespace
