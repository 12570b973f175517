#include "engine/core/startup_settings.h"

#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <float.h>
#include <string>
#include <vector>

namespace {

using test_support::MessageCapture;
using test_support::RecordingEngineServices;
using test_support::ScopedSettingsStore;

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

TEST(SearchPaths, AtMost32AreAddedInOrder)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < 34; ++i)
        arguments.push_back("addsearchpath=dir" + std::to_string(i));
    ScopedSettingsStore settings(arguments);
    RecordingEngineServices services;
    MessageCapture messages;
    EXPECT_EQ(AddSearchPaths(), 32);
    ASSERT_EQ(services.calls.size(), 32u);
    EXPECT_EQ(services.calls.front(), "AddSearchPath(dir0)");
    EXPECT_EQ(services.calls.back(), "AddSearchPath(dir31)");
    EXPECT_EQ(messages.Messages().size(), 2u);
    EXPECT_TRUE(messages.Has("AddSearchPaths:"));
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
