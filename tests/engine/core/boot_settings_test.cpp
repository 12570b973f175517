#include "engine/core/boot_settings.h"

#include "platform/app/command_line.h"
#include "platform/kernel/base/kernel_config.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>

namespace {

using test_support::MessageCapture;
using test_support::RecordingEngineServices;
using test_support::ScopedSettingsStore;

TEST(BootSettingsTable, HoldsEveryRecordWithDistinctKeys)
{
    const BootSetting* table = BootSettingsTable();
    std::set<std::string> longKeys;
    for (int i = 0; i < kBootSettingCount; ++i) {
        ASSERT_NE(table[i].longKey, nullptr) << i;
        ASSERT_NE(table[i].shortKey, nullptr) << i;
        std::string key = table[i].longKey;
        for (char& c : key)
            c = char(tolower(c));
        EXPECT_TRUE(longKeys.insert(key).second) << key;
    }
    EXPECT_STREQ(table[0].longKey, "screenspaceareaouterradiussqr");
    EXPECT_STREQ(table[kBootSettingCount - 1].longKey, "applicationglobals");
    EXPECT_STREQ(table[kBootSettingCount - 1].shortKey, "appglobals");
}

TEST(BootSettingsTable, DefaultsAndKeysOfTheSettingsTheEngineReads)
{
    struct Case {
        const char* key;
        const char* otherKey;
        BootDefaultKind kind;
        int intValue;
        float floatValue;
        const char* text;
    };
    const Case cases[] = {
        {"xres", "x", BootDefaultKind::Int, 1920, 0, nullptr},
        {"yres", "y", BootDefaultKind::Int, 1080, 0, nullptr},
        {"maxthreads", "t", BootDefaultKind::Int, 32, 0, nullptr},
        {"fps", "f", BootDefaultKind::Int, 60, 0, nullptr},
        {"minfps", "m", BootDefaultKind::Int, 10, 0, nullptr},
        {"dispflags", "df", BootDefaultKind::Int, 0x40, 0, nullptr},
        {"heapsize", "hs", BootDefaultKind::Int, 430080, 0, nullptr},
        {"initflags", "if", BootDefaultKind::Int, 0x808, 0, nullptr},
        {"refcountedfactories", "rcfa", BootDefaultKind::Int, 256, 0, nullptr},
        {"behaviourfactories", "befa", BootDefaultKind::Int, 512, 0, nullptr},
        {"sectorfactories", "sefa", BootDefaultKind::Int, 8, 0, nullptr},
        {"designernodefactories", "dnfa", BootDefaultKind::Int, 32, 0, nullptr},
        {"interfacevariables", "ivar", BootDefaultKind::Int, 512, 0, nullptr},
        {"pcframebufalpha", "fba", BootDefaultKind::Int, 1, 0, nullptr},
        {"timeout", "to", BootDefaultKind::Int, 0, 0, nullptr},
        {"nqi", "noofQuadIndices", BootDefaultKind::Int, 500, 0, nullptr},
        {"animgraphdeltaepsilon", "agdte", BootDefaultKind::Float, 0, 0.005f, nullptr},
        {"3dsStereoNearPlane", "3dsStereoN", BootDefaultKind::Float, 0, 10.0f, nullptr},
        {"dispscale", "dps", BootDefaultKind::Text, 0, 0, "1.0f"},
        {"worldclass", "wc", BootDefaultKind::Text, 0, 0, "CQMode_World"},
        {"onlineWorld", "olw", BootDefaultKind::Text, 0, 0, "w_Online"},
    };
    for (const Case& c : cases) {
        const BootSetting* byLong = FindBootSetting(c.key);
        ASSERT_NE(byLong, nullptr) << c.key;
        EXPECT_EQ(FindBootSetting(c.otherKey), byLong) << c.otherKey;
        EXPECT_STREQ(byLong->longKey, c.key);
        EXPECT_STREQ(byLong->shortKey, c.otherKey);
        EXPECT_EQ(byLong->kind, c.kind) << c.key;
        if (c.kind == BootDefaultKind::Int) {
            EXPECT_EQ(int(byLong->bits), c.intValue) << c.key;
        } else if (c.kind == BootDefaultKind::Float) {
            EXPECT_EQ(byLong->bits, std::bit_cast<uint32_t>(c.floatValue)) << c.key;
        } else {
            EXPECT_STREQ(byLong->text, c.text) << c.key;
        }
    }
    EXPECT_EQ(FindBootSetting("XRES"), FindBootSetting("xres")) << "keys ignore case";
    EXPECT_EQ(FindBootSetting("nosuchsetting"), nullptr);
}

TEST(BootSettingGetters, AnswerLongKeyThenShortKeyThenTableDefault)
{
    {
        ScopedSettingsStore store;
        EXPECT_EQ(BootSettingInt("xres"), 1920);
        EXPECT_FLOAT_EQ(BootSettingFloat("dispscale"), 1.0f);
        EXPECT_STREQ(BootSettingString("worldclass"), "CQMode_World");
        EXPECT_EQ(BootSettingString("camera"), nullptr) << "a setting without a default text";
    }
    {
        ScopedSettingsStore store({"x=1280", "xres=800", "y=600"});
        EXPECT_EQ(BootSettingInt("x"), 800) << "the long key wins over the short key";
        EXPECT_EQ(BootSettingInt("yres"), 600);
    }
    {
        ScopedSettingsStore store({"noofQuadIndices=7"});
        EXPECT_EQ(BootSettingInt("nqi"), 7);
    }
    {
        ScopedSettingsStore store({"noofQuadIndices=7", "nqi=9"});
        EXPECT_EQ(BootSettingInt("noofQuadIndices"), 9) << "the key in the long-key place wins";
    }
    MessageCapture messages;
    EXPECT_EQ(BootSettingInt("nosuchsetting"), 0);
    EXPECT_TRUE(messages.Has("BootSettingInt:"));
}

TEST(BootItems, SplitIntoKeyAndValueAndRestore)
{
    struct Case {
        const char* item;
        const char* key;
        const char* value;  // null: bare key
    };
    const Case cases[] = {
        {"xres=1280", "xres", "1280"},
        {"title=\"My Game\"", "title", "My Game"},
        {"fullscreen", "fullscreen", nullptr},
        {"=5", "", "5"},
        {"", "", nullptr},
        {"k=\"", "k", "\""},
        {"k=a=b", "k", "a=b"},
        {"k=\"open", "k", "\"open"},
        {"k=", "k", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.item;
        const BootItem item = SplitBootItem(text.data());
        EXPECT_STREQ(item.key, c.key) << c.item;
        if (c.value == nullptr) {
            EXPECT_EQ(item.value, nullptr) << c.item;
        } else {
            EXPECT_STREQ(item.value, c.value) << c.item;
        }
        RestoreBootItem(item);
        EXPECT_STREQ(text.c_str(), c.item);
    }
}

// The early pass reads the process's split command line; these tests split their own.
struct EarlyPass : testing::Test {
    void Run(const std::string& commandLine)
    {
        ASSERT_EQ(bSplitCommandLineText(("wendral.exe " + commandLine).c_str()), 1);
        ReadBootSettings();
    }
    void TearDown() override { bFreeCommandLine(); }
    RecordingEngineServices services;
};

TEST_F(EarlyPass, DefaultsGiveInitFlags0x90AAndTheStreamWindow)
{
    Run("");
    const BootEarlySettings& s = bkBootEarlySettings();
    EXPECT_EQ(s.initFlags, 0x90Au);
    EXPECT_EQ(s.heapSizeKb, 430080);
    EXPECT_EQ(BootHeapSizeBytes(), 430080ull * 1024);
    EXPECT_EQ(s.legacyAudio, 1);
    EXPECT_EQ(s.dftHighestFreq, 1300);
    EXPECT_EQ(s.maxVidInstances, 2);
    EXPECT_EQ(s.useExeHomeDir, 1);
    EXPECT_EQ(s.dataSource, 0);
    int size = 0, shared = 0, alignment = 0;
    bkGetStreamWindow(&size, &shared, &alignment);
    EXPECT_EQ(size, 65536) << "handed to the package layer at once";
    EXPECT_EQ(shared, 1024);
    EXPECT_EQ(alignment, 128);
}

TEST_F(EarlyPass, ItemsSetAndClearInitFlags)
{
    struct Case {
        const char* commandLine;
        uint32_t flags;
    };
    const Case cases[] = {
        {"nonexclusive", 0x90B},
        {"nonexclusive=0", 0x90A},
        {"NonExclusive=tRuE", 0x90B},
        {"nex=1 ex", 0x90A},
        {"dLog", 0x80A},
        {"enableDebugOutput=1", 0x902},
        {"nd=yes", 0x902},
        {"dConsole", 0xB0A},
        {"multiApp=0", 0x10A},
        {"maxHeap=TRUE", 0x90E},
        {"initflags=5", 0x5},
        {"if=5 nex=0", 0x4},
        {"unknownkey=1 anotherone", 0x90A},
    };
    for (const Case& c : cases) {
        Run(c.commandLine);
        EXPECT_EQ(bkBootEarlySettings().initFlags, c.flags) << c.commandLine;
    }
}

TEST_F(EarlyPass, ValuesOfTheEarlySettings)
{
    Run("hs=262144 hsros=4096 legaud=0 fmodmt mparts=12 mseqs=13 mvidinsts=3 nodisk exehome=0 noquit=1 "
        "dlpth=\"c:\\logs\\\" xres=1280\x95hsros=8");
    const BootEarlySettings& s = bkBootEarlySettings();
    EXPECT_EQ(BootHeapSizeBytes(), 268435456ull);
    EXPECT_EQ(s.heapSizeReservedForOs, 8) << "items after the separator are applied in order";
    EXPECT_EQ(s.legacyAudio, 0);
    EXPECT_EQ(s.fmodMultithreaded, 1);
    EXPECT_EQ(s.maxParts, 12);
    EXPECT_EQ(s.maxSeqs, 13);
    EXPECT_EQ(s.maxVidInstances, 3);
    EXPECT_EQ(s.dataSource, 1);
    EXPECT_EQ(s.useExeHomeDir, 0);
    EXPECT_EQ(s.noUserQuit, 1);
    EXPECT_STREQ(s.debugLogPath, "c:\\logs\\");
}

TEST_F(EarlyPass, LongDebugLogPathIsCutToItsBuffer)
{
    const std::string path(400, 'p');
    Run("dlpth=" + path);
    EXPECT_EQ(std::string(bkBootEarlySettings().debugLogPath), path.substr(0, 259));
}

TEST_F(EarlyPass, ArgumentLongerThanItsBufferIsIgnoredWithAMessage)
{
    MessageCapture messages;
    Run("hs=" + std::string(600, '1') + " hsros=77");
    EXPECT_EQ(bkBootEarlySettings().heapSizeKb, 430080);
    EXPECT_EQ(bkBootEarlySettings().heapSizeReservedForOs, 77);
    EXPECT_TRUE(messages.Has("ReadBootSettings:"));
}

// Each size setting takes the whole numbers of its range and nothing else: its bounds are
// accepted, one beyond either is refused, and so is anything that is not a plain decimal.
TEST(BootSizeLimits, EachSettingTakesItsRangeOnly)
{
    int count = 0;
    const BootSizeLimit* limits = BootSizeLimits(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        const BootSizeLimit& limit = limits[i];
        SCOPED_TRACE(limit.key);
        ASSERT_NE(FindBootSetting(limit.key), nullptr) << "every limit belongs to a boot setting";
        EXPECT_LE(limit.minimum, limit.maximum);
        MessageCapture messages;
        EXPECT_EQ(CheckBootSize(limit, std::to_string(limit.minimum).c_str()), 1);
        EXPECT_EQ(CheckBootSize(limit, std::to_string(limit.maximum).c_str()), 1);
        EXPECT_EQ(messages.Messages().size(), 0u);
        const std::string refused[] = {std::to_string(limit.minimum - 1), std::to_string(limit.maximum + 1),
                                       "", "abc", "12abc", "0x10", "1e3", " 7", "99999999999999999999"};
        for (const std::string& value : refused) {
            messages.Clear();
            EXPECT_EQ(CheckBootSize(limit, value.c_str()), 0) << '"' << value << '"';
            EXPECT_EQ(messages.CountStartingWith(std::string("CheckBootSize: ") + limit.key + "="), 1)
                << '"' << value << '"';
        }
    }
}

TEST_F(EarlyPass, RefusedEarlySizesKeepTheirDefaultsAndAreCounted)
{
    MessageCapture messages;
    Run("heapsize=-1 hsros=abc mvidinsts=4294967296 mparts=5");
    const BootEarlySettings& s = bkBootEarlySettings();
    EXPECT_EQ(s.refusedSizes, 3);
    EXPECT_EQ(s.heapSizeKb, 430080);
    EXPECT_EQ(s.heapSizeReservedForOs, 0);
    EXPECT_EQ(s.maxVidInstances, 2);
    EXPECT_EQ(s.maxParts, 5);
    EXPECT_EQ(messages.CountStartingWith("CheckBootSize:"), 3);
    Run("hs=262144");
    EXPECT_EQ(bkBootEarlySettings().refusedSizes, 0) << "each pass starts afresh";
}

} // namespace
