#include "engine/render/shadow_map_system.h"

#include "engine/render/draw_list_builder.h"
#include "engine/render/render_steps.h"
#include "maths/matrix.h"
#include "platform/kernel/base/sort.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint32_t kShadowItemMask = 255;
constexpr uint32_t kClearColourFlags = 0xF;
constexpr uint32_t kClearDepthFlag = 0x10;

uint32_t RoundUp(uint32_t v, uint32_t to)
{
    return (v + to - 1) / to * to;
}

Vector4 Column(const Matrix44& m, int c)
{
    return {m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]};
}

Vector4 Combine(const Vector4& a, const Vector4& b, float sign)
{
    Vector4 p{a.x + sign * b.x, a.y + sign * b.y, a.z + sign * b.z, a.w + sign * b.w};
    const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (length > 0.0f) {
        const float inverse = 1.0f / length;
        p = {p.x * inverse, p.y * inverse, p.z * inverse, p.w * inverse};
    }
    return p;
}

// Where three planes (n . x + w = 0) meet; the origin when two are parallel.
Vector3 Meet(const Vector4& a, const Vector4& b, const Vector4& c)
{
    auto cross = [](const Vector4& u, const Vector4& v) {
        return Vector3{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x, 0.0f};
    };
    const Vector3 bc = cross(b, c), ca = cross(c, a), ab = cross(a, b);
    const float det = a.x * bc.x + a.y * bc.y + a.z * bc.z;
    if (det == 0.0f)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    const float s = -1.0f / det;
    return {s * (a.w * bc.x + b.w * ca.x + c.w * ab.x), s * (a.w * bc.y + b.w * ca.y + c.w * ab.y),
            s * (a.w * bc.z + b.w * ca.z + c.w * ab.z), 1.0f};
}

void WorldCasterQuery(void* user, RenderRecordCollection* casters, const ReferencePlane& reference,
                      uint32_t bucketMask)
{
    casters->Collect(reference, static_cast<CQMode_World*>(user), bucketMask, kShadowItemMask);
}

template <typename Writer>
void AddFrameState(RenderContext* context, Writer&& write)
{
    RenderCommand* record = context->RecordFrameCommand(write);
    if (record != nullptr)
        context->AddStateItem(record);
}

uint32_t g_overrideReferences = 0;
RenderCommand* g_cullingOff = nullptr;

} // namespace

const RenderCommand* ShadowCasterEntry::Acquire()
{
    if (g_overrideReferences == 0) {
        // Engine render state 7 (culling) off, and nothing else.
        const RenderStatePair pairs[1] = {{0, 7}};
        const uint32_t size = WriteRenderStatesCommand(RenderCmd_SetRenderStates, pairs, 1, nullptr, 0);
        auto* block = static_cast<RenderCommand*>(bkAlloc(size, nullptr, kAllocKindRaw, 16, __FILE__, __LINE__));
        if (block == nullptr)
            return nullptr;
        WriteRenderStatesCommand(RenderCmd_SetRenderStates, pairs, 1, block, size);
        g_cullingOff = block;
    }
    ++g_overrideReferences;
    return g_cullingOff;
}

void ShadowCasterEntry::Drop()
{
    if (g_overrideReferences == 0)
        return;
    if (--g_overrideReferences == 0) {
        bkFree(g_cullingOff, 0);
        g_cullingOff = nullptr;
    }
}

uint32_t ShadowCasterEntry::OverrideReferences()
{
    return g_overrideReferences;
}

const RenderCommand* ShadowCasterEntry::SharedOverride()
{
    return g_cullingOff;
}

ShadowCasterEntry::ShadowCasterEntry(const ShadowCasterDraw* drawData, bool cullingOff)
    : draw(drawData), overrideList(cullingOff ? Acquire() : nullptr)
{
}

ShadowCasterEntry::ShadowCasterEntry(const ShadowCasterEntry& other)
    : draw(other.draw), overrideList(other.overrideList != nullptr ? Acquire() : nullptr)
{
}

ShadowCasterEntry& ShadowCasterEntry::operator=(const ShadowCasterEntry& other)
{
    if (this != &other) {
        const RenderCommand* taken = other.overrideList != nullptr ? Acquire() : nullptr;
        if (overrideList != nullptr)
            Drop();
        draw = other.draw;
        overrideList = taken;
        item = nullptr;
    }
    return *this;
}

ShadowCasterEntry::~ShadowCasterEntry()
{
    if (overrideList != nullptr)
        Drop();
}

void ShadowPerspective(Matrix44* out, float horizontalRadians, float verticalRadians, float nearDistance,
                       float farDistance)
{
    *out = Matrix44{};
    out->m[0][0] = 1.0f / std::tan(horizontalRadians * 0.5f);
    out->m[1][1] = 1.0f / std::tan(verticalRadians * 0.5f);
    const float depth = farDistance / (farDistance - nearDistance);
    out->m[2][2] = depth;
    out->m[2][3] = 1.0f;
    out->m[3][2] = -nearDistance * depth;
    out->m[3][3] = 0.0f;
}

void BuildShadowLightFrustum(const Matrix44& viewProjection, ShadowLightFrustum* out)
{
    const Vector4 c0 = Column(viewProjection, 0), c1 = Column(viewProjection, 1);
    const Vector4 c2 = Column(viewProjection, 2), c3 = Column(viewProjection, 3);
    // n . x + w >= 0 inside.
    Vector4 p[6];
    p[0] = Combine(c3, c0, 1.0f);   // left
    p[1] = Combine(c3, c0, -1.0f);  // right
    p[2] = Combine(c3, c1, 1.0f);   // bottom
    p[3] = Combine(c3, c1, -1.0f);  // top
    p[4] = Combine(c3, c2, 1.0f);   // near
    p[5] = Combine(c3, c2, -1.0f);  // far
    for (int i = 0; i < 8; ++i)
        out->corners[i] = Meet(p[(i & 1) ? 1 : 0], p[(i & 2) ? 3 : 2], p[(i & 4) ? 5 : 4]);
    // The frustum's planes measure n . x - w.
    for (int i = 0; i < 6; ++i)
        out->frustum.planes[i] = Vector4{p[i].x, p[i].y, p[i].z, -p[i].w};
    out->frustum.eye = out->corners[0];
}

void ShadowProjector::ReleaseSlots(ShadowMapTargetPool* pool)
{
    ShadowMapPoolEntry* entry = nullptr;
    if (pool != nullptr && poolEntry >= 0 && uint32_t(poolEntry) < pool->entryCount)
        entry = &pool->entries[poolEntry];
    for (uint32_t i = 0; i < lightCount && lights != nullptr; ++i) {
        if (!lights[i].Live())
            continue;
        uint32_t unused = 0;
        ReleaseShadowSlot(entry != nullptr ? &entry->occupancy : &unused, &lights[i].slot);
    }
    poolEntry = -1;
    enabled = 0;
}

ShadowMapStreams::ShadowMapStreams(uint32_t streamCount, const ShadowTechniqueShape& shape, uint32_t commandBytes,
                                   uint32_t itemBytes)
    : technique(shape)
{
    if (streamCount == 0)
        return;
    void* block = bkAlloc(sizeof(ShadowMapStream) * streamCount, nullptr, kAllocKindRaw, alignof(ShadowMapStream),
                          __FILE__, __LINE__);
    if (block == nullptr)
        return;
    streams = static_cast<ShadowMapStream*>(block);
    for (uint32_t i = 0; i < streamCount; ++i) {
        ShadowMapStream* s = new (&streams[i]) ShadowMapStream();
        std::snprintf(s->viewName, sizeof s->viewName, "SM Viewport %u", i);
        std::snprintf(s->contextName, sizeof s->contextName, "SM Stream %u", i);
        if (s->view.SetContextCount(1, nullptr) == 0) {
            s->~ShadowMapStream();
            break;
        }
        RenderContext* c = &s->view.contexts[0];
        c->AllocateResolveCommand(shape.flags & (kShadowClearColour | kShadowClearDepth), nullptr);
        // Depth write on, depth function 3, alpha test on, no blending; no colour writes for a
        // technique that keeps no colour.
        StepState states[5] = {{1, 1}, {2, 3}, {6, 1}, {4, 0}, {3, 0}};
        SetContextDefaultStates(c, states, (shape.flags & kShadowClearColour) != 0 ? 4 : 5);
        new RenderRecordCollection(&s->casters, kRenderRecordBuckets, kRenderRecordReserve);
        count = i + 1;
    }
    SetBufferSizes(commandBytes, itemBytes);
}

ShadowMapStreams::~ShadowMapStreams()
{
    for (uint32_t i = 0; i < count; ++i) {
        delete streams[i].casters;
        streams[i].~ShadowMapStream();
    }
    bkFree(streams, 0);
}

void ShadowMapStreams::SetBufferSizes(uint32_t commandBytes, uint32_t itemBytes)
{
    for (uint32_t i = 0; i < count; ++i) {
        RenderContext* c = Context(i);
        c->requestedCapacity = RoundUp(commandBytes, 16);
        c->requestedFrameSize = RoundUp(itemBytes, 4);
    }
}

ShadowMapSystem::ShadowMapSystem(ShadowMapTargetPool* targetPool, ShadowMapStreams* streamSet, ShadowMapFilter* f)
    : pool(targetPool), streams(streamSet), filter(f)
{
    view = kMatrixIdentity;
    projection = kMatrixIdentity;
    viewProjection = kMatrixIdentity;
    if (streams != nullptr)
        for (uint32_t i = 0; i < streams->count; ++i)
            streams->Context(i)->Reset();
}

ShadowMapSystem::~ShadowMapSystem()
{
    std::free(orderBlock);
}

void ShadowMapSystem::SetViewCamera(const ShadowViewCamera& camera)
{
    for (uint32_t i = 0; i < usedStreams && streams != nullptr; ++i)
        streams->Context(i)->Reset();
    usedStreams = 0;
    Matrix44 transform;
    bQuatToMatrix(&transform, camera.rotation);
    transform.m[3][0] = camera.position.x;
    transform.m[3][1] = camera.position.y;
    transform.m[3][2] = camera.position.z;
    transform.m[3][3] = 1.0f;
    bMatrixInverseAffine(&view, transform);
    horizontalRadians = camera.horizontalDegrees * kDegreesToRadians;
    verticalRadians = camera.verticalDegrees * kDegreesToRadians;
    ShadowPerspective(&projection, horizontalRadians, verticalRadians, camera.nearDistance, camera.farDistance);
    bMatrixMultiply(&viewProjection, projection, view);
    cameraPosition = camera.position;
}

bool ShadowMapSystem::RecordLight(ShadowProjector* projector, uint32_t index, uint32_t casterBucket)
{
    if (streams == nullptr || usedStreams >= streams->count)
        return false;
    ShadowMapStream& stream = streams->streams[usedStreams];
    RenderContext* context = streams->Context(usedStreams);
    ShadowLightRecord& light = projector->lights[index];
    const ShadowTechniqueShape& technique = streams->technique;
    const float aspect = verticalRadians > 0.0f ? horizontalRadians / verticalRadians : 1.0f;
    stream.view.SetCamera(light.view, light.projection, horizontalRadians, aspect, light.nearDistance,
                          light.farDistance, 0.0f, 1);

    ShadowMapPoolEntry& entry = pool->entries[projector->poolEntry];
    RenderTargetSet* set = (technique.flags & kShadowCastersToExtra) != 0 ? &pool->extraSet : &entry.set;
    const ShadowSlotRect rect = ShadowSlotPixels(light.slot, pool->width);
    uint32_t clearFlags = 0;
    if ((technique.flags & kShadowClearColour) != 0)
        clearFlags |= kClearColourFlags;
    if ((technique.flags & kShadowClearDepth) != 0)
        clearFlags |= kClearDepthFlag;
    const float clearDepth = std::clamp(technique.clearDepth, 0.0f, 1.0f);
    AddFrameState(context, [&](RenderCommand* out, uint32_t room) { return WriteSetRenderTargetsCommand(set, out, room); });
    AddFrameState(context, [&](RenderCommand* out, uint32_t room) {
        return WriteViewportCommand(uint32_t(rect.left), uint32_t(rect.top), uint32_t(rect.side),
                                    uint32_t(rect.side), out, room);
    });
    AddFrameState(context, [&](RenderCommand* out, uint32_t room) {
        return WriteClearCommand(rect.left, rect.top, rect.side, rect.side, technique.clearColour, clearDepth, 0,
                                 clearFlags, out, room);
    });

    ShadowLightFrustum volume;
    BuildShadowLightFrustum(light.viewProjection, &volume);
    RenderRecordCollection* casters = stream.casters;
    uint32_t drawn = 0;
    if (casters != nullptr && casterBucket < casters->BucketCount()) {
        casters->Clear();
        casters->frustum = volume.frustum;
        ReferencePlane reference = light.reference;
        reference.viewer = cameraPosition;
        reference.projectionScale = projection.m[0][0];
        const uint32_t mask = 1u << casterBucket;
        if (casterQuery != nullptr)
            casterQuery(casterUser, casters, reference, mask);
        else
            WorldCasterQuery(casterUser, casters, reference, mask);
        const CQArray<RenderRecord>& records = casters->Bucket(uint8_t(casterBucket));
        for (uint32_t r = 0; r < records.Count(); ++r) {
            const auto* caster = static_cast<const ShadowCasterEntry*>(records[r].payload);
            if (caster == nullptr || caster->draw == nullptr || caster->draw->drawList == nullptr)
                continue;
            const ShadowCasterDraw& draw = *caster->draw;
            const auto& set = static_cast<const DrawList*>(draw.drawList)->set;
            const uint32_t depth = records[r].distance > 0.0f ? uint32_t(records[r].distance) : 0;
            const RenderCommand* extras[1] = {caster->overrideList};
            const uint32_t extraCount = caster->overrideList != nullptr ? 1 : 0;
            if (projector->drawWithMaterials != 0) {
                context->AddMaterialItems(&set, draw.matrixCommand, kFullFade, depth);
            } else {
                context->AddMeshPartsOfCommand(&set, draw.matrixCommand, nullptr, extras, extraCount, kFullFade,
                                               depth);
            }
            ++drawn;
        }
    }
    projector->LightRecorded(index, context);
    if (filter != nullptr)
        filter->Record(projector, index, context, this);
    stream.use = ShadowStreamUse{projector, index, set, rect, clearFlags, drawn};
    ++usedStreams;
    return true;
}

void ShadowMapSystem::RenderProjectors(ShadowProjector* const* projectors, uint32_t count, uint32_t casterBucket)
{
    if (pool == nullptr || projectors == nullptr || count == 0)
        return;
    if (count > orderCapacity) {
        // Pairs (twice, for the sort's second array), then the order and the key bytes.
        const size_t bytes = size_t(count) * (2 * sizeof(SortPair) + sizeof(uint32_t) + 2);
        void* block = std::realloc(orderBlock, bytes);
        if (block == nullptr)
            return;
        orderBlock = block;
        orderCapacity = count;
    }
    auto* pairs = static_cast<SortPair*>(orderBlock);
    auto* order = reinterpret_cast<uint32_t*>(pairs + 2 * size_t(orderCapacity));
    auto* lightCounts = reinterpret_cast<uint8_t*>(order + orderCapacity);
    uint8_t* shifts = lightCounts + orderCapacity;
    for (uint32_t i = 0; i < count; ++i) {
        lightCounts[i] = projectors[i]->lightCount;
        shifts[i] = projectors[i]->shift;
    }
    SortBuffer buffer{pairs, pairs + orderCapacity, orderCapacity, 0, 0};
    const uint32_t ordered = OrderShadowProjectors(lightCounts, shifts, count, &buffer, order);
    for (uint32_t i = 0; i < ordered; ++i)
        projectors[order[i]]->Allocate(pool, this);

    for (uint32_t e = 0; e < pool->entryCount; ++e) {
        for (uint32_t i = 0; i < count; ++i) {
            ShadowProjector* projector = projectors[i];
            if (projector->enabled == 0 || projector->poolEntry != int32_t(e) || projector->lights == nullptr)
                continue;
            for (uint32_t l = 0; l < projector->lightCount; ++l) {
                ShadowLightRecord& light = projector->lights[l];
                if (!light.Live())
                    continue;
                if (!RecordLight(projector, l, casterBucket)) {
                    // No stream is left: the cells of the lights not drawn would show whatever
                    // the target held, so they go back and those lights are lit without room.
                    for (uint32_t rest = l; rest < projector->lightCount; ++rest)
                        if (projector->lights[rest].Live())
                            ReleaseShadowSlot(&pool->entries[e].occupancy, &projector->lights[rest].slot);
                    break;
                }
            }
        }
    }
}

void ShadowMapSystem::Play()
{
    if (streams == nullptr)
        return;
    for (uint32_t i = 0; i < streams->count; ++i)
        streams->streams[i].view.Render();
}

void ShadowMapSystem::ReleaseSlots(ShadowProjector* const* projectors, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (projectors[i] != nullptr)
            projectors[i]->ReleaseSlots(pool);
}
