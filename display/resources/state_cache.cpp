#include "display/resources/state_cache.h"

#include "display/device/device_seam.h"
#include "display/device/display_record.h"
#include "display/device/target_record.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_internal.h"
#include "display/states/render_state_names.h"
#include "display/vertex/vertex_format.h"
#include "platform/kernel/base/frame_state.h"

#include <cstring>

namespace {

constexpr uint32_t kDeBruijn = 0x077CB531u;
constexpr uint8_t kDeBruijnIndex[32] = {0,  1,  28, 2,  29, 14, 24, 3, 30, 22, 20, 15, 25, 17, 4,  8,
                                        31, 27, 13, 23, 21, 19, 16, 7, 26, 12, 18, 6,  11, 5,  10, 9};

int LowestBit(uint32_t mask)
{
    return kDeBruijnIndex[((mask & (0u - mask)) * kDeBruijn) >> 27];
}

constexpr D3DRENDERSTATETYPE kSlotStates[kCacheRenderStates] = {
    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,           D3DRS_DESTBLEND,     D3DRS_ALPHATESTENABLE,
    D3DRS_ALPHAFUNC,        D3DRS_ALPHAREF,           D3DRS_CULLMODE,      D3DRS_ZWRITEENABLE,
    D3DRS_ZFUNC,            D3DRS_COLORWRITEENABLE,   D3DRS_STENCILENABLE, D3DRS_TWOSIDEDSTENCILMODE,
    D3DRS_STENCILFUNC,      D3DRS_STENCILREF,         D3DRS_STENCILFAIL,   D3DRS_STENCILZFAIL,
    D3DRS_STENCILPASS,      D3DRS_STENCILMASK,        D3DRS_STENCILWRITEMASK, D3DRS_CCW_STENCILFUNC,
    D3DRS_CCW_STENCILFAIL,  D3DRS_CCW_STENCILZFAIL,   D3DRS_CCW_STENCILPASS};

// What the device holds after its creation: the defaults the cache returns to.
constexpr uint32_t kDeviceStateDefaults[kCacheRenderStates] = {
    FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, FALSE, D3DCMP_ALWAYS, 0, D3DCULL_CCW, TRUE, D3DCMP_LESSEQUAL, 0xF, FALSE,
    FALSE, D3DCMP_ALWAYS, 0, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 0xFFFFFFFFu, 0xFFFFFFFFu,
    D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP};

constexpr bdFilter kFilterPresets[6] = {
    {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},   {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
    {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},  {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR}, {D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
constexpr int kDefaultFilterPreset = 5;

// Cannot be a shader: the next flush sends the requested pixel shader whatever it is.
bdShader* const kNoPixelShaderYet = reinterpret_cast<bdShader*>(~uintptr_t(0));

// The state-group rule: items set, forced, or differing from the default and not kept.
template <typename T, typename DefaultOf, typename Send>
void FlushGroup(uint32_t& setMask, uint32_t& forcedMask, uint32_t& differsMask, uint32_t& keptMask, T* requested,
                T* applied, DefaultOf defaultOf, Send send)
{
    const uint32_t kept = keptMask;
    keptMask = 0;
    uint32_t items = setMask | forcedMask | (differsMask & ~kept);
    while (items != 0) {
        const int i = LowestBit(items);
        const uint32_t bit = 1u << i;
        items &= ~bit;
        if ((setMask & bit) != 0) {
            applied[i] = requested[i];
            if (applied[i] != defaultOf(i))
                differsMask |= bit;
            else
                differsMask &= ~bit;
        } else {
            requested[i] = applied[i] = defaultOf(i);
            differsMask &= ~bit;
        }
        send(i, requested[i]);
    }
    setMask = 0;
    forcedMask = 0;
}

template <typename Group, typename Send>
void FlushSamplerGroup(Group& g, Send send)
{
    FlushGroup(g.setMask, g.forcedMask, g.differsMask, g.keptMask, g.requested, g.applied,
               [&g](int i) { return g.DefaultOf(i); }, send);
}

bdConstantBlockHeader* OwnBlock(const bdShader* shader)
{
    return shader != nullptr && shader->device != nullptr ? shader->device->viewBlock : nullptr;
}

void SendBlocks(bdShaderBlocks& blocks, uint8_t send, const bdDeviceContext& context, bool vertex)
{
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    uint32_t items = send;
    while (items != 0) {
        const int slot = LowestBit(items);
        items &= ~(1u << slot);
        bdConstantBlockHeader* block = blocks.requested[slot];
        blocks.applied[slot] = block;
        if (block == nullptr)
            continue;
        if ((block->packed & kBlockHasAutomatic) != 0 && context.view != nullptr &&
            block->frameStamp != context.view->frame)
            bdConstantBlockHeader::Refresh(block, context.view);
        const float* data = &block->data[0][0];
        if (vertex)
            seam.setVertexShaderConstantF(context.device, block->startRegister, data, block->registerCount);
        else
            seam.setPixelShaderConstantF(context.device, block->startRegister, data, block->registerCount);
    }
    blocks.setMask = 0;
    blocks.forcedMask = 0;
}

// Takes the shader's own block into slot 3, marked when it is not the one applied.
void TakeOwnBlock(bdShaderBlocks& blocks, const bdShader* shader)
{
    bdConstantBlockHeader* own = OwnBlock(shader);
    if (own == nullptr)
        return;
    blocks.requested[kOwnRegisterBlock] = own;
    if (own != blocks.applied[kOwnRegisterBlock])
        blocks.setMask |= 1u << kOwnRegisterBlock;
    else
        blocks.setMask &= ~(1u << kOwnRegisterBlock);
    blocks.newShaderMask |= 1u << kOwnRegisterBlock;
}

void ClearBlocks(bdShaderBlocks& blocks)
{
    blocks = bdShaderBlocks{};
}

IDirect3DVertexShader9* DeviceVertexShader(const bdShader* shader)
{
    return shader != nullptr && shader->device != nullptr ? shader->device->vertexShader : nullptr;
}

IDirect3DPixelShader9* DevicePixelShader(const bdShader* shader)
{
    return shader != nullptr && shader->device != nullptr ? shader->device->pixelShader : nullptr;
}

IDirect3DIndexBuffer9* DeviceIndices(const bdIndexBuffer* buffer)
{
    return buffer != nullptr ? buffer->device[bdIndexBufferFrameCopy(buffer)] : nullptr;
}

void CopyFloats(float (*registers)[4], const float* from, int count)
{
    std::memcpy(registers, from, size_t(count) * sizeof(float));
}

} // namespace

D3DRENDERSTATETYPE bdCacheSlotRenderState(int slot)
{
    return kSlotStates[slot];
}

IDirect3DBaseTexture9* bdGetWhiteTextureDevice()
{
    const bdTexture* white = bdGetWhiteTexture();
    return white != nullptr ? white->current : nullptr;
}

void RenderStateCache::Init()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    IDirect3DBaseTexture9* white = bdGetWhiteTextureDevice();
    for (int i = 0; i < kCacheSamplers; ++i)
        defaultTextures[i] = requestedTextures[i] = appliedTextures[i] = white;
    for (int i = 0; i < kCacheSamplers; ++i) {
        addressing.defaults[i] = kAddressWrapAll;
        SetFilterPreset(&filter.defaults[i], kDefaultFilterPreset);
        border.defaults[i] = 0;
        anisotropy.defaults[i] = 1;
    }
    bias.defaults[0] = 0;
    InitAddressTables(addressing.requested, addressing.applied, addressing.defaults);
    InitFilterTables(filter.requested, filter.applied, filter.defaults);
    InitBiasTables(bias.requested, bias.applied, bias.defaults[0]);
    InitBorderTables(border.requested, border.applied, border.defaults);
    InitAddressTables(anisotropy.requested, anisotropy.applied, anisotropy.defaults);
    std::memcpy(states.defaults, kDeviceStateDefaults, sizeof states.defaults);
    InitStateTables(states.requested, states.applied, states.defaults, kCacheRenderStates);
}

void RenderStateCache::SetTexture(int stage, IDirect3DBaseTexture9* texture)
{
    requestedTextures[stage] = texture;
    textureSetMask |= 1u << stage;
}

void RenderStateCache::SetRenderStateSlot(int slot, uint32_t value)
{
    states.requested[slot] = value;
    states.setMask |= 1u << slot;
}

void RenderStateCache::SetRegisterBlock(bool vertex, int slot, bdConstantBlockHeader* block)
{
    bdShaderBlocks& blocks = vertex ? vertexBlocks : pixelBlocks;
    blocks.requested[slot] = block;
    blocks.setMask |= uint8_t(1u << slot);
}

void RenderStateCache::SetStream(int stream, bdVertexBuffer* buffer)
{
    requestedStreams[stream] = buffer;
    streamSetMask |= uint16_t(1u << stream);
}

void RenderStateCache::Flush(const bdDeviceContext& context)
{
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    IDirect3DDevice9* device = context.device;

    FlushSamplerGroup(addressing, [&](int i, uint8_t value) {
        seam.setSamplerState(device, DWORD(i), D3DSAMP_ADDRESSU, DWORD((value >> 4) & 3) + 1);
        seam.setSamplerState(device, DWORD(i), D3DSAMP_ADDRESSV, DWORD((value >> 2) & 3) + 1);
        seam.setSamplerState(device, DWORD(i), D3DSAMP_ADDRESSW, DWORD(value & 3) + 1);
    });
    FlushSamplerGroup(filter, [&](int i, const bdFilter& value) {
        seam.setSamplerState(device, DWORD(i), D3DSAMP_MINFILTER, value.minification);
        seam.setSamplerState(device, DWORD(i), D3DSAMP_MAGFILTER, value.magnification);
        seam.setSamplerState(device, DWORD(i), D3DSAMP_MIPFILTER, value.mip);
    });
    FlushSamplerGroup(bias, [&](int i, uint32_t value) {
        seam.setSamplerState(device, DWORD(i), D3DSAMP_MIPMAPLODBIAS, value);
    });
    FlushSamplerGroup(border, [&](int i, uint32_t value) {
        seam.setSamplerState(device, DWORD(i), D3DSAMP_BORDERCOLOR, value);
    });
    FlushSamplerGroup(anisotropy, [&](int i, uint8_t value) {
        seam.setSamplerState(device, DWORD(i), D3DSAMP_MAXANISOTROPY, value);
    });

    uint32_t stages = textureSetMask | textureForcedMask;
    while (stages != 0) {
        const int i = LowestBit(stages);
        stages &= ~(1u << i);
        seam.setTexture(device, DWORD(i), requestedTextures[i]);
        appliedTextures[i] = requestedTextures[i];
    }
    textureSetMask = textureForcedMask = 0;

    FlushGroup(states.setMask, states.forcedMask, states.differsMask, states.keptMask, states.requested,
               states.applied, [this](int i) { return states.defaults[i]; }, [&](int slot, uint32_t value) {
                   seam.setRenderState(device, kSlotStates[slot], value);
                   if (slot == kSlotColourWrite) {
                       seam.setRenderState(device, D3DRS_COLORWRITEENABLE1, value);
                       seam.setRenderState(device, D3DRS_COLORWRITEENABLE2, value);
                       seam.setRenderState(device, D3DRS_COLORWRITEENABLE3, value);
                   }
               });

    const bool vertexChanged = requestedVertexShader != currentVertexShader;
    if (vertexChanged) {
        seam.setVertexShader(device, DeviceVertexShader(requestedVertexShader));
        TakeOwnBlock(vertexBlocks, requestedVertexShader);
        currentVertexShader = requestedVertexShader;
    }
    uint8_t send = uint8_t(vertexBlocks.setMask | vertexBlocks.forcedMask | (vertexChanged ? vertexBlocks.newShaderMask : 0));
    vertexBlocks.newShaderMask = 0;
    SendBlocks(vertexBlocks, send, context, true);

    TakeOwnBlock(pixelBlocks, requestedPixelShader);
    const bool pixelChanged = requestedPixelShader != currentPixelShader;
    if (pixelChanged) {
        seam.setPixelShader(device, DevicePixelShader(requestedPixelShader));
        currentPixelShader = requestedPixelShader;
    }
    send = uint8_t(pixelBlocks.setMask | pixelBlocks.forcedMask | (pixelChanged ? pixelBlocks.newShaderMask : 0));
    pixelBlocks.newShaderMask = 0;
    SendBlocks(pixelBlocks, send, context, false);

    uint32_t streams = uint32_t(streamSetMask | streamForcedMask);
    while (streams != 0) {
        const int i = LowestBit(streams);
        streams &= ~(1u << i);
        bdVertexBuffer* buffer = requestedStreams[i];
        if (buffer != nullptr)
            seam.setStreamSource(device, UINT(i), buffer->device[bdVertexBufferFrameCopy(buffer)], 0, buffer->stride);
        else
            seam.setStreamSource(device, UINT(i), nullptr, 0, 0);
        appliedStreams[i] = buffer;
    }
    streamSetMask = streamForcedMask = 0;

    // A double-buffered index buffer that stays current binds its other copy on the next
    // frame: comparing records alone would keep drawing last frame's copy.
    if (requestedIndices != currentIndices || DeviceIndices(requestedIndices) != currentIndexDevice) {
        currentIndexDevice = DeviceIndices(requestedIndices);
        seam.setIndices(device, currentIndexDevice);
        currentIndices = requestedIndices;
    }
    if (requestedDeclaration != currentDeclaration) {
        seam.setVertexDeclaration(device, requestedDeclaration != nullptr ? requestedDeclaration->declaration : nullptr);
        currentDeclaration = requestedDeclaration;
    }
}

void RenderStateCache::ApplyStateBlock(const bdDeviceContext& context)
{
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    IDirect3DDevice9* device = context.device;

    IDirect3DBaseTexture9* white = bdGetWhiteTextureDevice();
    for (int i = 0; i < kCacheSamplers; ++i) {
        defaultTextures[i] = requestedTextures[i] = appliedTextures[i] = white;
        seam.setTexture(device, DWORD(i), white);
    }
    textureSetMask = textureForcedMask = 0;

    for (int i = 0; i < kCacheSamplers; ++i) {
        addressing.defaults[i] = kAddressWrapAll;
        SetFilterPreset(&filter.defaults[i], kDefaultFilterPreset);
        border.defaults[i] = 0;
        anisotropy.defaults[i] = 1;
    }
    InitAddressTables(addressing.requested, addressing.applied, addressing.defaults);
    InitFilterTables(filter.requested, filter.applied, filter.defaults);
    InitBorderTables(border.requested, border.applied, border.defaults);
    InitAddressTables(anisotropy.requested, anisotropy.applied, anisotropy.defaults);
    addressing.forcedMask = filter.forcedMask = border.forcedMask = anisotropy.forcedMask = kAllSamplers;

    requestedVertexShader = currentVertexShader = nullptr;
    seam.setVertexShader(device, nullptr);
    requestedPixelShader = currentPixelShader = nullptr;
    seam.setPixelShader(device, nullptr);
    ClearBlocks(vertexBlocks);
    ClearBlocks(pixelBlocks);

    for (int i = 0; i < kCacheStreams; ++i) {
        requestedStreams[i] = appliedStreams[i] = nullptr;
        seam.setStreamSource(device, UINT(i), nullptr, 0, 0);
    }
    streamSetMask = streamForcedMask = 0;

    requestedIndices = currentIndices = nullptr;
    currentIndexDevice = nullptr;
    seam.setIndices(device, nullptr);
    requestedDeclaration = currentDeclaration = nullptr;
    seam.setVertexDeclaration(device, nullptr);

    const bdFrameTargetRing& ring = bdDisplay().frameTargets;
    if (device == nullptr || ring.count == 0 || ring.entries == nullptr)
        return;
    const bdRenderTarget* target = ring.entries[bkGetFrameCounter() % ring.count];
    if (target == nullptr)
        return;
    const bool multisampled = (target->flags & (kTargetMultisample2 | kTargetMultisample4)) != 0;
    const int surfaces = target->surfaceCount > 0 ? target->surfaceCount : 1;
    for (int i = 0; i < surfaces; ++i) {
        IDirect3DSurface9* surface = multisampled ? target->multisampled[i][0] : target->colour[i][0];
        if (surface == nullptr && i == 0)
            surface = target->surface;
        if (surface != nullptr)
            device->SetRenderTarget(DWORD(i), surface);
    }
    if (target->depth != nullptr && target->depth->surface != nullptr)
        device->SetDepthStencilSurface(target->depth->surface);
}

void RenderStateCache::Invalidate()
{
    textureForcedMask = kAllSamplers;
    addressing.forcedMask = filter.forcedMask = bias.forcedMask = border.forcedMask = anisotropy.forcedMask =
        kAllSamplers;
    states.forcedMask = kAllCacheRenderStates;
    streamForcedMask = uint16_t(kAllSamplers);
    InitAddressTables(addressing.requested, addressing.applied, addressing.defaults);
    InitFilterTables(filter.requested, filter.applied, filter.defaults);
    InitBiasTables(bias.requested, bias.applied, bias.defaults[0]);
    InitBorderTables(border.requested, border.applied, border.defaults);
    InitAddressTables(anisotropy.requested, anisotropy.applied, anisotropy.defaults);
    InitStateTables(states.requested, states.applied, states.defaults, kCacheRenderStates);
    currentVertexShader = nullptr;
    currentPixelShader = kNoPixelShaderYet;
    ClearBlocks(vertexBlocks);
    ClearBlocks(pixelBlocks);
    currentIndices = nullptr;
    currentIndexDevice = nullptr;
    currentDeclaration = nullptr;
}

void RenderStateCache::SetFilterPreset(bdFilter* out, int preset)
{
    if (preset < 1 || preset > 6)
        return;
    *out = kFilterPresets[preset - 1];
}

void RenderStateCache::SetAddressMode(uint8_t* out, uint32_t flags)
{
    // Per axis: clamp alone clamps, border alone borders, both or neither wrap.
    auto axis = [flags](uint32_t clampBit, uint32_t borderBit) -> uint8_t {
        const bool clamp = (flags & clampBit) != 0;
        const bool border = (flags & borderBit) != 0;
        if (clamp && !border)
            return D3DTADDRESS_CLAMP - 1;
        if (border && !clamp)
            return D3DTADDRESS_BORDER - 1;
        return D3DTADDRESS_WRAP - 1;
    };
    *out = uint8_t(axis(0x1, 0x8) << 4 | axis(0x2, 0x10) << 2 | axis(0x4, 0x20));
}

void RenderStateCache::CopyFilter(bdFilter* to, const bdFilter* from)
{
    *to = *from;
}

int RenderStateCache::EqualFilter(const bdFilter* a, const bdFilter* b)
{
    return *a == *b ? 1 : 0;
}

void RenderStateCache::InitAddressTables(uint8_t* requested, uint8_t* applied, const uint8_t* defaults)
{
    std::memcpy(requested, defaults, kCacheSamplers);
    std::memcpy(applied, defaults, kCacheSamplers);
}

void RenderStateCache::InitFilterTables(bdFilter* requested, bdFilter* applied, const bdFilter* defaults)
{
    for (int i = 0; i < kCacheSamplers; ++i)
        requested[i] = applied[i] = defaults[i];
}

void RenderStateCache::InitBiasTables(uint32_t* requested, uint32_t* applied, uint32_t defaultBias)
{
    for (int i = 0; i < kCacheSamplers; ++i)
        requested[i] = applied[i] = defaultBias;
}

void RenderStateCache::InitBorderTables(uint32_t* requested, uint32_t* applied, const uint32_t* defaults)
{
    for (int i = 0; i < kCacheSamplers; ++i)
        requested[i] = applied[i] = defaults[i];
}

void RenderStateCache::InitStateTables(uint32_t* requested, uint32_t* applied, const uint32_t* defaults, int count)
{
    for (int i = 0; i < count; ++i)
        requested[i] = applied[i] = defaults[i];
}

void bdConstantBlockHeader::Refresh(bdConstantBlockHeader* header, const bdFrameViewRecord* view)
{
    const int count = int(header->packed & 0x3FFu);
    if ((header->packed & kBlockHasAutomatic) != 0 && header->descriptors != nullptr) {
        const int first = int((header->packed >> 10) & 0x3FFu);
        const int span = int((header->packed >> 20) & 0x1FFu);
        for (int i = first; i < first + span && i < count; ++i) {
            const bdConstantDescriptor& d = header->descriptors[i];
            const int at = int(d.firstRegister) - int(header->startRegister);
            int registers = 0;
            const float* from = nullptr;
            switch (d.kind) {
            case kConstViewMatrix: from = view->view; registers = 4; break;
            case kConstCameraPosition: from = view->cameraPosition; registers = 1; break;
            case kConstProjection: from = view->projection; registers = 4; break;
            case kConstViewInverse: from = view->viewInverse; registers = 4; break;
            case kConstProjectionInverse: from = view->projectionInverse; registers = 4; break;
            case kConstTime: from = view->time; registers = 1; break;
            case 57: from = view->kind57; registers = 0; break;
            case 58: from = view->kind58; registers = 0; break;
            default: break;
            }
            if (from == nullptr || at < 0)
                continue;
            // Registers past the block are not the block's to write.
            if (registers == 0) {
                if (at + 1 > header->registerCount)
                    continue;
                CopyFloats(header->data + at, from, 2);
            } else {
                if (at + registers > header->registerCount)
                    continue;
                CopyFloats(header->data + at, from, 4 * registers);
            }
        }
    }
    header->frameStamp = view->frame;
}

namespace {

float Channel(uint32_t colour, int shift)
{
    return float((colour >> shift) & 0xFFu) / 255.0f;
}

void SetChannel(uint32_t* colour, int shift, float value)
{
    uint32_t byte;
    if (value >= 1.0f)
        byte = 255;
    else if (value <= 0.0f)
        byte = 0;
    else
        byte = uint32_t(value * 255.0f);
    *colour = (*colour & ~(0xFFu << shift)) | (byte << shift);
}

} // namespace

float bdColour::GetRed(uint32_t colour) { return Channel(colour, 16); }
float bdColour::GetGreen(uint32_t colour) { return Channel(colour, 8); }
float bdColour::GetBlue(uint32_t colour) { return Channel(colour, 0); }
void bdColour::SetRed(uint32_t* colour, float value) { SetChannel(colour, 16, value); }
void bdColour::SetGreen(uint32_t* colour, float value) { SetChannel(colour, 8, value); }
void bdColour::SetBlue(uint32_t* colour, float value) { SetChannel(colour, 0, value); }
