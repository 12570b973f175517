// The node movement and material features: fill and start a block of the node's game data,
// step, stop and pause the blocks, and answer whether a movement runs.

#include "game/startup/movement_features.h"

#include "engine/world/world_node.h"
#include "game/world/custom_user_data.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstddef>

namespace {

// The node and its game block; null (with the feature's message) when the node has none.
WendralCustomUserData* BlockOf(CQFunctionActionParms* instance, NodeValue* value, const char* caller,
                               CQWorldNode** node)
{
    *node = GameFeatureTargetNode(instance, value);
    WendralCustomUserData* block =
        *node != nullptr && !(*node)->IsNone() ? WendralCustomUserDataBehaviour::Get(*node) : nullptr;
    if (block == nullptr)
        bkMessage("%s: the node has no game block\n", caller);
    return block;
}

bool KindInRange(int32_t kind, int32_t count, const char* caller, const char* what)
{
    if (kind >= 0 && kind < count)
        return true;
    bkMessage("%s: %s %d is outside 0-%d\n", caller, what, int(kind), int(count - 1));
    return false;
}

void Put(float (&to)[4], const Vector3& v)
{
    to[0] = v.x;
    to[1] = v.y;
    to[2] = v.z;
    to[3] = v.w;
}

void Put(float (&to)[4], const Quaternion& q)
{
    to[0] = q.x;
    to[1] = q.y;
    to[2] = q.z;
    to[3] = q.w;
}

Quaternion FromDegrees(const Vector3& angles)
{
    const float perDegree = kPi / 180.0f;
    Quaternion q;
    bQuatFromEulerAngles(&q, angles.x * perDegree, angles.y * perDegree, angles.z * perDegree);
    return q;
}

int StartMove(CQFunctionActionParms* instance, MoveToPositionParams& p, bool offset, const char* caller)
{
    CQWorldNode* node = nullptr;
    WendralCustomUserData* data = BlockOf(instance, &p.node, caller, &node);
    if (data == nullptr || data->movements.IsActive(kMovementMove))
        return 0;
    WendralMovementBlock b{};
    b.node = node;
    b.duration = p.duration;
    b.endMode = p.endMode;
    b.easing = p.easing;
    const Vector3 from = WendralMovementNodePosition(node);
    Put(b.start, from);
    const Vector3 to = offset ? Vector3{from.x + p.target.x, from.y + p.target.y, from.z + p.target.z, from.w}
                              : Vector3{p.target.x, p.target.y, p.target.z, from.w};
    Put(b.end, to);
    data->movements.Start(kMovementMove, b);
    return 0;
}

int StartRotate(CQFunctionActionParms* instance, RotateToAngleParams& p, bool offset, const char* caller)
{
    CQWorldNode* node = nullptr;
    WendralCustomUserData* data = BlockOf(instance, &p.node, caller, &node);
    if (data == nullptr || data->movements.IsActive(kMovementRotate))
        return 0;
    WendralMovementBlock b{};
    b.node = node;
    b.duration = p.duration;
    b.endMode = p.endMode;
    b.easing = p.easing;
    b.interpolation = p.interpolation;
    const Quaternion from = WendralMovementNodeRotation(node);
    Put(b.start, from);
    const Quaternion turn = FromDegrees(p.angles);
    Quaternion to = turn;
    if (offset)
        bQuatMultiply(&to, turn, from);
    Put(b.end, to);
    data->movements.Start(kMovementRotate, b);
    return 0;
}

int StopOrPause(CQFunctionActionParms* instance, NodeValue* value, int32_t kind, const int32_t* paused,
                bool material, const char* caller)
{
    CQWorldNode* node = nullptr;
    WendralCustomUserData* data = BlockOf(instance, value, caller, &node);
    if (data == nullptr ||
        !KindInRange(kind, material ? kMaterialSlots : kMovementKinds, caller, material ? "slot" : "kind"))
        return 0;
    if (material) {
        if (paused != nullptr)
            data->materials.SetPaused(kind, *paused);
        else
            data->materials.Stop(kind);
    } else {
        if (paused != nullptr)
            data->movements.SetPaused(kind, *paused);
        else
            data->movements.Stop(kind);
    }
    return 0;
}

int Runs(CQFunctionActionParms* instance, NodeValue* value, int kind, const char* caller)
{
    CQWorldNode* node = nullptr;
    WendralCustomUserData* data = BlockOf(instance, value, caller, &node);
    return data != nullptr && data->movements.IsActive(kind) ? 1 : 0;
}

// Fills a material slot that is not running yet; null when it runs or the node has no block.
WendralMaterialSlot* BeginSlot(CQFunctionActionParms* instance, NodeValue* value, int slot, const char* caller,
                               CQWorldNode** node)
{
    WendralCustomUserData* data = BlockOf(instance, value, caller, node);
    return data != nullptr ? data->materials.Begin(slot) : nullptr;
}

#define MOVEMENT_PARAM(Params, field, key, type) FeatureParam{HashName(key), uint16_t(offsetof(Params, field)), type}

} // namespace

// ---- defaults -------------------------------------------------------------------------------

void faWendralMoveToPosition::SetDefaults(MoveToPositionParams* p)
{
    *p = {};
    p->duration = 1.0f;
}
void faWendralMoveToPositionOffset::SetDefaults(MoveToPositionParams* p)
{
    faWendralMoveToPosition::SetDefaults(p);
}
void faWendralRotateToAngle::SetDefaults(RotateToAngleParams* p)
{
    *p = {};
    p->duration = 1.0f;
}
void faWendralRotateToAngleOffset::SetDefaults(RotateToAngleParams* p)
{
    faWendralRotateToAngle::SetDefaults(p);
}
void faWendralShake::SetDefaults(ShakeParams* p)
{
    *p = {};
    p->range = 1.0f;
    p->interval = 0.05f;
    p->duration = 1.0f;
}
void faWendralUpdateMovements::SetDefaults(NodeOnlyParams* p)
{
    *p = {};
}
void faWendralForceMovementToStop::SetDefaults(MovementKindParams* p)
{
    *p = {};
}
void faWendralPauseMovement::SetDefaults(MovementPauseParams* p)
{
    *p = {};
    p->paused = 1;
}
void ffWendralMovementIsMovingTo::SetDefaults(NodeOnlyParams* p)
{
    *p = {};
}
void ffWendralMovementIsRotating::SetDefaults(NodeOnlyParams* p)
{
    *p = {};
}
void ffWendralMovementIsShaking::SetDefaults(NodeOnlyParams* p)
{
    *p = {};
}
void faWendralMaterialAlterAlpha::SetDefaults(MaterialAlphaParams* p)
{
    *p = {};
    p->start = 1.0f;
    p->duration = 1.0f;
}
void faWendralMaterialTranslateUV::SetDefaults(MaterialUVParams* p)
{
    *p = {};
    p->duration = 1.0f;
}
void faWendralMaterialUpdate::SetDefaults(NodeOnlyParams* p)
{
    *p = {};
}
void faWendralMaterialStop::SetDefaults(MovementKindParams* p)
{
    *p = {};
}
void faWendralMaterialPause::SetDefaults(MovementPauseParams* p)
{
    *p = {};
    p->paused = 1;
}

// ---- movements ------------------------------------------------------------------------------

int Execute_faWendralMoveToPosition(CQFunctionActionParms* instance)
{
    return StartMove(instance, FeatureParamsOf<faWendralMoveToPosition>(instance), false,
                     faWendralMoveToPosition::kName);
}

int Execute_faWendralMoveToPositionOffset(CQFunctionActionParms* instance)
{
    return StartMove(instance, FeatureParamsOf<faWendralMoveToPositionOffset>(instance), true,
                     faWendralMoveToPositionOffset::kName);
}

int Execute_faWendralRotateToAngle(CQFunctionActionParms* instance)
{
    return StartRotate(instance, FeatureParamsOf<faWendralRotateToAngle>(instance), false,
                       faWendralRotateToAngle::kName);
}

int Execute_faWendralRotateToAngleOffset(CQFunctionActionParms* instance)
{
    return StartRotate(instance, FeatureParamsOf<faWendralRotateToAngleOffset>(instance), true,
                       faWendralRotateToAngleOffset::kName);
}

int Execute_faWendralShake(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralShake>(instance);
    CQWorldNode* node = nullptr;
    WendralCustomUserData* data = BlockOf(instance, &p.node, faWendralShake::kName, &node);
    if (data == nullptr || data->movements.IsActive(kMovementShake))
        return 0;
    WendralMovementBlock b{};
    b.node = node;
    b.duration = p.duration;
    b.endMode = p.endMode;
    Put(b.start, WendralMovementNodePosition(node));
    Put(b.end, Vector3{p.amplitude.x, p.amplitude.y, p.amplitude.z, 0.0f});
    b.randomRange = p.range;
    b.interval = p.interval;
    b.rotateWithNode = p.rotateWithNode != 0 ? 1 : 0;
    data->movements.Start(kMovementShake, b);
    return 0;
}

int Execute_faWendralUpdateMovements(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralUpdateMovements>(instance);
    CQWorldNode* node = nullptr;
    if (WendralCustomUserData* data = BlockOf(instance, &p.node, faWendralUpdateMovements::kName, &node))
        data->movements.Update();
    return 0;
}

int Execute_faWendralForceMovementToStop(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralForceMovementToStop>(instance);
    return StopOrPause(instance, &p.node, p.kind, nullptr, false, faWendralForceMovementToStop::kName);
}

int Execute_faWendralPauseMovement(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralPauseMovement>(instance);
    const int32_t paused = p.paused != 0 ? 1 : 0;
    return StopOrPause(instance, &p.node, p.kind, &paused, false, faWendralPauseMovement::kName);
}

int Execute_ffWendralMovementIsMovingTo(CQFunctionActionParms* instance)
{
    return Runs(instance, &FeatureParamsOf<ffWendralMovementIsMovingTo>(instance).node, kMovementMove,
                ffWendralMovementIsMovingTo::kName);
}

int Execute_ffWendralMovementIsRotating(CQFunctionActionParms* instance)
{
    return Runs(instance, &FeatureParamsOf<ffWendralMovementIsRotating>(instance).node, kMovementRotate,
                ffWendralMovementIsRotating::kName);
}

int Execute_ffWendralMovementIsShaking(CQFunctionActionParms* instance)
{
    return Runs(instance, &FeatureParamsOf<ffWendralMovementIsShaking>(instance).node, kMovementShake,
                ffWendralMovementIsShaking::kName);
}

// ---- material slots -------------------------------------------------------------------------

int Execute_faWendralMaterialAlterAlpha(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralMaterialAlterAlpha>(instance);
    CQWorldNode* node = nullptr;
    WendralMaterialSlot* s =
        BeginSlot(instance, &p.node, kMaterialSlotTintAlpha, faWendralMaterialAlterAlpha::kName, &node);
    if (s == nullptr)
        return 0;
    s->node = node;
    s->duration = p.duration;
    s->elapsed = 0.0f;
    s->paused = 0;
    s->pass = p.pass;
    s->endMode = p.endMode;
    s->easing = p.easing;
    s->values[0] = p.start;
    s->values[1] = p.end;
    s->values[2] = 0.0f;
    s->values[3] = 0.0f;
    return 0;
}

int Execute_faWendralMaterialTranslateUV(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralMaterialTranslateUV>(instance);
    CQWorldNode* node = nullptr;
    WendralMaterialSlot* s =
        BeginSlot(instance, &p.node, kMaterialSlotUvOffset, faWendralMaterialTranslateUV::kName, &node);
    if (s == nullptr)
        return 0;
    s->node = node;
    s->duration = p.duration;
    s->elapsed = 0.0f;
    s->paused = 0;
    s->pass = p.pass;
    s->endMode = p.endMode;
    s->easing = p.easing;
    s->values[0] = p.startU;
    s->values[1] = p.startV;
    s->values[2] = p.endU;
    s->values[3] = p.endV;
    return 0;
}

int Execute_faWendralMaterialUpdate(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralMaterialUpdate>(instance);
    CQWorldNode* node = nullptr;
    if (WendralCustomUserData* data = BlockOf(instance, &p.node, faWendralMaterialUpdate::kName, &node))
        data->materials.Update();
    return 0;
}

int Execute_faWendralMaterialStop(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralMaterialStop>(instance);
    return StopOrPause(instance, &p.node, p.kind, nullptr, true, faWendralMaterialStop::kName);
}

int Execute_faWendralMaterialPause(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralMaterialPause>(instance);
    const int32_t paused = p.paused != 0 ? 1 : 0;
    return StopOrPause(instance, &p.node, p.kind, &paused, true, faWendralMaterialPause::kName);
}

// ---- parameter lists ------------------------------------------------------------------------

FeatureParamList MoveToPositionParamList()
{
    using P = MoveToPositionParams;
    static const FeatureParam params[] = {
        MOVEMENT_PARAM(P, node, "node", kPropNode),
        MOVEMENT_PARAM(P, target, "target", kPropVector3),
        MOVEMENT_PARAM(P, duration, "duration", kPropFloat),
        MOVEMENT_PARAM(P, endMode, "endmode", kPropInt32),
        MOVEMENT_PARAM(P, easing, "easing", kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList RotateToAngleParamList()
{
    using P = RotateToAngleParams;
    static const FeatureParam params[] = {
        MOVEMENT_PARAM(P, node, "node", kPropNode),
        MOVEMENT_PARAM(P, angles, "angles", kPropVector3),
        MOVEMENT_PARAM(P, duration, "duration", kPropFloat),
        MOVEMENT_PARAM(P, endMode, "endmode", kPropInt32),
        MOVEMENT_PARAM(P, easing, "easing", kPropInt32),
        MOVEMENT_PARAM(P, interpolation, "interpolation", kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList ShakeParamList()
{
    using P = ShakeParams;
    static const FeatureParam params[] = {
        MOVEMENT_PARAM(P, node, "node", kPropNode),
        MOVEMENT_PARAM(P, amplitude, "amplitude", kPropVector3),
        MOVEMENT_PARAM(P, range, "range", kPropFloat),
        MOVEMENT_PARAM(P, interval, "interval", kPropFloat),
        MOVEMENT_PARAM(P, duration, "duration", kPropFloat),
        MOVEMENT_PARAM(P, endMode, "endmode", kPropInt32),
        MOVEMENT_PARAM(P, rotateWithNode, "rotatewithnode", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList MovementNodeParamList()
{
    static const FeatureParam params[] = {MOVEMENT_PARAM(NodeOnlyParams, node, "node", kPropNode)};
    return ParamsOf(params);
}

FeatureParamList MovementKindParamList()
{
    using P = MovementKindParams;
    static const FeatureParam params[] = {
        MOVEMENT_PARAM(P, node, "node", kPropNode),
        MOVEMENT_PARAM(P, kind, "kind", kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList MovementPauseParamList()
{
    using P = MovementPauseParams;
    static const FeatureParam params[] = {
        MOVEMENT_PARAM(P, node, "node", kPropNode),
        MOVEMENT_PARAM(P, kind, "kind", kPropInt32),
        MOVEMENT_PARAM(P, paused, "paused", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList MaterialAlphaParamList()
{
    using P = MaterialAlphaParams;
    static const FeatureParam params[] = {
        MOVEMENT_PARAM(P, node, "node", kPropNode),
        MOVEMENT_PARAM(P, pass, "pass", kPropUInt8),
        MOVEMENT_PARAM(P, start, "start", kPropFloat),
        MOVEMENT_PARAM(P, end, "end", kPropFloat),
        MOVEMENT_PARAM(P, duration, "duration", kPropFloat),
        MOVEMENT_PARAM(P, endMode, "endmode", kPropInt32),
        MOVEMENT_PARAM(P, easing, "easing", kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList MaterialUVParamList()
{
    using P = MaterialUVParams;
    static const FeatureParam params[] = {
        MOVEMENT_PARAM(P, node, "node", kPropNode),
        MOVEMENT_PARAM(P, pass, "pass", kPropUInt8),
        MOVEMENT_PARAM(P, startU, "startu", kPropFloat),
        MOVEMENT_PARAM(P, startV, "startv", kPropFloat),
        MOVEMENT_PARAM(P, endU, "endu", kPropFloat),
        MOVEMENT_PARAM(P, endV, "endv", kPropFloat),
        MOVEMENT_PARAM(P, duration, "duration", kPropFloat),
        MOVEMENT_PARAM(P, endMode, "endmode", kPropInt32),
        MOVEMENT_PARAM(P, easing, "easing", kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList MaterialSlotParamList()
{
    using P = MovementKindParams;
    static const FeatureParam params[] = {
        MOVEMENT_PARAM(P, node, "node", kPropNode),
        MOVEMENT_PARAM(P, kind, "slot", kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList MaterialPauseParamList()
{
    using P = MovementPauseParams;
    static const FeatureParam params[] = {
        MOVEMENT_PARAM(P, node, "node", kPropNode),
        MOVEMENT_PARAM(P, kind, "slot", kPropInt32),
        MOVEMENT_PARAM(P, paused, "paused", kPropByteBool),
    };
    return ParamsOf(params);
}

#undef MOVEMENT_PARAM
