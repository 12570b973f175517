#pragma once
// The pass chain's description of a post-processing pipeline resource: each node of the
// pipeline that draws (a material and a pass) becomes a description node of the ring, in list
// order, with its inputs (a target's render target, its ring slot, or its own texture) and the
// target it draws into (the display's set for a back-buffer target or none); the description's
// own targets are the pipeline's first target, into which the scene is drawn. The records point
// into the pipeline's run-time record and live until freed, before the pipeline goes.
//
// Not carried over: node functions, loops and the pipeline's action steps (the chain runs
// action lists of its own kind), so a pipeline built of those draws only its material passes.

#include "engine/render/full_screen_pass.h"

#include <cstdint>

struct bdPostProcPipe;

struct PostProcessSourceRecords;

// Null when the pipeline has no node that draws (or memory is short, with a message).
PostProcessSourceRecords* BuildPostProcessSource(const bdPostProcPipe* pipeline);
void FreePostProcessSource(PostProcessSourceRecords* records);
// The description the chain is created from (null for null records).
const PostProcessSource* PostProcessSourceOf(const PostProcessSourceRecords* records);
// The number of description nodes (drawing nodes of the pipeline).
uint32_t PostProcessSourceNodeCount(const PostProcessSourceRecords* records);
