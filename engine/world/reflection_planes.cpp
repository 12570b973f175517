// Reflection records: the slot pools of render targets, building a record from its planes and
// measuring its extent, the blur quads and the angle-faded colour.

#include "engine/world/reflection_planes.h"

#include "display/device/display_record.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/views/views.h"
#include "engine/core/settings.h"
#include "engine/world/behaviour.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/vector.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

ReflectionTargetPool g_targets;
int32_t g_liveRecords = 0;

constexpr float kLargestFloat = 3.4028235e38f;
constexpr int kPlaneGrowth = 4;
// 255 x 255 x 256: colour byte x alpha byte x weight, back to a 7-bit channel (x 127).
constexpr uint32_t kFadeDivisor = 16646400;
constexpr int kFullChannel = 127;
constexpr const char* kBlurBufferName = "_reflectionBlur";
constexpr int kBlurVertexKind = 0;

Vector3 Sub3(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vector3 Add3(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

void SetRequests(ReflectionPlane* plane, uint32_t bits, bool on)
{
    if (plane != nullptr && plane->behaviour != nullptr)
        plane->behaviour->SetCallbackFlags(on ? bits : 0, bits, 0, 0, 0);
}

Vector3 NodePosition(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone() || node->TransformField() == nullptr)
        return Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 p = node->TransformField()->position;
    p.w = 1.0f;
    return p;
}

void RigidMatrix(CQWorldNode* node, Matrix44* out)
{
    if (node == nullptr || node->IsNone() || node->TransformField() == nullptr) {
        *out = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        return;
    }
    node->TransformField()->GetRigidMatrix(out);
}

bool CarriesPlaneTrigger(CQWorldNode* node)
{
    CQBehaviour* b = node->GetBehaviour(kBehaviourKindTrigger);
    return b != nullptr && static_cast<TriggerBehaviourBase*>(b)->shape == kTriggerPlane;
}

void FreeSlots(ReflectionTargetSlot*& slots, int32_t& count)
{
    for (int32_t i = count - 1; i >= 0; --i)
        slots[i].Destroy();
    delete[] slots;
    slots = nullptr;
    count = 0;
}

// Each slot of a new array with its settings, created last first.
ReflectionTargetSlot* MakeSlots(int32_t count, int bits, int width, int height, uint32_t flags)
{
    auto* slots = new (std::nothrow) ReflectionTargetSlot[size_t(count)];
    if (slots == nullptr) {
        bkMessage("AllocReflectionTargets: no memory for %d slots\n", count);
        return nullptr;
    }
    for (int32_t i = count - 1; i >= 0; --i) {
        slots[i].colourBits = uint8_t(bits);
        slots[i].width = uint16_t(width);
        slots[i].height = uint16_t(height);
        slots[i].flags = flags;
        slots[i].Create();
    }
    return slots;
}

} // namespace

// ---------------------------------------------------------------------------------------------

int ReflectionTargetSlot::Create()
{
    target = bdCreateRenderTarget(width, height, colourBits, depthBits, flags, 1, nullptr);
    if (target == nullptr) {
        bkMessage("ReflectionTargetSlot::Create: no %dx%d target\n", int(width), int(height));
        return 0;
    }
    int w = 0, h = 0, colour = 0, depth = 0;
    bdGetRenderTargetInfo(target, &w, &h, &colour, &depth, nullptr, nullptr);
    actualWidth = uint16_t(w);
    actualHeight = uint16_t(h);
    actualFormat = uint8_t(colour);
    actualDepthFormat = uint8_t(depth);
    return 1;
}

void ReflectionTargetSlot::Destroy()
{
    if (target != nullptr)
        bdDeleteRenderTarget(target);
    target = nullptr;
    actualWidth = kSlotUnsetSize;
    actualHeight = kSlotUnsetSize;
    actualFormat = kSlotUnsetFormat;
    actualDepthFormat = kSlotUnsetFormat;
}

const ReflectionTargetPool& ReflectionTargets()
{
    return g_targets;
}

void FreeReflectionTargets()
{
    FreeSlots(g_targets.source, g_targets.sourceCount);
    FreeSlots(g_targets.blurred, g_targets.blurredCount);
}

void AllocReflectionTargets(CQMode_World* world)
{
    // Arrays an earlier world left behind would otherwise keep their targets forever.
    FreeReflectionTargets();
    if (world == nullptr)
        return;
    const int limit = GetSettingInt("reflectionplanerts", "rprts", kDefaultReflectionTargets);
    int32_t counted = 0, sourceCount = 0, blurredCount = 0;
    for (uint32_t s = 0; s < world->SectorCount() && counted < limit; ++s) {
        CQSector* sector = world->SectorAt(s);
        for (int32_t r = sector->reflectionCount - 1; r >= 0 && counted < limit; --r) {
            const ReflectionPlaneRenderer* record = sector->reflectionRecords[r];
            if (record == nullptr)
                continue;
            ++counted;
            if ((record->recordFlags & kRecordSharp) || sourceCount == 0)
                ++sourceCount;
            if (record->recordFlags & kRecordBlurred)
                ++blurredCount;
        }
    }
    if (sourceCount > 0) {
        g_targets.source = MakeSlots(
            sourceCount, GetSettingInt("reflectionplanesourcertbits", "rprtb", kDefaultSourceTargetBits),
            GetSettingInt("reflectionplanesourcertwidth", "rprtw", kDefaultSourceTargetSize),
            GetSettingInt("reflectionplanesourcertheight", "rprth", kDefaultSourceTargetSize),
            uint32_t(GetSettingInt("reflectionplanesourcertflags", "rprtf", kDefaultSourceTargetFlags)));
        g_targets.sourceCount = g_targets.source != nullptr ? sourceCount : 0;
    }
    if (blurredCount > 0) {
        g_targets.blurred = MakeSlots(
            blurredCount, GetSettingInt("reflectionplaneblurredrtbits", "rpbrtb", kDefaultBlurredTargetBits),
            GetSettingInt("reflectionplaneblurredrtwidth", "rpbrtw", kDefaultBlurredTargetSize),
            GetSettingInt("reflectionplaneblurredrtheight", "rpbrth", kDefaultBlurredTargetSize),
            uint32_t(GetSettingInt("reflectionplaneblurredrtflags", "rpbrtf", kDefaultBlurredTargetFlags)));
        g_targets.blurredCount = g_targets.blurred != nullptr ? blurredCount : 0;
    }
}

// ---------------------------------------------------------------------------------------------

bool ReflectionPlaneSortsBefore(const ReflectionPlane* a, const ReflectionPlane* b)
{
    const bool aMarker = (a->flags & kPlaneMarker) != 0;
    const bool bMarker = (b->flags & kPlaneMarker) != 0;
    if (aMarker != bMarker)
        return aMarker;
    if (aMarker)
        return false;
    const uint32_t aOrder = a->settings != nullptr ? a->settings->orderValue : 0;
    const uint32_t bOrder = b->settings != nullptr ? b->settings->orderValue : 0;
    return aOrder < bOrder;
}

ReflectionPlaneRenderer::ReflectionPlaneRenderer()
{
    const Matrix44 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    referenceA = identity;
    referenceB = identity;
    ++g_liveRecords;
}

ReflectionPlaneRenderer::~ReflectionPlaneRenderer()
{
    std::free(planes);
    planes = nullptr;
    planeCount = 0;
    if (blurBuffer != nullptr)
        bkReleaseResource(&blurBuffer->header);
    blurBuffer = nullptr;
    if (--g_liveRecords == 0)
        FreeReflectionTargets();
}

int32_t LiveReflectionRecords()
{
    return g_liveRecords;
}

int ReflectionPlaneRenderer::AddPlane(ReflectionPlane* plane)
{
    if (plane == nullptr)
        return 0;
    if (planeCount == planeCapacity) {
        const int32_t capacity = planeCapacity + kPlaneGrowth;
        auto* grown = static_cast<ReflectionPlane**>(std::realloc(planes, sizeof(ReflectionPlane*) * size_t(capacity)));
        if (grown == nullptr) {
            bkMessage("ReflectionPlaneRenderer::AddPlane: no memory for %d planes\n", capacity);
            return 0;
        }
        planes = grown;
        planeCapacity = capacity;
    }
    planes[planeCount++] = plane;
    if (planeCount == 1)
        representative = plane;
    return 1;
}

void ReflectionPlaneRenderer::Rebuild()
{
    strength = 0;
    angleFade = 0;
    if (planeCount >= 2)
        std::stable_sort(planes, planes + planeCount, ReflectionPlaneSortsBefore);
    representative = planeCount > 0 ? planes[0] : nullptr;
    ReflectionPlane* rep = representative;
    passFlags = 0;
    recordFlags = 0;
    passMask = 0;
    if (rep == nullptr)
        return;
    SetRequests(rep, kPlaneRequestExtraStage, false);
    const bool resolves = rep->settings != nullptr && rep->settings->reference.nameHash != 0 &&
                          rep->settings->reference.Resolve(rep->node) != nullptr;
    if (!resolves)
        recordFlags |= kRecordNoReference;

    ReflectionPlane* previousPrimary = nullptr;
    for (int32_t i = planeCount - 1; i >= 0; --i) {
        ReflectionPlane* plane = planes[i];
        const ReflectionPlaneSettings empty{};
        const ReflectionPlaneSettings& data = plane->settings != nullptr ? *plane->settings : empty;
        const bool material = (plane->flags & kPlaneMaterial) != 0;
        if (data.dataBytes[1])
            recordFlags |= kRecordDoubleSided;
        if (data.dataBytes[4])
            recordFlags |= kRecordExtra;
        recordFlags |= data.dataBytes[2] ? kRecordBlurred : kRecordSharp;
        if (data.dataBytes[3])
            recordFlags |= kRecordWideBlur;
        if (material)
            recordFlags |= kRecordMaterial;
        if (plane->flags & kPlaneMarker)
            recordFlags |= kRecordMarker | (material ? kRecordMarkerMaterial : kRecordMarkerSimple);
        else
            recordFlags |= kRecordMirror | (material ? kRecordMirrorMaterial : kRecordMirrorSimple);
        if (plane->flags & kPlaneRequestsExtra)
            SetRequests(rep, kPlaneRequestExtraStage, true);
        passMask |= 1u << (data.passIndex & 31);
        strength = std::max(strength, data.strength);
        if (!(plane->flags & kPlanePrimary))
            continue;
        surfaceColour = plane->surfaceColour;
        passFlags |= plane->passFlags;
        angleFade = std::max(angleFade, data.angleFade);
        plane->flags |= kPlaneRefreshColour;
        // Two neighbouring blended planes of one pass-2 group share one colour: neither refreshes.
        const auto blendsInPass2 = [](const ReflectionPlane* p) {
            return (p->flags & kPlaneFaded) && (p->passFlags & 0x4);
        };
        if (data.orderValue != 0 && data.colourMode == kColourModeBlend && blendsInPass2(plane) &&
            previousPrimary != nullptr && blendsInPass2(previousPrimary) &&
            previousPrimary->passGroup[2] == plane->passGroup[2]) {
            plane->flags &= ~kPlaneRefreshColour;
            previousPrimary->flags &= ~kPlaneRefreshColour;
        }
        previousPrimary = plane;
    }
    clearAlpha = uint8_t(kFullChannel - strength * kFullChannel / 100);
    const bool ownReference = (rep->flags & kPlaneOwnPass2Reference) != 0;
    SetRequests(rep, kPlaneRequestDrawStage, !ownReference);

    const int32_t samples = (recordFlags & kRecordWideBlur) ? kWideBlurSamples : kBlurSamples;
    if (blurBuffer != nullptr && samples != blurSamples) {
        bkReleaseResource(&blurBuffer->header);
        blurBuffer = nullptr;
    }
    blurSamples = samples;
    if ((recordFlags & kRecordBlurred) && blurBuffer == nullptr) {
        if (bdCreateVertexBuffer(kBlurBufferName, &blurBuffer, uint32_t(4 * samples), kBlurVertexKind, 0, nullptr, 0,
                                 0) == 0)
            blurBuffer = nullptr;
    }
    if (blurBuffer != nullptr)
        bdMarkVertexBufferDirty(blurBuffer, 1);

    partner = nullptr;
    if (recordFlags & kRecordMarker) {
        for (int32_t i = planeCount - 1; i >= 0; --i) {
            if (!(planes[i]->flags & kPlaneMarker))
                continue;
            partner = planes[i];
            break;
        }
    }
    CQWorldNode* node = rep->node;
    // The requests changed: the node moves to the lists that match them.
    if (node != nullptr && !node->IsNone() && node->Sector() != nullptr)
        node->Sector()->Refile(node, 0);
}

void ReflectionPlaneRenderer::ComputeExtent()
{
    ReflectionPlane* rep = planeCount > 0 ? planes[0] : nullptr;
    if (rep == nullptr)
        return;
    const uint32_t requests = kPlaneRequestUpdate | ((rep->flags & kPlaneRequestsExtra) ? kPlaneRequestExtraStage
                                                                                          : kPlaneRequestDrawStage);
    SetRequests(rep, requests, true);
    Rebuild();
    rep = representative;

    const Vector3 origin = NodePosition(rep->node);
    const Vector3& a = rep->axisA;
    const Vector3& b = rep->axisB;
    float plusA = -kLargestFloat, minusA = -kLargestFloat, plusB = -kLargestFloat, minusB = -kLargestFloat;
    for (int32_t i = planeCount - 1; i >= 0; --i) {
        for (const Vector3& corner : planes[i]->corners) {
            const Vector3 v = Sub3(corner, origin);
            const float alongA = bVector3Dot(a, v);
            const float alongB = bVector3Dot(b, v);
            plusA = std::max(plusA, alongA);
            minusA = std::max(minusA, -alongA);
            plusB = std::max(plusB, alongB);
            minusB = std::max(minusB, -alongB);
        }
    }
    const Vector3 bPlus = bVectorScaled(b, plusB, 0.0f), bMinus = bVectorScaled(b, -minusB, 0.0f);
    const Vector3 aPlus = bVectorScaled(a, plusA, 0.0f), aMinus = bVectorScaled(a, -minusA, 0.0f);
    const Vector3 rect[4] = {Add3(bPlus, aMinus), Add3(bPlus, aPlus), Add3(bMinus, aMinus), Add3(bMinus, aPlus)};
    for (int i = 0; i < 4; ++i) {
        corners[i] = Add3(rect[i], origin);
        corners[i].w = 1.0f;
    }
    centre = bVectorScaled(Add3(corners[0], corners[3]), 0.5f, 0.0f);
    centre.w = 1.0f;
    float largest = 0.0f;
    for (int32_t i = 0; i < planeCount; ++i)
        for (const Vector3& corner : planes[i]->corners) {
            const Vector3 d = Sub3(corner, centre);
            largest = std::max(largest, bVector3Dot(d, d));
        }
    radius = largest > 0.0f ? std::sqrt(largest) : 0.0f;

    CQWorldNode* reference = nullptr;
    if (!(recordFlags & kRecordNoReference) && rep->settings != nullptr)
        reference = rep->settings->reference.Resolve(rep->node);
    if (reference == nullptr) {
        referencePoint = centre;
        referenceAxis = Vector4{rep->normal.x, rep->normal.y, rep->normal.z, rep->distance};
        referenceRadius = radius;
        return;
    }
    referencePoint = NodePosition(reference);
    float scale = 1.0f;
    const Transform* t = reference->TransformField();
    if (t != nullptr && (t->flags & kTransformScaled))
        scale = std::max({t->scale.x, t->scale.y, t->scale.z});
    referenceRadius = reference->Radius() * scale;
    Matrix44 refMatrix;
    RigidMatrix(reference, &refMatrix);
    const bool planeTrigger = CarriesPlaneTrigger(reference);
    const float* axis = planeTrigger ? refMatrix.m[1] : refMatrix.m[2];
    referenceAxis = Vector4{axis[0], axis[1], axis[2], 0.0f};

    // The representative's frame turned to look out of the plane, then a half turn about y.
    Matrix44 own;
    RigidMatrix(rep->node, &own);
    Matrix44 turned = own;
    for (int c = 0; c < 4; ++c) {
        turned.m[1][c] = own.m[2][c];
        turned.m[2][c] = own.m[1][c];
        turned.m[0][c] = -own.m[0][c];
    }
    Matrix44 halfTurn;
    bMatrixRotationY(&halfTurn, 3.14159265f);
    Matrix44 product;
    bMatrixMultiplyAffine(&product, turned, halfTurn);
    bMatrixInverseAffine(&referenceA, product);
    referenceB = refMatrix;
    if (planeTrigger) {
        const Matrix44 old = refMatrix;
        for (int c = 0; c < 4; ++c)
            referenceB.m[1][c] = old.m[2][c];
        for (int c = 0; c < 3; ++c)
            referenceB.m[2][c] = -old.m[1][c];
    }
}

void ReflectionPlaneRenderer::FillBlurVertices()
{
    if (blurBuffer == nullptr)
        return;
    const int n = blurSamples >= kWideBlurSamples ? 3 : 2;
    const float w = blurredSlot != nullptr && blurredSlot->actualWidth != kSlotUnsetSize
                        ? float(blurredSlot->actualWidth)
                        : float(kDefaultBlurredTargetSize);
    const float h = blurredSlot != nullptr && blurredSlot->actualHeight != kSlotUnsetSize
                        ? float(blurredSlot->actualHeight)
                        : float(kDefaultBlurredTargetSize);
    float fovH = 0.0f, fovV = 0.0f;
    bdGetFieldOfView(&fovH, &fovV);
    const float factor1 = std::tan(fovH * 0.5f);
    const float factor2 = std::tan(fovV * 0.5f);
    const float x = w;
    const float y = factor2 != 0.0f ? w * (factor1 / factor2) : w;
    const float du = 2.5f / w;
    const float dv = 2.5f / h;
    const uint32_t colour = bdDisplay().redTable[kFullChannel] | bdDisplay().greenTable[kFullChannel] |
                            bdDisplay().blueTable[kFullChannel] |
                            bdDisplay().alphaTable[kFullChannel / std::max(blurSamples, 1)];
    auto* out = static_cast<ReflectionSimpleVertex*>(bdVertexBufferLock(blurBuffer, 0));
    if (out == nullptr)
        return;
    int v = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float ou = float(j) * du / float(n);
            const float ov = float(i) * dv / float(n);
            const float xs[4] = {x, -x, x, -x};
            const float ys[4] = {y, y, -y, -y};
            for (int k = 0; k < 4; ++k) {
                ReflectionSimpleVertex& vert = out[v++];
                std::memset(&vert, 0, sizeof vert);
                vert.x = xs[k];
                vert.y = ys[k];
                vert.z = 1.0f;
                vert.colour = colour;
                vert.u = xs[k] > 0.0f ? 1.0f + ou : ou;
                vert.v = ys[k] > 0.0f ? ov : 1.0f + ov;
            }
        }
    bdVertexBufferUnlock(blurBuffer);
}

void UpdateSectorReflectionPlanes(CQSector* sector)
{
    if (sector == nullptr || sector->reflectionRecords == nullptr)
        return;
    for (int32_t i = sector->reflectionCount - 1; i >= 0; --i)
        if (sector->reflectionRecords[i] != nullptr)
            sector->reflectionRecords[i]->ComputeExtent();
}

void CQSector::FreeReflectionRecords()
{
    if (reflectionRecords == nullptr)
        return;
    // Records no master took are the sector's all the same.
    for (int32_t i = std::max(reflectionCount, reflectionCapacity) - 1; i >= 0; --i)
        delete reflectionRecords[i];
    std::free(reflectionRecords);
    reflectionRecords = nullptr;
    reflectionCount = 0;
    reflectionCapacity = 0;
}

void CQSector::AllocReflectionRecords()
{
    if (reflectionCount <= 0 || reflectionRecords != nullptr)
        return;
    const int32_t count = reflectionCount;
    auto* records = static_cast<ReflectionPlaneRenderer**>(std::calloc(size_t(count), sizeof(ReflectionPlaneRenderer*)));
    if (records == nullptr) {
        bkMessage("CQSector::AllocReflectionRecords: no memory for %d records\n", int(count));
        reflectionCount = 0;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        records[i] = new (std::nothrow) ReflectionPlaneRenderer;
        if (records[i] == nullptr) {
            bkMessage("CQSector::AllocReflectionRecords: no memory for record %d\n", int(i));
            break;
        }
    }
    reflectionRecords = records;
    reflectionCapacity = count;
    reflectionCount = 0;
}

ReflectionPlaneRenderer* CQSector::TakeReflectionRecord()
{
    // Masters counted while the records were still to be made have them made now.
    if (reflectionRecords == nullptr)
        AllocReflectionRecords();
    if (reflectionRecords == nullptr || reflectionCount >= reflectionCapacity) {
        const int32_t capacity = (reflectionRecords != nullptr ? reflectionCapacity : 0) + 1;
        auto* grown = static_cast<ReflectionPlaneRenderer**>(
            std::realloc(reflectionRecords, size_t(capacity) * sizeof(ReflectionPlaneRenderer*)));
        if (grown == nullptr) {
            bkMessage("CQSector::TakeReflectionRecord: no memory for %d records\n", int(capacity));
            return nullptr;
        }
        grown[capacity - 1] = nullptr;
        reflectionRecords = grown;
        reflectionCapacity = capacity;
    }
    ReflectionPlaneRenderer*& slot = reflectionRecords[reflectionCount];
    if (slot == nullptr)
        slot = new (std::nothrow) ReflectionPlaneRenderer;
    if (slot == nullptr) {
        bkMessage("CQSector::TakeReflectionRecord: no memory for record %d\n", int(reflectionCount));
        return nullptr;
    }
    ++reflectionCount;
    return slot;
}

// ---------------------------------------------------------------------------------------------

void ReflectionFadeChannels(int32_t out[3], const uint8_t colour[4], uint32_t angleFade, float cosine,
                            int32_t strength)
{
    const int32_t m = (strength * 128) / 100 + 256;
    int32_t w = int32_t(256u - (angleFade * 256u) / 100u);
    const float product = float(angleFade) * float(m) * (1.0f - cosine);
    w += int32_t(std::trunc(product)) / 100;
    const int64_t k = int64_t(colour[3]) * int64_t(w) * kFullChannel;
    for (int c = 0; c < 3; ++c) {
        // A negative weight (angle fade above 100) gives no colour rather than a wrapped one.
        const int64_t scaled = k > 0 ? int64_t(colour[c]) * k / int64_t(kFadeDivisor) : 0;
        out[c] = int32_t(std::min<int64_t>(scaled, int64_t(kColourTableSize - 1)));
    }
}

void ReflectionFadeColour(uint32_t* out, const uint8_t colour[4], uint32_t angleFade, float cosine, int32_t strength)
{
    int32_t c[3];
    ReflectionFadeChannels(c, colour, angleFade, cosine, strength);
    // The tables hold a full channel from 127 on; an index past them would read beyond them.
    const bdDisplayRecord& d = bdDisplay();
    *out = d.redTable[c[0]] | d.greenTable[c[1]] | d.blueTable[c[2]] | d.alphaTable[kFullChannel];
}
