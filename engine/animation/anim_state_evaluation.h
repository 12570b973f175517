#pragma once
// Evaluation of an actor's animation state tree, once a frame in three passes: advance
// (time, loops, ends, follow-ons, callbacks and events; on a worker of the animation task),
// sample (the playing leaves' tracks at their frames into their pose buffers) and blend
// (groups combine their children's poses; the root's pose becomes the actor nodes' local
// transforms and its motion moves the actor). Steps are frames of 1/60 s; animation frames
// carry 10 fraction bits.

#include <cstdint>

#include "engine/animation/keyframes.h"
#include "maths/maths_types.h"

struct Actor;
struct ActorAnim;
struct ActorDataNode;
struct AnimStateNode;

// Passes of bUpdateAnimState.
constexpr int kAnimPassAll = -1;
constexpr int kAnimPassAdvance = 0;
constexpr int kAnimPassSample = 1;
constexpr int kAnimPassBlend = 2;

// Actor flag: skip tracks carrying the data-node flag 0x200000.
constexpr uint16_t kActorSkipOptionalTracks = 0x2000;
constexpr uint32_t kDataNodeOptionalTrack = 0x200000;
// Data-node flags that take the scale out of the transform.
constexpr uint32_t kDataNodeNoScaleMask = 0x7000;
// A callback that keeps asking for another run gives up after this many runs of one pass.
constexpr int kAnimMaxRepeatRuns = 64;
// Nodes at or below this weight advance without sampling or events.
constexpr float kAnimAudibleWeight = 0.01f;

// 0 without a share or root, else 1.
int bAdvanceActorAnimation(Actor* actor, float step);
// 0 without a share or root, else 1.
int bSampleActorAnimation(Actor* actor);
// 0 without a share or root or for a zero step, else 1; stores the step as the last blend step.
int bBlendActorAnimation(Actor* actor, float step);
// A frame of the state tree: advance, sample and blend in that order, when the root has
// children (an empty tree leaves the actor nodes to the actor's other animation). 1 when the
// blend built the nodes' transforms.
int bEvaluateActorStates(Actor* actor, float step);

void bUpdateAnimState(Actor* actor, float step, AnimStateNode* node, int pass);
void bUpdatePlayingState(Actor* actor, float step, AnimStateNode* node, int pass);
void bUpdateGroupState(Actor* actor, float step, AnimStateNode* node, int pass);

void bSampleNodePose(Actor* actor, AnimStateNode* node, KeyTime frame);
void bSampleNodePoseCompact(Actor* actor, AnimStateNode* node, KeyTime frame);
void bSampleNodeMotionOnly(Actor* actor, AnimStateNode* node, KeyTime frame);
void bSampleStateNode(AnimStateNode* node, Actor* actor);
// Motion from the previous position and turn to the track's at `frame`.
void bComputeNodeMotion(AnimStateNode* node, const ActorAnim* animation, KeyTime frame, const ActorDataNode* track,
                        const Vector3& previousPosition, const Quaternion& inversePreviousTurn);
void bResetNodeMotion(AnimStateNode* node);

// Pose blending of a group's children (by weight and channel weight).
void bCopyChildPose(Actor* actor, AnimStateNode* group, AnimStateNode* child);
void bBlendChildPoses(Actor* actor, AnimStateNode* group, bool allFull);
void bBlendChildMotionOnly(Actor* actor, AnimStateNode* group);

void bBuildActorNodeTransforms(Actor* actor, AnimStateNode* root);
void bUpdatePoseBuffers(Actor* actor);
void bGivePoseBuffer(Actor* actor, AnimStateNode* node);
void bInitReferencePose(Actor* actor, AnimStateNode* node);
void bCollectPlayingLeaves(Actor* actor);
void bClearSampledFrame(AnimStateNode* node, void* unused);

// Key cursor steps of the keyframe samplers: when the key under the cursor has `time`, is not
// the last key and the next key has the same time, step onto the next one (the later of two
// equal-time keys wins: a jump). Each returns 1 when it stepped.
// Keys of 4 bytes (u16 time, u16 value).
int bSkipEqualTimeKey(const uint8_t** key, const uint8_t* lastKey, uint16_t time);
struct KeyCursor16 {
    const uint8_t* time;   // u16 times
    const uint8_t* value;  // u16 components
    int index;
    int count;
};
// Vector cursor (three components) and quaternion cursor (four).
int bSkipEqualTimeVectorKey(KeyCursor16* cursor, uint16_t time);
int bSkipEqualTimeQuatKey(KeyCursor16* cursor, uint16_t time);
// Keys of 12 bytes with the time word (u32) first.
int bSkipEqualTimeKey12(const uint8_t** key, const uint8_t* lastKey, uint32_t time);
