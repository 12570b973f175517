#include "engine/core/startup_settings.h"

#include "platform/kernel/files/files.h"
#include "support/engine_services.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <float.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

using test_support::MessageCapture;
using test_support::ScopedSettingsStore;
using test_support::TempFolder;

TEST(DisplayScale, OutsideTenthToTenBecomesOne)
{
    struct Case {
        std::vector<std::string> arguments;
        float scale;
    };
    const Case cases[] = {
        {{}, 1.0f},           {{"dispscale=0.05"}, 1.0f}, {{"dps=20"}, 1.0f}, {{"dps=0.1"}, 0.1f},
        {{"dps=10"}, 10.0f},  {{"dps=2.5"}, 2.5f},        {{"dps=nan"}, 1.0f}, {{"dps"}, 1.0f},
    };
    for (const Case& c : cases) {
        ScopedSettingsStore settings(c.arguments);
        EXPECT_FLOAT_EQ(ReadDisplayScale(), c.scale) << (c.arguments.empty() ? "" : c.arguments[0]);
    }
}

TEST(DisplayScale, ARefusedScaleSaysSo)
{
    struct Case {
        const char* argument;
        int messages;
    };
    const Case cases[] = {{"dispscale=50", 1}, {"dps=0.05", 1}, {"dps=abc", 1}, {"dps=inf", 1}, {"dps=2.5", 0}};
    for (const Case& c : cases) {
        MessageCapture messages;
        ScopedSettingsStore settings({c.argument});
        ReadDisplayScale();
        EXPECT_EQ(messages.CountStartingWith("ReadDisplayScale: dispscale"), c.messages) << c.argument;
    }
    MessageCapture messages;
    ScopedSettingsStore none(std::vector<std::string>{});
    EXPECT_FLOAT_EQ(ReadDisplayScale(), 1.0f);
    EXPECT_EQ(messages.Messages().size(), 0u) << "the table's default needs no word";
}

TEST(FloatExceptions, StayMaskedWhenAskedToUnmask)
{
    const unsigned before = _controlfp(0, 0);
    {
        ScopedSettingsStore settings({"fpexp=1"});
        MessageCapture messages;
        EXPECT_EQ(ApplyFloatExceptionSetting(), 0);
        EXPECT_TRUE(messages.Has("ApplyFloatExceptionSetting:"));
    }
    {
        ScopedSettingsStore settings;
        MessageCapture messages;
        EXPECT_EQ(ApplyFloatExceptionSetting(), 0);
        EXPECT_TRUE(messages.Messages().empty());
    }
    EXPECT_EQ(_controlfp(0, 0), before);
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

// The folder's path without its closing backslash, as a search path is given.
std::string SearchPathOf(const TempFolder& folder)
{
    const std::string& path = folder.Path();
    return path.substr(0, path.size() - 1);
}

// The search directory through which the file layer opens `name`; empty when none does.
std::string FoundThrough(const char* name)
{
    bkFile* file = nullptr;
    char directory[kPathBufferSize] = {};
    if (bkOpenFileOnSearchPaths(name, &file, directory, int(sizeof directory), kOpenReportDirectory) == kOpenFailed)
        return "";
    bkCloseFile(file);
    return directory;
}

TEST(SearchPaths, AtMost32AreAddedInOrder)
{
    // The first, the 32nd and the 33rd folders are real and hold a file each; the others are
    // only names.
    TempFolder first, last, beyond;
    ASSERT_TRUE(WriteText(first.File("first.txt"), "1"));
    ASSERT_TRUE(WriteText(last.File("first.txt"), "32"));
    ASSERT_TRUE(WriteText(last.File("last.txt"), "32"));
    ASSERT_TRUE(WriteText(beyond.File("beyond.txt"), "33"));
    std::vector<std::string> arguments;
    for (int i = 0; i < 34; ++i) {
        const std::string path = i == 0 ? SearchPathOf(first)
                                 : i == 31 ? SearchPathOf(last)
                                 : i == 32 ? SearchPathOf(beyond)
                                           : first.File("dir" + std::to_string(i));
        arguments.push_back("addsearchpath=" + path);
    }
    ScopedSettingsStore settings(arguments);
    bkClearSearchPaths();
    MessageCapture messages;
    EXPECT_EQ(AddSearchPaths(), 32);
    EXPECT_EQ(bkSearchPathCount(), 32);
    EXPECT_EQ(FoundThrough("first.txt"), SearchPathOf(first)) << "searched in the order given";
    EXPECT_EQ(FoundThrough("last.txt"), SearchPathOf(last));
    EXPECT_EQ(FoundThrough("beyond.txt"), "");
    EXPECT_EQ(messages.Messages().size(), 2u);
    EXPECT_TRUE(messages.Has("AddSearchPaths:"));
    // The file layer keeps the texts by address, and they live in the store.
    bkClearSearchPaths();
}

TEST(WindowTitle, SettingWhenGivenElseTheProduct)
{
    {
        ScopedSettingsStore settings({"windowtitle=\"Rope Arena\""});
        EXPECT_STREQ(ChooseWindowTitle("Product"), "Rope Arena");
    }
    {
        ScopedSettingsStore settings({"title="});
        EXPECT_STREQ(ChooseWindowTitle("Product"), "Product");
    }
    {
        ScopedSettingsStore settings;
        EXPECT_STREQ(ChooseWindowTitle("Product"), "Product");
    }
}

} // namespace
