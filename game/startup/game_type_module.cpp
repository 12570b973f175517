#include "game/startup/game_type_module.h"

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "framework/base/framework_schema.h"
#include "game/menu/information_page_fields.h"
#include "game/menu/information_pages.h"
#include "game/menu/character_select_page.h"
#include "game/menu/debug_menus.h"
#include "game/menu/game_menu_fields.h"
#include "game/menu/game_menu_items.h"
#include "game/menu/level_selection_page.h"
#include "game/menu/map_ranking_fields.h"
#include "game/menu/map_ranking_page.h"
#include "game/menu/settings_page_fields.h"
#include "game/menu/settings_pages.h"
#include "game/menu/solo_page_fields.h"
#include "game/menu/trick_information_page.h"
#include "game/menu/solo_score_page.h"
#include "game/menu/world_selection_page.h"
#include "game/hud/player_markers.h"
#include "game/modes/multi_end_screen.h"
#include "game/modes/multi_modes.h"
#include "game/modes/solo_modes.h"
#include "game/objects/speaker_sound_manager.h"
#include "game/objects/wendral_camera.h"
#include "game/player/trick_table.h"
#include "game/world/level_list.h"
#include "game/world/world_table.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>

namespace {

// Descriptors are aligned for the header's pointers.
constexpr uint16_t kDescriptorAlignment = uint16_t(alignof(void*));
constexpr int32_t kNoBase = -1;

// ---- the level and world tables' rows --------------------------------------------------------
// The game reads a row's fields at fixed offsets, the same at both widths since none holds a
// pointer: the descriptors place the fields there rather than lay them out, and a picture is
// kept as its name's hash alone (the only word of it the tables read).

struct RowField {
    const char* name;
    uint8_t typeIndex;
    uint16_t offset;
};

constexpr RowField kRowFields[] = {
    // LevelDescription
    {"m_Picture", kPropUInt32, kLevelPictureOffset},
    {"m_Title", kPropAssetAttribute, kLevelFirstTitleOffset},
    {"m_BoardIndex", kPropEnum, kLevelBoardIndexOffset},
    {"m_SecondTitle", kPropAssetAttribute, kLevelSecondTitleOffset},
    {"m_WorldName", kPropString, kLevelWorldNameOffset},
    {"m_InSequence", kPropByteBool, kLevelSequenceFlagOffset},
    {"m_DiamondScore", kPropUInt32, kLevelDiamondScoreOffset},
    {"m_GoldScore", kPropUInt32, kLevelGoldScoreOffset},
    {"m_SilverScore", kPropUInt32, kLevelSilverScoreOffset},
    {"m_WorldNumber", kPropEnum, kLevelWorldNumberOffset},
    {"m_NoModeInformation", kPropByteBool, kLevelNoModeInfoOffset},
    {"m_ModeInformation", kPropEnum, kLevelModeInfoOffset},
    {"m_CharacterCell", kPropEnum, kLevelCharacterCellOffset},
    // WorldLevelDescription
    {"m_WorldNumber", kPropEnum, kWorldNumberOffset},
    {"m_Picture", kPropUInt32, kWorldPictureOffset},
    {"m_Name", kPropAssetAttribute, kWorldNameOffset},
    {"m_HelmetsNeeded", kPropInt32, kWorldHelmetsNeededOffset},
    {"m_LockedText", kPropAssetAttribute, kWorldLockedTextOffset},
};

struct RowClass {
    const char* name;
    uint32_t typeHash;  // 0: the name's hash
    uint32_t size;
    uint16_t firstField;
    uint16_t fieldCount;
};

constexpr RowClass kRowClasses[] = {
    {"LevelDescription", kLevelDescriptionClassHash, kLevelDescriptionSize, 0, 13},
    {"WorldLevelDescription", 0, kWorldDescriptionSize, 13, 5},
};
static_assert(std::size(kRowFields) == 18, "every row field is listed");

// A row's designer record: the header, then the fields the tables read by offset.
template <uint32_t Row>
class TableRowRecord : public CQEntityClass {
public:
    TableRowRecord()
    {
        className = kRowClasses[Row].name;
        typeHash = kRowClasses[Row].typeHash != 0 ? kRowClasses[Row].typeHash : HashName(kRowClasses[Row].name);
    }
    uint32_t GetInstanceSize() const override { return uint32_t(sizeof(CQEntityClass)) + kRowClasses[Row].size; }
};

// A size from package data may be smaller than the record: the block is never smaller, and
// what lies past the asked size is cleared.
template <uint32_t Row>
CQEntityClass* CreateTableRow(const AllocParams* params, uint32_t alignment, uint32_t totalSize)
{
    const uint32_t own = uint32_t(sizeof(CQEntityClass)) + kRowClasses[Row].size;
    const uint32_t size = std::max(totalSize, own);
    void* block = EntityClassAlloc(size, alignment, params);
    if (block == nullptr)
        return nullptr;
    memset(block, 0, size);
    return new (block) TableRowRecord<Row>();
}

// ---- the game's designer classes ----------------------------------------------------------
// Each class's fields in the designer's order; the attribute block places each at the next
// multiple of its type's alignment after its base's block, with the property types' sizes at
// a pointer width, so that Node values grow at width 8 while width 4 keeps the designer
// tools' offsets.

// A field named by its name, or by its hash alone (name null); neither: a place the class
// keeps that the game never reads. A String holds `count` characters, terminator included, as
// the engine's catalogue and the framework's schema size theirs.
struct GameField {
    const char* name;
    uint8_t typeIndex;
    uint32_t hash = 0;
    uint16_t count = 1;  // a String's buffer; 1 for every other type
};

struct GameClass {
    const char* name;
    int32_t base;  // index in kClasses, or kNoBase
    uint16_t firstField;
    uint16_t fieldCount;
    // The class's type hash where the designer tools give one of their own; 0: the name's hash.
    uint32_t typeHash = 0;
    // A base among the engine's catalogue classes (when `base` is kNoBase): its block comes
    // first, with its fields and defaults.
    const char* engineBase = nullptr;
    // A base among the framework's schema classes, the same way.
    const char* frameworkBase = nullptr;
    // The behaviour class a node of the class is made with; null for none.
    const char* runtimeClass = nullptr;
};

constexpr GameField kFields[] = {
    // WendralPlayer
    {"m_PlayerIndex", kPropInt8},
    {"m_Joinable", kPropUInt8},
    {"m_IsEnemy", kPropUInt8},
    {"m_Avatar", kPropEnum},
    // WendralSimulation
    {"m_WorldGravity", kPropVector3},
    {"m_RopeAcceleration", kPropFloat},
    {"m_MaxAirSpeed", kPropFloat},
    {"m_MaxLinearSpeed", kPropFloat},
    {"m_MaxAngularSpeed", kPropFloat},
    {"m_SpeedLevelStep", kPropFloat},
    {"m_SpeedLevelThreshold", kPropFloat},
    {"m_SpeedLevelThresholdStep", kPropFloat},
    {"m_SwingBoostAcceleration", kPropFloat},
    {"m_SwingBoostDuration", kPropFloat},
    {"m_DropSpeedHistorySize", kPropFloat},
    {"m_DropSpeedLatency", kPropFloat},
    {"m_DropSpeedAttenuation", kPropFloat},
    {"m_DropSpeedBoost", kPropFloat},
    {"m_CollideSpeedDamp", kPropFloat},
    {"m_CollideBounceDelay", kPropFloat},
    {"m_BeamGainRate", kPropFloat},
    {"m_BeamUseGainSpeed", kPropUInt8},
    {"m_BeamGainSpeedRatio", kPropFloat},
    {"m_StunDuration", kPropFloat},
    {"m_StunnedChargeFactor", kPropFloat},
    {"m_WaitingRespawnDuration", kPropFloat},
    {"m_OutOfScreenDeathOffset", kPropFloat},
    {"m_DropSpeedOnDeath", kPropFloat},
    {"m_AIUpdateRate", kPropFloat},
    {"m_WallDistanceFactor", kPropFloat},
    {"m_OutOfScreenRopeReductionSpeed", kPropFloat},
    {"m_OutOfScreenRopeReductionDistance", kPropFloat},
    {"m_AutoAttachIfButtonDown", kPropUInt8},
    // PlayerRessourceGroup: four looks of four groups, then the shared word
    {"m_Resource0", kPropNode},
    {"m_Resource1", kPropNode},
    {"m_Resource2", kPropNode},
    {"m_Resource3", kPropNode},
    {"m_Resource4", kPropNode},
    {"m_Resource5", kPropNode},
    {"m_Resource6", kPropNode},
    {"m_Resource7", kPropNode},
    {"m_Resource8", kPropNode},
    {"m_Resource9", kPropNode},
    {"m_Resource10", kPropNode},
    {"m_Resource11", kPropNode},
    {"m_Resource12", kPropNode},
    {"m_Resource13", kPropNode},
    {"m_Resource14", kPropNode},
    {"m_Resource15", kPropNode},
    {"m_Shared", kPropInt32},
    // PlayerResources
    {"m_HudResource", kPropNode},
    {"m_GuiResource", kPropNode},
    {"m_AnimResource", kPropNode},
    {"m_TrailResource", kPropNode},
    {"m_SoundResource", kPropNode},
    // Wall
    {"m_Kill", kPropUInt8},
    {nullptr, kPropUInt8},
    {"m_Bounces", kPropUInt8},
    {"m_CheckEnds", kPropUInt8},
    {"m_BounceCoef", kPropFloat},
    {"m_JumpSpeed", kPropFloat},
    {"m_SlideSpeed", kPropFloat},
    {"m_Owner", kPropNode},
    // AttachPoint
    {"m_IsActive", kPropByteBool},
    // PlayerSpawn
    {"m_ImmunityTime", kPropFloat},
    {"m_PlayerIndex", kPropInt32},
    // PickUp
    {"m_Kind", kPropInt32},
    {"m_RespawnDelay", kPropFloat},
    // Projectile
    {"m_Deadly", kPropByteBool},
    {"m_CutsRope", kPropByteBool},
    {"m_Mass", kPropFloat},
    // BreakerBrick
    {"m_BounceFactor", kPropFloat},
    {"m_Mode", kPropByteBool},
    {"m_LifePoints", kPropInt32},
    {"m_Protected", kPropByteBool},
    // BreakableObject: its flag after three words
    {nullptr, kPropInt32},
    {nullptr, kPropInt32},
    {nullptr, kPropInt32},
    {nullptr, kPropByteBool, 0x3f820351},
    // WarpZone
    {"m_Destination", kPropNode},
    // ProjectileLauncher
    {"m_Projectile", kPropNode},
    {"m_Interval", kPropFloat},
    {"m_Velocity", kPropVector3},
    // Trail
    {"m_Material", kPropAsset},
    {"m_Texture", kPropAsset},
    {"m_LifeTime", kPropFloat},
    {"m_AutoDestruct", kPropUInt8},
    {"m_Emit", kPropUInt8},
    {"m_EmissionDuration", kPropFloat},
    {"m_UVLengthScale", kPropFloat},
    {"m_AlphaFactor", kPropFloat},
    {"m_ColorsCount", kPropUInt8},
    {"m_Color1", kPropColour},
    {"m_Color2", kPropColour},
    {"m_Color3", kPropColour},
    {"m_Color4", kPropColour},
    {"m_Color5", kPropColour},
    {"m_Color6", kPropColour},
    {"m_SizesCount", kPropUInt8},
    {"m_Size1", kPropFloat},
    {"m_Size2", kPropFloat},
    {"m_Size3", kPropFloat},
    {"m_Size4", kPropFloat},
    {"m_RebuildDistance", kPropUInt32},
    {"m_RebuildTime", kPropFloat},
    {"m_MinVertexDistance", kPropFloat},
    {"m_MaxVertexDistance", kPropFloat},
    {"m_MaxAngle", kPropFloat},
    // Rope
    {"m_Player", kPropNode},
    // WendralBeamEffect
    {"m_TextureBeam", kPropAsset},
    {"m_TextureUBeam", kPropAsset},
    {"m_TextureBeamBreak", kPropAsset},
    {"m_TextureUBeamBreak", kPropAsset},
    // PlayerFXManager
    {"m_CollisionSmoke", kPropNode},
    {"m_SpareEffect", kPropNode},
    {"m_ExitWarpZone", kPropNode},
    {"m_Sliding", kPropNode},
    {"m_BeamEffect", kPropNode},
    {"m_TrickEffect", kPropNode},
    // PlayerHudResource: the colour, the portraits alive and dead, an asset the HUD never reads
    {"m_HudColour", kPropColour},
    {nullptr, kPropAsset, 0x831d95d8},
    {nullptr, kPropAsset, 0xcd1a639b},
    {nullptr, kPropAsset, 0xb2b28bf0},
    // PlayerAnimDefinition
    {"m_AnimName", kPropEnum},
    {"m_Mesh", kPropAssetList},
    {"m_MeshAnim", kPropAssetAttribute},
    {"m_Type", kPropEnum},
    {"m_DefaultInterrupt", kPropEnum},
    {"m_EndCondition", kPropEnum},
    {"m_AnimDuration", kPropFloat},
    {"m_AtEnd", kPropEnum},
    {"m_FadeOutFrame", kPropUInt8},
    {"m_OrientationPolicy", kPropEnum},
    // WendralSoundEmitter
    {nullptr, kPropEnum, 0xc3c79542},
    {nullptr, kPropByteBool, 0xc7d753e5},
    {nullptr, kPropByteBool, 0x3326f80e},
    {nullptr, kPropByteBool, 0xc1bfc7ac},
    {nullptr, kPropByteBool, 0x5534e663},
    {nullptr, kPropByteBool, 0xe6f3a42c},
    {nullptr, kPropByteBool, 0x34f27648},
    {nullptr, kPropByteBool, 0x619c65ff},
    {nullptr, kPropAssetAttribute, 0xa1123d48},
    {nullptr, kPropAssetAttribute, 0xa5d320ff},
    {nullptr, kPropAssetAttribute, 0xa8900626},
    {nullptr, kPropAssetAttribute, 0xac511b91},
    {nullptr, kPropAssetAttribute, 0xb2164b94},
    {nullptr, kPropAssetAttribute, 0xb6d75623},
    {nullptr, kPropAssetAttribute, 0xbb9470fa},
    {nullptr, kPropAssetAttribute, 0xbf556d4d},
    {nullptr, kPropAssetAttribute, 0x871ad0f0},
    {nullptr, kPropAssetAttribute, 0x83dbcd47},
    {nullptr, kPropAssetAttribute, 0x730bfc94},
    {nullptr, kPropAssetAttribute, 0x77cae123},
    {nullptr, kPropAssetAttribute, 0x7a89c7fa},
    {nullptr, kPropAssetAttribute, 0x7e48da4d},
    {nullptr, kPropAssetAttribute, 0x600f8a48},
    {nullptr, kPropAssetAttribute, 0x64ce97ff},
    // WendralPlayerSoundEmitter
    {nullptr, kPropEnum, 0xba669fda},
    // PlayerHud: the player index, the trick popups' texts and times, the overlays, the
    // chain and pickup icon textures by pickup type
    {nullptr, kPropInt8, 0x90d5dc71},
    {nullptr, kPropNode, 0x2494254d},
    {nullptr, kPropNode, 0x96d287df},
    {nullptr, kPropNode, 0x9b91a106},
    {nullptr, kPropFloat, 0xe3ceae45},
    {nullptr, kPropFloat, 0x9a4ce88e},
    {nullptr, kPropFloat, 0x102d35f2},
    {nullptr, kPropFloat, 0xb0b9f13b},
    {nullptr, kPropNode, 0xbe811daf},
    {nullptr, kPropNode, 0x29598bf9},
    {nullptr, kPropNode, 0xf744ac8a},
    {nullptr, kPropNode, 0x3af6e170},
    {nullptr, kPropNode, 0xb8db5e92},
    {nullptr, kPropNode, 0x1e3350bc},
    {nullptr, kPropNode, 0x13707665},
    {nullptr, kPropNode, 0x17b16bd2},
    {nullptr, kPropNode, 0x09f63bd7},
    {nullptr, kPropNode, 0x801205eb},
    {nullptr, kPropNode, 0xc39372a3},
    {nullptr, kPropNode, 0x3e4cee16},
    {nullptr, kPropNode, 0xd34df779},
    {nullptr, kPropNode, 0x9699af65},
    {nullptr, kPropAsset, 0x6eadd62b},
    {nullptr, kPropAsset, 0x7e243f8c},
    {nullptr, kPropAsset, 0xb3b5dc2e},
    {nullptr, kPropAsset, 0xbcdc5fb2},
    {nullptr, kPropAsset, 0x4c01d137},
    {nullptr, kPropAsset, 0x9d829bd1},
    {nullptr, kPropAsset, 0x0ab3202a},
    {nullptr, kPropAsset, 0xe92ec845},
    // Wendral_MenuPage_LevelSelection: the icon template, the two cursors, the helmet images,
    // the friends-list template and its row step, the objective panel's markers and overlays
    {kLevelIconTemplateField, kPropNode},
    {kSelectionCursorFields[0], kPropNode},
    {kSelectionCursorFields[1], kPropNode},
    {kHelmetImageFields[0], kPropAsset},
    {kHelmetImageFields[1], kPropAsset},
    {kHelmetImageFields[2], kPropAsset},
    {kHelmetImageFields[3], kPropAsset},
    {kFriendsTemplateField, kPropNode},
    {kFriendsStepField, kPropFloat},
    {kPanelMarkerFields[0], kPropNode},
    {kPanelMarkerFields[1], kPropNode},
    {kPanelMarkerFields[2], kPropNode},
    {kPanelMarkerFields[3], kPropNode},
    {kPanelTargetPointsFields[0], kPropNode},
    {kPanelTargetPointsFields[1], kPropNode},
    {kPanelAllEarnedField, kPropNode},
    {kPanelNoScoreField, kPropNode},
    {kPanelNoDiamondField, kPropNode},
    // Wendral_MenuPage_WorldLevelSelection: the two tables, the world list, picture, locked
    // text and lock, the unlock animation, the totals, counters and rank roots, a float the
    // page never reads
    {kLevelTableField, kPropDataTable},
    {kWorldTableField, kPropDataTable},
    {kWorldListField, kPropNode},
    {kWorldPictureField, kPropNode},
    {kLockedTextField, kPropNode},
    {kLockOverlayField, kPropNode},
    {kUnlockAnimationField, kPropAssetAttribute},
    {kTotalsRootField, kPropNode},
    {kCountersRootField, kPropNode},
    {kRankRootField, kPropNode},
    {nullptr, kPropFloat},
    // The sound managers' Node fields in designer order; the menu manager's sound pages, the
    // trick manager's trick id
    {nullptr, kPropNode, 0xc8095bd1},
    {nullptr, kPropNode, 0xc54a7d08},
    {nullptr, kPropNode, 0xc18b60bf},
    {nullptr, kPropNode, 0x71c202b6},
    {nullptr, kPropNode, 0xf63afba5},
    {nullptr, kPropNode, 0x6b6e450a},
    {nullptr, kPropNode, 0x87490ff4},
    {nullptr, kPropNode, 0x6910e619},
    {nullptr, kPropNode, 0x819002a6},
    {nullptr, kPropNode, 0x6910e619},
    {nullptr, kPropNode, 0x819002a6},
    {nullptr, kPropNode, 0xabaff9e8},
    {nullptr, kPropNode, 0xca57de19},
    {nullptr, kPropNode, 0x07db6e6b},
    {nullptr, kPropNode, 0xc5c003a9},
    {nullptr, kPropNode, 0x5a1b5524},
    {nullptr, kPropNode, 0x6d56874d},
    {nullptr, kPropNode, 0xf7c3bada},
    {nullptr, kPropNode, 0x98cb9c04},
    {nullptr, kPropNode, 0x8784fadf},
    {nullptr, kPropNode, 0x22b315c2},
    {nullptr, kPropNode, 0xe9782254},
    {nullptr, kPropNode, 0xb72a8bb2},
    {nullptr, kPropNode, 0xb68a3633},
    {nullptr, kPropNode, 0x76fb03e6},
    {nullptr, kPropNode, 0x19656fe4},
    {nullptr, kPropNode, 0xc4b1a634},
    {nullptr, kPropNode, 0x66b2807e},
    {nullptr, kPropNode, 0x13b3608a},
    {nullptr, kPropNode, 0xadced6e1},
    {nullptr, kPropNode, 0x7a6e4d41},
    {nullptr, kPropNode, 0x7e7ab2e8},
    {nullptr, kPropNode, 0x6372a46b},
    {nullptr, kPropNode, 0xb63b3afd},
    {nullptr, kPropNode, 0xf7e9319e},
    {nullptr, kPropNode, 0x2ac568c4},
    {nullptr, kPropNode, 0x22b315c2},
    {nullptr, kPropNode, 0xf40c623d},
    {nullptr, kPropNode, 0x8784fadf},
    {nullptr, kPropEnumSet, 0x850b6d8e},
    {nullptr, kPropEnum, 0xa7bc189f},
    {nullptr, kPropNode, 0x932f191d},
    // WendralAudioStreamEmitter: the stream id and the play mode
    {nullptr, kPropEnum, 0x1132a5d0},
    {nullptr, kPropEnum, 0xf5cee3b1},
    // Wendral_MenuPage_HowToPlay: its table and two overlays
    {kHowToPlayTableField, kPropDataTable},
    {kHowToPlayPictureField, kPropNode},
    {kHowToPlayTextField, kPropNode},
    // TextureAndMeshDataTable: picture, text and mode-information index
    {kModeInfoPictureField, kPropAsset},
    {kModeInfoTextField, kPropAssetAttribute},
    {kModeInfoIndexField, kPropEnum},
    // Wendral_MenuPage_ObjectifDescription: panel, two pictures, title
    {kObjectivePanelField, kPropNode},
    {kObjectivePictureFields[0], kPropNode},
    {kObjectivePictureFields[1], kPropNode},
    {kObjectiveTitleField, kPropNode},
    // Wendral_MenuPage_TrickInformation: list, description, points, picture, video
    {kTrickInfoListField, kPropNode},
    {kTrickInfoDescriptionField, kPropNode},
    {kTrickInfoPointsField, kPropNode},
    {kTrickInfoPictureField, kPropNode},
    {kTrickInfoVideoField, kPropNode},
    // Wendral_MenuPage_MapRanking: avatars, names, the two avatar tables, values, title, table text
    {kRankingAvatarFields[0], kPropNode},
    {kRankingAvatarFields[1], kPropNode},
    {kRankingAvatarFields[2], kPropNode},
    {kRankingAvatarFields[3], kPropNode},
    {kRankingNameFields[0], kPropNode},
    {kRankingNameFields[1], kPropNode},
    {kRankingNameFields[2], kPropNode},
    {kRankingNameFields[3], kPropNode},
    {kRankingAvatarTableFields[0], kPropDataTable},
    {kRankingAvatarTableFields[1], kPropDataTable},
    {kRankingValueFields[0], kPropNode},
    {kRankingValueFields[1], kPropNode},
    {kRankingValueFields[2], kPropNode},
    {kRankingValueFields[3], kPropNode},
    {kRankingTitleField, kPropNode},
    {kRankingTableTextField, kPropNode},
    // PanelGui3D: 48 bytes, of which the game reads the x and y scale at 20 and 24
    {nullptr, kPropInt32},
    {nullptr, kPropInt32},
    {nullptr, kPropInt32},
    {nullptr, kPropInt32},
    {nullptr, kPropInt32},
    {"m_XScale", kPropFloat},
    {"m_YScale", kPropFloat},
    {nullptr, kPropInt32},
    {nullptr, kPropInt32},
    {nullptr, kPropInt32},
    {nullptr, kPropInt32},
    {nullptr, kPropInt32},
    // PlayerInGameGuiOutOfScreen: the ranges above and elsewhere, the smallest scale
    {nullptr, kPropFloat, 0x23638344},
    {nullptr, kPropFloat, 0x48ca2376},
    {nullptr, kPropFloat, 0x118c2910},
    // Gauge: the measure, the trick count's bound, the aggregation
    {nullptr, kPropEnum, 0x0c7b821b},
    {nullptr, kPropInt32, 0x6d76d26c},
    {nullptr, kPropEnum, 0xfe701d84},
    // Wendral_MenuComponent_LeaderboardDisplay: a node never read, the node hidden at Init
    {nullptr, kPropNode},
    {kGameLeaderboardHiddenField, kPropNode},
    // Wendral_MenuItem_SimpleValueSliderBar
    {kSimpleSliderOverlayFields[0], kPropNode},
    {kSimpleSliderOverlayFields[1], kPropNode},
    {kSimpleSliderOverlayFields[2], kPropNode},
    {kSimpleSliderOverlayFields[3], kPropNode},
    // Wendral_MenuItem_ListBox
    {kGameListRowTemplateField, kPropNode},
    {kGameListSourceField, kPropNode},
    {kGameListRowListFields[0], kPropActionList},
    {kGameListRowListFields[1], kPropActionList},
    {kGameListHighlightField, kPropNode},
    {kGameListArrowFields[0], kPropNode},
    {kGameListArrowFields[1], kPropNode},
    {kGameListVisibleRowsField, kPropUInt32},
    {kGameListRowDistanceField, kPropFloat},
    {kGameListSideAlphaField, kPropUInt16},
    {kGameListCentreScaleFields[0], kPropFloat},
    {kGameListCentreScaleFields[1], kPropFloat},
    {kGameListHorizontalField, kPropByteBool},
    {nullptr, kPropFloat},
    // Wendral_MenuPage_SP_CharacterSelect
    {kCharacterCellPictureFields[0], kPropAsset},
    {kCharacterCellPictureFields[1], kPropAsset},
    {kCharacterCellPictureFields[2], kPropAsset},
    {kCharacterCellPictureFields[3], kPropAsset},
    {kCharacterCellPictureFields[4], kPropAsset},
    {kCharacterCellPictureFields[5], kPropAsset},
    {kCharacterCellPictureFields[6], kPropAsset},
    {kCharacterCellPictureFields[7], kPropAsset},
    {kCharacterCellPictureFields[8], kPropAsset},
    {kCharacterCellPictureFields[9], kPropAsset},
    {kCharacterCellPictureFields[10], kPropAsset},
    {kCharacterCellPictureFields[11], kPropAsset},
    {kCharacterCellPictureFields[12], kPropAsset},
    {kCharacterCellPictureFields[13], kPropAsset},
    {kCharacterCellPictureFields[14], kPropAsset},
    {kCharacterCellPictureFields[15], kPropAsset},
    {kCharacterPreviewField, kPropNode},
    {kCharacterGridField, kPropNode},
    {kCharacterLockedPictureFields[0], kPropAsset},
    {kCharacterLockedPictureFields[1], kPropAsset},
    {kCharacterLockedPictureFields[2], kPropAsset},
    {kCharacterLockedPictureFields[3], kPropAsset},
    {kCharacterCursorField, kPropNode},
    {nullptr, kPropNode},
    {kCharacterExtraPictureField, kPropAsset},
    {kCharacterPlayerNameField, kPropNode},
    {nullptr, kPropDataTable},
    // The solo HUDs' ProgressTextNode, one for each HUD that shows a text
    {nullptr, kPropNode, 0x0a9b0996},
    {nullptr, kPropNode, 0x0a9b0996},
    {nullptr, kPropNode, 0x0a9b0996},
    {nullptr, kPropNode, 0x0a9b0996},
    {nullptr, kPropNode, 0x0a9b0996},
    {nullptr, kPropNode, 0x0a9b0996},
    {nullptr, kPropNode, 0x0a9b0996},
    // ScrollTextBanner: a flag and a choice it never reads, BannerText, ShowSecondText
    {nullptr, kPropByteBool, 0x51f44d55},
    {nullptr, kPropEnum, 0xdb2c20bd},
    {nullptr, kPropAssetAttribute, 0x6c698d60},
    {nullptr, kPropByteBool, 0xbd69c74e},
    // IconifiedInstructionBanner: InstructionTable
    {nullptr, kPropDataTable, 0x29228560},
    // WendralGameModeSoloGeneric: what every solo mode reads
    {"m_Target", kPropInt32},
    {"m_ScorePageId", kPropInt32},
    {"m_RetryPageId", kPropInt32},
    {"m_ModeInformation", kPropInt32},
    // WendralGameModeSoloCollectPickup
    {"m_Criterion", kPropEnum},
    // WendralGameModeSoloSurvival
    {"m_Duration", kPropFloat},
    {"m_TimerText", kPropNode},
    // WendralGameModeSoloTricks: the list's length, then the trick ids in turn
    {"m_TrickCount", kPropInt32},
    {"m_Trick0", kPropInt32},
    {"m_Trick1", kPropInt32},
    {"m_Trick2", kPropInt32},
    {"m_Trick3", kPropInt32},
    {"m_Trick4", kPropInt32},
    {"m_Trick5", kPropInt32},
    {"m_Trick6", kPropInt32},
    {"m_Trick7", kPropInt32},
    // WendralGameModeMulti: what both multiplayer modes read
    {"m_Criterion", kPropEnum},
    {"m_TimerText", kPropNode},
    {"m_RankingPageId", kPropInt32},
    {"m_LostLeadSpeakerId", kPropInt32},
    {"m_LostSecondSpeakerId", kPropInt32},
    {"m_LastToFirstSpeakerId", kPropInt32},
    // WendralSpeakerSoundManager: the delay, then the announcer sounds by id (0 the silent one)
    {"m_Delay", kPropFloat},
#define WENDRAL_SPEAKER_SOUND(n) {"m_Sound" #n, kPropAssetAttribute}
#define WENDRAL_SPEAKER_SOUNDS10(n)                                                                                     \
    WENDRAL_SPEAKER_SOUND(n##0), WENDRAL_SPEAKER_SOUND(n##1), WENDRAL_SPEAKER_SOUND(n##2), WENDRAL_SPEAKER_SOUND(n##3), \
        WENDRAL_SPEAKER_SOUND(n##4), WENDRAL_SPEAKER_SOUND(n##5), WENDRAL_SPEAKER_SOUND(n##6),                        \
        WENDRAL_SPEAKER_SOUND(n##7), WENDRAL_SPEAKER_SOUND(n##8), WENDRAL_SPEAKER_SOUND(n##9)
    WENDRAL_SPEAKER_SOUND(0), WENDRAL_SPEAKER_SOUND(1), WENDRAL_SPEAKER_SOUND(2), WENDRAL_SPEAKER_SOUND(3),
    WENDRAL_SPEAKER_SOUND(4), WENDRAL_SPEAKER_SOUND(5), WENDRAL_SPEAKER_SOUND(6), WENDRAL_SPEAKER_SOUND(7),
    WENDRAL_SPEAKER_SOUND(8), WENDRAL_SPEAKER_SOUND(9),
    WENDRAL_SPEAKER_SOUNDS10(1), WENDRAL_SPEAKER_SOUNDS10(2), WENDRAL_SPEAKER_SOUNDS10(3), WENDRAL_SPEAKER_SOUNDS10(4),
    WENDRAL_SPEAKER_SOUNDS10(5), WENDRAL_SPEAKER_SOUNDS10(6), WENDRAL_SPEAKER_SOUNDS10(7), WENDRAL_SPEAKER_SOUNDS10(8),
    WENDRAL_SPEAKER_SOUNDS10(9), WENDRAL_SPEAKER_SOUNDS10(10), WENDRAL_SPEAKER_SOUNDS10(11),
    WENDRAL_SPEAKER_SOUND(120), WENDRAL_SPEAKER_SOUND(121), WENDRAL_SPEAKER_SOUND(122), WENDRAL_SPEAKER_SOUND(123),
    WENDRAL_SPEAKER_SOUND(124), WENDRAL_SPEAKER_SOUND(125), WENDRAL_SPEAKER_SOUND(126), WENDRAL_SPEAKER_SOUND(127),
#undef WENDRAL_SPEAKER_SOUNDS10
#undef WENDRAL_SPEAKER_SOUND
    // DebugWorldSelectionMenu: the world names, separated by single blanks
    {kDebugWorldListField, kPropString, 0, uint16_t(kDebugWorldListLength)},
    // PlayerInGameGuiTriggered: the event that shows the marker, how long it stays, the event
    // that hides it
    {nullptr, kPropString, kMarkerShowEventKey, uint16_t(kMarkerEventNameSize)},
    {nullptr, kPropFloat, kMarkerShowTimeKey},
    {nullptr, kPropString, kMarkerHideEventKey, uint16_t(kMarkerEventNameSize)},
    // Wendral_MenuPage_LocalGameSettings: each player's twelve nodes, the match's nodes, the
    // match's words
#define WENDRAL_LOCAL_PLAYER_NODES(p)                                                                            \
    {"m_PlayerPanel" #p, kPropNode}, {"m_PlayerName" #p, kPropNode}, {"m_PlayerPortrait" #p, kPropNode},         \
        {"m_PlayerCharacter" #p, kPropNode}, {"m_PlayerSkinPrevious" #p, kPropNode},                             \
        {"m_PlayerSkinNext" #p, kPropNode}, {"m_PlayerControl" #p, kPropNode}, {"m_PlayerDifficulty" #p, kPropNode}, \
        {"m_PlayerTeam" #p, kPropNode}, {"m_PlayerReady" #p, kPropNode}, {"m_PlayerJoinPrompt" #p, kPropNode},    \
        {"m_PlayerCursor" #p, kPropNode}
    WENDRAL_LOCAL_PLAYER_NODES(0),
    WENDRAL_LOCAL_PLAYER_NODES(1),
    WENDRAL_LOCAL_PLAYER_NODES(2),
    WENDRAL_LOCAL_PLAYER_NODES(3),
#undef WENDRAL_LOCAL_PLAYER_NODES
    {kLocalSettingsTitleField, kPropNode},
    {"m_ModeList", kPropNode},
    {"m_ModeText", kPropNode},
    {"m_ModeDescription", kPropNode},
    {"m_LevelList", kPropNode},
    {"m_LevelPicture", kPropNode},
    {"m_LevelName", kPropNode},
    {"m_FragLimitSlider", kPropNode},
    {"m_FragLimitText", kPropNode},
    {"m_TimeLimitSlider", kPropNode},
    {"m_TimeLimitText", kPropNode},
    {"m_LivesSlider", kPropNode},
    {"m_LivesText", kPropNode},
    {"m_ComputerCountText", kPropNode},
    {"m_PickupsSwitch", kPropNode},
    {"m_PickupsText", kPropNode},
    {"m_StartButton", kPropNode},
    {"m_BackButton", kPropNode},
    {kLocalSettingsHelpTextField, kPropNode},
    {kLocalSettingsDefaultModeField, kPropEnum},
    {"m_FragLimitMinimum", kPropInt32},
    {"m_FragLimitMaximum", kPropInt32},
    {"m_FragLimitStep", kPropInt32},
    {kLocalSettingsFragLimitDefaultField, kPropInt32},
    {"m_TimeLimitMinimum", kPropInt32},
    {"m_TimeLimitMaximum", kPropInt32},
    {"m_TimeLimitStep", kPropInt32},
    {"m_TimeLimitDefault", kPropInt32},
    {"m_LivesMinimum", kPropInt32},
    {"m_LivesMaximum", kPropInt32},
    {"m_LivesDefault", kPropInt32},
    {"m_DefaultDifficulty", kPropEnum},
    {"m_MinimumPlayers", kPropInt32},
    {"m_SlideTime", kPropFloat},
    {kLocalSettingsHighlightScaleField, kPropFloat},
    // Framework_MenuPage_VideoSettings: the option it edits
    {kVideoSettingsOptionField, kPropNode},
    // Framework_MenuPage_ScreenSizeOption: the frame, the four arrows, step and scale bounds
    {kScreenSizeFrameField, kPropNode},
    {"m_ArrowUp", kPropNode},
    {"m_ArrowDown", kPropNode},
    {"m_ArrowLeft", kPropNode},
    {kScreenSizeLastArrowField, kPropNode},
    {kScreenSizeStepField, kPropFloat},
    {"m_MinimumScale", kPropFloat},
    {kScreenSizeMaximumScaleField, kPropFloat},
    // GravityVortex: the attraction and the drag, read by their places
    {"m_Attraction", kPropFloat},
    {"m_Drag", kPropFloat},
    // TricksParameters EC: the Global world's trick table
    {kTrickTableField, kPropDataTable},
    // TricksParameters DataTable: a trick's id, points, gauge, picture, name and description,
    // two strings nothing reads, the video's file name
    {kTrickRowIdField, kPropEnum},
    {kTrickRowPointsField, kPropInt16},
    {kTrickRowGaugeField, kPropFloat},
    {kTrickRowPictureField, kPropAsset},
    {kTrickRowNameField, kPropAssetAttribute},
    {kTrickRowDescriptionField, kPropAssetAttribute},
    {nullptr, kPropString, 0, kTrickRowStringLength},
    {nullptr, kPropString, 0, kTrickRowStringLength},
    {kTrickRowVideoField, kPropString, 0, kTrickRowStringLength},
};

// The modes' bases, by their place below.
constexpr int32_t kSoloGenericIndex = 73;
constexpr int32_t kMultiIndex = 82;
constexpr int32_t kPanelIndex = 53;

constexpr GameClass kClasses[] = {
    {"WendralPlayer", kNoBase, 0, 4},
    {"WendralSimulation", kNoBase, 4, 29},
    {"PlayerRessourceGroup", kNoBase, 33, 17},
    {"PlayerResources", kNoBase, 50, 5},
    {"Wall", kNoBase, 55, 8},
    {"WallWithFX", 4, 63, 0},
    {"AttachPoint", kNoBase, 63, 1},
    {"PlayerSpawn", kNoBase, 64, 2},
    {"PickUp", kNoBase, 66, 2},
    {"Projectile", kNoBase, 68, 3},
    {"BreakerBrick", kNoBase, 71, 4},
    {"BreakableObject", kNoBase, 75, 4},
    {"WarpZone", kNoBase, 79, 1},
    {"ProjectileLauncher", kNoBase, 80, 3},
    // The game's camera nodes, which sound placement looks for by class.
    {"WendralCamera", kNoBase, 83, 0, kWendralCameraClassHash},
    {"Trail", kNoBase, 83, 25},
    {"PlayerTrail", 15, 108, 0},
    {"Rope", kNoBase, 108, 1},
    {"RopeBeamFeedback", kNoBase, 109, 0},
    {"RopeUberBeamFeedback", kNoBase, 109, 0},
    {"WendralBeamEffect", kNoBase, 109, 4},
    {"PlayerFXManager", kNoBase, 113, 6},
    {"PlayerHudResource", kNoBase, 119, 4},
    {"PlayerBeamFeedback", kNoBase, 123, 0},
    {"PlayerUBeamFeedback2", kNoBase, 123, 0},
    {"PlayerAnimDefinition", kNoBase, 123, 10},
    {"PlayerAnimResource", kNoBase, 133, 0},
    {"PlayerAnimManager", kNoBase, 133, 0},
    {"WendralSoundEmitter", kNoBase, 133, 24},
    {"WendralPlayerSoundEmitter", 28, 157, 1},
    {"PlayerHud", kNoBase, 158, 30},
    {"PlayerUberBeamFeedback", kNoBase, 188, 0, 0, "DefaultParticleSystem"},
    // The solo pages' designer data: a menu page's, then their own.
    {kLevelSelectionDataClass, kNoBase, 188, 18, 0, nullptr, "Framework_MenuPage",
     CWendral_MenuPage_LevelSelection::kClassName},
    {kWorldSelectionDataClass, kNoBase, 206, 11, 0, nullptr, "Framework_MenuPage",
     CWendral_MenuPage_WorldLevelSelection::kClassName},
    {"WendralBreakableSoundManager", kNoBase, 217, 3},
    {"WendralBreakerBrickSoundManager", kNoBase, 220, 2},
    {"WendralCanonSoundManager", kNoBase, 222, 2},
    {"WendralMecaSwitchObjectSoundManager", kNoBase, 224, 2},
    {"WendralSwitchObjectSoundManager", kNoBase, 226, 2},
    {"WendralAttachPointBreakerSoundManager", kNoBase, 228, 3},
    {"WendralJingleSoundManager", kNoBase, 231, 8},
    {"WendralGuiSoundManager", kNoBase, 239, 18},
    {"WendralTrickSoundManager", kNoBase, 257, 2},
    {"WendralPlayerSoundRessource", kNoBase, 259, 0},
    {"WendralPlayerSoundManager", kNoBase, 259, 0},
    {"WendralMusicManager", kNoBase, 259, 0},
    {"WendralAudioStreamEmitter", kNoBase, 259, 2},
    {"WendralMusicPlaylist", kNoBase, 261, 0},
    // The information pages' and the ranking page's data after a menu page's, and the
    // how-to-play table's rows.
    {kHowToPlayDataClass, kNoBase, 261, 3, 0, nullptr, "Framework_MenuPage", CWendral_MenuPage_HowToPlay::kClassName},
    {kModeInfoRowClass, kNoBase, 264, 3},
    {kObjectiveDataClass, kNoBase, 267, 4, 0, nullptr, "Framework_MenuPage",
     CWendral_MenuPage_ObjectifDescription::kClassName},
    {kTrickInfoDataClass, kNoBase, 271, 5, 0, nullptr, "Framework_MenuPage",
     CWendral_MenuPage_TrickInformation::kClassName},
    {kMapRankingDataClass, kNoBase, 276, 16, 0, nullptr, "Framework_MenuPage",
     CWendral_MenuPage_MapRanking::kClassName},
    // The player markers' panel and the markers on it (the triggered marker's at the end).
    {"PanelGui3D", kNoBase, 292, 12},
    {"PlayerInGameGuiCutRope", 53, 304, 0},
    {"PlayerInGameGuiImpact", 53, 304, 0},
    {"PlayerInGameGuiOutOfScreen", 53, 304, 3},
    {"Gauge", kNoBase, 307, 3},
    // The game's menu elements and the character select page, over their framework bases.
    {kGameLeaderboardDataClass, kNoBase, 310, 2, 0, nullptr, "Framework_MenuComponent_LeaderboardDisplay_FadeDisplay",
     CWendral_MenuComponent_LeaderboardDisplay::kClassName},
    {kSimpleSliderDataClass, kNoBase, 312, 4, 0, nullptr, "Framework_MenuItem",
     CWendral_MenuItem_SimpleValueSliderBar::kClassName},
    {kGameListBoxDataClass, kNoBase, 316, 14, 0, nullptr, "Framework_MenuItem_SingleIndexItem",
     CWendral_MenuItem_ListBox::kClassName},
    {kCharacterSelectDataClass, kNoBase, 330, 27, 0, nullptr, "Framework_MenuPage",
     CWendral_MenuPage_SP_CharacterSelect::kClassName},
    {"GameModeSoloMakeScoreHud", kNoBase, 357, 1},
    {"GameModeSoloMakeFragHud", kNoBase, 358, 1},
    {"GameModeSoloCollectPickupHud", kNoBase, 359, 1},
    {"GameModeSoloActivateBreakableHud", kNoBase, 360, 1},
    {"GameModeSoloActivateSwitchHud", kNoBase, 361, 1},
    {"GameModeSoloBreakerHud", kNoBase, 362, 1},
    {"GameModeSoloTricksHud", kNoBase, 363, 1},
    {"GameModeSoloSurvivalHud", kNoBase, 364, 0},
    {"ScrollTextBanner", kNoBase, 364, 4},
    {"IconifiedInstructionBanner", kNoBase, 368, 1},
    {"DebugMenuAccessor", kNoBase, 369, 0},
    // The game modes on a level's mode node: the solo goals over their base, the multiplayer
    // modes over theirs, the multiplayer end screen (no fields of its own).
    {"WendralGameModeSoloGeneric", kNoBase, 369, 4, 0, nullptr, nullptr, CWendralGameModeSoloGeneric::kClassName},
    {"WendralGameModeSoloMakeScore", kSoloGenericIndex, 373, 0, 0, nullptr, nullptr,
     CWendralGameModeSoloMakeScore::kClassName},
    {"WendralGameModeSoloMakeFrag", kSoloGenericIndex, 373, 0, 0, nullptr, nullptr,
     CWendralGameModeSoloMakeFrag::kClassName},
    {"WendralGameModeSoloCollectPickup", kSoloGenericIndex, 373, 1, 0, nullptr, nullptr,
     CWendralGameModeSoloCollectPickup::kClassName},
    {"WendralGameModeSoloActivateBreakable", kSoloGenericIndex, 374, 0, 0, nullptr, nullptr,
     CWendralGameModeSoloActivateBreakable::kClassName},
    {"WendralGameModeSoloActivateSwitch", kSoloGenericIndex, 374, 0, 0, nullptr, nullptr,
     CWendralGameModeSoloActivateSwitch::kClassName},
    {"WendralGameModeSoloBreaker", kSoloGenericIndex, 374, 0, 0, nullptr, nullptr,
     CWendralGameModeSoloBreaker::kClassName},
    {"WendralGameModeSoloSurvival", kSoloGenericIndex, 374, 2, 0, nullptr, nullptr,
     CWendralGameModeSoloSurvival::kClassName},
    {"WendralGameModeSoloTricks", kSoloGenericIndex, 376, 9, 0, nullptr, nullptr,
     CWendralGameModeSoloTricks::kClassName},
    {"WendralGameModeMulti", kNoBase, 385, 6, 0, nullptr, nullptr, CWendralGameModeMulti::kClassName},
    {kDeathMatchClass, kMultiIndex, 391, 0, 0, nullptr, nullptr, CModeMultiDeathMatch::kClassName},
    {kCollectClass, kMultiIndex, 391, 0, 0, nullptr, nullptr, CModeMultiCollecte::kClassName},
    {"WendralEndMulti", kNoBase, 391, 0, 0, nullptr, nullptr, CWendralEndMulti::kClassName},
    // The announcer.
    {kWendralSpeakerSoundManagerClass, kNoBase, 391, 129, 0, nullptr, nullptr,
     CWendralSpeakerSoundManager::kClassName},
    // The solo score page's designer data: a menu page's, nothing of its own.
    {"Wendral_MenuPage_SoloScore", kNoBase, 520, 0, 0, nullptr, "Framework_MenuPage",
     CWendral_MenuPage_SoloScore::kClassName},
    // The world chooser's names and the triggered marker's events, Strings sized by their counts.
    {"DebugWorldSelectionMenu", kNoBase, 520, 1, 0, nullptr, nullptr, CDebugWorldSelectionMenu::kClassName},
    {kPlayerInGameGuiTriggeredClass, kPanelIndex, 521, 3, 0, nullptr, nullptr, CPlayerInGameGuiTriggered::kClassName},
    // The settings pages' designer data after a menu page's, and the video page's option.
    {kLocalGameSettingsDataClass, kNoBase, 524, uint16_t(kLocalSettingsFields), 0, nullptr, "Framework_MenuPage",
     CWendral_MenuPage_LocalGameSettings::kClassName},
    {kVideoSettingsDataClass, kNoBase, 524 + kLocalSettingsFields, 1, 0, nullptr, "Framework_MenuPage",
     CWendral_MenuPage_VideoSettings::kClassName},
    {kScreenSizeOptionClass, kNoBase, 525 + kLocalSettingsFields, uint16_t(kScreenSizeOptionFields)},
    // The level's gravity vortex and its death planes (a plane trigger's node, no fields).
    {"GravityVortex", kNoBase, 525 + kLocalSettingsFields + kScreenSizeOptionFields, 2},
    {"WendralPlayerDeathTrigger", kNoBase, 527 + kLocalSettingsFields + kScreenSizeOptionFields, 0},
    // The Global world's trick table and its rows.
    {kTrickTableNodeClass, kNoBase, 527 + kLocalSettingsFields + kScreenSizeOptionFields, 1},
    {kTrickRowClass, kNoBase, 528 + kLocalSettingsFields + kScreenSizeOptionFields, 9},
};
constexpr uint32_t kClassCount = uint32_t(std::size(kClasses));
static_assert(std::size(kFields) == 537 + kLocalSettingsFields + kScreenSizeOptionFields,
              "every class's fields are listed");
static_assert(std::string_view(kClasses[kSoloGenericIndex].name) == "WendralGameModeSoloGeneric" &&
                  std::string_view(kClasses[kMultiIndex].name) == "WendralGameModeMulti" &&
                  std::string_view(kClasses[kPanelIndex].name) == "PanelGui3D",
              "the modes' bases are where their classes name them");

constexpr bool FieldsFollowEachOther()
{
    uint32_t next = 0;
    for (const GameClass& entry : kClasses) {
        if (entry.firstField != next)
            return false;
        next += entry.fieldCount;
    }
    return next == std::size(kFields);
}
static_assert(FieldsFollowEachOther(), "each class's fields follow the class before");

struct GameShape {
    uint32_t size;
    uint32_t alignment;
};

constexpr auto kNoVisit = [](uint32_t, uint32_t) {};

// The framework schema's class of the name, -1 for none.
int32_t FrameworkClassIndex(const char* name)
{
    if (name == nullptr)
        return -1;
    const FixedSchema& schema = kFrameworkSchema;
    for (uint32_t c = 0; c < schema.classCount; ++c)
        if (std::strcmp(schema.classes[c].name, name) == 0)
            return int32_t(c);
    return -1;
}

// Where the framework class's field with the key (its own or inherited) lies at the width.
int32_t FrameworkFieldOffset(int32_t classIndex, uint32_t key, uint32_t width)
{
    const FixedSchema& schema = kFrameworkSchema;
    for (int32_t c = classIndex; c >= 0; c = schema.classes[c].base) {
        const FixedClass& entry = schema.classes[c];
        for (uint32_t f = entry.firstField; f < uint32_t(entry.firstField) + entry.fieldCount; ++f)
            if (schema.fields[f].count != 0 && schema.fields[f].key == key)
                return FixedOffset(schema.fields[f], width);
    }
    return -1;
}

// Lays out the class's block at the width, telling `visit` (own field, offset) where each of its
// own fields lies.
template <class Visit>
GameShape LayOutGameClass(uint32_t index, const PropertyType* types, uint32_t width, Visit visit)
{
    const GameClass& entry = kClasses[index];
    // The header's pointers set the least alignment, as they do for a compiled class.
    GameShape base{0, width};
    if (entry.base != kNoBase)
        base = LayOutGameClass(uint32_t(entry.base), types, width, kNoVisit);
    else if (entry.engineBase != nullptr) {
        const CatalogueShape shape = EngineCatalogueShape(HashName(entry.engineBase), width);
        base = GameShape{shape.size, std::max(shape.alignment, width)};
    } else if (const int32_t framework = FrameworkClassIndex(entry.frameworkBase); framework >= 0) {
        // The framework's blocks hold pointers at most, so the width aligns them.
        base = GameShape{FixedSize(kFrameworkSchema.classes[framework], width), width};
    }
    FieldPlacer placer;
    placer.at = base.size;
    placer.alignment = base.alignment;
    for (uint32_t i = 0; i < entry.fieldCount; ++i) {
        const GameField& field = kFields[entry.firstField + i];
        const PropertyType& type = types[field.typeIndex];
        visit(i, placer.Place(uint32_t(type.size) * field.count, type.alignment));
    }
    return GameShape{placer.Size(), placer.alignment};
}

uint32_t TypeHashOf(const GameClass& entry)
{
    return entry.typeHash != 0 ? entry.typeHash : HashName(entry.name);
}

uint32_t FieldKey(const GameField& field)
{
    return field.name != nullptr ? HashName(field.name) : field.hash;
}

int32_t GameClassIndex(uint32_t classHash)
{
    for (uint32_t i = 0; i < kClassCount; ++i)
        if (TypeHashOf(kClasses[i]) == classHash || HashName(kClasses[i].name) == classHash)
            return int32_t(i);
    return kNoBase;
}

// The descriptors: the level description, the designer classes at the program's width, then
// the world description; the rows' fields after the classes'.
constexpr uint32_t kWorldRowDescriptor = 1 + kClassCount;
TypeDescriptor g_descriptors[2 + kClassCount] = {};
FieldDescriptor g_fields[std::size(kFields) + std::size(kRowFields)] = {};

// A designer class's record: the header and its attribute block, nothing of its own.
template <uint32_t Index>
class GameDesignerRecord : public CQEntityClass {
public:
    GameDesignerRecord()
    {
        className = kClasses[Index].name;
        typeHash = TypeHashOf(kClasses[Index]);
        if (kClasses[Index].runtimeClass != nullptr)
            companionClassHash = HashName(kClasses[Index].runtimeClass);
    }
    int IsDerivedFrom(uint32_t hash) const override
    {
        int32_t top = int32_t(Index);
        for (int32_t base = kClasses[Index].base; base != kNoBase; top = base, base = kClasses[base].base)
            if (TypeHashOf(kClasses[base]) == hash)
                return 1;
        if (const int32_t framework = FrameworkClassIndex(kClasses[top].frameworkBase); framework >= 0)
            return hash == PreparedFrameworkSchema().classHashes[framework] ||
                   FrameworkIsDerivedFrom(uint32_t(framework), hash);
        const char* engineBase = kClasses[top].engineBase;
        if (engineBase == nullptr)
            return 0;
        const uint32_t engineHash = HashName(engineBase);
        const int32_t engineIndex = EngineCatalogueIndex(engineHash);
        return hash == engineHash || (engineIndex >= 0 && CatalogueIsDerivedFrom(uint32_t(engineIndex), hash) != 0);
    }
    // An engine base's designer defaults, written where its block lies.
    void InitDefaults(const AllocParams* params) override
    {
        CQEntityClass::InitDefaults(params);
        int32_t top = int32_t(Index);
        while (kClasses[top].base != kNoBase)
            top = kClasses[top].base;
        const int32_t engineIndex =
            kClasses[top].engineBase != nullptr ? EngineCatalogueIndex(HashName(kClasses[top].engineBase)) : -1;
        if (engineIndex >= 0)
            WriteCatalogueBlockDefaults(Attributes(), uint32_t(engineIndex));
        if (const int32_t framework = FrameworkClassIndex(kClasses[top].frameworkBase); framework >= 0)
            FrameworkResetFields(this, uint32_t(framework));
    }
    uint32_t GetInstanceSize() const override
    {
        return uint32_t(sizeof(CQEntityClass)) + g_descriptors[1 + Index].size;
    }
};

// The block is never smaller than the class's own, and what lies past the asked size is cleared.
template <uint32_t Index>
CQEntityClass* CreateGameDesignerRecord(const AllocParams* params, uint32_t alignment, uint32_t totalSize)
{
    const uint32_t own = uint32_t(sizeof(CQEntityClass)) + g_descriptors[1 + Index].size;
    const uint32_t size = std::max(totalSize, own);
    void* block = EntityClassAlloc(size, std::max<uint32_t>(alignment, g_descriptors[1 + Index].alignment), params);
    if (block == nullptr)
        return nullptr;
    memset(block, 0, size);
    return new (block) GameDesignerRecord<Index>();
}

template <uint32_t... I>
constexpr std::array<EntityClassFactory, sizeof...(I)> MakeFactories(std::integer_sequence<uint32_t, I...>)
{
    return {&CreateGameDesignerRecord<I>...};
}
constexpr auto kFactories = MakeFactories(std::make_integer_sequence<uint32_t, kClassCount>{});

bool PrepareDescriptors()
{
    const EntityClassFactory rowFactories[] = {CreateTableRow<0>, CreateTableRow<1>};
    const uint32_t rowPlaces[] = {0, kWorldRowDescriptor};
    for (uint32_t row = 0; row < std::size(kRowClasses); ++row) {
        const RowClass& entry = kRowClasses[row];
        const uint16_t first = uint16_t(std::size(kFields) + entry.firstField);
        g_descriptors[rowPlaces[row]] = {rowFactories[row], uint16_t(entry.size), kDescriptorAlignment, entry.name,
                                        first, entry.fieldCount, 0, 0, 0, nullptr};
        for (uint32_t f = 0; f < entry.fieldCount; ++f) {
            const RowField& field = kRowFields[entry.firstField + f];
            g_fields[first + f] = FieldDescriptor{HashName(field.name), field.typeIndex, field.offset};
        }
    }
    for (uint32_t i = 0; i < kClassCount; ++i) {
        const GameClass& entry = kClasses[i];
        const GameShape shape =
            LayOutGameClass(i, PropertyTypes.data(), kNativePointerWidth, [&](uint32_t f, uint32_t offset) {
                const GameField& field = kFields[entry.firstField + f];
                g_fields[entry.firstField + f] = FieldDescriptor{FieldKey(field), field.typeIndex, uint16_t(offset)};
            });
        TypeDescriptor& descriptor = g_descriptors[1 + i];
        descriptor = TypeDescriptor{};
        descriptor.factory = kFactories[i];
        descriptor.size = uint16_t(shape.size);
        descriptor.alignment = uint16_t(shape.alignment);
        descriptor.className = entry.name;
        descriptor.firstField = entry.firstField;
        descriptor.fieldCount = entry.fieldCount;
        descriptor.parentHash = entry.base != kNoBase             ? HashName(kClasses[entry.base].name)
                                : entry.engineBase != nullptr    ? HashName(entry.engineBase)
                                : FrameworkClassIndex(entry.frameworkBase) >= 0
                                    ? PreparedFrameworkSchema().classHashes[FrameworkClassIndex(entry.frameworkBase)]
                                    : 0;
    }
    return true;
}

bool EnsurePrepared()
{
    static const bool prepared = PrepareDescriptors();
    return prepared;
}

} // namespace

int32_t GameDesignerFieldOffset(uint32_t classHash, uint32_t key, uint32_t pointerWidth)
{
    const PropertyTypeTable types = BuildPropertyTypes(pointerWidth);
    for (int32_t owner = GameClassIndex(classHash); owner != kNoBase; owner = kClasses[owner].base) {
        int32_t found = -1;
        const GameClass& entry = kClasses[owner];
        LayOutGameClass(uint32_t(owner), types.data(), pointerWidth, [&](uint32_t i, uint32_t offset) {
            if (key != 0 && FieldKey(kFields[entry.firstField + i]) == key)
                found = int32_t(offset);
        });
        if (found >= 0)
            return found;
        if (entry.base == kNoBase && entry.engineBase != nullptr)
            return EngineCatalogueFieldOffset(HashName(entry.engineBase), key, pointerWidth);
        if (entry.base == kNoBase && entry.frameworkBase != nullptr)
            return FrameworkFieldOffset(FrameworkClassIndex(entry.frameworkBase), key, pointerWidth);
    }
    return -1;
}

uint32_t GameDesignerBlockSize(uint32_t classHash, uint32_t pointerWidth)
{
    const int32_t index = GameClassIndex(classHash);
    if (index == kNoBase)
        return 0;
    const PropertyTypeTable types = BuildPropertyTypes(pointerWidth);
    return LayOutGameClass(uint32_t(index), types.data(), pointerWidth, kNoVisit).size;
}

uint32_t GameDesignerFieldCount(uint32_t classHash, uint32_t key)
{
    if (key == 0)
        return 0;
    for (int32_t owner = GameClassIndex(classHash); owner != kNoBase; owner = kClasses[owner].base) {
        const GameClass& entry = kClasses[owner];
        for (uint32_t i = 0; i < entry.fieldCount; ++i)
            if (FieldKey(kFields[entry.firstField + i]) == key)
                return kFields[entry.firstField + i].count;
    }
    return 0;
}

uint32_t GameTypeCount()
{
    return uint32_t(std::size(g_descriptors));
}

TypeDescriptor* GameTypeDescriptors()
{
    EnsurePrepared();
    return g_descriptors;
}

FieldDescriptor* GameFieldDescriptors()
{
    EnsurePrepared();
    return g_fields;
}

void RegisterGameTypeModule()
{
    RegisterTypeModule(GameTypeCount(), GameTypeDescriptors(), GameFieldDescriptors());
}
