#pragma once
// The materials and textures of actor data as its meshes hold them: listing the materials of
// some parts (with the batch groups each is drawn in), and setting or advancing the frames of
// the animated textures and materials an actor draws with.

#include <cstdint>

struct ActorData;
struct bdMaterial;

// The group word of a listed material gains these for a texture set drawn in the solid,
// colour-keyed or alpha group.
constexpr uint32_t kListedSolid = 0x20;
constexpr uint32_t kListedColourKey = 0x40;
constexpr uint32_t kListedAlpha = 0x80;
// What bGetActorFirstMaterial looks through.
constexpr int kFirstMaterialListSize = 32;

// Appends the materials of parts [firstPart, firstPart + partCount) at every level of detail to
// `list` (holding `count` already), each once, while it has room: a new material met at a full
// list ends that mesh's visit. With `groupBits` (capacity words, cleared first) the word of each
// listed material gains the bits of the groups it is drawn in. Returns the new count.
int bListActorMaterials(const ActorData* data, bdMaterial** list, int capacity, int count, int firstPart,
                        int partCount, uint32_t* groupBits);
// The same over every part of the data.
int bListAllActorMaterials(const ActorData* data, bdMaterial** list, int capacity, int count, uint32_t* groupBits);
// The first material the data draws with (null: none); the number of materials found, at most 32.
int bGetActorFirstMaterial(const ActorData* data, bdMaterial** first);

// Sets (by frame index) or advances (by time) every texture of more than one frame in the texture
// sets the data draws its first mesh part with: the first soft-skin level, or each mesh node's
// first part reached from the root without going below bones. With materials, the sets'
// materials follow. 1 when anything was animated.
int bSetActorTextureFrames(const ActorData* data, int frame, int withMaterials);
int bAdvanceActorTextures(const ActorData* data, int time, int withMaterials);
