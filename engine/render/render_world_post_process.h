#pragma once
// The render world's post-processing pass group: the full-screen pass chain built from the
// post-processing pipeline resource its options name, with its description. The scene steps draw
// into the chain's own targets (the pipeline's first target) and the post-processing step
// records the chain after them. With a pre-pass, its depth buffer is lent to the chain's own
// targets that have none, and taken back when the group goes.

#include <cstdint>

struct AllocParams;
struct bdDepthBuffer;
struct RenderOptionAsset;
struct RenderTargetSet;
class FullScreenPassChain;
struct RenderWorldPostProcess;

// Null, with one message, when the asset names no loaded pipeline or the pipeline has no node
// that draws. The passes that draw into the display's set take `display` (the world's back
// buffer), published as the display's set while they are compiled.
RenderWorldPostProcess* BuildRenderWorldPostProcess(const RenderOptionAsset& asset, RenderTargetSet* display,
                                                    bdDepthBuffer* prePassDepth, const AllocParams* params);
void ReleaseRenderWorldPostProcess(RenderWorldPostProcess* group);
FullScreenPassChain* PostProcessChainOf(RenderWorldPostProcess* group);
// The chain's own targets, where the scene is drawn; null when it has none.
RenderTargetSet* PostProcessSceneTargets(RenderWorldPostProcess* group);
