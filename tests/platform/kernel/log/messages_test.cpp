#include "platform/kernel/base/kernel_config.h"
#include "platform/kernel/log/messages.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Written {
    int kind;
    std::string text;
};
std::vector<Written> g_written;
std::string g_console;

void Record(int kind, const char* text)
{
    g_written.push_back({kind, text});
}

void Console(const char* text)
{
    g_console += text;
}

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_written.clear();
        g_console.clear();
        bkSetMessageHook(Record);
        bkSetConsoleEcho(Console);
        bkSetStartupFlags(0);
        bkSetDebugLogPath(folder_.Path().c_str());
        bkSetVerboseLevel(kVerboseInitialLevel, kVerboseAllChannels, kVerboseFlagCrossPlatformChecks);
        bkSetLogMirrorMask(kMirrorInitial);
    }

    void TearDown() override
    {
        bkShutdownMessages();
        bkSetMessageBufferSize(0);
        bkSetMessageHook(nullptr);
        bkSetConsoleEcho(nullptr);
        bkSetDebugLogPath(nullptr);
        bkSetStartupFlags(0);
        // The process's verbosity as it starts: later tests count on their messages passing.
        bkSetVerboseLevel(kVerboseInitialLevel, kVerboseAllChannels, kVerboseFlagCrossPlatformChecks);
    }

    // A log's text on disk, without the line the debug start-up writes.
    std::string Logged(const char* name)
    {
        std::string text = test_support::ReadFileBytes(folder_.File(name));
        static const std::string kDebugStart = "bInitDebug: Loaded ImageHelp.dll OK\r\n";
        if (text.rfind(kDebugStart, 0) == 0)
            text.erase(0, kDebugStart.size());
        return text;
    }

    // The logs' contents as written to disk, after closing them.
    std::string Closed(const char* name)
    {
        bkShutdownMessages();
        return Logged(name);
    }

    test_support::TempFolder folder_;
};

TEST_F(MessagesTest, KindsPassByLevelThreshold)
{
    struct Case {
        int level;
        std::vector<int> written;
    };
    const Case cases[] = {
        {5, {0, 1, 2, 3, 4, 5, 6, 7}},
        {0, {7}},
        {3, {0, 1, 2, 3, 4, 7}},
        {6, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {-1, {}},
    };
    for (const Case& c : cases) {
        g_written.clear();
        bkSetVerboseLevel(c.level, kVerboseAllChannels, 0);
        for (int kind = 0; kind <= kMessageVerbose; ++kind)
            bkPrintf(kind, 0, kMessageChannelDefault, "k%d", kind);
        std::vector<int> kinds;
        for (const Written& w : g_written)
            kinds.push_back(w.kind);
        EXPECT_EQ(kinds, c.written) << "level " << c.level;
    }
}

TEST_F(MessagesTest, ChannelOutsideTheMaskIsDropped)
{
    bkSetVerboseLevel(kVerboseInitialLevel, 0x1, 0);
    bkPrintf(kMessagePlain, 0, 0x2, "dropped");
    bkPrintf(kMessagePlain, 0, 0x3, "kept");
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0].text, "kept");
}

TEST_F(MessagesTest, WarningIsLabelledAndCopiedToTheWarningLog)
{
    bkInitMessages();
    bkPrintf(kMessageWarning, 0, kMessageChannelDefault, "low fuel\n");
    bkPrintf(kMessageMessage, 0, kMessageChannelDefault, "note\n");
    bkShutdownMessages();
    EXPECT_EQ(Logged("debugLog.txt"), "WARNING:low fuel\r\nMESSAGE:note\r\n");
    EXPECT_EQ(Logged("warningLog.txt"), "WARNING:low fuel\r\n");
    EXPECT_EQ(Logged("messageLog.txt"), "MESSAGE:note\r\n");
    EXPECT_EQ(Logged("errorLog.txt"), "");
}

TEST_F(MessagesTest, MessageFlagsShapeTheLabel)
{
    struct Case {
        int kind;
        uint32_t flags;
        const char* expected;
    };
    const Case cases[] = {
        {kMessageError, kMessageFlagNoLabel, "x\r\n"},
        {kMessageError, kMessageFlagNewLine, "\r\nERROR:x\r\n"},
        {kMessagePlain, kMessageFlagNewLine, "x\r\n"},
        {42, 0, "x\r\n"},
        {kMessagePlain, kMessageFlagCrossPlatformNote,
         "x\r\n[Use bkPush/PopVerboseLevel without BDVERBOSEFLAG_CROSSPLATFORMCHECKS to remove this assert]\r\n"},
    };
    for (const Case& c : cases) {
        bkInitMessages();
        bkPrintf(c.kind, c.flags, kMessageChannelDefault, "x\n");
        EXPECT_EQ(Closed("debugLog.txt"), c.expected) << "kind " << c.kind << " flags " << c.flags;
    }
}

TEST_F(MessagesTest, PlainMessageReachesTheNodeLogOnlyWhileItIsOn)
{
    bkInitMessages();
    bkPrintf(kMessagePlain, 0, kMessageChannelDefault, "before\n");
    EXPECT_EQ(bkBeginNodeLog(), 1);
    bkPrintf(kMessagePlain, 0, kMessageChannelDefault, "during\n");
    bkPrintf(kMessageVerbose, 0, kMessageChannelDefault, "verbose\n");
    bkEndNodeLog();
    bkPrintf(kMessagePlain, 0, kMessageChannelDefault, "after\n");
    EXPECT_EQ(Closed("nodeLog.txt"), "during\r\n");
}

TEST_F(MessagesTest, NodeLogStaysOffWhenNotArmed)
{
    bkSetLogMirrorMask(kMirrorInitial & ~kMirrorNodeLogArmed);
    bkInitMessages();
    EXPECT_EQ(bkBeginNodeLog(), 0);
    bkPrintf(kMessagePlain, 0, kMessageChannelDefault, "during\n");
    EXPECT_EQ(Closed("nodeLog.txt"), "");
}

TEST_F(MessagesTest, AssertionFlushesTheDebugLogAndGoesToTheErrorLogOnly)
{
    bkInitMessages();
    bkBeginNodeLog();
    bkPrintf(kMessagePlain, 0, kMessageChannelDefault, "buffered\n");
    EXPECT_EQ(Logged("debugLog.txt"), "");
    bkPrintf(kMessageAssertFailed, 0, kMessageChannelDefault, "x > 0\n");
    // On disk before any close.
    EXPECT_EQ(Logged("debugLog.txt"), "buffered\r\n[ASSERT FAILED]x > 0\r\n");
    bkEndNodeLog();
    bkShutdownMessages();
    EXPECT_EQ(Logged("errorLog.txt"), "[ASSERT FAILED]x > 0\r\n");
    EXPECT_EQ(Logged("nodeLog.txt"), "buffered\r\n");
}

TEST_F(MessagesTest, LineFeedIsStoredAsCarriageReturnLineFeed)
{
    bkInitMessages();
    bkWriteLogText(bkGetLog(kLogDebug), "a\nb");
    bkWriteLogText(bkGetLog(kLogDebug), "\n\nc\n");
    EXPECT_EQ(Closed("debugLog.txt"), "a\r\nb\r\n\r\nc\r\n");
}

TEST_F(MessagesTest, WriteOfABufferOrMoreFlushesAndGoesStraightToTheFile)
{
    bkInitMessages();
    LogFile* log = bkGetLog(kLogDebug);
    ASSERT_EQ(log->bufferSize, kLogMinBufferSize);
    bkWriteLogText(log, "head");
    const std::string large(kLogMinBufferSize, 'z');
    EXPECT_EQ(bkWriteLogFile(log, large.data(), int(large.size())), int(large.size()));
    fflush(log->file);
    EXPECT_EQ(log->bufferUsed, 0);
    EXPECT_EQ(Logged("debugLog.txt"), "head" + large);
}

TEST_F(MessagesTest, LongMessageIsCutToTheBuffer)
{
    bkSetMessageBufferSize(8);
    bkPrintf(kMessagePlain, 0, kMessageChannelDefault, "%s", "0123456789");
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0].text, "0123456");
    bkSetMessageBufferSize(0);
    EXPECT_EQ(bkGetMessageBufferSize(), kMessageStaticBufferSize);
}

TEST_F(MessagesTest, StartupFlagsChooseFilesAndConsoleEcho)
{
    struct Case {
        uint32_t startup;
        bool files;
        bool console;
    };
    const Case cases[] = {
        {kStartupNoLogFiles, false, false},
        {kStartupNoLogFiles | kStartupConsoleEcho, false, false},
        {kStartupLogsWithoutFiles, false, false},
        {kStartupLogsWithoutFiles | kStartupConsoleEcho, false, true},
        {kStartupConsoleEcho, true, true},
    };
    for (const Case& c : cases) {
        g_console.clear();
        bkSetStartupFlags(c.startup);
        bkInitMessages();
        g_console.clear();  // past the debug start-up's line
        bkMessage("hello\n");
        bkShutdownMessages();
        EXPECT_EQ(test_support::FileExists(folder_.File("debugLog.txt")), c.files) << c.startup;
        EXPECT_EQ(g_console, c.console ? "hello\n" : "") << c.startup;
    }
}

TEST_F(MessagesTest, MasterSuffixNamesEveryLog)
{
    bkSetStartupFlags(kStartupMasterSuffix);
    bkInitMessages();
    bkShutdownMessages();
    for (const char* name : {"debugLog_PC_Master.txt", "messageLog_PC_Master.txt", "warningLog_PC_Master.txt",
                             "errorLog_PC_Master.txt", "nodeLog_PC_Master.txt"})
        EXPECT_TRUE(test_support::FileExists(folder_.File(name))) << name;
}

TEST_F(MessagesTest, UnopenableLogIsReportedAndOthersStillOpen)
{
    const std::string missing = folder_.Path() + "missing\\";
    bkSetDebugLogPath(missing.c_str());
    bkInitMessages();
    std::vector<std::string> reports;
    for (const Written& w : g_written) {
        if (w.text.rfind("Unable", 0) == 0)
            reports.push_back(w.text);
    }
    const std::vector<std::string> expected = {
        "Unable to create: " + missing + "debugLog.txt\n", "Unable to create: " + missing + "messageLog.txt\n",
        "Unable to create: " + missing + "warningLog.txt\n", "Unable to create: " + missing + "errorLog.txt\n",
        "Unable to create: " + missing + "nodeLog.txt\n"};
    EXPECT_EQ(reports, expected);
    // A log without its file still takes text without harm.
    bkMessage("still fine\n");
}

TEST_F(MessagesTest, NewRunKeepsThePreviousRunsLog)
{
    bkInitMessages();
    bkMessage("first run\n");
    bkShutdownMessages();
    bkInitMessages();
    bkMessage("second run\n");
    EXPECT_EQ(Closed("debugLog.txt"), "second run\r\n");
    EXPECT_EQ(Logged("debugLog_previous.txt"), "first run\r\n");
}

TEST_F(MessagesTest, VerbosityStackHoldsFourAndRefusesMore)
{
    bkSetVerboseLevel(5, kVerboseAllChannels, 1);
    for (int i = 0; i < kVerboseStackDepth; ++i)
        EXPECT_EQ(bkPushVerboseLevel(10 + i, kVerboseAllChannels, 0), 1);
    g_written.clear();
    EXPECT_EQ(bkPushVerboseLevel(99, kVerboseAllChannels, 0), 0);
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0].text.rfind("bkPushVerboseLevel:", 0), 0u);

    int level = 0;
    bkGetVerboseLevel(&level, nullptr, nullptr);
    EXPECT_EQ(level, 13);
    for (int i = kVerboseStackDepth - 1; i >= 0; --i) {
        EXPECT_EQ(bkPopVerboseLevel(), 1);
        bkGetVerboseLevel(&level, nullptr, nullptr);
        EXPECT_EQ(level, i == 0 ? 5 : 10 + i - 1);
    }
    EXPECT_EQ(bkPopVerboseLevel(), 0);
    bkGetVerboseLevel(&level, nullptr, nullptr);
    EXPECT_EQ(level, 5);
}

TEST_F(MessagesTest, CreatedLogIsFreedWhenClosed)
{
    bkInitMessages();
    const std::string name = folder_.File("extra.txt");
    LogFile* log = bkCreateLogFile(nullptr, name.c_str(), kLogFlagCreateEmpty, 0);
    ASSERT_NE(log, nullptr);
    EXPECT_NE(log->flags & kLogFlagAllocated, 0u);
    bkSetCurrentLog(log);
    bkMessage("to extra\n");
    bkCloseLogFile(log);
    EXPECT_EQ(bkGetCurrentLog(), bkGetLog(kLogDebug));
    EXPECT_EQ(test_support::ReadFileBytes(name), "to extra\r\n");
}

} // namespace
