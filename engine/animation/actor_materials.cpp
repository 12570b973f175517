#include "engine/animation/actor_materials.h"

#include "display/materials/material.h"
#include "display/resources/texture.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_mesh_fixup.h"

#include <algorithm>

namespace {

constexpr uint32_t kListedBits[3] = {kListedSolid, kListedColourKey, kListedAlpha};

// The batch group (0 solid, 1 colour-keyed, 2 alpha) of a texture set: the part keeps its sets
// in that order, each group counting its own; -1 past them.
int GroupOf(const ActorMeshPart& part, uint32_t set)
{
    uint32_t end = 0;
    for (int g = 0; g < 3; ++g) {
        end += part.setCounts[g];
        if (set < end)
            return g;
    }
    return -1;
}

struct Listing {
    bdMaterial** list;
    int capacity;
    int count;
    uint32_t* groupBits;
};

void ListPart(Listing& l, const ActorMeshPart* part)
{
    if (part == nullptr || part->groups == nullptr)
        return;
    for (uint32_t s = 0; s < part->groupCount; ++s) {
        bdMaterial* material = part->groups[s].material;
        if (material == nullptr)
            continue;
        int at = int(std::find(l.list, l.list + l.count, material) - l.list);
        if (at == l.count) {
            // A full list ends this mesh's visit: the materials after it are not looked at.
            if (l.count >= l.capacity)
                return;
            l.list[l.count++] = material;
        }
        const int group = GroupOf(*part, s);
        if (l.groupBits != nullptr && group >= 0)
            l.groupBits[at] |= kListedBits[group];
    }
}

// The soft skin's entry for a part: the entry of its index, the last for parts past them.
const ActorMeshPart* SkinPart(const ActorSoftSkin* skin, uint32_t part)
{
    if (skin == nullptr || skin->levels == nullptr || skin->levelCount == 0)
        return nullptr;
    return skin->levels[std::min(part, skin->levelCount - 1)];
}

// Every texture of more than one frame of the part's sets, and with materials their materials.
template <class TextureStep, class MaterialStep>
int AnimatePart(const ActorMeshPart* part, int withMaterials, TextureStep texture, MaterialStep material)
{
    if (part == nullptr || part->groups == nullptr)
        return 0;
    int any = 0;
    for (uint32_t s = 0; s < part->groupCount; ++s) {
        const ActorMeshGroup& set = part->groups[s];
        for (uint32_t t = 0; set.textures != nullptr && t < set.textureCount; ++t) {
            bdTexture* each = set.textures[t];
            if (each != nullptr && each->frameCount > 1) {
                texture(each);
                any = 1;
            }
        }
        if (withMaterials != 0 && set.material != nullptr && material(set.material) != 0)
            any = 1;
    }
    return any;
}

// The first part of every mesh node of the ring from `start` and the rings below it; a bone's
// children are not visited. `budget` counts the nodes left to meet, so a ring that does not
// close cannot loop for ever.
template <class TextureStep, class MaterialStep>
int AnimateRing(const ActorDataNode* start, int* budget, int withMaterials, TextureStep& texture,
                MaterialStep& material)
{
    int any = 0;
    for (const ActorDataNode* node = start; node != nullptr && *budget > 0;) {
        --*budget;
        if (node->kind == kNodeKindMesh && node->mesh != nullptr &&
            AnimatePart(bGetMeshLodPart(node->mesh, 0, 0), withMaterials, texture, material) != 0)
            any = 1;
        if (node->kind != kNodeKindBone && node->firstChild != nullptr &&
            AnimateRing(node->firstChild, budget, withMaterials, texture, material) != 0)
            any = 1;
        node = node->nextSibling;
        if (node == start)
            break;
    }
    return any;
}

// The soft skin's first level, or the mesh nodes reached from the root.
template <class TextureStep, class MaterialStep>
int AnimateData(const ActorData* data, int withMaterials, TextureStep texture, MaterialStep material)
{
    if (data == nullptr)
        return 0;
    if (data->softSkin != nullptr)
        return AnimatePart(SkinPart(data->softSkin, 0), withMaterials, texture, material);
    int budget = std::max(data->nodeCount, 0);
    return AnimateRing(data->root, &budget, withMaterials, texture, material);
}

} // namespace

int bListActorMaterials(const ActorData* data, bdMaterial** list, int capacity, int count, int firstPart,
                        int partCount, uint32_t* groupBits)
{
    if (list == nullptr || capacity <= 0)
        return std::max(count, 0);
    Listing l{list, capacity, std::clamp(count, 0, capacity), groupBits};
    if (groupBits != nullptr)
        std::fill(groupBits, groupBits + capacity, 0u);
    if (data == nullptr || firstPart < 0 || partCount <= 0)
        return l.count;
    const int levels = std::max<int>(data->lodCount, 1);
    for (int level = 0; level < levels; ++level) {
        for (int part = firstPart; part < firstPart + partCount; ++part) {
            if (data->softSkin != nullptr) {
                ListPart(l, SkinPart(data->softSkin, uint32_t(part)));
                continue;
            }
            for (int n = 0; data->nodes != nullptr && n < data->nodeCount; ++n) {
                const ActorDataNode& node = data->nodes[n];
                if (node.mesh != nullptr)
                    ListPart(l, bGetMeshLodPart(node.mesh, uint32_t(part), uint32_t(level)));
            }
        }
    }
    return l.count;
}

int bListAllActorMaterials(const ActorData* data, bdMaterial** list, int capacity, int count, uint32_t* groupBits)
{
    return bListActorMaterials(data, list, capacity, count, 0, data != nullptr ? data->partCount : 0, groupBits);
}

int bGetActorFirstMaterial(const ActorData* data, bdMaterial** first)
{
    bdMaterial* list[kFirstMaterialListSize] = {};
    const int count = bListAllActorMaterials(data, list, kFirstMaterialListSize, 0, nullptr);
    if (first != nullptr)
        *first = count > 0 ? list[0] : nullptr;
    return count;
}

int bSetActorTextureFrames(const ActorData* data, int frame, int withMaterials)
{
    return AnimateData(
        data, withMaterials, [frame](bdTexture* texture) { bdSetTextureFrame(texture, frame, 0); },
        [frame](bdMaterial* material) { return bdSetMaterialTextureFrame(material, frame); });
}

int bAdvanceActorTextures(const ActorData* data, int time, int withMaterials)
{
    return AnimateData(
        data, withMaterials, [time](bdTexture* texture) { bdSetTextureFrameByTime(texture, time); },
        [time](bdMaterial* material) { return bdAnimateMaterialTextures(material, time); });
}
