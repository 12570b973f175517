#include "engine/overlays/texture_box_overlay.h"

#include "engine/registry/data_reader.h"
#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_mode.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>

namespace korvex::overlay {
namespace {

constexpr size_t kTextureNameLength = 64;
constexpr int32_t kColourByteMax = 255;
// Both axes clamp: the border cells never wrap into the opposite edge.
constexpr int kClampBoth = 3;

} // namespace

BehaviourTextureBoxOverlay::~BehaviourTextureBoxOverlay()
{
    texture = nullptr;
    textureHash = 0;
}

uint32_t BehaviourTextureBoxOverlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourTextureBoxOverlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourOverlay::IsA(typeId);
}

void BehaviourTextureBoxOverlay::ReadData(CQMode_World* world)
{
    BehaviourOverlay::ReadData(world);
    CQDataReader& reader = world->reader;
    char name[kTextureNameLength];
    reader.ReadString(name, sizeof name);
    textureHash = name[0] != '\0' ? HashName(name) : 0;
    texturePackage = reader.ReadInt();
    for (uint8_t& byte : colour)
        byte = uint8_t(std::clamp(reader.ReadInt(), 0, kColourByteMax));
    ResetColourChannels();
    blendMode = reader.ReadInt();
    borderSize = reader.ReadFloat();
    uvBorder = reader.ReadFloat();
    uvsDirty = 1;
    dirtyFlags |= kOverlayDirtyColourBytes | kOverlayDirtyCorners;
}

void BehaviourTextureBoxOverlay::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    BehaviourOverlay::Activate(world, firstPackage, sectorPackage);
    // A box whose data names no texture holds no handle and draws untextured.
    if (textureHash != 0 && texture == nullptr)
        texture = static_cast<CQTextureResource*>(
            HoldOverlayResource(textureHash, kResourceTypeTexture, firstPackage, sectorPackage, texturePackage));
}

void BehaviourTextureBoxOverlay::Deactivate()
{
    if (texture != nullptr) {
        texture->Release();
        texture = nullptr;
    }
    BehaviourOverlay::Deactivate();
}

void BehaviourTextureBoxOverlay::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* toNode,
                                        const AllocParams* params)
{
    BehaviourOverlay::CopyTo(target, sector, toNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<BehaviourTextureBoxOverlay*>(target);
    copy->textureHash = textureHash;
    copy->texturePackage = texturePackage;
    copy->blendMode = blendMode;
    copy->borderSize = borderSize;
    copy->uvBorder = uvBorder;
    for (int i = 0; i < 4; ++i)
        copy->colour[i] = colour[i];
    copy->uvsDirty = 1;
    copy->dirtyFlags |= kOverlayDirtyColourBytes;
}

void BehaviourTextureBoxOverlay::ReadEntityData(const NodeCreationRecord* base, int flag)
{
    BehaviourOverlay::ReadEntityData(base, flag);
    if (base == nullptr)
        return;
    const auto& record = *static_cast<const TextureBoxCreationRecord*>(base);
    borderSize = record.borderSize;
    uvBorder = record.uvBorder;
    textureHash = record.textureHash;
    blendMode = record.blendMode;
    texturePackage = record.packageSelector;
    uvsDirty = 1;
    dirtyFlags |= kOverlayDirtyColourBytes;
}

void BehaviourTextureBoxOverlay::BuildBox()
{
    if ((dirtyFlags & kOverlayDirtyColourBytes) != 0) {
        const uint32_t packed = PackOverlayColour(colour);
        for (OverlayVertex& v : box)
            v.colour = packed;
        dirtyFlags &= ~kOverlayDirtyColourBytes;
    }
    // Corners of a cell in vertex order: (column step, row step) of top-left, bottom-left,
    // top-right, bottom-right.
    constexpr int kCornerColumn[4] = {0, 0, 1, 1};
    constexpr int kCornerRow[4] = {0, 1, 0, 1};
    const bool rebuildPositions = uvsDirty != 0 || (dirtyFlags & kOverlayDirtyCorners) != 0;
    if (uvsDirty != 0) {
        const float stops[4] = {0.0f, uvBorder, 1.0f - uvBorder, 1.0f};
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                for (int corner = 0; corner < 4; ++corner) {
                    OverlayVertex& v = box[(column * 3 + row) * 4 + corner];
                    v.u = stops[column + kCornerColumn[corner]];
                    v.v = stops[row + kCornerRow[corner]];
                }
    }
    if (rebuildPositions) {
        const float left = -width * pivotX;
        const float top = height * pivotY;
        const float s = borderSize;
        const float xs[4] = {left, left + s, left + width - s, left + width};
        const float ys[4] = {top, top - s, top - height + s, top - height};
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                for (int corner = 0; corner < 4; ++corner) {
                    OverlayVertex& v = box[(column * 3 + row) * 4 + corner];
                    v.x = xs[column + kCornerColumn[corner]];
                    v.y = ys[row + kCornerRow[corner]];
                    v.z = 0.0f;
                }
        dirtyFlags &= ~kOverlayDirtyCorners;
        uvsDirty = 0;
    }
}

void BehaviourTextureBoxOverlay::Render2D()
{
    BuildBox();
    SetOverlayDrawMatrix(this);
    if (ApplyOverlayRenderStateBlock(this) == 0) {
        SetFlatOverlayStates(blendMode);
        bdSetTextureStageState(0, kSamplerAddress, kClampBoth, 0);
    }
    bdTexture* stage = nullptr;
    if (texture != nullptr) {
        stage = static_cast<bdTexture*>(texture->GetTexture());
        if (frameIndex >= 0) {
            texture->SetFrame(frameIndex, 1);
        } else if (stage != nullptr) {
            int frames = 0;
            bdGetTextureInfo(stage, nullptr, nullptr, nullptr, &frames, nullptr, nullptr);
            if (frames > 1)
                bdSetTextureFrameByTime(stage, GetOverlayClockMs(this));
        }
    }
    BindOverlayStageTexture(stage);
    bdDrawPrimitiveDefault(kPrimitiveQuadStrips, box, kTextureBoxVertices);
}

} // namespace korvex::overlay
