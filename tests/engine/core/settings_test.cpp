#include "engine/core/settings.h"

#include "platform/kernel/base/name_hash.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::MessageCapture;
using test_support::ScopedSettingsStore;

TEST(SettingsStore, OneArgumentWithSeveralItemsSetsEachKey)
{
    ScopedSettingsStore settings({"xres=1280\x95yres=720\x95title=\"A B\"", "fullscreen"});
    CQSettings& store = settings.Store();
    EXPECT_STREQ(store.Get("xres"), "1280");
    EXPECT_STREQ(store.Get("YRES"), "720") << "keys are found by their case-folded hash";
    EXPECT_STREQ(store.Get("title"), "A B");
    EXPECT_STREQ(store.Get("fullscreen"), "") << "a bare key holds the empty text";
    EXPECT_EQ(store.Count(), 4);
}

TEST(SettingsStore, QuotedValueSplitAcrossArgumentsIsJoinedWithOneSpace)
{
    ScopedSettingsStore settings({"windowtitle=\"Arena", "of", "Ropes\"", "xres=640"});
    EXPECT_STREQ(settings.Store().Get("windowtitle"), "Arena of Ropes");
    EXPECT_STREQ(settings.Store().Get("xres"), "640") << "the argument after the closing quote is its own";
    EXPECT_EQ(settings.Store().Count(), 2);
}

TEST(SettingsStore, UnclosedQuoteTakesTheRemainingArguments)
{
    ScopedSettingsStore settings({"a=1", "title=\"open", "b=2"});
    EXPECT_STREQ(settings.Store().Get("title"), "\"open b=2");
    EXPECT_EQ(settings.Store().Get("b"), nullptr);
}

TEST(SettingsStore, ArgumentsLongerThanTheBufferAreIgnoredWithAMessage)
{
    MessageCapture messages;
    const std::string longValue(600, 'v');
    const std::string halfValue(300, 'h');
    // Keys the engine knows, so that the only messages are about the lengths.
    ScopedSettingsStore settings({"world=" + longValue, "x=2", "title=\"" + halfValue, halfValue + "\"", "y=4",
                                  "mode=" + std::string(506, 'e')});
    CQSettings& store = settings.Store();
    EXPECT_EQ(store.Get("world"), nullptr);
    EXPECT_EQ(store.Get("title"), nullptr) << "a joined argument that outgrows the buffer is ignored whole";
    EXPECT_STREQ(store.Get("x"), "2");
    EXPECT_STREQ(store.Get("y"), "4");
    EXPECT_EQ(std::string(store.Get("mode")), std::string(506, 'e')) << "511 characters still fit";
    EXPECT_EQ(messages.Messages().size(), 2u);
    EXPECT_TRUE(messages.Has("CQSettings::ParseCommandLine:"));
}

// Every item is stored; one without a key, and one whose key nothing reads, each say so.
TEST(SettingsStore, UnknownKeysAndItemsWithoutAKeyGetAMessageEach)
{
    struct Case {
        std::vector<std::string> arguments;
        int unknown;  // messages naming an unknown key
        int keyless;  // messages about an item without a key
    };
    const Case cases[] = {
        {{"bogusKey=1"}, 1, 0},
        {{"=5"}, 0, 1},
        {{"noequals"}, 1, 0},
        {{"bogusKey=1", "=5", "noequals", "xres=640"}, 2, 1},
        {{"xres=640\x95" "fullscreen\x95" "mode=A\x95" "package=p\x95" "addsearchpath=d\x95" "nd\x95" "NQI=4"}, 0, 0},
        {{"XRES=1\x95" "Y=2\x95" "gamePackage=g"}, 0, 0},  // keys in any case, short keys too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        MessageCapture messages;
        ScopedSettingsStore settings(c.arguments);
        EXPECT_EQ(messages.CountStartingWith("CQSettings::ParseAssignments: \""), c.unknown);
        EXPECT_EQ(messages.CountStartingWith("CQSettings::ParseAssignments: an item without a key"), c.keyless);
        EXPECT_EQ(int(messages.Messages().size()), c.unknown + c.keyless);
    }
    ScopedSettingsStore settings({"bogusKey=1", "=5", "noequals"});
    EXPECT_STREQ(settings.Store().Get("bogusKey"), "1") << "kept for whoever reads it";
    EXPECT_STREQ(settings.Store().Get(""), "5");
    EXPECT_STREQ(settings.Store().Get("noequals"), "");
}

TEST(SettingsStore, LongKeyIsCutButFoundByTheHashOfTheWholeKey)
{
    CQSettings store;
    const std::string key = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    ASSERT_EQ(key.size(), 40u);
    store.Set(key.c_str(), "1", 0);
    const CQSettings::Entry* entry = store.FindEntry(key.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->key), key.substr(0, 31));
    EXPECT_EQ(entry->keyHash, HashName(key.c_str()));
    EXPECT_EQ(store.FindEntry(key.substr(0, 31).c_str()), nullptr);
}

TEST(SettingsStore, ValuesOfSevenCharactersLiveInTheEntry)
{
    CQSettings store;
    store.Set("a", "1234567", 0);
    store.Set("b", "12345678", 0);
    store.Set("c", nullptr, 0);
    EXPECT_EQ(store.FindEntry("a")->longValue, nullptr);
    EXPECT_STREQ(store.FindEntry("a")->shortValue, "1234567");
    ASSERT_NE(store.FindEntry("b")->longValue, nullptr);
    EXPECT_STREQ(store.FindEntry("b")->shortValue, "");
    EXPECT_STREQ(store.Get("b"), "12345678");
    EXPECT_STREQ(store.Get("c"), "");
}

TEST(SettingsStore, RepeatedKeyReadsAsAListThroughOneCursor)
{
    ScopedSettingsStore settings({"mode=A", "world=w", "MODE=B", "mode=C"});
    int cursor = 0;
    std::vector<std::string> modes;
    while (const char* value = settings.Store().Get("mode", &cursor))
        modes.push_back(value);
    EXPECT_EQ(modes, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(settings.Store().Get("mode", &cursor), nullptr);
}

TEST(SettingsStore, SetWithoutReplaceIsHiddenBehindTheFirstEntry)
{
    CQSettings store;
    store.Set("gamePackage", "first", 0);
    store.SetInt("gamePackage", 5, 0);
    EXPECT_STREQ(store.Get("gamePackage"), "first");
    EXPECT_EQ(store.Count(), 2);
    store.Set("gamePackage", "a longer replacement", 1);
    EXPECT_STREQ(store.Get("gamePackage"), "a longer replacement");
    store.SetInt("gamePackage", -42, 1);
    EXPECT_STREQ(store.Get("gamePackage"), "-42");
    EXPECT_EQ(store.GetInt("gamePackage"), -42);
    EXPECT_EQ(store.Count(), 2);
}

TEST(SettingsStore, GrowsAndShrinksInStepsOf256)
{
    CQSettings store;
    EXPECT_EQ(store.Capacity(), 0);
    for (int i = 0; i < 257; ++i)
        ASSERT_EQ(store.SetInt(("k" + std::to_string(i)).c_str(), i, 0), 1);
    EXPECT_EQ(store.Capacity(), 512);
    EXPECT_EQ(store.GetInt("k256"), 256);
    EXPECT_EQ(store.Remove("k0"), 1);
    EXPECT_EQ(store.Capacity(), 256) << "512 - 256 still holds the 256 left";
    EXPECT_EQ(store.GetInt("k1"), 1);
    EXPECT_EQ(store.GetInt("k256"), 256) << "later entries moved down";
    EXPECT_EQ(store.Remove("k0"), 0);
}

TEST(SettingsStore, RemovingTheOnlyEntryFreesTheArray)
{
    CQSettings store;
    store.Set("only", "1", 0);
    EXPECT_EQ(store.Capacity(), 256);
    EXPECT_EQ(store.Remove("only"), 1);
    EXPECT_EQ(store.Capacity(), 0);
    EXPECT_EQ(store.Entries(), nullptr);
    store.Set("again", "2", 0);
    EXPECT_EQ(store.Capacity(), 256);
    EXPECT_STREQ(store.Get("again"), "2");
}

TEST(SettingGetters, LongKeyThenShortKeyThenDefault)
{
    struct Case {
        std::vector<std::string> arguments;
        int expectedInt;
        const char* expectedText;
    };
    const Case cases[] = {
        {{}, 1, "dflt"},
        {{"fs=0"}, 0, "0"},
        {{"fs=0", "fullscreen=2"}, 2, "2"},
        {{"fullscreen"}, 0, ""},  // a bare key: 0, not the default
        {{"fullscreen=yes"}, 0, "yes"},
        {{"fullscreen=12abc"}, 12, "12abc"},
    };
    for (const Case& c : cases) {
        ScopedSettingsStore settings(c.arguments);
        EXPECT_EQ(GetSettingInt("fullscreen", "fs", 1), c.expectedInt);
        EXPECT_STREQ(GetSettingString("fullscreen", "fs", "dflt"), c.expectedText);
    }
    ScopedSettingsStore settings({"dps=2.5"});
    EXPECT_FLOAT_EQ(GetSettingFloat("dispscale", "dps", 1.0f), 2.5f);
    EXPECT_FLOAT_EQ(GetSettingFloat("nearclip", "nclp", 20.0f), 20.0f);
}

TEST(SettingGetters, AnswerTheDefaultWithoutAStore)
{
    CQSettings* saved = g_settings;
    g_settings = nullptr;
    EXPECT_EQ(GetSettingInt("xres", "x", 1920), 1920);
    EXPECT_STREQ(GetSettingString("world", "w", "none"), "none");
    g_settings = saved;
}

} // namespace
