// The player overlay on a real user system: its texture and string overlays found through its
// record's node fields, the user at its index followed every frame (name, ordinary or active
// picture), players without a profile or a picture, the index -1 that never looks users up, the
// player-changed message, the name's second form, overlays of the wrong class in the record,
// and a user system that goes while a profile is shown.

#include "user_session.h"

#include "engine/designer/entity_class.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/users/player_overlay.h"
#include "framework/users/user_profiles.h"
#include "platform/kernel/base/name_hash.h"
#include "support/framework_data_record.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace user_tests {
namespace {

using korvex::framework::overlays::CPlayerOverlay;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

bdTexture* FakePicture(uintptr_t n)
{
    return reinterpret_cast<bdTexture*>(n * 0x100);  // never drawn here
}

void WriteNodeField(CQEntityClass* record, uint32_t key, const char* name)
{
    NodeValue value{HashName(name), 0, nullptr};
    if (uint8_t* field = FindFrameworkField(record, key))
        std::memcpy(field, &value, sizeof value);
    else
        ADD_FAILURE() << "no node field " << std::hex << key;
}

void WriteIntField(CQEntityClass* record, uint32_t key, int32_t value)
{
    if (uint8_t* field = FindFrameworkField(record, key))
        std::memcpy(field, &value, sizeof value);
    else
        ADD_FAILURE() << "no field " << std::hex << key;
}

int AlphaOf(BehaviourOverlay* overlay)
{
    overlay->UpdateColour();
    return overlay->colour[3];
}

std::u16string TextOf(const BehaviourStringOverlay* overlay)
{
    return overlay->Text() != nullptr ? std::u16string(overlay->Text()) : std::u16string();
}

class PlayerOverlayTest : public UserSessionTest {
protected:
    void SetUp() override
    {
        UserSessionTest::SetUp();
        savedText_ = DefaultPlayerText();
        savedPicture_ = DefaultPlayerPicture();
        picture = Overlay<BehaviourTextureOverlay>("Picture");
        tag = Overlay<BehaviourStringOverlay>("Tag");
    }
    void TearDown() override
    {
        for (CPlayerOverlay* player : players_)
            player->instance = nullptr;
        for (CQEntityClass* record : records_)
            record->Release();
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        DefaultPlayerText() = savedText_;
        DefaultPlayerPicture() = savedPicture_;
        UserSessionTest::TearDown();
    }

    template <class T>
    T* Overlay(const char* name)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector);
        node->NameHashField() = HashName(name);
        nodes_.push_back(node);
        auto* overlay = new T(node);
        node->AddBehaviour(overlay);
        return overlay;
    }

    // A player overlay whose record names the two nodes and the index, loaded.
    CPlayerOverlay* Player(int32_t index, const char* pictureName = "Picture", const char* tagName = "Tag")
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector);
        nodes_.push_back(node);
        auto* player = new CPlayerOverlay(node);
        node->AddBehaviour(player);
        CQEntityClass* record = test_support::NewFrameworkDataRecord("Framework_PlayerOverlay");
        if (record != nullptr) {
            WriteNodeField(record, korvex::framework::overlays::kPlayerPictureKey, pictureName);
            WriteNodeField(record, korvex::framework::overlays::kPlayerTagKey, tagName);
            WriteIntField(record, korvex::framework::overlays::kPlayerIndexKey, index);
            records_.push_back(record);
        }
        player->instance = record;
        players_.push_back(player);
        player->Notify(&world, 9);
        return player;
    }

    UserProfile* ProfileOf(uint32_t index) const { return Manager()->AllUsers()[index]->profile; }

    test_support::ScopedFrameworkTypes types;
    test_support::ScopedInterpolatorPool pool{64};
    test_support::BehaviourFixture fixture{64};
    test_support::TestWorld world{"PlayerOverlayWorld"};
    CQSector* sector = world.MakeSector("World", 7);
    BehaviourTextureOverlay* picture = nullptr;
    BehaviourStringOverlay* tag = nullptr;

private:
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQEntityClass*> records_;
    std::vector<CPlayerOverlay*> players_;
    const char16_t* savedText_ = nullptr;
    bdTexture* savedPicture_ = nullptr;
};

TEST_F(PlayerOverlayTest, LoadingFindsBothOverlaysHidesThemAndListensToTheUsers)
{
    const uint32_t listeners = GetFrameworkEventSource(EventSourceUsers)->GetListenerCount();
    CPlayerOverlay* player = Player(2);
    EXPECT_EQ(player->pictureOverlay, picture);
    EXPECT_EQ(player->tagOverlay, tag);
    EXPECT_EQ(player->playerIndex, 2);
    EXPECT_EQ(AlphaOf(picture), 0);
    EXPECT_EQ(AlphaOf(tag), 0);
    ASSERT_NE(player->dispatcher, nullptr);
    EXPECT_GE(player->dispatcher->HandlerCapacity(), CPlayerOverlay::kDispatcherHandlers);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceUsers)->GetListenerCount(), listeners + 1);
    EXPECT_TRUE(player->IsA(CPlayerOverlay::GetTypeId()));
    EXPECT_TRUE(player->IsA(BehaviourOverlay::GetTypeId()));
    EXPECT_TRUE(player->IsA(CQBehaviour::GetTypeId()));
}

struct ProfileCase {
    const char* name;
    bool ordinaryPicture;
    bool activePicture;
    bool states;     // signed in, headset and speaking all true
    bool neverActive;
    bool active;     // IsPlayerActive
    uintptr_t shown;  // 0: no picture, 1 ordinary, 2 active
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

const ProfileCase kProfileCases[] = {
    {"NoPictureKeepsTheNameAndHidesThePicture", false, false, false, false, false, 0},
    {"AnOrdinaryPictureShows", true, true, false, false, false, 1},
    {"AnActivePlayerShowsTheActivePicture", true, true, true, false, true, 2},
    {"ActiveWithoutAnActivePictureHidesIt", true, false, true, false, true, 0},
    {"TheNeverActiveFlagKeepsTheOrdinaryPicture", true, true, true, true, false, 1},
};

class PlayerProfiles : public PlayerOverlayTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(PlayerProfiles, EachFrameFollowsTheUsersNameAndPicture)
{
    const ProfileCase& c = GetParam();
    UserProfile* profile = ProfileOf(1);
    ASSERT_NE(profile, nullptr);
    std::memcpy(profile->name, u"Ann", sizeof u"Ann");
    profile->pictureCache.Reset();
    profile->GetPicture(UserProfile::kPictureOrdinary);
    profile->GetPicture(UserProfile::kPictureActive);
    profile->pictureCache.Store(UserProfile::kPictureOrdinary, c.ordinaryPicture ? FakePicture(1) : nullptr,
                                profile->sessionIdentity);
    profile->pictureCache.Store(UserProfile::kPictureActive, c.activePicture ? FakePicture(2) : nullptr,
                                profile->sessionIdentity);
    profile->signedIn = profile->headset = profile->speaking = c.states;
    CPlayerOverlay* player = Player(1);
    if (c.neverActive)
        player->playerFlags |= CPlayerOverlay::kFlagNeverActive;
    player->OnSectorUpdate();
    EXPECT_EQ(player->profile, profile);
    EXPECT_EQ(player->IsPlayerActive(), c.active);
    EXPECT_EQ(TextOf(tag), u"Ann");
    EXPECT_EQ(AlphaOf(tag), 127);
    EXPECT_EQ(picture->displayTexture, c.shown != 0 ? FakePicture(c.shown) : nullptr);
    EXPECT_EQ(AlphaOf(picture), c.shown != 0 ? 127 : 0);
    picture->SetDisplayTexture(nullptr);
    profile->pictureCache.Reset();
    profile->signedIn = profile->headset = profile->speaking = false;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerProfiles, ::testing::ValuesIn(kProfileCases),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST_F(PlayerOverlayTest, WithoutAProfileTheDefaultTextShowsAndThePictureHides)
{
    DefaultPlayerText() = u"Player";
    DefaultPlayerPicture() = FakePicture(3);
    CPlayerOverlay* player = Player(0);
    player->SetProfile(nullptr, false);
    EXPECT_EQ(TextOf(tag), u"Player");
    EXPECT_EQ(AlphaOf(tag), 127);
    EXPECT_EQ(picture->displayTexture, FakePicture(3));
    EXPECT_EQ(AlphaOf(picture), 0);
    EXPECT_FALSE(player->IsPlayerActive());
    picture->SetDisplayTexture(nullptr);
}

TEST_F(PlayerOverlayTest, IndexMinusOneOrPastTheUsersNeverLooksUsersUp)
{
    std::memcpy(ProfileOf(0)->name, u"Bo", sizeof u"Bo");
    for (int32_t index : {int32_t(-1), int32_t(-5), int32_t(1000)}) {
        CPlayerOverlay* player = Player(index);
        player->OnSectorUpdate();
        EXPECT_EQ(player->profile, nullptr) << index;
        EXPECT_EQ(player->playerIndex, index >= 0 ? index : CPlayerOverlay::kNoPlayer) << index;
    }
    EXPECT_EQ(TextOf(tag), u"") << "nothing set the text";
    CPlayerOverlay* shown = Player(-1);
    shown->SetProfile(Manager()->AllUsers()[0], false);
    shown->OnSectorUpdate();
    EXPECT_EQ(shown->profile, ProfileOf(0)) << "it keeps what SetProfile gave it";
    EXPECT_EQ(TextOf(tag), u"Bo");
}

TEST_F(PlayerOverlayTest, ThePlayerChangedMessageRefreshesOnlyItsOwnProfile)
{
    CUser* user = Manager()->AllUsers()[2];
    CUser* other = Manager()->AllUsers()[3];
    std::memcpy(user->profile->name, u"Cy", sizeof u"Cy");
    CPlayerOverlay* player = Player(-1);
    player->SetProfile(user, false);
    EXPECT_EQ(TextOf(tag), u"Cy");
    std::memcpy(user->profile->name, u"Di", sizeof u"Di");
    std::memcpy(other->profile->name, u"Ed", sizeof u"Ed");
    SendFrameworkEvent(EventSourceUsers, PlayerChangedMessage(other));
    EXPECT_EQ(TextOf(tag), u"Cy");
    user->SetFlag(0x04, true);
    SendFrameworkEvent(EventSourceUsers, PlayerChangedMessage(user));
    EXPECT_EQ(TextOf(tag), u"Di");
    EXPECT_NE(player->playerFlags & CPlayerOverlay::kFlagSecondName, 0) << "the user's flag 4 asks for the second form";
    SendFrameworkEvent(EventSourceUsers, PlayerChangedMessage(nullptr));
    user->SetFlag(0x04, false);
}

TEST_F(PlayerOverlayTest, OverlaysOfTheWrongClassAreNotTaken)
{
    CPlayerOverlay* player = Player(0, "Tag", "Picture");
    EXPECT_EQ(player->pictureOverlay, nullptr);
    EXPECT_EQ(player->tagOverlay, nullptr);
    player->OnSectorUpdate();
    player->SetProfile(nullptr, true);
    EXPECT_EQ(player->profile, nullptr);
    CPlayerOverlay* missing = Player(0, "Nowhere", "Nothing");
    EXPECT_EQ(missing->pictureOverlay, nullptr);
    missing->OnSectorUpdate();
    EXPECT_EQ(missing->profile, ProfileOf(0));
}

TEST_F(PlayerOverlayTest, AProfileShownWhenTheUserSystemGoesIsLetGo)
{
    DefaultPlayerText() = u"Gone";
    CPlayerOverlay* player = Player(0);
    player->OnSectorUpdate();
    ASSERT_NE(player->profile, nullptr);
    DestroySystem();
    player->OnSectorUpdate();
    EXPECT_EQ(player->profile, nullptr);
    EXPECT_EQ(TextOf(tag), u"Gone");
    MakeSystem(4);
}

TEST_F(PlayerOverlayTest, TheOverlayLeavesTheUsersSourceWhenItGoes)
{
    const uint32_t listeners = GetFrameworkEventSource(EventSourceUsers)->GetListenerCount();
    {
        CPlayerOverlay loose(nullptr);
        loose.Notify(&world, 9);
        EXPECT_EQ(GetFrameworkEventSource(EventSourceUsers)->GetListenerCount(), listeners + 1);
        EXPECT_EQ(loose.playerIndex, 0) << "the record's default";
    }
    EXPECT_EQ(GetFrameworkEventSource(EventSourceUsers)->GetListenerCount(), listeners);
}

} // namespace
} // namespace user_tests
