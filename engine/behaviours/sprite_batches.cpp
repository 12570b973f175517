#include "engine/behaviours/sprite_batches.h"

#include "display/draw/draw_2d.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace {

// Callback requests: the draw after the nodes (value and mask 0x90), then node flag 0x40 cleared.
constexpr uint32_t kRequests = 0x90;
constexpr uint32_t kNoVisibilityTest = 0x40;
constexpr int kBlendPairPlain = 0;
constexpr int kSamplerParameterOne = 1;
constexpr int kSamplerClamp = 3;
// Registered shared, an equal registered handle taken in its place.
constexpr int kRegisterShared = 1;
constexpr int kRegisterFindExisting = 1;

bdTexture* TextureOf(const SpriteBatchRecord& batch)
{
    auto* handle = static_cast<CQTextureResource*>(batch.texture);
    return handle != nullptr ? static_cast<bdTexture*>(handle->GetTexture()) : nullptr;
}

} // namespace

CQBehaviourSpriteBatches::CQBehaviourSpriteBatches(CQWorldNode* owner) : CQSpriteBatchList(owner)
{
    if (node != nullptr && !node->IsNone())
        node->Flags() |= kNodeShown | kNodeEnabled;
    SetCallbackFlags(kRequests, kRequests, 1, 0, 1);
    SetCallbackFlags(0, kNoVisibilityTest, 1, 0, 1);
}

uint32_t CQBehaviourSpriteBatches::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourSpriteBatches::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourSpriteBatches::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
    for (int32_t b = 0; b < batchCount; ++b) {
        SpriteBatchRecord& batch = batches[b];
        if (batch.textureName == 0 || batch.texture != nullptr)
            continue;
        CQResource* handle = new (std::nothrow) CQTextureResource(0, batch.textureName);
        if (handle != nullptr)
            handle = CQResource::Register(handle, firstPackage, uint32_t(sectorPackage), batch.textureWord,
                                          kRegisterShared, kRegisterFindExisting);
        batch.texture = handle;
    }
}

void CQBehaviourSpriteBatches::Deactivate()
{
    for (int32_t b = 0; b < batchCount; ++b) {
        if (batches[b].texture != nullptr)
            batches[b].texture->Release();
        batches[b].texture = nullptr;
    }
    CQBehaviour::Deactivate();
}

bool CQBehaviourSpriteBatches::GetLocalBounds(float* box, float* radius)
{
    if (node != nullptr && !node->IsNone() && (node->StateFlags() & kStateNoBounds))
        return false;
    float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int32_t b = 0; b < batchCount; ++b) {
        const SpriteBatchRecord& batch = batches[b];
        for (int32_t i = 0; i < batch.spriteCount; ++i) {
            const SpriteRecord& s = batch.sprites[i];
            const float reach[3] = {s.width, s.height, s.width};
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], s.position[k] - reach[k]);
                high[k] = std::max(high[k], s.position[k] + reach[k]);
            }
        }
    }
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        box[k] = low[k];
        box[4 + k] = high[k];
        if (low[k] <= high[k]) {
            const float r = std::max(std::fabs(low[k]), std::fabs(high[k]));
            sum += r * r;
        }
    }
    box[3] = box[7] = 1.0f;
    if (radius != nullptr)
        *radius = std::sqrt(sum);
    return true;
}

void CQBehaviourSpriteBatches::DrawStage2(void*)
{
    drawnStrips = 0;
    drawnVertices = 0;
    if (batchCount <= 0 || batches == nullptr || node == nullptr || node->IsNone())
        return;
    CQMode_World* world = node->GetWorld();
    if (world == nullptr)
        return;
    if (node->ApplyRenderStateOverride() == 0) {
        bdSetRenderState(kRsBlendMode, kBlendPairPlain, 0);
        bdSetRenderState(kRsAlphaBlend, 1, 0);
        bdSetRenderState(kRsDepthWrite, 0, 0);
        bdSetRenderState(kRsDepthCompare, kCompareLessEqual, 0);
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetTextureStageState(0, kSamplerParameterOne, kSamplerClamp, 0);
    }
    bdResetObjectMatrix();
    const bool keepsBlend = (node->Flags() & kNodeKeepsBlend) != 0;
    bool first = true;
    bdTexture* bound = nullptr;
    int32_t lastBlend = 0;
    for (int32_t b = 0; b < batchCount; ++b) {
        const SpriteBatchRecord& batch = batches[b];
        bdSetRenderMode(kRenderMode3D, 0);
        bdTexture* texture = TextureOf(batch);
        if (first || texture != bound) {
            bdSetTexture(0, texture);
            bound = texture;
        }
        if ((first || batch.blendCode != lastBlend) && !keepsBlend) {
            if (batch.blendCode == kBlendOpaque) {
                bdSetRenderState(kRsAlphaBlend, 0, 0);
                bdSetRenderState(kRsDepthWrite, 1, 0);
            } else {
                bdSetRenderState(kRsBlendMode, batch.blendCode, 0);
                bdSetRenderState(kRsAlphaBlend, 1, 0);
                bdSetRenderState(kRsDepthWrite, 0, 0);
            }
        }
        first = false;
        lastBlend = batch.blendCode;
        if (batch.spriteCount <= 0 || batch.sprites == nullptr)
            continue;
        uint32_t room = 0;
        auto* out = static_cast<bdSpriteVertex*>(world->GetVertexSpaceFormat1(&room, 1));
        // The array holds six vertices a sprite; a batch past that draws what fits.
        const int32_t fits = out != nullptr ? int32_t(std::min<uint32_t>(room / kVerticesPerSprite, 0x7FFFFFFF)) : 0;
        int32_t count = batch.spriteCount;
        if (count > fits) {
            if (!toldTooMany_)
                bkMessage("CQBehaviourSpriteBatches::DrawStage2: a batch of %d sprites is larger than the world's "
                          "sprite vertex array (%d); the first %d are drawn\n",
                          int(batch.spriteCount), int(fits), int(fits));
            toldTooMany_ = true;
            count = fits;
        }
        int32_t visible = 0;
        for (int32_t i = 0; i < count; ++i) {
            const SpriteRecord& s = batch.sprites[i];
            bdSpriteVertex* at = out + size_t(visible) * kVerticesPerSprite;
            bdProjectedSprite sprite{};
            sprite.position = Vector3{s.position[0], s.position[1], s.position[2], 1.0f};
            // The record's width and height reach either side of the centre, as the bounds take them.
            sprite.width = s.width;
            sprite.height = s.height;
            sprite.angle = s.mode;
            sprite.texture = nullptr;
            sprite.flipU = s.flipU;
            sprite.flipV = s.flipV;
            sprite.r = s.colour[0];
            sprite.g = s.colour[1];
            sprite.b = s.colour[2];
            sprite.a = s.colour[3];
            sprite.output = at;
            sprite.depthBias = s.depthOffset;
            if (bdDrawProjectedSprite(&sprite) == 0)
                continue;
            // Joined to the one before: its fifth vertex repeats its fourth, its sixth this
            // sprite's first.
            if (visible > 0) {
                bdSpriteVertex* previous = at - kVerticesPerSprite;
                previous[4] = previous[3];
                previous[5] = at[0];
            }
            ++visible;
        }
        if (visible == 0)
            continue;
        const uint32_t vertices = uint32_t(visible) * kVerticesPerSprite - 2;
        // The corners are in pixels, as the sprite's own draw takes them.
        bdSetRenderMode(kRenderModePixel, 0);
        world->AppendVerticesFormat1(vertices, kPrimitiveTriangleStrip);
        bdSetRenderMode(kRenderMode3D, 0);
        ++drawnStrips;
        drawnVertices += int32_t(vertices);
    }
}
