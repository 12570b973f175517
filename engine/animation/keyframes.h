#pragma once
// Keyframe samplers: the value of one quantised track at one time. Pure functions of the
// track bytes; they keep no state and allocate nothing. Times outside a track are clamped
// to its end keys, so no search ever indexes outside the keys.

#include <cstdint>

#include "maths/maths_types.h"

struct ActorAnim;
struct ActorDataNode;

// 1/60 s frames with 10 fraction bits.
using KeyTime = int32_t;
constexpr int kKeyTimeShift = 10;
constexpr KeyTime kKeyTimeFrame = 1 << kKeyTimeShift;

constexpr KeyTime KeyTimeOfFrame(int32_t frame)
{
    return frame * kKeyTimeFrame;
}

// Track headers (offsets within them).
constexpr int kVectorHeaderOffset = 0;
constexpr int kVectorHeaderFlags = 14;
constexpr int kVectorHeaderScale = 16;
constexpr int kQuatHeaderOffset = 0;
constexpr int kQuatHeaderScale = 16;
constexpr int kQuatHeaderFlags = 34;
constexpr uint16_t kTrackConstant = 0x1;

// Float: header {offset, scale}; keys {u16 time, u16 value}.
void bSampleFloatKeys(float* out, const uint8_t* header, int count, const uint8_t* keys, KeyTime time, int cubic);
void bSampleFloatKeysStepped(float* out, const uint8_t* header, int count, const uint8_t* keys, KeyTime time,
                             int cubic);
// Vector: values u16[n][3], times u16[n].
void bSampleVectorKeys(Vector3* out, const uint8_t* header, int count, const uint8_t* values, const uint8_t* times,
                       KeyTime time, int cubic);
void bSampleVectorKeysStepped(Vector3* out, const uint8_t* header, int count, const uint8_t* values,
                              const uint8_t* times, KeyTime time, int cubic);
// Orientation: values u16[n][4], times u16[n]; the result is multiplied by the offset.
void bSampleOrientKeys(Quaternion* out, const uint8_t* header, int count, const uint8_t* values,
                       const uint8_t* times, KeyTime time, const Quaternion& offset, int cubic);
void bSampleOrientKeysStepped(Quaternion* out, const uint8_t* header, int count, const uint8_t* values,
                              const uint8_t* times, KeyTime time, const Quaternion& offset, int cubic);
// Morph keys: six weights and six target ids from the track (its 64-byte record) and its keys.
void bSampleMorphKeys(float* weights, uint8_t* ids, const uint8_t* track, const uint8_t* keys, KeyTime time,
                      int cubic);
void bSampleMorphKeysStepped(float* weights, uint8_t* ids, const uint8_t* track, const uint8_t* keys, KeyTime time,
                             int cubic);
// The spline form of an orientation key to a unit quaternion, in place.
void bCubicOrientToQuat(Quaternion* q);

// Per-node sampling of an animation (plain or stepped by the animation's flag 0x8). Each
// answers 0 and writes nothing when the node's channel has no keys of that kind.
int bSampleNodePosition(Vector3* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime time);
int bSampleNodeScale(Vector3* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime time);
int bSampleNodeOrientation(Quaternion* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime time);
// The position track for the physics drive and the pose sampling: a constant track gives its
// header's x, y, z even without keys (w untouched); no keys give 0 and leave out alone; a lone
// key is sampled at its own time.
int bSampleTrackPosition(Vector3* out, const ActorAnim* anim, const ActorDataNode* node, KeyTime time);
// The node's channel in the animation (null: none).
const uint8_t* bNodeChannel(const ActorAnim* anim, const ActorDataNode* node);
