#include "engine/collision/sphere_set.h"

CollSphereSet* collSphereSetInitBlock(void* block, int32_t count)
{
    auto* set = static_cast<CollSphereSet*>(block);
    set->count = count;
    set->spheres = reinterpret_cast<CollSphere*>(static_cast<unsigned char*>(block) +
                                                 collSphereSetHeaderSize(sizeof(void*)));
    return set;
}
