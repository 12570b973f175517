// The world's viewports and frame services: viewport display contexts, the per-frame vertex
// arrays (the world's own or the application's, and the current one), the sectors' refresh,
// the kind test, the fog query and the allocation parameters of entity instances.

#include "display/resources/buffers.h"
#include "display/vertex/vertex_format.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/core/application.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/display_context.h"
#include "engine/world/light_set.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/memory/memory.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::LoggingBehaviour;
using test_support::TestWorld;

// Where a batch of `count` vertices leaves the write position: past them, then on to the
// next vertex whose byte offset is a multiple of 64, never past the capacity.
uint32_t NextBatchStart(uint32_t position, uint32_t count, uint32_t stride, uint32_t capacity)
{
    if (count == 0)
        return position;
    uint32_t p = position + count;
    while (p < capacity && (p * stride) % 64 != 0)
        ++p;
    return p;
}

// A world whose new display contexts are plain ones, as a derived world may make them.
class ContextWorld : public TestWorld {
public:
    CQDisplayContext* CreateDisplayContext() override { return new CQDisplayContext; }
};

class WorldViewportsTest : public ::testing::Test {
protected:
    WorldViewportsTest() : fixture_(16)
    {
        previous_ = g_application;
        g_application = &app_;
    }
    ~WorldViewportsTest() override
    {
        world_.reset();
        for (DynamicVertexArray& array : app_.vertexArrays)
            array.Release();
        g_application = previous_;
    }

    BehaviourFixture fixture_;
    CQApplication app_;
    CQApplication* previous_ = nullptr;
    std::unique_ptr<TestWorld> world_ = std::make_unique<ContextWorld>();
};

TEST_F(WorldViewportsTest, ViewportZeroSharesTheModesDisplayContextTheOthersGetTheirOwn)
{
    auto* own = new CQDisplayContext;
    world_->displayContext = own;
    ASSERT_EQ(own->RefCount(), 1);

    world_->EnableViewport(0);
    EXPECT_EQ(world_->viewports[0].displayContext, own);
    EXPECT_EQ(own->RefCount(), 2) << "one reference more, no new context";
    world_->EnableViewport(2);
    CQDisplayContext* second = world_->viewports[2].displayContext;
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, own);
    EXPECT_EQ(world_->viewportMask, 0x5);

    world_->EnableViewport(0);
    world_->EnableViewport(2);
    EXPECT_EQ(own->RefCount(), 2) << "enabling twice changes nothing";
    EXPECT_EQ(world_->viewports[2].displayContext, second);
    world_->EnableViewport(4);
    world_->EnableViewport(-1);
    EXPECT_EQ(world_->viewportMask, 0x5) << "only viewports 0 to 3 exist";

    second->AddRef();
    world_->ReleaseViewports();
    EXPECT_EQ(world_->viewportMask, 0);
    EXPECT_EQ(own->RefCount(), 1);
    EXPECT_EQ(second->RefCount(), 1) << "the world gave its reference back";
    EXPECT_EQ(world_->viewports[0].displayContext, nullptr);
    second->Release();
    world_->displayContext = nullptr;
    own->Release();
}

// A camera behaviour on a node of the sector, its camera made in code; the node's room when given.
CQBehaviourCamera* CameraOn(CQSector* sector, CQBehaviourRoom* room, std::vector<CQWorldNode*>* nodes)
{
    CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled);
    auto* behaviour = new CQBehaviourCamera(nullptr);
    node->AddBehaviour(behaviour);
    if (behaviour->camera == nullptr)
        behaviour->camera = new CQCamera("CQCamera", kCameraPlainFlags);
    node->Room() = room;
    nodes->push_back(node);
    return behaviour;
}

struct CameraCase {
    const char* name;
    int viewport;
    bool enableViewports;
    bool inRoom;
};

void PrintTo(const CameraCase& c, std::ostream* os)
{
    *os << c.name;
}

class PuttingACamera : public WorldViewportsTest, public ::testing::WithParamInterface<CameraCase> {};

TEST_P(PuttingACamera, IntoAViewportActivatesItAndOnlyTheFirstDecidesWhereTheViewIs)
{
    const CameraCase& c = GetParam();
    CQSector* first = world_->MakeSector("World", 1);
    CQSector* other = world_->MakeSector("Other", 2);
    world_->currentSector = first;
    world_->displayContext = new CQDisplayContext;
    world_->cameraContext = new CQCameraContext;
    world_->lightSet = world_->CreateLightSet(4, kWorldLightFadeStep);
    ASSERT_NE(world_->lightSet, nullptr);
    world_->lightSet->count = 3;
    world_->lightSet->fresh = 0;
    if (c.enableViewports)
        world_->EnableViewport(c.viewport);

    std::vector<CQWorldNode*> nodes;
    CQWorldNode* roomNode = AddTopLevelNode(other, kNodeEnabled);
    auto* room = new CQBehaviourRoom(nullptr);
    roomNode->AddBehaviour(room);
    nodes.push_back(roomNode);
    CQBehaviourCamera* a = CameraOn(other, c.inRoom ? room : nullptr, &nodes);
    CQBehaviourCamera* b = CameraOn(first, nullptr, &nodes);
    for (CQBehaviourCamera* behaviour : {a, b})
        world_->cameraContext->AddCamera(behaviour->camera);

    world_->SetCamera(a, c.viewport);
    EXPECT_EQ(world_->viewports[c.viewport].camera, a);
    EXPECT_EQ(world_->viewports[c.viewport].room, c.inRoom ? room : nullptr);
    EXPECT_EQ(world_->ViewportCamera(c.viewport), a->camera);
    EXPECT_EQ(world_->GetViewportCamera(c.viewport), a->camera);
    const int activeWithContext = c.enableViewports ? 0 : 1;
    EXPECT_EQ(a->camera->ActiveCount(), 1 + activeWithContext);
    EXPECT_EQ(world_->cameraContext->CurrentCamera(), c.enableViewports ? nullptr : a->camera)
        << "without viewports the camera context follows";
    EXPECT_EQ(world_->lightSet->count, c.enableViewports ? 3 : 0);
    EXPECT_EQ(world_->lightSet->fresh, c.enableViewports ? 0 : 1);
    const bool decides = c.viewport == 0;
    EXPECT_EQ(world_->currentSector, decides ? other : first);
    EXPECT_EQ(world_->currentRoom, decides && c.inRoom ? room : nullptr);

    // Another camera into the same viewport deactivates the first; none leaves it empty.
    world_->SetCamera(b, c.viewport);
    EXPECT_EQ(a->camera->ActiveCount(), 0);
    // A camera behaviour leaving the world leaves its context and the viewports showing it.
    b->OnRemoveFromWorld(world_.get());
    EXPECT_EQ(world_->viewports[c.viewport].camera, nullptr);
    EXPECT_EQ(b->camera->Context(), nullptr);
    EXPECT_EQ(b->camera->ActiveCount(), 0);
    EXPECT_EQ(world_->viewports[c.viewport].room, nullptr);
    EXPECT_EQ(world_->GetViewportCamera(c.viewport), g_currentCamera) << "an empty viewport shows the current camera";

    world_->ReleaseViewports();
    world_->SetCurrentRoom(nullptr);
    world_->cameraContext->RemoveCamera(a->camera);
    for (CQWorldNode* node : nodes)
        node->Release();
    DestroyLightSet(world_->lightSet);
    world_->lightSet = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cameras, PuttingACamera,
                         ::testing::Values(CameraCase{"first_viewport_without_viewports_in_a_sector", 0, false, false},
                                           CameraCase{"first_viewport_without_viewports_in_a_room", 0, false, true},
                                           CameraCase{"first_viewport_enabled_in_a_room", 0, true, true},
                                           CameraCase{"second_viewport_enabled_in_a_room", 1, true, true},
                                           CameraCase{"second_viewport_without_viewports", 1, false, false}),
                         test_support::CaseNameFrom(&CameraCase::name));

TEST_F(WorldViewportsTest, FogIsOnlyWithADisplayContextWhoseFogIsOn)
{
    EXPECT_EQ(world_->IsFogEnabled(), 0);
    CQDisplayContext context;
    world_->displayContext = &context;
    EXPECT_EQ(world_->IsFogEnabled(), 0);
    context.flags |= kDisplayContextFog;
    EXPECT_EQ(world_->IsFogEnabled(), 1);
    world_->displayContext = nullptr;
}

struct ArrayCase {
    const char* name;
    uint32_t ownCapacities[2];  // 0: the world has no array of that format
    uint32_t appCapacities[2];
};

void PrintTo(const ArrayCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorldVertexArrays : public WorldViewportsTest, public ::testing::WithParamInterface<ArrayCase> {};

TEST_P(WorldVertexArrays, EachFormatUsesTheWorldsOwnArrayElseTheApplications)
{
    const ArrayCase& c = GetParam();
    const int kinds[2] = {1, 0};
    DynamicVertexArray* expected[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (c.ownCapacities[i] != 0) {
            ASSERT_EQ(world_->vertexArrays[i].Init(kinds[i], c.ownCapacities[i]), 1);
        }
        if (c.appCapacities[i] != 0) {
            ASSERT_EQ(app_.vertexArrays[i].Init(kinds[i], c.appCapacities[i]), 1);
        }
        expected[i] = c.ownCapacities[i] != 0 ? &world_->vertexArrays[i] : &app_.vertexArrays[i];
    }
    EXPECT_EQ(world_->FirstVertexArray(), expected[0]);
    EXPECT_EQ(world_->SecondVertexArray(), expected[1]);

    using Space = void* (CQMode_World::*)(uint32_t*, uint32_t);
    using Append = void (CQMode_World::*)(uint32_t, int);
    const Space spaces[2] = {&CQMode_World::GetVertexSpaceFormat1, &CQMode_World::GetVertexSpace};
    const Append appends[2] = {&CQMode_World::AppendVerticesFormat1, &CQMode_World::AppendVertices};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "first array" : "second array");
        DynamicVertexArray* array = expected[i];
        const uint32_t stride = uint32_t(bdGetVertexFormatStride(kinds[i]));
        const uint32_t capacity = array->Capacity();
        uint32_t freeCount = 99;
        void* space = (world_.get()->*spaces[i])(&freeCount, 0);
        if (capacity == 0) {
            EXPECT_EQ(space, nullptr);
            EXPECT_EQ(freeCount, 0u);
            continue;
        }
        ASSERT_EQ(array->Stride(), stride);
        EXPECT_EQ(space, array->Memory()) << "asking for none asks for one";
        EXPECT_EQ(freeCount, capacity);
        (world_.get()->*appends[i])(0, kPrimitiveTriangles);
        EXPECT_EQ(array->Position(), 0u) << "appending nothing leaves the position";
        (world_.get()->*appends[i])(5, kPrimitiveTriangles);
        const uint32_t at = NextBatchStart(0, 5, stride, capacity);
        EXPECT_EQ(array->Position(), at);
        EXPECT_EQ(array->HighWater(), at);
        space = (world_.get()->*spaces[i])(&freeCount, capacity - at);
        EXPECT_EQ(space, array->Memory() + size_t(at) * stride);
        EXPECT_EQ(freeCount, capacity - at);
        EXPECT_EQ((world_.get()->*spaces[i])(&freeCount, capacity - at + 1), nullptr);
        EXPECT_EQ(freeCount, 0u);
    }
    world_->ResetVertexArrays();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(world_->vertexArrays[i].Position(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Arrays, WorldVertexArrays,
                         ::testing::Values(ArrayCase{"own_arrays_of_both_formats", {40, 30}, {20, 20}},
                                           ArrayCase{"the_applications_arrays", {0, 0}, {20, 25}},
                                           ArrayCase{"own_first_and_the_applications_second", {40, 0}, {0, 25}},
                                           ArrayCase{"no_array_anywhere", {0, 0}, {0, 0}}),
                         test_support::CaseNameFrom(&ArrayCase::name));

TEST_F(WorldViewportsTest, TheCurrentArrayStartsAsTheSecondAndRoutesThroughItsFormat)
{
    ASSERT_EQ(app_.vertexArrays[1].Init(0, 32), 1);
    auto world = std::make_unique<TestWorld>();
    EXPECT_EQ(world->currentVertexArray, &app_.vertexArrays[1]) << "the world has no second array of its own";
    world->AppendCurrentVertices(3, kPrimitiveTriangles);
    const uint32_t stride0 = uint32_t(bdGetVertexFormatStride(0));
    EXPECT_EQ(app_.vertexArrays[1].Position(), NextBatchStart(0, 3, stride0, 32));

    // The world's own array, chosen as current, goes through its format's operations: with
    // no capacity of its own that is the application's array of the format.
    world->currentVertexArray = &world->vertexArrays[1];
    uint32_t freeCount = 0;
    EXPECT_EQ(world->GetCurrentVertexSpace(&freeCount, 1), world->GetVertexSpace(nullptr, 1));
    ASSERT_EQ(world->vertexArrays[0].Init(1, 16), 1);
    world->currentVertexArray = &world->vertexArrays[0];
    EXPECT_EQ(world->GetCurrentVertexSpace(&freeCount, 2), world->vertexArrays[0].Memory());
    EXPECT_EQ(freeCount, 16u);
    world->AppendCurrentVertices(2, kPrimitiveLines);
    EXPECT_EQ(world->vertexArrays[0].Position(), NextBatchStart(0, 2, 24, 16));

    // Any other array is used as it is.
    DynamicVertexArray other;
    ASSERT_EQ(other.Init(1, 12), 1);
    world->currentVertexArray = &other;
    EXPECT_EQ(world->GetCurrentVertexSpace(&freeCount, 12), other.Memory());
    world->AppendCurrentVertices(1, kPrimitiveTriangles);
    EXPECT_EQ(other.Position(), NextBatchStart(0, 1, 24, 12));
    other.Release();

    // Without one there is no space and the free count stays as it was.
    world->currentVertexArray = nullptr;
    freeCount = 77;
    EXPECT_EQ(world->GetCurrentVertexSpace(&freeCount, 1), nullptr);
    EXPECT_EQ(freeCount, 77u);
    world->AppendCurrentVertices(4, kPrimitiveTriangles);
}

TEST_F(WorldViewportsTest, TheSectorsAreRefreshedOnlyWhenTheirListsChanged)
{
    CQSector* a = world_->MakeSector("A", 1);
    CQSector* b = world_->MakeSector("B", 2);
    EXPECT_EQ(world_->listsChanged, 1) << "a new world refreshes at first";
    world_->sectorSummary = 0xDEAD;
    a->MarkListDirty(1);
    world_->RefreshSectors();
    EXPECT_EQ(a->dirtyLists, 0u) << "each sector refreshed";
    EXPECT_EQ(world_->sectorSummary, a->stateUnion | b->stateUnion);
    EXPECT_EQ(world_->listsChanged, 0);

    b->MarkListDirty(2);
    world_->sectorSummary = 0xBEEF;
    world_->RefreshSectors();
    EXPECT_NE(b->dirtyLists, 0u) << "nothing marked, nothing refreshed";
    EXPECT_EQ(world_->sectorSummary, 0xBEEFu);

    CQWorldNode* node = AddTopLevelNode(b, kNodeEnabled);
    EXPECT_EQ(world_->listsChanged, 1) << "a node filed into a list marks them";
    world_->RefreshSectors();
    EXPECT_EQ(b->dirtyLists, 0u);
    EXPECT_EQ(world_->sectorSummary, a->stateUnion | b->stateUnion);
    EXPECT_EQ(world_->listsChanged, 0);
    node->Release();
}

struct KindCase {
    const char* name;
    std::vector<uint8_t> kindsInSecondSector;
    int asked;
    int expected;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorldListItems : public WorldViewportsTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(WorldListItems, AnySectorWithABehaviourOfTheKindHasItems)
{
    const KindCase& c = GetParam();
    world_->MakeSector("A", 1);
    CQSector* b = world_->MakeSector("B", 2);
    std::vector<CQWorldNode*> nodes;
    for (uint8_t kind : c.kindsInSecondSector) {
        CQWorldNode* node = AddTopLevelNode(b, kNodeEnabled);
        node->AddBehaviour(new LoggingBehaviour(nullptr, kind));
        nodes.push_back(node);
    }
    EXPECT_EQ(world_->HasListItems(c.asked), c.expected);
    for (CQWorldNode* node : nodes)
        node->Release();
    EXPECT_EQ(world_->HasListItems(c.asked), 0) << "their behaviours went with the nodes";
}

INSTANTIATE_TEST_SUITE_P(Kinds, WorldListItems,
                         ::testing::Values(KindCase{"none_anywhere", {}, kBehaviourKindUser, 0},
                                           KindCase{"one_in_the_second_sector", {kBehaviourKindUser}, kBehaviourKindUser, 1},
                                           KindCase{"only_other_kinds", {kBehaviourKindTrigger}, kBehaviourKindUser, 0},
                                           KindCase{"a_kind_beyond_the_table", {kBehaviourKindUser}, kSectorKindCount, 0},
                                           KindCase{"a_negative_kind", {kBehaviourKindUser}, -1, 0}),
                         test_support::CaseNameFrom(&KindCase::name));

// A world that chooses the parameters per class, as derived worlds may.
class ChoosingWorld : public TestWorld {
public:
    void GetAllocParams(uint32_t classHash, AllocParams* out) override
    {
        asked.push_back(classHash);
        TestWorld::GetAllocParams(classHash, out);
        out->tag = uint8_t(classHash & 0xFF);
    }
    std::vector<uint32_t> asked;
};

TEST_F(WorldViewportsTest, InstanceAllocationAsksTheWorldWithTheInstancesClass)
{
    ChoosingWorld world;
    CQEntityClass* instance = test_support::LoggingEntity::Make(0x5A17C0DE);
    AllocParams params = {};
    world.GetInstanceAllocParams(instance, &params);
    world.GetInstanceAllocParams(nullptr, &params);
    EXPECT_EQ(world.asked, (std::vector<uint32_t>{0x5A17C0DE, 0}));
    EXPECT_EQ(params.tag, 0) << "the last answer was for no class";
    AllocParams base = {};
    world_->GetAllocParams(0x1234, &base);
    EXPECT_EQ(base.category, MemoryCategoryTable[kMemCategoryDefault].category);
    EXPECT_EQ(base.heap, MemoryCategoryTable[kMemCategoryDefault].heap);
    instance->Release();
}

} // namespace
