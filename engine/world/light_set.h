#pragma once
// A light set: the few lights chosen for one lit object (or for the camera), each with a weight
// that climbs or falls by the set's fade step per gathering, so that a light joining or leaving
// the set never pops. The header and its entries are one block, made and emptied by the world.

#include "maths/vector.h"

#include <cstdint>

class CQBehaviourLight;

// Full strength of a light in a set.
constexpr int32_t kLightFullWeight = 256;
// Radius of the camera's set: every light that reaches the camera's point counts.
constexpr float kCameraLightRadius = 9999999.0f;
// The world's own set: its fade step, the most lights a world file can ask for (the count is
// a byte), and the size of a world built in code.
constexpr uint8_t kWorldLightFadeStep = 10;
constexpr int32_t kWorldLightSetMax = 255;
constexpr uint8_t kCodeWorldLights = 4;
// The camera's set takes the lights of every group.
constexpr uint16_t kAllLightGroups = 0xFFF;
// Scratch value of a light that has no rank among the candidates or no place in the set.
constexpr uint8_t kLightNoIndex = 255;

struct LightSetEntry {
    CQBehaviourLight* light;
    int32_t weight;  // 1..256
    // (inverse range)^2 x squared distance; 0 for a light that is fading out.
    float key;
};

struct LightSet {
    // The point being lit as the last gathering saw it (copied, so the set never points into a
    // transform or a camera that has gone); meaningful only while positionKnown is 1.
    Vector3 position;
    uint8_t positionKnown;
    uint8_t maxLights;
    uint8_t count;
    uint8_t fresh;  // 1: lights entering the set start at full weight
    uint8_t fadeStep;
    float radius;
    // The entry of the nearest light whose node carries an enabled shadow-map projector.
    LightSetEntry* shadowEntry;
    // Every live set, so that a light that goes can be taken out of each of them.
    LightSet* nextLive;
    LightSet* previousLive;

    LightSetEntry* Entries() { return reinterpret_cast<LightSetEntry*>(this + 1); }
    const LightSetEntry* Entries() const { return reinterpret_cast<const LightSetEntry*>(this + 1); }
};
// The entries follow the header in the same block.
static_assert(sizeof(LightSet) % alignof(LightSetEntry) == 0);

// Frees a set the world made (null is ignored).
void DestroyLightSet(LightSet* set);
// Takes the light out of the set (null is ignored): the later entries move down and the shadow
// entry follows its entry, or is dropped when it was the light's.
void RemoveLightFromSet(LightSet* set, const CQBehaviourLight* light);
// Takes the light out of every live set, whoever made it (the world's, props' own, forward-lit
// props'): a light that leaves its world or goes must be read by no later gathering or draw.
void RemoveLightFromEverySet(const CQBehaviourLight* light);

// The candidate buffer every gathering shares: that many lights at most are considered for
// one set ("maxnoofpotlights"). Made at start-up, freed at shutdown; without it nothing is lit.
void AllocLightCandidates(int count);
void FreeLightCandidates();
int LightCandidateCapacity();
