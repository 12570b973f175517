#pragma once
// Whether a model's frame step (ScheduleUpdate, AnimateActor and ApplyMotionAverage) would
// change nothing, for the props that step many quads without an actor every frame (HUD
// panels): they skip the calls then. Kept beside the transform flags those steps read.

#include "engine/animation/actor_instance.h"
#include "maths/transform.h"

#include <typeinfo>

// Transform flags beyond the maths library's: one that takes root motion from its actor, one
// whose pose changes every frame by itself.
constexpr uint16_t kTransformTakesRootMotion = 0x4;
constexpr uint16_t kTransformAlwaysChanging = 0x10;

// True for a plain instance (no class of its own, whose steps may differ) without an actor
// whose steps would leave it as it is: no materials run by time, a single level, a transform
// neither moving nor changing by itself, no copied mark that a dirty transform clears, and
// prepared already when due. An instance with an actor always steps: its animation advances
// whether or not its node is shown.
inline bool ActorlessStepChangesNothing(const CQActorInstance& model)
{
    // The type records' addresses: a program holds one record of each type, and records that
    // differ (a type from another module) only send the instance through its steps.
    if (model.actor != nullptr || &typeid(model) != &typeid(CQActorInstance))
        return false;
    const Transform* transform = model.transform;
    if (transform == nullptr)
        return true;  // each step returns at once
    if ((transform->flags & (kTransformMoving | kTransformAlwaysChanging)) != 0)
        return false;
    const uint32_t state = model.stateFlags;
    if ((state & (kInstAnimatedMaterials | kInstMaterialsByTime)) == (kInstAnimatedMaterials | kInstMaterialsByTime))
        return false;
    if (model.meshes[0] != nullptr && model.levelCount > 1)
        return false;
    if ((state & (kInstTransformDirtyOnce | kInstTransformDirty)) != 0 && (state & kInstTransformCopied) != 0)
        return false;
    return model.skipCounter < model.updateIntervals[model.currentLevel] || (state & kInstPrepared) != 0;
}
