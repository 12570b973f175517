// The sound device on Wine's real DirectSound 8: the plain and the extension start-up, every
// failure of either through the proxy device, and the level and pan tables.

#include "media/sound/eax_properties.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_reverb.h"
#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/sound_device_proxy.h"
#include "support/sound_session.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <dxerr9.h>

#include <ostream>
#include <string>

using test_support::ExtensionLibrary;
using test_support::InitFlagsScope;
using test_support::MessageCapture;
using test_support::SoundDeviceProxy;
using test_support::SoundFault;
using test_support::SoundProxySettings;

namespace {

std::string WithError(const std::string& before, long result, const std::string& after)
{
    return before + DXGetErrorString9A(result) + after;
}

// Closes whatever a test opened, also when it fails half-way.
struct DeviceScope {
    ~DeviceScope() { bShutdownSpecificWave(); }
};

} // namespace

TEST(SoundDevice, PlainStartOpensThePrimaryBufferAt22050HzStereo16Bits)
{
    InitFlagsScope flags(test_support::kDefaultSoundInitFlags);
    MessageCapture messages;
    DeviceScope scope;
    EXPECT_EQ(bInitSpecificWave(), 1);
    ASSERT_EQ(bsDeviceReady(), 1);
    EXPECT_EQ(bsEaxActive(), 0);
    EXPECT_EQ(bsGetListener3D(), nullptr);
    EXPECT_EQ(bsGetEaxPropertySet(), nullptr);
    EXPECT_EQ(messages.CountStartingWith("bInitSpecificWave:"), 0);

    WAVEFORMATEX format = {};
    ASSERT_EQ(bsGetPrimaryBuffer()->GetFormat(&format, sizeof format, nullptr), DS_OK);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.nBlockAlign, 4);

    DSCAPS caps = {};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(bsGetDirectSound()->GetCaps(&caps), DS_OK);
    EXPECT_EQ(bsGetMinFrequency(), int(caps.dwMinSecondarySampleRate));
    EXPECT_EQ(bsGetMaxFrequency(), int(caps.dwMaxSecondarySampleRate));
    EXPECT_EQ(bsClampFrequency(bsGetMaxFrequency() + 1), bsGetMaxFrequency());
    EXPECT_EQ(bsClampFrequency(bsGetMinFrequency() - 1), bsGetMinFrequency());
    EXPECT_EQ(bsClampFrequency(22050), 22050);
}

TEST(SoundDevice, ShutdownReleasesTheDeviceAndAnotherStartOpensItAgain)
{
    InitFlagsScope flags(test_support::kDefaultSoundInitFlags);
    SoundDeviceProxy proxy(SoundProxySettings{});
    bInitSpecificWave();
    EXPECT_EQ(bsDeviceReady(), 1);
    bInitSpecificWave();
    EXPECT_EQ(bsDeviceReady(), 1);
    // The second start released what the first one opened.
    EXPECT_EQ(SoundDeviceProxy::LiveObjects(), 2);
    bShutdownSpecificWave();
    EXPECT_EQ(bsDeviceReady(), 0);
    EXPECT_EQ(bsGetDirectSound(), nullptr);
    EXPECT_EQ(bsGetPrimaryBuffer(), nullptr);
    EXPECT_EQ(SoundDeviceProxy::LiveObjects(), 0);
}

TEST(SoundDevice, ClosedGateStartsNothingAndSucceeds)
{
    InitFlagsScope flags(test_support::kDefaultSoundInitFlags);
    bsSetGate(0);
    DeviceScope scope;
    EXPECT_EQ(bInitSpecificWave(), 1);
    EXPECT_EQ(bsGetDirectSound(), nullptr);
    EXPECT_EQ(bsDeviceReady(), 0);
    bsSetGate(1);
}

// One start-up step failing: the message, the device left closed and nothing kept.
struct DeviceFaultCase {
    const char* name;
    uint32_t initFlags;
    SoundFault fault;
    long result;
    const char* before;
    const char* after;
};

void PrintTo(const DeviceFaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class SoundDeviceFault : public ::testing::TestWithParam<DeviceFaultCase> {};

TEST_P(SoundDeviceFault, DisablesSoundWithItsMessageAndReleasesEverything)
{
    const DeviceFaultCase& c = GetParam();
    InitFlagsScope flags(c.initFlags);
    SoundProxySettings settings;
    settings.fault = c.fault;
    settings.library = (c.initFlags & kStartupEaxFlag) != 0 ? ExtensionLibrary::Answers : ExtensionLibrary::Missing;
    SoundDeviceProxy proxy(settings);
    MessageCapture messages;
    DeviceScope scope;

    EXPECT_EQ(bInitSpecificWave(), 1);
    EXPECT_EQ(bsDeviceReady(), 0);
    EXPECT_EQ(bsGetDirectSound(), nullptr);
    EXPECT_EQ(bsGetListener3D(), nullptr);
    EXPECT_EQ(bsEaxActive(), 0);
    EXPECT_EQ(SoundDeviceProxy::LiveObjects(), 0);
    EXPECT_EQ(proxy.LibraryFrees(), proxy.LibraryLoads());
    EXPECT_EQ(messages.CountStartingWith(WithError(c.before, c.result, c.after)), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SoundDeviceFault,
    ::testing::Values(
        DeviceFaultCase{"CreateDevice", test_support::kDefaultSoundInitFlags, SoundFault::CreateDevice, DSERR_NODRIVER,
                        "bInitSpecificWave: Could not create DirectSound object '", "' (sound has been disabled)\n"},
        DeviceFaultCase{"CooperativeLevel", test_support::kDefaultSoundInitFlags, SoundFault::CooperativeLevel,
                        DSERR_INVALIDPARAM, "bInitSpecificWave: Could not set DirectSound cooperative level '",
                        "' (sound has been disabled)\n"},
        DeviceFaultCase{"PrimaryBuffer", test_support::kDefaultSoundInitFlags, SoundFault::PrimaryBuffer,
                        DSERR_OUTOFMEMORY, "bInitSpecificWave: Could not create primary sound buffer '",
                        "' (sound has been disabled)\n"},
        DeviceFaultCase{"PrimaryFormat", test_support::kDefaultSoundInitFlags, SoundFault::PrimaryFormat, DSERR_BADFORMAT,
                        "bInitSpecificWave: Could not set format of primary buffer '", "' (sound has been disabled)\n"},
        DeviceFaultCase{"Eax3DPrimaryBuffer", test_support::kExtensionSoundInitFlags, SoundFault::PrimaryBuffer,
                        DSERR_OUTOFMEMORY, "bInitSpecificWave: Could not create 3D primary sound buffer '",
                        "' (sound has been disabled)\n"},
        DeviceFaultCase{"EaxHelperBuffer", test_support::kExtensionSoundInitFlags, SoundFault::HelperBuffer,
                        DSERR_OUTOFMEMORY, "bInitSpecificWave: Could not create EAX secondary helper sound buffer '",
                        "' (sound has been disabled)\n"},
        DeviceFaultCase{"EaxHelper3D", test_support::kExtensionSoundInitFlags, SoundFault::Helper3D, E_NOINTERFACE,
                        "bInitSpecificWave: Error querying IDirectSound3DBuffer from EAX secondary helper sound buffer '",
                        "' (sound has been disabled)\n"},
        DeviceFaultCase{"EaxPropertySet", test_support::kExtensionSoundInitFlags, SoundFault::PropertySet, E_NOINTERFACE,
                        "bInitSpecificWave: Error getting EAX property set '", "' (sound has been disabled)\n"},
        DeviceFaultCase{"EaxListener", test_support::kExtensionSoundInitFlags, SoundFault::Listener, E_NOINTERFACE,
                        "bInitSpecificWave: ERROR querying primary buffer 3d listener '", "' (sound has been disabled)\n"},
        DeviceFaultCase{"EaxPrimaryFormat", test_support::kExtensionSoundInitFlags, SoundFault::PrimaryFormat,
                        DSERR_BADFORMAT, "bInitSpecificWave: Could not set format of primary buffer '",
                        "' (sound has been disabled)\n"}),
    test_support::CaseNameFrom(&DeviceFaultCase::name));

TEST(SoundDeviceExtension, WithoutTheLibraryStartsPlainDirectSound)
{
    InitFlagsScope flags(test_support::kExtensionSoundInitFlags);
    MessageCapture messages;
    DeviceScope scope;
    EXPECT_EQ(bInitSpecificWave(), 1);
    EXPECT_EQ(messages.CountStartingWith("bInitSpecificWave: Unable to open EAX.DLL\n"), 1);
    EXPECT_EQ(bsDeviceReady(), 1);
    EXPECT_EQ(bsEaxActive(), 0);
    EXPECT_EQ(bsEaxMode(), 0);
    EXPECT_EQ(bsGetListener3D(), nullptr);
}

TEST(SoundDeviceExtension, IsNotTriedWithoutItsStartupFlag)
{
    InitFlagsScope flags(test_support::kDefaultSoundInitFlags);
    SoundProxySettings settings;
    settings.library = ExtensionLibrary::Answers;
    SoundDeviceProxy proxy(settings);
    DeviceScope scope;
    bInitSpecificWave();
    EXPECT_EQ(proxy.LibraryLoads(), 0);
    EXPECT_EQ(bsEaxActive(), 0);
    EXPECT_EQ(bsDeviceReady(), 1);
}

// A library that loads but does not give a device: plain DirectSound, the library freed.
struct LibraryCase {
    const char* name;
    ExtensionLibrary library;
    const char* message;
};

void PrintTo(const LibraryCase& c, std::ostream* out)
{
    *out << c.name;
}

class SoundDeviceLibrary : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(SoundDeviceLibrary, FallsBackToPlainDirectSoundAndFreesTheLibrary)
{
    InitFlagsScope flags(test_support::kExtensionSoundInitFlags);
    SoundProxySettings settings;
    settings.library = GetParam().library;
    SoundDeviceProxy proxy(settings);
    MessageCapture messages;
    DeviceScope scope;
    bInitSpecificWave();
    EXPECT_EQ(messages.CountStartingWith(GetParam().message), 1);
    EXPECT_EQ(bsDeviceReady(), 1);
    EXPECT_EQ(bsEaxActive(), 0);
    EXPECT_EQ(bsGetListener3D(), nullptr);
    EXPECT_EQ(proxy.LibraryLoads(), 1);
    EXPECT_EQ(proxy.LibraryFrees(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SoundDeviceLibrary,
    ::testing::Values(LibraryCase{"NoCreateCall", ExtensionLibrary::NoCreateCall,
                                  "bInitSpecificWave: Could not acquire EAXDirectSoundCreate8 function in EAX.DLL\n"},
                      LibraryCase{"CreateFails", ExtensionLibrary::CreateFails,
                                  "bInitSpecificWave: Could not create EAX DirectSound object 'DSERR_NODRIVER' (falling "
                                  "back to DirectSound)\n"}),
    test_support::CaseNameFrom(&LibraryCase::name));

TEST(SoundDeviceExtension, AnsweringLibraryOpensTheListenerAndSilencesTheReverb)
{
    InitFlagsScope flags(test_support::kExtensionSoundInitFlags);
    SoundProxySettings settings;
    settings.library = ExtensionLibrary::Answers;
    SoundDeviceProxy proxy(settings);
    MessageCapture messages;
    {
        DeviceScope scope;
        bInitSpecificWave();
        EXPECT_EQ(messages.Messages().size(), 0u);
        EXPECT_EQ(bsDeviceReady(), 1);
        EXPECT_EQ(bsEaxActive(), 1);
        EXPECT_EQ(bsEaxMode(), 1);
        ASSERT_NE(bsGetListener3D(), nullptr);

        // Environment 0 at level 0: the generic block, then its room read back and set to silence,
        // then the commit.
        const std::vector<test_support::PropertyCall>& calls = proxy.PropertyCalls();
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_TRUE(calls[0].set);
        EXPECT_EQ(calls[0].id, kEaxListenerAllParameters | kEaxListenerDeferred);
        EXPECT_EQ(calls[0].size, 56u);
        EXPECT_EQ(calls[0].block.environment, 0u);
        EXPECT_EQ(calls[0].block.room, -1000);
        EXPECT_FALSE(calls[1].set);
        EXPECT_EQ(calls[1].id, kEaxListenerRoom);
        EXPECT_TRUE(calls[2].set);
        EXPECT_EQ(calls[2].id, kEaxListenerRoom | kEaxListenerDeferred);
        EXPECT_EQ(calls[2].room, -10000);
        EXPECT_TRUE(calls[3].set);
        EXPECT_EQ(calls[3].id, kEaxListenerCommit);
        EXPECT_EQ(calls[3].size, 0u);
        EXPECT_EQ(bsReverbEnabled(), 1);
    }
    EXPECT_EQ(SoundDeviceProxy::LiveObjects(), 0);
    EXPECT_EQ(proxy.LibraryFrees(), 1);
}

// The property set does not answer the listener properties: the message (once for each way
// it says so), no reverb, and the listener kept.
struct SupportCase {
    const char* name;
    bool callFails;
    uint32_t mask;
    int messages;
};

void PrintTo(const SupportCase& c, std::ostream* out)
{
    *out << c.name;
}

class SoundDeviceSupport : public ::testing::TestWithParam<SupportCase> {};

TEST_P(SoundDeviceSupport, ClearsTheExtensionButKeepsTheListener)
{
    InitFlagsScope flags(test_support::kExtensionSoundInitFlags);
    SoundProxySettings settings;
    settings.library = ExtensionLibrary::Answers;
    settings.supportCallFails = GetParam().callFails;
    settings.supportMask = GetParam().mask;
    SoundDeviceProxy proxy(settings);
    MessageCapture messages;
    {
        DeviceScope scope;
        bInitSpecificWave();
        EXPECT_EQ(messages.CountStartingWith("EAX 2.0 not supported!\n"), GetParam().messages);
        EXPECT_EQ(bsDeviceReady(), 1);
        EXPECT_EQ(bsEaxActive(), 0);
        EXPECT_NE(bsGetListener3D(), nullptr);
        EXPECT_EQ(bsReverbEnabled(), 0);
        EXPECT_EQ(proxy.PropertyCalls().size(), 0u);
    }
    // The helper objects go at shutdown too.
    EXPECT_EQ(SoundDeviceProxy::LiveObjects(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, SoundDeviceSupport,
                         ::testing::Values(SupportCase{"CallFails", true, 0x3, 2}, SupportCase{"GetOnly", false, 0x1, 1},
                                           SupportCase{"SetOnly", false, 0x2, 1}),
                         test_support::CaseNameFrom(&SupportCase::name));

// Levels: 0 silent, 1..253 two thousand times the decimal log of the fraction, 254 and 255 full.
struct LevelCase {
    int level;
    int millibels;
};

void PrintTo(const LevelCase& c, std::ostream* out)
{
    *out << "level " << c.level;
}

class SoundLevelTable : public ::testing::TestWithParam<LevelCase> {};

TEST_P(SoundLevelTable, GivesHundredthsOfADecibel)
{
    EXPECT_EQ(bsLevelMillibels(GetParam().level), GetParam().millibels);
    EXPECT_EQ(bsGetLevelTable()[GetParam().level], GetParam().millibels);
}

INSTANTIATE_TEST_SUITE_P(Levels, SoundLevelTable,
                         ::testing::Values(LevelCase{0, -10000}, LevelCase{1, -4813}, LevelCase{2, -4211},
                                           LevelCase{3, -3858}, LevelCase{64, -1200}, LevelCase{127, -605},
                                           LevelCase{128, -598}, LevelCase{200, -211}, LevelCase{252, -10},
                                           LevelCase{253, -6}, LevelCase{254, 0}, LevelCase{255, 0}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                             return "Level" + std::to_string(info.param.level);
                         });

struct PanCase {
    const char* name;
    int pan;
    int millibels;
};

void PrintTo(const PanCase& c, std::ostream* out)
{
    *out << c.name;
}

class SoundPanTable : public ::testing::TestWithParam<PanCase> {};

TEST_P(SoundPanTable, AttenuatesTheFarChannel)
{
    EXPECT_EQ(bsPanMillibels(GetParam().pan), GetParam().millibels);
}

INSTANTIATE_TEST_SUITE_P(
    Pans, SoundPanTable,
    ::testing::Values(PanCase{"FullLeft", -255, -10000}, PanCase{"HalfLeft", -128, -605}, PanCase{"NearLeft", -1, 0},
                      PanCase{"Centre", 0, 0}, PanCase{"NearRight", 1, 0}, PanCase{"HalfRight", 128, 605},
                      PanCase{"FullRight", 255, 10000}, PanCase{"BeyondLeft", -400, -10000},
                      PanCase{"BeyondRight", 400, 10000}),
    test_support::CaseNameFrom(&PanCase::name));

TEST(SoundLevels, MastersAndEveryVolumeGroupStartAtFullLevel)
{
    EXPECT_EQ(bsGetEffectsMasterLevel(), 255);
    EXPECT_EQ(bsGetStreamMasterLevel(), 255);
    for (int group = 0; group < kVolumeGroupCount; ++group)
        EXPECT_EQ(bsGetVolumeGroupLevel(group), 255) << "group " << group;
}
