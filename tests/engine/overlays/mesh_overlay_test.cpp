// The mesh overlay's values: what its designer stream and its creation record give it (the model
// made from the first name that is not "<nomesh>", the model class of the animation kind, a
// field of view of 0 or less taken as 45 degrees, the light list made only for lighting), the
// camera's framing distance, and the light list following capacity and selector.

#include "engine/animation/actor_instance.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "engine/overlays/mesh_overlay.h"
#include "engine/core/frame_loop.h"
#include "engine/core/lighting_context.h"
#include "engine/world/light_set.h"
#include "engine/world/world_mode.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/test_lights.h"
#include "support/test_world.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::overlay::BehaviourMeshOverlay;
using korvex::overlay::MeshOverlayCreationRecord;

// One node with a transform in one sector; the overlay goes with the node.
class MeshOverlayHost {
public:
    MeshOverlayHost()
    {
        node_ = test_support::AddPlacedNode(sector_);
        overlay = new BehaviourMeshOverlay(node_);
        node_->AddBehaviour(overlay);
    }
    ~MeshOverlayHost()
    {
        if (other_ != nullptr)
            other_->Release();
        node_->Release();
    }
    MeshOverlayHost(const MeshOverlayHost&) = delete;
    MeshOverlayHost& operator=(const MeshOverlayHost&) = delete;

    void Read(const test_support::MeshOverlayRecord& mesh)
    {
        test_support::DesignerDataWriter w(true);
        test_support::OverlayRecord o;
        o.width = 32.0f;
        o.height = 24.0f;
        test_support::WriteMeshOverlayData(w, o, mesh);
        bytes_ = w.Bytes();
        world_.reader.StartStream(bytes_.data(), bytes_.size());
        overlay->ReadData(&world_);
    }
    CQMode_World& World() { return world_; }
    CQSector* Sector() { return sector_; }
    // A second overlay on a node of its own in the same sector.
    BehaviourMeshOverlay* Another()
    {
        other_ = test_support::AddPlacedNode(sector_);
        auto* made = new BehaviourMeshOverlay(other_);
        other_->AddBehaviour(made);
        return made;
    }

    BehaviourMeshOverlay* overlay = nullptr;

private:
    test_support::ScopedInterpolatorPool pool_{64};
    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"MeshOverlayHost"};
    CQSector* sector_ = world_.MakeSector("World", 7);
    CQWorldNode* node_ = nullptr;
    CQWorldNode* other_ = nullptr;
    std::vector<uint8_t> bytes_;
};

enum class ModelClass { kNone, kPlain, kAnimTree, kAnimGraph };

struct StreamCase {
    const char* name;
    test_support::MeshOverlayRecord mesh;
    ModelClass model;
    uint32_t modelName;  // 0: none
    int levels;          // names added to the model
    float fieldOfView;   // as kept
    bool lightList;
    uint16_t lightSelector;
};
void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

test_support::MeshOverlayRecord Mesh(std::vector<std::pair<std::string, float>> names, int32_t kind = 0,
                                     int32_t graph = 0)
{
    test_support::MeshOverlayRecord m;
    m.names = std::move(names);
    m.animationKind = kind;
    m.animGraph = graph;
    m.defaultAnimation = kind != 0 ? HashName("Spin") : 0;
    return m;
}

test_support::MeshOverlayRecord WithView(test_support::MeshOverlayRecord m, float fov, int32_t lighting,
                                         int32_t capacity = 0, uint32_t selector = 0xFFFF)
{
    m.fieldOfView = fov;
    m.lighting = lighting;
    m.lightCapacity = capacity;
    m.lightSelector = selector;
    return m;
}

test_support::MeshOverlayRecord NoModel()
{
    test_support::MeshOverlayRecord m;
    m.hasModel = false;
    return m;
}

class MeshOverlayStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(MeshOverlayStream, GivesTheModelCameraAndLightsTheDataNames)
{
    const StreamCase& c = GetParam();
    MeshOverlayHost host;
    host.Read(c.mesh);
    BehaviourMeshOverlay* o = host.overlay;
    EXPECT_FALSE(host.World().reader.RanOut()) << "the stream is read to its end, not past it";

    switch (c.model) {
    case ModelClass::kNone:
        EXPECT_EQ(o->model, nullptr);
        break;
    case ModelClass::kPlain:
        ASSERT_NE(o->model, nullptr);
        EXPECT_EQ(o->model->kind, kInstanceKindPlain);
        EXPECT_EQ(o->animData, nullptr);
        break;
    case ModelClass::kAnimTree:
    case ModelClass::kAnimGraph:
        ASSERT_NE(o->model, nullptr);
        EXPECT_EQ(o->model->kind, c.model == ModelClass::kAnimTree ? kInstanceKindAnimTree : kInstanceKindAnimGraph);
        ASSERT_NE(o->animData, nullptr) << "an animated model gets the animation data of its name";
        EXPECT_EQ(o->animData->nameHash, c.modelName);
        EXPECT_EQ(o->defaultAnimation, HashName("Spin"));
        break;
    }
    if (o->model != nullptr) {
        EXPECT_EQ(o->model->nameHash, c.modelName);
        EXPECT_EQ(o->model->levelCount, c.levels);
        ASSERT_NE(o->model->transform, nullptr) << "the model is placed through a transform of its own";
        EXPECT_NE(o->model->transform, o->node->TransformField());
        EXPECT_NE(o->meshFlags & korvex::overlay::kMeshOverlayChanged, 0u);
    }
    EXPECT_EQ(o->fieldOfView, c.fieldOfView);
    EXPECT_EQ(o->lightList != nullptr, c.lightList);
    EXPECT_EQ(o->lightSelector, c.lightSelector);
    if (c.lightList) {
        EXPECT_EQ(o->lightList->maxLights, c.mesh.lightCapacity);
        EXPECT_EQ(o->lightCapacity, c.mesh.lightCapacity);
    }
    EXPECT_EQ(o->cameraDirty, 1);
}

const StreamCase kStreamCases[] = {
    {"APlainModelFromItsFirstName", Mesh({{"crate", 0.0f}}), ModelClass::kPlain, 0, 1, 70.0f, false, 0xFFFF},
    {"NoMeshIsSkippedAndTheNextNameMakesTheModel", Mesh({{"<nomesh>", 0.0f}, {"crate", 0.0f}, {"crate_far", 400.0f}}),
     ModelClass::kPlain, 0, 2, 70.0f, false, 0xFFFF},
    {"OnlyNoMeshMakesNoModel", Mesh({{"<nomesh>", 0.0f}}), ModelClass::kNone, 0, 0, 70.0f, false, 0xFFFF},
    {"NoModelAtAll", NoModel(), ModelClass::kNone, 0, 0, 70.0f, false, 0xFFFF},
    {"AnAnimatedKindMakesAnAnimTreeModel", Mesh({{"walker", 0.0f}}, 1), ModelClass::kAnimTree, 0, 1, 70.0f, false,
     0xFFFF},
    {"TheAnimGraphSwitchMakesAnAnimGraphModel", Mesh({{"walker", 0.0f}}, 1, 1), ModelClass::kAnimGraph, 0, 1, 70.0f,
     false, 0xFFFF},
    {"AFieldOfViewOfZeroBecomes45", WithView(Mesh({{"crate", 0.0f}}), 0.0f, 0), ModelClass::kPlain, 0, 1, 45.0f, false,
     0xFFFF},
    {"ANegativeFieldOfViewBecomes45", WithView(Mesh({{"crate", 0.0f}}), -30.0f, 0), ModelClass::kPlain, 0, 1, 45.0f,
     false, 0xFFFF},
    {"LightingMakesALightListOfItsCapacity", WithView(Mesh({{"crate", 0.0f}}), 60.0f, 1, 3, 0x12), ModelClass::kPlain,
     0, 1, 60.0f, true, 0x12},
    {"LightingOffReadsNoCapacity", WithView(Mesh({{"crate", 0.0f}}), 60.0f, 0, 3, 0x12), ModelClass::kPlain, 0, 1,
     60.0f, false, 0xFFFF},
};

std::vector<StreamCase> StreamCases()
{
    std::vector<StreamCase> cases(std::begin(kStreamCases), std::end(kStreamCases));
    for (StreamCase& c : cases) {
        for (const auto& [name, value] : c.mesh.names) {
            if (name != "<nomesh>") {
                c.modelName = HashName(name.c_str());
                break;
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, MeshOverlayStream, ::testing::ValuesIn(StreamCases()),
                         test_support::CaseNameFrom(&StreamCase::name));

TEST(MeshOverlayStreamTail, TheCameraModeAndThePositionFollowTheLighting)
{
    MeshOverlayHost host;
    test_support::MeshOverlayRecord m = WithView(Mesh({{"crate", 0.0f}}), 50.0f, 1, 2, 7);
    m.cameraDistance = 250.0f;
    m.elevation = 0.5f;
    m.cameraMode = 0;
    m.position[0] = 1.0f;
    m.position[1] = -2.0f;
    m.position[2] = 3.5f;
    host.Read(m);
    const BehaviourMeshOverlay* o = host.overlay;
    EXPECT_EQ(o->cameraDistance, 250.0f);
    EXPECT_EQ(o->elevation, 0.5f);
    EXPECT_EQ(o->cameraMode, 0);
    EXPECT_EQ(o->modelPosition[0], 1.0f);
    EXPECT_EQ(o->modelPosition[1], -2.0f);
    EXPECT_EQ(o->modelPosition[2], 3.5f);
}

struct RecordCase {
    const char* name;
    float fieldOfView;
    uint16_t selector;
    float keptFieldOfView;
    uint16_t keptSelector;
};
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class MeshOverlayRecordValues : public ::testing::TestWithParam<RecordCase> {};

TEST_P(MeshOverlayRecordValues, KeepTheRecordsValuesAndMakeNoLightList)
{
    const RecordCase& c = GetParam();
    MeshOverlayHost host;
    MeshOverlayCreationRecord record;
    record.fieldOfView = c.fieldOfView;
    record.lightSelector = c.selector;
    record.lightCapacity = 4;
    record.lightingEnabled = 1;
    record.cameraDistance = 120.0f;
    record.packageSelector = 3;
    record.animationKind = 0;
    host.overlay->ReadEntityData(&record, 0);
    EXPECT_EQ(host.overlay->fieldOfView, c.keptFieldOfView);
    EXPECT_EQ(host.overlay->lightSelector, c.keptSelector);
    EXPECT_EQ(host.overlay->lightCapacity, 4);
    EXPECT_EQ(host.overlay->lightList, nullptr) << "a creation record allocates no light list";
    EXPECT_EQ(host.overlay->cameraDistance, 120.0f);
    EXPECT_EQ(host.overlay->packageSelector, 3);
}

INSTANTIATE_TEST_SUITE_P(Records, MeshOverlayRecordValues,
                         ::testing::Values(RecordCase{"AFieldOfViewIsKept", 30.0f, 5, 30.0f, 5},
                                           RecordCase{"ZeroFieldOfViewBecomes45", 0.0f, 5, 45.0f, 5},
                                           RecordCase{"NegativeFieldOfViewBecomes45", -1.0f, 5, 45.0f, 5},
                                           RecordCase{"SelectorZeroMeansEveryLight", 30.0f, 0, 30.0f, 0xFFFF}),
                         test_support::CaseNameFrom(&RecordCase::name));

TEST(MeshOverlayRecordModel, ASharedModelIsHeldAndAnyOtherCloned)
{
    MeshOverlayHost host;
    CQActorInstance shared(0, "crate", 0, 0, 0);
    shared.flags |= kResShared;
    const uint16_t before = shared.refCount;
    host.overlay->SetModel(&shared);
    EXPECT_EQ(host.overlay->model, &shared);
    EXPECT_EQ(shared.refCount, before + 1);
    host.overlay->SetModel(nullptr);
    EXPECT_EQ(shared.refCount, before);

    CQActorInstance own(0, "crate", 0, 0, 0);
    host.overlay->SetModel(&own);
    ASSERT_NE(host.overlay->model, nullptr);
    EXPECT_NE(host.overlay->model, &own) << "a model that is not shared is copied";
    EXPECT_EQ(host.overlay->model->nameHash, own.nameHash);
    EXPECT_NE(host.overlay->model->transform, nullptr);
    EXPECT_NE(host.overlay->model->transform, own.transform) << "the copy is placed on its own";
    host.overlay->SetModel(nullptr);
    EXPECT_EQ(host.overlay->model, nullptr);
    EXPECT_EQ(host.overlay->SetAnimation(HashName("Spin")), 0) << "no model, nothing to animate";
}

struct FramingCase {
    const char* name;
    float distance;
    float fieldOfView;
    bool bounded;
    float radius;
    float expected;
};
void PrintTo(const FramingCase& c, std::ostream* os)
{
    *os << c.name;
}

class MeshOverlayFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(MeshOverlayFraming, TheCameraStandsAtTheGivenDistanceOrWhereTheSphereFits)
{
    const FramingCase& c = GetParam();
    EXPECT_NEAR(BehaviourMeshOverlay::FramingDistance(c.distance, c.fieldOfView, c.bounded, c.radius), c.expected,
                1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Distances, MeshOverlayFraming,
    ::testing::Values(FramingCase{"AGivenDistanceIsKept", 300.0f, 70.0f, true, 50.0f, 300.0f},
                      // 50 / tan(45 degrees)
                      FramingCase{"ZeroFitsTheSphereInANinetyDegreeView", 0.0f, 90.0f, true, 50.0f, 50.0f},
                      // 10 / tan(30 degrees)
                      FramingCase{"ZeroFitsTheSphereInASixtyDegreeView", 0.0f, 60.0f, true, 10.0f, 17.3205f},
                      FramingCase{"ZeroWithoutBoundsIs100", 0.0f, 70.0f, false, 50.0f, 100.0f}),
    test_support::CaseNameFrom(&FramingCase::name));

// A refresh moves the model on by the real frame time, not the game's scaled step: a model whose
// materials run by time is as far on as the same model stepped by the measured time alone.
struct RefreshStepCase {
    const char* name;
    float measured, scaled;
};

class MeshOverlayRefreshStep : public ::testing::TestWithParam<RefreshStepCase> {};

TEST_P(MeshOverlayRefreshStep, TheModelAdvancesByTheMeasuredFrameTime)
{
    const RefreshStepCase& c = GetParam();
    const float savedMeasured = g_measuredFrameTime;
    test_support::ScopedTimeDelta scaled(c.scaled);
    g_measuredFrameTime = c.measured;
    MeshOverlayHost host;
    CQActorInstance shown(0, "crate", 0, 0, 0);
    CQActorInstance alone(0, "crate", 0, 0, 0);
    for (CQActorInstance* m : {&shown, &alone}) {
        m->flags |= kResShared;
        m->stateFlags |= kInstAnimatedMaterials | kInstMaterialsByTime;
        m->materialSpeed = 2.0f;
    }
    host.overlay->SetModel(&shown);
    ASSERT_EQ(host.overlay->model, &shown);
    ASSERT_NE(shown.transform, nullptr);
    Transform placed(0);
    alone.transform = &placed;
    for (int frame = 0; frame < 3; ++frame) {
        host.overlay->Refresh();
        alone.ScheduleUpdate(c.measured);
    }
    alone.transform = nullptr;
    EXPECT_EQ(shown.materialTime, alone.materialTime);
    EXPECT_GT(shown.materialTime, 0.0f);
    host.overlay->SetModel(nullptr);
    g_measuredFrameTime = savedMeasured;
}

INSTANTIATE_TEST_SUITE_P(Steps, MeshOverlayRefreshStep,
                         ::testing::Values(RefreshStepCase{"SlowMotionStillRunsInRealTime", 0.02f, 0.005f},
                                           RefreshStepCase{"APausedGameStillRuns", 0.016f, 0.0f},
                                           RefreshStepCase{"FastForwardRunsInRealTime", 0.01f, 0.05f}),
                         test_support::CaseNameFrom(&RefreshStepCase::name));

TEST(MeshOverlayLightList, FollowsTheCapacityAndKeepsTheListWhileNothingChanges)
{
    MeshOverlayHost host;
    BehaviourMeshOverlay* o = host.overlay;
    EXPECT_EQ(o->lightList, nullptr);
    o->SetLightSet(3, 0x20);
    ASSERT_NE(o->lightList, nullptr);
    EXPECT_EQ(o->lightList->maxLights, 3);
    const LightSet* first = o->lightList;
    o->SetLightSet(3, 0x20);
    EXPECT_EQ(o->lightList, first) << "the same values change nothing";
    o->SetLightSet(3, 0x40);
    EXPECT_EQ(o->lightList, first) << "a new selector keeps a list of the same capacity";
    EXPECT_EQ(o->lightSelector, 0x40);
    o->SetLightSet(5, 0x40);
    ASSERT_NE(o->lightList, nullptr);
    EXPECT_EQ(o->lightList->maxLights, 5);
    o->SetLightSet(0, 0x40);
    EXPECT_EQ(o->lightList, nullptr) << "capacity 0 leaves the overlay unlit";
    EXPECT_EQ(o->lightCapacity, 0);
}

TEST(MeshOverlayCopy, TheCopyTakesTheLensTheModelAndALightListOfItsOwn)
{
    MeshOverlayHost host;
    BehaviourMeshOverlay* source = host.overlay;
    BehaviourMeshOverlay* target = host.Another();
    CQActorInstance shared(0, "crate", 0, 0, 0);
    shared.flags |= kResShared;
    source->SetModel(&shared);
    source->fieldOfView = 30.0f;
    source->cameraDistance = 220.0f;
    source->packageSelector = 2;
    source->SetLightSet(4, 0x11);
    target->cameraDirty = 0;
    source->CopyTo(target, host.Sector(), target->node, nullptr);
    const BehaviourMeshOverlay* copy = target;
    EXPECT_EQ(copy->model, &shared) << "a shared model is held, not copied";
    EXPECT_EQ(copy->fieldOfView, 30.0f);
    EXPECT_EQ(copy->cameraDistance, 220.0f);
    EXPECT_EQ(copy->packageSelector, 2);
    ASSERT_NE(copy->lightList, nullptr);
    EXPECT_NE(copy->lightList, source->lightList) << "each overlay frees its own list";
    EXPECT_EQ(copy->lightList->maxLights, 4);
    EXPECT_EQ(copy->lightSelector, 0x11);
    EXPECT_EQ(copy->cameraDirty, 1);
    target->SetModel(nullptr);
    source->SetModel(nullptr);
}

// In a world that lights per node the lights are gathered round the model, not round the
// overlay's own place, and the node is put back; any other world leaves the list alone.
class MeshOverlayLighting : public ::testing::TestWithParam<int32_t> {};

TEST_P(MeshOverlayLighting, GathersTheLightsNearestTheModelOnlyWhenTheWorldLightsPerNode)
{
    const int32_t management = GetParam();
    const int savedCapacity = LightCandidateCapacity();
    AllocLightCandidates(16);
    {
        test_support::ScopedInterpolatorPool pool(64);
        test_support::BehaviourFixture fixture(16);
        test_support::TestWorld world("MeshOverlayLighting");
        CQSector* sector = world.MakeSector("World", 7);
        sector->sectorFlags |= kSectorActive;
        world.firstSector = sector;
        world.currentSector = sector;
        world.lightManagement = management;
        auto* context = new CQLightingContext;
        world.SetLightingContext(context);
        std::vector<CQWorldNode*> nodes;
        auto placed = [&](float x) {
            CQWorldNode* node = test_support::AddPlacedNode(sector);
            node->TransformField()->SetPositionXYZ(x, 0.0f, 0.0f);
            nodes.push_back(node);
            return node;
        };
        auto light = [&](float x) {
            CQWorldNode* node = placed(x);
            node->Radius() = 1.0f;
            auto* made = new test_support::TestLight;
            made->inverseRange = 1.0f / 5.0f;
            made->lightGroups = 0xFFFF;
            node->AddBehaviour(made);
            made->light = context->SetLight(nullptr, 0, 1);
            return made;
        };
        test_support::TestLight* byOverlay = light(505.0f);
        test_support::TestLight* byModel = light(5.0f);
        CQWorldNode* overlayNode = placed(500.0f);
        auto* overlay = new BehaviourMeshOverlay(overlayNode);
        overlayNode->AddBehaviour(overlay);
        CQActorInstance model(0, "crate", 0, 0, 0);
        model.flags |= kResShared;
        overlay->SetModel(&model);
        overlay->SetLightSet(1, 0xFFFF);
        ASSERT_NE(overlay->lightList, nullptr);
        ASSERT_NE(overlay->model->transform, nullptr);
        EXPECT_EQ(overlay->model->transform->position.x, 0.0f);

        overlay->LightModel(&world);
        if (management == kLightsPerNode) {
            ASSERT_EQ(overlay->lightList->count, 1);
            EXPECT_EQ(overlay->lightList->Entries()[0].light, byModel) << "the light beside the model";
            EXPECT_EQ(byModel->lastLit, overlayNode);
        } else {
            EXPECT_EQ(overlay->lightList->count, 0) << "the world's own lights are used";
        }
        (void)byOverlay;
        EXPECT_EQ(overlayNode->TransformField()->position.x, 500.0f) << "the node is put back";
        overlay->SetModel(nullptr);
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            (*it)->Release();
        world.SetLightingContext(nullptr);
        context->Release();
    }
    AllocLightCandidates(savedCapacity);
}

INSTANTIATE_TEST_SUITE_P(Modes, MeshOverlayLighting, ::testing::Values(0, 1, kLightsPerNode),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "LightManagement" + std::to_string(info.param);
                         });

TEST(MeshOverlayKind, IsKindThreeAndAcceptsTheBaseKind)
{
    MeshOverlayHost host;
    EXPECT_EQ(host.overlay->GetOverlayKind(), 3);
    EXPECT_TRUE(host.overlay->AcceptsKind(0));
    EXPECT_TRUE(host.overlay->AcceptsKind(3));
    EXPECT_FALSE(host.overlay->AcceptsKind(2));
    EXPECT_TRUE(host.overlay->IsA(BehaviourMeshOverlay::GetTypeId()));
    EXPECT_TRUE(host.overlay->IsA(korvex::overlay::BehaviourOverlay::GetTypeId()));
}

} // namespace
