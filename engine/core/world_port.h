#pragma once
// The world system as the engine core reaches it: its start-up and shutdown, the world
// modes the boot settings name, the global culling thresholds and the buffer of visible
// lights. The composition root installs the world system's own port; without one the
// system starts as if empty, and a world or world class that is asked for is not loaded,
// which the fallback says once per kind of request.

#include <cstdint>

#include "maths/maths_types.h"

class CQActorInstance;
class CQWorldNode;
class Transform;

// World node flags the model instances read.
constexpr uint32_t kNodePartsCulled = 0x40;   // merged parts already listed in this pass
constexpr uint32_t kNodeStatic = 0x400;       // merged-part matrices computed once
constexpr uint32_t kNodeKeepBounds = 0x40000; // props leave the node's bounds alone

class WorldPort {
public:
    virtual ~WorldPort() = default;

    virtual void ConfigureWorldSystem() {}
    // 1 when the world system started.
    virtual int InitWorldSystem() { return 1; }
    virtual void ShutdownWorldSystem() {}
    // The class the world modes are made of.
    virtual void SetWorldClassName(const char* className);
    // Finds or creates the world mode of a world (folder may be null).
    virtual void FindOrCreateWorld(const char* name, const char* folder, int creationMode);
    virtual void SetGlobalCulling(float /*screenArea*/, float /*innerRadiusSqr*/, float /*outerRadiusSqr*/) {}
    virtual void AllocVisibleLights(int /*count*/) {}
    virtual void FreeVisibleLights() {}

    // What model instances ask of the world and of the node that shows them.
    // Adds the instance to the current pass's list of fading instances unless it is there.
    virtual void QueueActorForPass(CQActorInstance* /*instance*/) {}
    virtual uint32_t NodeFlags(const CQWorldNode* /*node*/) { return 0; }
    // The node's key word: the key of an instance's own merged-part record.
    virtual uint32_t NodeKey(const CQWorldNode* /*node*/) { return 0; }
    virtual Transform* NodeTransform(const CQWorldNode* /*node*/) { return nullptr; }
    // True when the node has render data; its squared view distance then.
    virtual bool NodeRenderData(const CQWorldNode* /*node*/, float* /*viewDistanceSquared*/) { return false; }
    virtual void SetNodeFadeRange(CQWorldNode* /*node*/, float /*nearDistance*/, float /*farDistance*/) {}
    // True when the node lies in a sector with visibility plane sets.
    virtual bool NodeHasPlaneSets(const CQWorldNode* /*node*/) { return false; }
    // World-space tests against the node's sector's plane sets of `mask`: 0 outside, 1 inside,
    // 2 crossing; `crossing` gets the sets still crossing.
    virtual int TestNodePlaneSetsSphere(const CQWorldNode* /*node*/, const Vector3& /*centre*/, float /*radius*/,
                                        uint64_t /*mask*/, uint64_t* crossing);
    virtual int TestNodePlaneSetsBox(const CQWorldNode* /*node*/, const Vector3& /*centre*/,
                                     const Vector3& /*halfExtents*/, uint64_t /*mask*/, uint64_t* crossing);
    // The first prop of the node showing the instance rebuilds the node's bounds.
    virtual void RefreshPropBounds(CQWorldNode* /*node*/, CQActorInstance* /*instance*/) {}
    // Every prop of the node showing the instance sets its two refresh bits.
    virtual void MarkPropsForRefresh(CQWorldNode* /*node*/, CQActorInstance* /*instance*/) {}

private:
    bool toldNoWorldClass_ = false;
    bool toldNoWorld_ = false;
};

// The world system in use: the installed port, else the engine's own fallback.
WorldPort& GetWorldPort();
// Installs a port (null restores the fallback); returns the previous one.
WorldPort* SetWorldPort(WorldPort* port);
