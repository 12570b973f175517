// The game's designer classes laid out at both pointer widths: width 4 gives the offsets the
// designer tools wrote the player's records with, width 8 grows the Node values; and the
// module's descriptors hold the program's own width.

#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_schema.h"
#include "framework/menu/menu_page.h"
#include "game/menu/level_selection_page.h"
#include "game/menu/world_selection_page.h"
#include "game/objects/wendral_camera.h"
#include "game/startup/game_type_module.h"
#include "platform/kernel/base/name_hash.h"
#include "game/player/wendral_player.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"
#include "platform/kernel/files/resource_registry.h"
#include "engine/registry/property_ref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

struct DesignerOffsetCase {
    const char* name;      // of the case
    const char* className;
    const char* field;
    int32_t at4;
    int32_t at8;
};

class GameDesignerOffsets : public ::testing::TestWithParam<DesignerOffsetCase> {};

// Worked by hand: a Node value is {name hash, scope, handle}, 12 bytes aligned to 4 at width 4,
// 16 aligned to 8 at width 8; a Vector3 is 16 bytes; floats and enumerations 4, flags 1.
TEST_P(GameDesignerOffsets, FieldLiesWhereTheDesignerToolsPutIt)
{
    const DesignerOffsetCase& c = GetParam();
    EXPECT_EQ(GameDesignerFieldOffset(HashName(c.className), HashName(c.field), 4), c.at4);
    EXPECT_EQ(GameDesignerFieldOffset(HashName(c.className), HashName(c.field), 8), c.at8);
}

INSTANTIATE_TEST_SUITE_P(
    GameDesignerLayout, GameDesignerOffsets,
    ::testing::Values(DesignerOffsetCase{"PlayerIndex", "WendralPlayer", "m_PlayerIndex", 0, 0},
                      DesignerOffsetCase{"Joinable", "WendralPlayer", "m_Joinable", 1, 1},
                      DesignerOffsetCase{"IsEnemy", "WendralPlayer", "m_IsEnemy", 2, 2},
                      DesignerOffsetCase{"Avatar", "WendralPlayer", "m_Avatar", 4, 4},
                      DesignerOffsetCase{"WorldGravity", "WendralSimulation", "m_WorldGravity", 0, 0},
                      DesignerOffsetCase{"RopeAcceleration", "WendralSimulation", "m_RopeAcceleration", 16, 16},
                      DesignerOffsetCase{"BeamGainRate", "WendralSimulation", "m_BeamGainRate", 76, 76},
                      DesignerOffsetCase{"BeamUseGainSpeed", "WendralSimulation", "m_BeamUseGainSpeed", 80, 80},
                      DesignerOffsetCase{"BeamGainSpeedRatio", "WendralSimulation", "m_BeamGainSpeedRatio", 84, 84},
                      DesignerOffsetCase{"AIUpdateRate", "WendralSimulation", "m_AIUpdateRate", 108, 108},
                      DesignerOffsetCase{"AutoAttach", "WendralSimulation", "m_AutoAttachIfButtonDown", 124, 124},
                      DesignerOffsetCase{"FirstLook", "PlayerRessourceGroup", "m_Resource0", 0, 0},
                      DesignerOffsetCase{"SixthLook", "PlayerRessourceGroup", "m_Resource5", 60, 80},
                      DesignerOffsetCase{"LastLook", "PlayerRessourceGroup", "m_Resource15", 180, 240},
                      DesignerOffsetCase{"Shared", "PlayerRessourceGroup", "m_Shared", 192, 256},
                      DesignerOffsetCase{"Hud", "PlayerResources", "m_HudResource", 0, 0},
                      DesignerOffsetCase{"Anim", "PlayerResources", "m_AnimResource", 24, 32},
                      DesignerOffsetCase{"Sound", "PlayerResources", "m_SoundResource", 48, 64},
                      DesignerOffsetCase{"WallKill", "Wall", "m_Kill", 0, 0},
                      DesignerOffsetCase{"WallBounces", "Wall", "m_Bounces", 2, 2},
                      DesignerOffsetCase{"WallCheckEnds", "Wall", "m_CheckEnds", 3, 3},
                      DesignerOffsetCase{"WallSlideSpeed", "Wall", "m_SlideSpeed", 12, 12},
                      DesignerOffsetCase{"WallOwner", "Wall", "m_Owner", 16, 16},
                      DesignerOffsetCase{"InheritedJumpSpeed", "WallWithFX", "m_JumpSpeed", 8, 8},
                      DesignerOffsetCase{"InheritedOwner", "WallWithFX", "m_Owner", 16, 16},
                      DesignerOffsetCase{"LauncherInterval", "ProjectileLauncher", "m_Interval", 12, 16},
                      DesignerOffsetCase{"LauncherVelocity", "ProjectileLauncher", "m_Velocity", 16, 20},
                      DesignerOffsetCase{"BrickLifePoints", "BreakerBrick", "m_LifePoints", 8, 8},
                      DesignerOffsetCase{"ProjectileMass", "Projectile", "m_Mass", 4, 4},
                      DesignerOffsetCase{"RopePlayer", "Rope", "m_Player", 0, 0},
                      DesignerOffsetCase{"BeamTextureUBeam", "WendralBeamEffect", "m_TextureUBeam", 12, 24},
                      DesignerOffsetCase{"BeamTextureUBeamBreak", "WendralBeamEffect", "m_TextureUBeamBreak", 36, 72},
                      DesignerOffsetCase{"FxSliding", "PlayerFXManager", "m_Sliding", 36, 48},
                      DesignerOffsetCase{"FxTrickEffect", "PlayerFXManager", "m_TrickEffect", 60, 80},
                      DesignerOffsetCase{"AnimMeshAnim", "PlayerAnimDefinition", "m_MeshAnim", 8, 8},
                      DesignerOffsetCase{"AnimFadeOutFrame", "PlayerAnimDefinition", "m_FadeOutFrame", 36, 36},
                      DesignerOffsetCase{"AnimOrientation", "PlayerAnimDefinition", "m_OrientationPolicy", 40, 40},
                      DesignerOffsetCase{"TrickTable", "TricksParameters EC", "m_Table", 0, 0},
                      DesignerOffsetCase{"TrickRowId", "TricksParameters DataTable", "m_TrickId", 0, 0},
                      DesignerOffsetCase{"TrickRowPoints", "TricksParameters DataTable", "m_Points", 4, 4},
                      DesignerOffsetCase{"TrickRowGauge", "TricksParameters DataTable", "m_Gauge", 8, 8},
                      DesignerOffsetCase{"TrickRowPicture", "TricksParameters DataTable", "m_Picture", 12, 16},
                      DesignerOffsetCase{"TrickRowName", "TricksParameters DataTable", "m_Name", 24, 40},
                      DesignerOffsetCase{"TrickRowDescription", "TricksParameters DataTable", "m_Description", 32, 48},
                      DesignerOffsetCase{"TrickRowVideo", "TricksParameters DataTable", "m_VideoName", 104, 120},
                      DesignerOffsetCase{"NoSuchField", "WendralPlayer", "m_Shared", -1, -1},
                      DesignerOffsetCase{"NoSuchClass", "NoSuchClass", "m_PlayerIndex", -1, -1}),
    test_support::CaseNameFrom(&DesignerOffsetCase::name));

TEST(GameDesignerLayout, BlocksEndAtTheirAlignment)
{
    struct Row {
        const char* className;
        uint32_t size4, size8;
    };
    const Row rows[] = {{"WendralPlayer", 8, 8},
                        {"WendralSimulation", 128, 128},
                        {"PlayerRessourceGroup", 196, 264},
                        {"PlayerResources", 60, 80},
                        {"Wall", 28, 32},
                        {"WallWithFX", 28, 32},
                        {"ProjectileLauncher", 32, 40},
                        {"PlayerHudResource", 40, 80},
                        {"PlayerHud", 320, 488},
                        {"WendralCamera", 0, 0},
                        {"TricksParameters DataTable", 136, 152},
                        {"NoSuchClass", 0, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(GameDesignerBlockSize(HashName(row.className), 4), row.size4) << row.className;
        EXPECT_EQ(GameDesignerBlockSize(HashName(row.className), 8), row.size8) << row.className;
    }
}

// The solo pages' designer classes: a menu page's block, then their own fields at the offsets the
// designer tools gave them past it (worked by hand: Node 12 bytes at width 4, 16 aligned to 8 at
// width 8; Asset 12 and 24; DataTable a pointer; AssetAttribute 8; Float 4).
struct SoloPageFieldCase {
    const char* name;
    const char* className;
    const char* field;
    int32_t own4;
    int32_t own8;
};

void PrintTo(const SoloPageFieldCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoloPageFields : public ::testing::TestWithParam<SoloPageFieldCase> {};

// The Framework_MenuPage block at the width, from the framework's own schema.
uint32_t MenuPageBlock(uint32_t width)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    for (uint32_t c = 0; c < schema.classCount; ++c)
        if (std::strcmp(schema.classes[c].name, "Framework_MenuPage") == 0)
            return FixedSize(schema.classes[c], width);
    return 0;
}

TEST_P(SoloPageFields, FollowAMenuPagesBlockWhereTheDesignerToolsPutThem)
{
    const SoloPageFieldCase& c = GetParam();
    const uint32_t base4 = MenuPageBlock(4);
    const uint32_t base8 = MenuPageBlock(8);
    ASSERT_NE(base4, 0u);
    ASSERT_EQ(base4 % 4, 0u);
    ASSERT_EQ(base8 % 8, 0u);
    EXPECT_EQ(GameDesignerFieldOffset(HashName(c.className), HashName(c.field), 4), int32_t(base4) + c.own4);
    EXPECT_EQ(GameDesignerFieldOffset(HashName(c.className), HashName(c.field), 8), int32_t(base8) + c.own8);
}

INSTANTIATE_TEST_SUITE_P(
    GameDesignerLayout, SoloPageFields,
    ::testing::Values(SoloPageFieldCase{"IconTemplate", "Wendral_MenuPage_LevelSelection", "m_LevelIconTemplate", 0, 0},
                      SoloPageFieldCase{"SecondCursor", "Wendral_MenuPage_LevelSelection", "m_SelectionCursor1", 24, 32},
                      SoloPageFieldCase{"FirstHelmet", "Wendral_MenuPage_LevelSelection", "m_HelmetImage0", 36, 48},
                      SoloPageFieldCase{"LastHelmet", "Wendral_MenuPage_LevelSelection", "m_HelmetImage3", 72, 120},
                      SoloPageFieldCase{"FriendsTemplate", "Wendral_MenuPage_LevelSelection", "m_FriendsTemplate", 84,
                                        144},
                      SoloPageFieldCase{"FriendsStep", "Wendral_MenuPage_LevelSelection", "m_FriendsStep", 96, 160},
                      SoloPageFieldCase{"FirstMarker", "Wendral_MenuPage_LevelSelection", "m_PanelMarker0", 100, 168},
                      SoloPageFieldCase{"SecondTarget", "Wendral_MenuPage_LevelSelection", "m_PanelTargetPoints1", 160,
                                        248},
                      SoloPageFieldCase{"NoDiamond", "Wendral_MenuPage_LevelSelection", "m_PanelNoDiamond", 196, 296},
                      SoloPageFieldCase{"LevelTable", "Wendral_MenuPage_WorldLevelSelection", "m_LevelTable", 0, 0},
                      SoloPageFieldCase{"WorldTable", "Wendral_MenuPage_WorldLevelSelection", "m_WorldTable", 4, 8},
                      SoloPageFieldCase{"WorldList", "Wendral_MenuPage_WorldLevelSelection", "m_WorldList", 8, 16},
                      SoloPageFieldCase{"LockOverlay", "Wendral_MenuPage_WorldLevelSelection", "m_LockOverlay", 44, 64},
                      SoloPageFieldCase{"UnlockAnimation", "Wendral_MenuPage_WorldLevelSelection", "m_UnlockAnimation",
                                        56, 80},
                      SoloPageFieldCase{"RankRoot", "Wendral_MenuPage_WorldLevelSelection", "m_RankRoot", 88, 120}),
    test_support::CaseNameFrom(&SoloPageFieldCase::name));

// A solo page's record is a menu page's too: made through its descriptor it is of
// Framework_MenuPage, its menu page fields are found where the framework puts them, its block
// ends after its last own field (208 and 104 bytes of them at width 4, the float that the world
// page never reads last), and a node of it is made with its page's behaviour.
TEST(GameDesignerLayout, TheSoloPagesRecordsAreMenuPagesWithTheirPagesBehaviour)
{
    test_support::EnsureMemorySystem();
    RegisterFrameworkTypeModule();
    RegisterGameTypeModule();
    const struct {
        const char* className;
        const char* behaviour;
        uint32_t own4;
    } rows[] = {{"Wendral_MenuPage_LevelSelection", CWendral_MenuPage_LevelSelection::kClassName, 208},
                {"Wendral_MenuPage_WorldLevelSelection", CWendral_MenuPage_WorldLevelSelection::kClassName, 104}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.className);
        EXPECT_EQ(GameDesignerBlockSize(HashName(row.className), 4), MenuPageBlock(4) + row.own4);
        const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(row.className), nullptr);
        ASSERT_NE(descriptor, nullptr);
        CQEntityClass* record = CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->IsKindOf(korvex::framework::menu::kMenuPageClass));
        EXPECT_FALSE(record->IsKindOf(korvex::framework::menu::kMenuPageOnlineClass));
        EXPECT_EQ(record->companionClassHash, HashName(row.behaviour));
        uint8_t* pageId = FindFrameworkField(record, korvex::framework::menu::kPageIdKey);
        ASSERT_NE(pageId, nullptr);
        EXPECT_LT(pageId - record->Attributes(), std::ptrdiff_t(MenuPageBlock(kNativePointerWidth)));
        record->Release();
    }
    ClearTypeModules();
}

// The module's descriptors are the width the program runs at: an instance made through one is
// of its class (and of its base), its block as large as the layout says, and every field
// descriptor names the offset of its field at that width.
TEST(GameDesignerLayout, DescriptorsHoldTheProgramsOwnWidth)
{
    test_support::EnsureMemorySystem();
    const TypeDescriptor* descriptors = GameTypeDescriptors();
    const FieldDescriptor* fields = GameFieldDescriptors();
    ASSERT_STREQ(descriptors[0].className, "LevelDescription");
    int classes = 0;
    // The last descriptor is the world table's row, placed by offset as the level row is.
    ASSERT_STREQ(descriptors[GameTypeCount() - 1].className, "WorldLevelDescription");
    for (uint32_t i = 1; i + 1 < GameTypeCount(); ++i) {
        const TypeDescriptor& d = descriptors[i];
        const uint32_t hash = HashName(d.className);
        ++classes;
        SCOPED_TRACE(d.className);
        EXPECT_EQ(d.size, GameDesignerBlockSize(hash, kNativePointerWidth));
        EXPECT_GE(d.alignment, kNativePointerWidth);
        for (uint32_t f = 0; f < d.fieldCount; ++f) {
            const FieldDescriptor& field = fields[d.firstField + f];
            if (field.nameHash != 0) {
                EXPECT_EQ(int32_t(field.offset), GameDesignerFieldOffset(hash, field.nameHash, kNativePointerWidth));
            }
            EXPECT_LT(field.offset, d.size);
        }
        CQEntityClass* instance = CreateEntityClassInstance(&d, nullptr, 1, nullptr);
        ASSERT_NE(instance, nullptr);
        // The camera's class carries the designer tools' own hash, which its name does not give.
        const bool camera = std::strcmp(d.className, "WendralCamera") == 0;
        EXPECT_EQ(instance->typeHash, camera ? kWendralCameraClassHash : hash);
        const bool wall = std::strcmp(d.className, "Wall") == 0 || std::strcmp(d.className, "WallWithFX") == 0;
        EXPECT_EQ(instance->IsKindOf(HashName("Wall")), wall);
        EXPECT_FALSE(instance->IsKindOf(HashName("WallWithFX")) && std::strcmp(d.className, "WallWithFX") != 0)
            << "a base is not of its derived class";
        EXPECT_EQ(instance->GetInstanceSize(), uint32_t(sizeof(CQEntityClass)) + d.size);
        instance->Release();
    }
    // The settings pages' two classes and the video page's option, then the vortex and the death
    // plane's, then the trick table's and its rows', are the last seven.
    EXPECT_EQ(classes, 97);
}

// With the module registered, a record from a package puts the fields its class names, of the
// class's type, where the descriptors say, in whatever order it lists them; a field of another
// type, and one the class lacks, are laid out after the class's block.
TEST(GameDesignerLayout, APackagesRecordCompilesOntoTheDescriptorsOffsets)
{
    test_support::EnsureMemorySystem();
    RegisterGameTypeModule();
    const std::vector<uint8_t> bytes = test_support::RefdWriter(HashName("WendralSimulation"), 0)
                                           .Field(HashName("m_AIUpdateRate"), kPropFloat)
                                           .Field(HashName("m_MaxAngularSpeed"), kPropInt32)
                                           .Field(HashName("m_AutoAttachIfButtonDown"), kPropUInt8)
                                           .Field(HashName("m_NotASetting"), kPropFloat)
                                           .Field(HashName("m_WorldGravity"), kPropVector3)
                                           .Build();
    EntityClassResource* record =
        MakeEntityClassResource(bytes.data(), uint32_t(bytes.size()), HashName("settings data"), PropertyTypes.data());
    ASSERT_NE(record, nullptr);
    const uint32_t sim = HashName("WendralSimulation");
    struct Row {
        const char* field;
        bool compiled;
    };
    for (const Row& row : {Row{"m_AIUpdateRate", true}, Row{"m_AutoAttachIfButtonDown", true},
                           Row{"m_WorldGravity", true}, Row{"m_MaxAngularSpeed", false}, Row{"m_NotASetting", false}}) {
        SCOPED_TRACE(row.field);
        const AttributeEntry* entry = record->table.FindEntry(HashName(row.field));
        ASSERT_NE(entry, nullptr);
        if (row.compiled)
            EXPECT_EQ(int32_t(entry->offset), GameDesignerFieldOffset(sim, HashName(row.field), kNativePointerWidth));
        else
            EXPECT_GE(entry->offset, GameDesignerBlockSize(sim, kNativePointerWidth));
    }
    bkFreeResource(&record->header);
    ClearTypeModules();
}

// The player's settings reader finds the values where the descriptors put them: written at the
// compiled offsets of an instance bound to a package's record, they are read back; a field the
// record lacks keeps its default.
TEST(GameDesignerLayout, ThePlayersSettingsAreReadWhereTheDescriptorsPutThem)
{
    test_support::EnsureMemorySystem();
    RegisterGameTypeModule();
    {
        const uint32_t sim = HashName("WendralSimulation");
        test_support::TestEntityClassResource record(test_support::RefdWriter(sim, 0)
                                                         .Field(HashName("m_AIUpdateRate"), kPropFloat)
                                                         .Field(HashName("m_AutoAttachIfButtonDown"), kPropUInt8)
                                                         .Field(HashName("m_MaxAirSpeed"), kPropFloat)
                                                         .Build());
        ASSERT_NE(record.Record(), nullptr);
        const TypeDescriptor* descriptor = FindTypeDescriptor(sim, nullptr);
        ASSERT_NE(descriptor, nullptr);
        CQEntityClass* instance = record.NewInstance(*descriptor);
        ASSERT_NE(instance, nullptr);
        const float rate = 12.5f, air = 1500.0f;
        const uint8_t attach = 0;
        std::memcpy(instance->Attributes() + GameDesignerFieldOffset(sim, HashName("m_AIUpdateRate"), kNativePointerWidth),
                    &rate, sizeof rate);
        std::memcpy(instance->Attributes() + GameDesignerFieldOffset(sim, HashName("m_MaxAirSpeed"), kNativePointerWidth),
                    &air, sizeof air);
        std::memcpy(instance->Attributes() +
                        GameDesignerFieldOffset(sim, HashName("m_AutoAttachIfButtonDown"), kNativePointerWidth),
                    &attach, sizeof attach);
        WendralSimulationSettings settings;
        ReadWendralSimulationSettings(instance, "compiled", &settings);
        EXPECT_FLOAT_EQ(settings.m_AIUpdateRate, 12.5f);
        EXPECT_FLOAT_EQ(settings.m_MaxAirSpeed, 1500.0f);
        EXPECT_EQ(settings.m_AutoAttachIfButtonDown, 0);
        EXPECT_FLOAT_EQ(settings.m_MaxAngularSpeed, 6.0f) << "not in the record: the default";
        instance->Release();
    }
    ClearTypeModules();
}

// The trick gauge's emitter is a particle system: its class has the engine's particle-system
// block, fields and defaults (a texture rate of 30 and 50 particles), and a package's record of
// it compiles the base's fields onto that block.
TEST(GameDesignerLayout, TheTrickGaugeEmitterHasTheParticleSystemsBlock)
{
    test_support::EnsureMemorySystem();
    const uint32_t emitter = HashName("PlayerUberBeamFeedback");
    const uint32_t particles = HashName("DefaultParticleSystem");
    constexpr uint32_t kTextureFps = 0xaff36f43;     // Float, 30 by default
    constexpr uint32_t kParticleCount = 0x34803b53;  // Int32, 50 by default
    constexpr uint32_t kMaterial = 0x5fbf1999;       // an Asset, which grows with the width
    for (const uint32_t width : {4u, 8u}) {
        SCOPED_TRACE(width);
        EXPECT_GT(GameDesignerBlockSize(emitter, width), 0u);
        EXPECT_EQ(GameDesignerBlockSize(emitter, width), EngineCatalogueShape(particles, width).size);
        for (const uint32_t key : {kTextureFps, kParticleCount, kMaterial}) {
            EXPECT_GE(GameDesignerFieldOffset(emitter, key, width), 0) << key;
            EXPECT_EQ(GameDesignerFieldOffset(emitter, key, width), EngineCatalogueFieldOffset(particles, key, width))
                << key;
        }
    }
    EXPECT_GT(GameDesignerFieldOffset(emitter, kMaterial, 8), GameDesignerFieldOffset(emitter, kMaterial, 4))
        << "the texture before it holds a handle";
    EXPECT_EQ(GameDesignerFieldOffset(emitter, HashName("m_Player"), 8), -1) << "a field neither class has";

    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    RegisterGameTypeModule();
    {
        const TypeDescriptor* descriptor = FindTypeDescriptor(emitter, nullptr);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->parentHash, particles);
        CQEntityClass* made = CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->IsKindOf(particles));
        EXPECT_FALSE(made->IsKindOf(HashName("DefaultTrailParticleSystem"))) << "a class derived from the base";
        EXPECT_FALSE(made->IsKindOf(HashName("PlayerBeamFeedback")));
        float fps = 0.0f;
        int32_t count = 0;
        std::memcpy(&fps, made->Attributes() + GameDesignerFieldOffset(emitter, kTextureFps, kNativePointerWidth),
                    sizeof fps);
        std::memcpy(&count, made->Attributes() + GameDesignerFieldOffset(emitter, kParticleCount, kNativePointerWidth),
                    sizeof count);
        EXPECT_FLOAT_EQ(fps, 30.0f);
        EXPECT_EQ(count, 50);
        made->Release();

        test_support::TestEntityClassResource record(test_support::RefdWriter(emitter, 0)
                                                         .Field(kParticleCount, kPropInt32)
                                                         .Field(kTextureFps, kPropFloat)
                                                         .Build());
        ASSERT_NE(record.Record(), nullptr);
        CQEntityClass* instance = record.NewInstance(*descriptor);
        ASSERT_NE(instance, nullptr);
        for (const uint32_t key : {kTextureFps, kParticleCount}) {
            PropertyRef ref = PropertyRef::Init();
            ASSERT_NE(instance->FindProperty(key, &ref), 0) << key;
            EXPECT_EQ(static_cast<uint8_t*>(ref.address),
                      instance->Attributes() + GameDesignerFieldOffset(emitter, key, kNativePointerWidth))
                << key;
        }
        instance->Release();
    }
    ClearTypeModules();
}

} // namespace

namespace {

// The HUDs', banners' and debug menus' records by key (worked by hand: Node 12 bytes aligned to
// 4 at width 4, 16 aligned to 8 at width 8; ByteBool 1, Enum 4, AssetAttribute two words,
// DataTable a pointer; each block ends at its alignment, at least the width).
struct HudRecordCase {
    const char* name;
    const char* className;
    uint32_t key;
    int32_t at4, at8;
    uint32_t size4, size8;
};

void PrintTo(const HudRecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class HudRecordLayout : public ::testing::TestWithParam<HudRecordCase> {};

TEST_P(HudRecordLayout, FieldAndBlockLieWhereTheDesignerToolsPutThem)
{
    const HudRecordCase& c = GetParam();
    EXPECT_EQ(GameDesignerFieldOffset(HashName(c.className), c.key, 4), c.at4);
    EXPECT_EQ(GameDesignerFieldOffset(HashName(c.className), c.key, 8), c.at8);
    EXPECT_EQ(GameDesignerBlockSize(HashName(c.className), 4), c.size4);
    EXPECT_EQ(GameDesignerBlockSize(HashName(c.className), 8), c.size8);
}

INSTANTIATE_TEST_SUITE_P(
    GameDesignerLayout, HudRecordLayout,
    ::testing::Values(HudRecordCase{"ScoreHudText", "GameModeSoloMakeScoreHud", 0x0a9b0996, 0, 0, 12, 16},
                      HudRecordCase{"CollectHudText", "GameModeSoloCollectPickupHud", 0x0a9b0996, 0, 0, 12, 16},
                      HudRecordCase{"BreakerHudText", "GameModeSoloBreakerHud", 0x0a9b0996, 0, 0, 12, 16},
                      HudRecordCase{"TricksHudText", "GameModeSoloTricksHud", 0x0a9b0996, 0, 0, 12, 16},
                      HudRecordCase{"SurvivalHudHasNoText", "GameModeSoloSurvivalHud", 0x0a9b0996, -1, -1, 0, 0},
                      HudRecordCase{"BannerUnreadChoice", "ScrollTextBanner", 0xdb2c20bd, 4, 4, 20, 24},
                      HudRecordCase{"BannerText", "ScrollTextBanner", 0x6c698d60, 8, 8, 20, 24},
                      HudRecordCase{"BannerShowSecondText", "ScrollTextBanner", 0xbd69c74e, 16, 16, 20, 24},
                      HudRecordCase{"InstructionTable", "IconifiedInstructionBanner", 0x29228560, 0, 0, 4, 8},
                      HudRecordCase{"DebugAccessorHasNoFields", "DebugMenuAccessor", 0x0a9b0996, -1, -1, 0, 0}),
    [](const ::testing::TestParamInfo<HudRecordCase>& info) { return std::string(info.param.name); });

} // namespace
