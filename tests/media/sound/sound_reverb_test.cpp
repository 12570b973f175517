// The global reverb over the recorded listener property set of the test extension.

#include "media/sound/eax_properties.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_reverb.h"
#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/sound_device_proxy.h"
#include "support/sound_session.h"

#include <gtest/gtest.h>

#include <ostream>

using test_support::ExtensionLibrary;
using test_support::MessageCapture;
using test_support::PropertyCall;
using test_support::SoundDeviceProxy;
using test_support::SoundProxySettings;
using test_support::SoundSession;

namespace {

SoundProxySettings Extension()
{
    SoundProxySettings settings;
    settings.library = ExtensionLibrary::Answers;
    return settings;
}

bsReverbSettings Settings(int environment, int level)
{
    bsReverbSettings settings = {};
    settings.environment = environment;
    settings.level = level;
    return settings;
}

} // namespace

// Presets carry the standard environments: a few rows checked against their published values.
struct PresetCase {
    const char* name;
    int index;
    uint32_t environment;
    int32_t roomHF;
    float decayTime;
    int32_t reflections;
    float environmentSize;
};

void PrintTo(const PresetCase& c, std::ostream* out)
{
    *out << c.name;
}

class SoundReverbPresets : public ::testing::TestWithParam<PresetCase> {};

TEST_P(SoundReverbPresets, RowIsTheStandardEnvironment)
{
    const PresetCase& c = GetParam();
    const bsEaxListenerProperties& row = bsGetReverbPreset(c.index);
    EXPECT_EQ(row.environment, c.environment);
    EXPECT_EQ(row.room, -1000);
    EXPECT_EQ(row.roomHF, c.roomHF);
    EXPECT_FLOAT_EQ(row.decayTime, c.decayTime);
    EXPECT_EQ(row.reflections, c.reflections);
    EXPECT_FLOAT_EQ(row.environmentSize, c.environmentSize);
}

INSTANTIATE_TEST_SUITE_P(Rows, SoundReverbPresets,
                         ::testing::Values(PresetCase{"Generic", 0, 0, -100, 1.49f, -2602, 7.5f},
                                           PresetCase{"Room", 3, 2, -454, 0.40f, -1646, 1.9f},
                                           PresetCase{"ConcertHall", 7, 7, -500, 3.92f, -1230, 19.6f},
                                           PresetCase{"SewerPipe", 11, 21, -1000, 2.81f, 429, 1.7f},
                                           PresetCase{"PaddedCell", 12, 1, -6000, 0.17f, -1204, 1.4f},
                                           PresetCase{"Hallway", 21, 12, -300, 1.49f, -1219, 1.8f},
                                           PresetCase{"CarpetedHallway", 22, 11, -4000, 0.30f, -1831, 1.9f},
                                           PresetCase{"Underwater", 32, 22, -4000, 1.49f, -449, 1.8f},
                                           PresetCase{"Psychotic", 38, 25, -151, 7.56f, -626, 1.0f}),
                         test_support::CaseNameFrom(&PresetCase::name));

// Environment and level: the block set, the room read back and scaled, the commit.
struct ReverbLevelCase {
    const char* name;
    int environment;
    int level;
    // The room the block sets (-1000 for every preset) is found at level 80 of the table
    // (-1006 <= -1000 < -996); the room set is table[80 x level / 255].
    long room;
    int storedLevel;
};

void PrintTo(const ReverbLevelCase& c, std::ostream* out)
{
    *out << c.name;
}

class SoundReverbLevel : public ::testing::TestWithParam<ReverbLevelCase> {};

TEST_P(SoundReverbLevel, SetsTheBlockThenTheScaledRoomThenCommits)
{
    const ReverbLevelCase& c = GetParam();
    SoundDeviceProxy proxy(Extension());
    SoundSession session(test_support::kExtensionSoundInitFlags);
    ASSERT_EQ(bsEaxActive(), 1);
    proxy.ClearPropertyCalls();
    const bsReverbSettings settings = Settings(c.environment, c.level);
    bsEnableGlobalReverb(&settings);

    const std::vector<PropertyCall>& calls = proxy.PropertyCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].id, kEaxListenerAllParameters | kEaxListenerDeferred);
    EXPECT_EQ(calls[0].block.environment, bsGetReverbPreset(c.environment).environment);
    EXPECT_EQ(calls[1].id, kEaxListenerRoom);
    EXPECT_EQ(calls[1].room, -1000);
    EXPECT_EQ(calls[2].id, kEaxListenerRoom | kEaxListenerDeferred);
    EXPECT_EQ(calls[2].room, c.room);
    EXPECT_EQ(calls[3].id, kEaxListenerCommit);
    EXPECT_EQ(bsGetReverbSettings().level, c.storedLevel);
    EXPECT_EQ(bsGetReverbSettings().environment, c.environment);
}

INSTANTIATE_TEST_SUITE_P(Levels, SoundReverbLevel,
                         ::testing::Values(ReverbLevelCase{"ConcertHallFull", 7, 255, -1006, 255},
                                           // 80 x 128 / 255 = 40: 2000 log10(40/255) = -1608.
                                           ReverbLevelCase{"ConcertHallHalf", 7, 128, -1608, 128},
                                           ReverbLevelCase{"ConcertHallSilent", 7, 0, -10000, 0},
                                           // Environment 0 silences the room whatever the level.
                                           ReverbLevelCase{"GenericForcedSilent", 0, 200, -10000, 0}),
                         test_support::CaseNameFrom(&ReverbLevelCase::name));

TEST(SoundReverb, CustomEnvironmentSetsTheCallersBlock)
{
    SoundDeviceProxy proxy(Extension());
    SoundSession session(test_support::kExtensionSoundInitFlags);
    proxy.ClearPropertyCalls();
    bsReverbSettings settings = Settings(kReverbCustom, 255);
    settings.properties = bsGetReverbPreset(7);
    settings.properties.room = -300;
    settings.properties.decayTime = 2.5f;
    bsEnableGlobalReverb(&settings);
    ASSERT_GE(proxy.PropertyCalls().size(), 1u);
    EXPECT_EQ(proxy.PropertyCalls()[0].block.room, -300);
    EXPECT_FLOAT_EQ(proxy.PropertyCalls()[0].block.decayTime, 2.5f);
    EXPECT_EQ(bsGetReverbSettings().environment, kReverbCustom);
}

TEST(SoundReverb, RefusedBlockStopsBeforeTheLevel)
{
    SoundProxySettings proxySettings = Extension();
    SoundDeviceProxy proxy(proxySettings);
    SoundSession session(test_support::kExtensionSoundInitFlags);
    proxy.ClearPropertyCalls();
    // From here on the property set refuses every change.
    SoundProxySettings failing = Extension();
    failing.setFails = true;
    test_support::SetSoundProxyFailures(failing);
    MessageCapture messages;
    const bsReverbSettings settings = Settings(7, 255);
    bsEnableGlobalReverb(&settings);
    EXPECT_EQ(messages.CountStartingWith("bsEnableGlobalReverb: ERROR setting EAX environment : "), 1);
    EXPECT_EQ(proxy.PropertyCalls().size(), 1u);
}

TEST(SoundReverb, UnreadableRoomStillCommits)
{
    SoundDeviceProxy proxy(Extension());
    SoundSession session(test_support::kExtensionSoundInitFlags);
    proxy.ClearPropertyCalls();
    SoundProxySettings failing = Extension();
    failing.roomGetFails = true;
    test_support::SetSoundProxyFailures(failing);
    MessageCapture messages;
    bsSetGlobalReverbLevel(100);
    EXPECT_EQ(messages.CountStartingWith("bsSetGlobalReverbLevel: ERROR getting EAX room level : "), 1);
    ASSERT_EQ(proxy.PropertyCalls().size(), 2u);
    EXPECT_FALSE(proxy.PropertyCalls()[0].set);
    EXPECT_EQ(proxy.PropertyCalls()[1].id, kEaxListenerCommit);
}

TEST(SoundReverb, EnvironmentOutsideTheTableIsRefused)
{
    SoundDeviceProxy proxy(Extension());
    SoundSession session(test_support::kExtensionSoundInitFlags);
    proxy.ClearPropertyCalls();
    MessageCapture messages;
    const bsReverbSettings settings = Settings(40, 255);
    bsEnableGlobalReverb(&settings);
    EXPECT_EQ(messages.CountStartingWith("bsEnableGlobalReverb: environment 40 out of range\n"), 1);
    EXPECT_EQ(proxy.PropertyCalls().size(), 0u);
}

TEST(SoundReverb, PlainDeviceHasNoReverb)
{
    SoundSession session;
    const bsReverbSettings settings = Settings(7, 255);
    bsEnableGlobalReverb(&settings);
    bsSetGlobalReverbLevel(255);
    EXPECT_EQ(bsReverbEnabled(), 0);
}
