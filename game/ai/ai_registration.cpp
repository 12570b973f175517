#include "game/ai/ai_registration.h"

#include "game/ai/ai_evaluators.h"
#include "game/ai/ai_player_controller.h"
#include "game/ai/ai_start_door.h"
#include "game/ai/ai_world_view.h"
#include "game/ai/fuzzy_model.h"
#include "game/player/human_input.h"

#include <iterator>

namespace {

#define AI_ROW(T) BuiltBehaviour<T>(T::kClassName, T::kClassName, 1)

const BehaviourClassRow kAIBehaviours[] = {
    AI_ROW(CAIGenericInput),
    AI_ROW(CAIFuzzyInput),
    AI_ROW(CAIFixedInput),
    AI_ROW(CWendralFuzzyModel),
    AI_ROW(CAIEvalAttachPointPickupProximity),
    AI_ROW(CAIEvalAttachPointEnemyProximity),
    AI_ROW(CAIEvalAttachPointDeathZoneDistance),
    AI_ROW(CAIEvalPlayerDeathZoneDistance),
    AI_ROW(CAIEvalAttachPointPlayerRotationSpeed),
    AI_ROW(CAIEvalAttachPointPlayerDropSpeed),
    AI_ROW(CAIEvalPickupCountActive),
    AI_ROW(CAIEvalTimeElapsedAttach),
    AI_ROW(CAIEvalTimeElapsedFlying),
    AI_ROW(CAIEvalTimeElapsedPlayerInFlyCollision),
    AI_ROW(CAIEvalTimeElapsedRopeCut),
    AI_ROW(CAIEvalTrajectoryDeathZoneDistanceDelta),
    AI_ROW(CAIEvalTrajectoryPickupProximity),
    AI_ROW(CAIEvalTrajectoryObjTueurProximity),
    AI_ROW(CAIEvalTrajectoryAttachPointWithEnemy),
    AI_ROW(CAIEvalTrajectoryAttachPointWithPickup),
    AI_ROW(CAIEvalAttachPointObjTueurProximity),
    AI_ROW(CAIWorldView),
    AI_ROW(CAIPlayerController),
    AI_ROW(CAIStartLevelDoor),
    AI_ROW(CDebugDeathInput),
};

#undef AI_ROW

} // namespace

ClassRows<BehaviourClassRow> AIBehaviourRows()
{
    return {kAIBehaviours, std::size(kAIBehaviours)};
}

void RegisterAIClasses()
{
    RegisterBehaviourRows(AIBehaviourRows(), "RegisterAIClasses");
}

void InstallAIInput()
{
    SetAIInputComponentMaker(&MakeAIInputComponent);
}
