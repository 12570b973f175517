// The latency display on a component node with its Framework_MenuComponent_LatencyDisplay
// record and a texture overlay child: the limits are exclusive, latency 0 shows the no-value
// picture (fading out when that field is empty), a player shows the medium picture on being
// set, the display follows the player's connection record every update, and without a texture
// child it touches nothing.

#include "framework/lobbies/latency_display.h"

#include "engine/designer/entity_class.h"
#include "engine/online/state/online_state.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "framework/base/alloc_table.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_fixture.h"
#include "support/online_layer_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::MenuScene;
using test_support::OnlineLayerRecorder;

constexpr int32_t kLatencyHeap = kFrameworkAllocMainMenu;
constexpr float kLatencyFrame = 1.0f / 60.0f;
// Alpha 127 as the overlay's alpha channel holds it.
constexpr float kLatencyShown = 1.0f;

float LatencyAlpha(const BehaviourOverlay* overlay)
{
    return overlay->channels.channel[kOverlayAlpha].value;
}

// Where the alpha's running fade ends and over how long (the value at rest).
std::pair<float, float> LatencyFadeHeading(const BehaviourOverlay* overlay)
{
    const AnimatedFloat& value = overlay->channels.channel[kOverlayAlpha];
    if (const FloatInterpolator* move = GetFloatInterpolator(value.interpolator))
        return {move->end, move->duration};
    return {value.value, 0.0f};
}

class LatencyDisplayTest : public ::testing::Test {
protected:
    LatencyDisplayTest() : page_(scene_.Page("Lobby")) {}
    ~LatencyDisplayTest() override
    {
        for (BehaviourTextureOverlay* picture : pictures_)
            picture->SetTexture(nullptr);
        for (CQResource* resource : resources_)
            resource->Release();
    }

    CQTextureResource* Texture(const char* name)
    {
        auto* texture = new CQTextureResource(0, HashName(name));
        // As the designer data's activation leaves a resolved asset.
        texture->flags |= kResBound;
        resources_.push_back(texture);
        return texture;
    }
    static void SetPicture(CQEntityClass* data, uint32_t key, CQResource* texture)
    {
        AssetValue asset{};
        asset.nameHash = texture != nullptr ? texture->nameHash : 0;
        asset.handle = texture;
        MenuScene::Set<AssetValue>(data, key, asset);
    }
    // A display whose record names the four pictures (the no-value one only when asked) and
    // whose node holds a text child before the picture child (with a picture).
    MenuComponent_LatencyDisplay* Display(bool withPicture, bool withNoValue = true)
    {
        CQWorldNode* node = scene_.Node(page_, "Latency", 0.0f, 0.0f, "Framework_MenuComponent_LatencyDisplay");
        auto* display = new MenuComponent_LatencyDisplay(node);
        node->AddBehaviour(display);
        CQEntityClass* data = display->Data();
        SetPicture(data, kLatencyNoValuePictureKey, withNoValue ? noValue_ : nullptr);
        SetPicture(data, kLatencyGoodPictureKey, good_);
        SetPicture(data, kLatencyMediumPictureKey, medium_);
        SetPicture(data, kLatencyPoorPictureKey, poor_);
        overlays_.push_back(scene_.StringOverlay(node, "Label"));
        if (withPicture) {
            picture_ = scene_.TextureOverlay(node, "Picture");
            pictures_.push_back(picture_);
            overlays_.push_back(picture_);
        }
        display->Init(nullptr, &scene_.runner, &scene_.eventSource, kLatencyHeap);
        return display;
    }
    void Frames(MenuComponent_LatencyDisplay* display, int count)
    {
        for (int i = 0; i < count; ++i) {
            for (BehaviourOverlay* overlay : overlays_)
                AdvanceOverlayChannels(&overlay->channels, kLatencyFrame);
            display->OnSectorUpdate();
        }
    }
    // A remote player bound to session slot 3, whose record the online layer answers.
    CUser* Player(uint32_t latency)
    {
        session_.id = 3;
        player_.sessionRecord = &session_;
        player_.sessionId = 3;
        online_.UserRecord(3).latency = latency;
        return &player_;
    }

    MenuScene scene_;
    OnlineLayerRecorder online_;
    CQWorldNode* page_;
    // Before the textures, which it keeps.
    std::vector<CQResource*> resources_;
    CQTextureResource* noValue_ = Texture("NoValue");
    CQTextureResource* good_ = Texture("Good");
    CQTextureResource* medium_ = Texture("Medium");
    CQTextureResource* poor_ = Texture("Poor");
    BehaviourTextureOverlay* picture_ = nullptr;
    std::vector<BehaviourTextureOverlay*> pictures_;
    std::vector<BehaviourOverlay*> overlays_;
    OnlinePlayerRecord session_;
    korvex::framework::user::CUserOnline player_;
};

TEST_F(LatencyDisplayTest, IsAComponentOfItsOwnTypeStartingOnTheNoValuePictureFadedOut)
{
    MenuComponent_LatencyDisplay* display = Display(true);
    EXPECT_EQ(MenuComponent_LatencyDisplay::GetTypeId(),
              HashName("korvex::framework::menu::MenuComponent_LatencyDisplay"));
    EXPECT_TRUE(display->IsA(MenuComponent::GetTypeId()));
    EXPECT_EQ(display->Picture(), picture_) << "the first texture child, past the text child";
    EXPECT_EQ(picture_->texture, noValue_);
    EXPECT_EQ(LatencyFadeHeading(picture_), (std::pair<float, float>{0.0f, 0.0f}));
}

struct LatencyCase {
    const char* name;
    uint16_t goodLimit;
    uint16_t mediumLimit;
    uint16_t latency;
    int expected;  // 0 no value, 1 good, 2 medium, 3 poor
};

class LatencyLimits : public LatencyDisplayTest, public ::testing::WithParamInterface<LatencyCase> {};

TEST_P(LatencyLimits, TheLimitsAreExclusive)
{
    const LatencyCase& c = GetParam();
    MenuComponent_LatencyDisplay* display = Display(true);
    MenuScene::Set<uint16_t>(display->Data(), kLatencyGoodLimitKey, c.goodLimit);
    MenuScene::Set<uint16_t>(display->Data(), kLatencyMediumLimitKey, c.mediumLimit);
    display->ReadData();
    CQTextureResource* const pictures[] = {noValue_, good_, medium_, poor_};
    display->ShowLatency(c.latency);
    EXPECT_EQ(picture_->texture, pictures[c.expected]);
    EXPECT_EQ(LatencyFadeHeading(picture_), (std::pair<float, float>{kLatencyShown, 0.3f}))
        << "every shown picture fades in over 0.3 s";
}

INSTANTIATE_TEST_SUITE_P(Latency, LatencyLimits,
                         ::testing::Values(LatencyCase{"Zero", 50, 150, 0, 0}, LatencyCase{"One", 50, 150, 1, 1},
                                           LatencyCase{"BelowGood", 50, 150, 49, 1},
                                           LatencyCase{"AtGood", 50, 150, 50, 2},
                                           LatencyCase{"BelowMedium", 50, 150, 149, 2},
                                           LatencyCase{"AtMedium", 50, 150, 150, 3},
                                           LatencyCase{"Highest", 50, 150, 65535, 3},
                                           LatencyCase{"OwnLimitsGood", 10, 20, 9, 1},
                                           LatencyCase{"OwnLimitsMedium", 10, 20, 10, 2},
                                           LatencyCase{"OwnLimitsPoor", 10, 20, 20, 3},
                                           LatencyCase{"NoGoodBand", 0, 20, 5, 2},
                                           LatencyCase{"NoMediumBand", 30, 30, 30, 3}),
                         [](const ::testing::TestParamInfo<LatencyCase>& info) { return std::string(info.param.name); });

TEST_F(LatencyDisplayTest, ZeroWithoutANoValuePictureFadesOutKeepingThePictureShown)
{
    MenuComponent_LatencyDisplay* display = Display(true, false);
    display->ShowLatency(120);
    ASSERT_EQ(picture_->texture, medium_);
    display->ShowLatency(0);
    EXPECT_EQ(picture_->texture, medium_) << "no picture to take";
    EXPECT_EQ(LatencyFadeHeading(picture_), (std::pair<float, float>{0.0f, 0.3f}));
}

TEST_F(LatencyDisplayTest, AnUnresolvedPictureCountsAsNone)
{
    MenuComponent_LatencyDisplay* display = Display(true);
    display->ShowLatency(20);
    ASSERT_EQ(picture_->texture, good_);
    poor_->flags &= ~kResBound;
    display->ReadData();
    display->ShowLatency(400);
    EXPECT_EQ(picture_->texture, good_);
    EXPECT_EQ(LatencyFadeHeading(picture_), (std::pair<float, float>{0.0f, 0.3f}));
    poor_->flags |= kResBound;
}

TEST_F(LatencyDisplayTest, APlayerShowsTheMediumPictureThenFollowsItsRecordUntilTakenAway)
{
    MenuComponent_LatencyDisplay* display = Display(true);
    CUser* player = Player(20);
    display->SetUser(player);
    EXPECT_EQ(display->User(), player);
    EXPECT_EQ(picture_->texture, medium_) << "before any update";
    EXPECT_EQ(LatencyFadeHeading(picture_), (std::pair<float, float>{kLatencyShown, 0.3f}));
    Frames(display, 1);
    EXPECT_EQ(picture_->texture, good_);
    online_.UserRecord(3).latency = 400;
    Frames(display, 30);
    EXPECT_EQ(picture_->texture, poor_);
    EXPECT_EQ(LatencyAlpha(picture_), kLatencyShown) << "faded in by 0.5 s, though every update shows the latency";
    // A latency past the 16-bit value is the poorest, not a wrapped-round good one.
    online_.UserRecord(3).latency = 0x10000 + 20;
    Frames(display, 1);
    EXPECT_EQ(picture_->texture, poor_);
    display->SetUser(nullptr);
    EXPECT_EQ(display->User(), nullptr);
    EXPECT_EQ(LatencyFadeHeading(picture_), (std::pair<float, float>{0.0f, 0.3f}));
    online_.UserRecord(3).latency = 20;
    Frames(display, 30);
    EXPECT_EQ(picture_->texture, poor_) << "no player: the record is no longer followed";
    EXPECT_EQ(LatencyAlpha(picture_), 0.0f);
}

TEST_F(LatencyDisplayTest, APlayerWithoutAConnectionRecordKeepsWhatSettingShowed)
{
    MenuComponent_LatencyDisplay* display = Display(true);
    CUser* player = Player(20);
    online_.RemoveUserRecord(3);
    display->SetUser(player);
    Frames(display, 2);
    EXPECT_EQ(picture_->texture, medium_);
    player_.sessionRecord = nullptr;
    online_.UserRecord(3).latency = 20;
    Frames(display, 2);
    EXPECT_EQ(picture_->texture, medium_) << "a player bound to no session slot has no record";
}

TEST_F(LatencyDisplayTest, WithoutATextureChildNothingIsTouched)
{
    MenuComponent_LatencyDisplay* display = Display(false);
    ASSERT_EQ(display->Picture(), nullptr);
    const float before = LatencyAlpha(overlays_[0]);
    display->SetUser(Player(20));
    EXPECT_EQ(display->User(), nullptr) << "not even the player is kept";
    display->ShowLatency(20);
    Frames(display, 2);
    EXPECT_EQ(LatencyFadeHeading(overlays_[0]), (std::pair<float, float>{before, 0.0f}));
}

} // namespace
