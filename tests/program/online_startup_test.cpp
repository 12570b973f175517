// The composition root fills the online service's start-up record from the boot settings.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/online/directory_protocol.h"
#include "platform/online/online_startup.h"
#include "program/online_startup.h"
#include "support/engine_services.h"

namespace {

OnlineServiceStartup Defaults()
{
    OnlineServiceStartup startup{};
    std::strcpy(startup.directoryAddress, "127.0.0.1");
    startup.directoryPort = kDirectoryDefaultPort;
    std::strcpy(startup.name, "Windows user");
    return startup;
}

TEST(OnlineStartupSettings, TheDirectoryAndNameComeFromTheBootSettings)
{
    const struct {
        std::vector<std::string> arguments;
        const char* address;
        uint16_t port;
        const char* name;
    } cases[] = {
        {{}, "127.0.0.1", kDirectoryDefaultPort, "Windows user"},
        {{"onlinedirectory=10.1.2.3:4567", "onlinename=Ann"}, "10.1.2.3", 4567, "Ann"},
        {{"onlinedirectory=:5000"}, "127.0.0.1", 5000, "Windows user"},
        {{"onlinedirectory=nonsense:port", "onlinename="}, "127.0.0.1", kDirectoryDefaultPort, "Windows user"},
    };
    for (const auto& c : cases) {
        test_support::ScopedSettingsStore settings(c.arguments);
        OnlineServiceStartup startup = Defaults();
        FillOnlineStartup(&startup);
        EXPECT_STREQ(startup.directoryAddress, c.address);
        EXPECT_EQ(startup.directoryPort, c.port);
        EXPECT_STREQ(startup.name, c.name);
    }
}

TEST(OnlineStartupSettings, TheServiceUsesTheFillerOverTheSetRecord)
{
    test_support::ScopedSettingsStore settings({"onlinename=Bob"});
    OnlineServiceSetStartupFiller(FillOnlineStartup);
    EXPECT_STREQ(OnlineServiceEffectiveStartup().name, "Bob");
    OnlineServiceSetStartupFiller(nullptr);
    EXPECT_STRNE(OnlineServiceEffectiveStartup().name, "Bob");
}

} // namespace
