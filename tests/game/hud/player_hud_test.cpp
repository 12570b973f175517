// The player HUD on real overlays in a level from our world writer with two real players (the
// trick rig's arena), two HUDs (player indices 0 and 1) and two pickups: the designer record
// laid out by key, set-up, the game start's rules, layout by the mode in the sector, the score,
// chain and frag texts, lives and portraits, tricks scored and shown in the ring with their
// fades, the points and pickup popups taken in turn, and the frame update.

#include "player_hud_rig.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/features/feature_nodes.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/menu_user_hooks.h"
#include "game/hud/player_hud.h"
#include "game/objects/level_interactives.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/player_statistics.h"
#include "game/world/game_globals.h"
#include "support/entity_class_support.h"
#include "support/interpolator_pool.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using namespace player_hud_rig;

// The designer tools' layout of the two records at pointer width 4, and the HUD's at 8.
TEST(PlayerHudRecords, FieldsLieWhereTheDesignerToolsPutThem)
{
    const uint32_t hud = HashName(kPlayerHudClass);
    const uint32_t looks = HashName(kPlayerHudResourceClass);
    const struct {
        uint32_t key;
        int32_t offset;
    } rows[] = {{kHudPlayerIndexKey, 0},         {kHudTrickTextKeys[0], 4},        {kHudTrickTextKeys[2], 28},
                {kHudTrickDisplayTimeKey, 40},   {kHudTrickSlideTimeKey, 52},      {kHudScoreTextKey, 56},
                {kHudFragsPanelKey, 92},         {0xb8db5e92, 104},                {kHudPointsPopupKeys[0], 116},
                {kHudPointsPopupKeys[3], 152},   {kHudPickupIconTemplateKey, 164}, {kHudPortraitKey, 200},
                {kHudPickupCountTextKey, 212},   {kHudChainIconTextureKeys[0], 224}, {kHudChainIconTextureKeys[3], 260},
                {kHudPickupIconTextureKeys[0], 272}, {kHudPickupIconTextureKeys[3], 308}};
    for (const auto& row : rows)
        EXPECT_EQ(GameDesignerFieldOffset(hud, row.key, 4), row.offset) << std::hex << row.key;
    EXPECT_EQ(GameDesignerBlockSize(hud, 4), 320u);
    EXPECT_EQ(GameDesignerFieldOffset(looks, kHudColourKey, 4), 0);
    EXPECT_EQ(GameDesignerFieldOffset(looks, kHudPortraitAliveKey, 4), 4);
    EXPECT_EQ(GameDesignerFieldOffset(looks, kHudPortraitDeadKey, 4), 16);
    EXPECT_EQ(GameDesignerFieldOffset(looks, 0xb2b28bf0, 4), 28);
    EXPECT_EQ(GameDesignerBlockSize(looks, 4), 40u);
    // Node and asset values hold a pointer: at width 8 a Node takes 16 bytes, an Asset 24.
    EXPECT_EQ(GameDesignerFieldOffset(hud, kHudTrickTextKeys[1], 8), 24);
    EXPECT_EQ(GameDesignerFieldOffset(looks, kHudPortraitAliveKey, 8), 8);
    EXPECT_EQ(GameDesignerFieldOffset(looks, kHudPortraitDeadKey, 8), 32);
}

// The texts the HUD writes, from the rules by hand.
TEST(PlayerHudTexts, ScoresUnderAThousandStandAloneAndLargerOnesSplitWithTwoBlanks)
{
    const struct {
        int32_t score;
        const wchar_t* shown;
    } rows[] = {{0, L"0"}, {999, L"999"}, {1000, L"1  000"}, {1005, L"1  005"}, {12345, L"12  345"}};
    for (const auto& row : rows) {
        wchar_t text[32];
        HudScoreText(text, 32, row.score);
        EXPECT_EQ(std::wstring(text), row.shown) << row.score;
    }
    float colour[3];
    EXPECT_FALSE(HudChainColour(0, colour));
    EXPECT_FALSE(HudChainColour(5, colour));
    ASSERT_TRUE(HudChainColour(3, colour));
    EXPECT_EQ(colour[0], 123.0f);
    EXPECT_EQ(colour[1], 111.0f);
    EXPECT_EQ(colour[2], 39.0f);
}

TEST_F(HudRig, SetUpHidesTheHudClonesTwentyIconsAndPlacesTheChainIconsStart)
{
    Open();
    ASSERT_FALSE(HasFatalFailure());
    for (int h = 0; h < 2; ++h) {
        EXPECT_FALSE(Shown(h, "Hud")) << h;
        EXPECT_FALSE(Shown(h, "Score")) << h;
        for (const char* popup : {"Points1", "Points2", "Points3", "Points4"})
            EXPECT_EQ(Channel(Text(h, popup), kOverlayAlpha), 0.0f) << h << popup;
        int clones = 0;
        for (BehaviourTextureOverlay* icon : huds_[h]->icons)
            clones += icon != nullptr && icon != huds_[h]->iconTemplate ? 1 : 0;
        EXPECT_EQ(clones, kHudPickupIcons) << h;
        EXPECT_EQ(huds_[h]->chainIconRestY, kChainIconY);
        // Players 0 and 1 sit at the top: their icon comes from above its place.
        EXPECT_EQ(huds_[h]->chainIconStartY, kChainIconY + kChainIconHeight / 2.0f) << h;
    }
}

// A player index outside 0-3 is reported once and follows nobody; a template that is not a
// texture overlay (here the HUD's own node, or a player) is not cloned.
TEST_F(HudRig, BadIndexesAndTemplatesAreRefused)
{
    Open("", {HudNode("H0", 4, "H0Hud"), HudNode("H1", -1, "Hero")});
    ASSERT_FALSE(HasFatalFailure());
    const auto count = [&](const std::string& start) {
        int n = 0;
        for (const std::string& message : loadMessages_)
            n += message.rfind(start, 0) == 0 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(count("CPlayerHud::Notify: HudPlayerIndex"), 2);
    EXPECT_EQ(count("CPlayerHud::Notify: PickupIconTemplate"), 2);
    for (CPlayerHud* hud : huds_)
        for (BehaviourTextureOverlay* icon : hud->icons)
            EXPECT_EQ(icon, nullptr);
    GetFrameworkDebugSettings()->switches |= kDebugSwitchSkipFrontEnd;
    start_.playerCount = 4;
    PostGameEvent("OnGameStart", nullptr, &start_);
    player_->score = 1234;
    PostGameEvent("OnPlayerScoreUpdate", nullptr, &player_->scoreBlock);
    for (int h = 0; h < 2; ++h) {
        EXPECT_FALSE(Shown(h, "Hud")) << h;
        EXPECT_EQ(TextOf(Text(h, "Score")), u"") << h;
    }
}

// Who is laid out at the game start: the front end skipped, a solo game, a multiplayer game.
struct HudStartCase {
    const char* name;
    bool skipFrontEnd;
    bool solo;
    int32_t count;
    int32_t users[2];  // local user of player slots 0 and 1
    bool shown[2];
};
void PrintTo(const HudStartCase& c, std::ostream* os)
{
    *os << c.name;
}
const HudStartCase kStartCases[] = {
    {"SkippedFrontEndShowsEveryCountedHud", true, false, 2, {kNoUser, kNoUser}, {true, true}},
    {"SkippedFrontEndOfOnePlayer", true, false, 1, {kNoUser, kNoUser}, {true, false}},
    {"SoloShowsOnlyTheFirstHud", false, true, 2, {0, 1}, {true, false}},
    {"MultiplayerShowsTheUsedSlots", false, false, 4, {kNoUser, 2}, {false, true}},
    {"MultiplayerWithoutUsers", false, false, 4, {kNoUser, kNoUser}, {false, false}},
};
class HudStart : public HudRig, public testing::WithParamInterface<HudStartCase> {};

TEST_P(HudStart, LaysOutTheHudsTheRulesName)
{
    const HudStartCase& c = GetParam();
    Open();
    ASSERT_FALSE(HasFatalFailure());
    if (c.skipFrontEnd)
        GetFrameworkDebugSettings()->switches |= kDebugSwitchSkipFrontEnd;
    StartedFromLevelSelection = c.solo;
    SetLocalUserSlot(0, c.users[0]);
    SetLocalUserSlot(1, c.users[1]);
    start_.playerCount = c.count;
    PostGameEvent("OnGameStart", nullptr, &start_);
    for (int h = 0; h < 2; ++h) {
        EXPECT_EQ(Shown(h, "Hud"), c.shown[h]) << h;
        // A solo mode's layout: score and lives, never the frags.
        EXPECT_EQ(Shown(h, "Score"), c.shown[h]) << h;
        EXPECT_EQ(Shown(h, "Lives"), c.shown[h]) << h;
        EXPECT_FALSE(Shown(h, "Frags")) << h;
    }
}
INSTANTIATE_TEST_SUITE_P(Rules, HudStart, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<HudStartCase>& info) { return std::string(info.param.name); });

// What the mode in the sector shows.
struct HudModeCase {
    const char* name;
    const char* modeClass;
    bool hud, score, lives, frags, panel, count;
};
void PrintTo(const HudModeCase& c, std::ostream* os)
{
    *os << c.name;
}
const HudModeCase kModeCases[] = {
    {"DeathMatchShowsFrags", "ModeMultiDeathMatch", true, false, false, true, true, false},
    {"CollectByPickupsShowsTheCount", "ModeMultiCollecte", true, false, false, false, false, true},
    {"CaptureTheFlagHidesTheHud", "GameModeMultiCaptureTheFlagHud", false, false, false, false, false, false},
    {"BallHidesTheHud", "WendralGameModeMultiBall", false, false, false, false, false, false},
    {"SoloShowsScoreAndLives", "", true, true, true, false, false, false},
};
class HudMode : public HudRig, public testing::WithParamInterface<HudModeCase> {};

TEST_P(HudMode, ShowsWhatTheModeUses)
{
    const HudModeCase& c = GetParam();
    Open(c.modeClass);
    ASSERT_FALSE(HasFatalFailure());
    StartBoth();
    EXPECT_EQ(Shown(0, "Hud"), c.hud);
    EXPECT_EQ(Shown(0, "Score"), c.score);
    EXPECT_EQ(Shown(0, "Lives"), c.lives);
    EXPECT_EQ(Shown(0, "Frags"), c.frags);
    EXPECT_EQ(Shown(0, "Panel"), c.panel);
    EXPECT_EQ(Shown(0, "Count"), c.count);
    EXPECT_FALSE(Shown(0, "ChainIcon"));
    PostGameEvent("OnLevelComplete", nullptr, nullptr);
    EXPECT_FALSE(Shown(0, "Hud"));
    EXPECT_FALSE(Shown(1, "Hud"));
}
INSTANTIATE_TEST_SUITE_P(Modes, HudMode, testing::ValuesIn(kModeCases),
                         [](const testing::TestParamInfo<HudModeCase>& info) { return std::string(info.param.name); });

TEST_F(HudRig, ScoreAndChainFollowTheOwnPlayersPickupsOnly)
{
    Open();
    ASSERT_FALSE(HasFatalFailure());
    StartBoth();
    // Five pickups of kind 1: chains 1 to 5 score 150, 300, 450, 600, 750.
    const struct {
        const char16_t* score;
        const char16_t* chain;
    } steps[] = {{u"150", u"x1"}, {u"450", u"x2"}, {u"900", u"x3"}, {u"1  500", u"x4"}, {u"2  250", u"MAX"}};
    BehaviourTextureOverlay* icon = Picture(0, "ChainIcon");
    for (int i = 0; i < 5; ++i) {
        TakePickup(1);
        EXPECT_EQ(TextOf(Text(0, "Score")), steps[i].score) << i;
        EXPECT_EQ(TextOf(Text(0, "ChainText")), steps[i].chain) << i;
        EXPECT_EQ(TextOf(Text(0, "Count")), std::u16string(1, char16_t(u'1' + i))) << i;
        EXPECT_TRUE(Shown(0, "ChainIcon")) << i;
        // Only a new chain slides in.
        EXPECT_EQ(Running(icon, kOverlayPositionY), i == 0) << i;
        HudFrames(0.5f);
    }
    BehaviourStringOverlay* chain = Text(0, "ChainText");
    EXPECT_FLOAT_EQ(Channel(chain, kOverlayRed) * 127.0f, 122.0f);
    EXPECT_FLOAT_EQ(Channel(chain, kOverlayGreen) * 127.0f, 82.0f);
    // A pickup of the other kind starts a chain of its colour.
    TakePickup(2);
    EXPECT_EQ(TextOf(chain), u"x1");
    EXPECT_FLOAT_EQ(Channel(chain, kOverlayGreen) * 127.0f, 110.0f);
    EXPECT_TRUE(Running(icon, kOverlayPositionY));
    // The other player's score reaches only its own HUD.
    other_->score = 4321;
    PostGameEvent("OnPlayerScoreUpdate", nullptr, &other_->scoreBlock);
    EXPECT_EQ(TextOf(Text(0, "Score")), u"2  400");
    EXPECT_EQ(TextOf(Text(1, "Score")), u"4  321");
}

// A HUD that is hidden shows nothing of its player's pickups: player 1's in a solo game (where
// only player 0's HUD is laid out), and player 0's once the level has ended. Its chain icon and
// text, shown under the hidden HUD, would be drawn all the same.
struct HiddenHudCase {
    const char* name;
    bool solo;
    bool levelEnded;
    int hud;
};
void PrintTo(const HiddenHudCase& c, std::ostream* os)
{
    *os << c.name;
}
const HiddenHudCase kHiddenHudCases[] = {
    {"AnotherPlayersInASoloGame", true, false, 1},
    {"TheOwnOnceTheLevelHasEnded", false, true, 0},
};
class HiddenHud : public HudRig, public testing::WithParamInterface<HiddenHudCase> {};

TEST_P(HiddenHud, ShowsNoChainAsItsPlayerTakesPickups)
{
    const HiddenHudCase& c = GetParam();
    Open();
    ASSERT_FALSE(HasFatalFailure());
    StartedFromLevelSelection = c.solo;
    SetLocalUserSlot(0, 0);
    SetLocalUserSlot(1, c.solo ? kNoUser : 1);
    start_.playerCount = 2;
    PostGameEvent("OnGameStart", nullptr, &start_);
    if (c.levelEnded)
        PostGameEvent("OnLevelComplete", nullptr, nullptr);
    ASSERT_FALSE(Shown(c.hud, "Hud"));
    CWendralPlayer* player = c.hud == 0 ? player_ : other_;
    for (int kind : {1, 2}) {
        PlayerMessage_PickedUp picked;
        picked.pickUp = picks_[kind];
        player->Post(&picked);
        PostGameEvent("OnPlayerPickupCountUpdate", nullptr, &player->pickupBlock);
        ASSERT_EQ(StatisticsOf(player)->block.lastPickupKind, picks_[kind]->kind) << "the pickup was taken";
        EXPECT_FALSE(Shown(c.hud, "ChainIcon")) << kind;
        EXPECT_FALSE(Shown(c.hud, "ChainText")) << kind;
        EXPECT_FALSE(Shown(c.hud, "Hud")) << kind;
        HudFrames(0.5f);
    }
}
INSTANTIATE_TEST_SUITE_P(Huds, HiddenHud, testing::ValuesIn(kHiddenHudCases),
                         [](const testing::TestParamInfo<HiddenHudCase>& info) { return std::string(info.param.name); });

TEST_F(HudRig, PickupPopupsGoInTurnWithTheirIcons)
{
    Open();
    ASSERT_FALSE(HasFatalFailure());
    StartBoth();
    const char* order[] = {"Points2", "Points3", "Points4", "Points1", "Points2"};
    const int popupIndex[] = {1, 2, 3, 0, 1};
    for (int i = 0; i < 5; ++i) {
        TakePickup(1);
        const int chain = i + 1;
        BehaviourStringOverlay* popup = Text(0, order[i]);
        const std::u16string expected = u"+" + [&] {
            std::u16string digits;
            for (char ch : std::to_string(chain * 150))
                digits += char16_t(ch);
            return digits;
        }();
        EXPECT_EQ(TextOf(popup), expected) << i;
        EXPECT_TRUE(Running(popup, kOverlayAlpha)) << i;
        for (int k = 0; k < kHudIconsPerPopup; ++k) {
            BehaviourTextureOverlay* icon = huds_[0]->icons[kHudIconsPerPopup * popupIndex[i] + k];
            ASSERT_NE(icon, nullptr);
            if (k < chain)
                EXPECT_TRUE(Running(icon, kOverlayAlpha)) << i << " icon " << k;
            else
                EXPECT_EQ(Channel(icon, kOverlayAlpha), 0.0f) << i << " icon " << k;
        }
        HudFrames(1.5f);
    }
}

TEST_F(HudRig, FragsBlinkForOneFrame)
{
    Open("ModeMultiDeathMatch");
    ASSERT_FALSE(HasFatalFailure());
    StartBoth();
    HudFrame();
    StatisticsOf(player_)->OnFrag(other_);
    EXPECT_EQ(TextOf(Text(0, "Frags")), u"x1");
    for (const char* part : {"Frags", "Score", "Count"})
        EXPECT_EQ(Channel(Text(0, part), kOverlayAlpha), 0.0f) << part;
    EXPECT_EQ(Channel(Picture(0, "Panel"), kOverlayAlpha), 0.0f);
    EXPECT_EQ(Channel(Text(1, "Frags"), kOverlayAlpha) * 127.0f, 255.0f) << "the other HUD does not blink";
    HudFrame();
    EXPECT_EQ(Channel(Text(0, "Frags"), kOverlayAlpha) * 127.0f, 255.0f);
    EXPECT_EQ(Channel(Picture(0, "Panel"), kOverlayAlpha) * 127.0f, 255.0f);
}

TEST_F(HudRig, LivesAndPortraitsFollowSpawnAndDeath)
{
    Open();
    ASSERT_FALSE(HasFatalFailure());
    // The character's looks: a resources record whose first node names the HUD resource node.
    auto* alive = new CQTextureResource(0, HashName("alive"));
    auto* dead = new CQTextureResource(0, HashName("dead"));
    alive->type = kResourceTypeTexture;
    dead->type = kResourceTypeTexture;
    const uint32_t looksClass = HashName(kPlayerHudResourceClass);
    looksRecord_ = std::make_unique<test_support::TestEntityClassResource>(RefdWriter(looksClass, 0)
                                                                               .Field(kHudColourKey, kPropColour)
                                                                               .Field(kHudPortraitAliveKey, kPropAsset)
                                                                               .Field(kHudPortraitDeadKey, kPropAsset)
                                                                               .Build(),
                                                                           HashName("hud looks"));
    resourcesRecord_ = std::make_unique<test_support::TestEntityClassResource>(
        RefdWriter(HashName("PlayerResources"), 0).Field(HashName("m_HudResource"), kPropNode).Build(),
        HashName("hud resources"));
    const TypeDescriptor* looksType = FindTypeDescriptor(looksClass, nullptr);
    const TypeDescriptor* resourcesType = FindTypeDescriptor(HashName("PlayerResources"), nullptr);
    ASSERT_TRUE(looksType != nullptr && resourcesType != nullptr);
    CQEntityClass* looks = looksRecord_->NewInstance(*looksType);
    CQEntityClass* resources = resourcesRecord_->NewInstance(*resourcesType);
    ASSERT_TRUE(looks != nullptr && resources != nullptr);
    uint8_t* colour = HudFieldIn<uint8_t>(looks, kHudColourKey);
    AssetValue* aliveValue = HudFieldIn<AssetValue>(looks, kHudPortraitAliveKey);
    AssetValue* deadValue = HudFieldIn<AssetValue>(looks, kHudPortraitDeadKey);
    NodeValue* reference = HudFieldIn<NodeValue>(resources, HashName("m_HudResource"));
    ASSERT_TRUE(colour != nullptr && aliveValue != nullptr && deadValue != nullptr && reference != nullptr);
    const uint8_t bytes[4] = {10, 20, 30, 127};
    std::memcpy(colour, bytes, 4);
    *aliveValue = AssetValue{HashName("alive"), alive, 0};
    *deadValue = AssetValue{HashName("dead"), dead, 0};
    CQWorldNode* looksNode = Named("Looks");
    looksNode->EntityInstance() = looks;
    PointNodeValueAt(reference, looksNode);
    start_.playerResources[0] = resources;
    SetLocalUserSlot(0, 0);
    start_.playerCount = 1;

    // A spawn before the character is applied changes nothing.
    PostGameEvent("OnPlayerSpawn", nullptr, &player_->nodeBlock);
    EXPECT_EQ(TextOf(Text(0, "Lives")), u"");
    PostGameEvent("OnGameStart", nullptr, &start_);
    BehaviourTextureOverlay* portrait = Picture(0, "Portrait");
    EXPECT_EQ(static_cast<CQResource*>(portrait->texture), alive);
    EXPECT_FLOAT_EQ(Channel(Text(0, "Trick2"), kOverlayBlue) * 127.0f, 30.0f);
    PostGameEvent("OnPlayerDeath", nullptr, &player_->nodeBlock);
    EXPECT_EQ(static_cast<CQResource*>(portrait->texture), dead);
    player_->lives = 3;
    PostGameEvent("OnPlayerSpawn", nullptr, &player_->nodeBlock);
    EXPECT_EQ(TextOf(Text(0, "Lives")), u"x3");
    EXPECT_EQ(static_cast<CQResource*>(portrait->texture), alive);
    EXPECT_FALSE(Running(Text(0, "Lives"), kOverlayRed));
    EXPECT_FALSE(Running(portrait, kOverlayScaleX));
    player_->lives = 0;
    PostGameEvent("OnPlayerSpawn", nullptr, &player_->nodeBlock);
    EXPECT_EQ(TextOf(Text(0, "Lives")), u"x0");
    EXPECT_TRUE(Running(Text(0, "Lives"), kOverlayRed)) << "the last life pulses red";
    EXPECT_TRUE(Running(portrait, kOverlayScaleX));
    // The other HUD never heard of a character: its lives stay empty.
    EXPECT_EQ(TextOf(Text(1, "Lives")), u"");
    PostGameEvent("OnGameEnd", nullptr, nullptr);
    EXPECT_FALSE(Shown(0, "Hud"));

    portrait->SetTexture(nullptr);
    looksNode->EntityInstance() = nullptr;
    looks->Release();
    resources->Release();
    alive->Release();
    dead->Release();
}

TEST_F(HudRig, TricksAreScoredAndTheWorthyOnesShownInARingOfThree)
{
    Open();
    ASSERT_FALSE(HasFatalFailure());
    StartBoth();
    // A trick worth 2 is scored but shows nothing.
    CTrick* hit = Detector(TrickHit);
    ASSERT_NE(hit, nullptr);
    hit->points = 40;
    const int32_t before = player_->score;
    hit->OnPerformed();
    EXPECT_EQ(player_->score, before + 40);
    EXPECT_EQ(huds_[0]->ringCount, 0);
    EXPECT_EQ(huds_[1]->ringCount, 0) << "the other player's HUD scores nothing";
    // Tricks worth 11 and more: each shows in the top row, the older ones move down.
    const TrickDefinition* shown[] = {&TrickGetIt, &TrickRisky, &TrickShowOff, &TrickBounce};
    const char* popups[] = {"Points2", "Points3", "Points4", "Points1"};
    for (int i = 0; i < 4; ++i) {
        CTrick* trick = Detector(*shown[i]);
        ASSERT_NE(trick, nullptr) << i;
        trick->points = 100 * (i + 1);
        const int32_t score = player_->score;
        trick->OnPerformed();
        EXPECT_EQ(player_->score, score + 100 * (i + 1)) << i;
        EXPECT_EQ(huds_[0]->ringCount, std::min(i + 1, 3)) << i;
        BehaviourStringOverlay* popup = Text(0, popups[i]);
        const std::string points = "+" + std::to_string(100 * (i + 1));
        EXPECT_EQ(TextOf(popup), std::u16string(points.begin(), points.end())) << i;
        EXPECT_TRUE(Running(Text(0, "Trick1"), kOverlayScaleX)) << i;
        if (i > 0) {
            EXPECT_TRUE(Running(Text(0, "Trick2"), kOverlayPositionY)) << i;
        }
        HudFrame();
    }
    // The oldest of four is gone: the three rows hold the three newest.
    EXPECT_EQ(huds_[0]->ring[0].overlay, Text(0, "Trick1"));
    EXPECT_EQ(huds_[0]->ring[2].overlay, Text(0, "Trick3"));
}

// The popup text comes from the first row of the trick's id, at most 31 characters; a popup
// fades once its time has run out, a fade moves down with its entry, and a faded oldest
// popup is cleared and leaves the ring.
TEST_F(HudRig, TrickPopupsTakeTheirNamesAndFadeDownTheRows)
{
    HudTrickNames names;
    OpenTrickTable();
    ASSERT_FALSE(HasFatalFailure());
    Open();
    ASSERT_FALSE(HasFatalFailure());
    StartBoth();
    BehaviourStringOverlay* top = Text(0, "Trick1");
    BehaviourStringOverlay* second = Text(0, "Trick2");
    CTrick* wendral = Detector(TrickWendral);
    CTrick* bounce = Detector(TrickBounce);
    ASSERT_TRUE(wendral != nullptr && bounce != nullptr);
    bounce->OnPerformed();
    EXPECT_EQ(TextOf(top), std::u16string(kLongTrickName).substr(0, kHudTrickTextLength - 1));
    EXPECT_EQ(Channel(top, kOverlayScaleX), 3.0f) << "a new popup grows from the start scale";
    // The display time is 2 s; then the fade of 1 s starts.
    HudFrames(1.9f);
    EXPECT_FALSE(Running(top, kOverlayAlpha));
    EXPECT_EQ(huds_[0]->ring[0].live, 1u);
    HudFrames(0.6f);
    ASSERT_TRUE(Running(top, kOverlayAlpha));
    EXPECT_EQ(huds_[0]->ring[0].live, 0u);
    const float fading = Channel(top, kOverlayAlpha) * 127.0f;
    EXPECT_GT(fading, 0.0f);
    EXPECT_LT(fading, 255.0f);
    // A new trick: the fading entry moves to the second row and keeps fading there from its
    // alpha; the top row shows the new one at full alpha.
    wendral->OnPerformed();
    EXPECT_EQ(TextOf(top), u"Wendral");
    EXPECT_EQ(Channel(top, kOverlayAlpha) * 127.0f, 255.0f);
    EXPECT_EQ(TextOf(second), std::u16string(kLongTrickName).substr(0, kHudTrickTextLength - 1));
    EXPECT_TRUE(Running(second, kOverlayAlpha));
    EXPECT_FLOAT_EQ(Channel(second, kOverlayAlpha) * 127.0f, fading);
    // Its fade ends within what was left of it; then it is cleared and leaves the ring.
    HudFrames(fading / 255.0f + 0.1f);
    EXPECT_EQ(huds_[0]->ringCount, 1);
    EXPECT_EQ(TextOf(second), u"");
    EXPECT_EQ(TextOf(top), u"Wendral");
}

// The popup's name is the row's m_Name wherever the type module lays it out: after the picture,
// whose value holds a pointer, it lies at 24 at pointer width 4 and at 40 at width 8, and a
// row's fields may come in any order. A row of the trick without a name is passed over; a
// trick without a row of its own shows an empty name.
struct HudTrickRowCase {
    const char* name;
    const char* rows;
    std::u16string shown;  // the Bounce popup's text
};

void PrintTo(const HudTrickRowCase& c, std::ostream* out)
{
    *out << c.name;
}

class HudTrickRows : public HudRig, public ::testing::WithParamInterface<HudTrickRowCase> {};

TEST_P(HudTrickRows, TheBouncePopupTakesTheNameOfItsFirstNamedRow)
{
    HudTrickNames names;
    OpenTrickTable(GetParam().rows);
    ASSERT_FALSE(HasFatalFailure());
    Open();
    ASSERT_FALSE(HasFatalFailure());
    StartBoth();
    CTrick* bounce = Detector(TrickBounce);
    ASSERT_NE(bounce, nullptr);
    bounce->OnPerformed();
    ASSERT_EQ(huds_[0]->ringCount, 1);
    EXPECT_EQ(TextOf(Text(0, "Trick1")), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HudTrickRows,
    ::testing::Values(
        HudTrickRowCase{"EveryFieldGiven",
                        "row Tricks m_Table \"TricksParameters DataTable\" m_TrickId 2 m_Points 300 m_Gauge 0.5 "
                        "m_Picture trick_picture m_Name hud_trick_names 1 m_Description hud_trick_names 2 m_VideoName bounce\n",
                        u"Wendral"},
        HudTrickRowCase{"NameGivenLast",
                        "row Tricks m_Table \"TricksParameters DataTable\" m_VideoName bounce m_Description hud_trick_names 1 "
                        "m_Picture trick_picture m_TrickId 2 m_Name hud_trick_names 1\n",
                        u"Wendral"},
        HudTrickRowCase{"NamelessRowPassedOver",
                        "row Tricks m_Table \"TricksParameters DataTable\" m_TrickId 2 m_Picture trick_picture\n"
                        "row Tricks m_Table \"TricksParameters DataTable\" m_TrickId 2 m_Name hud_trick_names 1\n",
                        u"Wendral"},
        HudTrickRowCase{"OnlyAnotherTricksRow",
                        "row Tricks m_Table \"TricksParameters DataTable\" m_TrickId 1 m_Picture trick_picture "
                        "m_Name hud_trick_names 1\n",
                        u""}),
    [](const ::testing::TestParamInfo<HudTrickRowCase>& info) { return std::string(info.param.name); });

// A frame of HUDs with full rings, texts shown and popups moving takes nothing from the heap.
TEST_F(HudRig, AFrameAllocatesNothing)
{
    HudTrickNames names;
    OpenTrickTable();
    ASSERT_FALSE(HasFatalFailure());
    Open();
    ASSERT_FALSE(HasFatalFailure());
    StartBoth();
    for (const TrickDefinition* d : {&TrickWendral, &TrickBounce, &TrickWendral})
        Detector(*d)->OnPerformed();
    TakePickup(1);
    ASSERT_EQ(huds_[0]->ringCount, 3);
    HudFrame();
    test_support::ScopedHeap heap(1 << 20, true);
    const uint32_t before = heap.get()->blocksUsed;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        for (int i = 0; i < 400; ++i)
            HudFrame();
    }
    EXPECT_EQ(heap.get()->blocksUsed, before);
    EXPECT_EQ(huds_[0]->ringCount, 0) << "the frames ran the popups out";
}

} // namespace
} // namespace resource_tests
