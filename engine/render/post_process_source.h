#pragma once
// The pass chain's description of a post-processing pipeline resource: the nodes of the
// pipeline in the order one run of it visits them (a loop's nodes as often as it repeats),
// each that draws (a material and a pass) becoming a description node of the ring, with its
// inputs (a target's render target, its ring slot, another of its surfaces or its depth as the
// texture it is now, or its own texture), the target it draws into (the display's set for a
// back-buffer target or none) and its action steps' list, which its pass runs as it is
// recorded; the description's own targets are the pipeline's first target, into which the
// scene is drawn. The records point into the pipeline's run-time record and live until freed,
// before the pipeline goes.
//
// Not carried over (one message says how many): node functions (code nodes, which only
// pipelines built in memory have) and the action steps of nodes that do not draw, as a pass
// without an item records nothing, its actions included.

#include "engine/render/full_screen_pass.h"

#include <cstdint>

struct bdPostProcPipe;

struct PostProcessSourceRecords;

// The most description nodes a pipeline's loops unroll into.
constexpr uint32_t kPostProcessSourceMaxNodes = 256;

// Null when the pipeline has no node that draws (or memory is short, with a message).
PostProcessSourceRecords* BuildPostProcessSource(const bdPostProcPipe* pipeline);
void FreePostProcessSource(PostProcessSourceRecords* records);
// The description the chain is created from (null for null records).
const PostProcessSource* PostProcessSourceOf(const PostProcessSourceRecords* records);
// The number of description nodes (drawing nodes of the pipeline).
uint32_t PostProcessSourceNodeCount(const PostProcessSourceRecords* records);
