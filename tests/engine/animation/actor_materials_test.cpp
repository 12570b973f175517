// The materials and animated textures of actor data, over mesh-step records laid out by hand:
// material listing in level, part and node order with each material once and its batch groups,
// a full list ending a mesh's visit, soft skins by part clamped to the last entry; and the frames
// of multi-frame textures (and their materials) set or advanced for the first mesh part of every
// mesh node reached from the root, never below a bone.

#include "engine/animation/actor_materials.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "display/materials/material.h"
#include "display/resources/texture.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_mesh_fixup.h"

namespace {

using FramePointer = decltype(bdTexture::current);

// A texture set: its material and textures.
struct SetDesc {
    bdMaterial* material;
    std::vector<bdTexture*> textures;
};

// Records the tests lay out; every pointer stays valid while the store lives.
class Store {
public:
    // A part whose texture sets are the solid ones, then the colour-keyed, then the alpha ones;
    // sets past the three counts belong to none.
    ActorMeshPart* Part(const std::vector<SetDesc>& sets, uint32_t solid, uint32_t keyed, uint32_t alpha)
    {
        groups_.emplace_back();
        std::vector<ActorMeshGroup>& groups = groups_.back();
        for (const SetDesc& set : sets) {
            textures_.push_back(set.textures);
            ActorMeshGroup group{};
            group.material = set.material;
            group.textures = textures_.back().data();
            group.textureCount = uint8_t(set.textures.size());
            groups.push_back(group);
        }
        parts_.emplace_back();
        ActorMeshPart& part = parts_.back();
        part.groups = groups.data();
        part.groupCount = uint32_t(groups.size());
        part.setCounts[0] = solid;
        part.setCounts[1] = keyed;
        part.setCounts[2] = alpha;
        return &part;
    }
    // A node mesh of levels x parts; the table is by level, then part (null: missing).
    ActorNodeMesh* Mesh(uint32_t levels, uint32_t parts, const std::vector<ActorMeshPart*>& table)
    {
        tables_.push_back(table);
        meshes_.emplace_back();
        ActorNodeMesh& mesh = meshes_.back();
        mesh.levelCount = levels;
        mesh.partsPerLevel = parts;
        mesh.table = tables_.back().data();
        return &mesh;
    }
    ActorSoftSkin* Skin(const std::vector<ActorMeshPart*>& levels)
    {
        tables_.push_back(levels);
        skins_.emplace_back();
        ActorSoftSkin& skin = skins_.back();
        skin.levelCount = uint32_t(levels.size());
        skin.levels = tables_.back().data();
        return &skin;
    }
    // A texture of `durations.size()` frames, showing frame 0.
    bdTexture* Texture(const std::vector<uint32_t>& durations)
    {
        durations_.push_back(durations);
        frames_.emplace_back();
        for (size_t f = 0; f < durations.size(); ++f)
            frames_.back().push_back(reinterpret_cast<FramePointer>(uintptr_t(0x1000 * (textures.size() + 1) + f)));
        textures.emplace_back();
        bdTexture& texture = textures.back();
        texture.frameCount = uint8_t(durations.size());
        texture.frames = frames_.back().data();
        texture.current = texture.frames[0];
        texture.durations = durations_.back().data();
        for (uint32_t d : durations)
            texture.totalDuration += d;
        return &texture;
    }
    // A material of one technique and one pass whose slot holds the texture.
    bdMaterial* MaterialWith(bdTexture* texture)
    {
        slots_.emplace_back();
        slots_.back().texture = texture;
        passes_.emplace_back();
        passes_.back().slots = &slots_.back();
        passes_.back().slotCount = 1;
        techniques_.emplace_back();
        techniques_.back().passes = &passes_.back();
        techniques_.back().passCount = 1;
        materials.emplace_back();
        materials.back().techniques = &techniques_.back();
        materials.back().techniqueCount = 1;
        return &materials.back();
    }

    std::deque<bdTexture> textures;
    std::deque<bdMaterial> materials;

private:
    std::deque<std::vector<ActorMeshGroup>> groups_;
    std::deque<std::vector<bdTexture*>> textures_;
    std::deque<ActorMeshPart> parts_;
    std::deque<std::vector<ActorMeshPart*>> tables_;
    std::deque<ActorNodeMesh> meshes_;
    std::deque<ActorSoftSkin> skins_;
    std::deque<std::vector<uint32_t>> durations_;
    std::deque<std::vector<FramePointer>> frames_;
    std::deque<bdMaterialSlot> slots_;
    std::deque<bdMaterialPass> passes_;
    std::deque<bdMaterialTechnique> techniques_;
};

// --- material listing ----------------------------------------------------------------------------

// Materials m[0..4]. Node 0 is a bone; node 1's mesh has two levels of two parts; node 2's mesh
// has one part at one level (every level and part asked of it is that one).
//   node 1, level 0, part 0: m0 solid, m1 solid, (no material) solid, m2 colour-keyed
//   node 1, level 0, part 1: m3 alpha
//   node 1, level 1, part 0: m4 solid, m0 alpha
//   node 1, level 1, part 1: missing
//   node 2:                  m1 colour-keyed, m2 in no group
class MaterialListing : public testing::Test {
protected:
    MaterialListing()
    {
        materials_.resize(5);
        for (bdMaterial*& m : materials_)
            m = &store_.materials.emplace_back();
        bdMaterial* const* m = materials_.data();
        ActorMeshPart* l0p0 = store_.Part({{m[0], {}}, {m[1], {}}, {nullptr, {}}, {m[2], {}}}, 3, 1, 0);
        ActorMeshPart* l0p1 = store_.Part({{m[3], {}}}, 0, 0, 1);
        ActorMeshPart* l1p0 = store_.Part({{m[4], {}}, {m[0], {}}}, 1, 0, 1);
        ActorMeshPart* only = store_.Part({{m[1], {}}, {m[2], {}}}, 0, 1, 0);
        nodes_[0].kind = kNodeKindBone;
        nodes_[1].kind = kNodeKindMesh;
        nodes_[1].mesh = store_.Mesh(2, 2, {l0p0, l0p1, l1p0, nullptr});
        nodes_[2].kind = kNodeKindMesh;
        nodes_[2].mesh = store_.Mesh(1, 1, {only});
        data_.nodes = nodes_;
        data_.nodeCount = 3;
        data_.lodCount = 2;
        data_.partCount = 2;
    }
    std::vector<int> Indices(bdMaterial* const* list, int count) const
    {
        std::vector<int> out;
        for (int i = 0; i < count; ++i) {
            int found = -1;
            for (size_t k = 0; k < materials_.size(); ++k)
                if (materials_[k] == list[i])
                    found = int(k);
            out.push_back(found);
        }
        return out;
    }

    Store store_;
    std::vector<bdMaterial*> materials_;
    ActorDataNode nodes_[3] = {};
    ActorData data_{};
};

struct ListingCase {
    const char* name;
    int capacity;
    std::vector<int> already;  // materials listed before the call
    int firstPart;
    int partCount;             // -1: every part through bListAllActorMaterials
    std::vector<int> listed;
    std::vector<uint32_t> bits;
};
void PrintTo(const ListingCase& c, std::ostream* os)
{
    *os << c.name;
}
class MaterialListingCases : public MaterialListing, public testing::WithParamInterface<ListingCase> {};

TEST_P(MaterialListingCases, ListsEachMaterialOnceWithItsGroups)
{
    const ListingCase& c = GetParam();
    std::vector<bdMaterial*> list(size_t(c.capacity) + 1, nullptr);
    std::vector<uint32_t> bits(size_t(c.capacity) + 1, 0xFFFFFFFFu);
    for (size_t i = 0; i < c.already.size(); ++i)
        list[i] = materials_[size_t(c.already[i])];
    const int count = c.partCount < 0
                          ? bListAllActorMaterials(&data_, list.data(), c.capacity, int(c.already.size()), bits.data())
                          : bListActorMaterials(&data_, list.data(), c.capacity, int(c.already.size()), c.firstPart,
                                                c.partCount, bits.data());
    ASSERT_EQ(count, int(c.listed.size()));
    EXPECT_EQ(Indices(list.data(), count), c.listed);
    EXPECT_EQ(list[size_t(c.capacity)], nullptr) << "nothing past the capacity";
    for (int i = 0; i < c.capacity; ++i) {
        const uint32_t expected = i < int(c.bits.size()) ? c.bits[size_t(i)] : 0u;
        EXPECT_EQ(bits[size_t(i)], expected) << "word " << i;
    }
    EXPECT_EQ(bits[size_t(c.capacity)], 0xFFFFFFFFu) << "only capacity words are cleared";
}

const ListingCase kListings[] = {
    {"EveryPartInLevelPartAndNodeOrder", 8, {}, 0, -1, {0, 1, 2, 3, 4}, {0xA0, 0x60, 0x40, 0x80, 0x20}},
    {"OnePartOnly", 8, {}, 1, 1, {3, 1, 2}, {0x80, 0x40, 0x00}},
    {"AFullListEndsTheMeshVisit", 1, {}, 0, -1, {0}, {0x20}},
    {"TwoSlotsKeepTheFirstTwo", 2, {}, 0, 2, {0, 1}, {0x20, 0x60}},
    {"AListedMaterialKeepsItsPlaceAndGetsItsBits", 8, {4}, 0, 2, {4, 0, 1, 2, 3}, {0x20, 0xA0, 0x60, 0x40, 0x80}},
    {"NoPartsListsNothingNew", 4, {3}, 0, 0, {3}, {}},
};
INSTANTIATE_TEST_SUITE_P(Listings, MaterialListingCases, testing::ValuesIn(kListings),
                         [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

TEST_F(MaterialListing, WithoutGroupWordsTheListIsTheSame)
{
    bdMaterial* list[8] = {};
    EXPECT_EQ(bListAllActorMaterials(&data_, list, 8, 0, nullptr), 5);
    EXPECT_EQ(Indices(list, 5), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(MaterialListing, TheFirstMaterialIsTheFirstListed)
{
    bdMaterial* first = nullptr;
    EXPECT_EQ(bGetActorFirstMaterial(&data_, &first), 5);
    EXPECT_EQ(first, materials_[0]);
    ActorData empty{};
    first = materials_[1];
    EXPECT_EQ(bGetActorFirstMaterial(&empty, &first), 0);
    EXPECT_EQ(first, nullptr);
}

// Soft skins list the skin's entry of each part, parts past the entries taking the last.
TEST(SkinMaterialListing, PartsPastTheEntriesTakeTheLast)
{
    Store store;
    bdMaterial* a = &store.materials.emplace_back();
    bdMaterial* b = &store.materials.emplace_back();
    bdMaterial* unused = &store.materials.emplace_back();
    ActorData data{};
    data.lodCount = 3;
    data.partCount = 1;
    data.softSkin = store.Skin({store.Part({{a, {}}}, 1, 0, 0), store.Part({{b, {}}}, 0, 1, 0),
                                store.Part({{unused, {}}}, 0, 0, 1)});
    bdMaterial* list[4] = {};
    uint32_t bits[4] = {};
    EXPECT_EQ(bListActorMaterials(&data, list, 4, 0, 1, 1, bits), 1);
    EXPECT_EQ(list[0], b);
    EXPECT_EQ(bits[0], 0x40u);
    data.softSkin->levelCount = 2;  // the third entry is not the skin's any more
    EXPECT_EQ(bListActorMaterials(&data, list, 4, 0, 0, 4, bits), 2);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], b);
    EXPECT_EQ(bits[0], 0x20u);
    EXPECT_EQ(bits[1], 0x40u);
}

// --- animated textures ---------------------------------------------------------------------------

// The root (an empty node) has a ring of three children: mesh node M1, bone B, mesh node M3;
// B's child M2 is a mesh node below a bone. Each mesh's first part holds one texture set; M1's
// second part another.
//   M1 part 0: two frames (10, 30) and one single-frame texture; material with a three-frame texture
//   M1 part 1: two frames (not the first part: untouched)
//   M2:        two frames (below the bone: untouched)
//   M3 part 0: three frames (5, 5, 5)
class TextureFrames : public testing::Test {
protected:
    TextureFrames()
    {
        twoFrames_ = store_.Texture({10, 30});
        single_ = store_.Texture({50});
        materialTexture_ = store_.Texture({20, 20, 20});
        secondPart_ = store_.Texture({1, 1});
        belowBone_ = store_.Texture({1, 1});
        threeFrames_ = store_.Texture({5, 5, 5});
        bdMaterial* material = store_.MaterialWith(materialTexture_);
        ActorMeshPart* m1p0 = store_.Part({{material, {twoFrames_, single_}}}, 1, 0, 0);
        ActorMeshPart* m1p1 = store_.Part({{nullptr, {secondPart_}}}, 1, 0, 0);
        ActorMeshPart* m2 = store_.Part({{nullptr, {belowBone_}}}, 1, 0, 0);
        ActorMeshPart* m3 = store_.Part({{nullptr, {threeFrames_}}}, 1, 0, 0);
        ActorDataNode& root = nodes_[0];
        ActorDataNode& n1 = nodes_[1];
        ActorDataNode& bone = nodes_[2];
        ActorDataNode& n2 = nodes_[3];
        ActorDataNode& n3 = nodes_[4];
        root.kind = kNodeKindEmpty;
        root.firstChild = &n1;
        n1.kind = kNodeKindMesh;
        n1.mesh = store_.Mesh(1, 2, {m1p0, m1p1});
        bone.kind = kNodeKindBone;
        bone.firstChild = &n2;
        n2.kind = kNodeKindMesh;
        n2.mesh = store_.Mesh(1, 1, {m2});
        n3.kind = kNodeKindMesh;
        n3.mesh = store_.Mesh(1, 1, {m3});
        // The children form a ring.
        n1.nextSibling = &bone;
        bone.nextSibling = &n3;
        n3.nextSibling = &n1;
        data_.root = &root;
        data_.nodes = nodes_;
        data_.nodeCount = 5;
    }
    static int Frame(const bdTexture* texture) { return texture->currentFrame; }

    Store store_;
    bdTexture* twoFrames_;
    bdTexture* single_;
    bdTexture* materialTexture_;
    bdTexture* secondPart_;
    bdTexture* belowBone_;
    bdTexture* threeFrames_;
    ActorDataNode nodes_[5] = {};
    ActorData data_{};
};

struct FrameCase {
    const char* name;
    bool byTime;
    int value;
    int withMaterials;
    int twoFrames;      // the frame each then shows
    int threeFrames;
    int materialFrame;
};
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}
class TextureFrameCases : public TextureFrames, public testing::WithParamInterface<FrameCase> {};

TEST_P(TextureFrameCases, SetsTheFramesOfTheFirstPartsOfMeshNodesAboveBones)
{
    const FrameCase& c = GetParam();
    const int animated = c.byTime ? bAdvanceActorTextures(&data_, c.value, c.withMaterials)
                                  : bSetActorTextureFrames(&data_, c.value, c.withMaterials);
    EXPECT_EQ(animated, 1);
    EXPECT_EQ(Frame(twoFrames_), c.twoFrames);
    EXPECT_EQ(twoFrames_->current, twoFrames_->frames[c.twoFrames]);
    EXPECT_EQ(Frame(threeFrames_), c.threeFrames);
    EXPECT_EQ(Frame(materialTexture_), c.materialFrame);
    EXPECT_EQ(Frame(single_), 0);
    EXPECT_EQ(Frame(secondPart_), 0) << "only the first part";
    EXPECT_EQ(Frame(belowBone_), 0) << "nothing below a bone";
}

const FrameCase kFrames[] = {
    {"FrameOne", false, 1, 0, 1, 1, 0},
    {"FrameTwoWrapsTheTwoFrameTexture", false, 2, 0, 0, 2, 0},
    {"FrameWithMaterials", false, 2, 1, 0, 2, 2},
    // Time 15: frame 1 of (10, 30); frame 0 of (5, 5, 5) after 15 wraps to 0; (20, 20, 20) frame 0.
    {"TimeFifteen", true, 15, 1, 1, 0, 0},
    // Time 47: 7 into (10, 30) is frame 0; 47 % 15 = 2 is frame 0; 47 into (20, 20, 20) is frame 2.
    {"TimeFortySevenWithMaterials", true, 47, 1, 0, 0, 2},
    {"TimeTwelveWithoutMaterials", true, 12, 0, 1, 2, 0},
};
INSTANTIATE_TEST_SUITE_P(Frames, TextureFrameCases, testing::ValuesIn(kFrames),
                         [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(TextureFramesNone, DataWithoutMultiFrameTexturesAnimatesNothing)
{
    Store store;
    bdTexture* still = store.Texture({40});
    ActorDataNode node{};
    node.kind = kNodeKindMesh;
    node.mesh = store.Mesh(1, 1, {store.Part({{nullptr, {still}}}, 1, 0, 0)});
    ActorData data{};
    data.root = &node;
    data.nodes = &node;
    data.nodeCount = 1;
    EXPECT_EQ(bSetActorTextureFrames(&data, 3, 1), 0);
    EXPECT_EQ(bAdvanceActorTextures(&data, 3, 1), 0);
    EXPECT_EQ(bSetActorTextureFrames(nullptr, 3, 1), 0);
}

// Soft skins animate their first level's sets only.
TEST(TextureFramesSkin, OnlyTheFirstLevelIsAnimated)
{
    Store store;
    bdTexture* first = store.Texture({1, 1, 1});
    bdTexture* second = store.Texture({1, 1});
    ActorData data{};
    data.softSkin = store.Skin({store.Part({{nullptr, {first}}}, 1, 0, 0), store.Part({{nullptr, {second}}}, 1, 0, 0)});
    EXPECT_EQ(bSetActorTextureFrames(&data, 2, 0), 1);
    EXPECT_EQ(first->currentFrame, 2);
    EXPECT_EQ(second->currentFrame, 0);
}

} // namespace
