#include "engine/render/depth_header.h"

#include "display/resources/texture.h"
#include "display/views/views.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"

#include <algorithm>
#include <cfloat>

namespace {

// The curve's constants, single precision as the display expects them.
constexpr float kCurvePole = 7.655192f;
constexpr float kCurveMiddle = 0.467481f;
constexpr float kCurveScale = -1960.37f;
constexpr float kCurveBase = 127.5f;
constexpr int kMaxFactor = 255;
constexpr int kHeaderTexels = 2 * kDepthHeaderBits;

void ReleaseTexture(bdTexture*& texture)
{
    if (texture != nullptr)
        bkReleaseResource(&texture->header);
    texture = nullptr;
}

} // namespace

float DepthCurve(float t)
{
    const float ratio = kCurvePole / (t - kCurveMiddle + kCurvePole);
    return (1.0f - ratio) * kCurveScale + kCurveBase;
}

DepthHeader::DepthHeader() : lastNear(-FLT_MAX), lastFar(-FLT_MAX) {}

DepthHeader::~DepthHeader()
{
    back = front = nullptr;
    ReleaseTexture(textures[0]);
    ReleaseTexture(textures[1]);
}

void DepthHeader::Init()
{
    for (bdTexture*& texture : textures) {
        if (texture == nullptr)
            texture = bdCreateTextureResource(kDepthHeaderTextureName, kDepthHeaderTextureWidth,
                                              kDepthHeaderTextureHeight, 1, 1, 0, kTexFormatA8R8G8B8, nullptr);
    }
    back = textures[1];
    front = textures[0];
    contentType = kDepthHeaderContentType;
    lastNear = lastFar = -FLT_MAX;
    lastConvergence = lastCurve = -1.0f;
    lastFactor = -1;
    offsetPair[0] = 0.0f;
    offsetPair[1] = 1.0f;
    Reset();
}

void DepthHeader::Reset()
{
    pendingWrites = 2;
    flags = kDepthHeaderStale | kDepthHeaderConstantsChanged;
    contentType = kDepthHeaderContentType;
    currentConvergence = -1.0f;
}

void DepthHeader::Update(float baseConvergence, float nearConvergence, float depth)
{
    const float c = baseConvergence;
    float nearClip = 0.0f, farClip = 0.0f;
    bdGetNearFarPlanes(&nearClip, &farClip);
    if (c != currentConvergence || nearClip != lastNear || farClip != lastFar) {
        const float m = std::min(c * 0.5f, nearConvergence);
        deviceDepth[0] = nearClip > m ? 0.0f : bdViewDepthToDeviceDepth(m);
        const float f = 2.0f * c - m;
        deviceDepth[1] = nearClip > f ? 0.0f : bdViewDepthToDeviceDepth(f);
        flags |= kDepthHeaderConstantsChanged;
        lastNear = nearClip;
        lastFar = farClip;
    }
    currentConvergence = c;
    lastConvergence = c;

    // Equal near and far depths leave no span to place C in: it sits at the start.
    const float span = deviceDepth[1] - deviceDepth[0];
    float t = 0.0f;
    if (span != 0.0f)
        t = (bdViewDepthToDeviceDepth(c) - deviceDepth[0]) / span;
    if (t > 1.0f)
        t = 1.0f;
    if (!(t > 0.0f))
        t = 0.0f;

    const float v = DepthCurve(t);
    if (v != lastCurve) {
        offsetByte = uint8_t(int32_t(v));
        flags |= kDepthHeaderStale;
        pendingWrites = 2;
        lastCurve = v;
    }
    const int factor = std::min(int32_t(depth * float(kMaxFactor)), kMaxFactor);
    if (factor != lastFactor) {
        factorByte = factor;
        flags |= kDepthHeaderStale;
        pendingWrites = 2;
        lastFactor = factor;
    }
    if ((flags & kDepthHeaderStale) != 0) {
        BuildBits();
        flags &= ~kDepthHeaderStale;
    }
    if (pendingWrites > 0) {
        std::swap(back, front);
        WriteTexture();
        --pendingWrites;
    }
}

void DepthHeader::Bind() const
{
    bdSetTexture(2, front);
}

void DepthHeader::Unbind()
{
    bdSetTexture(2, nullptr);
}

void DepthHeader::BuildBits()
{
    bytes[0] = kDepthHeaderFirstByte;
    bytes[1] = uint8_t(contentType);
    bytes[2] = uint8_t(factorByte);
    bytes[3] = uint8_t(offsetByte);
    bytes[4] = kDepthHeaderFifthByte;
    bytes[5] = 0x00;
    const uint32_t crc = bkCrc32(bytes, 6, 0);
    for (int i = 0; i < 4; ++i)
        bytes[6 + i] = uint8_t(crc >> (24 - 8 * i));
    for (int i = 0; i < kDepthHeaderBits; ++i)
        bitText[i] = ((bytes[i / 8] >> (7 - i % 8)) & 1) != 0 ? '1' : '0';
    bitText[kDepthHeaderBits] = 0;
}

void DepthHeader::WriteTexture()
{
    if (back == nullptr)
        return;
    int width = 0, height = 0, pitch = 0, format = 0;
    void* texels = bdLockTextureLevel(back, 0, &width, &height, &pitch, &format, 0);
    if (texels == nullptr)
        return;
    auto* row = static_cast<uint32_t*>(texels);
    const int count = std::min(width, kDepthHeaderTextureWidth);
    for (int x = 0; x < count; ++x) {
        uint32_t texel = 0;
        if (x < kHeaderTexels && x % 2 == 0)
            texel = bitText[x / 2] == '1' ? kDepthHeaderOneTexel : kDepthHeaderZeroTexel;
        row[x] = texel;
    }
    bdUnlockTextureLevel(back, 0, 1, 0);
    ++textureWrites;
}
