#include "engine/overlays/behaviour_overlay.h"

#include "engine/core/application.h"
#include "engine/core/boot_settings.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_set.h"
#include "engine/registry/data_reader.h"
#include "engine/render/compiled_material.h"
#include "engine/render/overlay_draw_data.h"
#include "engine/render/spatial_tree.h"
#include "engine/resources/resource.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "display/views/views.h"
#include "platform/app/window_settings.h"
#include "maths/euler.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

namespace korvex::overlay {
namespace {

constexpr float kDegreesPerRadian = 57.295776f;
constexpr float kRadiansPerDegree = kPi / 180.0f;
constexpr float kColourFull = 127.0f;
// Slightly above 127 so that 1.0 lands on 127 after truncation.
constexpr float kColourChannelScale = 127.001f;
constexpr float kColourByteMax = 255.0f;
// Every callback: an overlay is refreshed and drawn by its set, never by the world.
constexpr uint32_t kAllCallbacks = 0xffffffffu;
// A placed overlay's depth: a thin slab about its plane.
constexpr float kPlacedHalfDepth = 0.001f;
// Notifications: the node joined its parents; the world finished loading.
constexpr int kNotifyJoined = 0;
constexpr int kNotifyLoaded = 9;
// Outcodes of a corner against the screen's four edges; all four set at the start.
constexpr uint32_t kOutLeft = 1, kOutRight = 2, kOutBelow = 4, kOutAbove = 8, kOutAll = 15;

// Resource handles the overlays make are shared and first looked for in their package.
constexpr int kResourceShared = 1;
constexpr int kResourceFindExisting = 1;

// Creation serials: the draw order's tie-break.
uint16_t g_overlaySerial = 0;

constexpr float kPivots[9][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.5f},
                                 {1.0f, 0.5f}, {0.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}};

void SetChannel(AnimatedFloat* channel, float value, uint8_t kind)
{
    SetAnimatedFloat(channel, value, 0);
    channel->kind = kind;
}

void SetInheritBit(AnimatedFloat* channel, bool on)
{
    channel->kind = on ? uint8_t(channel->kind | kOverlayKindInherits) : uint8_t(channel->kind & ~kOverlayKindInherits);
}

} // namespace

// The render resolution: the display's mode once open (the 2-D screen mode's units), else the
// application's size, else "xres" x "yres".
void OverlayRenderResolution(float* w, float* h)
{
    int dw = 0, dh = 0;
    bdGetDisplayMode(&dw, &dh, nullptr, nullptr);
    if (dw > 0 && dh > 0) {
        *w = float(dw);
        *h = float(dh);
        return;
    }
    if (g_application != nullptr && g_application->width != 0 && g_application->height != 0) {
        *w = float(g_application->width);
        *h = float(g_application->height);
        return;
    }
    *w = float(BootSettingInt("xres"));
    *h = float(BootSettingInt("yres"));
}

namespace {

// Rotation, scale and translation as one matrix (scale applied first).
void ComposeMatrix(Matrix44* out, const Quaternion& rotation, const Vector3& scale, const Vector3& translation)
{
    Matrix44 turn;
    bQuatToMatrix(&turn, rotation);
    bMatrixScaleRows(out, turn, scale.x, scale.y, scale.z);
    bMatrixSetTranslation(out, translation.x, translation.y, translation.z, *out);
}

Vector3 Point(float x, float y, float z)
{
    return Vector3{x, y, z, 1.0f};
}

Vector3 TransformPoint(const Matrix44& m, float x, float y)
{
    return Point(x * m.m[0][0] + y * m.m[1][0] + m.m[3][0], x * m.m[0][1] + y * m.m[1][1] + m.m[3][1],
                 x * m.m[0][2] + y * m.m[1][2] + m.m[3][2]);
}

// The matrix with its x and y axes scaled by the set scale.
Matrix44 ScaledBySet(const Matrix44& m, OverlaySetScale s)
{
    Matrix44 out;
    bMatrixScaleAxes(&out, m, Vector3{s.sx, s.sy, 1.0f, 1.0f});
    return out;
}

Quaternion Conjugate(const Quaternion& q)
{
    return Quaternion{-q.x, -q.y, -q.z, q.w};
}

void EulerDegreesOf(const Quaternion& q, float out[3])
{
    bQuatToEulerAngles(q, &out[0], &out[1], &out[2]);
    for (int i = 0; i < 3; ++i)
        out[i] *= kDegreesPerRadian;
}

} // namespace

OverlaySetScale ComputeSetScale(float width, float height, int32_t scaleMode, float xres, float yres)
{
    const float rx = width != 0.0f ? xres / width : 1.0f;
    const float ry = height != 0.0f ? yres / height : 1.0f;
    switch (scaleMode) {
    case 0:
        return {1.0f, 1.0f};
    case 1:
        return {rx, rx};
    case 2:
        return {ry, ry};
    default:
        return {rx, ry};
    }
}

void OverlayPivotOfKind(int32_t kind, const float* custom, float out[2])
{
    if (kind >= 0 && kind < 9) {
        out[0] = kPivots[kind][0];
        out[1] = kPivots[kind][1];
    } else if (kind == kOverlayPivotCustom && custom != nullptr) {
        out[0] = custom[0];
        out[1] = custom[1];
    } else {
        out[0] = out[1] = 0.5f;
    }
}

void OverlayAnchorPoint(int32_t kind, float width, float height, float out[2])
{
    const float left = -width * 0.5f;
    const float top = height * 0.5f;
    const float right = left + width;
    const float bottom = top - height;
    out[0] = out[1] = 0.0f;
    switch (kind) {
    case 0: out[0] = left; out[1] = top; break;
    case 1: out[1] = top; break;
    case 2: out[0] = right; out[1] = top; break;
    case 3: out[0] = left; break;
    case 5: out[0] = right; break;
    case 6: out[0] = left; out[1] = bottom; break;
    case 7: out[1] = bottom; break;
    case 8: out[0] = right; out[1] = bottom; break;
    default: break;
    }
}

BehaviourOverlay* OverlayOf(CQBehaviour* behaviour)
{
    if (behaviour == nullptr || behaviour->kind != kBehaviourKindOverlay ||
        !behaviour->IsA(BehaviourOverlay::GetTypeId()))
        return nullptr;
    return static_cast<BehaviourOverlay*>(behaviour);
}

BehaviourOverlay* NodeOverlay(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? OverlayOf(node->GetBehaviour(kBehaviourKindOverlay)) : nullptr;
}

BehaviourOverlay::BehaviourOverlay(CQWorldNode* owner)
    : CQBehaviour(owner, kBehaviourKindOverlay), prev(this), next(this), matrix(kMatrixIdentity),
      serial(++g_overlaySerial)
{
    InitOverlayChannels(&channels);
    channels.tweenMask = 0;
    ResetColourChannels();
    SetChannelKindsFromDisplayFlags();
    SetCallbackFlags(0, kAllCallbacks, 0, 0, 0);
}

BehaviourOverlay::~BehaviourOverlay()
{
    if (set != nullptr)
        set->RemoveOverlay(this);
    if (renderStateBlock != nullptr)
        renderStateBlock->Release();
    StopOverlayChannels(&channels);
    DestroyRenderItem();
    SpatialTreeItem::Remove(&renderRecord);
    ReleaseCompiledMaterials();
}

void BehaviourOverlay::DestroyRenderItem()
{
    if (renderItem == nullptr)
        return;
    NodeRenderItem* item = node != nullptr && !node->IsNone() ? node->RenderItem() : nullptr;
    // The node outlives its behaviours: its render item must not keep a freed draw interface.
    if (item != nullptr && item->GetExtraBlock() == static_cast<RenderDrawInterface*>(renderItem))
        item->SetExtraBlock(nullptr);
    delete renderItem;
    renderItem = nullptr;
}

void BehaviourOverlay::ReleaseCompiledMaterials()
{
    for (RenderCommand*& compiled : compiledMaterials) {
        ReleaseCompiledMaterial(compiled);
        compiled = nullptr;
    }
}

uint32_t BehaviourOverlay::RenderFlags() const
{
    return node != nullptr && !node->IsNone() ? node->Flags() : 0;
}

RenderCommand* BehaviourOverlay::GetCompiledMaterial(int slot, bool threeD)
{
    if (slot < 0 || slot >= kOverlayMaterialSlots)
        return nullptr;
    RenderCommand*& cached = compiledMaterials[(threeD ? 0 : kOverlayMaterialSlots) + slot];
    if (cached != nullptr)
        return cached;
    const OverlayMaterialSlot& entry = threeD ? materials3D[slot] : materials2D[slot];
    if (slot >= (threeD ? materialCount3D : materialCount2D) || entry.nameHash == 0 || entry.handle == nullptr)
        return nullptr;
    // A handle still waiting for its package has no material to compile yet.
    bdMaterial* material = static_cast<CQMaterialResource*>(entry.handle)->GetMaterial();
    if (material == nullptr)
        return nullptr;
    cached = AcquireCompiledMaterial(material, nullptr, nullptr);
    return cached;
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
        const bool inherits = (displayFlags & (kOverlayInheritsColourR << i)) != 0;
        SetChannel(&channels.channel[kOverlayRed + i], float(colour[i]) / kColourFull,
                   inherits ? kOverlayKindInherits : 0);
    }
}

void BehaviourOverlay::SetChannelKindsFromDisplayFlags()
{
    static constexpr uint32_t kBits[9] = {0x001, 0x002, 0x004, 0x008, kOverlayInheritsAnimationTime,
                                          kOverlayInheritsAnimationSpeed, kOverlayInheritsVisibility,
                                          kOverlayClippedByAncestor, kOverlayReservedInherit};
    for (int i = 0; i < 9; ++i)
        SetInheritBit(&channels.channel[kOverlayRed + i], (displayFlags & kBits[i]) != 0);
    // The animation time always adds; only its inherit bit follows the flags.
    channels.channel[kOverlayTime].kind |= kOverlayKindAdds;
}

CQMode_World* BehaviourOverlay::DisplayWorld() const
{
    const CQWorldNode* at = set != nullptr ? set->node : node;
    return at != nullptr && !at->IsNone() ? at->GetWorld() : nullptr;
}

OverlaySetScale BehaviourOverlay::SetScale() const
{
    float xres, yres;
    OverlayRenderResolution(&xres, &yres);
    const CQMode_World* world = DisplayWorld();
    const float w = world != nullptr ? world->headerFloats[0] : 640.0f;
    const float h = world != nullptr ? world->headerFloats[1] : 480.0f;
    return korvex::overlay::ComputeSetScale(w, h, set != nullptr ? set->scaleMode : kOverlaySetScaleEachAxis, xres,
                                            yres);
}

void BehaviourOverlay::GetScreenMatrix(Matrix44* out) const
{
    *out = spaceMode == kOverlaySpaceScreen ? ScaledBySet(matrix, SetScale()) : matrix;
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
    const Transform* transform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    if (transform != nullptr) {
        position[0] = transform->position.x;
        position[1] = transform->position.y;
        position[2] = transform->position.z;
        EulerDegreesOf(transform->rotation, angles);
        scale[0] = transform->scale.x;
        scale[1] = transform->scale.y;
        scale[2] = transform->scale.z;
    }
    for (int i = 0; i < 3; ++i) {
        SetChannel(&channels.channel[kOverlayPositionX + i], position[i], 0);
        SetChannel(&channels.channel[kOverlayOrientationX + i], angles[i], kOverlayKindOrientation);
    }
    for (int i = 0; i < 2; ++i)
        SetChannel(&channels.channel[kOverlayScaleX + i], scale[i], 0);
    colour[0] = colour[1] = colour[2] = colour[3] = uint8_t(kColourFull);
    ResetColourChannels();
    SetChannel(&channels.channel[kOverlayTime], 0.0f, 0);
    SetChannel(&channels.channel[kOverlayAnimationSpeed], speed, 0);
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
    dirtyFlags |= kOverlayDirtyCorners;

    if ((world->worldFlags & kWorldRendersThroughCommands) == 0)
        return;
    const int32_t count3D = reader.ReadInt();
    const int32_t count2D = reader.ReadInt();
    // The stream may list more than the slots hold: the rest is read and dropped.
    auto readSlots = [&reader](int32_t count, OverlayMaterialSlot* slots) {
        int32_t kept = 0;
        for (int32_t i = 0; i < count && !reader.RanOut(); ++i) {
            const char* before = reader.cursor;
            const uint32_t hash = reader.ReadHash();
            const int32_t selector = reader.ReadInt();
            // A value of another kind is not consumed: a damaged count would spin here.
            if (reader.cursor == before)
                break;
            if (kept < kOverlayMaterialSlots)
                slots[kept++] = {hash, nullptr, selector};
        }
        return uint8_t(kept);
    };
    materialCount3D = readSlots(count3D, materials3D);
    materialCount2D = readSlots(count2D, materials2D);
}

int BehaviourOverlay::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage == kNotifyJoined && node != nullptr && !node->IsNone()) {
        AttachToParentSet(node->Parent().Resolve(), true);
    } else if (stage == kNotifyLoaded) {
        // The first refresh advances and applies every channel once.
        channels.tweenMask = kOverlayAllChannels;
        if (world != nullptr && (world->worldFlags & kWorldRendersThroughCommands) != 0 && node != nullptr &&
            !node->IsNone()) {
            NodeRenderItem* item = node->GetOrCreateRenderInfo();
            if (item != nullptr && renderItem == nullptr)
                renderItem = new (std::nothrow) OverlayDrawData();
            if (item != nullptr && renderItem != nullptr) {
                renderItem->owner = this;
                item->SetExtraBlock(static_cast<RenderDrawInterface*>(renderItem));
            }
        }
    }
    return result;
}

CQResource* HoldOverlayResource(uint32_t nameHash, int16_t type, int32_t firstPackage, int32_t sectorPackage,
                                int32_t selector)
{
    CQResource* handle = nullptr;
    if (g_resourceManager != nullptr)
        handle = g_resourceManager->GetResource(nameHash, type, firstPackage, uint32_t(sectorPackage), selector, 0);
    if (handle != nullptr) {
        handle->AddRef();
        return handle;
    }
    if (type == kResourceTypeTexture)
        handle = new (std::nothrow) CQTextureResource(0, nameHash);
    else if (type == kResourceTypeMaterial)
        handle = new (std::nothrow) CQMaterialResource(0, nameHash);
    if (handle != nullptr)
        handle = CQResource::Register(handle, firstPackage, uint32_t(sectorPackage), selector, kResourceShared,
                                      kResourceFindExisting);
    return handle;
}

void BehaviourOverlay::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    auto bind = [&](OverlayMaterialSlot* slots, uint8_t count) {
        for (uint8_t i = 0; i < count && i < kOverlayMaterialSlots; ++i) {
            OverlayMaterialSlot& slot = slots[i];
            if (slot.nameHash != 0 && slot.handle == nullptr)
                slot.handle = HoldOverlayResource(slot.nameHash, kResourceTypeMaterial, firstPackage, sectorPackage,
                                                  slot.packageSelector);
        }
    };
    bind(materials2D, materialCount2D);
    bind(materials3D, materialCount3D);
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
}

void BehaviourOverlay::Deactivate()
{
    auto release = [](OverlayMaterialSlot* slots, uint8_t count) {
        for (uint8_t i = 0; i < count && i < kOverlayMaterialSlots; ++i) {
            if (slots[i].handle != nullptr) {
                slots[i].handle->Release();
                slots[i].handle = nullptr;
            }
        }
    };
    // The compiled forms point into the materials the handles hold: they go first.
    ReleaseCompiledMaterials();
    release(materials2D, materialCount2D);
    release(materials3D, materialCount3D);
    CQBehaviour::Deactivate();
}

void BehaviourOverlay::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* toNode, const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, toNode, params);
    BehaviourOverlay* copy = OverlayOf(target);
    if (copy == nullptr)
        return;
    // Values only: two channels must never share an interpolator.
    CopyOverlayChannelValues(&copy->channels, channels);
    copy->dirtyFlags |= kOverlayDirtyMatrix | kOverlayDirtyColour | kOverlayDirtyCorners;
    copy->renderPriority = renderPriority;
    copy->clipMode = clipMode;
    copy->spaceMode = spaceMode;
    copy->width = width;
    copy->height = height;
    copy->pivotX = pivotX;
    copy->pivotY = pivotY;
    for (int i = 0; i < 4; ++i)
        copy->colour[i] = colour[i];
    copy->displayFlags = displayFlags;
    copy->matrix = matrix;
    if (copy->renderStateBlock != nullptr)
        copy->renderStateBlock->Release();
    copy->renderStateBlock =
        renderStateBlock != nullptr ? CloneEntityClassInstance(renderStateBlock, sector, toNode, params) : nullptr;
}

void BehaviourOverlay::OnAttach(CQWorldNode* newParent, CQWorldNode* sibling, int flag, CQSector* sector)
{
    CQBehaviour::OnAttach(newParent, sibling, flag, sector);
    if (newParent != nullptr)
        AttachToParentSet(newParent, true);
}

void BehaviourOverlay::ReadEntityData(const NodeCreationRecord* base, int flag)
{
    CQBehaviour::ReadEntityData(base, flag);
    if (base == nullptr)
        return;
    const auto& record = *static_cast<const OverlayCreationRecord*>(base);
    if (record.renderStateBlock != nullptr) {
        if (renderStateBlock != nullptr)
            renderStateBlock->Release();
        renderStateBlock = CloneEntityClassInstance(record.renderStateBlock, nullptr, node, nullptr);
    }
    renderPriority = record.renderPriority;
    width = record.width;
    height = record.height;
    pivotX = record.pivotX;
    pivotY = record.pivotY;
    for (int i = 0; i < 4; ++i)
        colour[i] = record.colour[i];
    clipMode = record.clipMode;
    SetDisplayFlags(0xffffffffu, record.displayFlags);
    if (node != nullptr && !node->IsNone())
        AttachToParentSet(node, true);

    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    const float position[3] = {t != nullptr ? t->position.x : 0.0f, t != nullptr ? t->position.y : 0.0f,
                               t != nullptr ? t->position.z : 0.0f};
    for (int i = 0; i < 3; ++i) {
        SetChannel(&channels.channel[kOverlayPositionX + i], position[i], 0);
        SetChannel(&channels.channel[kOverlayOrientationX + i], 0.0f, kOverlayKindOrientation);
    }
    SetChannel(&channels.channel[kOverlayScaleX], t != nullptr ? t->scale.x : 1.0f, 0);
    SetChannel(&channels.channel[kOverlayScaleY], t != nullptr ? t->scale.y : 1.0f, 0);
    for (int i = 0; i < 4; ++i)
        SetChannel(&channels.channel[kOverlayRed + i], 1.0f, 0);
    SetChannel(&channels.channel[kOverlayTime], 0.0f, 0);
    SetChannel(&channels.channel[kOverlayAnimationSpeed], 0.0f, 0);
    SetChannelKindsFromDisplayFlags();
    dirtyFlags |= kOverlayDirtyMatrix | kOverlayDirtyColour | kOverlayDirtyCorners;
}

bool BehaviourOverlay::IsReady()
{
    if (set != nullptr && !set->IsReady())
        return false;
    return node != nullptr && !node->IsNone() && (node->StateFlags() & kNodeStateVisible) != 0 && colour[3] != 0;
}

void BehaviourOverlay::Refresh()
{
    dirtyFlags &= ~(kOverlayDirtyMatrix | kOverlayDirtyColour);
    if (node == nullptr || node->IsNone())
        return;
    uint32_t& state = node->StateFlags();
    const bool shown = (node->Flags() & kNodeShown) != 0;
    bool visible = shown;
    if ((displayFlags & kOverlayInheritsVisibility) != 0) {
        visible = parent == nullptr ||
                  (parent->node != nullptr && (parent->node->StateFlags() & kNodeStateVisible) != 0 && shown);
    }
    if (visible)
        state |= kNodeStateVisible;
    else
        state &= ~kNodeStateVisible;
    if ((state & kNodeStatePlacedOverlay) != 0 && !IsOnScreen())
        state &= ~kNodeStateVisible;
    if ((state & kNodeStateVisible) == 0 && (node->Flags() & kNodeCullUnlessShownVisible) != 0)
        return;

    uint32_t changed = 0;
    if (channels.tweenMask != 0)
        changed = AdvanceOverlayChannels(&channels, timedelta);
    if ((changed & kOverlayPlacementMask) != 0 || (parent != nullptr && (parent->dirtyFlags & kOverlayDirtyMatrix)) ||
        spaceMode != kOverlaySpaceScreen) {
        UpdateNodeTransform();
        dirtyFlags |= kOverlayDirtyMatrix;
    }
    if ((changed & kOverlayColourMask) != 0 || (parent != nullptr && (parent->dirtyFlags & kOverlayDirtyColour))) {
        UpdateColour();
        dirtyFlags |= kOverlayDirtyColour;
    }
}

void BehaviourOverlay::UpdateNodeTransform()
{
    const AnimatedFloat* c = channels.channel;
    // A node without a transform places the overlay through one of the moment's own, made only
    // then.
    std::optional<Transform> own;
    Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (t == nullptr)
        t = &own.emplace(0);
    float angles[3] = {0.0f, 0.0f, c[kOverlayOrientationZ].value * kRadiansPerDegree};
    if (spaceMode == kOverlaySpaceScreen) {
        t->SetPositionXYZ(c[kOverlayPositionX].value, c[kOverlayPositionY].value, 0.0f);
    } else {
        t->SetPositionXYZ(c[kOverlayPositionX].value, c[kOverlayPositionY].value, c[kOverlayPositionZ].value);
        angles[0] = c[kOverlayOrientationX].value * kRadiansPerDegree;
        angles[1] = c[kOverlayOrientationY].value * kRadiansPerDegree;
    }
    PlacementCache& cache = placementCache_;
    if (cache.anglesValid && std::memcmp(cache.angles, angles, sizeof angles) == 0 &&
        std::memcmp(&cache.fromAngles, &t->rotation, sizeof(Quaternion)) == 0) {
        // The orientation these angles give is the transform's already: only the flags follow.
        t->SetFlags(kTransformRotated, angles[0] != 0.0f || angles[1] != 0.0f || angles[2] != 0.0f);
        t->flags |= kTransformChanged;
    } else {
        t->SetEulerAngles(angles[0], angles[1], angles[2]);
        std::memcpy(cache.angles, angles, sizeof angles);
        cache.fromAngles = t->rotation;
        cache.anglesValid = true;
    }
    // Written directly: a scale tweening through 0 is a valid overlay state, not a bad transform.
    t->scale = Vector3{c[kOverlayScaleX].value, c[kOverlayScaleY].value, 1.0f, 1.0f};
    t->SetFlags(kTransformScaled, t->scale.x != 1.0f || t->scale.y != 1.0f);
    const float scale[3] = {t->scale.x, t->scale.y, t->scale.z};
    Matrix44 local;
    if (cache.turnedValid && std::memcmp(&cache.rotation, &t->rotation, sizeof(Quaternion)) == 0 &&
        std::memcmp(cache.scale, scale, sizeof scale) == 0) {
        local = cache.turned;
        bMatrixSetTranslation(&local, t->position.x, t->position.y, t->position.z, local);
    } else {
        ComposeMatrix(&local, t->rotation, t->scale, t->position);
        cache.turned = local;
        cache.rotation = t->rotation;
        std::memcpy(cache.scale, scale, sizeof scale);
        cache.turnedValid = true;
    }

    if (parent != nullptr && parent->spaceMode != spaceMode) {
        matrix = local;
    } else if (parent != nullptr && !(anchored != 0 && spaceMode == kOverlaySpaceScreen) &&
               (displayFlags & kOverlayInheritsPlacement) == 0) {
        // Nothing of the parent's placement is taken: the composition below reduces to the
        // overlay's own matrix, without splitting either.
        matrix = local;
    } else if (parent != nullptr && !(anchored != 0 && spaceMode == kOverlaySpaceScreen)) {
        Vector3 pT, pS, lT, lS;
        Quaternion pR, lR;
        bMatrixDecompose(parent->matrix, &pT, &pS, &pR);
        bMatrixDecompose(local, &lT, &lS, &lR);
        if ((displayFlags & kOverlayInheritsScale) != 0) {
            lS.x *= pS.x;
            lS.y *= pS.y;
        }
        lT.x *= pS.x;
        lT.y *= pS.y;
        const Quaternion r = (displayFlags & kOverlayInheritsOrientation) != 0 ? pR : kQuatIdentity;
        Vector3 base = pT;
        if ((displayFlags & kOverlayInheritsPosition) == 0) {
            lT = Point(0.0f, 0.0f, 0.0f);
            base = t->position;
        }
        Matrix44 outer, inner;
        ComposeMatrix(&outer, r, Point(1.0f, 1.0f, 1.0f), base);
        ComposeMatrix(&inner, lR, lS, lT);
        bMatrixMultiply(&matrix, outer, inner);
    } else if (spaceMode == kOverlaySpaceScreen) {
        if (anchored != 0) {
            float xres, yres, anchor[2];
            OverlayRenderResolution(&xres, &yres);
            OverlayAnchorPoint(anchorKind, xres, yres, anchor);
            const OverlaySetScale s = SetScale();
            ComposeMatrix(&matrix, t->rotation, t->scale,
                          Point(anchor[0] / s.sx + t->position.x, anchor[1] / s.sy + t->position.y, t->position.z));
        } else {
            matrix = local;
        }
    }
    dirtyFlags |= kOverlayDirtyMatrixWritten;
    if (parent == nullptr && set != nullptr && spaceMode != kOverlaySpaceScreen) {
        matrix = local;
        if (spaceMode == kOverlaySpaceFacingCamera) {
            // Facing the camera: the camera's orientation first, then the overlay's own turn and
            // scale, about the overlay's position.
            Matrix44 own;
            ComposeMatrix(&own, t->rotation, t->scale, Point(0.0f, 0.0f, 0.0f));
            Matrix44 camera = bdGetCameraOrientation();
            bMatrixSetTranslation(&camera, 0.0f, 0.0f, 0.0f, camera);
            bMatrixMultiply(&matrix, own, camera);
            bMatrixSetTranslation(&matrix, t->position.x, t->position.y, t->position.z, matrix);
        }
    }
    UpdateRenderRecord();
}

void BehaviourOverlay::UpdateRenderRecord()
{
    if (renderRecord == nullptr)
        return;
    if (spaceMode == kOverlaySpaceScreen || node == nullptr || node->IsNone()) {
        SpatialTreeItem::Remove(&renderRecord);
        return;
    }
    // The node's local box placed by the matrix: the box of its eight corners. The matrix
    // carries the scale channels already; scaling the box by them as well would square the
    // scale, and an overlay shrunk below 1 would be culled while it still shows.
    const NodeBounds& local = node->Bounds();
    const float xs[2] = {local.min[0], local.max[0]};
    const float ys[2] = {local.min[1], local.max[1]};
    const float zs[2] = {local.min[2], local.max[2]};
    AABox box = SpatialTreeEmptyBox();
    for (float x : xs) {
        for (float y : ys) {
            for (float z : zs) {
                const Matrix44& m = matrix;
                const float p[3] = {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                                    x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                                    x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]};
                box.min.x = std::min(box.min.x, p[0]);
                box.min.y = std::min(box.min.y, p[1]);
                box.min.z = std::min(box.min.z, p[2]);
                box.max.x = std::max(box.max.x, p[0]);
                box.max.y = std::max(box.max.y, p[1]);
                box.max.z = std::max(box.max.z, p[2]);
            }
        }
    }
    SpatialTreeItem::SetBox(renderRecord, box);
}

void BehaviourOverlay::UpdateColour()
{
    for (int i = 0; i < 4; ++i) {
        const AnimatedFloat& channel = channels.channel[kOverlayRed + i];
        const bool inherits = parent != nullptr && (channel.kind & kOverlayKindInherits) != 0;
        const float value = channel.value * (inherits ? float(parent->colour[i]) : kColourChannelScale);
        // Both paths clamp: a brightened channel must not wrap round to a dark byte.
        colour[i] = !(value > 0.0f) ? 0 : value >= kColourByteMax ? 255 : uint8_t(value);
    }
    dirtyFlags |= kOverlayDirtyColourBytes;
}

void BehaviourOverlay::SetSize(float newWidth, float newHeight)
{
    width = newWidth;
    height = newHeight;
    dirtyFlags |= kOverlayDirtyCorners;
}

void BehaviourOverlay::SetPivot(int32_t pivotKind, const float* custom)
{
    float pivot[2];
    OverlayPivotOfKind(pivotKind, custom, pivot);
    pivotX = pivot[0];
    pivotY = pivot[1];
    dirtyFlags |= kOverlayDirtyCorners;
}

void BehaviourOverlay::SetAnchor(int32_t kind, const float* position, bool alsoPivot)
{
    anchored = 1;
    anchorKind = kind;
    if (alsoPivot)
        SetPivot(kind, nullptr);
    Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    float xy[2] = {channels.channel[kOverlayPositionX].value, channels.channel[kOverlayPositionY].value};
    if (position != nullptr) {
        xy[0] = position[0];
        xy[1] = position[1];
    } else if (t != nullptr) {
        xy[0] = t->position.x;
        xy[1] = t->position.y;
    }
    SetDisplayFlags(kOverlayInheritsPlacement, 0);
    const float sx = t != nullptr ? t->scale.x : 1.0f;
    const float sy = t != nullptr ? t->scale.y : 1.0f;
    xy[0] *= sx;
    xy[1] *= sy;
    if (t != nullptr)
        t->SetPositionXYZ(xy[0], xy[1], t->position.z);
    SetAnimatedFloat(&channels.channel[kOverlayPositionX], xy[0], 0);
    SetAnimatedFloat(&channels.channel[kOverlayPositionY], xy[1], 0);
    channels.tweenMask |= 0x3;
    if (set != nullptr)
        set->scaleMode = kOverlaySetScaleByHeight;
    UpdateNodeTransform();
    dirtyFlags |= kOverlayDirtyMatrix;
}

void BehaviourOverlay::KeepPlacementAcrossInheritance(uint32_t changed, uint32_t nextFlags)
{
    AnimatedFloat* c = channels.channel;
    Transform* x = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (x == nullptr)
        return;
    Vector3 sT, sS, pT, pS;
    Quaternion sR, pR;
    bMatrixDecompose(matrix, &sT, &sS, &sR);
    bMatrixDecompose(parent->matrix, &pT, &pS, &pR);
    auto takePosition = [&](const Vector3& p) {
        x->SetPositionXYZ(p.x, p.y, p.z);
        SetAnimatedFloat(&c[kOverlayPositionX], p.x, 0);
        SetAnimatedFloat(&c[kOverlayPositionY], p.y, 0);
        SetAnimatedFloat(&c[kOverlayPositionZ], p.z, 0);
    };
    auto takeOrientation = [&](const Quaternion& q) {
        x->SetRotation(q);
        float angles[3];
        EulerDegreesOf(q, angles);
        for (int i = 0; i < 3; ++i)
            SetAnimatedFloat(&c[kOverlayOrientationX + i], angles[i], 0);
    };
    const auto unscaled = [&](Vector3 v) {
        v.x = pS.x != 0.0f ? v.x / pS.x : v.x;
        v.y = pS.y != 0.0f ? v.y / pS.y : v.y;
        return v;
    };
    if ((changed & kOverlayInheritsScale) != 0) {
        Vector3 s = x->scale;
        if ((nextFlags & kOverlayInheritsScale) != 0) {
            s.x = pS.x != 0.0f ? s.x / pS.x : s.x;
            s.y = pS.y != 0.0f ? s.y / pS.y : s.y;
        } else {
            s = sS;
        }
        x->scale = s;
        SetAnimatedFloat(&c[kOverlayScaleX], s.x, 0);
        SetAnimatedFloat(&c[kOverlayScaleY], s.y, 0);
    }
    const bool positionInherited = (displayFlags & kOverlayInheritsPosition) != 0;
    if ((changed & kOverlayInheritsOrientation) != 0) {
        if ((nextFlags & kOverlayInheritsOrientation) != 0) {
            Quaternion q;
            bQuatMultiply(&q, x->rotation, Conjugate(pR));
            takeOrientation(q);
            if (positionInherited) {
                Vector3 p = x->position;
                p.x *= pS.x;
                p.y *= pS.y;
                Vector3 turned;
                bQuatRotateVector(&turned, Conjugate(pR), p);
                takePosition(unscaled(turned));
            }
        } else {
            takeOrientation(sR);
            if (positionInherited)
                takePosition(unscaled(Point(sT.x - pT.x, sT.y - pT.y, sT.z - pT.z)));
        }
    }
    if ((changed & kOverlayInheritsPosition) != 0) {
        if ((nextFlags & kOverlayInheritsPosition) != 0) {
            Vector3 p = Point(sT.x - pT.x, sT.y - pT.y, sT.z - pT.z);
            if ((nextFlags & kOverlayInheritsOrientation) != 0) {
                Vector3 turned;
                bQuatRotateVector(&turned, Conjugate(pR), p);
                p = turned;
            }
            takePosition(unscaled(p));
        } else {
            takePosition(sT);
        }
    }
    channels.tweenMask |= kOverlayPlacementMask;
}

void BehaviourOverlay::SetDisplayFlags(uint32_t mask, uint32_t values)
{
    const uint32_t nextFlags = (displayFlags & ~mask) | (values & mask);
    const uint32_t changed = (displayFlags ^ nextFlags) & kOverlayInheritsPlacement;
    // Without a parent of the same space there is nothing to convert: only the flags change.
    if (changed != 0 && parent != nullptr && parent->spaceMode == spaceMode)
        KeepPlacementAcrossInheritance(changed, nextFlags);
    displayFlags = nextFlags;
    SetChannelKindsFromDisplayFlags();
}

bool BehaviourOverlay::IsOnScreen()
{
    if (node != nullptr && !node->IsNone() && (node->StateFlags() & kNodeDynamicBounds) != 0)
        node->UpdateBounds();
    const float left = -width * pivotX;
    const float right = width * (1.0f - pivotX);
    if (spaceMode != kOverlaySpaceScreen) {
        return bdBoxInFrustum(matrix, left, right, -height * pivotY, height * (1.0f - pivotY), 0.0f, 0.0f) != 0;
    }
    // The rectangle as it is drawn: y from height * (pivotY - 1) to height * pivotY, through the
    // matrix scaled to pixels.
    const float top = height * pivotY;
    const float bottom = top - height;
    float xres, yres;
    OverlayRenderResolution(&xres, &yres);
    const Matrix44 m = ScaledBySet(matrix, SetScale());
    const float corners[4][2] = {{left, top}, {left, bottom}, {right, top}, {right, bottom}};
    uint32_t all = kOutAll;
    for (const auto& corner : corners) {
        const Vector3 p = TransformPoint(m, corner[0], corner[1]);
        uint32_t code = 0;
        if (p.x < -xres * 0.5f) code |= kOutLeft;
        if (p.x > xres * 0.5f) code |= kOutRight;
        if (p.y < -yres * 0.5f) code |= kOutBelow;
        if (p.y > yres * 0.5f) code |= kOutAbove;
        all &= code;
    }
    return all == 0;
}

void BehaviourOverlay::ApplyClipRect()
{
    if (width < 1.0f || height < 1.0f)
        return;
    const float left = -width * pivotX;
    const float right = width * (1.0f - pivotX);
    const float top = height * pivotY;
    const float bottom = height * (pivotY - 1.0f);
    const Matrix44 m = ScaledBySet(matrix, SetScale());
    const float corners[4][2] = {{left, top}, {left, bottom}, {right, top}, {right, bottom}};
    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const Vector3 p = TransformPoint(m, corners[i][0], corners[i][1]);
        minX = i == 0 ? p.x : std::min(minX, p.x);
        maxX = i == 0 ? p.x : std::max(maxX, p.x);
        minY = i == 0 ? p.y : std::min(minY, p.y);
        maxY = i == 0 ? p.y : std::max(maxY, p.y);
    }
    float xres, yres;
    OverlayRenderResolution(&xres, &yres);
    if (maxX < -xres * 0.5f || minX > xres * 0.5f || maxY < -yres * 0.5f || minY > yres * 0.5f)
        return;
    float vx, vy, vw, vh, cx, cy;
    bdGetViewport(&vx, &vy, &vw, &vh);
    bdGetViewportCentre(&cx, &cy);
    const float rx = vw / xres;
    const float ry = vh / yres;
    bdSetViewportScaled(int(minX * rx + cx), int(cy - maxY * ry), int((maxX - minX) * rx), int((maxY - minY) * ry));
}

void BehaviourOverlay::GetPosition(float out[3]) const
{
    if (spaceMode != kOverlaySpaceScreen) {
        out[0] = matrix.m[3][0];
        out[1] = matrix.m[3][1];
        out[2] = matrix.m[3][2];
        return;
    }
    const float pixels[2] = {matrix.m[3][0], matrix.m[3][1]};
    out[0] = pixels[0];
    out[1] = pixels[1];
    PixelsToSetUnits(out, pixels);
    out[2] = 0.0f;
}

void BehaviourOverlay::ScreenToLocal(float out[2], const float screen[2]) const
{
    out[0] = screen[0];
    out[1] = screen[1];
    if (anchored != 0) {
        out[0] -= matrix.m[3][0];
        out[1] -= matrix.m[3][1];
    } else if ((displayFlags & kOverlayInheritsPosition) != 0 && parent != nullptr) {
        if ((displayFlags & kOverlayInheritsOrientation) != 0) {
            Matrix44 inverse;
            if (bMatrixInverseAffine(&inverse, parent->matrix) != 0) {
                const Vector3 p = TransformPoint(inverse, screen[0], screen[1]);
                out[0] = p.x;
                out[1] = p.y;
            }
        } else {
            out[0] -= parent->matrix.m[3][0];
            out[1] -= parent->matrix.m[3][1];
        }
    }
}

bool BehaviourOverlay::PixelsToSetUnits(float out[2], const float pixels[2]) const
{
    if (set == nullptr)
        return false;
    const OverlaySetScale s = SetScale();
    out[0] = s.sx != 0.0f ? pixels[0] / s.sx : pixels[0];
    out[1] = s.sy != 0.0f ? pixels[1] / s.sy : pixels[1];
    return true;
}

bool BehaviourOverlay::SetUnitsToScreenPixels(float out[2], const float units[2]) const
{
    if (set == nullptr)
        return false;
    const OverlaySetScale s = SetScale();
    float xres, yres, vx, vy, vw, vh, cx, cy;
    OverlayRenderResolution(&xres, &yres);
    bdGetViewport(&vx, &vy, &vw, &vh);
    bdGetViewportCentre(&cx, &cy);
    out[0] = units[0] * s.sx * (vw / xres) + (cx - xres * 0.5f);
    out[1] = units[1] * s.sy * (vh / yres) - (cy - yres * 0.5f);
    return true;
}

void BehaviourOverlay::AttachToParentSet(CQWorldNode* from, bool forced)
{
    BehaviourOverlaySet* found = nullptr;
    int guard = 0;
    for (CQWorldNode* at = from; at != nullptr && !at->IsNone() && guard < 65536; at = at->Parent().Resolve(), ++guard) {
        if ((found = NodeOverlaySet(at)) != nullptr)
            break;
    }
    if (found == set && !forced)
        return;
    if (set != nullptr)
        set->RemoveOverlay(this);
    if (found != nullptr)
        found->AddOverlay(this);
}

// --- alterations ------------------------------------------------------------------------------

void BehaviourOverlay::StartGroup(OverlayChannelGroup group, const float* from, const float* to, float duration,
                                  float start, int easing, int loop, int relative)
{
    AlterOverlayGroup(&channels, group, from, to, duration, start, uint8_t(easing), uint8_t(loop), relative);
}

void BehaviourOverlay::StartGroupFrom(OverlayChannelGroup group, const float* from, float duration, int easing,
                                      int relative)
{
    AlterOverlayGroupFrom(&channels, group, from, duration, uint8_t(easing), relative);
}

void BehaviourOverlay::StartGroupTo(OverlayChannelGroup group, const float* to, float duration, int easing,
                                    int relative)
{
    AlterOverlayGroupTo(&channels, group, to, duration, uint8_t(easing), relative);
}

#define KORVEX_FROM_TO_1(Name, Group)                                                                              \
    void BehaviourOverlay::Name(float v0, float v1, float duration, float start, int easing, int loop, int relative) \
    {                                                                                                              \
        StartGroup(OverlayChannelGroup::Group, &v0, &v1, duration, start, easing, loop, relative);                   \
    }
#define KORVEX_ONE_WAY_1(Name, Group, Form)                                                                        \
    void BehaviourOverlay::Name(float v, float duration, int easing, int relative)                                 \
    {                                                                                                              \
        Form(OverlayChannelGroup::Group, &v, duration, easing, relative);                                          \
    }

KORVEX_FROM_TO_1(AlterPosition_X, PositionX)
KORVEX_FROM_TO_1(AlterPosition_Y, PositionY)
KORVEX_FROM_TO_1(AlterPosition_Z, PositionZ)
KORVEX_FROM_TO_1(AlterOrientation_X, OrientationX)
KORVEX_FROM_TO_1(AlterOrientation_Y, OrientationY)
KORVEX_FROM_TO_1(AlterOrientation, OrientationZ)
KORVEX_FROM_TO_1(AlterChannelA, Time)
KORVEX_FROM_TO_1(AlterChannelB, AnimationSpeed)
KORVEX_ONE_WAY_1(AlterFromPosition_X, PositionX, StartGroupFrom)
KORVEX_ONE_WAY_1(AlterFromPosition_Y, PositionY, StartGroupFrom)
KORVEX_ONE_WAY_1(AlterFromPosition_Z, PositionZ, StartGroupFrom)
KORVEX_ONE_WAY_1(AlterFromOrientation_X, OrientationX, StartGroupFrom)
KORVEX_ONE_WAY_1(AlterFromOrientation_Y, OrientationY, StartGroupFrom)
KORVEX_ONE_WAY_1(AlterFromOrientation, OrientationZ, StartGroupFrom)
KORVEX_ONE_WAY_1(AlterFromChannelA, Time, StartGroupFrom)
KORVEX_ONE_WAY_1(AlterFromChannelB, AnimationSpeed, StartGroupFrom)
KORVEX_ONE_WAY_1(AlterToPosition_X, PositionX, StartGroupTo)
KORVEX_ONE_WAY_1(AlterToPosition_Y, PositionY, StartGroupTo)
KORVEX_ONE_WAY_1(AlterToPosition_Z, PositionZ, StartGroupTo)
KORVEX_ONE_WAY_1(AlterToOrientation_X, OrientationX, StartGroupTo)
KORVEX_ONE_WAY_1(AlterToOrientation_Y, OrientationY, StartGroupTo)
KORVEX_ONE_WAY_1(AlterToOrientation, OrientationZ, StartGroupTo)
KORVEX_ONE_WAY_1(AlterToChannelA, Time, StartGroupTo)
KORVEX_ONE_WAY_1(AlterToChannelB, AnimationSpeed, StartGroupTo)

#undef KORVEX_FROM_TO_1
#undef KORVEX_ONE_WAY_1

void BehaviourOverlay::AlterColour(float r0, float g0, float b0, float a0, float r1, float g1, float b1, float a1,
                                   float duration, float start, int easing, int loop, int relative)
{
    const float from[4] = {r0, g0, b0, a0};
    const float to[4] = {r1, g1, b1, a1};
    StartGroup(OverlayChannelGroup::Colour, from, to, duration, start, easing, loop, relative);
}

void BehaviourOverlay::AlterRGB(float r0, float g0, float b0, float r1, float g1, float b1, float duration,
                                float start, int easing, int loop, int relative)
{
    const float from[3] = {r0, g0, b0};
    const float to[3] = {r1, g1, b1};
    StartGroup(OverlayChannelGroup::RGB, from, to, duration, start, easing, loop, relative);
}

void BehaviourOverlay::AlterAlpha(float a0, float a1, float duration, float start, int easing, int loop,
                                  int relative)
{
    StartGroup(OverlayChannelGroup::Alpha, &a0, &a1, duration, start, easing, loop, relative);
}

void BehaviourOverlay::AlterPositionXYZ(float x0, float y0, float z0, float x1, float y1, float z1, float duration,
                                        float start, int easing, int loop, int relative)
{
    const float from[3] = {x0, y0, z0};
    const float to[3] = {x1, y1, z1};
    StartGroup(OverlayChannelGroup::PositionXYZ, from, to, duration, start, easing, loop, relative);
}

void BehaviourOverlay::AlterPosition(float x0, float y0, float x1, float y1, float duration, float start, int easing,
                                     int loop, int relative)
{
    const float from[2] = {x0, y0};
    const float to[2] = {x1, y1};
    StartGroup(OverlayChannelGroup::PositionXY, from, to, duration, start, easing, loop, relative);
}

void BehaviourOverlay::AlterScale(float sx0, float sy0, float sx1, float sy1, float duration, float start,
                                  int easing, int loop, int relative)
{
    const float from[2] = {sx0, sy0};
    const float to[2] = {sx1, sy1};
    StartGroup(OverlayChannelGroup::Scale, from, to, duration, start, easing, loop, relative);
}

void BehaviourOverlay::AlterOrientationXYZ(float x0, float y0, float z0, float x1, float y1, float z1,
                                           float duration, float start, int easing, int loop, int relative)
{
    const float from[3] = {x0, y0, z0};
    const float to[3] = {x1, y1, z1};
    StartGroup(OverlayChannelGroup::OrientationXYZ, from, to, duration, start, easing, loop, relative);
}

void BehaviourOverlay::AlterFromColour(float r, float g, float b, float a, float duration, int easing, int)
{
    const float v[4] = {r, g, b, a};
    StartGroupFrom(OverlayChannelGroup::Colour, v, duration, easing, 0);
}

void BehaviourOverlay::AlterFromRGB(float r, float g, float b, float duration, int easing, int)
{
    const float v[3] = {r, g, b};
    StartGroupFrom(OverlayChannelGroup::RGB, v, duration, easing, 0);
}

void BehaviourOverlay::AlterFromAlpha(float a, float duration, int easing, int)
{
    StartGroupFrom(OverlayChannelGroup::Alpha, &a, duration, easing, 0);
}

void BehaviourOverlay::AlterFromPositionXYZ(float x, float y, float z, float duration, int easing, int relative)
{
    const float v[3] = {x, y, z};
    StartGroupFrom(OverlayChannelGroup::PositionXYZ, v, duration, easing, relative);
}

void BehaviourOverlay::AlterFromPosition(float x, float y, float duration, int easing, int relative)
{
    const float v[2] = {x, y};
    StartGroupFrom(OverlayChannelGroup::PositionXY, v, duration, easing, relative);
}

void BehaviourOverlay::AlterFromScale(float sx, float sy, float duration, int easing, int relative)
{
    const float v[2] = {sx, sy};
    StartGroupFrom(OverlayChannelGroup::Scale, v, duration, easing, relative);
}

void BehaviourOverlay::AlterFromOrientationXYZ(float x, float y, float z, float duration, int easing, int relative)
{
    const float v[3] = {x, y, z};
    StartGroupFrom(OverlayChannelGroup::OrientationXYZ, v, duration, easing, relative);
}

void BehaviourOverlay::AlterToColour(float r, float g, float b, float a, float duration, int easing, int)
{
    const float v[4] = {r, g, b, a};
    StartGroupTo(OverlayChannelGroup::Colour, v, duration, easing, 0);
}

void BehaviourOverlay::AlterToRGB(float r, float g, float b, float duration, int easing, int)
{
    const float v[3] = {r, g, b};
    StartGroupTo(OverlayChannelGroup::RGB, v, duration, easing, 0);
}

void BehaviourOverlay::AlterToAlpha(float a, float duration, int easing, int)
{
    StartGroupTo(OverlayChannelGroup::Alpha, &a, duration, easing, 0);
}

void BehaviourOverlay::AlterToPositionXYZ(float x, float y, float z, float duration, int easing, int relative)
{
    const float v[3] = {x, y, z};
    StartGroupTo(OverlayChannelGroup::PositionXYZ, v, duration, easing, relative);
}

void BehaviourOverlay::AlterToPosition(float x, float y, float duration, int easing, int relative)
{
    const float v[2] = {x, y};
    StartGroupTo(OverlayChannelGroup::PositionXY, v, duration, easing, relative);
}

void BehaviourOverlay::AlterToScale(float sx, float sy, float duration, int easing, int relative)
{
    const float v[2] = {sx, sy};
    StartGroupTo(OverlayChannelGroup::Scale, v, duration, easing, relative);
}

void BehaviourOverlay::AlterToOrientationXYZ(float x, float y, float z, float duration, int easing, int relative)
{
    const float v[3] = {x, y, z};
    StartGroupTo(OverlayChannelGroup::OrientationXYZ, v, duration, easing, relative);
}

} // namespace korvex::overlay
