#pragma once
// Pose entries of playback nodes and channels: sampling one actor node of an animation into
// an entry, clearing entries, and writing a playback node's pose block into the actor's
// nodes (the nodes the tree does not drive, the data's node base table, morph weights and
// root motion). Entries hold no pointers: 32 and 48 bytes at every pointer width.

#include <cstdint>

#include "engine/animation/actor.h"
#include "engine/animation/playback/playback_memory.h"

class CQPlaybackGraphNode;
struct PlaybackBitSet;

// Actors with the no-scale flag (0x100).
struct PoseEntryShort {
    Vector3 position;  // w is 1 in a cleared entry
    Quaternion orientation;
};

// Every other actor.
struct PoseEntry {
    Vector3 position;
    Quaternion orientation;
    Vector3 scale;
};

// No pointers: the same at every width, and the size the pose pools are laid out for.
static_assert(sizeof(PoseEntryShort) == 32 && sizeof(PoseEntryShort) == kShortPoseEntryBytes);
static_assert(sizeof(PoseEntry) == 48 && sizeof(PoseEntry) == kPoseEntryBytes);

// Actor node flags whose entries get the scale part (0, 0, 0, 1) before they are written.
constexpr uint32_t kNodeScaleResetFlags = 0x1000 | 0x2000 | 0x4000;

// 1 when written; 0 (out untouched) when the node's channel has no keys of that kind and the
// track is not constant. A single key holds at every time.
int SampleNodeOrientation(Quaternion* out, const ActorAnim* anim, const ActorDataNode* dataNode, KeyTime time);
int SampleNodeScale(Vector3* out, const ActorAnim* anim, const ActorDataNode* dataNode, KeyTime time);

// Position, orientation and (long form, data node with a scale track) scale of the actor node
// at the time, and its morph key track into the weight block when one is given. Nothing for a
// node without a data node; parts without keys keep what the entry held.
void SampleNodeTransformShort(const Actor* actor, ActorNode* node, PoseEntryShort* out, float* morphWeights,
                              const ActorAnim* anim, KeyTime time);
void SampleNodeTransform(const Actor* actor, ActorNode* node, PoseEntry* out, float* morphWeights,
                         const ActorAnim* anim, KeyTime time);

// Position (0, 0, 0, 1), identity orientation and, in the long form, scale (0, 0, 0, 0).
void ClearPoseEntriesShort(PoseEntryShort* entries, int count);
void ClearPoseEntries(PoseEntry* entries, int count);

// Writes the pose block (32- or 48-byte entries by the actor's no-scale flag) into the actor's
// nodes; only when the playback node's pose is valid. With a bone mask, the nodes whose bits
// are clear are first sampled from the data's first animation at its start. Nodes flagged
// 0x20 are skipped with their subtrees. With root motion the node's root motion becomes the
// actor's; without it the actor's motion is reset.
void WritePoseToActor(Actor* actor, const CQPlaybackGraphNode* node, void* poseBlock, float* extra,
                      const PlaybackExtraDescription* extraDescription, const PlaybackBitSet* mask, int rootMotion);
// The node's own blocks, descriptions and bone mask.
void WriteNodePose(const CQPlaybackGraphNode* node, Actor* actor, int rootMotion);
// The whole pose of the actor at the time into a pose block (entry form by the actor's
// no-scale flag): every entry starts neutral (unit scale), so a node without keys shows its
// base record, and nodes with data nodes are sampled.
void SampleActorPose(const Actor* actor, void* poseBlock, float* morphWeights, const ActorAnim* anim, KeyTime time);
// One step of a progressive weighted mean: every entry of `into` moves the fraction t toward
// the entry of `from` (positions and scales linearly, orientations by normalised lerp on the
// nearer hemisphere). Blending n poses with t = w_i / (w_1 + ... + w_i) gives their mean.
void BlendPoseBlock(const Actor* actor, void* into, const void* from, float t);
// Every node with a data node gets the data's first animation at its start (base table applied).
void WriteRestPoseToActor(Actor* actor);
