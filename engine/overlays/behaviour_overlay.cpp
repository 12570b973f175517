#include "engine/overlays/behaviour_overlay.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/euler.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>

namespace korvex::overlay {
namespace {

constexpr float kDegreesPerRadian = 57.295776f;
constexpr float kColourFull = 127.0f;
// Every callback: an overlay is refreshed and drawn by its set, never by the world.
constexpr uint32_t kAllCallbacks = 0xffffffffu;
// A placed overlay's depth: a thin slab about its plane.
constexpr float kPlacedHalfDepth = 0.001f;
// The node state bit of overlays placed in the world.
constexpr uint32_t kNodeStatePlacedOverlay = 0x40;

} // namespace

BehaviourOverlay::BehaviourOverlay(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindOverlay)
{
    for (int i = 0; i < kOverlayChannelCount; ++i)
        channels[i].value = 1.0f;
    channels[kChannelPositionX].value = channels[kChannelPositionX + 1].value = channels[kChannelPositionX + 2].value =
        0.0f;
    for (int i = 0; i < 3; ++i) {
        channels[kChannelOrientationX + i].value = 0.0f;
        channels[kChannelOrientationX + i].kind = kChannelKindOrientation;
    }
    channels[kChannelAnimationTime].value = 0.0f;
    SetCallbackFlags(0, kAllCallbacks, 0, 0, 0);
}

BehaviourOverlay::~BehaviourOverlay()
{
    if (renderStateBlock != nullptr)
        renderStateBlock->Release();
}

uint32_t BehaviourOverlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourOverlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || typeId == CQBehaviour::GetTypeId();
}

void BehaviourOverlay::ResetColourChannels()
{
    for (int i = 0; i < 4; ++i) {
        channels[kChannelColourR + i].value = float(colour[i]) / kColourFull;
        channels[kChannelColourR + i].kind = (displayFlags & (kOverlayInheritsColourR << i)) != 0 ? kChannelKindInherits : 0;
    }
}

void BehaviourOverlay::SetChannelKindsFromDisplayFlags()
{
    channels[kChannelAnimationTime].kind = (displayFlags & kOverlayInheritsAnimationTime) != 0
                                               ? uint8_t(kChannelKindInherits | kChannelKindAdds)
                                               : kChannelKindAdds;
    channels[kChannelAnimationSpeed].kind =
        (displayFlags & kOverlayInheritsAnimationSpeed) != 0 ? kChannelKindInherits : 0;
    const uint32_t reserved[3] = {kOverlayInheritsVisibility, kOverlayClippedByAncestor, kOverlayReservedInherit};
    for (int i = 0; i < 3; ++i)
        channels[kChannelReserved + i].kind = (displayFlags & reserved[i]) != 0 ? kChannelKindInherits : 0;
}

void BehaviourOverlay::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    const bool ownPriority = reader.ReadInt() != 0;
    const int32_t priority = reader.ReadInt();
    if (ownPriority)
        renderPriority = int8_t(priority);
    displayFlags = reader.ReadHash();
    const float speed = reader.ReadFloat();
    CQEntityClass* block = reader.ReadEntityInstance(world, 1, 0, nullptr);
    if (renderStateBlock != nullptr)
        renderStateBlock->Release();
    renderStateBlock = block;

    // Placement from the node's transform; a node without one sits at the origin, unturned.
    const Transform* transform = node != nullptr ? node->TransformField() : nullptr;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    if (transform != nullptr) {
        position[0] = transform->position.x;
        position[1] = transform->position.y;
        position[2] = transform->position.z;
        bQuatToEulerAngles(transform->rotation, &angles[0], &angles[1], &angles[2]);
        scale[0] = transform->scale.x;
        scale[1] = transform->scale.y;
        scale[2] = transform->scale.z;
    }
    for (int i = 0; i < 3; ++i) {
        channels[kChannelPositionX + i] = {position[i], 0};
        channels[kChannelOrientationX + i] = {angles[i] * kDegreesPerRadian, kChannelKindOrientation};
    }
    for (int i = 0; i < 2; ++i)
        channels[kChannelScaleX + i] = {scale[i], 0};
    colour[0] = colour[1] = colour[2] = colour[3] = uint8_t(kColourFull);
    ResetColourChannels();
    channels[kChannelAnimationTime].value = 0.0f;
    channels[kChannelAnimationSpeed].value = speed;
    SetChannelKindsFromDisplayFlags();

    width = reader.ReadFloat();
    height = reader.ReadFloat();
    pivotX = reader.ReadFloat();
    pivotY = reader.ReadFloat();
    clipMode = uint8_t(reader.ReadInt());
    anchored = reader.ReadInt();
    if (anchored != 0)
        anchorKind = reader.ReadInt();
    spaceMode = reader.ReadInt();
    const bool placed = spaceMode == kOverlaySpaceWorld || spaceMode == kOverlaySpaceFacingCamera;
    if (placed && node != nullptr && !node->IsNone()) {
        node->StateFlags() |= kNodeStatePlacedOverlay;
        NodeBounds& bounds = node->Bounds();
        bounds.min[0] = -width * pivotX;
        bounds.max[0] = (1.0f - pivotX) * width;
        bounds.min[1] = -height * pivotY;
        bounds.max[1] = (1.0f - pivotY) * height;
        bounds.min[2] = -kPlacedHalfDepth;
        bounds.max[2] = kPlacedHalfDepth;
        const float m = std::max({-bounds.min[0], bounds.max[0], -bounds.min[1], bounds.max[1]});
        const bool scaled = transform != nullptr && (transform->flags & kTransformScaled) != 0;
        const float s = scaled ? std::max({scale[0], scale[1], scale[2]}) : 1.0f;
        node->Radius() = std::sqrt(2.0f * m * m) * s;
    }

    if ((world->worldFlags & kWorldRendersThroughCommands) == 0)
        return;
    const int32_t count3D = reader.ReadInt();
    const int32_t count2D = reader.ReadInt();
    // The stream may list more than the slots hold: the rest is read and dropped.
    auto readSlots = [&reader](int32_t count, OverlayMaterialSlot* slots) {
        int32_t kept = 0;
        for (int32_t i = 0; i < count && !reader.RanOut(); ++i) {
            const uint32_t hash = reader.ReadHash();
            const int32_t selector = reader.ReadInt();
            if (kept < kOverlayMaterialSlots)
                slots[kept++] = {hash, selector};
        }
        return uint8_t(kept);
    };
    materialCount3D = readSlots(count3D, materials3D);
    materialCount2D = readSlots(count2D, materials2D);
}

} // namespace korvex::overlay
