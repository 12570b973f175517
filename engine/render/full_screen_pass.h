#pragma once
// Post-processing as a chain of full-screen passes. The pipeline description's ring of nodes
// is compiled once into back-end records: per node the targets, a viewport, a draw item of the
// node's material with its input textures patched in. Every frame each pass adds the same
// short sequence of items to a render context (targets, viewport, the full-screen triangle's
// stream and draw, the played item) with a resolve between passes. A node's action list runs
// while its pass is recorded, to set the pass's shader constants.

#include "engine/designer/action_context.h"
#include "engine/render/render_command.h"
#include "maths/array.h"

#include <cstdint>

struct AllocParams;
struct bdMaterial;
struct bdRenderTarget;
struct bdTexture;
struct FullScreenShapeProducer;
class CQActionListEntry;
class RenderContext;
namespace korvex::engine::render {
struct ViewportManager;
}

// ---- The pipeline description's records, as the chain reads them ---------------------------

constexpr uint32_t kPostProcessMaxInputs = 16;
// Input descriptor flags.
constexpr uint32_t kPostInputNone = 0x400;
constexpr uint32_t kPostInputOwnTexture = 0x40;
constexpr uint32_t kPostInputTarget = 0x10;
constexpr uint32_t kPostInputTargetAlternative = 0x200;
// The selector's top bit: the texture of the record the target links to.
constexpr uint8_t kPostSelectorLinked = 0x80;
// Target description flag: draw into the display's target set.
constexpr uint32_t kPostTargetsDisplay = 0x8;
// Node flag: the node has no material.
constexpr uint32_t kPostNodeNoMaterial = 0x4;
// Node data flag: the node has an action list.
constexpr uint32_t kPostNodeHasActions = 0x80;

struct PostProcessInput {
    uint32_t flags;
    bdTexture* texture;          // kPostInputOwnTexture
    bdRenderTarget* targets[2];  // the first, or the second when the first is null
};
struct PostProcessTargets {
    uint32_t flags;
    uint32_t count;
    bdRenderTarget* const* targets;
};
struct PostProcessDescriptionNode {
    PostProcessInput inputs[kPostProcessMaxInputs];
    uint8_t selectors[kPostProcessMaxInputs];
    uint32_t inputCount;
    PostProcessTargets targets;
    bdMaterial* material;
    uint32_t flags;
    PostProcessDescriptionNode* next;  // the ring
    uint32_t dataFlags;
    CQActionListEntry* actions;
};
// What a chain is built from: the node ring and the description's own targets.
struct PostProcessSource {
    PostProcessDescriptionNode* first;
    PostProcessTargets targets;
};

// The display's current target set as the world renderer publishes it (null while none is).
void SetDisplayTargetSet(RenderTargetSet* set);
RenderTargetSet* GetDisplayTargetSet();

// A target set in one zeroed block with its entries behind it: the display's set copied for a
// description with kPostTargetsDisplay, else the description's own targets. Null for a count
// of 0 (or a count past 255, the width of a set's count, with a message). Freed with bkFree.
RenderTargetSet* BuildTargetSet(const PostProcessTargets* description, const AllocParams* params);

// ---- Passes ---------------------------------------------------------------------------------

// One compiled node. Copies share everything but the input array, down to the reference count;
// the last release frees what they share.
struct FullScreenPass {
    CQArray<bdTexture*> inputs;
    const PostProcessDescriptionNode* node = nullptr;
    RenderTargetSet* targets = nullptr;
    RenderCommand* viewport = nullptr;
    RenderCommand* setTargets = nullptr;
    RenderCommand* compiled = nullptr;
    RenderCommand* drawItem = nullptr;
    RenderCommand* played = nullptr;
    uint8_t* commands = nullptr;
    uint32_t* sharedCount = nullptr;

    FullScreenPass() = default;
    // A copy takes a share of the count; a move (the array relocating) hands its share on.
    FullScreenPass(const FullScreenPass& other);
    FullScreenPass(FullScreenPass&& other) noexcept;
    FullScreenPass& operator=(const FullScreenPass&) = delete;

    // False when nothing could be compiled for the node (no count, no command memory).
    static bool Compile(FullScreenPass* pass, const PostProcessDescriptionNode* node, const AllocParams* params);
    static void Release(FullScreenPass* pass);
    static void Record(FullScreenPass* pass, RenderContext* context, FullScreenShapeProducer* shape,
                       korvex::engine::render::ViewportManager* viewports, bool last, void* data);
    static bdTexture* GetInputTexture(const PostProcessDescriptionNode* node, uint32_t input);
    RenderTargetSet* GetTargets() const { return targets; }
    RenderCommand* GetDrawItem() const { return drawItem; }
    // x, y, width, height of the viewport record; zeros without one.
    void GetViewportRect(uint32_t out[4]) const;

private:
    void RecordCommands(RenderCommandWriter& writer);
    void BindInputs();
};

// Handed to a node's action list while its pass is recorded.
class FullScreenPassContext : public CQActionContext {
public:
    FullScreenPassContext(FullScreenPass* pass, RenderContext* context, void* data)
        : pass(pass), context(context), data(data)
    {
    }
    static ActionArgumentTypeId TypeId() { return &sTypeWord; }
    bool IsType(ActionArgumentTypeId typeId) const override { return typeId == TypeId(); }
    bool IsA(ActionArgumentTypeId typeId) const { return IsType(typeId); }

    FullScreenPass* pass;
    RenderContext* context;
    void* data;

private:
    inline static uint32_t sTypeWord = 0;
};

class FullScreenPassChain {
public:
    FullScreenPassChain() = default;
    FullScreenPassChain(const FullScreenPassChain&) = delete;
    FullScreenPassChain& operator=(const FullScreenPassChain&) = delete;

    void Create(const PostProcessSource* source, const AllocParams* params);
    void Build(const AllocParams* params);
    void Record(RenderContext* context, korvex::engine::render::ViewportManager* viewports, void* data);
    RenderTargetSet* GetTargets() const { return targets; }
    void Destroy();

    CQArray<FullScreenPass> passes;
    FullScreenShapeProducer* shape = nullptr;
    const PostProcessSource* source = nullptr;
    RenderTargetSet* targets = nullptr;      // of the source's own description
    RenderTargetSet* lastTargets = nullptr;  // of the last pass
};

// The resolve record every chain plays between its passes.
const RenderCommand* FullScreenPassResolve();
