#pragma once
// The shadow-map pool's targets and the two techniques' filter renderers. The pool makes one
// square target a pool entry in the technique's format, each surface point-sampled, and, when
// the technique asks for it, the filter renderer's extra target. After a light's casters are
// drawn, the blurred-depth renderer blurs its pool target through the extra target and back,
// and the moments renderer turns the depth drawn into the extra target into moments in the pool
// target; both are full-screen draws of the renderer's material.

#include "engine/render/shadow_map_system.h"
#include "engine/render/shadow_map_slots.h"
#include "engine/render/texture_state_block.h"

#include <cstdint>

struct AllocParams;
struct bdMaterial;
struct bdRenderTarget;
struct FullScreenShapeProducer;

// The sampler values every pool surface and its depth texture take: point filtering, the
// addressing left at 0 and an all-ones border.
constexpr uint8_t kShadowPoolFilter = 1;
constexpr uint8_t kShadowPoolAddressing = 0;
constexpr uint32_t kShadowPoolBorder = 0xFFFFFFFF;
// The moments pass reads the casters' depth through these sampler values.
constexpr uint8_t kMomentsInputAddressing = 7;
constexpr uint8_t kMomentsInputFilter = 2;

// The technique's settings from the rendering options.
struct ShadowMapFilterSettings {
    bdMaterial* blurMaterial = nullptr;
    int32_t blurPasses = 1;
    bdMaterial* momentsMaterial = nullptr;
};

class ShadowMapFilterRenderer : public ShadowMapFilter {
public:
    ~ShadowMapFilterRenderer() override;
    // The extra target of the pool (technique flag 0x8); null when the display refuses it.
    virtual bdRenderTarget* CreateTarget(int width, int height, const AllocParams* params) = 0;
    // Once the pool is made: the commands that read and write its targets.
    virtual void Bind(ShadowMapTargetPool* pool, const AllocParams* params) = 0;

    // The material as compiled for the back end (null without one).
    RenderCommand* Compiled() const { return compiled; }

protected:
    ShadowMapFilterRenderer(bdMaterial* material, const AllocParams* params);
    // Adds one full-screen draw: default states, targets, whole-target viewport, the input's
    // binding, the pass selector, the shape's streams, the material and the shape's draw, then
    // a resolve, so that the next draw may read what this one wrote.
    void AddDraw(RenderContext* context, const RenderTargetSet* targets, int side, const RenderCommand* binding,
                 const RenderCommand* pass) const;

    RenderCommand* compiled = nullptr;
    FullScreenShapeProducer* shape = nullptr;
    uint8_t* commands = nullptr;
    RenderCommand* defaultStates = nullptr;
    RenderCommand* drawItem = nullptr;
    RenderCommand* resolve = nullptr;
};

// Technique 1: the casters' depth blurred through the extra R32F target and back.
class DepthBlurRenderer final : public ShadowMapFilterRenderer {
public:
    DepthBlurRenderer(const ShadowMapFilterSettings& settings, const AllocParams* params);
    ~DepthBlurRenderer() override;
    bdRenderTarget* CreateTarget(int width, int height, const AllocParams* params) override;
    void Bind(ShadowMapTargetPool* pool, const AllocParams* params) override;
    void Record(ShadowProjector* projector, uint32_t light, RenderContext* context, ShadowMapSystem* system) override;

    int32_t iterations;

private:
    ShadowMapTargetPool* pool = nullptr;
    // Per pool entry the binding of its texture, then the binding of the extra target.
    RenderCommand** readEntry = nullptr;
    RenderCommand* readExtra = nullptr;
    RenderCommand* passes[3] = {nullptr, nullptr, nullptr};  // pass 0, 1 and 2
};

// Techniques 2 and 4 with the moments filter: the casters' depth, drawn into the extra target,
// turned into moments in the pool entry's target.
class MomentsRenderer final : public ShadowMapFilterRenderer {
public:
    MomentsRenderer(const ShadowTechniqueShape& shape, const ShadowMapFilterSettings& settings,
                    const AllocParams* params);
    bdRenderTarget* CreateTarget(int width, int height, const AllocParams* params) override;
    void Bind(ShadowMapTargetPool* pool, const AllocParams* params) override;
    void Record(ShadowProjector* projector, uint32_t light, RenderContext* context, ShadowMapSystem* system) override;

private:
    ShadowTechniqueShape technique;
    ShadowMapTargetPool* pool = nullptr;
    RenderCommand* readExtra = nullptr;
    RenderCommand* pass = nullptr;
};

// The filter renderer the technique asks for (none for plain depth, nor for moments without
// the moments filter).
ShadowMapFilterRenderer* CreateShadowMapFilter(const ShadowTechniqueShape& shape,
                                               const ShadowMapFilterSettings& settings, const AllocParams* params);

// `count` entries of `side` x `side` targets made in the technique's format (sampler values as
// above), and with flag 0x8 the filter's extra target. A target the display refuses stays null
// (its set binds nothing, and the shadows of that entry draw less). False, with a message, when
// the entries' array cannot be had.
bool BuildShadowMapPool(const ShadowTechniqueShape& shape, uint32_t side, uint32_t count,
                        ShadowMapFilterRenderer* filter, const AllocParams* params, ShadowMapTargetPool* out);
// Deletes the targets and the entries; the pool is empty afterwards.
void ReleaseShadowMapPool(ShadowMapTargetPool* pool);
