// The profiles: binding (no pad for state 0 or an online profile, never signed in past pad 3),
// names through each source (the platform user of the pad, the online user's record, the
// defaults, the profile set's update for a name still missing), the numbered default's
// template, the local and online sign-in states, the set's messages, its sign-in request relay,
// the session record's voice masks and the privilege test.

#include "framework/base/framework_events.h"
#include "framework/online/online_messages.h"
#include "framework/online/sign_in_relay.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_manager.h"
#include "framework/users/users.h"
#include "support/online_layer_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using korvex::framework::user::CUserLocal;

std::u16string ProfText(const char16_t* text)
{
    return text != nullptr ? std::u16string(text) : std::u16string(u"(null)");
}

class ProfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateFrameworkEventSources();
        profiles_ = std::make_unique<ProfileManager>(kProfCount);
        for (uint32_t k = 0; k < kProfCount; ++k) {
            users_[k].index = int32_t(k);
            users_[k].profile = profiles_->Profile(k);
        }
    }
    void TearDown() override
    {
        profiles_.reset();
        DestroyFrameworkEventSources();
    }
    UserProfile& Profile(uint32_t k) { return *profiles_->Profile(k); }

    static constexpr uint32_t kProfCount = 6;
    test_support::OnlineLayerRecorder online_;
    std::unique_ptr<ProfileManager> profiles_;
    CUserLocal users_[kProfCount];
};

struct ProfBindCase {
    const char* label;
    uint32_t profile;
    int32_t state;
    int32_t pad;
    int32_t expectedPad;
    bool signedIn;
};

class ProfBind : public ProfTest, public ::testing::WithParamInterface<ProfBindCase> {};

TEST_P(ProfBind, TheBoundPadAndSignInFollowTheStateThePadAndTheKind)
{
    const ProfBindCase& c = GetParam();
    UserProfile& profile = Profile(c.profile);
    profile.Bind(c.state, c.pad);
    EXPECT_EQ(profile.GetBoundState(), c.state);
    EXPECT_EQ(profile.GetPadId(), c.expectedPad);
    EXPECT_EQ(profile.IsSignedIn(), c.signedIn);
    EXPECT_EQ(profile.IsOnlineProfile(), c.profile >= ProfileManager::kLocalProfiles ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfBind,
    ::testing::Values(ProfBindCase{"LocalSignedInOnPad2", 2, 1, 2, 2, true},
                      ProfBindCase{"LocalOnlineOnPad3", 3, 2, 3, 3, true},
                      ProfBindCase{"StateZeroHasNoPad", 1, 0, 1, UserProfile::kNoPadKey, false},
                      ProfBindCase{"Pad4IsNeverSignedIn", 0, 1, 4, 4, false},
                      ProfBindCase{"Pad7IsNeverSignedIn", 0, 2, 7, 7, false},
                      ProfBindCase{"OnlineProfileHasNoPad", 4, 1, 1, UserProfile::kNoPadKey, true},
                      ProfBindCase{"OnlineProfileStateZero", 5, 0, 2, UserProfile::kNoPadKey, true}),
    [](const ::testing::TestParamInfo<ProfBindCase>& info) { return std::string(info.param.label); });

struct ProfNameCase {
    const char* label;
    int32_t state;
    // The platform user of the pad (absent when null) and the online user's record name.
    const char16_t* platformName;
    const char16_t* recordName;
    std::u16string full;
    std::u16string shortName;
    bool found;
    bool pending;
};

class ProfNames : public ProfTest, public ::testing::WithParamInterface<ProfNameCase> {};

TEST_P(ProfNames, NamesComeFromThePadsUserElseTheOnlineRecordElseTheDefaults)
{
    const ProfNameCase& c = GetParam();
    UserProfile& profile = Profile(1);
    if (c.platformName != nullptr)
        online_.userNames[1] = c.platformName;
    OnlineUserRecord record{};
    for (int i = 0; c.recordName != nullptr && c.recordName[i] != 0 && i < kOnlineNameLength; ++i)
        record.wideName[i] = uint16_t(c.recordName[i]);
    if (c.recordName != nullptr)
        profile.BindOnlineUser(&record);
    profile.Bind(c.state, 1);
    EXPECT_EQ(ProfText(profile.GetName(1)), c.full);
    EXPECT_EQ(ProfText(profile.GetName(0)), c.full) << "the display name follows the full name";
    EXPECT_EQ(ProfText(profile.GetShortName()), c.shortName);
    EXPECT_EQ(profile.ReadNames(profile.GetPadId()), c.found);
    EXPECT_EQ(profile.NameRequestPending(), c.pending);
    profile.BindOnlineUser(nullptr);
}

const char16_t kProfLongName[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_+=abcdefghijklmn";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfNames,
    ::testing::Values(
        ProfNameCase{"PadUser", 1, u"Ann Example", nullptr, u"Ann Example", u"Ann Example", true, false},
        ProfNameCase{"PadUserWinsOverRecord", 1, u"Ann", u"Remote", u"Ann", u"Ann", true, false},
        ProfNameCase{"PadWithoutPlatformName", 1, nullptr, u"Remote", u"", u"<Unknown Name>", false, false},
        ProfNameCase{"StateZeroReadsTheRecord", 0, u"Ann", u"Remote", u"Remote", u"Remote", true, false},
        ProfNameCase{"StateZeroEmptyRecordWaits", 0, u"Ann", u"", u"", u"<Unknown Name>", false, true},
        ProfNameCase{"StateZeroWithoutRecord", 0, nullptr, nullptr, u"", u"<Unknown Name>", false, false},
        ProfNameCase{"OverlongPlatformNameIsCut", 1, kProfLongName, nullptr,
                     std::u16string(kProfLongName, UserProfile::kNameLength - 1),
                     std::u16string(kProfLongName, UserProfile::kNameLength - 1), true, false}),
    [](const ::testing::TestParamInfo<ProfNameCase>& info) { return std::string(info.param.label); });

TEST_F(ProfTest, AnUnterminatedRecordNameIsCutAndAWaitingNameIsReadByTheSetsUpdate)
{
    UserProfile& profile = Profile(4);
    OnlineUserRecord record{};
    profile.BindOnlineUser(&record);
    profile.Bind(0, 0);
    ASSERT_TRUE(profile.NameRequestPending());
    for (int i = 0; i < kOnlineNameLength; ++i)
        record.wideName[i] = uint16_t(u'a' + i % 26);
    profiles_->Update();
    EXPECT_FALSE(profile.NameRequestPending());
    std::u16string expected;
    for (uint32_t i = 0; i + 1 < UserProfile::kNameLength; ++i)
        expected.push_back(char16_t(u'a' + i % 26));
    EXPECT_EQ(ProfText(profile.GetName(1)), expected);
    EXPECT_EQ(ProfText(profile.GetShortName()), expected);
    profile.BindOnlineUser(nullptr);
}

TEST(ProfNumberedName, OnlyTheFirstNumberMarkIsReplacedWithinTheBuffer)
{
    const struct {
        const char16_t* text;
        int32_t number;
        uint32_t size;
        std::u16string expected;
    } cases[] = {
        {u"Player %d", 3, 64, u"Player 3"},
        {u"%d and %d", 12, 64, u"12 and %d"},
        {u"%s %n %x %d", 1, 64, u"%s %n %x 1"},
        {u"No number", 5, 64, u"No number"},
        {u"Player %d", 123, 10, u"Player 12"},
        {u"Player %d", 4, 4, u"Pla"},
        {u"100%", 2, 64, u"100%"},
        {nullptr, 2, 64, u""},
    };
    for (const auto& c : cases) {
        std::vector<char16_t> out(c.size + 2, u'#');
        FormatNumberedName(c.text, c.number, out.data(), c.size);
        EXPECT_EQ(std::u16string(out.data()), c.expected) << ProfText(c.text).size();
        EXPECT_EQ(out[c.size], u'#') << "nothing written past the buffer";
    }
}

TEST(ProfSignInStates, TheLocalStateSignsInAndOutAndAppliesItAgainAfterItsValues)
{
    LocalSignInShared shared;
    LocalSignInState state(&shared);
    EXPECT_EQ(state.IsSignedIn(), 0) << "a new state starts signed out";
    EXPECT_EQ(state.SetValueA(7), 2) << "a signed-out state answers 2";
    EXPECT_EQ(state.GetValueA(), 7);
    EXPECT_EQ(state.SetSignedIn(1), 0);
    EXPECT_EQ(state.IsSignedIn(), 1);
    EXPECT_EQ(state.SetValueB(9), 0);
    EXPECT_EQ(state.GetValueB(), 9);
    EXPECT_EQ(state.SetSignedIn(5), 2);
    EXPECT_EQ(state.IsSignedIn(), 0);
    EXPECT_EQ(state.IsAvailable(), 1);
    state.SetAvailable(0);
    EXPECT_EQ(state.IsAvailable(), 0);
    state.SetAvailable(1);
    EXPECT_EQ(state.IsAvailable(), 1);
    EXPECT_EQ(state.GetServiceState(), 0);
    shared.flags |= LocalSignInShared::kNoService;
    EXPECT_EQ(state.SetSignedIn(1), 1) << "without a service";
    EXPECT_EQ(state.IsSignedIn(), 0);
    EXPECT_EQ(state.SetValueA(3), 0);
    EXPECT_EQ(state.NoServiceQuery(), 1);
    EXPECT_EQ(state.GetServiceState(), 1);
    EXPECT_EQ(state.GetSessionLink(), 0u);
}

TEST(ProfSignInStates, TheOnlineStateFollowsItsRecordsLinkUnlessHeld)
{
    uint8_t held = 0;
    OnlineSignInState state(&held);
    EXPECT_EQ(state.IsSignedIn(), 0);
    OnlineUserRecord record{};
    record.transportIndex = 254;
    state.SetRecord(&record);
    EXPECT_EQ(state.HasLink(), 0) << "no transport index";
    record.transportIndex = 2;
    EXPECT_EQ(state.HasLink(), 1);
    EXPECT_EQ(state.IsSignedIn(), 1);
    EXPECT_EQ(state.GetSessionLink(), reinterpret_cast<uintptr_t>(&record));
    state.SetAvailable(0);
    EXPECT_EQ(state.GetSessionLink(), 0u) << "held";
    EXPECT_EQ(held, 1);
    EXPECT_EQ(state.GetValueB(), 10);
    EXPECT_EQ(state.GetServiceState(), 3);
    EXPECT_EQ(state.SetSignedIn(1), 0);
}

TEST_F(ProfTest, ChangedProfilesAreBoundUnlessSkippedAndAUsersEventReadsItsNamesAgain)
{
    const ProfileChange entries[] = {
        {&users_[0], 1, 0, 0},
        {&users_[1], 2, 1, 1},  // skipped
        {&users_[2], 0, 0, 2},
        {nullptr, 1, 0, 3},
    };
    online_.userNames[0] = u"First";
    SendFrameworkEvent(EventSourceSignIn, ProfilesChangedMessage(entries, 4));
    EXPECT_EQ(Profile(0).GetBoundState(), 1);
    EXPECT_EQ(Profile(0).GetPadId(), 0);
    EXPECT_EQ(ProfText(Profile(0).GetName(1)), u"First");
    EXPECT_EQ(Profile(1).GetBoundState(), 0) << "bit 0 of the flags skips the entry";
    EXPECT_EQ(Profile(1).GetPadId(), UserProfile::kNoPadKey);
    EXPECT_EQ(Profile(2).GetPadId(), UserProfile::kNoPadKey);
    online_.userNames[0] = u"Renamed";
    const int before = online_.userNameQueries;
    SendFrameworkEvent(EventSourceSignIn, OnlineUserEvent1Message(&users_[0]));
    EXPECT_EQ(ProfText(Profile(0).GetName(1)), u"Renamed");
    SendFrameworkEvent(EventSourceSignIn, OnlineUserEvent1Message(&users_[2]));
    EXPECT_EQ(online_.userNameQueries, before + 1) << "a profile without a pad asks nobody";
}

TEST_F(ProfTest, TheSetsRelayAnswersASignInRequestAtOnce)
{
    struct Answer {
        int calls = 0;
        int32_t result = -1;
    } answer;
    const SignInCallback callback{[](void* context, int32_t result) {
                                      auto* a = static_cast<Answer*>(context);
                                      ++a->calls;
                                      a->result = result;
                                  },
                                  &answer};
    int32_t slot = 0;
    SendFrameworkEvent(EventSourceSignIn, SignInRequestMessage(callback, 0, &slot));
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.result, 1);
}

TEST_F(ProfTest, HeadsetAndSpeakingAreThePlayersBitsInTheSessionRecordsMasks)
{
    auto block = std::make_unique<OnlineStateBlock>();
    block->playerMasks[kOnlineMaskHeadset] = 0x4;
    block->playerMasks[kOnlineMaskSpeaking] = 0x8;
    online_.matchBlock = block.get();
    const struct {
        bool entry;
        int32_t slot;
        bool headset;
        bool speaking;
    } cases[] = {{true, 2, true, false}, {true, 3, false, true}, {true, 0, false, false},
                 {false, 2, false, false}, {true, 40, false, false}, {true, -1, false, false}};
    UserProfile& profile = Profile(4);
    for (const auto& c : cases) {
        OnlinePlayerRecord player;
        player.id = c.slot;
        profile.SetPlayerEntry(1, c.entry ? &player : nullptr);
        EXPECT_EQ(profile.HasHeadset(), c.headset) << c.slot << c.entry;
        EXPECT_EQ(profile.IsSpeaking(), c.speaking) << c.slot << c.entry;
    }
    profile.SetPlayerEntry(0, nullptr);
    online_.matchBlock = nullptr;
    EXPECT_FALSE(profile.HasHeadset()) << "no session record";
}

TEST_F(ProfTest, EveryPrivilegeIsAllowedToAUserWithAProfile)
{
    CUserLocal bare;
    EXPECT_EQ(UserPrivilegeAllowed(nullptr, 1), 0);
    EXPECT_EQ(UserPrivilegeAllowed(&bare, 1), 0);
    for (int32_t value : {0, 1, 2, 255})
        EXPECT_EQ(UserPrivilegeAllowed(&users_[3], value), 1) << value;
    EXPECT_EQ(Profile(3).CheckPrivilege(1, 2), 0);
}

} // namespace
