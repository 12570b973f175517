#pragma once
// The world renderer's pass state as model instances read it. Pass modes 0 and 1 are the
// two render passes whose per-pass data (fade, fading mark, part lists) the instances keep;
// any other value keeps none. While per-pass selection is on, draws hand the actor library
// the per-pass flags and an instance can be in the current pass.

constexpr int kRenderPassNone = -1;
constexpr int kRenderPassCount = 2;

extern int g_renderPassMode;
extern int g_perPassSelection;
// Set while the world's reflection-plane renderer draws its queued items; reflection-only
// models draw only then.
extern int g_reflectionPassDrawing;

// The pass whose data is kept, or -1.
inline int KeptRenderPass()
{
    return g_renderPassMode == 0 || g_renderPassMode == 1 ? g_renderPassMode : kRenderPassNone;
}
