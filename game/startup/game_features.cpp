#include "game/startup/game_features.h"

#include "game/startup/movement_features.h"
#include "game/startup/sound_page_features.h"

#include "engine/core/video_manager.h"
#include "engine/features/logic/logic_features.h"
#include "framework/base/framework_events.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

// The flag of SetUserActiveMessage that makes the user take part.
constexpr int32_t kUserActive = 1;

constexpr FeatureTableEntry kGameActions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteIgnoreWallTriggerActive, kIgnoreWallTriggerActiveHash, faIgnoreWalllCollisionTriggerActive::Create,
     faIgnoreWalllCollisionTriggerActive::kName},
    {Execute_faWendralStartSoundEmitterPositional, kStartSoundEmitterPositionalHash,
     faWendralStartSoundEmitterPositional::Create,
     faWendralStartSoundEmitterPositional::kName},
    {Execute_faWendral_MenuPage_ModeFree_ExitToModeFree, kModeFreeExitToModeFreeHash,
     faWendral_MenuPage_ModeFree_ExitToModeFree::Create,
     faWendral_MenuPage_ModeFree_ExitToModeFree::kName},
    {Execute_faWendralMaterialStop, kMaterialStopHash, faWendralMaterialStop::Create, faWendralMaterialStop::kName},
    {Execute_faWendralStopSoundEmitter, kWendralStopSoundEmitterHash, faWendralStopSoundEmitter::Create,
     faWendralStopSoundEmitter::kName},
    {Execute_faWendralMoveToPosition, kMoveToPositionHash, faWendralMoveToPosition::Create,
     faWendralMoveToPosition::kName},
    {ExecuteSetWallBouncingCoef, kSetWallBouncingCoefHash, faSetWallBouncingCoef::Create,
     faSetWallBouncingCoef::kName},
    {ExecuteDataOnlyStep, kScreenSizeApplyCustomViewportHash,
     faWendral_MenuPage_ScreenSize_ApplyCustomViewport::Create,
     faWendral_MenuPage_ScreenSize_ApplyCustomViewport::kName},
    {Execute_faWendralRotateToAngleOffset, kRotateToAngleOffsetHash, faWendralRotateToAngleOffset::Create,
     faWendralRotateToAngleOffset::kName},
    {ExecuteSpawnPlayer, kSpawnPlayerHash, faSpawnPlayer::Create, faSpawnPlayer::kName},
    {Execute_faWendralRotateToAngle, kRotateToAngleHash, faWendralRotateToAngle::Create, faWendralRotateToAngle::kName},
    {Execute_faWendralPlaySoundEmitter, kPlaySoundEmitterHash, faWendralPlaySoundEmitter::Create,
     faWendralPlaySoundEmitter::kName},
    {Execute_faWendralShake, kShakeHash, faWendralShake::Create, faWendralShake::kName},
    {ExecuteNotifyPlayerDeath, kNotifyPlayerDeathHash, faNotifyPlayerDeath::Create, faNotifyPlayerDeath::kName},
    {ExecuteDesactiveAIPlayer, kDesactiveAIPlayerHash, faDesactiveAIPlayer::Create, faDesactiveAIPlayer::kName},
    {Execute_faWendralPlaySoundEmitterPositional, kPlaySoundEmitterPositionalHash,
     faWendralPlaySoundEmitterPositional::Create,
     faWendralPlaySoundEmitterPositional::kName},
    {Execute_faWendralMoveToPositionOffset, kMoveToPositionOffsetHash, faWendralMoveToPositionOffset::Create,
     faWendralMoveToPositionOffset::kName},
    {Execute_faWendral_MenuPage_ModeFree_RetryCurrentLevel, kModeFreeRetryCurrentLevelHash,
     faWendral_MenuPage_ModeFree_RetryCurrentLevel::Create,
     faWendral_MenuPage_ModeFree_RetryCurrentLevel::kName},
    {ExecuteDataOnlyStep, kScreenSizeSetFirstUserConfigurationHash,
     faWendral_MenuPage_ScreenSize_SetFirstUserConfiguration::Create,
     faWendral_MenuPage_ScreenSize_SetFirstUserConfiguration::kName},
    {Execute_faWendral_MenuPage_ModeFree_RequestNextLevel, kModeFreeRequestNextLevelHash,
     faWendral_MenuPage_ModeFree_RequestNextLevel::Create,
     faWendral_MenuPage_ModeFree_RequestNextLevel::kName},
    {ExecuteTrickListDisableAllBut, kTrickListDisableAllButHash, faTrickListDisableAllBut::Create,
     faTrickListDisableAllBut::kName},
    {ExecuteStopVideoGroup, kStopVideoGroupHash, faWendralStopVideoGroup::Create, faWendralStopVideoGroup::kName},
    {Execute_faWendralMaterialPause, kMaterialPauseHash, faWendralMaterialPause::Create, faWendralMaterialPause::kName},
    {Execute_faWendralUpdateMovements, kUpdateMovementsHash, faWendralUpdateMovements::Create,
     faWendralUpdateMovements::kName},
    {ExecutePlayerDetachFromGlueWall, kPlayerDetachFromGlueWallHash, faPlayerDetachFromGlueWall::Create,
     faPlayerDetachFromGlueWall::kName},
    {Execute_faWendralForceMovementToStop, kForceMovementToStopHash, faWendralForceMovementToStop::Create,
     faWendralForceMovementToStop::kName},
    {Execute_faWendralPlaySoundPositional, kPlaySoundPositionalHash, faWendralPlaySoundPositional::Create,
     faWendralPlaySoundPositional::kName},
    {Execute_faWendralPauseMovement, kPauseMovementHash, faWendralPauseMovement::Create, faWendralPauseMovement::kName},
    {ExecuteForceActiveInGame, kForceActiveInGameHash, faWendral_ForceActiveInGame::Create,
     faWendral_ForceActiveInGame::kName},
    {Execute_faWendralStartSoundPositional, kStartSoundPositionalHash, faWendralStartSoundPositional::Create,
     faWendralStartSoundPositional::kName},
    {Execute_faWendralMaterialAlterAlpha, kMaterialAlterAlphaHash, faWendralMaterialAlterAlpha::Create,
     faWendralMaterialAlterAlpha::kName},
    {Execute_faWendralStopSound, kStopSoundHash, faWendralStopSound::Create, faWendralStopSound::kName},
    {Execute_faWendralMaterialTranslateUV, kMaterialTranslateUVHash, faWendralMaterialTranslateUV::Create,
     faWendralMaterialTranslateUV::kName},
    {ExecuteChangeWallSpecificities, kChangeWallSpecificitiesHash, faChangeWallSpecificities::Create,
     faChangeWallSpecificities::kName},
    {ExecuteDataOnlyStep, kScreenSizeSaveNewSettingsHash, faWendral_MenuPage_ScreenSize_SaveNewSettings::Create,
     faWendral_MenuPage_ScreenSize_SaveNewSettings::kName},
    {Execute_faWendralMaterialUpdate, kMaterialUpdateHash, faWendralMaterialUpdate::Create,
     faWendralMaterialUpdate::kName},
};
static_assert(FeatureTableSorted(kGameActions));

// Filled by the game's feature functions as they are built.
constexpr FeatureTableEntry kGameFunctions[] = {
    {nullptr, 0, nullptr, ""},
    {Execute_ffWendralMovementIsMovingTo, kMovementIsMovingToHash, ffWendralMovementIsMovingTo::Create,
     ffWendralMovementIsMovingTo::kName},
    {Execute_ffWendralMovementIsRotating, kMovementIsRotatingHash, ffWendralMovementIsRotating::Create,
     ffWendralMovementIsRotating::kName},
    {Execute_ffWendralMovementIsShaking, kMovementIsShakingHash, ffWendralMovementIsShaking::Create,
     ffWendralMovementIsShaking::kName},
    {ExecuteTrickTestPhase, kTrickTestPhaseHash, ffTrickTestPhase::Create, ffTrickTestPhase::kName},
};
static_assert(FeatureTableSorted(kGameFunctions));

FeatureParamList ForceActiveParamList()
{
    static const FeatureParam params[] = {
        {HashName("user"), uint16_t(offsetof(ForceActiveParams, user)), kPropInt32},
    };
    return ParamsOf(params);
}

FeatureParamList StopVideoGroupParamList()
{
    static const FeatureParam params[] = {
        {HashName("group"), uint16_t(offsetof(StopVideoGroupParams, group)), kPropString, kVideoGroupParamSize},
        {HashName("fadetime"), uint16_t(offsetof(StopVideoGroupParams, fadeTime)), kPropFloat},
    };
    return ParamsOf(params);
}

#define GAME_FEATURE_PARAM(Params, field, key, type) FeatureParam{HashName(key), uint16_t(offsetof(Params, field)), type}

FeatureParamList NodeOnlyParamList()
{
    static const FeatureParam params[] = {GAME_FEATURE_PARAM(NodeOnlyParams, node, "node", kPropNode)};
    return ParamsOf(params);
}

FeatureParamList TrickListDisableAllButParamList()
{
    using P = TrickListDisableAllButParams;
    static const FeatureParam params[] = {
        GAME_FEATURE_PARAM(P, node, "node", kPropNode),
        GAME_FEATURE_PARAM(P, trickId, "trickid", kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList TrickTestPhaseParamList()
{
    using P = TrickTestPhaseParams;
    static const FeatureParam params[] = {
        GAME_FEATURE_PARAM(P, node, "node", kPropNode),
        GAME_FEATURE_PARAM(P, trickId, "trickid", kPropInt32),
        GAME_FEATURE_PARAM(P, value, "value", kPropInt32),
        GAME_FEATURE_PARAM(P, comparison, "comparison", kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList ChangeWallSpecificitiesParamList()
{
    using P = ChangeWallSpecificitiesParams;
    static const FeatureParam params[] = {
        GAME_FEATURE_PARAM(P, node, "node", kPropNode),
        GAME_FEATURE_PARAM(P, kill, "kill", kPropByteBool),
        GAME_FEATURE_PARAM(P, bounces, "bounces", kPropByteBool),
        GAME_FEATURE_PARAM(P, bounceCoef, "bouncecoef", kPropFloat),
        GAME_FEATURE_PARAM(P, jumpSpeed, "jumpspeed", kPropFloat),
        GAME_FEATURE_PARAM(P, slideSpeed, "slidespeed", kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList SetWallBouncingCoefParamList()
{
    using P = SetWallBouncingCoefParams;
    static const FeatureParam params[] = {
        GAME_FEATURE_PARAM(P, node, "node", kPropNode),
        GAME_FEATURE_PARAM(P, bounceCoef, "bouncecoef", kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList IgnoreWallTriggerActiveParamList()
{
    using P = IgnoreWallTriggerActiveParams;
    static const FeatureParam params[] = {
        GAME_FEATURE_PARAM(P, node, "node", kPropNode),
        GAME_FEATURE_PARAM(P, active, "active", kPropByteBool),
    };
    return ParamsOf(params);
}

#undef GAME_FEATURE_PARAM

} // namespace

const FeaturePropertyTable& GameFeatureProperties()
{
    // One parameter list per class, in the order of GameFeatureClass.
    static const FeaturePropertyTable table{
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        ForceActiveParamList(),
        StopVideoGroupParamList(),
        TrickListDisableAllButParamList(),
        TrickTestPhaseParamList(),
        ChangeWallSpecificitiesParamList(),
        SetWallBouncingCoefParamList(),
        NodeOnlyParamList(),
        NodeOnlyParamList(),
        NodeOnlyParamList(),
        NodeOnlyParamList(),
        IgnoreWallTriggerActiveParamList(),
        MoveToPositionParamList(),
        MoveToPositionParamList(),
        RotateToAngleParamList(),
        RotateToAngleParamList(),
        ShakeParamList(),
        MovementNodeParamList(),
        MovementKindParamList(),
        MovementPauseParamList(),
        MovementNodeParamList(),
        MovementNodeParamList(),
        MovementNodeParamList(),
        MaterialAlphaParamList(),
        MaterialUVParamList(),
        MovementNodeParamList(),
        MaterialSlotParamList(),
        MaterialPauseParamList(),
        EmitterParamList(),
        EmitterAtParamList(),
        SampleAtParamList(),
        EmitterStartParamList(),
        SampleStartParamList(),
        EmitterStopParamList(),
        SoundKeyParamList(),
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
    };
    return table;
}

int ExecuteForceActiveInGame(CQFunctionActionParms* instance)
{
    const ForceActiveParams& p = FeatureParamsOf<faWendral_ForceActiveInGame>(instance);
    UserList* users = UserManager::GetLocalUsers(GetUserSystem());
    if (users == nullptr || p.user < 0 || uint32_t(p.user) >= users->Count()) {
        bkMessage("faWendral_ForceActiveInGame: no local user %d\n", int(p.user));
        return 0;
    }
    SendFrameworkEvent(EventSourceUsers, SetUserActiveMessage((*users)[uint32_t(p.user)], kUserActive));
    return 0;
}

int ExecuteStopVideoGroup(CQFunctionActionParms* instance)
{
    const StopVideoGroupParams& p = FeatureParamsOf<faWendralStopVideoGroup>(instance);
    // Designer text need not be terminated inside its field.
    char group[kVideoGroupParamSize + 1] = {};
    memcpy(group, p.group, kVideoGroupParamSize);
    if (g_videoManager == nullptr) {
        bkMessage("faWendralStopVideoGroup: no video manager for \"%s\"\n", group);
        return 0;
    }
    g_videoManager->StopGroup(HashNameExact(group), p.fadeTime);
    return 0;
}

CQWorldNode* GameFeatureTargetNode(CQFunctionActionParms* instance, NodeValue* value)
{
    if (value->nameHash != 0 || value->handle != nullptr)
        return ResolveFeatureNode(instance, value);
    return FeatureActionNode(instance);
}

const FeatureTableEntry* GameFeatureActions(uint32_t* recordCount)
{
    if (recordCount != nullptr)
        *recordCount = uint32_t(std::size(kGameActions));
    return kGameActions;
}

const FeatureTableEntry* GameFeatureFunctions(uint32_t* recordCount)
{
    if (recordCount != nullptr)
        *recordCount = uint32_t(std::size(kGameFunctions));
    return kGameFunctions;
}

bool CheckFeatureTable(const FeatureTableEntry* table, uint32_t recordCount, const char* caller)
{
    if (table == nullptr || recordCount == 0) {
        bkMessage("%s: a feature table without its empty record\n", caller);
        return false;
    }
    const FeatureTableEntry& empty = table[0];
    if (empty.nameHash != 0 || empty.execute != nullptr || empty.create != nullptr) {
        bkMessage("%s: record 0 of a feature table is not empty\n", caller);
        return false;
    }
    for (uint32_t i = 2; i < recordCount; ++i) {
        if (table[i - 1].nameHash < table[i].nameHash)
            continue;
        const char* name = table[i].name != nullptr ? table[i].name : "";
        bkMessage("%s: feature record %u \"%s\" (0x%08x) %s\n", caller, unsigned(i), name, unsigned(table[i].nameHash),
                  table[i - 1].nameHash == table[i].nameHash ? "repeats the hash before it" : "is out of order");
        return false;
    }
    return true;
}

bool RegisterCheckedFeatureTables(uint32_t moduleKey, const FeatureTableEntry* actions, uint32_t actionCount,
                                  const FeatureTableEntry* functions, uint32_t functionCount, const char* caller)
{
    if (!CheckFeatureTable(actions, actionCount, caller) || !CheckFeatureTable(functions, functionCount, caller))
        return false;
    RegisterFeatureActions(moduleKey, actionCount, actions);
    RegisterFeatureFunctions(moduleKey, functionCount, functions);
    return true;
}

bool RegisterGameFeatureTables()
{
    return RegisterCheckedFeatureTables(kFeatureModuleGame, kGameActions, uint32_t(std::size(kGameActions)),
                                        kGameFunctions, uint32_t(std::size(kGameFunctions)),
                                        "RegisterGameFeatureTables");
}
