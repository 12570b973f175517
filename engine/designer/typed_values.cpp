#include "engine/designer/typed_values.h"

#include <cstring>
#include <limits>
#include <new>

#include "engine/core/world_hooks.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_seam.h"
#include "engine/designer/script_container.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/resource_creator.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/asset_creators.h"
#include "engine/resources/resource.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr int32_t kScopeResolvedLater = 6;  // node references of this scope and above resolve lazily
constexpr uint8_t kQueryGenericCreator = kQueryCarriesData;  // bit 1 of the lookup's options
constexpr uint32_t kAssetFormFlags = kAssetFlagName | kAssetFlagLevels | kAssetFlagSecond;

// Package modes an Asset names its creator's package by.
constexpr int32_t kModeNoPackage = 0;
constexpr int32_t kModePackageA = 1;
constexpr int32_t kModePackageB = 2;
constexpr int32_t kModeAlternative = 3;
constexpr int32_t kModeAnyPackage = 4;
constexpr int32_t kNoPackage = -1;

// Element 0 of a reference: null when it has none.
void* Value(const PropertyRef* ref)
{
    if (ref->count == 0 || ref->address == nullptr)
        return nullptr;
    return ref->indirect != 0 ? *static_cast<void**>(ref->address) : ref->address;
}

template <class T>
T* ValueAs(const PropertyRef* ref)
{
    return static_cast<T*>(Value(ref));
}

AssetShape AssetShapeOf(uint32_t flags)
{
    return AssetLayout(kNativePointerWidth, flags);
}

char* AssetName(void* value, uint32_t flags)
{
    return static_cast<char*>(value) + AssetShapeOf(flags).name;
}

CurvePair* CurvePairs(void* value)
{
    return static_cast<CurvePair*>(value);
}

int CurvePairCount(const PropertyRef* ref)
{
    return (ref->flags & kCurveFlagSecondPair) != 0 ? 2 : 1;
}

// The second form's resource and hash list; the levels form takes their place when both are set.
bool HasSecondResource(uint32_t flags)
{
    return (flags & kAssetFlagSecond) != 0 && (flags & kAssetFlagLevels) == 0;
}

void ReadFloats(CQDataReader* reader, void* value, int count)
{
    for (int i = 0; i < count; ++i)
        static_cast<float*>(value)[i] = reader->ReadFloat();
}

// Whole-number words of designer data stored from `offset` bytes into a value of floats.
void ReadWords(CQDataReader* reader, void* value, size_t offset, int count)
{
    for (int i = 0; i < count; ++i) {
        const int32_t word = reader->ReadInt();
        std::memcpy(static_cast<uint8_t*>(value) + offset + size_t(i) * sizeof word, &word, sizeof word);
    }
}

// A count from designer data fills at most `room` places; the rest is consumed and dropped.
uint32_t BoundedCount(int32_t count, uint32_t room, const char* what, uint32_t nameHash)
{
    if (count <= 0)
        return 0;
    if (uint32_t(count) > room) {
        bkMessage("ReadPropertyValue: %s %08x holds %u, %d given; the rest is dropped\n", what, nameHash, room, count);
        return room;
    }
    return uint32_t(count);
}

void* AllocateValueMemory(size_t size)
{
    return bkAlloc(size, &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw, 0, nullptr, 0);
}

void ReadString(CQDataReader* reader, char* text, uint32_t length)
{
    if (length > 0)
        reader->ReadString(text, length);
}

void ReadAsset(CQDataReader* reader, const PropertyRef* ref, void* value)
{
    auto* asset = static_cast<AssetValue*>(value);
    asset->nameHash = reader->ReadHash();
    asset->handle = nullptr;
    if ((ref->flags & kAssetFlagName) != 0)
        ReadString(reader, AssetName(value, ref->flags), kNameTextLength);
    asset->mode = reader->ReadInt();
    if ((ref->flags & kAssetFlagLevels) != 0) {
        auto* levels = static_cast<AssetLevelsValue*>(value);
        const int32_t given = reader->ReadInt();
        levels->levelCount = BoundedCount(given, kAssetLevels, "Asset levels of", asset->nameHash);
        for (int32_t i = 0; i < given && !reader->RanOut(); ++i) {
            const float distance = reader->ReadFloat();
            const uint32_t mesh = reader->ReadHash();
            if (uint32_t(i) < levels->levelCount) {
                levels->distances[i] = distance;
                levels->meshHashes[i] = mesh;
            }
        }
    } else if ((ref->flags & kAssetFlagSecond) != 0) {
        auto* pair = static_cast<AssetSecondValue*>(value);
        pair->secondHash = reader->ReadHash();
        pair->secondHandle = nullptr;
        pair->secondMode = reader->ReadInt();
        pair->hashCount = 0;
        pair->hashes = nullptr;
        if (pair->secondHash == 0)
            return;
        const int32_t given = reader->ReadInt();
        // Every stored hash takes at least a byte: a count the data cannot hold is cut to it.
        const uint32_t count =
            BoundedCount(given, uint32_t(reader->end - reader->cursor), "Asset hash list of", asset->nameHash);
        if (count != 0)
            pair->hashes = static_cast<uint32_t*>(AllocateValueMemory(size_t(count) * sizeof(uint32_t)));
        if (pair->hashes != nullptr)
            pair->hashCount = count;
        for (int32_t i = 0; i < given && !reader->RanOut(); ++i) {
            const uint32_t hash = reader->ReadHash();
            if (uint32_t(i) < pair->hashCount)
                pair->hashes[i] = hash;
        }
    }
}

void ReadCurvePair(CQDataReader* reader, CurvePair* pair)
{
    pair->hash = reader->ReadHash();
    pair->handle = nullptr;
    if (pair->hash == 0)
        pair->constant = reader->ReadFloat();
}

void* ReadScriptContainer(CQDataReader* reader)
{
    // Read first, so that the data is consumed whether or not there is room to keep it.
    ScriptContainer read{ScriptContainer::kStateMachine, nullptr};
    read.Read(reader, nullptr);
    ScriptContainer* container = AllocScriptContainer();
    if (container == nullptr) {
        read.Free();
        bkMessage("ReadPropertyValue: no memory for a script container\n");
        return nullptr;
    }
    *container = read;
    return container;
}

void ReadTransform(CQDataReader* reader, Transform* transform)
{
    Vector3 position;
    reader->ReadVector3(&position);
    Quaternion rotation;
    rotation.x = reader->ReadFloat();
    rotation.y = reader->ReadFloat();
    rotation.z = reader->ReadFloat();
    rotation.w = reader->ReadFloat();
    Vector3 scale;
    reader->ReadVector3(&scale);
    // Without a transform object the values are consumed all the same.
    if (transform == nullptr)
        return;
    Quaternion unit;
    bQuatNormalise(&unit, rotation);  // a zero quaternion from the data becomes the identity
    transform->SetPosition(position);
    transform->SetRotation(unit);
    transform->SetScale(scale.x, scale.y, scale.z);
}

// The float blend truncated toward zero into T, held inside T's range.
template <class T>
T Truncated(float value)
{
    constexpr float lowest = float(std::numeric_limits<T>::lowest());
    constexpr float highest = float(std::numeric_limits<T>::max());
    if (!(value > lowest))
        return std::numeric_limits<T>::lowest();
    if (!(value < highest))
        return std::numeric_limits<T>::max();
    return T(value);
}

float Blend(float a, float b, float t)
{
    return a * (1.0f - t) + b * t;
}

template <class T>
void BlendIntegers(void* out, const void* a, const void* b, float t)
{
    T x;
    T y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    const T blended = Truncated<T>(Blend(float(x), float(y), t));
    std::memcpy(out, &blended, sizeof blended);
}

void BlendFloats(void* out, const void* a, const void* b, float t, int count)
{
    auto* o = static_cast<float*>(out);
    const auto* x = static_cast<const float*>(a);
    const auto* y = static_cast<const float*>(b);
    for (int i = 0; i < count; ++i)
        o[i] = Blend(x[i], y[i], t);
}

CQResource* RegisteredOrReleased(CQResource* handle, int32_t a, int32_t b, int32_t mode, int shared)
{
    CQResource* registered = CQResource::Register(handle, a, uint32_t(b), mode, shared, shared);
    if (registered == nullptr)
        handle->Release();  // no table to file it in: it goes again
    return registered;
}

CQResource* LookUp(uint32_t nameHash, uint32_t type, int32_t a, int32_t b, int32_t mode, uint8_t query)
{
    if (g_resourceManager == nullptr)
        return nullptr;
    CQResource* found = g_resourceManager->GetResource(nameHash, int16_t(type), a, uint32_t(b), mode, query);
    if (found != nullptr)
        found->AddRef();
    return found;
}

void AcquireAsset(const PropertyRef* ref, void* value, int32_t a, int32_t b)
{
    auto* asset = static_cast<AssetValue*>(value);
    const auto* record = static_cast<const ResourceCreatorRecord*>(ref->range);
    if (asset->nameHash == 0 || record == nullptr)
        return;
    const bool lookUpFirst = (ref->flags & kAttrLookupFirst) != 0;
    const int shared = lookUpFirst ? 1 : 0;
    const bool generic = record->creator == CreateGenericAsset;
    asset->handle = nullptr;
    CQResource* handle = nullptr;
    bool found = false;
    if (lookUpFirst) {
        handle = LookUp(asset->nameHash, record->type, a, b, asset->mode, generic ? kQueryGenericCreator : 0);
        found = handle != nullptr;
    }
    if (handle == nullptr && record->creator != nullptr) {
        handle = record->creator(record, PackageModeFor(asset->mode, a, b), asset->nameHash);
        if (handle != nullptr && !generic && (ref->flags & kAssetFlagLevels) != 0 &&
            handle->type == kResourceTypeActor) {
            const auto* levels = static_cast<const AssetLevelsValue*>(value);
            for (uint32_t level = 0; level < levels->levelCount && level < kAssetLevels; ++level)
                handle->AddAssetLevel(levels->distances[level], levels->meshHashes[level]);
        }
        if (handle != nullptr)
            handle = RegisteredOrReleased(handle, a, b, asset->mode, shared);
    }
    asset->handle = handle;
    if (!HasSecondResource(ref->flags))
        return;

    auto* pair = static_cast<AssetSecondValue*>(value);
    pair->secondHandle = nullptr;
    if (pair->secondHash != 0) {
        CQResource* second = nullptr;
        if (lookUpFirst)
            second = LookUp(pair->secondHash, record->secondType, a, b, pair->secondMode, 0);
        if (second == nullptr) {
            second = new (std::nothrow) CQMaterialResource(PackageModeFor(pair->secondMode, a, b), pair->secondHash);
            if (second != nullptr)
                second = RegisteredOrReleased(second, a, b, pair->secondMode, shared);
        }
        pair->secondHandle = second;
    }
    if (pair->hashCount != 0 && pair->hashes != nullptr) {
        // The first resource takes the list, unless it was found already holding one.
        if (handle != nullptr && handle->type == kResourceTypeTexture) {
            auto* texture = static_cast<CQTextureResource*>(handle);
            if (!(found && texture->frameCount > 0))
                texture->SetFrames(int(pair->hashCount), pair->hashes);
        }
        bkFree(pair->hashes, 1);
        pair->hashes = nullptr;
        pair->hashCount = 0;
    }
}

// The handle is released; the pointer goes unless the value keeps it while the resource lives.
void ReleaseHandle(CQResource** handle, bool clearOnlyWhenDestroyed)
{
    if (*handle == nullptr)
        return;
    const uint16_t left = (*handle)->Release();
    if (!clearOnlyWhenDestroyed || left == 0)
        *handle = nullptr;
}

void CopyAsset(const PropertyRef* source, const PropertyRef* destination, void* from, void* to,
               uint32_t sourceActivations, uint32_t destinationActivations)
{
    const uint32_t sourceForm = source->flags & kAssetFormFlags;
    const uint32_t form = destination->flags & kAssetFormFlags;
    // The whole form when both values have it; otherwise only the fields every Asset has.
    const bool sameForm = sourceForm == form;
    if (sameForm) {
        std::memcpy(to, from, AssetShapeOf(form & ~kAssetFlagName).whole.size);
    } else {
        // Field by field: the padding of a plain value is where another form keeps its own.
        const auto* original = static_cast<const AssetValue*>(from);
        auto* target = static_cast<AssetValue*>(to);
        target->nameHash = original->nameHash;
        target->handle = original->handle;
        target->mode = original->mode;
    }
    if ((form & kAssetFlagName) != 0 && (sourceForm & kAssetFlagName) != 0)
        std::memcpy(AssetName(to, form), AssetName(from, sourceForm), kNameTextLength);
    const bool bothActive = sourceActivations != 0 && destinationActivations != 0;
    auto* asset = static_cast<AssetValue*>(to);
    if (asset->handle != nullptr && bothActive)
        asset->handle->AddRef();
    else
        asset->handle = nullptr;
    if (!sameForm || !HasSecondResource(form))
        return;
    auto* pair = static_cast<AssetSecondValue*>(to);
    if (pair->secondHandle != nullptr && bothActive)
        pair->secondHandle->AddRef();
    else
        pair->secondHandle = nullptr;
    // Each value owns its own hash array, so nothing is freed twice.
    const auto* original = static_cast<const AssetSecondValue*>(from);
    pair->hashes = nullptr;
    pair->hashCount = 0;
    if (original->hashes != nullptr && original->hashCount != 0) {
        const size_t size = size_t(original->hashCount) * sizeof(uint32_t);
        pair->hashes = static_cast<uint32_t*>(AllocateValueMemory(size));
        if (pair->hashes == nullptr) {
            bkMessage("CopyPropertyValue: no memory for the hash list of %08x\n", pair->nameHash);
            return;
        }
        std::memcpy(pair->hashes, original->hashes, size);
        pair->hashCount = original->hashCount;
    }
}

} // namespace

int32_t PackageModeFor(int32_t mode, int32_t packageIdA, int32_t packageIdB)
{
    switch (mode) {
    case kModeNoPackage:
    case kModeAnyPackage:
        return kNoPackage;
    case kModePackageA:
    case kModeAlternative:
        return packageIdA;
    case kModePackageB:
        return packageIdB;
    default:
        return 0;
    }
}

void AcquireCurveResource(CurvePair* pair, int32_t packageIdA, int32_t packageIdB)
{
    if (pair->hash == 0)
        return;
    CQResource* handle = LookUp(pair->hash, uint32_t(kResourceTypeCurve), packageIdA, packageIdB, kModePackageA, 0);
    if (handle == nullptr) {
        // Found nowhere yet: a handle that binds when its package arrives.
        handle = new (std::nothrow) CQGenericResource(0, pair->hash, kResourceTypeCurve);
        if (handle != nullptr)
            handle = RegisteredOrReleased(handle, packageIdA, packageIdB, kModePackageA, 0);
    }
    pair->handle = handle;
}

int ReadPropertyValue(CQDataReader* reader, PropertyRef* ref)
{
    if ((ref->flags & kAttrNotRead) != 0)
        return 1;
    void* value = Value(ref);
    if (value == nullptr)
        return 1;
    switch (ref->type.typeHash) {
    case kTypeFloat:
    case kTypeSphere:
        *static_cast<float*>(value) = reader->ReadFloat();
        break;
    case kTypeByteBool:
    case kTypeInt8:
    case kTypeUInt8:
        *static_cast<uint8_t*>(value) = uint8_t(reader->ReadInt());
        break;
    case kTypeInt16:
    case kTypeUInt16:
        *static_cast<uint16_t*>(value) = uint16_t(reader->ReadInt());
        break;
    case kTypeInt32:
    case kTypeEnum:
        *static_cast<int32_t*>(value) = reader->ReadInt();
        break;
    case kTypeUInt32:
    case kTypeStringCrc:
        *static_cast<uint32_t*>(value) = reader->ReadHash();
        break;
    case kTypeNodeCrc:
        *static_cast<uint32_t*>(value) = reader->ReadHash();
        reader->ReadInt();
        break;
    case kTypeBitfield:
        *static_cast<uint32_t*>(value) = 0;  // its entries follow
        break;
    case kTypeBitfieldEntry: {
        auto* word = static_cast<uint32_t*>(value);
        if (reader->ReadInt() != 0)
            *word |= ref->mask;
        else
            *word &= ~ref->mask;
        break;
    }
    case kTypeEnumSet:
        for (uint32_t i = 0; i < ref->count; ++i)
            static_cast<uint32_t*>(value)[i] = reader->ReadHash();
        break;
    case kTypeString:
        ReadString(reader, static_cast<char*>(value), ref->count);
        break;
    case kTypeColour:
        reader->ReadColour(static_cast<uint8_t*>(value));
        break;
    case kTypeVector3:
        reader->ReadVector3(static_cast<Vector3*>(value));
        break;
    case kTypeQuaternion:
        ReadFloats(reader, value, 4);
        break;
    case kTypeCylinder:
        ReadFloats(reader, value, 2);
        ReadWords(reader, value, 2 * sizeof(float), 2);
        break;
    case kTypeBox:
        reader->ReadVector3(static_cast<Vector3*>(value));
        ReadWords(reader, value, 16, 2);
        break;
    case kTypePlane:
        ReadFloats(reader, value, 2);
        ReadWords(reader, value, 16, 1);
        break;
    case kTypeNode: {
        auto* node = static_cast<NodeValue*>(value);
        node->nameHash = reader->ReadHash();
        node->scope = reader->ReadInt();
        break;
    }
    case kTypeNodeAttribute: {
        auto* attribute = static_cast<NodeAttributeValue*>(value);
        attribute->nodeHash = reader->ReadHash();
        attribute->index = reader->ReadInt();
        attribute->element = nullptr;
        break;
    }
    case kTypeNodeAttributeStr: {
        auto* attribute = static_cast<NodeAttributeStrValue*>(value);
        attribute->nodeHash = reader->ReadHash();
        ReadString(reader, attribute->name, kNameTextLength);
        break;
    }
    case kTypeEntityClass: {
        auto* entity = static_cast<EntityClassValue*>(value);
        entity->classHash = reader->ReadHash();
        entity->instance = nullptr;
        if (reader->ReadInt() != 0)
            entity->instance = reader->ReadEntityInstance(reader->owner, 1, 0, nullptr);
        break;
    }
    case kTypeAsset:
        ReadAsset(reader, ref, value);
        break;
    case kTypeAssetAttribute:
        static_cast<uint32_t*>(value)[0] = reader->ReadHash();
        static_cast<uint32_t*>(value)[1] = reader->ReadHash();
        break;
    case kTypeAssetAttributeStr:
        *static_cast<uint32_t*>(value) = reader->ReadHash();
        ReadString(reader, static_cast<char*>(value) + sizeof(uint32_t), kAssetAttributeTextLength);
        break;
    case kTypeAssetList: {
        const int32_t given = reader->ReadInt();
        const uint32_t kept = BoundedCount(given, ref->count, "AssetList", ref->nameHash);
        for (int32_t i = 0; i < given && !reader->RanOut(); ++i) {
            const uint32_t hash = reader->ReadHash();
            if (uint32_t(i) < kept)
                static_cast<uint32_t*>(value)[i] = hash;
        }
        break;
    }
    case kTypeCurveValue:
        for (int i = 0; i < CurvePairCount(ref); ++i)
            ReadCurvePair(reader, CurvePairs(value) + i);
        break;
    case kTypeActionList:
        *static_cast<void**>(value) = GetFeaturePort().ReadActionList(reader, reader->ReadInt());
        break;
    case kTypeExpression:
        GetFeaturePort().ReadConditionTree(reader, static_cast<ConditionTreeValue*>(value));
        break;
    case kTypeScriptContainer:
        *static_cast<void**>(value) = ReadScriptContainer(reader);
        break;
    case kTypeDataTable: {
        auto* list = new (std::nothrow) CQEntityClassList();
        if (list == nullptr) {
            bkMessage("ReadPropertyValue: no memory for a data table\n");
            reader->status = CQDataReader::kStatusRanOut;
        } else {
            list->Read(reader);
        }
        *static_cast<CQEntityClassList**>(value) = list;
        break;
    }
    case kTypeTransform:
        ReadTransform(reader, *static_cast<Transform**>(value));
        break;
    case kTypePointer:
        *static_cast<void**>(value) = nullptr;
        break;
    case kTypeSkippedHash:
        reader->Skip();
        *static_cast<uint32_t*>(value) = reader->ReadHash();
        break;
    default:
        break;
    }
    return 1;
}

void CopyPropertyValue(PropertyRef* source, PropertyRef* destination, uint32_t sourceActivations,
                       uint32_t destinationActivations, CQSector* sector, CQWorldNode* node, uint32_t releaseOld,
                       const AllocParams* params)
{
    void* to = Value(destination);
    void* from = Value(source);
    // Properties are matched by name: one of another type has nothing this one could take.
    if (to == nullptr || from == nullptr || to == from || source->type.typeHash != destination->type.typeHash)
        return;
    const uint32_t fewer = source->count < destination->count ? source->count : destination->count;
    switch (destination->type.typeHash) {
    case kTypeByteBool:
    case kTypeInt8:
    case kTypeUInt8:
    case kTypeInt16:
    case kTypeUInt16:
    case kTypeInt32:
    case kTypeUInt32:
    case kTypeFloat:
    case kTypeStringCrc:
    case kTypeEnum:
    case kTypeNodeCrc:
    case kTypeSphere:
    case kTypeBitfield:
    case kTypeSkippedHash:
    case kTypeColour:
    case kTypeVector3:
    case kTypeQuaternion:
    case kTypeNode:
    case kTypeNodeAttribute:
    case kTypeCylinder:
    case kTypeAssetAttribute:
    case kTypePointer:
    case kTypeNodeAttributeStr:
    case kTypeAssetAttributeStr:
        std::memcpy(to, from, destination->type.size);
        break;
    case kTypeBox:
        std::memcpy(to, from, 12);
        std::memcpy(static_cast<uint8_t*>(to) + 16, static_cast<uint8_t*>(from) + 16, 8);
        break;
    case kTypePlane:
        std::memcpy(to, from, 8);
        std::memcpy(static_cast<uint8_t*>(to) + 16, static_cast<uint8_t*>(from) + 16, 4);
        break;
    case kTypeString: {
        // Both buffers are bounded by their own counts; the copy is always terminated.
        const auto* text = static_cast<const char*>(from);
        size_t length = 0;
        while (length < source->count && text[length] != '\0')
            ++length;
        if (length >= destination->count)
            length = destination->count - 1;
        std::memcpy(to, text, length);
        static_cast<char*>(to)[length] = '\0';
        break;
    }
    case kTypeEnumSet:
    case kTypeAssetList:
        std::memcpy(to, from, size_t(fewer) * sizeof(uint32_t));
        break;
    case kTypeEntityClass: {
        auto* target = static_cast<EntityClassValue*>(to);
        const auto* original = static_cast<const EntityClassValue*>(from);
        if (releaseOld != 0 && target->instance != nullptr)
            target->instance->Release();
        target->classHash = original->classHash;
        target->instance = CloneEntityClassInstance(original->instance, sector, node, params);
        break;
    }
    case kTypeActionList:
        if (releaseOld != 0)
            GetFeaturePort().DestroyActionList(*static_cast<void**>(to));
        *static_cast<void**>(to) = GetFeaturePort().CloneActionList(*static_cast<void**>(from), sector, node, params);
        break;
    case kTypeDataTable: {
        if (releaseOld != 0)
            delete *static_cast<CQEntityClassList**>(to);
        auto* original = *static_cast<CQEntityClassList**>(from);
        CQEntityClassList* list = nullptr;
        if (original != nullptr && original->count != 0) {
            list = new (std::nothrow) CQEntityClassList();
            if (list != nullptr)
                original->CopyTo(list, params);
        }
        *static_cast<CQEntityClassList**>(to) = list;
        break;
    }
    case kTypeExpression:
        if (releaseOld != 0)
            GetFeaturePort().DestroyConditionTree(static_cast<ConditionTreeValue*>(to));
        GetFeaturePort().CloneConditionTree(static_cast<const ConditionTreeValue*>(from),
                                            static_cast<ConditionTreeValue*>(to), sector, node, params);
        break;
    case kTypeScriptContainer: {
        if (releaseOld != 0) {
            PropertyRef old = *destination;
            FreePropertyValue(&old);
        }
        const auto* original = *static_cast<ScriptContainer**>(from);
        *static_cast<ScriptContainer**>(to) = original != nullptr ? original->Clone(sector, node, 0, 0) : nullptr;
        break;
    }
    case kTypeTransform: {
        Transform* target = *static_cast<Transform**>(to);
        const Transform* original = *static_cast<Transform**>(from);
        if (target != nullptr && original != nullptr)
            target->Copy(*original);
        break;
    }
    case kTypeAsset:
        if (releaseOld != 0) {
            PropertyRef old = *destination;
            FreePropertyValue(&old);
        }
        CopyAsset(source, destination, from, to, sourceActivations, destinationActivations);
        break;
    default:
        break;
    }
}

void AcquirePropertyValue(PropertyRef* ref, CQMode_World* world, int32_t packageIdA, int32_t packageIdB)
{
    void* value = Value(ref);
    if (value == nullptr)
        return;
    switch (ref->type.typeHash) {
    case kTypeEntityClass:
        if (CQEntityClass* instance = static_cast<EntityClassValue*>(value)->instance)
            instance->Activate(world, packageIdA, packageIdB);
        break;
    case kTypeActionList:
        GetFeaturePort().ActionListNotify(*static_cast<void**>(value), world, packageIdA, packageIdB);
        break;
    case kTypeDataTable:
        if (CQEntityClassList* list = *static_cast<CQEntityClassList**>(value))
            list->ActivateAll(world, packageIdA, packageIdB);
        break;
    case kTypeExpression:
        GetFeaturePort().ConditionTreeNotify(static_cast<ConditionTreeValue*>(value), world, packageIdA, packageIdB);
        break;
    case kTypeScriptContainer:
        if (ScriptContainer* container = *static_cast<ScriptContainer**>(value))
            container->Bind(world, packageIdA, packageIdB);
        break;
    case kTypeCurveValue:
        for (int i = 0; i < CurvePairCount(ref); ++i)
            AcquireCurveResource(CurvePairs(value) + i, packageIdA, packageIdB);
        break;
    case kTypeAsset:
        if ((ref->flags & kAttrAcquire) != 0)
            AcquireAsset(ref, value, packageIdA, packageIdB);
        break;
    default:
        break;
    }
}

void ReleasePropertyValue(PropertyRef* ref)
{
    void* value = Value(ref);
    if (value == nullptr)
        return;
    switch (ref->type.typeHash) {
    case kTypeEntityClass:
        if (CQEntityClass* instance = static_cast<EntityClassValue*>(value)->instance)
            instance->Deactivate();
        break;
    case kTypeActionList:
        GetFeaturePort().ActionListUnbind(*static_cast<void**>(value));
        break;
    case kTypeExpression:
        GetFeaturePort().ConditionTreeUnbind(static_cast<ConditionTreeValue*>(value));
        break;
    case kTypeDataTable:
        if (CQEntityClassList* list = *static_cast<CQEntityClassList**>(value))
            list->DeactivateAll();
        break;
    case kTypeScriptContainer:
        if (ScriptContainer* container = *static_cast<ScriptContainer**>(value))
            container->Unbind();
        break;
    case kTypeCurveValue: {
        for (int i = 0; i < CurvePairCount(ref); ++i) {
            CurvePair& pair = CurvePairs(value)[i];
            if (pair.hash != 0)
                ReleaseHandle(&pair.handle, true);
        }
        break;
    }
    case kTypeAsset: {
        if ((ref->flags & kAttrAcquire) == 0)
            break;
        const bool keepWhileAlive = (ref->flags & kAttrNotRead) != 0;
        ReleaseHandle(&static_cast<AssetValue*>(value)->handle, keepWhileAlive);
        if (HasSecondResource(ref->flags))
            ReleaseHandle(&static_cast<AssetSecondValue*>(value)->secondHandle, keepWhileAlive);
        break;
    }
    default:
        break;
    }
}

void ResolvePropertyValue(PropertyRef* ref, CQMode_World* world, CQWorldNode* node, uint32_t pass)
{
    void* value = Value(ref);
    if (value == nullptr)
        return;
    WorldPort& worlds = GetWorldPort();
    switch (ref->type.typeHash) {
    case kTypeEntityClass:
        if (CQEntityClass* instance = static_cast<EntityClassValue*>(value)->instance)
            instance->ResolveReferences(world, node, pass);
        break;
    case kTypeDataTable:
        if (CQEntityClassList* list = *static_cast<CQEntityClassList**>(value))
            list->ResolveAll(world, node, pass);
        break;
    case kTypeScriptContainer:
        if (ScriptContainer* container = *static_cast<ScriptContainer**>(value))
            container->Activate(world, node, pass);
        break;
    case kTypeActionList:
        if (pass == 0)
            GetFeaturePort().BindActionList(*static_cast<void**>(value), world, node);
        break;
    case kTypeExpression:
        if (pass == 0)
            GetFeaturePort().BindConditionTree(static_cast<ConditionTreeValue*>(value), world, node);
        break;
    case kTypeNode: {
        if (pass != 0)
            break;
        auto* reference = static_cast<NodeValue*>(value);
        if ((ref->flags & kAttrFlag20) != 0) {
            if (reference->handle == nullptr)
                reference->handle = worlds.FindNamedNode(reference->nameHash);
        } else if ((ref->flags & kAttrFlag40) != 0) {
            if (reference->handle == nullptr)
                reference->handle = worlds.FindSectorByResource(world, reference->nameHash);
        } else if (reference->scope < kScopeResolvedLater) {
            CQNodeReference refreshed{reference->nameHash, uint32_t(reference->scope), kNoNodeHandle};
            std::memcpy(&refreshed.handle, &reference->handle, sizeof refreshed.handle);
            worlds.RefreshNodeReference(&refreshed, node);
            reference->handle = nullptr;
            std::memcpy(&reference->handle, &refreshed.handle, sizeof refreshed.handle);
        }
        break;
    }
    case kTypeNodeAttributeStr:
        if (pass == 0) {
            auto* attribute = static_cast<NodeAttributeStrValue*>(value);
            attribute->node = world != nullptr ? worlds.FindNodeByHash(world, attribute->nodeHash) : nullptr;
        }
        break;
    case kTypeNodeAttribute:
        if (pass == 0) {
            auto* attribute = static_cast<NodeAttributeValue*>(value);
            auto* found = world != nullptr ? worlds.FindNodeByHash(world, attribute->nodeHash) : nullptr;
            attribute->node = found;
            if (found != nullptr && attribute->index >= 0) {
                if ((ref->flags & kAttrFlag20) != 0)
                    attribute->element = worlds.TileMeshElement(found, 0, attribute->index);
                else if ((ref->flags & kAttrFlag40) != 0)
                    attribute->element = worlds.TileMeshElement(found, 1, attribute->index);
            }
        }
        break;
    default:
        break;
    }
}

void InterpolatePropertyValue(PropertyRef* destination, PropertyRef* a, PropertyRef* b, float t)
{
    if ((destination->flags & kAttrNotRead) != 0)
        return;
    void* out = Value(destination);
    const void* x = Value(a);
    const void* y = Value(b);
    const uint32_t typeHash = destination->type.typeHash;
    if (out == nullptr || x == nullptr || y == nullptr || a->type.typeHash != typeHash || b->type.typeHash != typeHash)
        return;
    switch (typeHash) {
    case kTypeFloat:
    case kTypeSphere:
        BlendFloats(out, x, y, t, 1);
        break;
    case kTypeInt8:
        BlendIntegers<int8_t>(out, x, y, t);
        break;
    case kTypeUInt8:
        BlendIntegers<uint8_t>(out, x, y, t);
        break;
    case kTypeInt16:
        BlendIntegers<int16_t>(out, x, y, t);
        break;
    case kTypeUInt16:
        BlendIntegers<uint16_t>(out, x, y, t);
        break;
    case kTypeInt32:
        BlendIntegers<int32_t>(out, x, y, t);
        break;
    case kTypeUInt32: {
        uint32_t p;
        uint32_t q;
        std::memcpy(&p, x, sizeof p);
        std::memcpy(&q, y, sizeof q);
        // Through a 64-bit integer, so values above the signed range blend as themselves.
        const auto blended = uint32_t(Truncated<int64_t>(Blend(float(p), float(q), t)));
        std::memcpy(out, &blended, sizeof blended);
        break;
    }
    case kTypeColour:
        for (int channel = 0; channel < 4; ++channel)
            BlendIntegers<uint8_t>(static_cast<uint8_t*>(out) + channel, static_cast<const uint8_t*>(x) + channel,
                                   static_cast<const uint8_t*>(y) + channel, t);
        break;
    case kTypeVector3:
    case kTypeBox:
    case kTypePlane:
        BlendFloats(out, x, y, t, 3);
        break;
    case kTypeCylinder:
        BlendFloats(out, x, y, t, 2);
        break;
    case kTypeQuaternion:
        bQuatSlerp(static_cast<Quaternion*>(out), *static_cast<const Quaternion*>(x),
                   *static_cast<const Quaternion*>(y), t);
        break;
    case kTypeEntityClass:
        if (CQEntityClass* instance = static_cast<EntityClassValue*>(out)->instance)
            instance->Interpolate(static_cast<const EntityClassValue*>(x)->instance,
                                  static_cast<const EntityClassValue*>(y)->instance, t);
        break;
    default:
        break;
    }
}

void FreePropertyValue(PropertyRef* ref)
{
    void* value = Value(ref);
    if (value == nullptr)
        return;
    switch (ref->type.typeHash) {
    case kTypeEntityClass: {
        auto* entity = static_cast<EntityClassValue*>(value);
        if (entity->instance != nullptr)
            entity->instance->Release();
        entity->instance = nullptr;
        break;
    }
    case kTypeActionList:
        GetFeaturePort().DestroyActionList(*static_cast<void**>(value));
        *static_cast<void**>(value) = nullptr;
        break;
    case kTypeExpression:
        GetFeaturePort().DestroyConditionTree(static_cast<ConditionTreeValue*>(value));
        break;
    case kTypeDataTable:
        delete *static_cast<CQEntityClassList**>(value);
        *static_cast<CQEntityClassList**>(value) = nullptr;
        break;
    case kTypeScriptContainer:
        DeleteScriptContainer(*static_cast<ScriptContainer**>(value));
        *static_cast<ScriptContainer**>(value) = nullptr;
        break;
    case kTypeTransform:
        if (Transform* transform = *static_cast<Transform**>(value))
            transform->Release(0);
        *static_cast<Transform**>(value) = nullptr;
        break;
    case kTypeAsset:
        if (HasSecondResource(ref->flags)) {
            auto* pair = static_cast<AssetSecondValue*>(value);
            bkFree(pair->hashes, 1);
            pair->hashes = nullptr;
            pair->hashCount = 0;
        }
        break;
    default:
        break;
    }
}
