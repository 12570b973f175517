#pragma once
// The designers' node movement and material features: each fills one block of the node's
// game data (game/world/custom_user_data.h) and starts it, steps the node's blocks, stops or
// pauses one, or answers whether one runs. The node parameter names the node moved (none: the
// acting node), whose own block is used; a node without a game block, a kind outside 0-2 or a
// slot outside 0-1 is told once by the feature's name and changes nothing.
//
// Parameter blocks hold 16-byte NodeValues (a checked handle in a pointer-wide slot).

#include "game/startup/game_features.h"
#include "maths/maths_types.h"

#include <cstdint>

constexpr uint32_t kMoveToPositionHash = 0x312ba213;        // faWendralMoveToPosition
constexpr uint32_t kMoveToPositionOffsetHash = 0x88f8fc4a;  // faWendralMoveToPositionOffset
constexpr uint32_t kRotateToAngleHash = 0x51745dac;         // faWendralRotateToAngle
constexpr uint32_t kRotateToAngleOffsetHash = 0x414adfa7;   // faWendralRotateToAngleOffset
constexpr uint32_t kShakeHash = 0x6e6451b7;                 // faWendralShake
constexpr uint32_t kUpdateMovementsHash = 0xb5a11ebc;       // faWendralUpdateMovements
constexpr uint32_t kForceMovementToStopHash = 0xcb36f92b;   // faWendralForceMovementToStop
constexpr uint32_t kPauseMovementHash = 0xdd704b52;         // faWendralPauseMovement
constexpr uint32_t kMovementIsMovingToHash = 0x0b67a4a8;    // ffWendralMovementIsMovingTo
constexpr uint32_t kMovementIsRotatingHash = 0x273f71c6;    // ffWendralMovementIsRotating
constexpr uint32_t kMovementIsShakingHash = 0x7e1b251f;     // ffWendralMovementIsShaking
constexpr uint32_t kMaterialAlterAlphaHash = 0xe4a14541;    // faWendralMaterialAlterAlpha
constexpr uint32_t kMaterialTranslateUVHash = 0xf4b99742;   // faWendralMaterialTranslateUV
constexpr uint32_t kMaterialUpdateHash = 0xf877ed3e;        // faWendralMaterialUpdate
constexpr uint32_t kMaterialStopHash = 0x09c793d0;          // faWendralMaterialStop
constexpr uint32_t kMaterialPauseHash = 0xb0b474e0;         // faWendralMaterialPause

// A move to `target` (absolute, or added to the node's position for the offset form).
struct MoveToPositionParams {
    NodeValue node;
    Vector3 target;
    float duration;
    int32_t endMode;  // 0 stop, 1 back and forth, 2 travel on by the same offset
    int32_t easing;   // 0 linear, 1 ease in, 2 ease out, 3 ease in and out
};
// A turn to the orientation of `angles` (degrees, in the order the Euler helpers take them),
// or by it from the node's orientation for the offset form.
struct RotateToAngleParams {
    NodeValue node;
    Vector3 angles;
    float duration;
    int32_t endMode;
    int32_t easing;
    int32_t interpolation;  // 1 the perpendicular slerp, otherwise the plain one
};
// Jolts about the node's position: each interval an offset of amplitude x, y, z each scaled
// by a draw in -range..range.
struct ShakeParams {
    NodeValue node;
    Vector3 amplitude;
    float range;
    float interval;
    float duration;
    int32_t endMode;  // 0 stop (back at rest), 1 or 2 repeat
    uint8_t rotateWithNode;
};
// Stop or pause one movement kind (0 move, 1 rotate, 2 shake) or material slot (0 alpha,
// 1 UV offset); `paused` 1 pauses, 0 resumes.
struct MovementKindParams {
    NodeValue node;
    int32_t kind;
};
struct MovementPauseParams {
    NodeValue node;
    int32_t kind;
    uint8_t paused;
};
// The tint alpha of the node's prop material, in the material's pass, from start to end.
struct MaterialAlphaParams {
    NodeValue node;
    uint8_t pass;
    float start;
    float end;
    float duration;
    int32_t endMode;  // 0 stop, 1 back and forth, 2 restart
    int32_t easing;
};
struct MaterialUVParams {
    NodeValue node;
    uint8_t pass;
    float startU;
    float startV;
    float endU;
    float endV;
    float duration;
    int32_t endMode;
    int32_t easing;
};

#define WENDRAL_MOVEMENT_FEATURE(Class, Base, Params, Index)                                     \
    class Class : public GameFeature<Class, Base, Params, Index> {                               \
    public:                                                                                      \
        static constexpr char kName[] = #Class;                                                  \
        static void SetDefaults(Params* p);                                                      \
    };                                                                                           \
    int Execute_##Class(CQFunctionActionParms* instance);

WENDRAL_MOVEMENT_FEATURE(faWendralMoveToPosition, CQActionListEntry, MoveToPositionParams, kGameFeatureMoveToPosition)
WENDRAL_MOVEMENT_FEATURE(faWendralMoveToPositionOffset, CQActionListEntry, MoveToPositionParams,
                         kGameFeatureMoveToPositionOffset)
WENDRAL_MOVEMENT_FEATURE(faWendralRotateToAngle, CQActionListEntry, RotateToAngleParams, kGameFeatureRotateToAngle)
WENDRAL_MOVEMENT_FEATURE(faWendralRotateToAngleOffset, CQActionListEntry, RotateToAngleParams,
                         kGameFeatureRotateToAngleOffset)
WENDRAL_MOVEMENT_FEATURE(faWendralShake, CQActionListEntry, ShakeParams, kGameFeatureShake)
WENDRAL_MOVEMENT_FEATURE(faWendralUpdateMovements, CQActionListEntry, NodeOnlyParams, kGameFeatureUpdateMovements)
WENDRAL_MOVEMENT_FEATURE(faWendralForceMovementToStop, CQActionListEntry, MovementKindParams,
                         kGameFeatureForceMovementToStop)
WENDRAL_MOVEMENT_FEATURE(faWendralPauseMovement, CQActionListEntry, MovementPauseParams, kGameFeaturePauseMovement)
WENDRAL_MOVEMENT_FEATURE(ffWendralMovementIsMovingTo, CQFunctionActionParms, NodeOnlyParams,
                         kGameFeatureMovementIsMovingTo)
WENDRAL_MOVEMENT_FEATURE(ffWendralMovementIsRotating, CQFunctionActionParms, NodeOnlyParams,
                         kGameFeatureMovementIsRotating)
WENDRAL_MOVEMENT_FEATURE(ffWendralMovementIsShaking, CQFunctionActionParms, NodeOnlyParams,
                         kGameFeatureMovementIsShaking)
WENDRAL_MOVEMENT_FEATURE(faWendralMaterialAlterAlpha, CQActionListEntry, MaterialAlphaParams,
                         kGameFeatureMaterialAlterAlpha)
WENDRAL_MOVEMENT_FEATURE(faWendralMaterialTranslateUV, CQActionListEntry, MaterialUVParams,
                         kGameFeatureMaterialTranslateUV)
WENDRAL_MOVEMENT_FEATURE(faWendralMaterialUpdate, CQActionListEntry, NodeOnlyParams, kGameFeatureMaterialUpdate)
WENDRAL_MOVEMENT_FEATURE(faWendralMaterialStop, CQActionListEntry, MovementKindParams, kGameFeatureMaterialStop)
WENDRAL_MOVEMENT_FEATURE(faWendralMaterialPause, CQActionListEntry, MovementPauseParams, kGameFeatureMaterialPause)

#undef WENDRAL_MOVEMENT_FEATURE

// The parameter lists, in block order, for the game's property table.
FeatureParamList MoveToPositionParamList();
FeatureParamList RotateToAngleParamList();
FeatureParamList ShakeParamList();
FeatureParamList MovementNodeParamList();
FeatureParamList MovementKindParamList();
FeatureParamList MovementPauseParamList();
FeatureParamList MaterialAlphaParamList();
FeatureParamList MaterialUVParamList();
FeatureParamList MaterialSlotParamList();
FeatureParamList MaterialPauseParamList();
