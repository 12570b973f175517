#pragma once
// The render steps of the world pipeline: each owns zero, one or two consecutive render
// contexts of the main view, fixes their targets, clears, resolves, sort modes and default
// render states once when it is built, and every frame records what its contexts play (the
// frame's buckets, the light lists, a full-screen material, a post-processing chain). Steps are
// built in place, in the order they run, by one builder that first measures and then writes.

#include "engine/render/draw_list_builder.h"
#include "engine/render/render_collection.h"
#include "engine/render/render_command.h"
#include "engine/render/texture_state_block.h"
#include "engine/world/visibility_plane_sets.h"

#include <cstddef>
#include <cstdint>

struct Frustum;

class CQCamera;
class FullScreenPassChain;
class RenderContext;
class RenderView;
struct bdTexture;
struct FullScreenShapeProducer;
class CQMode_World;
class PipelineViewportPort;
struct Matrix44;
namespace korvex::engine::render {
struct ViewportManager;
}
struct ShadowViewCamera;
class ShadowMapSystem;
struct RenderTargetSet;

// What the screen-space shadow step draws through: the shadow buffers of the pipeline.
class ScreenSpaceShadowSource {
public:
    virtual ~ScreenSpaceShadowSource() = default;
    // The first buffer's target list and size.
    virtual RenderTargetSet* FirstTargets() = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void BuildBlur(RenderContext* context) = 0;
    virtual uint32_t ChannelCount() const = 0;
    virtual void DrawShadows(RenderContext* context, bdTexture* depth) = 0;
};

// Step indices (the name table's order).
enum RenderStepIndex : uint32_t {
    kStepShadowMap = 0,
    kStepPrePass = 1,
    kStepDepthDownsample = 2,
    kStepScreenSpaceShadow = 3,
    kStepMatrixLight = 4,
    kStepLightAccumulation = 5,
    kStepComposite = 6,
    kStepCompose = 7,
    kStepForward = 8,
    kStepPostProcess = 9,
    kStepKinds = 10,
};
// The name hash of a step kind (0 past the table).
uint32_t RenderStepNameHash(uint32_t index);

// Buffer sizes per context of each kind: the item buffer and the frame command area.
constexpr uint32_t kSceneStepBuffers[2] = {20480, 40960};
constexpr uint32_t kLightStepBuffers[2] = {5120, 15360};
constexpr uint32_t kFullScreenStepBuffers[2] = {512, 1024};
constexpr uint32_t kPostProcessStepBuffers[2] = {2048, 2048};

// The name hash the depth-downsample material's sample-offset constant is found by.
constexpr uint32_t kDepthSampleOffsetsHash = 0xa18e20f2;

// A light record as the light lists see it: its unshadowed draw, its shadow projector and
// the byte the matrix lights are ordered by.
class LightListRecord {
public:
    virtual ~LightListRecord() = default;
    virtual void DrawUnshadowed(RenderContext* context) = 0;
    void* shadowProjector = nullptr;
    uint8_t sortByte = 0;
};

// A frame's bucket as the lights read it: its render records in order, each record's payload
// a light record.
struct LightBucket {
    RenderRecord* records = nullptr;
    uint32_t count = 0;
};

// The lights of one bucket, drawn unshadowed in bucket order.
class LightRecordList {
public:
    virtual ~LightRecordList() = default;
    // The name is only a label of the drawing.
    virtual void Render(RenderContext* context, const char* name);
    LightBucket bucket;
};

// The matrix lights, which play in descending order of their sort byte.
class MatrixLightList : public LightRecordList {
public:
    // When at least two records do not all share one byte: one stable counting pass by byte
    // (ascending), the bucket rewritten from the last pair to the first, so equal bytes end in
    // the reverse of their earlier order. `scratch` holds at least `bucket.count` records.
    void Sort(RenderRecord* scratch);
};

// The visibility plane sets an override record may carry: a first set (a non-zero plane
// count draws through it) and optionally a second one, both ranges of the world's pool.
struct DrawPlaneSetOverride {
    const VisibilityPlaneSets* planes = nullptr;
    PlaneRange first;
    PlaneRange second;
};

// The block a bucket's draw hands each record's draw interface: the override record (null, or
// one with plane sets), the camera's matrix (row 2 its view direction, row 3 its position),
// the view matrix and the camera (its projection scale), the context recorded into, the
// draw-list index, the fade value, the record's distance and the pass data (the frustum of
// the pass, or null).
struct RenderDrawArguments {
    const DrawPlaneSetOverride* overrideRecord = nullptr;
    const Matrix44* cameraMatrix = nullptr;
    const Matrix44* viewMatrix = nullptr;
    const CQCamera* camera = nullptr;
    RenderContext* context = nullptr;
    uint16_t drawList = 0;  // kDrawListColour, kDrawListPrePass or kDrawListCaster
    uint8_t fade = 0;
    int32_t distance = 0;
    const Frustum* passData = nullptr;
};

// What a node that the pipeline draws puts in its render item's extra block.
class RenderDrawInterface {
public:
    virtual ~RenderDrawInterface() = default;
    virtual void Draw(const RenderDrawArguments& arguments) = 0;
};

// The fade value the draws get for a node of full presence.
constexpr uint8_t kFullFade = 127;

// Draws each record of the bucket, in order, through the draw interface of its behaviour's node
// (the record's payload is the behaviour); records without a node, render item or interface
// are passed over. The distance is the record's, truncated toward zero.
void RenderBucket(const RenderRecord* records, uint32_t count, const Matrix44* cameraMatrix,
                  const Matrix44* viewMatrix, const CQCamera* camera, RenderContext* context, uint16_t drawList,
                  const Frustum* passData);

// The three light lists the steps draw (the screen-space shadow list comes with the shadows).
struct LightListSet {
    LightRecordList* shadowMapping = nullptr;
    LightRecordList* nonShadowMapping = nullptr;
    MatrixLightList* matrix = nullptr;
    LightRecordList* screenSpaceShadow = nullptr;
};

// What a frame's recording gives every step.
struct RenderStepFrame {
    const Matrix44* cameraMatrix = nullptr;
    const Matrix44* viewMatrix = nullptr;
    korvex::engine::render::ViewportManager* viewports = nullptr;
    // The current viewport's size, for the viewport commands of the full-target steps.
    int viewportWidth = 0;
    int viewportHeight = 0;
    const RenderCommand* gBufferBindings = nullptr;
    const RenderCommand* depthBindings = nullptr;
    const RenderCommand* lightingBindings = nullptr;
    LightListSet lights;
    // Draws one of the frame's buckets into a context with a draw-list index.
    void (*renderBucket)(void* user, int bucket, RenderContext* context, uint16_t drawList) = nullptr;
    void* user = nullptr;
    // The view camera as the shadow maps read it (null: the shadow-map step records nothing).
    const ShadowViewCamera* shadowCamera = nullptr;
};

// Engine render state id = value, as a context default.
struct StepState {
    int id;
    int value;
};

class RenderStep {
public:
    RenderStep(uint32_t index, RenderContext* const* contexts, uint8_t first, uint8_t count);
    virtual ~RenderStep() = default;
    RenderStep(const RenderStep&) = delete;
    RenderStep& operator=(const RenderStep&) = delete;

    virtual void Record(RenderStepFrame& frame) = 0;
    virtual void EndFrame() {}
    virtual void Prepare() {}
    // The item buffer size (rounded up to 16) and the frame command area (to 4) of each context.
    void SetBufferSizes(uint32_t first, uint32_t second);
    RenderContext* GetContext(int index) const;
    int GetContextCount() const { return contextCount; }

    uint32_t nameHash;
    uint32_t index;
    RenderContext* const* contexts;  // the main view's context array pointer, by address
    uint8_t firstContext;
    uint8_t contextCount;

protected:
    // The viewport command for the context and a target of that size, when a manager hands one.
    void ViewportCommand(RenderStepFrame& frame, RenderContext* context, int width, int height);
    void Bucket(RenderStepFrame& frame, int bucket, RenderContext* context, uint16_t drawList);
};

// Sets each state as the context's default (the display's translation of id = value).
void SetContextDefaultStates(RenderContext* context, const StepState* states, int count);
// The clear colour the steps give: red, green, blue bytes with that alpha, as 0xAARRGGBB.
uint32_t StepClearColour(const uint8_t rgb[3], uint8_t alpha);

// The sample-offset kernel of the depth downsample: 2 x 2, 3 x 3 or 4 x 4 vectors for 4, 9 or
// 16, row j and column k giving ((s + j) / width, (s + k) / height, 0, 0) with s -0.5, -1 or
// -1.5. 0 (nothing written) for any other count or a zero size.
uint32_t FillDownsampleKernel(uint32_t vectorCount, int width, int height, float* out);

// The textures the three binding blocks of the pipeline bind.
struct TextureBindingSources {
    bdTexture* prePass[2] = {nullptr, nullptr};
    bool reducedDepthExists = false;
    bdTexture* reducedDepth = nullptr;
    bdTexture* lighting[2] = {nullptr, nullptr};
    bool lightingPair = false;  // the light-accumulation target has two surfaces
};
struct TextureBindingBlocks {
    RenderCommand* gBuffer = nullptr;
    RenderCommand* depth = nullptr;  // the G-buffer block unless it needs its own
    RenderCommand* lighting = nullptr;
};
// Measures (the writer without data) or writes the G-buffer, depth and lighting binding blocks;
// every bound stage takes the same clamped, point-filtered sampler, every other stage binds
// nothing.
void WriteTextureBindings(RenderCommandWriter& writer, const TextureBindingSources& sources, uint16_t flags,
                          TextureBindingBlocks* out);

// What the builder needs of the world's pipeline; null targets build steps that draw nothing
// into them.
struct RenderStepInputs {
    uint16_t flags = 0;
    bool prePassClearColour = false;
    bool clearColourBuffer = false;
    uint8_t clearColour[3] = {0, 0, 0};
    uint8_t ambientColour[3] = {0, 0, 0};
    int32_t lightingRange = 0;
    int32_t lightingFormat = 0;
    RenderTargetSet* prePassTargets = nullptr;
    int prePassWidth = 0;
    int prePassHeight = 0;
    bdTexture* prePassSurfaces[2] = {nullptr, nullptr};
    bdTexture* prePassDepth = nullptr;
    RenderTargetSet* lightAccumulationTargets = nullptr;
    int lightAccumulationWidth = 0;
    int lightAccumulationHeight = 0;
    bdTexture* lightAccumulationSurfaces[2] = {nullptr, nullptr};
    RenderTargetSet* reducedDepthTargets = nullptr;
    // The compose or forward target: the post-processing chain's, else the display's (null:
    // the back buffer as the display has it).
    RenderTargetSet* sceneTargets = nullptr;
    RenderCommand* depthDownsampleMaterial = nullptr;
    RenderCommand* shadowCompositeMaterial = nullptr;
    RenderCommand* bilateralCompositeMaterial = nullptr;
    FullScreenPassChain* postProcess = nullptr;
    // With ShadowMaps, the system the shadow-map step drives; with ScreenSpaceShadows, the
    // shadow buffers and the depth surface they read.
    ShadowMapSystem* shadowMapSystem = nullptr;
    ScreenSpaceShadowSource* shadowBuffers = nullptr;
    bdTexture* shadowDepth = nullptr;
    bool viewportManager = false;
    // Who makes the viewport manager in the block, for which world (null: the back end's
    // plain manager).
    PipelineViewportPort* viewportPort = nullptr;
    CQMode_World* world = nullptr;
};

// The builder's cursor: destination (null while measuring), bytes, steps and contexts so far.
struct RenderStepWriter {
    uint8_t* destination = nullptr;
    uint8_t* end = nullptr;
    uint32_t total = 0;
    uint8_t stepCount = 0;
    uint8_t contextCount = 0;
    // The built steps in order and the viewport manager (with a destination only).
    RenderStep** steps = nullptr;
    uint32_t stepCapacity = 0;
    korvex::engine::render::ViewportManager* viewportManager = nullptr;
};

// Measures (no destination) or builds the steps for the inputs, in execution order, each at its
// own alignment; the contexts are those of `view`, which must hold the measured context count
// before the building run. Returns the total bytes.
uint32_t BuildRenderSteps(const RenderStepInputs& inputs, RenderView* view, RenderStepWriter* writer);
// Destroys the built steps in place (their storage is the caller's).
void DestroyRenderSteps(RenderStep** steps, uint32_t count);
