#include "game/player/trail.h"

#include "display/materials/material.h"
#include "display/resources/texture.h"
#include "display/materials/material_instance.h"
#include "display/resources/buffers.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "engine/core/camera_context.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/resources/small_resources.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int kStageSetUp = 2;
constexpr int kCullVisible = 1;
constexpr char kTrailVertexBufferName[] = "GameVB";
constexpr char kTrailIndexBufferName[] = "GameID";
constexpr int kTrailVertexKind = 0;  // the 36-byte position, normal, colour, uv vertex

template <class T>
T* FieldOf(CQEntityClass* record, const char* name, uint32_t typeHash, T* spare)
{
    if (record == nullptr)
        return spare;
    PropertyRef ref = PropertyRef::Init();
    if (record->FindProperty(HashName(name), &ref) == 0 || ref.address == nullptr || ref.indirect != 0 ||
        ref.type.typeHash != typeHash || ref.type.size < sizeof(T))
        return spare;
    return static_cast<T*>(ref.address);
}

// Key i0 + round((key i1 - key i0) x (f - i0)) over n keys at the age ratio.
struct KeyPick {
    int32_t i0;
    int32_t i1;
    float fraction;
};
// floor and ceil of a key position; the usual one, 0 to 5, without the library's calls, which
// cost more than the rest of a sample's work.
int32_t FloorOf(float f)
{
    if (f >= 0.0f && f < 1073741824.0f)
        return int32_t(f);
    return int32_t(std::floor(f));
}

int32_t CeilOf(float f)
{
    if (f >= 0.0f && f < 1073741824.0f) {
        const int32_t whole = int32_t(f);
        return float(whole) == f ? whole : whole + 1;
    }
    return int32_t(std::ceil(f));
}

// Inline: the rebuild picks keys twice a sample.
[[gnu::always_inline]] inline KeyPick PickKeys(int32_t n, float a)
{
    const float f = float(n - 1) * a;
    KeyPick k;
    k.i0 = FloorOf(f);
    k.i1 = std::clamp(CeilOf(f), 1, n - 1);
    k.i0 = std::clamp(k.i0, 0, n - 1);
    k.fraction = f - float(k.i0);
    return k;
}

// Halves away from zero, as lround; in double the half added, with the value's sign, is exact
// for every float, and the truncation then rounds away from zero without a branch.
int32_t RoundWhole(float v)
{
    if (v > -1073741824.0f && v < 1073741824.0f) {
        const double d = double(v);
        return int32_t(d + std::copysign(0.5, d));
    }
    return int32_t(std::lround(v));
}

} // namespace

// ---- fields ---------------------------------------------------------------------------------

int32_t TrailFields::ColourKeys() const
{
    return std::min<int32_t>(*colourCount, kTrailColourKeys);
}

int32_t TrailFields::WidthKeys() const
{
    return std::min<int32_t>(*sizeCount, kTrailWidthKeys);
}

TrailFields ResolveTrailFields(CQEntityClass* record, TrailSpareFields* s)
{
    TrailFields f;
    f.material = FieldOf(record, "m_Material", kTypeAsset, &s->material);
    f.texture = FieldOf(record, "m_Texture", kTypeAsset, &s->texture);
    f.lifeTime = FieldOf(record, "m_LifeTime", kTypeFloat, &s->lifeTime);
    f.autoDestruct = FieldOf(record, "m_AutoDestruct", kTypeUInt8, &s->autoDestruct);
    f.emit = FieldOf(record, "m_Emit", kTypeUInt8, &s->emit);
    f.emitTime = FieldOf(record, "m_EmissionDuration", kTypeFloat, &s->emitTime);
    f.uvLengthScale = FieldOf(record, "m_UVLengthScale", kTypeFloat, &s->uvLengthScale);
    f.alphaFactor = FieldOf(record, "m_AlphaFactor", kTypeFloat, &s->alphaFactor);
    f.colourCount = FieldOf(record, "m_ColorsCount", kTypeUInt8, &s->colourCount);
    static const char* const kColourNames[kTrailColourKeys] = {"m_Color1", "m_Color2", "m_Color3",
                                                              "m_Color4", "m_Color5", "m_Color6"};
    for (int32_t i = 0; i < kTrailColourKeys; ++i)
        f.colours[i] = FieldOf(record, kColourNames[i], kTypeColour, &s->colours[i]);
    f.sizeCount = FieldOf(record, "m_SizesCount", kTypeUInt8, &s->sizeCount);
    static const char* const kSizeNames[kTrailWidthKeys] = {"m_Size1", "m_Size2", "m_Size3", "m_Size4"};
    for (int32_t i = 0; i < kTrailWidthKeys; ++i)
        f.sizes[i] = FieldOf(record, kSizeNames[i], kTypeFloat, &s->sizes[i]);
    f.rebuildDistance = FieldOf(record, "m_RebuildDistance", kTypeUInt32, &s->rebuildDistance);
    f.rebuildTime = FieldOf(record, "m_RebuildTime", kTypeFloat, &s->rebuildTime);
    f.minDistance = FieldOf(record, "m_MinVertexDistance", kTypeFloat, &s->minDistance);
    f.maxDistance = FieldOf(record, "m_MaxVertexDistance", kTypeFloat, &s->maxDistance);
    f.maxAngle = FieldOf(record, "m_MaxAngle", kTypeFloat, &s->maxAngle);
    if (*f.colourCount > kTrailColourKeys || *f.sizeCount > kTrailWidthKeys)
        bkMessage("Trail: %u colour keys and %u width keys asked, %d and %d kept\n", unsigned(*f.colourCount),
                  unsigned(*f.sizeCount), int(f.ColourKeys()), int(f.WidthKeys()));
    return f;
}

// ---- the ring and the ribbon ----------------------------------------------------------------

CTrailSample& TrailRibbon::FromOldest(int32_t i)
{
    return samples[((head - count + i) % kTrailSamples + kTrailSamples) % kTrailSamples];
}

const CTrailSample& TrailRibbon::FromOldest(int32_t i) const
{
    return samples[((head - count + i) % kTrailSamples + kTrailSamples) % kTrailSamples];
}

float TrailRibbon::TurnAngle() const
{
    if (count < 3)
        return 0.0f;
    const Vector3& a = FromOldest(count - 3).position;
    const Vector3& b = FromOldest(count - 2).position;
    const Vector3& c = FromOldest(count - 1).position;
    const Vector3 u = bVectorSub(b, a, 0.0f);
    const Vector3 v = bVectorSub(c, b, 0.0f);
    const float lu = bVectorLength(u);
    const float lv = bVectorLength(v);
    if (lu == 0.0f || lv == 0.0f)
        return 0.0f;
    const float cosine = std::clamp(bVector3Dot(u, v) / (lu * lv), -1.0f, 1.0f);
    return std::acos(cosine);
}

void TrailRibbon::AddSample(const Vector3& p, float now)
{
    if (count == kTrailSamples) {
        Newest().position = p;
        Newest().time = now;
        return;
    }
    samples[head] = CTrailSample{now, p, 0};
    head = (head + 1) % kTrailSamples;
    ++count;
    lastEmitted = p;
}

void TrailRibbon::Sample(const Vector3& p, float now, const TrailFields& f)
{
    const float d = bVectorDistance(lastEmitted, p);
    if (d <= *f.minDistance) {
        if (count > 0) {
            Newest().position = p;
            Newest().time = now;
        }
        return;
    }
    if (count < 3 || d > *f.maxDistance || TurnAngle() > *f.maxAngle * kPi / 180.0f) {
        AddSample(p, now);
        return;
    }
    Newest().position = p;
    Newest().time = now;
}

void TrailRibbon::MarkBreak()
{
    if (count > 0)
        Newest().broken = 1;
}

void TrailRibbon::Expire(float now, float lifeTime)
{
    while (count > 0 && now - FromOldest(0).time >= lifeTime)
        --count;
}

void TrailRibbon::Rebuild(float now, const Vector3& c, const TrailFields& f)
{
    vertexCount = 0;
    indexCount = 0;
    if (count < 2)
        return;
    const int32_t n = count;
    // The walk from the oldest sample: ring slots in order, and each sample's distance from the
    // one before, measured once for the total and the running length alike.
    const int32_t first = ((head - n) % kTrailSamples + kTrailSamples) % kTrailSamples;
    auto at = [&](int32_t k) -> const CTrailSample& {
        const int32_t slot = first + k;
        return samples[slot >= kTrailSamples ? slot - kTrailSamples : slot];
    };
    const int32_t mode = textureMode;
    // Modes 1 and 2 need the whole length first; mode 0 measures each joined gap on the way,
    // where the running length adds the same gaps in the same order as the total.
    const bool lengthFirst = mode == 1 || mode == 2;
    float gaps[kTrailSamples];
    gaps[0] = 0.0f;
    float total = 0.0f;
    for (int32_t i = 1; lengthFirst && i < n; ++i) {
        const CTrailSample& before = at(i - 1);
        gaps[i] = std::sqrt(bVectorDistanceSquared(before.position, at(i).position));
        if (!before.broken)
            total += gaps[i];
    }

    // Everything the walk reads but never writes, read once: the vertex stores could otherwise
    // alias the record's fields and the counts, and each sample would load them again.
    const int32_t colourKeys = f.ColourKeys();
    const int32_t widthKeys = f.WidthKeys();
    const float lifeTime = *f.lifeTime;
    const float alphaFactor = *f.alphaFactor;
    const float uvScale = *f.uvLengthScale;
    const float unit = lengthUnit;
    uint8_t keys[kTrailColourKeys][4] = {};
    for (int32_t i = 0; i < colourKeys; ++i)
        std::memcpy(keys[i], *f.colours[i], 4);
    float sizes[kTrailWidthKeys] = {};
    for (int32_t i = 0; i < widthKeys; ++i)
        sizes[i] = *f.sizes[i];
    const float cx = c.x, cy = c.y, cz = c.z;

    // Colour and width depend on the age ratio alone: a sample whose ratio has the same bits as
    // the one before takes its colour and width.
    int channels[4] = {0, 0, 0, 0};
    uint32_t colour = 0;
    float w = 1.0f;
    uint32_t lastRatio = 0;
    bool haveRatio = false;
    int lastChannels[4] = {-1, -1, -1, -1};
    int lastAlphaIn = -1;
    int lastAlphaOut = 0;
    if (colourKeys < 2) {
        for (int ch = 0; ch < 4; ++ch)
            channels[ch] = colourKeys == 1 ? keys[0][ch] : 0;
        channels[3] = uint8_t(RoundWhole(float(channels[3]) * alphaFactor));
        colour = bdPackColour7(channels[0], channels[1], channels[2], channels[3]);
    }

    TrailVertex* out = vertices;
    uint16_t* idx = indices;
    float r = 0.0f;
    const CTrailSample* previous = nullptr;
    for (int32_t k = 0; k < n; ++k) {
        const CTrailSample& s = at(k);
        const float age = now - s.time;
        const float a = lifeTime > 0.0f ? std::min(age / lifeTime, 1.0f) : 1.0f;
        uint32_t ratio = 0;
        std::memcpy(&ratio, &a, sizeof ratio);
        if (!haveRatio || ratio != lastRatio) {
            haveRatio = true;
            lastRatio = ratio;
            if (colourKeys >= 2) {
                const KeyPick pick = PickKeys(colourKeys, a);
                const uint8_t* k0 = keys[pick.i0];
                const uint8_t* k1 = keys[pick.i1];
                for (int ch = 0; ch < 4; ++ch)
                    channels[ch] = k0[ch] + RoundWhole(float(int(k1[ch]) - int(k0[ch])) * pick.fraction);
                // The alpha scaled is a function of the alpha alone: kept while that stays.
                if (channels[3] != lastAlphaIn) {
                    lastAlphaIn = channels[3];
                    lastAlphaOut = uint8_t(RoundWhole(float(channels[3]) * alphaFactor));
                }
                channels[3] = lastAlphaOut;
                // Neighbouring samples mostly share their colour: it is packed again only when it changes.
                if (channels[0] != lastChannels[0] || channels[1] != lastChannels[1] ||
                    channels[2] != lastChannels[2] || channels[3] != lastChannels[3]) {
                    colour = bdPackColour7(channels[0], channels[1], channels[2], channels[3]);
                    std::memcpy(lastChannels, channels, sizeof channels);
                }
            }
            if (widthKeys >= 2) {
                const KeyPick pick = PickKeys(widthKeys, a);
                w = sizes[pick.i0] + (sizes[pick.i1] - sizes[pick.i0]) * pick.fraction;
            }
        }
        // The first sample takes the second's direction.
        const Vector3& from = k == 0 ? s.position : previous->position;
        const Vector3& to = k == 0 ? at(1).position : s.position;
        const float tx = from.x - to.x, ty = from.y - to.y, tz = from.z - to.z;
        const float sx = ty * cz - tz * cy;
        const float sy = tz * cx - tx * cz;
        const float sz = tx * cy - ty * cx;
        const float crossLength = std::sqrt(sx * sx + sy * sy + sz * sz);
        float ox = 0.0f, oy = 0.0f, oz = 0.0f;
        if (crossLength > 0.0f) {
            const float scale = w / 2.0f / crossLength;
            ox = sx * scale;
            oy = sy * scale;
            oz = sz * scale;
        }
        const bool joined = k > 0 && !previous->broken;
        if (joined)
            r += lengthFirst ? gaps[k] : std::sqrt(tx * tx + ty * ty + tz * tz);
        float u = 0.0f;
        if (mode == 0)
            u = uvScale * r;
        else if (mode == 1)
            u = total != 0.0f ? 1.0f - r / total : 0.0f;
        else if (mode == 2)
            u = unit > 0.0f ? (total - r) / unit : 0.0f;
        const Vector3& p = s.position;
        out[0] = TrailVertex{p.x + ox, p.y + oy, p.z + oz, 0.0f, 0.0f, 0.0f, colour, u, 0.0f};
        out[1] = TrailVertex{p.x - ox, p.y - oy, p.z - oz, 0.0f, 0.0f, 0.0f, colour, u, 1.0f};
        out += 2;
        if (joined) {
            const uint16_t b = uint16_t(2 * k);
            idx[0] = uint16_t(b - 2);
            idx[1] = uint16_t(b - 1);
            idx[2] = b;
            idx[3] = uint16_t(b + 1);
            idx[4] = b;
            idx[5] = uint16_t(b - 1);
            idx += 6;
        }
        previous = &s;
    }
    totalLength = lengthFirst ? total : r;
    vertexCount = int32_t(out - vertices);
    indexCount = int32_t(idx - indices);
}

// ---- the behaviour --------------------------------------------------------------------------

CTrail::CTrail(CQWorldNode* node) : CWendralProp(node)
{
    ribbon = new (std::nothrow) TrailRibbon();
    fields = ResolveTrailFields(nullptr, &spare);
    drawMatrix = kMatrixIdentity;
    flags |= kCallbackSubmitRender | kCallbackCullTest;
}

CTrail::~CTrail()
{
    ReleaseDrawing();
    delete ribbon;
}

uint32_t CTrail::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CTrail::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

int CTrail::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    if (stage != kStageSetUp)
        return result;
    fields = ResolveTrailFields(GetEntityInstance(true), &spare);
    followed = node;
    CQWorldNode* parent = node != nullptr && !node->IsNone() ? node->Parent().Resolve() : nullptr;
    if (parent != nullptr && !parent->IsNone()) {
        followed = parent;
        if (ribbon != nullptr && parent->TransformField() != nullptr)
            ribbon->lastEmitted = parent->TransformField()->position;
    }
    // The samples are the followed node's world positions, so they are drawn as they are.
    drawMatrix = kMatrixIdentity;
    return result;
}

void CTrail::ReleaseDrawing()
{
    for (int32_t i = 0; i < kTrailBufferPairs; ++i) {
        if (vertexBuffers[i] != nullptr)
            bkReleaseResource(&vertexBuffers[i]->header);
        if (indexBuffers[i] != nullptr)
            bkReleaseResource(&indexBuffers[i]->header);
        vertexBuffers[i] = nullptr;
        indexBuffers[i] = nullptr;
    }
    if (materialInstance != nullptr)
        bdDeleteMaterialInstance(materialInstance);
    materialInstance = nullptr;
    pairIndexCount = 0;
}

void CTrail::OnStageReset(int stage)
{
    ReleaseDrawing();
    CWendralProp::OnStageReset(stage);
}

void CTrail::Clear()
{
    if (ribbon != nullptr)
        ribbon->Clear();
    forceRebuild = 1;
}

void CTrail::OnSectorRefresh()
{
    Update(float(g_elapsedGameTime), timedelta);
}

void CTrail::Update(float now, float dt)
{
    if (ribbon == nullptr || node == nullptr || node->IsNone() || node->Sector() == nullptr ||
        g_currentCamera == nullptr)
        return;
    if (*fields.emit && *fields.emitTime != 0.0f) {
        *fields.emitTime -= dt;
        *fields.emit = *fields.emitTime > 0.0f ? 1 : 0;
    }
    const bool emitting = *fields.emit != 0;
    if (!emitting && ribbon->count == 0 && *fields.autoDestruct) {
        node->QueueDelete();
        return;
    }
    const bool forced = forceRebuild != 0;
    forceRebuild = 0;
    CQWorldNode* source = followed != nullptr ? followed : node;
    const Transform* t = source->TransformField();
    if (emitting && t != nullptr) {
        Vector3 p = t->position;
        p.w = 1.0f;
        ribbon->Sample(p, now, fields);
    }
    if (wasEmitting && !emitting)
        ribbon->MarkBreak();
    wasEmitting = emitting ? 1 : 0;
    if (ribbon->count >= 2) {
        Vector4 ends[2] = {ribbon->FromOldest(0).position, ribbon->Newest().position};
        ends[0].w = ends[1].w = 1.0f;
        Vector4 projected[2];
        bdProjectPoints(projected, ends, 2);
        float moved = 0.0f;
        for (int i = 0; i < 2; ++i)
            moved += std::hypot(projected[i].x - projectedEnds[i].x, projected[i].y - projectedEnds[i].y);
        if (moved > float(*fields.rebuildDistance) || now - lastRebuildTime > *fields.rebuildTime) {
            projectedEnds[0] = projected[0];
            projectedEnds[1] = projected[1];
        } else if (!forced) {
            return;
        }
    }
    lastRebuildTime = now;
    ribbon->Expire(now, *fields.lifeTime);
    const Matrix44& camera = bdGetCameraOrientation();
    const Vector3 view = bVectorNormalised(Vector3{-camera.m[2][0], -camera.m[2][1], -camera.m[2][2], 0.0f});
    ribbon->Rebuild(now, view, fields);
    // An emptied ribbon is uploaded too: otherwise the pair in use would go on drawing the
    // ribbon from before a clear or the last expiry.
    if (ribbon->vertexCount > 0 || pairIndexCount > 0)
        rebuilt = 1;
}

int CTrail::CullTest(void* view, int, int)
{
    const auto* frustum = static_cast<const Frustum*>(view);
    NodeRenderItem* info = node != nullptr && !node->IsNone() ? node->RenderItem() : nullptr;
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (frustum != nullptr && info != nullptr && t != nullptr)
        info->viewDepth = bVectorDistanceSquared(frustum->eye, t->position);
    return kCullVisible;
}

void CTrail::BeginMaterialPass(bdMaterialInstance* instance)
{
    auto* texture = static_cast<CQTextureResource*>(fields.texture->handle);
    const bool loaded = texture != nullptr && texture->IsBound() && texture->GetTexture() != nullptr;
    const bdMaterialValue value = loaded ? reinterpret_cast<uintptr_t>(texture->GetTexture()) : 0;
    bdBeginMaterialInstancePass(instance, 0, loaded ? &value : nullptr, loaded ? 1 : 0);
}

void CTrail::SubmitRender()
{
    if (node == nullptr || node->IsNone() || node->Sector() == nullptr || ribbon == nullptr)
        return;
    auto* resource = static_cast<CQMaterialResource*>(fields.material->handle);
    bdMaterial* material = resource != nullptr && resource->IsBound() ? resource->GetMaterial() : nullptr;
    if (materialInstance == nullptr && material != nullptr)
        materialInstance = bdCreateMaterialInstance(material);
    for (int32_t i = 0; i < kTrailBufferPairs; ++i) {
        if (vertexBuffers[i] == nullptr &&
            bdCreateVertexBuffer(kTrailVertexBufferName, &vertexBuffers[i], kTrailVertices, kTrailVertexKind, 0,
                                 nullptr, 0, 0) == 0)
            vertexBuffers[i] = nullptr;
        if (indexBuffers[i] == nullptr &&
            bdCreateIndexBuffer(kTrailIndexBufferName, &indexBuffers[i], kTrailIndices, 0, nullptr) == 0)
            indexBuffers[i] = nullptr;
    }
    if (rebuilt) {
        rebuilt = 0;
        pairInUse = (pairInUse + 1) % kTrailBufferPairs;
        pairIndexCount = 0;
        if (vertexBuffers[pairInUse] != nullptr && indexBuffers[pairInUse] != nullptr) {
            bdFillVertexBuffer(vertexBuffers[pairInUse], ribbon->vertices,
                               uint32_t(ribbon->vertexCount) * uint32_t(sizeof(TrailVertex)));
            bdFillIndexBuffer(indexBuffers[pairInUse], ribbon->indices,
                              uint32_t(ribbon->indexCount) * uint32_t(sizeof(uint16_t)));
            pairIndexCount = ribbon->indexCount;
        }
    }
    bdSetObjectMatrix(drawMatrix);
    const bool began = material != nullptr && bdBeginMaterial(material, materialInstance, 0) != 0;
    if (node->ApplyRenderStateOverride() == 0) {
        bdSetRenderState(kRsDepthWrite, 0, 0);
        bdSetRenderState(kRsDepthCompare, 3, 0);
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsAlphaBlend, 1, 0);
        bdSetRenderState(kRsBlendMode, 0, 0);
    }
    if (pairIndexCount > 0) {
        if (began && materialInstance != nullptr) {
            BeginMaterialPass(materialInstance);
        } else {
            auto* texture = static_cast<CQTextureResource*>(fields.texture->handle);
            bdSetTexture(0, texture != nullptr && texture->IsBound() ? static_cast<bdTexture*>(texture->GetTexture())
                                                                      : nullptr);
        }
        bdSetRenderMode(kRenderMode3D, 0);
        bdDrawIndexedVertexBuffer(kPrimitiveTriangles, indexBuffers[pairInUse], 0, pairIndexCount,
                                  vertexBuffers[pairInUse]);
        if (began && materialInstance != nullptr)
            bdEndMaterialInstancePass(materialInstance, 0);
    }
    if (began)
        bdEndMaterial(material, materialInstance, 1, 0);
    CWendralProp::SubmitRender();
}
