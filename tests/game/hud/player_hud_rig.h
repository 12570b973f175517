#pragma once
// The player HUD's rig: the trick rig's arena (two real players) with two HUDs of player
// indices 0 and 1 whose overlays are children of their nodes ("H0Score", "H1Trick2", ...), two
// pickups of kinds 1 and 2, a bare "Looks" node, and optionally a node of a game mode's class;
// a "Global" world with the trick table whose names a string table found through the menus'
// hooks gives. The tests, the fuzz case and the benchmark drive it.

#include "../player/trick_rig.h"
#include "engine/features/feature_nodes.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/resources/small_resources.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/menu_user_hooks.h"
#include "game/hud/player_hud.h"
#include "game/objects/level_interactives.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/player_statistics.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_globals.h"
#include "support/entity_class_support.h"
#include "support/interpolator_pool.h"
#include "support/package_writer.h"
#include "support/world_writer.h"

#include <memory>
#include <string>
#include <vector>

namespace resource_tests {
namespace player_hud_rig {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using namespace trick_rig;

// The overlays of one HUD by their part names.
inline const char* const kTextParts[] = {"Trick1", "Trick2", "Trick3", "Score", "Lives", "Frags",
                                  "Points1", "Points2", "Points3", "Points4", "ChainText", "Count"};
inline const char* const kPictureParts[] = {"Panel", "Template", "ChainIcon", "Portrait"};
constexpr float kChainIconY = 600.0f;
constexpr float kChainIconHeight = 40.0f;

inline NodeRecord HudPart(const std::string& name, bool text, float y)
{
    NodeRecord node;
    node.kind = text ? "stringoverlay" : "textureoverlay";
    node.className = text ? BehaviourStringOverlay::kClassName : BehaviourTextureOverlay::kClassName;
    node.name = name;
    node.transformKind = 1;
    node.position[1] = y;
    test_support::OverlayRecord overlay;
    overlay.width = 40.0f;
    overlay.height = kChainIconHeight;
    if (text)
        node.behaviourData = [overlay](DesignerDataWriter& d) {
            test_support::WriteStringOverlayData(d, overlay, test_support::StringOverlayRecord{});
        };
    else
        node.behaviourData = [overlay](DesignerDataWriter& d) {
            test_support::WriteTextureOverlayData(d, overlay, test_support::TextureOverlayRecord{});
        };
    return node;
}

// A HUD node of the index with its overlays as children, named "<prefix><part>".
// The template may name another node (its name).
inline NodeRecord HudNode(const std::string& prefix, int8_t index, const std::string& templateNode = "")
{
    NodeRecord hud;
    hud.kind = "refpoint";
    hud.className = CPlayerHud::kClassName;
    hud.name = prefix + "Hud";
    hud.transformKind = 1;
    int row = 0;
    for (const char* part : kTextParts)
        hud.children.push_back(HudPart(prefix + part, true, 100.0f + 40.0f * float(row++)));
    for (const char* part : kPictureParts)
        hud.children.push_back(HudPart(prefix + part, false, std::string(part) == "ChainIcon" ? kChainIconY : 50.0f));
    hud.instance = PlayerRecord(kPlayerHudClass, "hud data", 21, [prefix, index, templateNode](DesignerDataWriter& d) {
        auto node = [&](const char* part) {
            const std::string name = std::string(part) == "Template" && !templateNode.empty() ? templateNode : prefix + part;
            d.Hash(HashName(name.c_str())).Int(0);
        };
        d.Int8(index);
        node("Trick1");
        node("Trick2");
        node("Trick3");
        d.Float(2.0f).Float(3.0f).Float(1.0f).Float(0.25f);
        for (const char* part : {"Score", "Lives", "Frags", "Panel", "Points1", "Points2", "Points3", "Points4",
                                 "Template", "ChainIcon", "ChainText", "Portrait", "Count"})
            node(part);
    });
    return hud;
}

inline std::vector<uint8_t> HudRecordClass()
{
    RefdWriter fields(HashName(kPlayerHudClass), 0);
    fields.Field(kHudPlayerIndexKey, kPropInt8);
    for (uint32_t key : kHudTrickTextKeys)
        fields.Field(key, kPropNode);
    for (uint32_t key : {kHudTrickDisplayTimeKey, kHudTrickStartScaleKey, kHudTrickFadeTimeKey, kHudTrickSlideTimeKey})
        fields.Field(key, kPropFloat);
    for (uint32_t key : {kHudScoreTextKey, kHudLivesTextKey, kHudFragsTextKey, kHudFragsPanelKey, kHudPointsPopupKeys[0],
                         kHudPointsPopupKeys[1], kHudPointsPopupKeys[2], kHudPointsPopupKeys[3],
                         kHudPickupIconTemplateKey, kHudChainIconKey, kHudChainTextKey, kHudPortraitKey,
                         kHudPickupCountTextKey})
        fields.Field(key, kPropNode);
    return fields.Build();
}

inline std::u16string TextOf(const BehaviourStringOverlay* overlay)
{
    std::u16string shown;
    for (const char16_t* at = overlay != nullptr ? overlay->Text() : nullptr; at != nullptr && *at != 0; ++at)
        shown += *at;
    return shown;
}

inline bool Running(const BehaviourOverlay* overlay, OverlayChannel channel)
{
    return overlay->channels.channel[channel].interpolator != kNoInterpolator;
}

inline float Channel(const BehaviourOverlay* overlay, OverlayChannel channel)
{
    return overlay->channels.channel[channel].value;
}

// A field of a record by its key, where this program's layout put it.
template <class T>
inline T* HudFieldIn(CQEntityClass* record, uint32_t key)
{
    PropertyRef ref = PropertyRef::Init();
    if (record == nullptr || record->FindProperty(key, &ref) == 0 || ref.address == nullptr || ref.type.size < sizeof(T))
        return nullptr;
    return static_cast<T*>(ref.address);
}

// The trick names' table, found by its name's hash through the menus' hooks.
constexpr char kHudTrickNames[] = "hud_trick_names";
inline const char16_t kLongTrickName[] = u"A trick name of more than thirty-two letters";
class HudTrickNames : public MenuUserHooks {
public:
    HudTrickNames()
        : bytes_(test_support::StringTableRecord({{1, u"Wendral", "wendral", {}}, {2, kLongTrickName, "long", {}}})),
          table_(new StringTableResource(0, HashName(kHudTrickNames))), previous_(SetMenuUserHooks(this))
    {
        made_ = FixupStringTableResource(nullptr, "", HashName(kHudTrickNames), nullptr, bytes_.data(), uint32_t(bytes_.size()));
        table_->table = reinterpret_cast<StringTableData*>(made_);
    }
    ~HudTrickNames() override
    {
        SetMenuUserHooks(previous_);
        table_->table = nullptr;
        table_->Release();
        if (made_ != nullptr)
            bkFreeResource(made_);
    }
    CQResource* StringTable(uint32_t nameHash) override { return nameHash == HashName(kHudTrickNames) ? table_ : nullptr; }

private:
    test_support::Bytes bytes_;
    StringTableResource* table_;
    MenuUserHooks* previous_;
    bkResource* made_ = nullptr;
};

// The "Global" world's trick table in the world writer's text, its rows laid out by the game's
// type module as the program reads them: the tricks of ids 1 (Wendral) and 2 (Bounce), the
// Wendral row twice, the first naming string 1.
inline const char kHudTrickTableRows[] =
    "row Tricks m_Table \"TricksParameters DataTable\" m_TrickId 1 m_Name hud_trick_names 1\n"
    "row Tricks m_Table \"TricksParameters DataTable\" m_TrickId 2 m_Name hud_trick_names 2\n"
    "row Tricks m_Table \"TricksParameters DataTable\" m_TrickId 1 m_Name hud_trick_names 2\n";

inline std::string HudTrickGlobalText(const std::string& rows)
{
    return "sector World\n"
           "node - dummy Tricks\n"
           "record Tricks \"TricksParameters EC\"\n" +
           rows;
}

class HudRig : public TrickRig {
public:
    // Driven outside GoogleTest (the fuzz and the benchmark).
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }

protected:
    void SetUp() override
    {
        TrickRig::SetUp();
        // The game's designer classes, as the game registers them: records compile onto them.
        RegisterGameTypeModule();
        RegisterBehaviourClass<CPickUp>(CPickUp::kClassName, 0);
        RegisterBehaviourClass<CPlayerHud>(CPlayerHud::kClassName, 0);
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        RegisterBehaviourClass<BehaviourTextureOverlay>(BehaviourTextureOverlay::kClassName, 0);
        HashBehaviourKindTable();
        savedFromLevelSelection_ = StartedFromLevelSelection;
        savedSetup_ = GameSetup;
        savedSwitches_ = GetFrameworkDebugSettings()->switches;
        GetFrameworkDebugSettings()->switches &= uint16_t(~kDebugSwitchSkipFrontEnd);
        StartedFromLevelSelection = false;
        ResetGameSetup();
    }
    void TearDown() override
    {
        if (global_ != nullptr)
            Remove(global_);
        global_ = nullptr;
        // The records' memory is counted by the arena's own check.
        looksRecord_.reset();
        resourcesRecord_.reset();
        TrickRig::TearDown();
        StartedFromLevelSelection = savedFromLevelSelection_;
        GameSetup = savedSetup_;
        GetFrameworkDebugSettings()->switches = savedSwitches_;
    }
    // The Global world with the trick table's rows (row statements of the node "Tricks"),
    // before the arena.
    void OpenTrickTable(const std::string& rows = kHudTrickTableRows)
    {
        test_support::TextWorld written;
        std::string error;
        const test_support::StringCountLookup savedCounts = test_support::CurrentStringCountLookup();
        test_support::SetStringCountLookup(&GameDesignerFieldCount);
        const bool made = test_support::WriteWorldFromText(HudTrickGlobalText(rows), true, &written, &error);
        test_support::SetStringCountLookup(savedCounts);
        ASSERT_TRUE(made) << error;
        AddWorldFile("global", written.world);
        loader_->files[test_support::WorldReferencePackageName("", "global")] =
            test_support::TextWorldReferencePackage(written);
        global_ = OpenWorld(nullptr, 0, "Global", nullptr, kWorldOpenBootSetting);
        ASSERT_NE(global_, nullptr);
        ASSERT_TRUE(RunUntil([&] { return global_->LoadState() == kWorldLoadRunning; }));
    }
    // The arena with both HUDs, the pickups and, when named, a node of the mode's class.
    // The HUD nodes given take the place of the two plain ones (they keep their names).
    void Open(const std::string& modeClass = "", const std::vector<NodeRecord>& hudNodes = {})
    {
        ArenaRecords records;
        if (hudNodes.empty()) {
            records.extraNodes.push_back(HudNode("H0", 0));
            records.extraNodes.push_back(HudNode("H1", 1));
        } else {
            for (const NodeRecord& hud : hudNodes)
                records.extraNodes.push_back(hud);
        }
        for (int kind = 1; kind <= 2; ++kind) {
            NodeRecord pick = PlayerProp("Pick" + std::to_string(kind), "CPickUp", 300.0f * float(kind), 1000.0f);
            pick.instance = PlayerRecord("PickUp", "hud pickup data", 2,
                                         [kind](DesignerDataWriter& d) { d.Int(kind).Float(0.5f); });
            records.extraNodes.push_back(pick);
        }
        records.extraRecords = {{"hud data", HudRecordClass()},
                                {"hud pickup data", RefdWriter(HashName("PickUp"), 0)
                                                        .Field(HashName("m_Kind"), kPropInt32)
                                                        .Field(HashName("m_RespawnDelay"), kPropFloat)
                                                        .Build()}};
        NodeRecord looks;
        looks.kind = "refpoint";
        looks.name = "Looks";
        looks.transformKind = 1;
        records.extraNodes.push_back(looks);
        if (!modeClass.empty()) {
            NodeRecord mode;
            mode.kind = "refpoint";
            mode.name = "Mode";
            mode.transformKind = 1;
            mode.instance = PlayerRecord(modeClass, "mode data", 1, [](DesignerDataWriter& d) { d.Int(1); });
            records.extraNodes.push_back(mode);
            records.extraRecords.push_back(
                {"mode data", RefdWriter(HashName(modeClass.c_str()), 0).Field(HashName("m_Criterion"), kPropEnum).Build()});
        }
        OpenRig(records);
        if (HasFatalFailure())
            return;
        for (int h = 0; h < 2; ++h) {
            CQWorldNode* node = Named(h == 0 ? "H0Hud" : "H1Hud");
            ASSERT_NE(node, nullptr);
            CQBehaviour* behaviour = node->GetBehaviour(kBehaviourKindRefPoint);
            ASSERT_TRUE(behaviour != nullptr && behaviour->IsA(CPlayerHud::GetTypeId()));
            huds_[h] = static_cast<CPlayerHud*>(behaviour);
            ASSERT_TRUE(huds_[h]->ready);
        }
        for (int kind = 1; kind <= 2; ++kind)
            picks_[kind] = static_cast<CPickUp*>(Named(("Pick" + std::to_string(kind)).c_str())->GetBehaviour(kBehaviourKindProp));
    }
public:
    BehaviourStringOverlay* Text(int hud, const char* part) const
    {
        return CPlayerHud::TextAt(Named((std::string(hud == 0 ? "H0" : "H1") + part).c_str()));
    }
    BehaviourTextureOverlay* Picture(int hud, const char* part) const
    {
        return CPlayerHud::PictureAt(Named((std::string(hud == 0 ? "H0" : "H1") + part).c_str()));
    }
    bool Shown(int hud, const char* part) const
    {
        CQWorldNode* node = Named((std::string(hud == 0 ? "H0" : "H1") + part).c_str());
        return node != nullptr && (node->Flags() & kNodeShown) != 0;
    }
    // A multiplayer start of two local players, each HUD laid out.
    void StartBoth()
    {
        SetLocalUserSlot(0, 0);
        SetLocalUserSlot(1, 1);
        start_.playerCount = 2;
        PostGameEvent("OnGameStart", nullptr, &start_);
    }
    // One frame as the HUD's overlay set runs it: the overlays' tweens, then the HUD.
    void HudFrame()
    {
        for (CPlayerHud* hud : huds_) {
            for (BehaviourOverlay* o : {static_cast<BehaviourOverlay*>(hud->iconTemplate)})
                if (o != nullptr)
                    o->Refresh();
            for (BehaviourTextureOverlay* icon : hud->icons)
                if (icon != nullptr)
                    icon->Refresh();
        }
        for (int h = 0; h < 2; ++h) {
            for (const char* part : kTextParts)
                if (BehaviourOverlay* o = Text(h, part))
                    o->Refresh();
            for (const char* part : kPictureParts)
                if (BehaviourOverlay* o = Picture(h, part))
                    o->Refresh();
            huds_[h]->OnSectorUpdate();
        }
    }
    void HudFrames(float seconds)
    {
        for (float t = 0.0f; t < seconds; t += timedelta)
            HudFrame();
    }
    // The player takes the pickup as its collision response does: the statistics, then the event.
    void TakePickup(int kind)
    {
        PlayerMessage_PickedUp picked;
        picked.pickUp = picks_[kind];
        player_->Post(&picked);
        PostGameEvent("OnPlayerPickupCountUpdate", nullptr, &player_->pickupBlock);
    }
    CTrick* Detector(const TrickDefinition& definition) const
    {
        for (CTrick* trick : list_->slots)
            if (trick != nullptr && trick->GetDefinition() == &definition)
                return trick;
        return nullptr;
    }

    test_support::ScopedInterpolatorPool pool_{512};
    CQMode_World* global_ = nullptr;
    CPlayerHud* huds_[2] = {};
    CPickUp* picks_[3] = {};
    GameStartRecord start_;
    std::unique_ptr<test_support::TestEntityClassResource> looksRecord_;
    std::unique_ptr<test_support::TestEntityClassResource> resourcesRecord_;
    bool savedFromLevelSelection_ = false;
    GameSetupTables savedSetup_ = {};
    uint16_t savedSwitches_ = 0;
};

} // namespace player_hud_rig
} // namespace resource_tests
