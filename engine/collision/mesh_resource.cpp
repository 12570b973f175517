#include "engine/collision/mesh_resource.h"

#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/package_hooks.h"
#include "platform/kernel/files/shared_copies.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kBlockAlignment = 16;
constexpr uint32_t kSharedSubKind = 0;

CollMeshResource* Own(const bkResource* resource)
{
    auto* mesh = reinterpret_cast<CollMeshResource*>(const_cast<bkResource*>(resource));
    return mesh && mesh->tag == kCollMeshResourceTag ? mesh : nullptr;
}

const AllocParams& SharedParams()
{
    static AllocParams params = [] {
        AllocParams p = MemoryCategoryTable[kMemCategoryCollisionGeometry];
        p.flags |= kAllocNoPool;
        return p;
    }();
    return params;
}

void FreeShared(CollMeshSharedBlock* shared)
{
    collMeshRelease(shared->view);
    bkFree(shared->block, 1);
    bkFree(shared, 1);
}

// A block stored apart: shared with the packages that already hold it, or made and queued for
// reading with this package.
bool TakeSharedBlock(CollMeshResource* r, Package* package, const uint8_t* bytes, uint32_t nameHash)
{
    const uint8_t* request = bytes + kCollMeshResourceBody;
    const uint32_t identifier = bkReadU32(bytes, kCollMeshResourceIdentifier);
    const uint32_t stored = bkReadU32(request, kCollMeshRequestStoredSize);
    const uint32_t size = bkReadU32(request, kCollMeshRequestDataSize);
    const uint32_t kind = bkReadU32(request, kCollMeshRequestKind);
    if (kind != kCollMeshSharedKind || size < kCollMeshStoredSize || size > kCollMeshMaxSharedSize || stored == 0 ||
        stored > size) {
        bkMessage("collMeshResourceLoad: %08x asks for a block it cannot have (kind %u, %u bytes stored as %u)\n",
                  nameHash, kind, size, stored);
        return false;
    }
    if (void* held = bkAcquireSharedCopy(identifier, kCollMeshSharedKind, kSharedSubKind)) {
        auto* shared = static_cast<CollMeshSharedBlock*>(held);
        if (shared->size != size) {
            void* unused = nullptr;
            bkReleaseSharedCopy(identifier, kCollMeshSharedKind, kSharedSubKind, &unused);
            bkMessage("collMeshResourceLoad: %08x names block %08x with %u bytes; it holds %u\n", nameHash,
                      identifier, size, shared->size);
            return false;
        }
        r->shared = shared;
        return true;
    }
    auto* shared = static_cast<CollMeshSharedBlock*>(
        bkAlloc(sizeof(CollMeshSharedBlock), &SharedParams(), kAllocKindRaw, kBlockAlignment, __FILE__, __LINE__));
    void* block = bkAlloc(size, &SharedParams(), kAllocKindRaw, kBlockAlignment, __FILE__, __LINE__);
    if (!shared || !block) {
        bkFree(shared, 1);
        bkFree(block, 1);
        bkMessage("collMeshResourceLoad: no memory for the %u bytes of %08x\n", size, nameHash);
        return false;
    }
    std::memset(block, 0, size);
    *shared = {block, size, identifier, nullptr, 0};
    if (!bkAddSharedCopy(identifier, kCollMeshSharedKind, kSharedSubKind, shared)) {
        // Nobody else can find it: this resource keeps the block and frees it itself.
        shared->keptHere = 1;
        bkMessage("collMeshResourceLoad: the shared table cannot take block %08x; %08x keeps it alone\n",
                  identifier, nameHash);
    }
    r->shared = shared;
    StreamedSection& section = r->section;
    section.positionLow = bkReadU32(request, kCollMeshRequestPositionLow);
    section.positionHigh = bkReadU32(request, kCollMeshRequestPositionHigh);
    section.destination = block;
    section.secondDestination = nullptr;
    section.storedSize = stored;
    section.unpackedSize = size;
    section.next = nullptr;
    section.kind = kSectionCollision;
    section.resource = &r->header;
    bkAddStreamedSection(package, &section);
    return true;
}

} // namespace

CollMesh* collMeshHeader(const bkResource* resource)
{
    const CollMeshResource* r = Own(resource);
    if (!r)
        return nullptr;
    return r->shared ? r->shared->view : r->view;
}

int collMeshIsFixedUp(const bkResource* resource)
{
    return collMeshHeader(resource) != nullptr ? 1 : 0;
}

int collMeshFixup(bkResource* resource)
{
    CollMeshResource* r = Own(resource);
    if (!r)
        return 0;
    if (r->shared) {
        CollMeshSharedBlock* shared = r->shared;
        if (!shared->view)
            shared->view = collMeshRead(shared->block, shared->size, 0, nullptr);
        if (!shared->view)
            return 0;
    }
    r->flags |= kCollMeshFixedUp;
    return 1;
}

bkResource* collMeshResourceLoad(Package* package, const char*, uint32_t nameHash, int*, void* data,
                                 uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || dataSize < kCollMeshResourceBody + kCollMeshRequestSize) {
        bkMessage("collMeshResourceLoad: %08x has %u bytes, too few for a mesh\n", nameHash, dataSize);
        return nullptr;
    }
    const uint8_t flags = bytes[kCollMeshResourceFlags];
    auto* r = reinterpret_cast<CollMeshResource*>(bkAllocateResource(sizeof(CollMeshResource)));
    if (!r) {
        bkMessage("collMeshResourceLoad: no memory for %08x\n", nameHash);
        return nullptr;
    }
    r->tag = kCollMeshResourceTag;
    if (flags & kCollMeshStoredApart) {
        r->flags = kCollMeshStoredApart;
        if (!TakeSharedBlock(r, package, bytes, nameHash)) {
            bkFreeResource(&r->header);
            return nullptr;
        }
        // A block another package already read is fixed up at once; one still to be read is
        // fixed up when its read is done.
        if (r->shared->view)
            r->flags |= kCollMeshFixedUp;
        return &r->header;
    }
    r->view = collMeshRead(bytes, dataSize, kCollMeshResourceBody, nullptr);
    if (!r->view) {
        bkFreeResource(&r->header);
        return nullptr;
    }
    r->flags = kCollMeshFixedUp;
    return &r->header;
}

int collMeshResourceRelease(bkResource* resource)
{
    CollMeshResource* r = Own(resource);
    if (!r)
        return 1;
    collMeshRelease(r->view);
    r->view = nullptr;
    if (CollMeshSharedBlock* shared = r->shared) {
        r->shared = nullptr;
        if (shared->keptHere) {
            FreeShared(shared);
        } else {
            void* last = nullptr;
            if (bkReleaseSharedCopy(shared->identifier, kCollMeshSharedKind, kSharedSubKind, &last) && last)
                FreeShared(static_cast<CollMeshSharedBlock*>(last));
        }
    }
    r->tag = 0;
    return 1;
}

void collMeshFinishSection(StreamedSection* section)
{
    if (!section || section->kind != kSectionCollision || bkGetResourceFixup(kResourceCMES) != collMeshResourceLoad)
        return;
    CollMeshResource* r = Own(section->resource);
    if (!r || !r->shared || section != &r->section)
        return;
    collMeshFixup(&r->header);
}

void collMeshInstallResourceType()
{
    bkSetResourceFixup(kResourceCMES, collMeshResourceLoad);
    bkSetResourceRelease(kResourceCMES, collMeshResourceRelease);
    package_detail::PackageHooks hooks = package_detail::SetHooks({});
    hooks.finishCollisionMesh = collMeshFinishSection;
    package_detail::SetHooks(hooks);
}

void collMeshRemoveResourceType()
{
    bkSetResourceFixup(kResourceCMES, nullptr);
    bkSetResourceRelease(kResourceCMES, nullptr);
    package_detail::PackageHooks hooks = package_detail::SetHooks({});
    hooks.finishCollisionMesh = nullptr;
    package_detail::SetHooks(hooks);
}

CollMeshInstance* collMeshCreateInstance(CollMeshInstance* storage, const bkResource* resource,
                                         const Vector3* translation, const Quaternion* rotation)
{
    CollMesh* source = collMeshHeader(resource);
    if (!source) {
        bkMessage("collMeshCreateInstance: the resource holds no fixed-up mesh\n");
        return nullptr;
    }
    return collMeshCreateInstanceOf(storage, source, resource, translation, rotation);
}

CollMeshInstance* collMeshCreateInstanceOf(CollMeshInstance* storage, const CollMesh* mesh,
                                           const bkResource* resource, const Vector3* translation,
                                           const Quaternion* rotation)
{
    CollMeshInstance* instance = storage;
    if (!instance) {
        void* made = bkAlloc(sizeof(CollMeshInstance), &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw,
                             kBlockAlignment, __FILE__, __LINE__);
        if (!made) {
            bkMessage("collMeshCreateInstanceOf: no memory for an instance\n");
            return nullptr;
        }
        instance = ::new (made) CollMeshInstance;
    }
    std::memcpy(static_cast<void*>(&instance->mesh), mesh, sizeof(CollMesh));
    if (storage)
        instance->mesh.flags |= kCollMeshBorrowedStorage;
    else
        instance->mesh.flags &= ~kCollMeshBorrowedStorage;
    instance->mesh.flags &= ~kCollMeshReleasedCopy;
    instance->source = resource;
    // Release counts down through the resource, so only a copy that names one is counted.
    if (CollMesh* counted = collMeshHeader(resource))
        ++counted->placedCopies;
    instance->mesh.flags |= kCollMeshPlacedCopy;
    if (translation)
        collMeshSetTranslation(&instance->mesh, *translation);
    if (rotation)
        collMeshSetRotation(&instance->mesh, *rotation);
    return instance;
}

CollMeshInstance* collMeshReleaseInstance(CollMeshInstance* instance)
{
    if (!instance)
        return nullptr;
    if (CollMesh* source = collMeshHeader(instance->source))
        --source->placedCopies;
    if (instance->mesh.flags & kCollMeshBorrowedStorage) {
        instance->mesh.flags |= kCollMeshReleasedCopy;
        return instance;
    }
    bkFree(instance, 1);
    return nullptr;
}

namespace {

void UpdateInverse(CollMesh* mesh)
{
    if (mesh->flags & (kCollMeshTranslated | kCollMeshRotated))
        bMatrixInverseAffineUnchecked(&mesh->parentToLocal, mesh->localToParent);
    else
        mesh->parentToLocal = kMatrixIdentity;
}

bool Placeable(const CollMesh* mesh)
{
    return mesh->form == kCollMeshGrid || mesh->form == kCollMeshTree;
}

} // namespace

void collMeshSetTranslation(CollMesh* mesh, const Vector3& translation)
{
    mesh->translation = translation;
    if (!Placeable(mesh))
        return;
    mesh->localToParent.m[3][0] = translation.x;
    mesh->localToParent.m[3][1] = translation.y;
    mesh->localToParent.m[3][2] = translation.z;
    if (translation.x != 0.0f || translation.y != 0.0f || translation.z != 0.0f)
        mesh->flags |= kCollMeshTranslated;
    else
        mesh->flags &= ~kCollMeshTranslated;
    UpdateInverse(mesh);
}

void collMeshSetRotation(CollMesh* mesh, const Quaternion& rotation)
{
    mesh->orientation = rotation;
    if (!Placeable(mesh))
        return;
    Matrix44 turn;
    bQuatToMatrix(&turn, rotation);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            mesh->localToParent.m[row][column] = turn.m[row][column];
    if (rotation.x != 0.0f || rotation.y != 0.0f || rotation.z != 0.0f || rotation.w != 1.0f)
        mesh->flags |= kCollMeshRotated;
    else
        mesh->flags &= ~kCollMeshRotated;
    UpdateInverse(mesh);
}
