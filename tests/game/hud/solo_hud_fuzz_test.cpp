// The solo HUDs, the banners and the debug menu under outside input, with fixed seeds: records
// whose counts, targets, trick lists and ids go outside their ranges, text nodes naming the
// wrong nodes, a HUD beside another mode than its own, banner tables and keys that name nothing,
// debug strings of any characters and blanks and any input. Nothing crashes, a shown count
// stays within 0 and the target, a trick name comes from the table, the debug menu's choice
// stays in its list and the next world stays terminated.

#include "game/hud/banners.h"
#include "game/hud/solo_mode_huds.h"
#include "game/menu/debug_menus.h"

#include "../player/player_arena.h"
#include "engine/overlays/overlay_set.h"
#include "framework/base/framework_events.h"
#include "engine/overlays/string_overlay.h"
#include "game/modes/game_start.h"
#include "game/modes/solo_modes.h"
#include "game/player/player_statistics.h"
#include "game/world/game_globals.h"
#include "support/fake_input.h"
#include "support/interpolator_pool.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourStringOverlay;

constexpr int kFuzzSeeds = 24;
constexpr int kFuzzFrames = 20;

struct FuzzHudKind {
    const char* hudClass;
    const char* hudDesigner;
    bool tricks;
};
const FuzzHudKind kFuzzHuds[] = {
    {CGameModeSoloMakeScoreHud::kClassName, "GameModeSoloMakeScoreHud", false},
    {CGameModeSoloMakeFragHud::kClassName, "GameModeSoloMakeFragHud", false},
    {CGameModeSoloCollectPickupHud::kClassName, "GameModeSoloCollectPickupHud", false},
    {CGameModeSoloBreakerHud::kClassName, "GameModeSoloBreakerHud", false},
    {CGameModeSoloSurvivalHud::kClassName, "GameModeSoloSurvivalHud", false},
    {CGameModeSoloTricksHud::kClassName, "GameModeSoloTricksHud", true},
};
struct FuzzModeKind {
    const char* modeClass;
    const char* modeDesigner;
};
const FuzzModeKind kFuzzModes[] = {
    {CWendralGameModeSoloMakeScore::kClassName, "WendralGameModeSoloMakeScore"},
    {CWendralGameModeSoloMakeFrag::kClassName, "WendralGameModeSoloMakeFrag"},
    {CWendralGameModeSoloCollectPickup::kClassName, "WendralGameModeSoloCollectPickup"},
    {CWendralGameModeSoloBreaker::kClassName, "WendralGameModeSoloBreaker"},
    {CWendralGameModeSoloTricks::kClassName, "WendralGameModeSoloTricks"},
};
const int32_t kFuzzWords[] = {0, 1, -1, 3, 8, 9, 25, 26, 1000, -1000, INT_MAX, INT_MIN};
const char* const kFuzzTextNodes[] = {"Progress", "Hud", "HudSet", "Mode", "Nobody"};

std::string FuzzShown(const BehaviourStringOverlay* overlay)
{
    std::string shown;
    for (const char16_t* at = overlay != nullptr ? overlay->Text() : nullptr; at != nullptr && *at != 0; ++at)
        shown += char(*at);
    return shown;
}

NodeRecord FuzzText(const std::string& name)
{
    NodeRecord node;
    node.kind = "stringoverlay";
    node.className = BehaviourStringOverlay::kClassName;
    node.name = name;
    node.transformKind = 1;
    node.behaviourData = [](DesignerDataWriter& d) {
        test_support::WriteStringOverlayData(d, test_support::OverlayRecord{}, test_support::StringOverlayRecord{});
    };
    return node;
}

class HudRecordsFuzz : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CWendralGameModeSoloMakeScore>(CWendralGameModeSoloMakeScore::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloMakeFrag>(CWendralGameModeSoloMakeFrag::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloCollectPickup>(CWendralGameModeSoloCollectPickup::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloBreaker>(CWendralGameModeSoloBreaker::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloTricks>(CWendralGameModeSoloTricks::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloMakeScoreHud>(CGameModeSoloMakeScoreHud::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloMakeFragHud>(CGameModeSoloMakeFragHud::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloCollectPickupHud>(CGameModeSoloCollectPickupHud::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloBreakerHud>(CGameModeSoloBreakerHud::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloSurvivalHud>(CGameModeSoloSurvivalHud::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloTricksHud>(CGameModeSoloTricksHud::kClassName, 0);
        RegisterBehaviourClass<CScrollTextBanner>(CScrollTextBanner::kClassName, 0);
        RegisterBehaviourClass<CDebugWorldSelectionMenu>(CDebugWorldSelectionMenu::kClassName, 0);
        RegisterBehaviourClass<BehaviourOverlaySet>(BehaviourOverlaySet::kClassName, 0);
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        HashBehaviourKindTable();
        savedLevel_ = CurrentSoloLevel;
        savedSetup_ = GameSetup;
        std::memcpy(savedWorld_, NextWorldName, sizeof savedWorld_);
        CreateFrameworkEventSources();
    }
    void TearDown() override
    {
        DestroyFrameworkEventSources();
        CurrentSoloLevel = savedLevel_;
        GameSetup = savedSetup_;
        std::memcpy(NextWorldName, savedWorld_, sizeof savedWorld_);
        PlayerArenaTest::TearDown();
    }
    int32_t Word(std::mt19937& random) { return kFuzzWords[random() % std::size(kFuzzWords)]; }

    test_support::ScopedInterpolatorPool pool_{256};
    GameStartWatch watch_;
    int32_t savedLevel_ = 0;
    GameSetupTables savedSetup_{};
    char savedWorld_[kNextWorldNameLength] = {};
};

class HudRecordsSeeds : public HudRecordsFuzz, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(HudRecordsSeeds, MutatedRecordsStayInsideTheirTables)
{
    {
        std::mt19937 random(GetParam());
        const FuzzHudKind& hudKind = kFuzzHuds[random() % std::size(kFuzzHuds)];
        const FuzzModeKind& modeKind = kFuzzModes[random() % std::size(kFuzzModes)];
        const std::string textNode = kFuzzTextNodes[random() % std::size(kFuzzTextNodes)];
        ArenaRecords records;
        // The mode: a target and a tricks list of any words, its count among them.
        std::vector<std::pair<std::string, int32_t>> fields = {{"m_Target", Word(random)},
                                                               {"m_TrickCount", Word(random)}};
        for (int i = 0; i < kSoloTrickSlots; ++i)
            fields.push_back({"m_Trick" + std::to_string(i), Word(random)});
        NodeRecord mode;
        mode.kind = "refpoint";
        mode.name = "Mode";
        mode.className = modeKind.modeClass;
        mode.transformKind = 1;
        mode.instance = PlayerRecord(modeKind.modeDesigner, "fuzz mode data", int32_t(fields.size()),
                                     [fields](DesignerDataWriter& d) {
                                         for (const auto& f : fields)
                                             d.Int(f.second);
                                     });
        RefdWriter modeRecord(HashName(modeKind.modeDesigner), 0);
        for (const auto& f : fields)
            modeRecord.Field(HashName(f.first.c_str()), kPropInt32);
        NodeRecord set;
        set.kind = "overlayset";
        set.className = BehaviourOverlaySet::kClassName;
        set.name = "HudSet";
        set.transformKind = 1;
        set.allocationFlag = 1;
        set.behaviourData = [](DesignerDataWriter& d) { test_support::WriteOverlaySetData(d, test_support::OverlayRecord{}); };
        set.children.push_back(FuzzText("Progress"));
        NodeRecord hud;
        hud.kind = "refpoint";
        hud.name = "Hud";
        hud.className = hudKind.hudClass;
        hud.transformKind = 1;
        // Half of the time the set is not the first child.
        if (random() % 2 == 0)
            hud.children.push_back(FuzzText("Stray"));
        hud.children.push_back(set);
        hud.instance = PlayerRecord(hudKind.hudDesigner, "fuzz hud data", 1,
                                    [textNode](DesignerDataWriter& d) { d.Hash(HashName(textNode.c_str())).Int(0); });
        // The debug menu: a string of letters and blanks, some runs of blanks.
        std::string worlds;
        const size_t length = random() % 200;
        for (size_t i = 0; i < length; ++i)
            worlds += random() % 4 == 0 ? ' ' : char('a' + random() % 26);
        NodeRecord holder;
        holder.kind = "refpoint";
        holder.name = "Holder";
        holder.transformKind = 1;
        if (random() % 4 != 0)
            holder.children.push_back(FuzzText("Template"));
        NodeRecord menu;
        menu.kind = "refpoint";
        menu.name = "Debug";
        menu.className = CDebugWorldSelectionMenu::kClassName;
        menu.transformKind = 1;
        menu.children.push_back(holder);
        menu.instance = PlayerRecord("DebugWorldSelectionMenu", "fuzz debug data", 1,
                                     [worlds](DesignerDataWriter& d) { d.String(worlds); });
        // The banner: a table and key that name nothing, any flag, any number of children.
        NodeRecord banner;
        banner.kind = "user";
        banner.name = "Banner";
        banner.className = CScrollTextBanner::kClassName;
        banner.transformKind = 1;
        const int children = int(random() % 4);
        for (int i = 0; i < children; ++i)
            banner.children.push_back(FuzzText("BannerText" + std::to_string(i)));
        const uint32_t table = random();
        const uint32_t key = random();
        const int32_t flag = Word(random);
        banner.instance = PlayerRecord("ScrollTextBanner", "fuzz banner data", 4, [table, key, flag](DesignerDataWriter& d) {
            d.Int(flag).Int(flag).Hash(table).Hash(key).Int(flag);
        });
        records.extraNodes = {mode, hud, menu, banner};
        records.extraRecords = {
            {"fuzz mode data", modeRecord.Build()},
            {"fuzz hud data", RefdWriter(HashName(hudKind.hudDesigner), 0).Field(kSoloHudProgressTextKey, kPropNode).Build()},
            {"fuzz debug data",
             RefdWriter(HashName("DebugWorldSelectionMenu"), 0).Field(HashName("m_Worlds"), kPropString, 200).Build()},
            {"fuzz banner data", RefdWriter(HashName("ScrollTextBanner"), 0)
                                     .Field(0x51f44d55, kPropByteBool)
                                     .Field(0xdb2c20bd, kPropEnum)
                                     .Field(kBannerTextKey, kPropAssetAttribute)
                                     .Field(kShowSecondTextKey, kPropByteBool)
                                     .Build()}};
        OpenArena(records);
        if (HasFatalFailure())
            return;
        auto* hudBehaviour = static_cast<CGameModeSoloHud*>(Named("Hud")->GetBehaviour(kBehaviourKindRefPoint));
        auto* debug = static_cast<CDebugWorldSelectionMenu*>(Named("Debug")->GetBehaviour(kBehaviourKindRefPoint));
        ASSERT_TRUE(hudBehaviour != nullptr && hudBehaviour->IsA(CGameModeSoloHud::GetTypeId()));
        ASSERT_TRUE(debug != nullptr && debug->IsA(CDebugWorldSelectionMenu::GetTypeId()));
        watch_.Update(World(), OnlineStartState::kOffline);
        PlayerStatistics* statistics = StatisticsOf(Player());
        for (int frame = 0; frame < kFuzzFrames; ++frame) {
            Player()->score = Word(random);
            if (statistics != nullptr) {
                statistics->block.frags = Word(random);
                statistics->block.pickupsTaken = Word(random);
            }
            test_support::FakeController pad;
            pad.HoldValue(kDebugMenuVerticalChannel, float(int(random() % 3) - 1));
            pad.Hold(kDebugMenuAcceptChannel, random() % 5 == 0);
            debug->ReadInput(&pad);
            StepFrame();
            const int32_t count = int32_t(debug->Entries().size());
            ASSERT_TRUE(count == 0 ? debug->Selected() == 0 : debug->Selected() >= 0 && debug->Selected() < count);
            ASSERT_NE(std::memchr(NextWorldName, 0, sizeof NextWorldName), nullptr) << "the next world is terminated";
        }
        // What the HUD shows: a count within 0 and the target, or a name from the table.
        const std::string shown = FuzzShown(hudBehaviour->Text());
        ASSERT_LT(shown.size(), size_t(kSoloHudTextLength));
        CWendralGameModeSoloGeneric* own = hudBehaviour->Mode();
        if (own != nullptr && !shown.empty() && hudKind.tricks) {
            bool named = false;
            for (int32_t id = 0; id < kSoloHudTrickNameCount; ++id)
                named = named || shown == SoloHudTrickName(id);
            EXPECT_TRUE(named) << shown;
        } else if (own != nullptr && !shown.empty() && !hudKind.tricks &&
                   std::strcmp(hudKind.hudClass, CGameModeSoloSurvivalHud::kClassName) != 0) {
            const size_t slash = shown.find('/');
            ASSERT_NE(slash, std::string::npos) << shown;
            const long long count = std::stoll(shown.substr(0, slash));
            const long long target = std::stoll(shown.substr(slash + 1));
            EXPECT_GE(count, target < 0 ? target : 0) << shown;
            EXPECT_LE(count, target < 0 ? 0 : target) << shown;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, HudRecordsSeeds, ::testing::Range(1u, uint32_t(kFuzzSeeds) + 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

} // namespace
} // namespace resource_tests
