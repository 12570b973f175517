#include "game/ai/fuzzy_names.h"

namespace {

const char* const kDifficulties[kFuzzyDifficultyCount] = {"Easy", "Medium", "Hard"};

const char* const kSetNames[kFuzzySetNameCount] = {
    "Low",  "Medium", "High",    "Attach",            "Drop",
    "Wait", "Risky",  "Normal",  "Safe",              "Reverse",
    "AttachPointPickup", "AttachPointEnemy", "AttachPointRecover",
};

const char* const kVariableNames[kFuzzyVariableNameCount] = {
    "AttachPointPickupProximity",
    "TrajectoryDeathZoneDistanceDelta",
    "AttachPointTimeElapsed",
    "TrajectoryPickupProximity",
    "TrajectoryInterest1",
    "TrajectoryInterest2",
    "TrajectoryInterest",
    "AttachPointInterest",
    "PlayerAction",
    "AttachPointDeathZoneDistance",
    "PlayerDeathZoneDistance",
    "AttachPointObjTueurProximity",
    "AttachPointPlayerRotationSpeed",
    "AttachPointPlayerDropSpeed",
    "TrajectoryObjTueurProximity",
    "AttachPointInterest1",
    "AttachPointInterest2",
    "TrajectoryAttachPointWithPickup",
    "TrajectoryAttachPointWithEnemy",
    "AttachPointEnemyProximity",
    "AttachPointPickup",
    "AttachPointRecover",
    "AttachPointEnemy",
    "FlyingTimeElapsed",
    "Attach",
    "Bounce",
    "Cut",
    "Flying",
    "Kill",
    "PlayerCollision",
    "RopeCut",
    "SlideWall",
    "Stun",
    "SwitchActivation",
    "Throw",
    "Turn",
    "ZoneKill",
    "MecaSwitchActivationUp",
    "MecaSwitchActivationDown",
    "Respawn",
    "StickWall",
};

template <int N>
const char* At(const char* const (&table)[N], int32_t index)
{
    return index >= 0 && index < N ? table[index] : nullptr;
}

} // namespace

const char* FuzzyDifficultyName(int32_t index)
{
    return At(kDifficulties, index);
}

const char* FuzzySetName(int32_t index)
{
    return At(kSetNames, index);
}

const char* FuzzyVariableName(int32_t index)
{
    return At(kVariableNames, index);
}
