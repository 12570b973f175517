#include "engine/animation/actor_instance.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/animation/actor_idle_step.h"
#include "engine/animation/texture_override_set.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/display_seam.h"
#include "engine/core/settings.h"
#include "engine/core/world_hooks.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr uint8_t kDefaultIntervals[kMaxLodLevels] = {0, 1, 2, 3, 4};
// A skip counter that has passed every interval: the next frame updates.
constexpr uint8_t kSkipUpdateNow = 99;
// After an update of an every-frame instance the counter stands past every interval.
constexpr uint8_t kSkipEveryFrame = 5;
constexpr int kSkipPhases = 5;
// The level choice stands while the squared distance moves less than this.
constexpr float kLodHysteresis = 50.0f;
// Material animation runs in sixtieths of a second.
constexpr float kMaterialFramesPerSecond = 16.666f;
constexpr int kActorConstraints = 4;
constexpr const char* kActorName = "Unknown";
constexpr int kMaterialInstanceMax = 256;
constexpr int kMaterialCountRoom = 64;
constexpr const char* kVertexBufferFormat = ".%s.%d.vb";
constexpr const char* kSkinNodeName = "[skin]";
constexpr int kVertexBufferNameSize = 256;
constexpr uint16_t kMaxParts = 0xFFFE;

// Mesh flags copied to the draw-set state flags.
constexpr uint32_t kDrawSetMap[3][2] = {
    {kModelFirstSet, kInstFirstSet}, {kModelSecondSet, kInstSecondSet}, {kModelThirdSet, kInstThirdSet}};

ModelInfo Describe(const void* mesh)
{
    ModelInfo info{};
    if (mesh != nullptr)
        GetActorLibrary().DescribeModel(mesh, &info);
    return info;
}

uint32_t MeshNameHash(const void* mesh)
{
    return mesh != nullptr ? static_cast<const bkResource*>(mesh)->nameHash : 0;
}

uint32_t DrawSetsOf(uint32_t meshFlags)
{
    uint32_t sets = 0;
    for (const auto& entry : kDrawSetMap) {
        if ((meshFlags & entry[0]) != 0)
            sets |= entry[1];
    }
    return sets;
}

} // namespace

ModelFadeSettings g_modelFade = {};

void SetGlobalFadeRange(float inner, float outer)
{
    g_modelFade.nearFade = inner > 0.0f ? inner : 0.0f;
    g_modelFade.farFade = outer > 0.0f ? outer : 0.0f;
    g_modelFade.fadeFactor =
        g_modelFade.farFade > g_modelFade.nearFade ? 1.0f / (g_modelFade.nearFade - g_modelFade.farFade) : 0.0f;
}

void SetGlobalCullSize(float size)
{
    g_modelFade.globalCullSize = size;
}

CQActorInstance::CQActorInstance(int32_t packageId, const char* name, int16_t slots, uint32_t state, uint32_t opts)
    : CQResource(packageId, name, kResourceTypeActor)
{
    Init(slots, state, opts);
}

CQActorInstance::CQActorInstance(int32_t packageId, uint32_t hash, int16_t slots, uint32_t state, uint32_t opts)
    : CQResource(packageId, hash, kResourceTypeActor)
{
    Init(slots, state, opts);
}

void CQActorInstance::Init(int16_t slots, uint32_t state, uint32_t opts)
{
    changeSerial = bTakeChangeSerial();
    textureSetSerial = bTakeChangeSerial();
    kind = kInstanceKindPlain;
    slotCount = slots;
    stateFlags = state & ~(kInstFadingPass0 | kInstFadingPass1 | kInstNoExtraStages);
    options = opts;
    if ((options & kOptOwnTransform) != 0) {
        transform = new MovingTransform(0);
        if (transform == nullptr)
            bkMessage("CQActorInstance: no memory for the instance's transform\n");
    }
    std::memcpy(updateIntervals, kDefaultIntervals, sizeof(updateIntervals));
    skipCounter = kSkipUpdateNow;
    lastLodDistance = FLT_MAX;
    stateFlags |= kInstFirstFrame | kInstMaterialsByTime;
    options |= kOptNoActor;
    UpdateDrawFlags();
}

CQActorInstance::~CQActorInstance()
{
    if (textureSet != nullptr) {
        textureSet->Release();
        textureSet = nullptr;
    }
    if (transform != nullptr) {
        transform->Release(0);
        transform = nullptr;
    }
    while (attachments != nullptr) {
        ActorAttachment* next = attachments->next;
        delete attachments;
        attachments = next;
    }
    FreeBoundBuffers();
    FreeParts();
    ReleaseRemapRecord(&remap);
}

void CQActorInstance::RenewSerial()
{
    changeSerial = bTakeChangeSerial();
}

bool CQActorInstance::MeshNeedsActor(const void* mesh) const
{
    const ModelInfo info = Describe(mesh);
    return (info.flags & (kModelSkinned | kModelNeedsActor)) != 0 || info.nodeCount > 1 || slotCount > 0;
}

const void* CQActorInstance::DrawnMesh() const
{
    if (actor != nullptr) {
        if (const void* model = GetActorLibrary().ActorModel(actor))
            return model;
    }
    return CurrentMesh();
}

// Levels of detail.

int CQActorInstance::AddLodLevel(const char* meshName, float switchDistance, const char*)
{
    if (levelCount >= kMaxLodLevels) {
        bkMessage("CQActorInstance::AddLodLevel: %s refused: an instance has at most %d levels\n",
                  meshName != nullptr ? meshName : "(none)", kMaxLodLevels);
        return 0;
    }
    meshHashes[levelCount] = meshName != nullptr ? HashName(meshName) : 0;
    // Distances are compared squared; values up to 1 are screen-size fractions.
    switchDistances[levelCount] = switchDistance > 1.0f ? switchDistance * switchDistance : switchDistance;
    vertexBuffers.modelNameHash = 0;
    ++levelCount;
    flags |= kResRunTime;
    return 1;
}

int CQActorInstance::AddAssetLevel(float distance, uint32_t meshHash)
{
    if (AddLodLevel(nullptr, distance, nullptr) == 0)
        return 0;
    meshHashes[levelCount - 1] = meshHash;
    return 1;
}

void CQActorInstance::SetLodMeshByHash(uint32_t hash, int level)
{
    if (level >= 0 && level < kMaxLodLevels)
        meshHashes[level] = hash;
    SetNameHash(hash, 1);
}

void CQActorInstance::SetLodMesh(const void* mesh, int level, int force)
{
    if (level < 0 || level >= kMaxLodLevels)
        return;
    meshHashes[level] = MeshNameHash(mesh);
    if (level == 0)
        SetNameHash(meshHashes[0], 0);
    const void* old = meshes[level];
    ActorLibrary& library = GetActorLibrary();
    // A first mesh, or one the actor cannot take over, binds the instance again around it.
    auto rebind = [&] {
        options |= kOptMeshesSupplied;
        meshes[level] = mesh;
        Reload();
        options &= ~kOptMeshesSupplied;
    };
    if (level != currentLevel) {
        meshes[level] = mesh;
    } else if (actor != nullptr) {
        if (mesh != nullptr && old != nullptr && force == 0 && Describe(mesh).nodeCount == Describe(old).nodeCount) {
            meshes[level] = mesh;
            library.SetActorModel(mesh, actor);
            stateFlags |= kInstPoseDirtyOnce | kInstTransformDirtyOnce;
        } else {
            rebind();
        }
        if (actor != nullptr && mesh != nullptr) {
            const ModelInfo info = Describe(mesh);
            Vector3 min = info.boxMin;
            Vector3 max = info.boxMax;
            min.w = max.w = 1.0f;
            library.SetActorBox(actor, min, max);
        }
    } else if (old != nullptr) {
        meshes[level] = mesh;
    } else {
        rebind();
    }
    UpdateDrawFlags();
}

int CQActorInstance::SetLod(int level)
{
    if (level < 0 || level >= levelCount || meshes[level] == nullptr)
        return 0;
    if (level == currentLevel)
        return 1;
    if (actor != nullptr) {
        // The actor keeps its node records: a mesh of another node count would overrun them.
        if (Describe(meshes[level]).nodeCount != GetActorLibrary().ActorNodeCount(actor)) {
            bkMessage("CQActorInstance::SetLod: level %d has another node count than the actor; not switched\n",
                      level);
            return 0;
        }
        GetActorLibrary().SetActorModel(meshes[level], actor);
    }
    stateFlags |= kInstPoseDirtyOnce | kInstTransformDirtyOnce;
    if (lodChange != nullptr)
        lodChange(this, level, currentLevel, lodChangeUser);
    currentLevel = int8_t(level);
    return 1;
}

int CQActorInstance::ChooseLodForDistance(float distanceSquared)
{
    if (distanceSquared == 0.0f || std::fabs(distanceSquared - lastLodDistance) < kLodHysteresis)
        return currentLevel;
    lastLodDistance = distanceSquared;
    DisplayPort& display = GetDisplayPort();
    const float radius = Describe(meshes[0]).radius;
    for (int level = levelCount - 1; level >= 1; --level) {
        const float value = switchDistances[level];
        if (value >= 1.0f) {
            if (distanceSquared > value)
                return level;
        } else if (value > display.ScaleByInverseSqrt(radius, distanceSquared)) {
            return level;
        }
    }
    return 0;
}

int CQActorInstance::UpdateLod()
{
    if (meshes[0] == nullptr || levelCount <= 1)
        return 0;
    int level = currentLevel;
    if (lodSelect != nullptr) {
        level = lodSelect(this, lodSelectUser);
    } else {
        if (transform == nullptr)
            return 0;
        float distanceSquared = 0.0f;
        if (g_currentCamera != nullptr) {
            Vector3 camera;
            g_currentCamera->GetPosition(&camera);
            Transform* placed = worldNode != nullptr ? GetWorldPort().NodeTransform(worldNode) : nullptr;
            if (placed != nullptr) {
                const AABox origin = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
                distanceSquared = placed->DistanceSquared(camera, origin);
            } else {
                const float dx = camera.x - transform->position.x;
                const float dy = camera.y - transform->position.y;
                const float dz = camera.z - transform->position.z;
                distanceSquared = dx * dx + dy * dy + dz * dz;
            }
        }
        level = ChooseLodForDistance(distanceSquared);
    }
    if (level == currentLevel)
        return 0;
    SetLod(level);
    return 1;
}

// Binding.

int CQActorInstance::Fixup(Package* package)
{
    if (CQResource::Fixup(package) == 0)
        return 0;
    bool found = false;
    const int language = bkGetLanguage();
    if ((options & kOptMeshesSupplied) != 0) {
        found = meshes[0] != nullptr;
    } else if (levelCount > 0) {
        for (int level = 0; level < levelCount; ++level) {
            meshes[level] = bkFindResource(meshHashes[level], kResourceTypeActor, language);
            found = found || meshes[level] != nullptr;
        }
    } else {
        meshes[0] = bkFindResource(nameHash, kResourceTypeActor, language);
        currentLevel = 0;
        found = meshes[0] != nullptr;
    }
    if (partCount != 0)
        CompileParts();
    if (!found)
        return 0;
    ResolveVertexBuffers();
    return BindModel();
}

int CQActorInstance::BindModel()
{
    RenewSerial();
    ActorLibrary& library = GetActorLibrary();
    const void* mesh0 = meshes[0];
    if (mesh0 != nullptr) {
        if ((options & kOptNeverActor) != 0)
            options |= kOptNoActor;
        else if (MeshNeedsActor(mesh0))
            options &= ~kOptNoActor;
    }
    if ((options & kOptNoActor) == 0 && mesh0 != nullptr) {
        uint32_t creation = 0;
        if ((options & kOptAnimGraph) != 0)
            creation |= kCreateAnimGraph;
        if ((stateFlags & kInstActorNoScale) != 0 || (options & kOptActorNoScale) != 0)
            creation |= kCreateNoScale;
        if ((options & kOptActorNoPalette) != 0)
            creation |= kCreateNoPalette;
        if ((options & kOptActorNoNodes) != 0)
            creation |= kCreateNoNodes;
        actor = library.CreateActor(mesh0, slotCount, kActorConstraints, creation, kActorName);
        if (actor == nullptr) {
            bkMessage("CQActorInstance::BindModel: no actor for model %08x\n", MeshNameHash(mesh0));
        } else {
            library.SetActorOwner(actor, this, GetAnimationLookup());
            library.SetActorOnScreen(actor, 0);
            ApplyTextureSet();
            if (currentLevel != 0) {
                const int wanted = currentLevel;
                currentLevel = 0;
                SetLod(wanted);
            }
        }
    }
    for (ActorAttachment* entry = attachments; entry != nullptr; entry = entry->next)
        entry->node = FindActorNode(entry->key);
    UpdateDrawFlags();
    if ((stateFlags & kInstAnimatedMaterials) == 0) {
        bool animated = mesh0 != nullptr && (Describe(mesh0).flags & kModelDrawable) != 0 &&
                        library.SetModelMaterialFrame(mesh0, 0) != 0;
        for (int level = 1; level < levelCount && !animated; ++level)
            animated = meshes[level] != nullptr && library.SetModelMaterialFrame(meshes[level], 0) != 0;
        if (animated)
            stateFlags |= kInstAnimatedMaterials;
    }
    if (actor != nullptr && library.ActorHasShadowVolumes(actor) != 0)
        stateFlags |= kInstShadowVolumes;
    else
        stateFlags &= ~kInstShadowVolumes;
    stateFlags |= kInstFirstFrame;
    MarkDirty();
    SyncTransform(0, 0);
    if (transform != nullptr && (transform->flags & kTransformMoving) != 0)
        stateFlags |= kInstTransformDirty | kInstPoseDirty;
    if (actor != nullptr) {
        const uint32_t modelFlags = Describe(library.ActorModel(actor)).flags;
        if ((modelFlags & (kModelStageA | kModelStageB)) == (kModelStageA | kModelStageB))
            stateFlags |= kInstNoExtraStages;
    }
    WorldPort& world = GetWorldPort();
    if (worldNode != nullptr)
        world.RefreshPropBounds(worldNode, this);
    const int forced = GetSettingInt("forcematerialinstancing", "fmi", 0);
    if (forced >= 0 && (forced > 0 || (options & kOptMaterialInstancing) != 0) && materialInstances == nullptr) {
        void* materials[kMaterialInstanceMax];
        const int count = CollectMaterials(materials, kMaterialInstanceMax, 0);
        if (count > 0)
            materialInstances = GetDisplayPort().CreateMaterialInstanceList(materials, count);
    }
    float viewDistance = 0.0f;
    if (worldNode != nullptr && partCount == 0 && world.NodeRenderData(worldNode, &viewDistance)) {
        const ModelInfo info = Describe(actor != nullptr ? library.ActorModel(actor) : CurrentMesh());
        world.SetNodeFadeRange(worldNode, info.nearFade, info.farFade);
    }
    return 1;
}

void CQActorInstance::Unload()
{
    RenewSerial();
    CQResource::Unload();
    for (ActorAttachment* entry = attachments; entry != nullptr; entry = entry->next)
        entry->node = nullptr;
    if ((options & kOptMeshesSupplied) == 0) {
        for (const void*& mesh : meshes)
            mesh = nullptr;
        for (int i = 0; i < partCount; ++i)
            parts[i].mesh = nullptr;
        levelCount = 0;
    }
    flags &= ~kResRunTime;
    stateFlags &= ~kInstAnimatedMaterials;
    UpdateDrawFlags();
    FreeBoundBuffers();
}

void CQActorInstance::FreeBoundBuffers()
{
    if (actor != nullptr) {
        GetActorLibrary().FreeActor(actor);
        actor = nullptr;
    }
    FreeCompiledParts();
    if (materialInstances != nullptr) {
        GetDisplayPort().DeleteMaterialInstanceList(materialInstances);
        materialInstances = nullptr;
    }
    bkFree(vertexBufferTable, 1);
    vertexBufferTable = nullptr;
    for (void**& table : levelBuffers)
        table = nullptr;
    for (int i = 0; i < partCount; ++i) {
        for (void**& stream : parts[i].vertexBuffers.streams)
            stream = nullptr;
    }
    for (void**& stream : vertexBuffers.streams)
        stream = nullptr;
}

void CQActorInstance::CopyVertexBufferSet(const VertexBufferSet& source)
{
    vertexBuffers.modelNameHash = source.modelNameHash;
    for (int s = 0; s < kMeshBufferStreams; ++s) {
        vertexBuffers.streams[s] = nullptr;
        vertexBuffers.counts[s] = 0;
    }
}

void CQActorInstance::ResolveVertexBuffers()
{
    ActorLibrary& library = GetActorLibrary();
    struct Source {
        const void* mesh;
        VertexBufferSet* set;
    };
    // Parts carry their own sets; an instance without parts has one for its current mesh.
    auto forEachSource = [&](auto visit) {
        if (partCount != 0) {
            for (int i = 0; i < partCount; ++i)
                visit(Source{parts[i].mesh, &parts[i].vertexBuffers});
        } else {
            visit(Source{CurrentMesh(), &vertexBuffers});
        }
    };
    size_t total = 0;
    forEachSource([&](Source source) {
        if (source.mesh == nullptr || source.set->modelNameHash == 0)
            return;
        const ModelInfo info = Describe(source.mesh);
        const int nodes = (info.flags & kModelSkinned) != 0 ? 1 : info.nodeCount;
        const int streams = info.streamCount < kMeshBufferStreams ? info.streamCount : kMeshBufferStreams;
        if (nodes > 0 && streams > 0)
            total += size_t(nodes) * size_t(streams);
    });
    bkFree(vertexBufferTable, 1);
    vertexBufferTable = nullptr;
    if (total == 0)
        return;
    vertexBufferTable = static_cast<void**>(bkAlloc(total * sizeof(void*),
                                                    &MemoryCategoryTable[kMemCategoryActorInstance], kAllocKindRaw,
                                                    0, nullptr, 0));
    if (vertexBufferTable == nullptr) {
        bkMessage("CQActorInstance: no memory for %u vertex buffers\n", unsigned(total));
        return;
    }
    const int language = bkGetLanguage();
    size_t at = 0;
    forEachSource([&](Source source) {
        if (source.mesh == nullptr || source.set->modelNameHash == 0)
            return;
        const ModelInfo info = Describe(source.mesh);
        const bool skinned = (info.flags & kModelSkinned) != 0;
        const int nodes = skinned ? 1 : info.nodeCount;
        const int streams = info.streamCount < kMeshBufferStreams ? info.streamCount : kMeshBufferStreams;
        if (nodes <= 0 || streams <= 0)
            return;
        if (source.set == &vertexBuffers)
            levelBuffers[currentLevel] = vertexBufferTable + at;
        for (int stream = 0; stream < streams; ++stream) {
            source.set->streams[stream] = vertexBufferTable + at;
            source.set->counts[stream] = uint32_t(nodes);
            for (int node = 0; node < nodes; ++node) {
                const char* nodeName = skinned ? kSkinNodeName : library.ModelNodeName(source.mesh, node);
                char text[kVertexBufferNameSize];
                bkSnprintf(text, sizeof(text), kVertexBufferFormat, nodeName != nullptr ? nodeName : "", stream);
                vertexBufferTable[at++] =
                    bkFindResource(HashName(text, source.set->modelNameHash), kResourceTypeVertexBuffer, language);
            }
        }
    });
}

// Per frame.

void CQActorInstance::SetTransform(Transform* newTransform)
{
    if (transform != nullptr)
        transform->Release(0);
    transform = newTransform;
    if (transform != nullptr)
        transform->AddRef(0);
}

void CQActorInstance::ApplyTextureSet()
{
    if (actor == nullptr)
        return;
    if (textureSet != nullptr) {
        textureSet->ApplyToActor(actor);
        return;
    }
    ActorLibrary& library = GetActorLibrary();
    library.SetActorCallback(actor, 0, 1, nullptr);
    library.SetActorCallback(actor, 1, 0, nullptr);
    library.SetActorCallback(actor, 2, 0, nullptr);
}

void CQActorInstance::SetTextureSet(TextureOverrideSet* set)
{
    if (set != nullptr)
        set->AddRef();
    if (textureSet != nullptr)
        textureSet->Release();
    textureSet = set;
    ApplyTextureSet();
}

void CQActorInstance::MarkDirty()
{
    stateFlags &= ~(kInstTransformCopied | kInstPrepared);
    stateFlags |= kInstTransformDirtyOnce | kInstPoseDirtyOnce;
}

bActorNode* CQActorInstance::FindActorNode(uint32_t key)
{
    return actor != nullptr ? GetActorLibrary().FindActorNode(actor, key) : nullptr;
}

ActorAttachment* CQActorInstance::AddAttachment(uint32_t key, uintptr_t user)
{
    auto* entry = new (std::nothrow) ActorAttachment{FindActorNode(key), key, user, attachments};
    if (entry == nullptr) {
        bkMessage("CQActorInstance::AddAttachment: no memory\n");
        return nullptr;
    }
    attachments = entry;
    return entry;
}

void CQActorInstance::ResetActorMotion(bActor* target)
{
    if (target != nullptr)
        GetActorLibrary().ResetActorMotion(target);
}

void CQActorInstance::ScalePointThroughNode(Vector3* out, const Matrix44& nodeMatrix, const Vector3& nodeScale,
                                            const Vector3& point)
{
    const Vector3 scaled = {point.x * nodeScale.x, point.y * nodeScale.y, point.z * nodeScale.z, 1.0f};
    out->x = scaled.x * nodeMatrix.m[0][0] + scaled.y * nodeMatrix.m[1][0] + scaled.z * nodeMatrix.m[2][0] +
             nodeMatrix.m[3][0];
    out->y = scaled.x * nodeMatrix.m[0][1] + scaled.y * nodeMatrix.m[1][1] + scaled.z * nodeMatrix.m[2][1] +
             nodeMatrix.m[3][1];
    out->z = scaled.x * nodeMatrix.m[0][2] + scaled.y * nodeMatrix.m[1][2] + scaled.z * nodeMatrix.m[2][2] +
             nodeMatrix.m[3][2];
    out->w = 1.0f;
}

void CQActorInstance::ApplyMotionAverage()
{
    if (transform == nullptr || (transform->flags & kTransformMoving) == 0 ||
        (transform->flags & kTransformTakesRootMotion) == 0 || skipCounter < updateIntervals[currentLevel])
        return;
    auto* moving = static_cast<MovingTransform*>(transform);
    if (actor != nullptr && (stateFlags & kInstAnimating) != 0)
        GetActorLibrary().GetActorMotion(actor, &moving->positionB, &moving->rotationB);
    // Motion gathered over skipped frames is spread over them.
    if (skipCounter > 0 && (stateFlags & kInstEveryFrame) == 0) {
        const float share = 1.0f / float(currentLevel + 1);
        moving->positionB.x *= share;
        moving->positionB.y *= share;
        moving->positionB.z *= share;
    }
}

int CQActorInstance::ScheduleUpdate(float step)
{
    if (transform == nullptr)
        return 0;
    if (actor != nullptr) {
        GetActorLibrary().ClearActorAttachments(actor);
        if ((transform->flags & kTransformMoving) != 0 && (transform->flags & kTransformTakesRootMotion) == 0)
            ResetActorMotion(actor);
    }
    if ((stateFlags & (kInstAnimatedMaterials | kInstMaterialsByTime)) ==
        (kInstAnimatedMaterials | kInstMaterialsByTime))
        materialTime += step * kMaterialFramesPerSecond * materialSpeed;
    // A single level has nothing to choose (UpdateLod's own first test, without the call).
    if (meshes[0] != nullptr && levelCount > 1)
        UpdateLod();
    if ((transform->flags & kTransformAlwaysChanging) != 0)
        stateFlags |= kInstPoseDirtyOnce | kInstTransformDirtyOnce;
    if (actor == nullptr || skipCounter < updateIntervals[currentLevel]) {
        if (actor != nullptr) {
            ++skipCounter;
            skippedTime += step;
        }
        return 0;
    }
    if ((stateFlags & kInstFirstFrame) != 0) {
        stateFlags &= ~kInstPrepared;
        skippedTime = 0.0f;
        return 1;
    }
    skipCounter = (stateFlags & kInstEveryFrame) != 0 ? kSkipEveryFrame : 0;
    skippedTime = 0.0f;
    return (stateFlags & kInstPrepared) == 0 ? 1 : 0;
}

int CQActorInstance::HasActiveAnimation() const
{
    if (actor == nullptr)
        return 0;
    ActorLibrary& library = GetActorLibrary();
    ActorSlot slot{};
    return library.GetActorSlot(actor, library.ActorCurrentSlot(actor), &slot) && slot.active != 0 ? 1 : 0;
}

void CQActorInstance::FlushAnimationEvents()
{
    if (actor != nullptr)
        GetActorLibrary().FlushActorAnimEvents(actor);
}

int CQActorInstance::IsAnimating() const
{
    return actor != nullptr ? GetActorLibrary().IsActorAnimating(actor) : 0;
}

int CQActorInstance::AnimateActor(float step)
{
    if (transform == nullptr)
        return 0;
    if ((stateFlags & (kInstTransformDirtyOnce | kInstTransformDirty)) != 0 ||
        (transform->flags & kTransformMoving) != 0)
        stateFlags &= ~kInstTransformCopied;
    if (skipCounter < updateIntervals[currentLevel])
        return 0;
    if (actor == nullptr) {
        stateFlags |= kInstPrepared;
        return 0;
    }
    ActorLibrary& library = GetActorLibrary();
    if ((stateFlags & kInstAnimating) == 0) {
        library.SetActorFlags(actor, 0, kActorTakesRootMotion);
        library.AnimateActor(actor, 0.0f);
        return 0;
    }
    if ((stateFlags & (kInstPoseDirtyOnce | kInstPoseDirty)) != 0)
        stateFlags &= ~kInstPrepared;
    library.SetActorRotation(actor, transform->rotation);
    const bool skipOffScreen = library.ActorOnScreen(actor) == 0 && (stateFlags & kInstPrepareOnScreen) != 0 &&
                               (stateFlags & kInstFirstFrame) == 0;
    library.SetActorFlags(actor, skipOffScreen ? kActorSkipOffScreen : 0, skipOffScreen ? 0 : kActorSkipOffScreen);
    const bool rootMotion = (transform->flags & (kTransformMoving | kTransformTakesRootMotion)) ==
                            (kTransformMoving | kTransformTakesRootMotion);
    library.SetActorFlags(actor, rootMotion ? kActorTakesRootMotion : 0, rootMotion ? 0 : kActorTakesRootMotion);
    return RunActor(step + skippedTime);
}

int CQActorInstance::RunActor(float step)
{
    return GetActorLibrary().AnimateActor(actor, step);
}

int CQActorInstance::PrepareActor(int force, int onlyIfVisible)
{
    if (actor == nullptr) {
        stateFlags |= kInstPrepared;
        return 0;
    }
    ActorLibrary& library = GetActorLibrary();
    if (force == 0 && onlyIfVisible == 1 && library.ActorOnScreen(actor) == 0 &&
        (stateFlags & kInstFirstFrame) == 0 && (stateFlags & kInstPrepareOnScreen) != 0)
        return 0;
    PrepareBegin();
    if (prePrepare != nullptr)
        prePrepare(this, prePrepareUser);
    if (force != 0 || (stateFlags & (kInstPoseDirtyOnce | kInstPoseDirty)) != 0) {
        const bool first = (stateFlags & kInstFirstFrame) != 0;
        if (first)
            library.SetActorFlags(actor, kActorFirstFrame, 0);
        library.PrepActorNodes(actor);
        stateFlags &= ~kInstPoseDirtyOnce;
        stateFlags |= kInstPrepared;
        if (first) {
            library.SetActorFlags(actor, 0, kActorFirstFrame);
            stateFlags &= ~kInstFirstFrame;
            // A phase of its own spreads the instances' updates over the frames.
            skipCounter = uint8_t(bkRandomStep() % kSkipPhases);
        }
    }
    if (PrepareEnd())
        library.UpdateActorAttachments(actor);
    return postPrepare != nullptr ? postPrepare(this, postPrepareUser) : 1;
}

void CQActorInstance::SyncTransform(int force, int prepare)
{
    if (transform != nullptr) {
        stateFlags |= kInstTransformCopied;
        if (actor != nullptr && (force != 0 || (stateFlags & (kInstTransformDirtyOnce | kInstTransformDirty)) != 0)) {
            Matrix44 full;
            Matrix44 rigid;
            transform->GetMatrix(&full);
            transform->GetRigidMatrix(&rigid);
            ActorLibrary& library = GetActorLibrary();
            library.SetActorPose(actor, transform->position, transform->scale, transform->rotation, full, rigid);
            stateFlags &= ~kInstTransformDirtyOnce;
            library.SetActorFlags(actor, 0, kActorMatrixDirty);
        }
    }
    if (prepare == 0 || (force == 0 && (stateFlags & kInstPrepared) != 0))
        return;
    PrepareActor(force, 1);
}

void CQActorInstance::UpdateDrawFlags()
{
    stateFlags &= ~(kInstFirstSet | kInstSecondSet | kInstThirdSet);
    const void* mesh = DrawnMesh();
    if (mesh == nullptr)
        return;
    stateFlags |= DrawSetsOf(Describe(mesh).flags);
    for (int i = 0; i < batchGroupCount; ++i)
        stateFlags |= DrawSetsOf(Describe(batchGroups[i].mesh).flags);
}

// Copies.

CQResource* CQActorInstance::Clone(CQResource* target)
{
    if ((flags & kResShared) != 0)
        return CQResource::Clone(target);
    if (target == nullptr) {
        target = new (std::nothrow) CQActorInstance(0, 0u, slotCount, stateFlags, options);
        if (target == nullptr) {
            bkMessage("CQActorInstance::Clone: no memory for the copy\n");
            return nullptr;
        }
    }
    auto* copy = static_cast<CQActorInstance*>(target);
    copy->fade = fade;
    copy->currentLevel = currentLevel;
    copy->levelCount = levelCount;
    std::memcpy(copy->switchDistances, switchDistances, sizeof(switchDistances));
    std::memcpy(copy->meshHashes, meshHashes, sizeof(meshHashes));
    std::memcpy(copy->updateIntervals, updateIntervals, sizeof(updateIntervals));
    copy->options = (copy->options & ~kOptNoActor) | (options & kOptNoActor);
    copy->SetTextureSet(textureSet);
    copy->SetTransform(transform);
    ShareRemapRecord(&copy->remap, remap);
    return CQResource::Clone(copy);
}

void CQActorInstance::CopyPoseFrom(CQActorInstance* source, int force, int copy)
{
    if (source == nullptr || actor == nullptr || source->actor == nullptr || copy == 0)
        return;
    ActorLibrary& library = GetActorLibrary();
    const int count = library.ActorNodeCount(actor);
    const int sourceCount = library.ActorNodeCount(source->actor);
    if (force != 0 || count != sourceCount) {
        for (int node = 0; node < count; ++node) {
            const uint32_t key = library.ActorNodeKey(actor, node);
            for (int from = 0; from < sourceCount; ++from) {
                if (library.ActorNodeKey(source->actor, from) == key) {
                    library.CopyActorNodePose(actor, node, source->actor, from);
                    break;
                }
            }
        }
    } else {
        for (int node = 0; node < count; ++node)
            library.CopyActorNodePose(actor, node, source->actor, node);
    }
    stateFlags &= ~kInstPrepared;
    stateFlags |= kInstPoseDirtyOnce;
}

// Materials.

int CQActorInstance::CollectMaterials(void** out, int max, int count)
{
    ActorLibrary& library = GetActorLibrary();
    if (actor != nullptr)
        count = library.CollectModelMaterials(library.ActorModel(actor), out, nullptr, max, count);
    for (int level = 0; level < kMaxLodLevels; ++level) {
        if (meshes[level] != nullptr)
            count = library.CollectModelMaterials(meshes[level], out, nullptr, max, count);
    }
    for (int i = 0; i < batchGroupCount; ++i)
        count = library.CollectModelMaterials(batchGroups[i].mesh, out, nullptr, max, count);
    return count;
}

int CQActorInstance::GetMaterialCount(void** first)
{
    void* materials[kMaterialCountRoom];
    const int count = CollectMaterials(materials, kMaterialCountRoom, 0);
    if (first != nullptr)
        *first = count > 0 ? materials[0] : nullptr;
    return count;
}

// Merged parts: the records.

ActorPart* CQActorInstance::AllocateParts(int count)
{
    if (count <= 0 || count >= kMaxParts) {
        bkMessage("CQActorInstance::AllocateParts: %d parts refused (1 to %d)\n", count, kMaxParts - 1);
        return nullptr;
    }
    FreeParts();
    const size_t records = size_t(count) + 1;
    parts = static_cast<ActorPart*>(bkAlloc(records * sizeof(ActorPart), &MemoryCategoryTable[kMemCategoryActorInstance],
                                            kAllocKindRaw, 0, nullptr, 0));
    if (parts == nullptr) {
        bkMessage("CQActorInstance::AllocateParts: no memory for %d parts\n", count);
        return nullptr;
    }
    std::memset(static_cast<void*>(parts), 0, records * sizeof(ActorPart));
    for (size_t i = 0; i < records; ++i) {
        parts[i].one = 1.0f;
        parts[i].orientation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
        parts[i].scale = Vector3{1.0f, 1.0f, 1.0f, 1.0f};
        parts[i].radiusScale = 1.0f;
    }
    ActorPart& own = parts[count];
    own.vertexBuffers = vertexBuffers;
    own.key = worldNode != nullptr ? GetWorldPort().NodeKey(worldNode) : 0;
    // The actor takes its scale from the transform.
    if (transform != nullptr)
        own.scale = transform->scale;
    own.scale.w = 1.0f;
    // The instance's remap record passes to its own part.
    own.remap = remap;
    remap = nullptr;
    partCount = uint16_t(records);
    return parts;
}

void CQActorInstance::FreeParts()
{
    if (parts == nullptr)
        return;
    for (int i = 0; i < partCount; ++i)
        ReleaseRemapRecord(&parts[i].remap);
    bkFree(parts, 1);
    parts = nullptr;
    partCount = 0;
}
