// Merged model parts: the order of parts and batch groups, the bounding-volume tree, the
// per-view walk against the frustum, the part lists ordered by screen size, drawing the
// lists, and the shared remap records.

#include "../resources/model_fixture.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/registry/data_reader.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/name_hash.h"
#include "support/message_capture.h"

namespace model_tests {
namespace {

using test_support::ModelInstanceServices;

const Vector3 kCameraAtOrigin = {0.0f, 0.0f, 0.0f, 1.0f};

struct PartSpec {
    const char* mesh;
    uint32_t key;
    Vector3 position;
    float radiusScale = 1.0f;
    Vector3 scale = {1.0f, 1.0f, 1.0f, 1.0f};
};

class PartsTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // The instance's own model is not drawable: only the placed parts draw.
        AddModel("base", 0);
    }
    std::unique_ptr<CQActorInstance> Merge(const std::vector<PartSpec>& specs, FakeWorldNode* node = nullptr,
                                           Transform* transform = nullptr)
    {
        auto instance = std::make_unique<CQActorInstance>(0, "base", 0, 0, 0);
        if (transform == nullptr)
            transform = MakeTransform(0.0f, 0.0f, 0.0f);
        else
            transform->AddRef(0);
        instance->SetTransform(transform);
        transform->Release(0);
        if (node != nullptr)
            instance->worldNode = ModelInstanceServices::AsNode(*node);
        ActorPart* parts = instance->AllocateParts(int(specs.size()));
        EXPECT_NE(parts, nullptr);
        for (size_t i = 0; i < specs.size() && parts != nullptr; ++i) {
            parts[i].meshHash = HashName(specs[i].mesh);
            parts[i].key = specs[i].key;
            parts[i].position = specs[i].position;
            parts[i].radiusScale = specs[i].radiusScale;
            parts[i].scale = specs[i].scale;
        }
        EXPECT_EQ(Bind(*instance), 1);
        return instance;
    }
    // Every part listed for the pass, normal and fading, of every lead group.
    static std::set<const PartInstance*> Listed(const CQActorInstance& instance, int pass)
    {
        std::set<const PartInstance*> listed;
        for (int g = 0; g < instance.batchGroupCount; ++g) {
            const BatchGroup& group = instance.batchGroups[g];
            if ((group.setFlags & kGroupLead) == 0)
                continue;
            for (bool fading : {false, true}) {
                for (const PartInstance* part = group.lists[GroupListIndex(pass, fading)]; part != nullptr;
                     part = part->next[pass])
                    listed.insert(part);
            }
        }
        return listed;
    }
    static Frustum Ahead(float halfAngleSine, float farDistance)
    {
        Frustum frustum;
        const float cosine = std::sqrt(1.0f - halfAngleSine * halfAngleSine);
        frustum.SetFromHalfAngles(kMatrixIdentity, kCameraAtOrigin, farDistance, halfAngleSine, cosine, halfAngleSine,
                                  cosine);
        return frustum;
    }
};

TEST_F(PartsTest, PartsAreSortedByMeshThenKeyAndEachMeshMaterialHasAGroupLedByItsFirst)
{
    ModelDescription tiles;
    tiles.name = "tiles";
    tiles.materials = {0x20, 0x80, 0x40};
    AddModel(tiles);
    ModelDescription brick;
    brick.name = "brick";
    brick.materials = {0x20};
    AddModel(brick);
    ModelDescription plain;
    plain.name = "plain";
    plain.flags = kModelDrawable | kModelSecondSet;
    AddModel(plain);
    auto instance = Merge({{"tiles", 9, {0, 0, 10, 1}},
                           {"plain", 1, {1, 0, 10, 1}},
                           {"tiles", 3, {2, 0, 10, 1}, 1.0f, {2.0f, 1.0f, 1.0f, 1.0f}},
                           {"brick", 5, {3, 0, 10, 1}},
                           {"tiles", 4, {4, 0, 10, 1}}});

    // Sorted by mesh hash, then key; the instance's own record sorts in with hash "base".
    for (int i = 1; i < instance->partCount; ++i) {
        const ActorPart& a = instance->parts[i - 1];
        const ActorPart& b = instance->parts[i];
        EXPECT_TRUE(a.meshHash < b.meshHash || (a.meshHash == b.meshHash && a.key <= b.key)) << i;
    }
    ASSERT_EQ(instance->partInstanceCount, 5);
    // Three tile materials, one brick material, and the plain mesh's one group without.
    ASSERT_EQ(instance->batchGroupCount, 5);
    int leads = 0;
    for (int g = 0; g < instance->batchGroupCount; ++g) {
        const BatchGroup& group = instance->batchGroups[g];
        const bool lead = (group.setFlags & kGroupLead) != 0;
        leads += lead ? 1 : 0;
        ASSERT_NE(group.lead, nullptr);
        EXPECT_EQ(group.lead->mesh, group.mesh);
        EXPECT_TRUE((group.lead->setFlags & kGroupLead) != 0);
        if (lead) {
            EXPECT_EQ(group.lead, &group);
        }
        const TestModel* model = static_cast<const TestModel*>(group.mesh);
        const std::string name = model->name;
        EXPECT_EQ(group.instanceCount, name == "tiles" ? 3 : 1) << name;
        EXPECT_EQ(group.materialCount, name == "tiles" ? 3 : name == "brick" ? 1 : 0) << name;
        // Parts of one mesh are consecutive: the group covers them all.
        for (int p = group.firstInstance; p < group.firstInstance + group.instanceCount; ++p)
            EXPECT_EQ(instance->partInstances[p].source->mesh, group.mesh);
        EXPECT_EQ((group.setFlags & kGroupScaled) != 0, name == "tiles") << name;
        // Next-lead distances lead to the next lead group.
        if (group.nextLead != 0) {
            EXPECT_TRUE((instance->batchGroups[g + group.nextLead].setFlags & kGroupLead) != 0);
        }
    }
    EXPECT_EQ(leads, 3);
    // Groups with a material come first; the plain mesh's group is last.
    EXPECT_EQ(instance->batchGroups[4].materialCount, 0);
    EXPECT_EQ(instance->batchGroups[4].setFlags & 0x7, kGroupThirdSet);  // mesh flag 0x40
    ASSERT_GE(instance->firstGroup, 0);
    EXPECT_TRUE((instance->batchGroups[instance->firstGroup].setFlags & kGroupLead) != 0);
    // The tile materials' set flags: 0x20 first set, 0x80 second, 0x40 third.
    uint8_t tileSets = 0;
    for (int g = 0; g < instance->batchGroupCount; ++g) {
        if (std::string(static_cast<const TestModel*>(instance->batchGroups[g].mesh)->name) == "tiles")
            tileSets |= instance->batchGroups[g].setFlags & 0x7;
    }
    EXPECT_EQ(tileSets, kGroupFirstSet | kGroupSecondSet | kGroupThirdSet);
}

TEST_F(PartsTest, TwoPartsOnASideStayInTheNodeAndThreeMakeAChild)
{
    AddModel("stone");
    auto instance = Merge({{"stone", 1, {-10, 0, 0, 1}},
                           {"stone", 2, {-9, 0, 0, 1}},
                           {"stone", 3, {9, 0, 0, 1}},
                           {"stone", 4, {10, 0, 0, 1}},
                           {"stone", 5, {11, 0, 0, 1}}});
    const PartTreeNode* root = instance->tree;
    ASSERT_NE(root, nullptr);
    // The root box spans -11 to 12: the split at 0.5 sends two parts down and three up.
    EXPECT_EQ(root->leafCount, 2);
    EXPECT_EQ(root->flags & kTreeFirstChildFollows, 0);
    ASSERT_EQ(root->second, root + 1);
    EXPECT_EQ(root->second->leafCount, 3);
    EXPECT_EQ(root->second->second, nullptr);
    EXPECT_EQ(root->second->flags & kTreeFirstChildFollows, 0);
    for (int i = 0; i < root->leafCount; ++i)
        EXPECT_LT(root->leaves[i].instance->centre.x, 0.0f);
}

// Walks the tree, handing each node its depth and the split its parent made.
struct TreeVisit {
    std::vector<const PartInstance*> leaves;
    int deepest = 0;
    int wrongSides = 0;
    int lateStraddlers = 0;

    void Visit(const PartTreeNode* node, int depth)
    {
        deepest = std::max(deepest, depth);
        for (int i = 0; i < node->leafCount; ++i)
            leaves.push_back(node->leaves[i].instance);
        const PartTreeNode* first = (node->flags & kTreeFirstChildFollows) != 0 ? node + 1 : nullptr;
        const int axis = node->boxHalf.y > node->boxHalf.x ? (node->boxHalf.z > node->boxHalf.y ? 2 : 1)
                                                           : (node->boxHalf.z > node->boxHalf.x ? 2 : 0);
        const float split = axis == 0 ? node->boxCentre.x : axis == 1 ? node->boxCentre.y : node->boxCentre.z;
        const PartTreeNode* second = node->second;
        for (const PartTreeNode* child : {first, second}) {
            if (child == nullptr)
                continue;
            const bool lower = child == first;
            std::vector<const PartInstance*> below;
            Collect(child, &below);
            for (const PartInstance* part : below) {
                const float c = axis == 0 ? part->centre.x : axis == 1 ? part->centre.y : part->centre.z;
                if (lower ? c >= split : c <= split)
                    ++wrongSides;
                // From depth 10 a part goes down only with its whole sphere beyond the split.
                if (depth >= 10 && (lower ? c + part->radius >= split : c - part->radius <= split))
                    ++lateStraddlers;
            }
            Visit(child, depth + 1);
        }
    }
    static void Collect(const PartTreeNode* node, std::vector<const PartInstance*>* out)
    {
        for (int i = 0; i < node->leafCount; ++i)
            out->push_back(node->leaves[i].instance);
        if ((node->flags & kTreeFirstChildFollows) != 0)
            Collect(node + 1, out);
        if (node->second != nullptr)
            Collect(node->second, out);
    }
};

TEST_F(PartsTest, EveryPartIsPlacedOnceAndFromDepthTenOnlyWholeSpheresGoDown)
{
    AddModel("pebble");
    // Parts strung out geometrically: each level keeps two and sends the rest down, so the
    // tree grows deeper than ten levels; their spheres reach over their neighbours' gaps.
    std::vector<PartSpec> specs;
    for (int i = 0; i < 40; ++i) {
        const float x = std::pow(1.5f, float(i));
        specs.push_back({"pebble", uint32_t(i), {x, 0, 0, 1}, 0.3f * x});
    }
    auto instance = Merge(specs);
    ASSERT_EQ(instance->partInstanceCount, 40);
    TreeVisit visit;
    visit.Visit(instance->tree, 0);
    EXPECT_GT(visit.deepest, 10);
    EXPECT_EQ(visit.wrongSides, 0);
    EXPECT_EQ(visit.lateStraddlers, 0);
    ASSERT_EQ(visit.leaves.size(), 40u);
    EXPECT_EQ(std::set<const PartInstance*>(visit.leaves.begin(), visit.leaves.end()).size(), 40u);
    for (int p = 0; p < instance->partInstanceCount; ++p)
        EXPECT_EQ(instance->partInstances[p].placed, 1);
}

// A field of parts in front of the camera, some inside the view, most outside.
std::vector<PartSpec> Field(const char* mesh, int side)
{
    std::vector<PartSpec> specs;
    uint32_t key = 0;
    for (int x = 0; x < side; ++x) {
        for (int z = 0; z < side; ++z) {
            const float px = float(x - side / 2) * 7.0f;
            const float pz = float(z) * 7.0f + 5.0f;
            specs.push_back({mesh, key++, {px, float((x * 13 + z * 7) % 11) - 5.0f, pz, 1}, 1.0f + float(z % 3)});
        }
    }
    return specs;
}

TEST_F(PartsTest, TheWalkListsExactlyThePartsWhoseSpheresAreInView)
{
    AddModel("shrub");
    const Frustum frustum = Ahead(0.3f, 150.0f);
    auto instance = Merge(Field("shrub", 30));
    ASSERT_EQ(instance->partInstanceCount, 900);
    EXPECT_EQ(instance->CollectVisibleParts(0, kCameraAtOrigin, &frustum, nullptr, 1.0f), 1);
    std::set<const PartInstance*> expected;
    for (int p = 0; p < instance->partInstanceCount; ++p) {
        const PartInstance& part = instance->partInstances[p];
        if (frustum.ClassifySphere(part.centre, part.radius) != 0)
            expected.insert(&part);
    }
    ASSERT_GT(expected.size(), 20u);
    ASSERT_LT(expected.size(), 400u);
    EXPECT_EQ(Listed(*instance, 0), expected);
}

TEST_F(PartsTest, InTheInstancesSpaceTheCameraAndPlanesAreCarriedIntoIt)
{
    AddModel("shrub");
    const Frustum frustum = Ahead(0.3f, 150.0f);
    FakeWorldNode node;  // not static: the tree lies in the instance's space
    Transform* placed = MakeTransform(12.0f, 0.0f, 30.0f);
    Quaternion turn;
    bQuatFromRotationY(&turn, 0.6f);
    placed->SetRotation(turn);
    auto instance = Merge(Field("shrub", 30), &node, placed);
    placed->Release(0);
    ASSERT_NE(instance->partMatrices, nullptr);
    EXPECT_EQ(instance->CollectVisibleParts(0, kCameraAtOrigin, &frustum, nullptr, 1.0f), 1);
    // The parts' world matrices now place them; the view decides on their world spheres.
    std::set<const PartInstance*> expected;
    for (int p = 0; p < instance->partInstanceCount; ++p) {
        const PartInstance& part = instance->partInstances[p];
        const Vector3 world = {part.world.m[3][0], part.world.m[3][1], part.world.m[3][2], 1.0f};
        if (frustum.ClassifySphere(world, part.radius) != 0)
            expected.insert(&part);
    }
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(Listed(*instance, 0), expected);
}

TEST_F(PartsTest, ListsAreOrderedByScreenSizeAndFadingPartsMarkTheInstance)
{
    ModelDescription description;
    description.name = "lamp";
    description.fadeStartSize = 0.05f;
    description.fullSize = 0.2f;
    AddModel(description);
    g_renderPassMode = 1;  // the pass that keeps screen sizes
    // Screen sizes radius / distance: 0.5, 0.25, 0.1 (fading), 0.0625 (fading).
    auto instance = Merge({{"lamp", 1, {0, 0, 4, 1}, 2.0f},
                           {"lamp", 2, {0, 0, 10, 1}, 1.0f},
                           {"lamp", 3, {0, 0, 8, 1}, 2.0f},
                           {"lamp", 4, {0, 0, 16, 1}, 1.0f}});
    services_.renderMatrices[0].m[0][0] = 7.0f;
    services_.renderMatrices[1].m[3][3] = 9.0f;
    EXPECT_EQ(instance->CollectVisibleParts(0, kCameraAtOrigin, nullptr, nullptr, 1.0f), 1);
    // Every listed part carries the render mode's matrices of the selection.
    for (const PartInstance* part : Listed(*instance, 1)) {
        ASSERT_NE(part->renderMatrices, nullptr);
        EXPECT_EQ(part->renderMatrices[0].m[0][0], 7.0f);
        EXPECT_EQ(part->renderMatrices[1].m[3][3], 9.0f);
    }
    const BatchGroup& lead = instance->batchGroups[0];
    std::vector<float> normal;
    for (const PartInstance* part = lead.lists[GroupListIndex(1, false)]; part != nullptr; part = part->next[1])
        normal.push_back(part->screenSize);
    std::vector<float> fading;
    for (const PartInstance* part = lead.lists[GroupListIndex(1, true)]; part != nullptr; part = part->next[1])
        fading.push_back(part->screenSize);
    EXPECT_EQ(normal, (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(fading, (std::vector<float>{0.1f, 0.0625f}));
    EXPECT_EQ(instance->stateFlags & kInstFadingPass1, kInstFadingPass1);
    EXPECT_EQ(services_.queued.size(), 1u);
}

TEST_F(PartsTest, PerViewSelectionAllocatesNothing)
{
    AddModel("shrub");
    const Frustum frustum = Ahead(0.3f, 150.0f);
    FakeWorldNode node;
    auto instance = Merge(Field("shrub", 20), &node);
    test_support::ScopedHeap probe(1 << 20, true);
    AllocParams& category = MemoryCategoryTable[kMemCategoryActorInstance];
    bkHeap* const previous = category.heap;
    category.heap = probe.get();
    const uint32_t blocksBefore = probe->blocksUsed;
    int listed = 0;
    {
        test_support::RedirectDefaultHeap redirect(probe.get());
        listed = instance->CollectVisibleParts(0, kCameraAtOrigin, &frustum, nullptr, 1.0f);
    }
    category.heap = previous;
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(probe->blocksUsed, blocksBefore);
}

TEST_F(PartsTest, MovingTheInstanceCarriesItsPartsWorldMatrices)
{
    AddModel("stone");
    FakeWorldNode node;
    auto instance = Merge({{"stone", 1, {1, 2, 3, 1}}, {"stone", 2, {-1, 0, 0, 1}, 1.0f, {2, 2, 2, 1}}}, &node);
    instance->transform->SetPositionXYZ(10.0f, 0.0f, -5.0f);
    instance->UpdatePartMatrices();
    for (int p = 0; p < instance->partInstanceCount; ++p) {
        const PartInstance& part = instance->partInstances[p];
        const Vector3& local = part.source->position;
        EXPECT_FLOAT_EQ(part.world.m[3][0], local.x + 10.0f);
        EXPECT_FLOAT_EQ(part.world.m[3][1], local.y);
        EXPECT_FLOAT_EQ(part.world.m[3][2], local.z - 5.0f);
        EXPECT_FLOAT_EQ(part.world.m[0][0], part.source->scale.x);
        EXPECT_FLOAT_EQ(part.transposed.m[0][3], part.world.m[3][0]);
    }
}

TEST_F(PartsTest, EachGroupDrawsItsLeadsListPassingItsOwnMaterial)
{
    ModelDescription tiles;
    tiles.name = "tiles";
    tiles.materials = {0x20, 0x20, 0x20};
    AddModel(tiles);
    auto instance = Merge({{"tiles", 1, {0, 0, 10, 1}},
                           {"tiles", 2, {1, 0, 10, 1}},
                           {"tiles", 3, {2, 0, 10, 1}},
                           {"tiles", 4, {3, 0, 10, 1}}});
    // Without a view's selection in this pass the lists are rebuilt for the draw.
    instance->DrawBatches(1, 0.0f, 0);
    EXPECT_EQ(actors_.Calls("DrawModelParts"),
              (std::vector<std::string>{"DrawModelParts(tiles,flags=4,set=1,material=own,parts=4)",
                                        "DrawModelParts(tiles,flags=2,set=1,material=own,parts=4)",
                                        "DrawModelParts(tiles,flags=2,set=1,material=own,parts=4)"}));
    // The third set matches none of the groups.
    actors_.calls.clear();
    instance->DrawBatches(4, 0.0f, 0);
    EXPECT_EQ(actors_.CountCalls("DrawModelParts"), 0);
    instance->DrawShadowVolumes(1);
    EXPECT_EQ(actors_.Calls("DrawModelPartShadows"),
              (std::vector<std::string>{"DrawModelPartShadows(tiles,parts=4)"}));

    // A node whose parts a view listed in this pass draws the view's lists as they are.
    FakeWorldNode node;
    node.flags = kNodePartsCulled | kNodeStatic;
    auto culled = Merge({{"tiles", 1, {0, 0, 10, 1}}, {"tiles", 2, {0, 0, -10, 1}}}, &node);
    const Frustum frustum = Ahead(0.3f, 150.0f);
    ASSERT_EQ(culled->CollectVisibleParts(0, kCameraAtOrigin, &frustum, nullptr, 1.0f), 1);
    actors_.calls.clear();
    culled->DrawBatches(1, 0.0f, 0);
    ASSERT_EQ(actors_.CountCalls("DrawModelParts"), 3);
    EXPECT_EQ(actors_.Calls("DrawModelParts")[0], "DrawModelParts(tiles,flags=4,set=1,material=own,parts=1)");
}

TEST_F(PartsTest, PartCountsBeyondTheirStorageAreRefused)
{
    CQActorInstance instance(0, "base", 0, 0, 0);
    test_support::MessageCapture messages;
    EXPECT_EQ(instance.AllocateParts(0xFFFF), nullptr);
    EXPECT_EQ(instance.AllocateParts(0), nullptr);
    EXPECT_EQ(messages.CountStartingWith("CQActorInstance::AllocateParts:"), 2);
    EXPECT_EQ(instance.partCount, 0);
}

// Remap records.

TEST(RemapRecord, ListsAreReadAsPairsSharedByReferenceAndFreedWithTheLast)
{
    test_support::EnsureMemorySystem();
    const char text[] = "1 2 10 11 12 13 0 1 5 6";
    CQDataReader reader;
    reader.Start(text, sizeof(text) - 1);
    RemapRecord* holder = nullptr;
    ASSERT_EQ(ReadRemapLists(reader, &holder), 1);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->counts[0], 2);
    EXPECT_EQ(holder->counts[1], 0);
    EXPECT_EQ(holder->counts[2], 1);
    EXPECT_EQ(holder->first[0][0], 10u);
    EXPECT_EQ(holder->second[0][0], 11u);
    EXPECT_EQ(holder->first[0][1], 12u);
    EXPECT_EQ(holder->second[0][1], 13u);
    EXPECT_EQ(holder->first[1], nullptr);
    EXPECT_EQ(holder->first[2][0], 5u);
    EXPECT_EQ(holder->second[2][0], 6u);
    // One zeroed block per list: the first values, then the second ones.
    EXPECT_EQ(holder->second[0], holder->first[0] + 2);

    RemapRecord* other = nullptr;
    ShareRemapRecord(&other, holder);
    EXPECT_EQ(other, holder);
    EXPECT_EQ(holder->references, 2);
    RemapRecord* first = holder;
    ReleaseRemapRecord(&holder);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(first->references, 1);
    EXPECT_EQ(other->first[2][0], 5u);
    ASSERT_EQ(SetRemapListCount(other, 0, 0), 1);
    EXPECT_EQ(other->first[0], nullptr);
    ReleaseRemapRecord(&other);

    // A flag of 0 reads nothing more; a negative count is refused.
    const char none[] = "0 7";
    reader.Start(none, sizeof(none) - 1);
    RemapRecord* untouched = nullptr;
    EXPECT_EQ(ReadRemapLists(reader, &untouched), 1);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(reader.ReadInt(), 7);
    const char bad[] = "1 -4";
    reader.Start(bad, sizeof(bad) - 1);
    test_support::MessageCapture messages;
    RemapRecord* refused = nullptr;
    EXPECT_EQ(ReadRemapLists(reader, &refused), 0);
    EXPECT_TRUE(messages.Has("ReadRemapLists:"));
    ReleaseRemapRecord(&refused);
}

} // namespace
} // namespace model_tests
