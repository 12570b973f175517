#pragma once
// The world's frame after its update: the visibility pass (the portal walk from the camera's
// room and the sector passes it decides) and the draw of the live render items in layer
// order with the render callbacks between the layers.

#include "engine/world/rooms_portals.h"
#include "engine/world/visibility_plane_sets.h"
#include "maths/array.h"
#include "maths/frustum.h"

#include <cstdint>

class CQActorInstance;
class CQMode_World;
class CQWorldNode;
struct TaskRecord;

// A render item the static-visibility task added: its node's behaviours are told on the main
// thread.
struct AddedRenderItem {
    CQWorldNode* node;
    int32_t kind;
};
// A model instance the task put in a pass: queued (with its reference) on the main thread.
struct PassedActor {
    CQActorInstance* actor;
    int32_t pass;
};

// What the static-visibility task works from and what it leaves for the main thread. The
// lists are reserved on the main thread before the task starts, so the task never allocates.
struct StaticVisibilityWork {
    Frustum view = {};
    PortalCamera camera = {};
    int frameCounter = 0;
    CQArray<AddedRenderItem, ArrayAllocDefaultHeap> addedItems;
    CQArray<PassedActor, ArrayAllocDefaultHeap> passedActors;
};

// What one visibility pass leaves for the draw: the view records of the rooms reached, the
// plane pool their ranges live in and the sectors they lie in.
struct WorldVisibility {
    ViewRecord records[kViewRecordCount] = {};
    int32_t recordCount = 0;
    VisibilityPlaneSets pool{kWorldVisibilityPlanes};
    VisibleSectorList sectors;
    Frustum view = {};
    // The portal the camera crossed last: not crossed again at once.
    CQBehaviourPortal* lastCrossedPortal = nullptr;
    StaticVisibilityWork task;
};

// The world whose static-visibility task runs on the calling thread, else null.
CQMode_World* StaticVisibilityTaskWorld();
// The world's "Static Visibility" record of the visibility pool, not queued; null when the
// pool is not open.
TaskRecord* CreateStaticVisibilityTask(CQMode_World* world);

// The world flag set while a pass's results wait for the gather.
constexpr uint32_t kWorldVisibilityPending = 0x8000000;

// Empties the visible sectors, takes the frame tag, and with portal visibility and a current
// room walks the portals from it and draws the reached rooms' sectors' static nodes.
void ComputeWorldVisibility(CQMode_World* world, WorldVisibility* visibility, const Frustum& view,
                            const PortalCamera& camera, int frameCounter);
// Sorts the items when marked; live items store their index in their node and submit once;
// dead ones are cleared and their nodes told; the count shrinks to the last live item.
void PrepareWorldRenderItems(CQMode_World* world);
// The live items of the current viewport in order, the callbacks run before, after or exactly
// at their layers; each item's node draws the stage of the item's kind with its view record.
void DrawWorldRenderItems(CQMode_World* world, WorldVisibility* visibility);

// Follows the camera from its stored position to `now` through the current room's passable
// portals, making each room it enters current; then stores `now`. Nothing but the store
// while the stored position is still unknown or no room is current; nothing at all while a
// room is current and the world's room tracking is off.
void TrackWorldCameraRoom(CQMode_World* world, WorldVisibility* visibility, const Vector3& now);
