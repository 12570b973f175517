#include "engine/behaviours/decal_system.h"

#include "display/materials/material.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/vertex/vertex_format.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/frame_loop.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/resource_manager.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

constexpr char kDecalBufferName[] = "_decal";
constexpr int kMinimumVerticesPerDecal = 5;
constexpr int kQuadSlots = 6;
constexpr int kTriangleSlots = 5;
constexpr int kRegisterByPackage = 2;
constexpr uint32_t kDecalCallbacks = 0x1 | 0x10;  // sector update and the draw
constexpr float kScreenWidth = 640.0f;
constexpr float kScreenHeight = 480.0f;

const AllocParams kDecalBlockParams = {nullptr, "CQBehaviourDecalSystem:", 0, 0, 0, nullptr};
const AllocParams kDecalBufferParams = {nullptr, "CQBehaviourDecalSystem: VB", 0x2, 0, 0, nullptr};

Vector3 Sub(const Vector3& a, const Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 1.0f};
}
Vector3 Add(const Vector3& a, const Vector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, 1.0f};
}
Vector3 Scaled(const Vector3& a, float s)
{
    return {a.x * s, a.y * s, a.z * s, 1.0f};
}

void ReadFloat3(const uint8_t* at, Vector3* out)
{
    float f[3];
    std::memcpy(f, at, sizeof f);
    *out = {f[0], f[1], f[2], 1.0f};
}
void WriteFloat3(uint8_t* at, const Vector3& v)
{
    const float f[3] = {v.x, v.y, v.z};
    std::memcpy(at, f, sizeof f);
}
void WriteFloat2(uint8_t* at, float u, float v)
{
    const float f[2] = {u, v};
    std::memcpy(at, f, sizeof f);
}

int ClampCapacity(int value, int most, const char* field)
{
    if (value < 0 || value > most) {
        bkMessage("CQBehaviourDecalSystem: %s %d is outside 0 to %d; %d taken\n", field, value, most,
                  value < 0 ? 0 : most);
        return value < 0 ? 0 : most;
    }
    return value;
}

}  // namespace

size_t DecalTableBlockBytes(int tableSize, int vertexCapacity, int attachCapacity, int facingCapacity)
{
    // Slot table first (2-byte entries); each later table starts at its record's alignment.
    auto align = [](size_t at, size_t to) { return (at + to - 1) / to * to; };
    size_t at = size_t(vertexCapacity) * sizeof(int16_t);
    at = align(at, alignof(DecalRecord)) + size_t(tableSize) * sizeof(DecalRecord);
    if (attachCapacity > 0)
        at = align(at, alignof(DecalAttachRecord)) + size_t(attachCapacity) * sizeof(DecalAttachRecord);
    if (facingCapacity > 0)
        at = align(at, alignof(DecalFacingRecord)) + size_t(facingCapacity) * sizeof(DecalFacingRecord);
    return at;
}

DecalSystemResource::DecalSystemResource(CQBehaviourDecalSystem* owner)
    : CQResource(0, uint32_t(0), kResourceTypeDecalSystem), system(owner)
{
    flags |= kResRunTime;
}

int DecalSystemResource::Fixup(Package*)
{
    bdTexture* found = system->textureNameHash != 0 ? bdFindTextureResource(system->textureNameHash) : nullptr;
    system->texture = found != nullptr ? found : bdGetWhiteTexture();
    system->material = system->materialNameHash != 0
                           ? reinterpret_cast<bdMaterial*>(
                                 bkFindResource(system->materialNameHash, kResourceTypeMaterial, bkGetLanguage()))
                           : nullptr;
    return 1;
}

void DecalSystemResource::Unload()
{
    system->texture = nullptr;
    system->material = nullptr;
}

CQBehaviourDecalSystem::CQBehaviourDecalSystem(CQWorldNode* owningNode)
    : CQBehaviour(owningNode, kBehaviourKindDecalSystem), resource(this)
{
    // Node flags 0x4000 and 0x80 set, 0x40 cleared: the draw callbacks come from the decals.
    SetCallbackFlags(0x4000 | 0x80, 0x4000 | 0x80 | 0x40, 1, 0, 0);
}

CQBehaviourDecalSystem::~CQBehaviourDecalSystem()
{
    if ((resource.flags & kResRegistered) != 0 && resourceNameHash != 0 && g_resourceManager != nullptr)
        g_resourceManager->UnregisterResource(&resource);
    ReleaseTables();
}

uint32_t CQBehaviourDecalSystem::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourDecalSystem::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourDecalSystem::SetFacingInterval(int frames, const char* caller)
{
    // The countdown runs modulo the interval: it is at least one frame.
    if (frames < 1) {
        bkMessage("%s: a facing interval of %d frames; 1 taken\n", caller, frames);
        frames = 1;
    }
    facingInterval = frames;
}

void CQBehaviourDecalSystem::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    vertexCapacity = reader.ReadInt();
    decalCapacity = reader.ReadInt();
    attachCapacity = reader.ReadInt();
    textureNameHash = reader.ReadHash();
    resourceNameHash = uint32_t(reader.ReadInt());
    materialNameHash = reader.ReadHash();
    vertexFormat = reader.ReadInt();
    verticesPerDecal = uint8_t(reader.ReadInt());
    secondCount = uint8_t(reader.ReadInt());
    depthOffset = reader.ReadFiniteFloat(0.0f, "CQBehaviourDecalSystem::ReadData", 0, "depth offset");
    facingCapacity = reader.ReadInt();
    const int rate = reader.ReadInt();
    SetFacingInterval(rate > 0 && rate <= 60 ? 60 / rate : 0, "CQBehaviourDecalSystem::ReadData");
    const float angle = reader.ReadFiniteFloat(0.0f, "CQBehaviourDecalSystem::ReadData", 0, "facing angle");
    facingConeCosine = std::cos(angle * (kPi / 180.0f));
    facingDistance = reader.ReadFiniteFloat(0.0f, "CQBehaviourDecalSystem::ReadData", 0, "facing distance");
    if (reader.ReadInt() != 0)
        systemFlags |= kDecalSystemRecycle;
    else
        systemFlags &= ~kDecalSystemRecycle;
    BuildBuffers();
}

void CQBehaviourDecalSystem::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const DecalSystemSettings& s = static_cast<const DecalSystemCreationRecord*>(record)->settings;
    vertexCapacity = s.vertexCapacity;
    decalCapacity = s.decalCapacity;
    attachCapacity = s.attachCapacity;
    facingCapacity = s.facingCapacity;
    verticesPerDecal = s.verticesPerDecal;
    secondCount = s.secondCount;
    resourceNameHash = s.resourceNameHash;
    textureNameHash = s.textureNameHash;
    materialNameHash = s.materialNameHash;
    depthOffset = std::isfinite(s.depthOffset) ? s.depthOffset : 0.0f;
    if ((s.recycle & 1) != 0)
        systemFlags |= kDecalSystemRecycle;
    else
        systemFlags &= ~kDecalSystemRecycle;
    SetFacingInterval(s.facingInterval, "CQBehaviourDecalSystem::ReadEntityData");
    facingConeCosine = std::cos(s.facingAngleDegrees * (kPi / 180.0f));
    facingDistance = s.facingDistance;
    vertexFormat = s.vertexFormat;
    BuildBuffers();
}

void CQBehaviourDecalSystem::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
    // The texture is there once the sector's packages are: a system that never registers
    // still draws with it.
    resource.Fixup(nullptr);
    if (resourceNameHash == 0)
        return;
    resource.nameHash = resourceNameHash;
    resource.flags |= kResNamedByHash;
    CQResource::Register(&resource, 0, uint32_t(sectorPackage), kRegisterByPackage, 0, 0);
}

void CQBehaviourDecalSystem::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                    const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    auto* copy = static_cast<CQBehaviourDecalSystem*>(target);
    copy->vertexCapacity = vertexCapacity;
    copy->decalCapacity = decalCapacity;
    copy->attachCapacity = attachCapacity;
    copy->facingCapacity = facingCapacity;
    copy->verticesPerDecal = verticesPerDecal;
    copy->secondCount = secondCount;
    copy->resourceNameHash = resourceNameHash;
    copy->textureNameHash = textureNameHash;
    copy->materialNameHash = materialNameHash;
    copy->depthOffset = depthOffset;
    copy->facingInterval = facingInterval;
    copy->facingConeCosine = facingConeCosine;
    copy->facingDistance = facingDistance;
    copy->systemFlags = systemFlags;
    copy->vertexFormat = vertexFormat;
    copy->BuildBuffers();
}

void CQBehaviourDecalSystem::ReleaseTables()
{
    if (block != nullptr)
        bkFree(block, 0);
    block = nullptr;
    slots = nullptr;
    decals = nullptr;
    attaches = nullptr;
    facings = nullptr;
    while (lockCount > 0)
        UnlockVertices();
    if (vertexBuffer != nullptr)
        bkReleaseResource(&vertexBuffer->header);
    vertexBuffer = nullptr;
    decalCount = attachCount = facingCount = usedVertices = 0;
    highestUsed = lowestFree = 0;
    oldest = nullptr;
}

int CQBehaviourDecalSystem::BuildBuffers()
{
    ReleaseTables();
    verticesPerDecal = uint8_t(std::max<int>(verticesPerDecal, kMinimumVerticesPerDecal));
    secondCount = uint8_t(std::max<int>(secondCount, kMinimumVerticesPerDecal));
    vertexCapacity = ClampCapacity(vertexCapacity, kDecalMaxVertices, "vertex capacity");
    decalCapacity = ClampCapacity(decalCapacity, kDecalMaxVertices, "decal capacity");
    attachCapacity = ClampCapacity(attachCapacity, kDecalMaxVertices, "attach capacity");
    facingCapacity = ClampCapacity(facingCapacity, kDecalMaxVertices, "facing capacity");
    tableSize = vertexCapacity / verticesPerDecal;
    decalCapacity = std::min(tableSize, decalCapacity);
    attachCapacity = std::min(decalCapacity, attachCapacity);
    facingCapacity = std::min(decalCapacity, facingCapacity);

    stride = bdGetVertexFormatStride(vertexFormat);
    int position = -1, normal = -1, texCoord = -1, colour = -1, texCoord1 = -1;
    bdGetVertexFormatInfo(vertexFormat, &position, &normal, &texCoord, &colour, &texCoord1, nullptr, nullptr);
    positionOffset = position;
    normalOffset = normal;
    texCoordOffset = texCoord;
    colourOffset = colour;
    tangentOffset = vertexFormat == kDecalTangentFormat ? texCoord1 : -1;
    if (stride <= 0 || positionOffset < 0) {
        bkMessage("CQBehaviourDecalSystem: vertex format %d has no positions; no decals\n", vertexFormat);
        vertexCapacity = decalCapacity = attachCapacity = facingCapacity = tableSize = 0;
        return 0;
    }
    if (vertexCapacity == 0)
        return 0;

    // One copy kept across frames: decals stay in the buffer while new ones are written.
    if (bdCreateVertexBuffer(kDecalBufferName, &vertexBuffer, uint32_t(vertexCapacity), vertexFormat,
                             kVertexBufferSingle | kVertexBufferDynamic, &kDecalBufferParams, 0, 0) == 0)
        vertexBuffer = nullptr;

    const size_t bytes = DecalTableBlockBytes(tableSize, vertexCapacity, attachCapacity, facingCapacity);
    block = bkAlloc(bytes, &kDecalBlockParams, kAllocKindRaw, alignof(DecalFacingRecord), __FILE__, __LINE__);
    if (block == nullptr) {
        bkMessage("CQBehaviourDecalSystem: no room for the tables of %d vertices\n", vertexCapacity);
        vertexCapacity = decalCapacity = attachCapacity = facingCapacity = tableSize = 0;
        return 0;
    }
    auto align = [](size_t at, size_t to) { return (at + to - 1) / to * to; };
    auto* base = static_cast<uint8_t*>(block);
    slots = reinterpret_cast<int16_t*>(base);
    size_t at = align(size_t(vertexCapacity) * sizeof(int16_t), alignof(DecalRecord));
    decals = reinterpret_cast<DecalRecord*>(base + at);
    at += size_t(tableSize) * sizeof(DecalRecord);
    if (attachCapacity > 0) {
        at = align(at, alignof(DecalAttachRecord));
        attaches = reinterpret_cast<DecalAttachRecord*>(base + at);
        at += size_t(attachCapacity) * sizeof(DecalAttachRecord);
    }
    if (facingCapacity > 0) {
        at = align(at, alignof(DecalFacingRecord));
        facings = reinterpret_cast<DecalFacingRecord*>(base + at);
    }
    for (int i = 0; i < vertexCapacity; ++i)
        slots[i] = int16_t(vertexCapacity - i);
    std::memset(decals, 0, size_t(tableSize) * sizeof(DecalRecord));
    for (int i = 0; i < attachCapacity; ++i)
        attaches[i].inUse = 0;
    for (int i = 0; i < facingCapacity; ++i)
        facings[i].inUse = 0;
    return 1;
}

uint8_t* CQBehaviourDecalSystem::LockVertices()
{
    if (vertexBuffer == nullptr)
        return nullptr;
    if (lockCount == 0) {
        // Runs a draw may still read are rewritten only where the decal changed; no wait for it.
        locked = static_cast<uint8_t*>(bdVertexBufferLock(vertexBuffer, kBufferLockNoOverwrite));
        if (locked == nullptr)
            return nullptr;
    }
    ++lockCount;
    return locked;
}

void CQBehaviourDecalSystem::UnlockVertices()
{
    if (lockCount <= 0)
        return;
    if (--lockCount == 0) {
        bdVertexBufferUnlock(vertexBuffer);
        locked = nullptr;
    }
}

void CQBehaviourDecalSystem::CheckCallbacks()
{
    const uint32_t on = decalCount > 0 ? kDecalCallbacks : 0;
    SetCallbackFlags(on, kDecalCallbacks, 1, 0, 0);
}

int CQBehaviourDecalSystem::AllocateRun(int n)
{
    if (slots == nullptr || n <= 0 || n > vertexCapacity)
        return -1;
    if (decalCount >= decalCapacity) {
        if ((systemFlags & kDecalSystemRecycle) == 0 || !Recycle(kDecalRecycleAny))
            return -1;
    }
    auto fit = [&]() {
        for (int at = lowestFree; at < vertexCapacity;) {
            const int e = slots[at];
            if (e >= n)
                return at;
            at += e > 0 ? e : -e;
        }
        return -1;
    };
    int s = fit();
    // A freed run need not be long enough: the oldest go one by one until a run fits.
    while (s < 0 && (systemFlags & kDecalSystemRecycle) != 0 && Recycle(kDecalRecycleAny))
        s = fit();
    if (s < 0)
        return -1;
    for (int i = 0; i < n; ++i)
        slots[s + i] = int16_t(-(n - i));
    if (s + n < vertexCapacity && slots[s + n] == 1) {
        if (uint8_t* base = LockVertices()) {
            std::memmove(VertexAt(base, s + n), VertexAt(base, s + n - 1), size_t(stride));
            UnlockVertices();
        }
    }
    highestUsed = decalCount == 0 ? s + n - 1 : std::max(highestUsed, s + n - 1);
    if (lowestFree == s)
        lowestFree = s + n;
    const bool first = decalCount == 0;
    ++decalCount;
    usedVertices += n;
    if (first)
        CheckCallbacks();
    return s;
}

void CQBehaviourDecalSystem::FreeRun(int s, int c)
{
    const int after = s + c;
    const int f = after < vertexCapacity && slots[after] > 0 ? slots[after] : 0;
    for (int i = 0; i < c; ++i)
        slots[s + i] = int16_t(c + f - i);
    if (uint8_t* base = LockVertices()) {
        const int cleared = c + (f > 0 ? 1 : 0);
        std::memset(VertexAt(base, s), 0, size_t(cleared) * size_t(stride));
        UnlockVertices();
    }
    for (int j = s - 1; j >= 0 && slots[j] > 0; --j)
        slots[j] = int16_t(slots[j + 1] + 1);
    --decalCount;
    if (s + c - 1 >= highestUsed) {
        highestUsed = 0;
        for (int j = s - 1; j >= 0; --j) {
            if (slots[j] < 0) {
                highestUsed = j;
                break;
            }
        }
    }
    lowestFree = std::min(lowestFree, s);
    usedVertices -= c;
}

void CQBehaviourDecalSystem::RemoveDecal(DecalRecord* decal)
{
    if (decal == nullptr || (decal->flags & kDecalInUse) == 0)
        return;
    decal->flags &= uint8_t(~kDecalInUse);
    if (decal->owner != nullptr)
        *decal->owner = nullptr;
    decal->owner = nullptr;
    FreeRun(decal->firstVertex, decal->vertexCount);
    if ((decal->flags & kDecalAttached) != 0 && decal->attachment != nullptr) {
        static_cast<DecalAttachRecord*>(decal->attachment)->inUse = 0;
        --attachCount;
    } else if ((decal->flags & kDecalFacing) != 0 && decal->attachment != nullptr) {
        static_cast<DecalFacingRecord*>(decal->attachment)->inUse = 0;
        --facingCount;
    }
    decal->attachment = nullptr;
    decal->flags &= uint8_t(~(kDecalAttached | kDecalFacing));
    if (oldest == decal)
        oldest = nullptr;
}

bool CQBehaviourDecalSystem::Recycle(int kind)
{
    DecalRecord* found = nullptr;
    if (kind == kDecalRecycleAny && oldest != nullptr && (oldest->flags & kDecalInUse) != 0 &&
        (oldest->flags & (kDecalPermanent | kDecalSkipAgeing)) == 0)
        found = oldest;
    if (found == nullptr) {
        float least = FLT_MAX;
        for (int i = 0; i < tableSize; ++i) {
            DecalRecord& d = decals[i];
            if ((d.flags & kDecalInUse) == 0 || (d.flags & (kDecalPermanent | kDecalSkipAgeing)) != 0)
                continue;
            bool matches = true;
            if (kind == kDecalRecyclePlain)
                matches = (d.flags & (kDecalAttached | kDecalFacing)) == 0;
            else if (kind == kDecalRecycleAttached)
                matches = (d.flags & kDecalAttached) != 0;
            else if (kind == kDecalRecycleFacing)
                matches = (d.flags & kDecalFacing) != 0;
            if (matches && (found == nullptr || d.lifetime < least)) {
                found = &d;
                least = d.lifetime;
            }
        }
    }
    if (found == nullptr)
        return false;
    RemoveDecal(found);
    return true;
}

DecalRecord* CQBehaviourDecalSystem::TakeRecord(int first, int count, float lifetime)
{
    // A run's record is any free one: runs of different lengths share no index arithmetic.
    for (int i = 0; i < tableSize; ++i) {
        DecalRecord& d = decals[i];
        if ((d.flags & kDecalInUse) != 0)
            continue;
        d.firstVertex = uint16_t(first);
        d.vertexCount = uint8_t(count);
        d.flags = uint8_t(kDecalInUse | (lifetime == FLT_MAX ? kDecalPermanent : 0));
        d.lifetime = lifetime;
        d.attachment = nullptr;
        d.owner = nullptr;
        return &d;
    }
    return nullptr;
}

DecalRecord* CQBehaviourDecalSystem::AddRun(int n, float lifetime)
{
    const int s = AllocateRun(n);
    if (s < 0)
        return nullptr;
    DecalRecord* decal = TakeRecord(s, n, lifetime);
    if (decal == nullptr) {
        // Cannot happen while the decal count stays below the table size; stay consistent.
        FreeRun(s, n);
        return nullptr;
    }
    return decal;
}

void CQBehaviourDecalSystem::WriteJoins(DecalRecord* decal, uint8_t* base)
{
    const int s = decal->firstVertex;
    const int last = s + decal->vertexCount - 1;
    std::memmove(VertexAt(base, s), VertexAt(base, s + 1), size_t(stride));
    std::memmove(VertexAt(base, last), VertexAt(base, last - 1), size_t(stride));
    if (last + 1 < vertexCapacity && slots[last + 1] == 1)
        std::memmove(VertexAt(base, last + 1), VertexAt(base, last), size_t(stride));
    decal->flags |= kDecalJoined;
}

int CQBehaviourDecalSystem::ComputeTangent(const DecalRecord* decal, Vector3* tangent)
{
    uint8_t* base = LockVertices();
    if (base == nullptr || texCoordOffset < 0 || decal->vertexCount < 3)
        return base != nullptr ? (UnlockVertices(), 0) : 0;
    const int s = decal->firstVertex + ((decal->flags & kDecalJoined) != 0 ? 1 : 0);
    Vector3 p[3];
    float uv[3][2];
    for (int i = 0; i < 3; ++i) {
        ReadFloat3(VertexAt(base, s + i) + positionOffset, &p[i]);
        std::memcpy(uv[i], VertexAt(base, s + i) + texCoordOffset, sizeof uv[i]);
    }
    UnlockVertices();
    const float d = (uv[1][0] - uv[0][0]) * (uv[2][1] - uv[0][1]) - (uv[2][0] - uv[0][0]) * (uv[1][1] - uv[0][1]);
    if (d == 0.0f)
        return 0;
    const Vector3 e1 = Sub(p[1], p[0]), e2 = Sub(p[2], p[0]);
    const float a = uv[2][1] - uv[0][1], b = uv[1][1] - uv[0][1];
    Vector3 t = Scaled(Sub(Scaled(e1, a), Scaled(e2, b)), 1.0f / d);
    bVectorNormalise(&t, t);
    t.w = 1.0f;
    *tangent = t;
    return 1;
}

void CQBehaviourDecalSystem::WriteTangents(DecalRecord* decal, uint8_t* base)
{
    if (tangentOffset < 0)
        return;
    Vector3 t;
    if (ComputeTangent(decal, &t) == 0)
        return;
    const float f[4] = {t.x, t.y, t.z, t.w};
    for (int i = 0; i < decal->vertexCount; ++i)
        std::memcpy(VertexAt(base, decal->firstVertex + i) + tangentOffset, f, sizeof f);
}

namespace {

// The two edges of a quad or triangle of the size laid on a surface with the normal.
void DecalAxes(const Vector3& normal, float size, const Vector3* up, Vector3* a, Vector3* b)
{
    Vector3 u = up != nullptr ? *up
                : std::fabs(normal.y) < 0.5f ? Vector3{0.0f, 1.0f, 0.0f, 1.0f}
                                             : Vector3{1.0f, 0.0f, 0.0f, 1.0f};
    Vector3 cross = bVectorCrossed(normal, u);
    const float length = bVectorLength(cross);
    *a = length > 0.0f ? Scaled(cross, size / length) : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    *b = bVectorCrossed(*a, normal);
    b->w = 1.0f;
}

}  // namespace

void CQBehaviourDecalSystem::WriteQuad(DecalRecord* decal, const Vector3& position, const Vector3& normal, float size,
                                       const Vector3* up, bool texCoords, float u1, float v1, float u0, float v0)
{
    uint8_t* base = LockVertices();
    if (base == nullptr)
        return;
    Vector3 a, b;
    DecalAxes(normal, size, up, &a, &b);
    const Vector3 c0 = Add(position, Scaled(Add(a, b), 0.5f));
    const Vector3 corners[4] = {c0, Sub(c0, b), Sub(c0, a), Sub(Sub(c0, b), a)};
    const float uv[4][2] = {{u0, v0}, {u0, v1}, {u1, v0}, {u1, v1}};
    for (int i = 0; i < 4; ++i) {
        uint8_t* v = VertexAt(base, decal->firstVertex + 1 + i);
        WriteFloat3(v + positionOffset, corners[i]);
        if (normalOffset >= 0)
            WriteFloat3(v + normalOffset, normal);
        if (texCoords && texCoordOffset >= 0)
            WriteFloat2(v + texCoordOffset, uv[i][0], uv[i][1]);
    }
    WriteJoins(decal, base);
    WriteTangents(decal, base);
    UnlockVertices();
}

void CQBehaviourDecalSystem::WriteTriangle(DecalRecord* decal, const Vector3& position, const Vector3& normal,
                                           float size, const Vector3* up, bool texCoords, float u0, float v1,
                                           float u1, float v0)
{
    uint8_t* base = LockVertices();
    if (base == nullptr)
        return;
    Vector3 a, b;
    DecalAxes(normal, size, up, &a, &b);
    const Vector3 c0 = Add(position, Scaled(Add(a, b), 0.5f));
    // The apex at the middle of the top edge, the base along the bottom edge: both base corners
    // carry V1, so the third is the quad's far bottom corner, not its top one.
    const Vector3 corners[3] = {Sub(c0, Scaled(a, 0.5f)), Sub(c0, b), Sub(Sub(c0, b), a)};
    const float uv[3][2] = {{(u0 + u1) * 0.5f, v0}, {u1, v1}, {u0, v1}};
    for (int i = 0; i < 3; ++i) {
        uint8_t* v = VertexAt(base, decal->firstVertex + 1 + i);
        WriteFloat3(v + positionOffset, corners[i]);
        if (normalOffset >= 0)
            WriteFloat3(v + normalOffset, normal);
        if (texCoords && texCoordOffset >= 0)
            WriteFloat2(v + texCoordOffset, uv[i][0], uv[i][1]);
    }
    WriteJoins(decal, base);
    WriteTangents(decal, base);
    UnlockVertices();
}

void CQBehaviourDecalSystem::WriteColours(DecalRecord* decal, uint8_t* base, int count, uint32_t colour)
{
    // The run's first slot repeats the previous vertex (a join), so its colours start at slot 1.
    for (int i = 1; i <= count && colourOffset >= 0; ++i)
        std::memcpy(VertexAt(base, decal->firstVertex + i) + colourOffset, &colour, sizeof colour);
}

DecalRecord* CQBehaviourDecalSystem::AddQuad(const Vector3& position, const Vector3& normal, float size, int red,
                                             int green, int blue, int alpha, float lifetime, float u1, float v1,
                                             float u0, float v0, const Vector3* up)
{
    DecalRecord* decal = AddRun(kQuadSlots, lifetime);
    if (decal == nullptr)
        return nullptr;
    if (uint8_t* base = LockVertices()) {
        WriteColours(decal, base, 4, bdPackColour7(red, green, blue, alpha));
        WriteQuad(decal, position, normal, size, up, true, u1, v1, u0, v0);
        UnlockVertices();
    }
    decal->flags |= kDecalJoined;
    return decal;
}

DecalRecord* CQBehaviourDecalSystem::AddTriangle(const Vector3& position, const Vector3& normal, float size, int red,
                                                 int green, int blue, int alpha, float lifetime, float u0, float v1,
                                                 float u1, float v0, const Vector3* up)
{
    DecalRecord* decal = AddRun(kTriangleSlots, lifetime);
    if (decal == nullptr)
        return nullptr;
    if (uint8_t* base = LockVertices()) {
        WriteColours(decal, base, 3, bdPackColour7(red, green, blue, alpha));
        WriteTriangle(decal, position, normal, size, up, true, u0, v1, u1, v0);
        UnlockVertices();
    }
    decal->flags |= kDecalJoined;
    return decal;
}

void CQBehaviourDecalSystem::MoveQuad(DecalRecord* decal, const Vector3& position, const Vector3& normal, float size,
                                      const Vector3* up)
{
    if (decal != nullptr && (decal->flags & kDecalInUse) != 0 && decal->vertexCount == kQuadSlots)
        WriteQuad(decal, position, normal, size, up, false, 0, 0, 0, 0);
}

void CQBehaviourDecalSystem::MoveTriangle(DecalRecord* decal, const Vector3& position, const Vector3& normal,
                                          float size, const Vector3* up)
{
    if (decal != nullptr && (decal->flags & kDecalInUse) != 0 && decal->vertexCount == kTriangleSlots)
        WriteTriangle(decal, position, normal, size, up, false, 0, 0, 0, 0);
}

DecalRecord* CQBehaviourDecalSystem::AddStrip(const void* vertices, int count, float lifetime, int minimumCount,
                                              int join)
{
    const int given = count & 0xFF;
    const int minimum = minimumCount & 0xFF;
    if (vertices == nullptr || given == 0)
        return nullptr;
    const int run = std::max(given, minimum) + (join != 0 ? 2 : 0);
    if (run > 255) {
        // A run's length is a byte of its record.
        bkMessage("CQBehaviourDecalSystem::AddStrip: a run of %d slots is longer than 255; no strip\n", run);
        return nullptr;
    }
    DecalRecord* decal = AddRun(run, lifetime);
    if (decal == nullptr)
        return nullptr;
    const auto* source = static_cast<const uint8_t*>(vertices);
    if (uint8_t* base = LockVertices()) {
        const int s = decal->firstVertex;
        if (join != 0) {
            std::memcpy(VertexAt(base, s + 1), source, size_t(given) * size_t(stride));
            // A minimum above the count: the extra slots repeat the last vertex.
            for (int i = given; i < run - 2; ++i)
                std::memcpy(VertexAt(base, s + 1 + i), source + size_t(given - 1) * size_t(stride), size_t(stride));
            WriteJoins(decal, base);
        } else {
            // Only the given vertices are read; the rest of the run repeats the last of them.
            std::memcpy(VertexAt(base, s), source, size_t(given) * size_t(stride));
            for (int i = given; i < run; ++i)
                std::memcpy(VertexAt(base, s + i), source + size_t(given - 1) * size_t(stride), size_t(stride));
            if (s + run < vertexCapacity && slots[s + run] == 1)
                std::memmove(VertexAt(base, s + run), VertexAt(base, s + run - 1), size_t(stride));
        }
        UnlockVertices();
    }
    return decal;
}

void CQBehaviourDecalSystem::Attach(DecalRecord* decal, CQWorldNode* target, int identity)
{
    if (decal == nullptr || (decal->flags & kDecalInUse) == 0 || target == nullptr ||
        (decal->flags & (kDecalAttached | kDecalFacing)) != 0)
        return;
    DecalAttachRecord* record = nullptr;
    for (int pass = 0; pass < 2 && record == nullptr; ++pass) {
        for (int i = 0; i < attachCapacity; ++i) {
            if (attaches[i].inUse == 0) {
                record = &attaches[i];
                break;
            }
        }
        if (record == nullptr &&
            (pass == 1 || (systemFlags & kDecalSystemRecycle) == 0 || !Recycle(kDecalRecycleAttached)))
            return;
        if ((decal->flags & kDecalInUse) == 0)
            return;  // the decal itself was the one recycled
    }
    if (record == nullptr)
        return;
    record->inUse = 1;
    record->node = CheckedHandleOf(target);
    decal->flags |= kDecalAttached;
    decal->attachment = record;
    ++attachCount;
    Matrix44 inverse = kMatrixIdentity;
    if (identity == 0) {
        if (Transform* t = target->GetTransform(0))
            t->GetInverseMatrix(&inverse);
    }
    uint8_t* base = LockVertices();
    if (base == nullptr)
        return;
    const int n = std::min<int>(decal->vertexCount, 6);
    for (int i = 0; i < n; ++i) {
        Vector3 p;
        ReadFloat3(VertexAt(base, decal->firstVertex + i) + positionOffset, &p);
        Vector4 mapped;
        bMatrixTransformVector4(&mapped, inverse, p);
        record->positions[i] = mapped;
    }
    Vector3 normal = {0.0f, 0.0f, 0.0f, 0.0f};
    if (normalOffset >= 0)
        ReadFloat3(VertexAt(base, decal->firstVertex) + normalOffset, &normal);
    // A normal is a direction: only the rotation part carries it.
    bMatrixRotateVector(&record->normal, inverse, normal);
    record->normal.w = 0.0f;
    UnlockVertices();
}

void CQBehaviourDecalSystem::UpdateAttached()
{
    if (attachCount == 0)
        return;
    uint8_t* base = LockVertices();
    if (base == nullptr)
        return;
    for (int i = 0; i < tableSize; ++i) {
        DecalRecord& d = decals[i];
        if ((d.flags & (kDecalInUse | kDecalAttached)) != (kDecalInUse | kDecalAttached))
            continue;
        auto* record = static_cast<DecalAttachRecord*>(d.attachment);
        CQWorldNode* target = record->node.GetNode();
        Transform* t = target != nullptr ? target->GetTransform(0) : nullptr;
        if (t == nullptr)
            continue;
        Matrix44 m;
        t->GetMatrix(&m);
        Vector3 normal;
        bMatrixRotateVector(&normal, m, record->normal);
        const int n = std::min<int>(d.vertexCount, 6);
        for (int v = 0; v < n; ++v) {
            Vector4 p;
            bMatrixTransformVector4(&p, m, record->positions[v]);
            uint8_t* at = VertexAt(base, d.firstVertex + v);
            WriteFloat3(at + positionOffset, p);
            if (normalOffset >= 0)
                WriteFloat3(at + normalOffset, normal);
        }
    }
    UnlockVertices();
}

void CQBehaviourDecalSystem::DetachAll(CQWorldNode* target)
{
    const CQCheckedNodeHandle handle = CheckedHandleOf(target);
    for (int i = 0; i < tableSize; ++i) {
        DecalRecord& d = decals[i];
        if ((d.flags & (kDecalInUse | kDecalAttached)) != (kDecalInUse | kDecalAttached))
            continue;
        const auto* record = static_cast<const DecalAttachRecord*>(d.attachment);
        if (target == nullptr || (record->node.sectorSlot == handle.sectorSlot &&
                                  record->node.nodeIndex == handle.nodeIndex && record->node.serial == handle.serial))
            RemoveDecal(&d);
    }
}

void CQBehaviourDecalSystem::MakeFacing(DecalRecord* decal, float coneCosine, float distance)
{
    if (decal == nullptr || (decal->flags & kDecalInUse) == 0 || (decal->flags & (kDecalAttached | kDecalFacing)) != 0)
        return;
    DecalFacingRecord* record = nullptr;
    for (int pass = 0; pass < 2 && record == nullptr; ++pass) {
        for (int i = 0; i < facingCapacity; ++i) {
            if (facings[i].inUse == 0) {
                record = &facings[i];
                break;
            }
        }
        if (record == nullptr &&
            (pass == 1 || (systemFlags & kDecalSystemRecycle) == 0 || !Recycle(kDecalRecycleFacing)))
            return;
        if ((decal->flags & kDecalInUse) == 0)
            return;
    }
    if (record == nullptr)
        return;
    uint8_t* base = LockVertices();
    if (base == nullptr)
        return;
    record->inUse = 1;
    record->coneCosine = coneCosine < 0.0f ? facingConeCosine : coneCosine;
    record->distance = distance < 0.0f ? facingDistance : distance;
    Vector3 direction = {0.0f, 0.0f, 1.0f, 0.0f};
    if (normalOffset >= 0)
        ReadFloat3(VertexAt(base, decal->firstVertex) + normalOffset, &direction);
    direction.w = 0.0f;
    record->direction = direction;
    const int n = std::min<int>(decal->vertexCount, 6);
    Vector3 centre = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 points[6];
    for (int i = 0; i < n; ++i) {
        ReadFloat3(VertexAt(base, decal->firstVertex + i) + positionOffset, &points[i]);
        centre = Add(centre, points[i]);
    }
    centre = Scaled(centre, 1.0f / float(n > 0 ? n : 1));
    record->centre = centre;
    // Offsets kept in the facing frame, so a new direction turns them by one matrix.
    Matrix44 frame;
    bdBuildLookAtMatrix(&frame, direction, nullptr);
    for (int i = 0; i < n; ++i) {
        Vector3 offset = Sub(points[i], centre);
        Vector3 local;
        bMatrixRotateVectorTransposed(&local, frame, offset);
        local.w = 1.0f;
        record->positions[i] = local;
    }
    UnlockVertices();
    decal->flags |= kDecalFacing;
    decal->attachment = record;
    ++facingCount;
    if (g_currentCamera != nullptr)
        TurnTowards(decal, g_currentCamera->position);
}

void CQBehaviourDecalSystem::TurnTowards(DecalRecord* decal, const Vector3& point)
{
    auto* record = static_cast<DecalFacingRecord*>(decal->attachment);
    if (record == nullptr)
        return;
    Vector3 dir = Sub(point, record->centre);
    const float dist = bVectorLength(dir);
    if (dist <= 0.0f)
        return;
    dir = Scaled(dir, 1.0f / dist);
    dir.w = 0.0f;
    const bool inReach = record->distance <= 0.0f || record->distance < dist;
    if (inReach && record->coneCosine < 1.0f && bVector3Dot(dir, record->direction) >= record->coneCosine)
        return;
    uint8_t* base = LockVertices();
    if (base == nullptr)
        return;
    Matrix44 frame;
    bdBuildLookAtMatrix(&frame, dir, nullptr);
    const int n = std::min<int>(decal->vertexCount, 6);
    for (int i = 0; i < n; ++i) {
        Vector3 turned;
        bMatrixRotateVector(&turned, frame, record->positions[i]);
        uint8_t* at = VertexAt(base, decal->firstVertex + i);
        WriteFloat3(at + positionOffset, Add(record->centre, turned));
        if (normalOffset >= 0)
            WriteFloat3(at + normalOffset, dir);
    }
    UnlockVertices();
    record->direction = dir;
}

void CQBehaviourDecalSystem::OnSectorUpdate()
{
    if (decalCount == 0) {
        CheckCallbacks();
        return;
    }
    int countdown = int(g_frameCounter % uint32_t(facingInterval)) + 1;
    const float step = timedelta;
    const bool camera = g_currentCamera != nullptr;
    float least = FLT_MAX;
    DecalRecord* leastDecal = nullptr;
    // The buffer is locked once for the pass, when the first change needs it.
    bool held = false;
    auto hold = [&] {
        if (!held)
            held = LockVertices() != nullptr;
    };
    DecalRecord* const table = decals;
    const int size = tableSize;
    for (int i = 0; i < size; ++i) {
        DecalRecord& d = table[i];
        const uint8_t flags = d.flags;
        if ((flags & kDecalInUse) == 0)
            continue;
        if ((flags & kDecalSkipAgeing) != 0) {
            d.flags = uint8_t(flags & ~kDecalSkipAgeing);
        } else if ((flags & kDecalPermanent) == 0) {
            const float before = d.lifetime;
            const float after = before - step;
            d.lifetime = after;
            if (before > 0.0f && after <= 0.0f) {
                hold();
                RemoveDecal(&d);
                if (decalCount == 0)
                    break;
                continue;
            }
            if (after < least) {
                least = after;
                leastDecal = &d;
            }
        }
        if ((flags & kDecalFacing) != 0 && camera && --countdown <= 0) {
            hold();
            TurnTowards(&d, g_currentCamera->position);
            countdown = facingInterval;
        }
    }
    smallestLifetime = least;
    oldest = leastDecal;
    if (held)
        UnlockVertices();
}

void CQBehaviourDecalSystem::DrawRange(int* first, int* count) const
{
    if (decalCount == 0 || slots == nullptr) {
        *first = 0;
        *count = 0;
        return;
    }
    *first = slots[0] > 0 ? slots[0] : 0;
    *count = highestUsed - *first + 1;
}

void CQBehaviourDecalSystem::DrawStage2(void*)
{
    if (decalCount == 0) {
        CheckCallbacks();
        return;
    }
    UpdateAttached();
    int first = 0, count = 0;
    DrawRange(&first, &count);
    if (count <= 0 || vertexBuffer == nullptr)
        return;
    const float previousOffset = bdGetProjectionOffset();
    if (depthOffset != 0.0f)
        bdSetProjectionOffset(previousOffset + depthOffset);
    const bool screen = (systemFlags & kDecalSystemScreenSpace) != 0;
    Matrix44 object = kMatrixIdentity;
    if (screen) {
        float x, y, width, height;
        bdGetViewport(&x, &y, &width, &height);
        bMatrixScaling(&object, width / kScreenWidth, height / kScreenHeight, 1.0f);
        bdSetRenderMode(kRenderMode2D, 0);
        bdSetRenderState(kRs2DObjectTransform, 1, 0);
    } else {
        bdSetRenderMode(kRenderMode3D, 0);
    }
    object.m[3][0] += drawOffset.x;
    object.m[3][1] += drawOffset.y;
    object.m[3][2] += drawOffset.z;
    bdSetObjectMatrix(object);
    if (node == nullptr || node->ApplyRenderStateOverride() == 0) {
        bdSetRenderState(kRsLighting, screen ? 0 : 1, 0);
        bdSetRenderState(kRsDepthWrite, 0, 0);
        bdSetRenderState(kRsAlphaBlend, 1, 0);
        bdSetRenderState(kRsBlendMode, 0, 0);
    }
    if (material != nullptr && material->techniques != nullptr && material->technique < material->techniqueCount) {
        const int passes = material->techniques[material->technique].passCount;
        bdBeginMaterial(material, nullptr, 0);
        for (int pass = 0; pass < passes; ++pass) {
            bdBeginMaterialPassDefault(material, pass, nullptr, 0);
            bdDrawVertexBuffer(kPrimitiveTriangleStrip, vertexBuffer, first, count);
            bdEndMaterialPass(nullptr, material, pass);
        }
        bdEndMaterial(material, nullptr, 1, 0);
    } else {
        bdSetTexture(0, texture != nullptr ? texture : bdGetWhiteTexture());
        bdDrawVertexBuffer(kPrimitiveTriangleStrip, vertexBuffer, first, count);
    }
    if (screen) {
        bdSetRenderState(kRs2DObjectTransform, 0, 0);
        bdSetRenderMode(kRenderMode3D, 0);
    }
    if (depthOffset != 0.0f)
        bdSetProjectionOffset(previousOffset);
}
