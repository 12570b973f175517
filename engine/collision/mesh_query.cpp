#include "engine/collision/mesh_query.h"

#include <utility>

bool collMeshHasFrame(const CollMesh* mesh)
{
    return (mesh->flags & (kCollMeshTranslated | kCollMeshRotated)) != 0;
}

bool collMeshQueryInFrame(const CollMesh* mesh)
{
    return mesh->form != kCollMeshParts && collMeshHasFrame(mesh);
}

void collMeshQueryStart(CollMeshQuery* query, const void* shape, const Vector3* displacement, uint32_t flags,
                        CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    *query = {};
    query->displacement = displacement;
    query->flags = flags;
    query->contacts = contacts;
    query->maximum = maximum;
    query->shape = shape;
    query->count = 0;
    query->nodeCache = nodeCache;
}

void collMeshQueryWalk(const CollMesh* mesh, CollMeshBoxFilter filter, CollPairTest perTriangle,
                       CollMeshPartCallback partCallback, CollMeshQuery* query)
{
    switch (mesh->form) {
    case kCollMeshGrid:
        collMeshWalkGrid(mesh, perTriangle, query);
        break;
    case kCollMeshTree:
        collMeshWalkTree(mesh, filter, perTriangle, query);
        break;
    case kCollMeshParts:
        if (partCallback)
            collMeshWalkActorNodes(mesh, static_cast<const Actor*>(mesh->actor), partCallback, query);
        break;
    default:
        break;
    }
}

void collMeshQuerySetBox(CollMeshQuery* query, CollSweptBoundsFn sweptBounds)
{
    AABox bounds;
    sweptBounds(query->shape, &bounds, query->displacement);
    query->boxMin = bounds.min;
    query->boxMax = bounds.max;
}

int32_t collMeshQueryFinish(const CollMesh* mesh, const CollMeshQuery& query, uint32_t flags, bool framed,
                            bool order)
{
    const int32_t maximum = query.maximum;
    const int32_t count = query.count < 0 ? 0 : (query.count > maximum ? maximum : query.count);
    CollContact* contacts = query.contacts;
    if (framed && count > 0)
        collContactsToFrame(mesh->localToParent, flags, contacts, 0, count);
    if (order && (flags & kCollPairFraction))
        for (int32_t i = 0; i + 1 < count; ++i)
            for (int32_t j = i + 1; j < count; ++j)
                if (contacts[j].fraction < contacts[i].fraction)
                    std::swap(contacts[i], contacts[j]);
    return count;
}
