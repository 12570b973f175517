#pragma once
// What the world's light selection reads of the lighting behaviours: a light (kind 17) with
// its reach and its record in a lighting context, a light matrix (kind 18) that answers the
// baked colour at a point, and a node's shadow-map projector (kind 35). Their colour, kinds,
// animation and designer data belong to the lighting code, which derives from these.

#include "engine/world/behaviour.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQRenderTargetResource;
class LightEntry;
struct Frustum;
struct LightRecord;

constexpr uint8_t kBehaviourKindLight = 17;
constexpr uint8_t kBehaviourKindLightMatrix = 18;

// Light flags the selection reads.
constexpr uint32_t kLightOwnSectorOnly = 0x1;
constexpr uint32_t kLightOwnRoomOnly = 0x2;
constexpr uint32_t kLightPriority = 0x8;
constexpr uint32_t kLightLeavesAtOnce = 0x10;

constexpr uint8_t kLightTypePoint = 1;
// Inverse range of a light without a range.
constexpr float kLightNoRangeInverse = 1000.0f;
// Rooms a light reaches through portals.
constexpr int kLightMaxReachedRooms = 6;

class CQBehaviourLight : public CQBehaviour {
public:
    explicit CQBehaviourLight(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindLight) {}
    // No live light set keeps a light that has gone.
    ~CQBehaviourLight() override;

    // Non-zero when the light reaches the point (none: unknown) or the node (none: only the
    // point), and lies in the view volume when one is given.
    virtual int LightReaches(const Vector3* position, CQWorldNode* node, const Frustum* volume) = 0;
    // Fills the record for a lit object at the position with that diameter, at the weight out
    // of 256; non-zero when the record is to be active.
    virtual int ApplyLight(LightRecord* record, const Vector3& position, float diameter, int32_t weight) = 0;

    // Its entry in a lighting context (which holds the light record), or none.
    LightEntry* light = nullptr;
    uint8_t lightType = 0;
    float inverseRange = kLightNoRangeInverse;
    uint16_t lightGroups = 0;
    // The node that bounds the light's area of effect, or none.
    CQWorldNode* areaOfEffect = nullptr;
    uint32_t lightFlags = 0;
    uint8_t reachCount = 0;
    CQBehaviour* reachedRooms[kLightMaxReachedRooms] = {};
    // Scratch of the gathering: rank among the candidates and index in the set being built.
    uint8_t candidateRank = 255;
    uint8_t setIndex = 255;
};

class CQBehaviourLightMatrix : public CQBehaviour {
public:
    explicit CQBehaviourLightMatrix(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindLightMatrix) {}

    // 1 with the colour at the point when it lies inside the matrix's box, else 0 (the colour
    // of the nearest point inside is still written). Without a grid: mid-grey and 0.
    virtual int SampleColour(const Vector3& point, uint8_t* out)
    {
        (void)point;
        out[0] = out[1] = out[2] = kNoGridChannel;
        return 0;
    }

    static constexpr uint8_t kNoGridChannel = 127;
};

// Projector option: drawing on.
constexpr uint32_t kProjectorActive = 0x1;
constexpr uint32_t kProjectorClearsTarget = 0x2;

class CQBehaviourShadowMapProjector : public CQBehaviour {
public:
    explicit CQBehaviourShadowMapProjector(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindShadowProjector) {}

    uint32_t optionFlags = kProjectorActive | kProjectorClearsTarget;
    // The frame a lit draw last used the projector in.
    uint32_t frameStamp = 0;
    // The shadow map it projects (none until it has rendered one) and its projection.
    void* shadowTexture = nullptr;
    float projectorMatrix[16] = {};
    // The world's shadow-map buffer it renders into while it is used; none otherwise.
    CQRenderTargetResource* shadowBuffer = nullptr;
};

// What lit draws read of a node's shadow-map receiver (kind 36): the light node whose projector
// it chose.
class CQBehaviourShadowMapReceiver : public CQBehaviour {
public:
    explicit CQBehaviourShadowMapReceiver(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindShadowReceiver) {}

    CQWorldNode* lightNode = nullptr;
    // The name hash of the node it takes its shadow from, as the node's render info gave it.
    uint32_t nodeNameHash = 0;
};
