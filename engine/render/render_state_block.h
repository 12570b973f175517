#pragma once
// Render-state blocks: the designer-data instance a world node's render record may hold to
// change how its geometry is drawn (culling, depth, blending, alpha test, lighting, texture
// filter and wrap, a projection offset). The drawing code applies a node's block just before
// it draws and undoes its lasting changes afterwards.

#include <cstddef>
#include <cstdint>

class CQEntityClass;

// Mask bits of a block, one per value.
constexpr uint32_t kBlockTextureFilter = 0x1;
constexpr uint32_t kBlockTextureWrap = 0x2;
constexpr uint32_t kBlockBackFaceCull = 0x4;
constexpr uint32_t kBlockZTest = 0x8;
constexpr uint32_t kBlockAlphaBlendMode = 0x10;
constexpr uint32_t kBlockAlphaTest = 0x20;
constexpr uint32_t kBlockLighting = 0x40;
constexpr uint32_t kBlockAntialias = 0x80;
constexpr uint32_t kBlockZWrite = 0x100;
constexpr uint32_t kBlockFrameWrite = 0x200;
constexpr uint32_t kBlockAlphaEnable = 0x400;
constexpr uint32_t kBlockDistanceFog = 0x800;
constexpr uint32_t kBlockObjectTransform = 0x1000;
constexpr uint32_t kBlockTextureEnable = 0x2000;
constexpr uint32_t kBlockForceClip = 0x4000;  // kept, never applied
constexpr uint32_t kBlockZBias = 0x8000;

// A block's values as the designer data holds them.
struct RenderStateBlock {
    uint32_t enableFlags = 0;
    int32_t textureFilter = 0;
    int32_t textureWrap = 0;
    int32_t backFaceCull = 0;
    int32_t zTest = 0;
    int32_t alphaBlendMode = 0;
    int32_t alphaTestMode = 0;
    uint32_t alphaReference = 0;
    uint8_t lighting = 0;
    uint8_t antialias = 0;
    uint8_t zWrite = 0;
    uint8_t frameWrite = 0;
    uint8_t alphaEnable = 0;
    uint8_t distanceFog = 0;
    uint8_t objectTransform = 0;
    uint8_t textureEnable = 0;
    uint8_t forceClip = 0;
    float zBias = 0.0f;

    // The values of a block instance, found by their field names; a field the instance lacks
    // (or holds with another type) reads 0 and its bit is cleared, with one message.
    static RenderStateBlock Read(CQEntityClass* instance);
    // Sets each value whose bit is set, in the fixed order the drawing code relies on.
    void Apply() const;
    // Undoes the culling, frame write, object transform and projection offset a block set.
    void Restore() const;
};

// Where each value lies after the mask in the instance's 48-byte attribute block.
struct RenderStateField {
    uint32_t bit;
    uint32_t nameHash;
    uint32_t typeHash;
    size_t offset;
};
extern const RenderStateField kRenderStateFields[];
extern const size_t kRenderStateFieldCount;
constexpr uint32_t kRenderStateEnableFlagsHash = 0xf0bd57e7;  // m_enableflags

// One 32-bit device colour from engine channels (0 to 127 for 0 to 1): 2v below 127, else
// 255; alpha in the top byte, then red, green, blue.
uint32_t PackEngineColour(uint32_t* out, int red, int green, int blue, int alpha);

struct bdMaterialInstance;

// The model instances' material end, which the engine's start-up installs as the display's
// instance end: 0 and nothing done while drawing is suppressed; else the instance's material is
// ended (without its end callback) and an instance with an end render-state list applies it
// (answering 1; the states stay set for what is drawn next, no level deeper), one without
// answers the end's result.
int DrawModelInstance(bdMaterialInstance* instance, int options);
