#pragma once
// The level's HUD records as outside input, in the markers' rig (two real players): a solo HUD
// beside any solo mode whose counts, targets, trick lists and ids go outside their ranges, its
// text node naming the wrong node; a banner whose table and key name nothing; the debug menu's
// string of letters and blanks under any input; each player's markers with ranges of 0, below
// 0 or not a number, smallest scales outside 0 to 1, show times of any sign and event names
// empty or filling their field unterminated; a gauge of any measure, maximum and aggregation.
// Then frames with hostile scores and counts. A case fails when a solo HUD shows a count
// outside 0 and the target or a trick name not in the table, the debug menu's choice leaves
// its list, the next world or a marker's event name is not terminated, or an off-screen
// marker's portrait is sized outside 0 and its own scale.

#include "player_markers_rig.h"
#include "engine/overlays/overlay_set.h"
#include "framework/base/framework_events.h"
#include "game/hud/banners.h"
#include "game/hud/solo_mode_huds.h"
#include "game/menu/debug_menus.h"
#include "game/modes/game_start.h"
#include "game/modes/solo_modes.h"
#include "game/objects/gauge.h"
#include "game/player/player_statistics.h"
#include "game/world/game_globals.h"
#include "support/fake_input.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace resource_tests {
namespace hud_records_fuzz {

using namespace player_markers_rig;
using korvex::overlay::BehaviourOverlaySet;

constexpr int kHudFuzzFrames = 20;

struct HudFuzzKind {
    const char* hudClass;
    const char* hudDesigner;
    bool tricks;
};
inline const HudFuzzKind kHudFuzzHuds[] = {
    {CGameModeSoloMakeScoreHud::kClassName, "GameModeSoloMakeScoreHud", false},
    {CGameModeSoloMakeFragHud::kClassName, "GameModeSoloMakeFragHud", false},
    {CGameModeSoloCollectPickupHud::kClassName, "GameModeSoloCollectPickupHud", false},
    {CGameModeSoloBreakerHud::kClassName, "GameModeSoloBreakerHud", false},
    {CGameModeSoloSurvivalHud::kClassName, "GameModeSoloSurvivalHud", false},
    {CGameModeSoloTricksHud::kClassName, "GameModeSoloTricksHud", true},
};
struct HudFuzzModeKind {
    const char* modeClass;
    const char* modeDesigner;
};
inline const HudFuzzModeKind kHudFuzzModes[] = {
    {CWendralGameModeSoloMakeScore::kClassName, "WendralGameModeSoloMakeScore"},
    {CWendralGameModeSoloMakeFrag::kClassName, "WendralGameModeSoloMakeFrag"},
    {CWendralGameModeSoloCollectPickup::kClassName, "WendralGameModeSoloCollectPickup"},
    {CWendralGameModeSoloBreaker::kClassName, "WendralGameModeSoloBreaker"},
    {CWendralGameModeSoloTricks::kClassName, "WendralGameModeSoloTricks"},
};
inline const int32_t kHudFuzzWords[] = {0, 1, -1, 3, 8, 9, 25, 26, 1000, -1000, INT_MAX, INT_MIN};
inline const char* const kHudFuzzTextNodes[] = {"Progress", "Hud", "HudSet", "Mode", "Nobody"};
inline const float kHudFuzzFloats[] = {0.0f,  -0.0f, -1.0f, 1e-30f, 0.5f, 2.0f, 100.0f, 1e30f,
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity()};

inline std::string HudFuzzShown(const BehaviourStringOverlay* overlay)
{
    std::string shown;
    for (const char16_t* at = overlay != nullptr ? overlay->Text() : nullptr; at != nullptr && *at != 0; ++at)
        shown += char(*at);
    return shown;
}

inline NodeRecord HudFuzzText(const std::string& name)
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

class HudRecordsFuzzArena : public MarkerRig {
public:
    // One case of records drawn from the generator; "" when it passed.
    std::string Run(std::mt19937& random)
    {
        const HudFuzzKind& hudKind = kHudFuzzHuds[random() % std::size(kHudFuzzHuds)];
        const HudFuzzModeKind& modeKind = kHudFuzzModes[random() % std::size(kHudFuzzModes)];
        const std::string textNode = kHudFuzzTextNodes[random() % std::size(kHudFuzzTextNodes)];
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
        set.children.push_back(HudFuzzText("Progress"));
        NodeRecord hud;
        hud.kind = "refpoint";
        hud.name = "Hud";
        hud.className = hudKind.hudClass;
        hud.transformKind = 1;
        // Half of the time the set is not the first child.
        if (random() % 2 == 0)
            hud.children.push_back(HudFuzzText("Stray"));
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
            holder.children.push_back(HudFuzzText("Template"));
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
            banner.children.push_back(HudFuzzText("BannerText" + std::to_string(i)));
        const uint32_t table = random();
        const uint32_t key = random();
        const int32_t flag = Word(random);
        banner.instance = PlayerRecord("ScrollTextBanner", "fuzz banner data", 4, [table, key, flag](DesignerDataWriter& d) {
            d.Int(flag).Int(flag).Hash(table).Hash(key).Int(flag);
        });
        // The gauge: any measure, maximum and aggregation, its bar there or not.
        const int32_t measure = Word(random);
        const int32_t maximum = Word(random);
        const int32_t aggregation = Word(random);
        NodeRecord gaugeNode = PlayerProp("Gauge", CGauge::kClassName, 500.0f, 900.0f);
        gaugeNode.instance = PlayerRecord(kGaugeClass, "fuzz gauge data", 3, [=](DesignerDataWriter& d) {
            d.Int(measure).Int(maximum).Int(aggregation);
        });
        if (random() % 4 != 0) {
            NodeRecord frame;
            frame.kind = "refpoint";
            frame.name = "GaugeFrame";
            frame.transformKind = 1;
            frame.children.push_back(HudPart("GaugeBar", false, 20.0f));
            gaugeNode.children.push_back(frame);
        }
        // Each player's markers of damaged values.
        for (int p = 0; p < 2; ++p) {
            MarkerSettings markers;
            markers.showEvent = EventName(random);
            markers.hideEvent = EventName(random);
            markers.showTime = random() % 3 == 0 ? kMarkerShowUntilHidden : Float(random);
            markers.rangeAbove = Float(random);
            markers.rangeOther = Float(random);
            markers.minimumScale = Float(random);
            records.playerChildren.push_back(MarkerNodes(p, markers));
        }
        for (auto& entry : MarkerRecordClasses())
            records.extraRecords.push_back(entry);
        records.extraNodes = {mode, hud, menu, banner, gaugeNode};
        const std::vector<std::pair<std::string, std::vector<uint8_t>>> own = {
            {"fuzz mode data", modeRecord.Build()},
            {"fuzz hud data", RefdWriter(HashName(hudKind.hudDesigner), 0).Field(kSoloHudProgressTextKey, kPropNode).Build()},
            {"fuzz debug data",
             RefdWriter(HashName("DebugWorldSelectionMenu"), 0).Field(HashName("m_Worlds"), kPropString, 200).Build()},
            {"fuzz banner data", RefdWriter(HashName("ScrollTextBanner"), 0)
                                     .Field(0x51f44d55, kPropByteBool)
                                     .Field(0xdb2c20bd, kPropEnum)
                                     .Field(kBannerTextKey, kPropAssetAttribute)
                                     .Field(kShowSecondTextKey, kPropByteBool)
                                     .Build()},
            {"fuzz gauge data", RefdWriter(HashName(kGaugeClass), 0)
                                    .Field(kGaugeMeasureKey, kPropEnum)
                                    .Field(kGaugeMaximumKey, kPropInt32)
                                    .Field(kGaugeAggregationKey, kPropEnum)
                                    .Build()},
            {"hud data", HudRecordClass()}};
        records.extraRecords.insert(records.extraRecords.end(), own.begin(), own.end());
        OpenRig(records);
        if (HasFatalFailure() || World() == nullptr)
            return "the level did not load";
        auto* hudBehaviour = BehaviourOf<CGameModeSoloHud>("Hud", kBehaviourKindRefPoint);
        auto* debug = BehaviourOf<CDebugWorldSelectionMenu>("Debug", kBehaviourKindRefPoint);
        auto* gauge = BehaviourOf<CGauge>("Gauge", kBehaviourKindProp);
        if (hudBehaviour == nullptr || debug == nullptr || gauge == nullptr)
            return "a HUD, the debug menu or the gauge was not built";
        watch_.Update(World(), OnlineStartState::kOffline);
        // A camera far to the right, so that the off-screen markers place themselves.
        MakeCamera(20000.0f, 500.0f, 1000.0f, 90.0f, 60.0f);
        g_currentCamera = camera_;
        for (CWendralPlayer* p : {player_, other_}) {
            p->active = 1;
            PlayerValueBlock lead{p->node, Word(random)};
            PostGameEvent(random() % 2 == 0 ? "OnLeadTaken" : "OnBecameFirst", nullptr, &lead);
        }
        PlayerStatistics* statistics = StatisticsOf(Player());
        for (int frame = 0; frame < kHudFuzzFrames; ++frame) {
            Player()->score = Word(random);
            other_->score = Word(random);
            if (statistics != nullptr) {
                statistics->block.frags = Word(random);
                statistics->block.pickupsTaken = Word(random);
            }
            PostGameEvent("OnPlayerScoreUpdate", nullptr, &Player()->scoreBlock);
            if (random() % 3 == 0) {
                TrickEventData trick;
                trick.playerNode = other_->node;
                PostGameEvent("OnPlayerTrick", nullptr, &trick);
            }
            test_support::FakeController pad;
            pad.HoldValue(kDebugMenuVerticalChannel, float(int(random() % 3) - 1));
            pad.Hold(kDebugMenuAcceptChannel, random() % 5 == 0);
            debug->ReadInput(&pad);
            StepFrame();
            for (int p = 0; p < 2; ++p) {
                Marker<CPlayerInGameGuiOutOfScreen>(p, "Off")->OnSectorUpdate();
                Marker<CPlayerInGameGuiTriggered>(p, "Lead")->OnSectorUpdate();
            }
            const int32_t count = int32_t(debug->Entries().size());
            if (count == 0 ? debug->Selected() != 0 : debug->Selected() < 0 || debug->Selected() >= count)
                return "the debug menu's choice " + std::to_string(debug->Selected()) + " of " + std::to_string(count);
            if (std::memchr(NextWorldName, 0, sizeof NextWorldName) == nullptr)
                return "the next world is not terminated";
            const std::string markerFault = MarkersFault();
            if (!markerFault.empty())
                return markerFault + " at frame " + std::to_string(frame);
        }
        if (gauge->measure == kGaugeTricks && gauge->value != 0 && gauge->value > gauge->maximum)
            return "the gauge counts " + std::to_string(gauge->value) + " tricks past " + std::to_string(gauge->maximum);
        return HudFault(*hudBehaviour, hudKind);
    }

protected:
    void SetUp() override
    {
        MarkerRig::SetUp();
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
        RegisterBehaviourClass<CGauge>(CGauge::kClassName, 0);
        HashBehaviourKindTable();
        savedLevel_ = CurrentSoloLevel;
        std::memcpy(savedWorld_, NextWorldName, sizeof savedWorld_);
        CreateFrameworkEventSources();
    }
    void TearDown() override
    {
        DestroyFrameworkEventSources();
        MarkerRig::TearDown();
        CurrentSoloLevel = savedLevel_;
        std::memcpy(NextWorldName, savedWorld_, sizeof savedWorld_);
    }

private:
    static int32_t Word(std::mt19937& random) { return kHudFuzzWords[random() % std::size(kHudFuzzWords)]; }
    static float Float(std::mt19937& random) { return kHudFuzzFloats[random() % std::size(kHudFuzzFloats)]; }
    // Empty, the rig's own, or filling the field with no room for its end.
    static std::string EventName(std::mt19937& random)
    {
        switch (random() % 3) {
        case 0:
            return "";
        case 1:
            return "OnLeadTaken";
        default:
            return std::string(size_t(kMarkerEventNameSize) + random() % 8, 'E');
        }
    }
    template <class T>
    T* BehaviourOf(const char* name, int kind) const
    {
        CQWorldNode* node = Named(name);
        CQBehaviour* b = node != nullptr ? node->GetBehaviour(kind) : nullptr;
        return b != nullptr && b->IsA(T::GetTypeId()) ? static_cast<T*>(b) : nullptr;
    }
    std::string MarkersFault() const
    {
        for (int p = 0; p < 2; ++p) {
            const auto* lead = Marker<CPlayerInGameGuiTriggered>(p, "Lead");
            if (lead != nullptr && std::memchr(lead->showEvent, 0, sizeof lead->showEvent) == nullptr)
                return "a triggered marker's event name is not terminated";
            const auto* off = Marker<CPlayerInGameGuiOutOfScreen>(p, "Off");
            if (off == nullptr || off->portrait == nullptr)
                continue;
            const Vector3 scale = NodeScale(std::to_string(p) + "Portrait");
            for (float s : {scale.x, scale.y})
                if (!(s >= 0.0f && s <= std::fabs(std::max(off->portrait->xScale, off->portrait->yScale))))
                    return "an off-screen portrait sized " + std::to_string(s);
        }
        return "";
    }
    // What the HUD shows: a count within 0 and the target, or a name from the table.
    static std::string HudFault(const CGameModeSoloHud& hud, const HudFuzzKind& kind)
    {
        const std::string shown = HudFuzzShown(hud.Text());
        if (shown.size() >= size_t(kSoloHudTextLength))
            return "the HUD's text runs past its room: " + shown;
        if (hud.Mode() == nullptr || shown.empty())
            return "";
        if (kind.tricks) {
            for (int32_t id = 0; id < kSoloHudTrickNameCount; ++id)
                if (shown == SoloHudTrickName(id))
                    return "";
            return "the tricks HUD shows a name not in its table: " + shown;
        }
        if (std::strcmp(kind.hudClass, CGameModeSoloSurvivalHud::kClassName) == 0)
            return "";
        const size_t slash = shown.find('/');
        if (slash == std::string::npos)
            return "a count HUD shows no count: " + shown;
        const long long count = std::stoll(shown.substr(0, slash));
        const long long target = std::stoll(shown.substr(slash + 1));
        if (count < (target < 0 ? target : 0) || count > (target < 0 ? 0 : target))
            return "a count HUD shows " + shown;
        return "";
    }

    GameStartWatch watch_;
    int32_t savedLevel_ = 0;
    char savedWorld_[kNextWorldNameLength] = {};
};

// One case in its own level; the type modules go with it, as the other arena cases leave them.
inline std::string RunHudRecordsCase(std::mt19937& random)
{
    HudRecordsFuzzArena arena;
    arena.Begin();
    const std::string fault = arena.Run(random);
    arena.End();
    return fault;
}

} // namespace hud_records_fuzz
} // namespace resource_tests
