#pragma once
// Morph key weights of actor nodes as the playback graph uses them: sampling a node's morph
// key track into a pose's weight block (one float per morph target, target id c at c - 1),
// keeping a node's six strongest weights, and the weight count a pose needs.

#include <cstdint>

#include "engine/animation/actor.h"
#include "engine/animation/playback/playback_memory.h"

// Samples the data node's morph key track into the weight block and marks the node 0x400.
// Nothing under actor flag 0x800, without a track or key block, or with a single key unless
// the time is that key's.
void SampleNodeMorphKeys(const Actor* actor, ActorNode* node, float* weights, const ActorDataNode* dataNode,
                         const ActorAnim* anim, KeyTime time);
// Offers the weights the pose's extra block description selects (bytes / 4 of them) to the
// node's six slots in order, then clears the unused slots.
void KeepStrongestMorphWeights(const float* weights, const PlaybackExtraDescription& description, ActorNode* node);
// Puts a positive weight of target index + 1 into slot pos while slots are free (pos + 1 is
// returned), else over the first slot holding a smaller weight (pos stays).
int OfferMorphWeight(ActorNode* node, float weight, int index, int pos);
// The first non-zero morph target count of the data-node tree from the node, pre-order; 0 for none.
uint32_t FindMorphTargetCount(const ActorDataNode* dataNode);
