#pragma once
// The world system as the engine core reaches it: the world modes the boot settings name, the
// global culling thresholds, the buffer of visible lights, and the nodes, sectors and node
// handlers that designer values are resolved against. The engine's start-up installs the
// world system's own hooks; without them there are no worlds: a world or world class that is
// asked for is not loaded, which the fallback says once per kind of request, and no node is
// ever found.

#include <cstdint>

#include "engine/core/node_reference.h"
#include "maths/maths_types.h"

class CQActorInstance;
class CQMode_World;
class CQWorldNode;
class Transform;

// World node flags the model instances read.
constexpr uint32_t kNodePartsCulled = 0x40;   // merged parts already listed in this pass
constexpr uint32_t kNodeStatic = 0x400;       // merged-part matrices computed once
constexpr uint32_t kNodeKeepBounds = 0x40000; // props leave the node's bounds alone

class WorldPort {
public:
    virtual ~WorldPort() = default;

    // The world's reference data lets its cached entity-class instances go.
    virtual void ReleaseReferenceData() {}
    // The uppermost world mode on the mode stack that has loaded and runs, or null.
    virtual CQMode_World* RunningWorldMode() { return nullptr; }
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

    // What designer values are resolved against. The world's node of that name hash, or null.
    virtual CQWorldNode* FindNodeByHash(CQMode_World* /*world*/, uint32_t /*nameHash*/) { return nullptr; }
    // The world that owns the node's sector, or null.
    virtual CQMode_World* NodeWorld(CQWorldNode* /*node*/) { return nullptr; }
    // The world's sector whose resource has the name hash, or null.
    virtual void* FindSectorByResource(CQMode_World* /*world*/, uint32_t /*nameHash*/) { return nullptr; }
    // The entry of the global table of named nodes, or null.
    virtual void* FindNamedNode(uint32_t /*nameHash*/) { return nullptr; }
    // Resolves the reference relative to the context node and caches the found node's handle
    // (the none handle when nothing is found).
    virtual void RefreshNodeReference(CQNodeReference* reference, CQWorldNode* /*context*/)
    {
        reference->handle = kNoNodeHandle;
    }
    // Element `index` of the first (or second) array of the node's tile-mesh behaviour, or null.
    virtual void* TileMeshElement(CQWorldNode* /*node*/, int /*secondArray*/, int32_t /*index*/) { return nullptr; }
    // Offers an entity-data object to the node and its chain, the node's sector and last the
    // world until one takes it; 1 when one did.
    virtual int OfferEntityData(CQMode_World* /*world*/, CQWorldNode* /*node*/, void* /*object*/,
                                uint32_t /*pass*/)
    {
        return 0;
    }

private:
    bool toldNoWorldClass_ = false;
    bool toldNoWorld_ = false;
};

// The world system in use: the installed port, else the engine's own fallback.
WorldPort& GetWorldPort();
// Installs a port (null restores the fallback); returns the previous one.
WorldPort* SetWorldPort(WorldPort* port);
