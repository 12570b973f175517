#include "engine/behaviours/prop_behaviour.h"

#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_parts.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/resource_manager.h"
#include "engine/world/light_set.h"
#include "engine/world/node_attachments.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr char kNoMesh[] = "<nomesh>";
constexpr char kMerged[] = "<merged>";
constexpr char kNoAnimTree[] = "<noanimtree>";
constexpr char kLightMapTag[] = ".lmp";
constexpr char kReplicatingName[] = "ReplicatingProp";
constexpr size_t kTextLength = 256;
// A part's collision shapes: twelve floats each, then a box of six.
constexpr size_t kShapeFloats = 12;
constexpr size_t kShapeBoxFloats = 6;
constexpr uint32_t kNodeStateRequests = 0x8059;
constexpr uint32_t kRequestDrawStage3 = 0x20;
constexpr uint32_t kRequestSubmitRender = 0x800;
constexpr uint32_t kRequestCullTest = 0x10000;
constexpr uint16_t kTransformPropFlag = 0x4;
constexpr uint32_t kMaterialInstancingFlag = 0x40;

bool IsAnimated(const CQActorInstance* instance)
{
    return instance != nullptr && instance->kind != kInstanceKindPlain;
}

CQAnimatedActorInstance* Animated(CQActorInstance* instance)
{
    return IsAnimated(instance) ? static_cast<CQAnimatedActorInstance*>(instance) : nullptr;
}

uint32_t HashUnless(const char* text, const char* none)
{
    return std::strcmp(text, none) == 0 ? 0 : HashName(text);
}

// True when a node follows one of this node's model points by name.
bool NodeAttachedAtNamedPoint(const CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return false;
    const auto* head = static_cast<const NodeAttachment*>(node->Attachments());
    for (const NodeAttachment* record = head; record != nullptr;) {
        if (record->boneHash != 0)
            return true;
        record = record->next;
        if (record == head)
            break;
    }
    return false;
}

void ReleaseHandle(CQResource* handle)
{
    if (handle != nullptr)
        handle->Release();
}

// Each block of part data is preceded by the link to the next one.
struct PartBlockHead {
    void* next;
    void* pad;
};

} // namespace

CQBehaviourProp::CQBehaviourProp(CQWorldNode* owner) : PropBehaviourBase(owner)
{
    SetCallbackFlags(kNodeStateRequests, kNodeStateRequests, 1, 0, 0);
}

CQBehaviourProp::~CQBehaviourProp()
{
    ReleaseResources();
}

void CQBehaviourProp::OnNodeRelease()
{
    // A queued model would be drawn after its node has gone.
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    CQMode_World* world = sector != nullptr ? sector->world : nullptr;
    if (world == nullptr)
        return;
    world->RemoveQueuedActor(model);
    world->RemoveQueuedActor(lightMapModel);
}

void CQBehaviourProp::MakeLightSet(CQMode_World* world)
{
    if (world == nullptr)
        return;
    if (lightSet != nullptr) {
        if (lightSet->maxLights == lightCapacity)
            return;
        DestroyLightSet(lightSet);
        lightSet = nullptr;
    }
    lightSet = world->CreateLightSet(lightCapacity, kPropLightFadeStep);
}

void CQBehaviourProp::ReleaseResources()
{
    // A shadow model that is the model holds no reference of its own.
    if (shadowModel != model)
        ReleaseHandle(shadowModel);
    shadowModel = nullptr;
    ReleaseHandle(model);
    model = nullptr;
    ReleaseHandle(animData);
    animData = nullptr;
    ReleaseHandle(lightMapModel);
    lightMapModel = nullptr;
    for (CQGenericResource*& mesh : collision) {
        ReleaseHandle(mesh);
        mesh = nullptr;
    }
    ReleaseHandle(animTree);
    animTree = nullptr;
    DestroyLightSet(lightSet);
    lightSet = nullptr;
    FreePartBlocks();
    for (int list = 0; list < 2; ++list) {
        if (locators[list] != nullptr)
            bkFree(locators[list], 1);
        locators[list] = nullptr;
        locatorCounts[list] = 0;
    }
}

uint32_t CQBehaviourProp::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourProp::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

int32_t CQBehaviourProp::PackageOfMode(int mode, int32_t first, int32_t second)
{
    switch (mode) {
    case 1:
    case 3:
        return first;
    case 2:
        return second;
    case 4:
        return -1;
    default:
        return 0;
    }
}

CQActorInstance* CQBehaviourProp::CreateModel(int32_t packageId, const char* name)
{
    uint32_t creation = slotCount == 0 ? kPropStaticModelFlags : kPropAnimatedModelFlags;
    if (propFlags & kPropMaterialInstancing)
        creation |= kMaterialInstancingFlag;
    // A node following a named point of the model needs its pose even while it is off screen.
    if (NodeAttachedAtNamedPoint(node))
        creation &= ~kInstPrepareOnScreen;
    if (slotCount == 0)
        return new (std::nothrow) CQActorInstance(packageId, name, 0, creation, 0);
    if (node != nullptr && !node->IsNone())
        node->Flags() |= kNodeDynamicBounds;
    switch (modelKind) {
    case kInstanceKindAnimGraph:
        return new (std::nothrow) CQAnimGraphActorInstance(packageId, name, slotCount, creation, 0);
    case kInstanceKindPlayback:
        return new (std::nothrow) CQPlaybackActorInstance(packageId, name, slotCount, creation, 0);
    default:
        return new (std::nothrow) CQAnimTreeActorInstance(packageId, name, slotCount, creation, 0);
    }
}

CQGenericResource* CQBehaviourProp::CreateCollisionMesh(int32_t packageId, const char* name)
{
    return new (std::nothrow) CQGenericResource(packageId, name, kResourceTypeCollisionMesh);
}

CQActorInstance* CQBehaviourProp::CreateShadowModel(int32_t packageId, uint32_t nameHash)
{
    return new (std::nothrow) CQActorInstance(packageId, nameHash, 0, kPropShadowModelFlags, 0);
}

CQAnimTreeResource* CQBehaviourProp::CreateAnimTree(int32_t packageId, uint32_t nameHash)
{
    return new (std::nothrow) CQAnimTreeResource(packageId, nameHash);
}

void CQBehaviourProp::BindToNode(CQActorInstance* instance)
{
    if (instance == nullptr || node == nullptr || node->IsNone())
        return;
    instance->SetTransform(node->TransformField());
    instance->worldNode = node;
}

CQActorInstance* CQBehaviourProp::MakeModelFor(const char* name)
{
    CQActorInstance* made = CreateModel(0, name);
    BindToNode(made);
    return made;
}

void* CQBehaviourProp::AllocPartBlock(size_t bytes)
{
    auto* head = static_cast<PartBlockHead*>(
        bkAlloc(sizeof(PartBlockHead) + bytes, &BehaviourAllocParams(), kAllocKindRaw, 0, nullptr, 0));
    if (head == nullptr)
        return nullptr;
    head->next = partBlocks;
    partBlocks = head;
    return head + 1;
}

void CQBehaviourProp::FreePartBlocks()
{
    while (partBlocks != nullptr) {
        auto* head = static_cast<PartBlockHead*>(partBlocks);
        partBlocks = head->next;
        bkFree(head, 1);
    }
}

void CQBehaviourProp::ReadData(CQMode_World* world)
{
    if (world == nullptr)
        return;
    CQDataReader& r = world->reader;
    char text[kTextLength];
    char second[kTextLength];
    const bool hasNode = node != nullptr && !node->IsNone();

    if (r.ReadInt() & 1)
        propFlags |= kPropMaterialInstancing;
    const int32_t splitLightMaps = r.ReadInt();
    modelKind = uint32_t(r.ReadInt());
    slotCount = uint8_t(r.ReadInt());
    if (r.ReadInt() != 0) {
        const float distance = r.ReadFloat();
        if (NodeRenderItem* item = hasNode ? node->GetOrCreateRenderInfo() : nullptr)
            item->maxDistance = distance * distance;
    }
    const int32_t meshCount = r.ReadInt();
    modelPackageMode = uint8_t(r.ReadInt());
    const float fadeStart = r.ReadFloat();
    const float fadeEnd = r.ReadFloat();
    if (NodeRenderItem* item = hasNode ? node->GetOrCreateRenderInfo() : nullptr)
        item->SetFadeRange(fadeStart, fadeEnd);

    // Entries beyond the model's five levels are read and refused by the model, with a message.
    for (int32_t entry = 0; entry < meshCount && !r.RanOut(); ++entry) {
        r.ReadString(text, sizeof text);
        const float switchDistance = r.ReadFloat();
        r.ReadString(second, sizeof second);
        if (std::strcmp(text, kNoMesh) == 0)
            continue;
        char lightMapName[kTextLength] = {};
        if (splitLightMaps != 0) {
            if (char* tag = std::strstr(text, kLightMapTag)) {
                std::memcpy(lightMapName, text, sizeof lightMapName);
                std::memmove(tag, tag + sizeof kLightMapTag - 1, std::strlen(tag + sizeof kLightMapTag - 1) + 1);
            }
        }
        if (model == nullptr) {
            model = MakeModelFor(text);
            if (model != nullptr)
                propFlags |= kPropRefreshBounds | kPropRefreshCallbacks;
        }
        if (model != nullptr)
            model->AddLodLevel(text, switchDistance, second);
        if (lightMapName[0] != '\0') {
            if (lightMapModel == nullptr)
                lightMapModel = MakeModelFor(text);
            if (lightMapModel != nullptr)
                lightMapModel->AddLodLevel(lightMapName, switchDistance, second);
        }
    }

    const int32_t partCount = r.ReadInt();
    r.ReadString(text, sizeof text);
    animDataName = HashUnless(text, kNoMesh);
    animDataPackageMode = uint8_t(r.ReadInt());
    defaultAnimation = r.ReadHash();
    if (r.ReadInt() & 1)
        propFlags |= kPropLoopDefault;
    if (r.ReadInt() & 1) {
        propFlags |= kPropCastsShadows;
        SetCallbackFlags(kRequestDrawStage3, kRequestDrawStage3, 1, 0, 0);
    }
    r.ReadString(text, sizeof text);
    shadowModelName = HashUnless(text, kNoMesh);
    shadowPackageMode = uint8_t(r.ReadInt());
    r.ReadString(text, sizeof text);
    animTreeName = HashUnless(text, kNoAnimTree);
    animTreePackageMode = uint8_t(r.ReadInt());
    if (r.ReadInt() & 1)
        propFlags |= kPropLit;
    lightCapacity = uint8_t(r.ReadInt());
    if (r.ReadInt() & 1) {
        propFlags |= kPropOwnLights;
        MakeLightSet(world);
        SetCallbackFlags(kRequestSubmitRender, kRequestSubmitRender, 1, 0, 0);
    }
    if (r.ReadInt() & 1)
        propFlags |= kPropLightMatrix;
    const int32_t transformFlag = r.ReadInt();
    if (hasNode && node->TransformField() != nullptr)
        node->TransformField()->SetFlags(kTransformPropFlag, transformFlag != 0);
    const int32_t modelFlag = r.ReadInt();
    if (model != nullptr) {
        if (modelFlag & 1)
            model->stateFlags |= kInstActorNoScale;
        else
            model->stateFlags &= ~kInstActorNoScale;
    }
    if (model != nullptr) {
        ReadRemapLists(r, &model->remap);
    } else {
        RemapRecord* dropped = nullptr;
        ReadRemapLists(r, &dropped);
        ReleaseRemapRecord(&dropped);
    }

    r.ReadString(text, sizeof text);
    if (std::strcmp(text, kNoMesh) != 0) {
        if (std::strcmp(text, kMerged) == 0)
            propFlags |= kPropMergedCollision;
        else
            collision[0] = CreateCollisionMesh(0, text);
    }
    collisionPackageMode = uint8_t(r.ReadInt());
    r.ReadString(text, sizeof text);
    if (std::strcmp(text, kNoMesh) != 0 && std::strcmp(text, kMerged) != 0)
        collision[1] = CreateCollisionMesh(0, text);

    const int32_t firstLocators = r.ReadInt();
    const int32_t secondLocators = r.ReadInt();
    if (model != nullptr && partCount > 0) {
        SetCallbackFlags(kRequestCullTest, kRequestCullTest, 1, 0, 0);
        ReadPartRecords(r, partCount);
    }
    ReadLocators(r, 0, firstLocators);
    ReadLocators(r, 1, secondLocators);
    if (model != nullptr && model->HasParts() && hasNode) {
        if (NodeRenderItem* item = node->GetOrCreateRenderInfo())
            item->ResetFade();
    }
}

void CQBehaviourProp::ReadPartRecords(CQDataReader& r, int count)
{
    ActorPart* parts = model->AllocateParts(count);
    char text[kTextLength];
    for (int i = 0; i < count && !r.RanOut(); ++i) {
        // Without a record to fill, the values are still read so that the stream stays in step.
        ActorPart scratch{};
        ActorPart& part = parts != nullptr ? parts[i] : scratch;
        r.ReadString(text, sizeof text);
        part.meshHash = HashName(text);
        r.ReadString(text, sizeof text);
        part.mesh = nullptr;
        r.ReadString(text, sizeof text);
        part.key = HashName(text);
        part.position = Vector3{r.ReadFloat(), r.ReadFloat(), r.ReadFloat(), 1.0f};
        const float qx = r.ReadFloat();
        const float qy = r.ReadFloat();
        const float qz = r.ReadFloat();
        const float qw = r.ReadFloat();
        part.orientation = Quaternion{qx, qy, qz, qw};
        const float sx = r.ReadFloat();
        const float sy = r.ReadFloat();
        const float sz = r.ReadFloat();
        part.scale = Vector3{sx, sy, sz, 1.0f};
        part.radiusScale = std::max(sx, std::max(sy, sz));
        const int32_t shapeCount = r.ReadInt();
        // Every stored value takes a byte at least: a shape count the rest of the data cannot
        // hold is bad data, passed over to the end rather than read (or allocated) value by value.
        const size_t left = r.end != nullptr && r.end > r.cursor ? size_t(r.end - r.cursor) : SIZE_MAX;
        if (shapeCount > 0 && size_t(shapeCount) * kShapeFloats + kShapeBoxFloats > left) {
            bkMessage("CQBehaviourProp::ReadData: part %d has %d shapes, more than its data holds\n", i, shapeCount);
            r.SkipValues(int32_t(std::min<size_t>(left, INT32_MAX)));
        } else if (shapeCount > 0) {
            const size_t floats = size_t(shapeCount) * kShapeFloats;
            auto* shapes = static_cast<float*>(parts != nullptr ? AllocPartBlock(floats * sizeof(float)) : nullptr);
            for (size_t f = 0; f < floats; ++f) {
                const float value = r.ReadFloat();
                if (shapes != nullptr)
                    shapes[f] = value;
            }
            auto* box = static_cast<float*>(parts != nullptr ? AllocPartBlock(8 * sizeof(float)) : nullptr);
            for (size_t f = 0; f < kShapeBoxFloats; ++f) {
                const float value = r.ReadFloat();
                if (box != nullptr)
                    box[f < 3 ? f : f + 1] = value;
            }
            if (box != nullptr)
                box[3] = box[7] = 0.0f;
            part.shapes = reinterpret_cast<const Vector4*>(shapes);
            part.shapeCount = shapes != nullptr ? shapeCount : 0;
            part.shapeBox = box;
        }
        ReadRemapLists(r, &part.remap);
        if (parts == nullptr)
            ReleaseRemapRecord(&scratch.remap);
    }
}

void CQBehaviourProp::ReadLocators(CQDataReader& r, int list, int count)
{
    if (count <= 0)
        return;
    // A count the stream cannot hold is cut to what it holds.
    if (count > 0xFFFF)
        count = 0xFFFF;
    auto* made = static_cast<PropLocator*>(
        bkAlloc(size_t(count) * sizeof(PropLocator), &BehaviourAllocParams(), kAllocKindRaw, 0, nullptr, 0));
    char text[kTextLength];
    int read = 0;
    for (; read < count && !r.RanOut(); ++read) {
        PropLocator locator{};
        r.ReadString(text, sizeof text);
        locator.nameHash = HashName(text);
        r.ReadString(text, sizeof text);
        locator.secondNameHash = HashName(text);
        for (int i = 0; i < 3; ++i)
            locator.position[i] = r.ReadFloat();
        locator.position[3] = 1.0f;
        for (float& value : locator.orientation)
            value = r.ReadFloat();
        if (made != nullptr)
            made[read] = locator;
    }
    if (locators[list] != nullptr)
        bkFree(locators[list], 1);
    locators[list] = made;
    locatorCounts[list] = made != nullptr ? uint16_t(read) : 0;
}

void CQBehaviourProp::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const auto* values = static_cast<const PropCreationRecord*>(record);
    propFlags = values->propFlags & ~kPropMergedCollision;
    modelKind = values->modelKind;
    slotCount = values->slotCount;
    if (values->modelName != nullptr) {
        if (model == nullptr) {
            model = MakeModelFor(values->modelName);
            if (model != nullptr)
                propFlags |= kPropRefreshBounds | kPropRefreshCallbacks;
        }
        if (model != nullptr)
            model->AddLodLevel(values->modelName, 0.0f, nullptr);
    }
    modelPackageMode = uint8_t(values->modelPackageMode);
    animDataPackageMode = uint8_t(values->animDataPackageMode);
    shadowPackageMode = uint8_t(values->shadowPackageMode);
    animTreePackageMode = uint8_t(values->animTreePackageMode);
    animDataName = values->animDataName;
    shadowModelName = values->shadowModelName;
    defaultAnimation = values->defaultAnimation;
    animTreeName = values->animTreeName;
    if (propFlags & kPropCastsShadows)
        SetCallbackFlags(kRequestDrawStage3, kRequestDrawStage3, 1, 0, 0);
    lightCapacity = values->lightCapacity;
    if (propFlags & kPropOwnLights) {
        CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
        MakeLightSet(sector != nullptr ? sector->world : nullptr);
        SetCallbackFlags(kRequestSubmitRender, kRequestSubmitRender, 1, 0, 0);
    }
    if (node != nullptr && !node->IsNone() && node->TransformField() != nullptr)
        node->TransformField()->SetFlags(kTransformPropFlag, values->transformFlag != 0);
    if (model != nullptr) {
        if (values->modelFlag & 1)
            model->stateFlags |= kInstActorNoScale;
        else
            model->stateFlags &= ~kInstActorNoScale;
    }
    if (values->collisionName != nullptr && collision[0] == nullptr)
        collision[0] = CreateCollisionMesh(0, values->collisionName);
    if (values->secondCollisionName != nullptr && collision[1] == nullptr)
        collision[1] = CreateCollisionMesh(0, values->secondCollisionName);
    collisionPackageMode = uint8_t(values->collisionPackageMode);
}

void CQBehaviourProp::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    const int32_t first = firstPackage;
    const uint32_t second = uint32_t(sectorPackage);
    const int shared = (propFlags & kPropSharedResources) != 0;
    for (CQGenericResource*& mesh : collision) {
        if (mesh != nullptr)
            mesh = static_cast<CQGenericResource*>(
                CQResource::Register(mesh, first, second, collisionPackageMode, 0, 1));
    }
    CQBehaviour::Activate(world, firstPackage, sectorPackage);

    CQAnimatedActorInstance* animated = Animated(model);
    if (animated == nullptr || animated->animData == nullptr) {
        if (animDataName != 0) {
            if (animData == nullptr && shared && g_resourceManager != nullptr) {
                animData = static_cast<CQAnimDataResource*>(g_resourceManager->GetResource(
                    animDataName, kResourceTypeAnimData, first, second, animDataPackageMode, 0));
                if (animData != nullptr)
                    animData->AddRef();
            }
            if (animData == nullptr) {
                animData = new (std::nothrow) CQAnimDataResource(0, animDataName);
                if (animData != nullptr)
                    animData = static_cast<CQAnimDataResource*>(
                        CQResource::Register(animData, first, second, animDataPackageMode, shared, 1));
            }
            if (animated != nullptr)
                animated->SetAnimData(animData);
        } else if (animated != nullptr) {
            animated->LinkAnimDataByHash(PackageOfMode(modelPackageMode, first, int32_t(second)), animated->nameHash,
                                         shared);
        }
    }
    if (model != nullptr) {
        model = static_cast<CQActorInstance*>(CQResource::Register(
            model, first, second, modelPackageMode, (propFlags & kPropSharedModel) != 0, 1));
        if (animated != nullptr && defaultAnimation != 0)
            animated->SetDefaultAnimation(defaultAnimation, 1, 0);
    }
    if (lightMapModel != nullptr) {
        CQAnimatedActorInstance* animatedLightMap = Animated(lightMapModel);
        if (animatedLightMap != nullptr && animData != nullptr)
            animatedLightMap->SetAnimData(animData);
        lightMapModel = static_cast<CQActorInstance*>(
            CQResource::Register(lightMapModel, first, second, modelPackageMode, 0, 1));
        if (animatedLightMap != nullptr && lightMapModel->kind != kInstanceKindAnimGraph && defaultAnimation != 0)
            animatedLightMap->SetDefaultAnimation(defaultAnimation, 1, 0);
    }
    if (shadowModelName != 0) {
        if (shadowModel == nullptr)
            shadowModel = CreateShadowModel(0, shadowModelName);
        if (shadowModel != nullptr)
            shadowModel = static_cast<CQActorInstance*>(
                CQResource::Register(shadowModel, first, second, shadowPackageMode, 0, 1));
    } else if ((propFlags & kPropCastsShadows) && model != nullptr) {
        shadowModel = model;
    }
    if (animTreeName != 0) {
        if (animTree == nullptr)
            animTree = CreateAnimTree(0, animTreeName);
        if (animTree != nullptr) {
            animTree = static_cast<CQAnimTreeResource*>(
                CQResource::Register(animTree, first, second, animTreePackageMode, 0, 1));
            if (model != nullptr && model->kind == kInstanceKindAnimGraph)
                static_cast<CQAnimGraphActorInstance*>(model)->SetAnimGraph(animTree, 0.0f);
        }
    }
}

void CQBehaviourProp::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                             const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || target == this || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourProp*>(target);
    copy->propFlags = propFlags;
    copy->defaultAnimation = defaultAnimation;
    copy->animDataName = animDataName;
    copy->shadowModelName = shadowModelName;
    copy->animTreeName = animTreeName;
    copy->slotCount = slotCount;
    copy->lightCapacity = lightCapacity;
    copy->modelPackageMode = modelPackageMode;
    copy->animDataPackageMode = animDataPackageMode;
    copy->collisionPackageMode = collisionPackageMode;
    copy->shadowPackageMode = shadowPackageMode;
    copy->animTreePackageMode = animTreePackageMode;
    copy->modelKind = modelKind;
    if (lightSet != nullptr)
        copy->MakeLightSet(GetCurrentWorld());

    auto cloneModel = [copy](CQActorInstance* source, CQActorInstance*& into) {
        if (source == nullptr || into != nullptr)
            return;
        CQActorInstance* made = copy->CreateModel(0, kReplicatingName);
        if (made == nullptr)
            return;
        // The clone may be a new object of the source's class in place of the one made.
        CQResource* cloned = source->Clone(made);
        if (cloned != made)
            made->Release();
        into = static_cast<CQActorInstance*>(cloned);
        copy->BindToNode(into);
    };
    cloneModel(model, copy->model);
    if (copy->model != nullptr)
        copy->propFlags |= kPropRefreshBounds | kPropRefreshCallbacks;
    cloneModel(lightMapModel, copy->lightMapModel);

    if (CQAnimatedActorInstance* animated = Animated(copy->model)) {
        CQAnimatedActorInstance* sourceAnimated = Animated(model);
        CQAnimDataResource* data = sourceAnimated != nullptr ? sourceAnimated->animData : nullptr;
        if (data != nullptr && copy->animData == nullptr) {
            data->AddRef();
            copy->animData = data;
        }
        (void)animated;
    }
    for (int i = 0; i < 2; ++i) {
        if (collision[i] != nullptr && copy->collision[i] == nullptr)
            copy->collision[i] = static_cast<CQGenericResource*>(collision[i]->Clone(nullptr));
    }
    if (shadowModel != nullptr && copy->shadowModel == nullptr) {
        if (shadowModel == model) {
            copy->shadowModel = copy->model;
        } else {
            copy->shadowModel = static_cast<CQActorInstance*>(shadowModel->Clone(nullptr));
            copy->BindToNode(copy->shadowModel);
        }
    }
}

void CQBehaviourProp::CopySettings(CQBehaviour* sourceBehaviour)
{
    if (sourceBehaviour == nullptr || sourceBehaviour == this || !sourceBehaviour->IsA(GetTypeId()))
        return;
    auto* source = static_cast<CQBehaviourProp*>(sourceBehaviour);
    defaultAnimation = source->defaultAnimation;
    constexpr uint32_t taken = kPropLit | kPropLightMatrix | kPropOwnLights;
    propFlags = (propFlags & ~taken) | (source->propFlags & taken);
    if (source->lightSet != nullptr) {
        lightCapacity = source->lightCapacity;
        MakeLightSet(GetCurrentWorld());
    }
    CQActorInstance* from = source->model;
    if (from == nullptr)
        return;
    if (model == nullptr) {
        modelKind = source->modelKind;
        slotCount = source->slotCount;
        CQActorInstance* made = CreateModel(0, kReplicatingName);
        if (made != nullptr && made->kind == from->kind) {
            CQResource* cloned = from->Clone(made);
            if (cloned != made)
                made->Release();
            made = static_cast<CQActorInstance*>(cloned);
        }
        model = made;
        BindToNode(model);
        if (model != nullptr)
            propFlags |= kPropRefreshBounds | kPropRefreshCallbacks;
        return;
    }
    CQAnimatedActorInstance* animated = Animated(model);
    if (animated != nullptr)
        animated->SetAnimData(nullptr);
    const int levels = std::min<int>(from->levelCount, kMaxLodLevels);
    for (int level = 0; level < levels; ++level) {
        model->meshHashes[level] = 0;
        model->meshes[level] = nullptr;
    }
    model->levelCount = int8_t(levels);
    if (levels > 0 && model->currentLevel >= levels)
        model->SetLod(levels - 1);
    if (animated != nullptr) {
        animated->defaultAnimation = source->defaultAnimation;
        CQAnimDataResource* data = source->animData;
        if (data == nullptr && IsAnimated(from))
            data = static_cast<CQAnimatedActorInstance*>(from)->animData;
        if (data != nullptr) {
            data->AddRef();
            ReleaseHandle(animData);
            animData = data;
            animated->SetAnimData(data);
        }
    }
    for (int level = 0; level < levels; ++level) {
        model->meshHashes[level] = from->meshHashes[level];
        model->switchDistances[level] = from->switchDistances[level];
        if (from->meshes[level] != nullptr)
            model->SetLodMesh(from->meshes[level], level, 0);
    }
    propFlags |= kPropRefreshBounds | kPropRefreshCallbacks;
}
