// The front-end and common game worlds the build writes from content/worlds, loaded through
// the real mode stack and package handler from the program's packages folder with the game's
// classes: the menu sound manager's cues name emitters of the game world's own tones, and the
// front end's world holds its targets, its camera and its backdrop. With the worlds a level
// runs beside (the Global world, the Game mode's) the default arena's four HUDs follow player
// indices 0 to 3 with their overlays resolved, and a game start lays out as many of them as the
// start says (one in a solo game started from the level selection), each taking its
// character's looks.

#include "../../engine/world/world_modes_fixture.h"
#include "../world/built_worlds.h"

#include "engine/behaviours/camera_behaviour.h"
#include "engine/core/camera.h"
#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/resource_creator.h"
#include "engine/resources/asset_creators.h"
#include "engine/startup/resource_types.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_creation.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_settings.h"
#include "game/hud/player_hud.h"
#include "game/objects/menu_sound_manager.h"
#include "game/objects/sound_emitters.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/designer_values.h"
#include "game/world/game_records.h"
#include "platform/kernel/base/name_hash.h"
#include "support/entity_class_support.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/process.h"
#include "support/refd_writer.h"
#include "support/temp_folder.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

constexpr char kBuiltGameWorld[] = "w_GameCommonWendral";
constexpr int kBuiltHudCount = 4;
// The character looks' colours as the world gives them, on the overlays' 0-127 scale.
constexpr uint8_t kBuiltLooks[kBuiltHudCount][4] = {
    {127, 24, 24, 127}, {24, 48, 127, 127}, {24, 110, 32, 127}, {127, 110, 16, 127}};

test_support::Bytes BuiltPackage(const std::string& name)
{
    const std::string text = test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\" + name + ".pc");
    return test_support::Bytes(text.begin(), text.end());
}

std::string Indexed(const char* part, int index)
{
    return part + std::to_string(index);
}

class BuiltGameWorld : public WorldModesTest {
protected:
    void SetUp() override
    {
        WorldModesTest::SetUp();
        classes_ = std::make_unique<test_support::OwnBehaviourTable>(32);
        InstallEntityClassResourceHandlers();
        // The texture creator the looks' and icons' Assets name, in a registry of the test's own.
        ownsCreators_ = !AssetCreatorRegistryExists();
        if (ownsCreators_) {
            CreateAssetCreatorRegistry();
            RegisterResourceType(kAssetTypeTexture, CreateTextureAsset);
        }
        RegisterGameTypeModule();
        RegisterGameEvents();
        RegisterBehaviourClass<CPlayerHud>(CPlayerHud::kClassName, 0);
        RegisterBehaviourClass<BehaviourOverlaySet>(BehaviourOverlaySet::kClassName, 0);
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        RegisterBehaviourClass<BehaviourTextureOverlay>(BehaviourTextureOverlay::kClassName, 0);
        RegisterBehaviourClass<CWendralSoundEmitter>(CWendralSoundEmitter::kClassName, 0);
        RegisterBehaviourClass<CWendralMasterSoundManagerInGame>(CWendralMasterSoundManagerInGame::kClassName, 0);
        RegisterBehaviourClass<CWendralGuiSoundManager>(CWendralGuiSoundManager::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourCamera>(CQBehaviourCamera::kClassName, 0);
        HashBehaviourKindTable();
        savedSwitches_ = GetFrameworkDebugSettings()->switches;
        savedFromLevelSelection_ = StartedFromLevelSelection;
    }
    void TearDown() override
    {
        if (world_ != nullptr) {
            Remove(world_);
            world_->Release();
            world_ = nullptr;
        }
        SetInGameSoundManager(nullptr);
        ForgetNoInGameSoundManagerReports();
        GetFrameworkDebugSettings()->switches = savedSwitches_;
        StartedFromLevelSelection = savedFromLevelSelection_;
        UnregisterGameEvents();
        ClearTypeModules();
        classes_.reset();
        WorldModesTest::TearDown();
        RemoveEntityClassResourceHandlers();
        if (ownsCreators_)
            DeleteAssetCreatorRegistry();
    }
    // The built world's two packages under the names the world asks for, then the world
    // opened as the program opens a mode's world and run until it runs.
    bool Open(const char* name = kBuiltGameWorld)
    {
        const test_support::Bytes world = BuiltPackage(test_support::WorldPackageName("", name));
        const test_support::Bytes references = BuiltPackage(test_support::WorldReferencePackageName("", name));
        if (world.empty() || references.empty()) {
            ADD_FAILURE() << "the build wrote no packages for " << name;
            return false;
        }
        loader_->files[test_support::WorldPackageName("", name)] = world;
        loader_->files[test_support::WorldReferencePackageName("", name)] = references;
        world_ = OpenWorld(nullptr, 0, name, nullptr, kWorldOpenBootSetting);
        if (world_ == nullptr)
            return false;
        world_->AddRef();
        return RunUntil([&] { return world_->LoadState() == kWorldLoadRunning || world_->LoadState() == kWorldLoadStopped; }) &&
               world_->LoadState() == kWorldLoadRunning;
    }
    CQWorldNode* Node(const std::string& name) const { return world_->FindNodeByHash(HashName(name.c_str())); }
    CQMode_World* world_ = nullptr;
    std::unique_ptr<test_support::OwnBehaviourTable> classes_;
    test_support::ScopedInterpolatorPool pool_{256};
    bool ownsCreators_ = false;
    uint16_t savedSwitches_ = 0;
    bool savedFromLevelSelection_ = false;
};

// The level's HUDs, in the default arena beside the Global and the Game mode's worlds, which
// hold the characters that name the HUD looks and the looks' textures.
class BuiltLevelHuds : public default_arena::BuiltWorldsTest {
protected:
    void SetUp() override
    {
        BuiltWorldsTest::SetUp();
        OpenAll();
    }
    void TearDown() override
    {
        for (CQEntityClass* record : resources_)
            record->Release();
        resources_.clear();
        looksRecord_.reset();
        BuiltWorldsTest::TearDown();
    }
    CQWorldNode* Node(const std::string& name) const { return world_->FindNodeByHash(HashName(name.c_str())); }
    CPlayerHud* Hud(int index) const
    {
        CQWorldNode* node = Node(Indexed("Hud", index));
        CQBehaviour* first = node != nullptr ? node->GetBehaviourAt(0) : nullptr;
        return first != nullptr && first->IsA(CPlayerHud::GetTypeId()) ? static_cast<CPlayerHud*>(first) : nullptr;
    }
    static bool Shown(const CQWorldNode* node) { return node != nullptr && (node->Flags() & kNodeShown) != 0; }
    // A character's resources as a game start hands them over: the first node reference names
    // the HUD looks node of the world.
    CQEntityClass* CharacterResources(int index)
    {
        const uint32_t resourcesClass = HashName("PlayerResources");
        const uint32_t looksKey = HashName("m_HudResource");
        const TypeDescriptor* type = FindTypeDescriptor(resourcesClass, nullptr);
        if (type == nullptr) {
            ADD_FAILURE() << "the game registers no PlayerResources class";
            return nullptr;
        }
        if (looksRecord_ == nullptr)
            looksRecord_ = std::make_unique<test_support::TestEntityClassResource>(
                RefdWriter(resourcesClass, 0).Field(looksKey, kPropNode).Build(), HashName("built hud looks"));
        CQEntityClass* record = looksRecord_->NewInstance(*type);
        if (record == nullptr)
            return nullptr;
        PropertyRef ref = PropertyRef::Init();
        if (record->FindProperty(looksKey, &ref) != 0)
            PointNodeValueAt(static_cast<NodeValue*>(ref.address), Node(Indexed("HudLooks", index)));
        resources_.push_back(record);
        return record;
    }

    std::unique_ptr<test_support::TestEntityClassResource> looksRecord_;
    std::vector<CQEntityClass*> resources_;
};

TEST_F(BuiltLevelHuds, EachHudFollowsItsPlayerIndexWithItsOverlaysAndIconsInPlace)
{
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < kBuiltHudCount; ++i) {
        SCOPED_TRACE(i);
        CPlayerHud* hud = Hud(i);
        ASSERT_NE(hud, nullptr);
        EXPECT_EQ(hud->data.playerIndex, i);
        const struct {
            CQWorldNode* resolved;
            const char* part;
        } parts[] = {{hud->data.scoreText, "Score"},       {hud->data.livesText, "Lives"},
                     {hud->data.fragsText, "Frags"},       {hud->data.fragsPanel, "FragsPanel"},
                     {hud->data.portrait, "Portrait"},     {hud->data.chainIcon, "ChainIcon"},
                     {hud->data.chainText, "ChainText"},   {hud->data.pickupCountText, "Pickups"},
                     {hud->data.pickupIconTemplate, "PickupIcon"}};
        for (const auto& part : parts)
            EXPECT_EQ(part.resolved, Node(Indexed(part.part, i))) << part.part;
        for (int t = 0; t < 3; ++t)
            EXPECT_EQ(hud->data.trickText[t], Node(Indexed(Indexed("Trick", i).c_str(), t + 1))) << "trick row " << t;
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(hud->data.pointsPopup[p], Node(Indexed(Indexed("Points", i).c_str(), p + 1))) << "points popup " << p;
        for (CQWorldNode* text : {hud->data.scoreText, hud->data.livesText})
            ASSERT_NE(text != nullptr ? text->GetBehaviour(kBehaviourKindOverlay) : nullptr, nullptr);
        EXPECT_FALSE(Shown(hud->node)) << "hidden until a game start lays it out";
    }
}

struct BuiltStartCase {
    const char* name;
    bool skipFrontEnd;
    bool fromLevelSelection;
    int32_t players;
    std::array<bool, kBuiltHudCount> laidOut;
};

void PrintTo(const BuiltStartCase& c, std::ostream* out)
{
    *out << c.name;
}

class BuiltGameStart : public BuiltLevelHuds, public ::testing::WithParamInterface<BuiltStartCase> {};

TEST_P(BuiltGameStart, LaysOutTheHudsThePlayersUseInTheirCharactersLooks)
{
    const BuiltStartCase& c = GetParam();
    ASSERT_FALSE(HasFatalFailure());
    uint16_t& switches = GetFrameworkDebugSettings()->switches;
    switches = c.skipFrontEnd ? uint16_t(switches | kDebugSwitchSkipFrontEnd) : uint16_t(switches & ~kDebugSwitchSkipFrontEnd);
    StartedFromLevelSelection = c.fromLevelSelection;
    GameStartRecord start;
    start.playerCount = c.players;
    for (int i = 0; i < c.players; ++i)
        start.playerResources[i] = CharacterResources(i);
    PostGameEvent("OnGameStart", nullptr, &start);
    for (int i = 0; i < kBuiltHudCount; ++i) {
        SCOPED_TRACE(i);
        CPlayerHud* hud = Hud(i);
        ASSERT_NE(hud, nullptr);
        EXPECT_EQ(Shown(hud->node), c.laidOut[i]);
        // A solo HUD shows the score and the lives, never the frags.
        EXPECT_EQ(Shown(hud->data.scoreText), c.laidOut[i]);
        EXPECT_EQ(Shown(hud->data.livesText), c.laidOut[i]);
        EXPECT_EQ(Shown(hud->data.portrait), c.laidOut[i]);
        EXPECT_FALSE(Shown(hud->data.fragsText));
        EXPECT_FALSE(Shown(hud->data.chainIcon));
        if (i >= c.players)
            continue;
        // Every player in the start took its character's looks, shown or not.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(hud->looks.colour[k], kBuiltLooks[i][k]) << "colour byte " << k;
        // The looks name the character's own portraits, alive and dead, among the world's textures.
        CQEntityClass* looks = Node(Indexed("HudLooks", i))->EntityInstance();
        ASSERT_NE(looks, nullptr);
        const struct {
            uint32_t key;
            const char* state;
        } portraits[] = {{kHudPortraitAliveKey, "alive"}, {kHudPortraitDeadKey, "dead"}};
        for (const auto& portrait : portraits) {
            AssetValue value{0, nullptr, 0};
            ASSERT_TRUE(ReadDesignerField(looks, portrait.key, kTypeAsset, &value, sizeof value)) << portrait.state;
            EXPECT_EQ(value.nameHash, HashName(("portrait_" + std::to_string(i) + "_" + portrait.state).c_str()))
                << portrait.state;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, BuiltGameStart,
    ::testing::Values(BuiltStartCase{"FourPlayersStraightIn", true, false, 4, {true, true, true, true}},
                      BuiltStartCase{"TwoPlayersStraightIn", true, false, 2, {true, true, false, false}},
                      BuiltStartCase{"SoloFromTheLevelSelection", false, true, 4, {true, false, false, false}}),
    [](const ::testing::TestParamInfo<BuiltStartCase>& info) { return std::string(info.param.name); });

TEST_F(BuiltGameWorld, TheMenuSoundManagersCuesNameEmittersOfTheWorldsTones)
{
    ASSERT_TRUE(Open());
    CQWorldNode* managerNode = Node("MenuSounds");
    ASSERT_NE(managerNode, nullptr);
    CQBehaviour* first = managerNode->GetBehaviourAt(0);
    ASSERT_TRUE(first != nullptr && first->IsA(CWendralGuiSoundManager::GetTypeId()));
    auto* manager = static_cast<CWendralGuiSoundManager*>(first);
    const struct {
        uint32_t key;  // the manager's Node field
        const char* emitter;
        const char* sample;
    } cues[] = {{kGuiSoundKeys[0], "MenuMove", "menu_move"},
                {kGuiSoundKeys[1], "MenuEnter", "menu_enter"},
                {kGuiSoundKeys[2], "MenuLeave", "menu_leave"}};
    for (const auto& cue : cues) {
        SCOPED_TRACE(cue.emitter);
        CQBehaviour* emitter = manager->FieldEmitter(cue.key);
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->node, Node(cue.emitter));
        ASSERT_TRUE(emitter->IsA(CWendralSoundEmitter::GetTypeId()));
        // The master plays the sample by its record's exact name hash.
        EXPECT_EQ(static_cast<CWendralSoundEmitter*>(emitter)->data.sounds[0][1], HashNameExact(cue.sample));
    }
    EXPECT_EQ(manager->FieldEmitter(kGuiSoundKeys[3]), nullptr) << "the character select's sounds are not given";
    EXPECT_NE(Node("MasterSound"), nullptr);
}

// The front end's world: every game start names the Transition world's fade transition, its camera has the lens
// the source gives, and the backdrop covers the whole 640 by 480 screen with its texture.
TEST_F(BuiltGameWorld, TheFrontEndWorldHoldsItsTargetsCameraAndBackdrop)
{
    ASSERT_TRUE(Open("w_FrontEndWend"));
    ASSERT_GT(world_->SectorCount(), 0u);
    CQEntityClass* settings = world_->SectorAt(0)->entityInstance;
    ASSERT_NE(settings, nullptr);
    constexpr uint32_t kFadeTransition = 7;
    for (uint32_t key : {0x05bcd298u, 0x7664c55fu, 0x5ff940bau}) {  // single, several players, online
        int32_t target = 0;
        ASSERT_TRUE(ReadDesignerField(settings, key, kTypeEnum, &target, sizeof target)) << std::hex << key;
        EXPECT_EQ(uint32_t(target), kFadeTransition) << std::hex << key;
    }
    CQWorldNode* eye = Node("FrontEndCamera");
    ASSERT_NE(eye, nullptr);
    auto* lens = static_cast<CQBehaviourCamera*>(eye->GetBehaviour(kBehaviourKindCamera));
    ASSERT_TRUE(lens != nullptr && lens->camera != nullptr);
    EXPECT_EQ(lens->camera->nearClip, 0.5f);
    EXPECT_EQ(lens->camera->farClip, 100.0f);
    CQWorldNode* backdropNode = Node("Background");
    ASSERT_NE(backdropNode, nullptr);
    CQBehaviour* first = backdropNode->GetBehaviour(kBehaviourKindOverlay);
    ASSERT_TRUE(first != nullptr && first->IsA(BehaviourTextureOverlay::GetTypeId()));
    auto* backdrop = static_cast<BehaviourTextureOverlay*>(first);
    EXPECT_EQ(backdrop->textureHash, HashName("backdrop"));
    EXPECT_EQ(backdrop->width, 640.0f);
    EXPECT_EQ(backdrop->height, 480.0f);
}

} // namespace
} // namespace resource_tests
