#pragma once
// A world's rendering options as the render world reads them from its header's designer data
// (ec_stock_World_Rendering_Options), the pipeline flag word derived from them and the reduced
// lighting size. The attributes are found by key through the engine catalogue at the
// program's pointer width, never at a fixed offset: the block holds Asset values, which grow
// with the pointer.

#include <cstdint>

class CQEntityClass;
class CQResource;

constexpr const char* kRenderOptionsClassName = "ec_stock_World_Rendering_Options";

// Attribute keys of the options class (its catalogue rows in block order).
namespace RenderOptionKey {
constexpr uint32_t EnableNewRenderer = 0xfdb47db5;       // 1
constexpr uint32_t ClearColourBuffer = 0x913fbda5;       // 2
constexpr uint32_t ClearColour = 0x1e8ef26a;             // 3
constexpr uint32_t AmbientColour = 0xc64053ab;           // 4
constexpr uint32_t EnableShadowMapping = 0x5bdc4d41;     // 5
constexpr uint32_t ShadowMapTechnique = 0xadabf93b;      // 7
constexpr uint32_t ShadowMapSize = 0x9c8acd77;           // 15
constexpr uint32_t ShadowMapViewportCount = 0xd66cf7aa;  // 16
constexpr uint32_t ShadowMapStreamCount = 0xe775369c;    // 17
constexpr uint32_t ShadowMapStreamCommandKB = 0xb745deda; // 18
constexpr uint32_t ShadowMapStreamItemKB = 0xebf12aa2;   // 19
constexpr uint32_t EnableForwardLighting = 0x17677ed6;   // 21
constexpr uint32_t EnableDeferredRendering = 0x7b624c9e; // 28
constexpr uint32_t PrePassClearColour = 0x874333f6;      // 29
constexpr uint32_t PrePassEnabled = 0xcc800bb9;          // 30
constexpr uint32_t MatrixLights = 0xb4d62afa;            // 31
constexpr uint32_t ScreenSpaceShadows = 0x91a070e8;      // 32
constexpr uint32_t ShadowBufferSettings = 0x864af4cc;    // 33, first of the block
constexpr uint32_t FifthMaterial = 0x057c68ea;           // 40
constexpr uint32_t EnableReducedResolution = 0xc518a345; // 41
constexpr uint32_t ReducedScreenSpaceShadows = 0x18256b26; // 42
constexpr uint32_t ReducedMatrixLights = 0x9e58e0ef;     // 43
constexpr uint32_t ReducedSizeMode = 0x1478754d;         // 45
constexpr uint32_t ReducedWidth = 0xf9eec103;            // 46
constexpr uint32_t ReducedHeight = 0xbf551166;           // 47
constexpr uint32_t DepthDownsampleMaterial = 0xa7e80eea; // 48
constexpr uint32_t ShadowCompositeMaterial = 0xa14ff0b6; // 49
constexpr uint32_t BilateralCompositeMaterial = 0xba32ab21; // 50
constexpr uint32_t FourthMaterial = 0xd158bf9e;          // 51
constexpr uint32_t EnableViewportManager = 0xc5966cf8;   // 52
constexpr uint32_t LightingRange = 0x4d7c5b7e;           // 56
constexpr uint32_t LightingFormat = 0x9500b7e4;          // 57
constexpr uint32_t OverrideSize = 0xab964b50;            // 60
constexpr uint32_t OverrideWidth = 0x8411fcdb;           // 61
constexpr uint32_t OverrideHeight = 0x91115252;          // 62
constexpr uint32_t PostProcessingPipeline = 0x1bb83106;  // 63
// The technique's settings.
constexpr uint32_t ShadowMapBlurMaterial = 0x343b5146;   // 10
constexpr uint32_t ShadowMapBlurPasses = 0x0e698c48;     // 11
constexpr uint32_t ShadowMapHighPrecision = 0xb57ef5eb;  // 12
constexpr uint32_t ShadowMapMomentsFilter = 0x9991da21;  // 13
constexpr uint32_t ShadowMapMomentsMaterial = 0x9e939cff; // 14
} // namespace RenderOptionKey

// RenderPipelineFlags.
namespace RenderPipelineFlag {
constexpr uint16_t Forward = 0x2;
constexpr uint16_t PrePass = 0x4;
constexpr uint16_t MatrixLights = 0x8;
constexpr uint16_t ShadowMaps = 0x10;
constexpr uint16_t ScreenSpaceShadows = 0x20;
constexpr uint16_t ReducedResolution = 0x40;
constexpr uint16_t ReducedShadowBuffer = 0x80;
constexpr uint16_t BilateralComposite = 0x100;
constexpr uint16_t PostProcess = 0x400;
constexpr uint16_t TwoSurfaceLighting = 0x800;
constexpr uint16_t LightingTargetsBound = 0x1000;
constexpr uint16_t Reductions = ReducedResolution | ReducedShadowBuffer | BilateralComposite;
} // namespace RenderPipelineFlag

// Bound of the shadow-map target count taken from world files; a count past it switches shadow
// maps off. The stream count has no bound of its own: any byte builds (the class's default is 24
// streams), and only a stream whose buffer bytes do not fit 32 bits is refused.
constexpr uint32_t kMaxShadowMapTargets = 32;
// The side of a render target the pipeline asks for when the device says nothing.
constexpr uint32_t kDefaultRenderTargetLimit = 4096;

struct RenderOptionAsset {
    uint32_t nameHash = 0;
    CQResource* resource = nullptr;  // the bound resource, or null
};

// The attributes the pipeline reads; colours as stored (red, green, blue, alpha).
struct RenderWorldOptions {
    bool enableNewRenderer = false;
    bool clearColourBuffer = false;
    uint8_t clearColour[4] = {0, 0, 0, 255};
    uint8_t ambientColour[4] = {0, 0, 0, 255};
    bool enableShadowMapping = false;
    int32_t shadowMapTechnique = 0;
    uint32_t shadowMapSize = 0;
    uint8_t shadowMapViewportCount = 0;
    uint8_t shadowMapStreamCount = 0;
    uint32_t shadowMapStreamCommandKB = 0;
    uint32_t shadowMapStreamItemKB = 0;
    bool enableForwardLighting = false;
    bool enableDeferredRendering = false;
    bool prePassClearColour = false;
    bool prePassEnabled = false;
    bool matrixLights = false;
    bool screenSpaceShadows = false;
    // The shadow buffers' settings block, its bytes copied when read: the instance may go before
    // the pipeline is built from the options.
    static constexpr uint32_t kShadowBufferBlockCapacity = 64;
    uint8_t shadowBufferBlock[kShadowBufferBlockCapacity] = {};
    bool hasShadowBufferBlock = false;
    bool enableReducedResolution = false;
    bool reducedScreenSpaceShadows = false;
    bool reducedMatrixLights = false;
    int32_t reducedSizeMode = 0;
    uint16_t reducedWidth = 0;
    uint16_t reducedHeight = 0;
    RenderOptionAsset depthDownsampleMaterial;
    RenderOptionAsset shadowCompositeMaterial;
    RenderOptionAsset bilateralCompositeMaterial;
    RenderOptionAsset fourthMaterial;
    RenderOptionAsset fifthMaterial;
    bool enableViewportManager = false;
    int32_t lightingRange = 0;
    int32_t lightingFormat = 0;
    bool overrideSize = false;
    uint16_t overrideWidth = 0;
    uint16_t overrideHeight = 0;
    RenderOptionAsset postProcessingPipeline;
    // The shadow-map technique's settings.
    RenderOptionAsset shadowMapBlurMaterial;
    int32_t shadowMapBlurPasses = 1;
    bool shadowMapHighPrecision = false;
    bool shadowMapMomentsFilter = true;
    RenderOptionAsset shadowMapMomentsMaterial;
};

// True and the options filled when the instance is of the options class; false (options left
// at their defaults) for none or another class.
bool ReadRenderWorldOptions(CQEntityClass* instance, RenderWorldOptions* out);

// Where the attribute of the key lies in the options block at a pointer width; -1 for a key
// the class does not have.
int32_t RenderOptionOffset(uint32_t key, uint32_t pointerWidth);

// Refuses what a world file may hold but the pipeline cannot build, printing one message per
// refusal and switching that part off in the options: shadow maps with a too large map, a
// target count past its bound or KB counts whose bytes do not fit 32 bits; an override size
// with a zero or too large side; a reduced size of mode 2 with a zero side. Returns the number
// of refusals.
int RefuseUnbuildableOptions(RenderWorldOptions* options, uint32_t targetLimit);

// The lighting buffers' size before reduction: the viewport's, or the override's when the
// lighting range is 1 and the override is asked for.
void LightingBufferSize(const RenderWorldOptions& options, uint16_t viewportWidth, uint16_t viewportHeight,
                        uint16_t* width, uint16_t* height);

// 1 when the lighting buffers are to be reduced (the outputs the reduced size), else 0 with the
// outputs the full size. `flags` is the word derived so far.
int ComputeReducedSize(const RenderWorldOptions& options, uint16_t flags, uint16_t viewportWidth,
                       uint16_t viewportHeight, uint16_t* width, uint16_t* height);

// The flag word for the options and the viewport size, with the reduced size it settled on.
uint16_t DeriveRenderPipelineFlags(const RenderWorldOptions& options, uint16_t viewportWidth,
                                   uint16_t viewportHeight, uint16_t* reducedWidth, uint16_t* reducedHeight);
