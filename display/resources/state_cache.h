#pragma once
// The render back end's device state cache, one per render context. A draw writes the state it
// needs as requested values with marks; the flush before the draw sends only what the marks
// ask for and returns to its default every sampler or render state that an earlier draw
// overrode and this one does not renew. Also the packed-colour channel helpers.

#include "display/shaders/shader_constants.h"

#include <d3d9.h>

#include <cstdint>

struct bdShader;
struct bdFrameViewRecord;
struct bdVertexBuffer;
struct bdIndexBuffer;
struct bdVertexFormat;

constexpr int kCacheSamplers = 16;
constexpr int kCacheRenderStates = 23;
constexpr int kCacheStreams = 16;
constexpr int kCacheRegisterBlocks = 4;
// The slot that holds the shader's own register block.
constexpr int kOwnRegisterBlock = 3;

constexpr uint32_t kAllSamplers = 0xFFFFu;
constexpr uint32_t kAllCacheRenderStates = (1u << kCacheRenderStates) - 1u;

// Addressing byte: bits 4-5 U, 2-3 V, 0-1 W, each the device address mode minus 1.
constexpr uint8_t kAddressWrapAll = 0x00;

// The mask-and-values shape shared by the sampler and render-state groups; DefaultCount is 1
// where one default serves every item.
template <typename T, int N, int DefaultCount = N>
struct bdStateGroup {
    uint32_t setMask;
    uint32_t forcedMask;
    uint32_t differsMask;
    uint32_t keptMask;
    T requested[N];
    T applied[N];
    T defaults[DefaultCount];

    const T& DefaultOf(int i) const { return defaults[DefaultCount == 1 ? 0 : i]; }
    // An override for the coming draw.
    void Set(int i, const T& value)
    {
        requested[i] = value;
        setMask |= 1u << i;
    }
};

struct bdFilter {
    uint8_t minification, magnification, mip;
};
inline bool operator==(const bdFilter& a, const bdFilter& b)
{
    return a.minification == b.minification && a.magnification == b.magnification && a.mip == b.mip;
}
inline bool operator!=(const bdFilter& a, const bdFilter& b)
{
    return !(a == b);
}

// What the back end keeps per frame, as the refresh of automatic constants reads it.
struct bdFrameViewRecord {
    float projection[16];
    float view[16];
    float unused[16];
    float projectionInverse[16];
    float viewInverse[16];
    float cameraPosition[4];
    float time[4];
    uint32_t frame;
    float kind57[2];
    float kind58[2];
};

struct bdDeviceContext {
    IDirect3DDevice9* device;
    const bdFrameViewRecord* view;
};

struct bdShaderBlocks {
    uint8_t setMask;
    uint8_t forcedMask;
    bdConstantBlockHeader* applied[kCacheRegisterBlocks];
    bdConstantBlockHeader* requested[kCacheRegisterBlocks];
    uint8_t newShaderMask;
};

struct RenderStateCache {
    uint32_t textureSetMask;
    uint32_t textureForcedMask;
    IDirect3DBaseTexture9* defaultTextures[kCacheSamplers];
    IDirect3DBaseTexture9* requestedTextures[kCacheSamplers];
    IDirect3DBaseTexture9* appliedTextures[kCacheSamplers];

    bdStateGroup<uint8_t, kCacheSamplers> addressing;
    bdStateGroup<bdFilter, kCacheSamplers> filter;
    bdStateGroup<uint32_t, kCacheSamplers, 1> bias;  // float bits
    bdStateGroup<uint32_t, kCacheSamplers> border;
    bdStateGroup<uint8_t, kCacheSamplers> anisotropy;

    // Applied before requested, as the back end's state-block commands address them.
    struct {
        uint32_t setMask;
        uint32_t forcedMask;
        uint32_t differsMask;
        uint32_t keptMask;
        uint32_t applied[kCacheRenderStates];
        uint32_t requested[kCacheRenderStates];
        uint32_t defaults[kCacheRenderStates];
    } states;

    bdShader* currentVertexShader;
    bdShader* requestedVertexShader;
    bdShaderBlocks vertexBlocks;
    bdShader* currentPixelShader;
    bdShader* requestedPixelShader;
    bdShaderBlocks pixelBlocks;

    uint16_t streamSetMask;
    uint16_t streamForcedMask;
    bdVertexBuffer* appliedStreams[kCacheStreams];
    bdVertexBuffer* requestedStreams[kCacheStreams];

    bdIndexBuffer* currentIndices;
    bdIndexBuffer* requestedIndices;
    IDirect3DIndexBuffer9* currentIndexDevice;  // the copy of the current buffer that was sent
    bdVertexFormat* currentDeclaration;
    bdVertexFormat* requestedDeclaration;

    // Empty masks, everything none, the device's own defaults as the defaults.
    void Init();

    void Flush(const bdDeviceContext& context);
    // Back to the display defaults, bound on the device: white textures, default sampler states
    // (forced), no shaders, streams, indices or declaration, the display's render target.
    void ApplyStateBlock(const bdDeviceContext& context);
    void Invalidate();

    // The back end's requests for the coming draw.
    void SetTexture(int stage, IDirect3DBaseTexture9* texture);
    void SetRenderStateSlot(int slot, uint32_t value);
    void SetRegisterBlock(bool vertex, int slot, bdConstantBlockHeader* block);
    void SetStream(int stream, bdVertexBuffer* buffer);

    static void SetFilterPreset(bdFilter* out, int preset);
    static void SetAddressMode(uint8_t* out, uint32_t flags);
    static void CopyFilter(bdFilter* to, const bdFilter* from);
    static int EqualFilter(const bdFilter* a, const bdFilter* b);
    static void InitAddressTables(uint8_t* requested, uint8_t* applied, const uint8_t* defaults);
    static void InitFilterTables(bdFilter* requested, bdFilter* applied, const bdFilter* defaults);
    static void InitBiasTables(uint32_t* requested, uint32_t* applied, uint32_t defaultBias);
    static void InitBorderTables(uint32_t* requested, uint32_t* applied, const uint32_t* defaults);
    static void InitStateTables(uint32_t* requested, uint32_t* applied, const uint32_t* defaults, int count);
};

// The device render state each cache slot sets.
D3DRENDERSTATETYPE bdCacheSlotRenderState(int slot);

// The device texture of the default white texture, looked up at every call so that it never
// outlives the device it belongs to; none while there is no white texture.
IDirect3DBaseTexture9* bdGetWhiteTextureDevice();

// Channels of a packed 0xAARRGGBB colour as fractions of 255.
struct bdColour {
    static float GetRed(uint32_t colour);
    static float GetGreen(uint32_t colour);
    static float GetBlue(uint32_t colour);
    static void SetRed(uint32_t* colour, float value);
    static void SetGreen(uint32_t* colour, float value);
    static void SetBlue(uint32_t* colour, float value);
};
