// The drawing side of model instances: visibility against the frustum and the sector's
// plane sets, the distance and screen-size fade, the fading mark and the world's queue, the
// three draw sets, texture-stage set-ups and shadow volumes.

#include "../resources/model_fixture.h"

#include <array>

#include "engine/core/display_seam.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "support/case_names.h"

namespace model_tests {
namespace {

using test_support::ModelInstanceServices;
using test_support::RecordingActorLibrary;

const Vector3 kCamera = {0.0f, 0.0f, 0.0f, 1.0f};

class DrawTest : public ModelTest {
protected:
    // An instance of the model at (x, 0, z), bound; a model of one node draws without actor.
    std::unique_ptr<CQActorInstance> Place(const char* model, float x, float z, uint32_t options = 0)
    {
        auto instance = std::make_unique<CQActorInstance>(0, model, 0, 0, options);
        Transform* transform = MakeTransform(x, 0.0f, z);
        instance->SetTransform(transform);
        transform->Release(0);
        EXPECT_EQ(Bind(*instance), 1);
        return instance;
    }
    // A model of two nodes, so that it gets an actor, on screen once bound.
    std::unique_ptr<CQActorInstance> PlaceWithActor(const char* name, uint32_t flags, float z)
    {
        ModelDescription description;
        description.name = name;
        description.flags = flags;
        description.nodes = {"a", "b"};
        AddModel(description);
        auto instance = Place(name, 0.0f, z);
        if (instance->actor != nullptr)
            RecordingActorLibrary::Of(instance->actor)->onScreen = 1;
        return instance;
    }
};

struct FadeCase {
    const char* name;
    float cull;
    float nearFade;
    float farFade;
    float radius;
    float start;
    float full;
    float distance;
    float instanceFade;
    float fadeScale;
    float expected;
};

void PrintTo(const FadeCase& c, std::ostream* out)
{
    *out << c.name;
}

class Fade : public DrawTest, public ::testing::WithParamInterface<FadeCase> {};

// The expected fades by hand: the distance fade is (d2 - far) / (near - far); a screen size s
// between the start and full sizes gives (s - start) / (full - start), blended g + (1 - g) r
// with the distance fade g while nearer than far.
TEST_P(Fade, TheFadeFollowsDistanceAndScreenSize)
{
    const FadeCase& c = GetParam();
    SetGlobalCullSize(c.cull);
    SetGlobalFadeRange(c.nearFade, c.farFade);
    ModelDescription description;
    description.name = "post";
    description.radius = c.radius;
    description.fadeStartSize = c.start;
    description.fullSize = c.full;
    AddModel(description);
    auto instance = Place("post", 0.0f, c.distance);
    instance->fade = c.instanceFade;
    const int visible = instance->TestVisibility(0, 0.0f, kCamera, nullptr, nullptr, c.fadeScale);
    EXPECT_EQ(visible, c.expected > 0.0f ? 1 : 0);
    EXPECT_NEAR(instance->passFade[0], c.expected, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fade,
    ::testing::Values(
        FadeCase{"nothing_set_never_fades", 0, 0, 0, 1, 0, 0, 500, 1, 1, 1.0f},
        FadeCase{"within_the_near_distance", 10, 400, 1600, 1, 0.1f, 0.5f, 10, 1, 1, 1.0f},
        FadeCase{"small_fades_by_distance_only", 10, 100, 10000, 0.5f, 0, 0, 50, 1, 1, 7500.0f / 9900.0f},
        FadeCase{"screen_fade_blended_with_distance", 0, 100, 10000, 10, 0.1f, 0.5f, 50, 1, 1,
                 7500.0f / 9900.0f + (2400.0f / 9900.0f) * 0.25f},
        FadeCase{"screen_fade_beyond_far", 0, 100, 1600, 10, 0.1f, 0.5f, 50, 1, 1, 0.25f},
        FadeCase{"too_small_and_beyond_far_is_gone", 0, 100, 1600, 1, 0.1f, 0.5f, 50, 1, 1, 0.0f},
        FadeCase{"full_size_stands", 0, 100, 1600, 30, 0.1f, 0.5f, 50, 1, 1, 1.0f},
        FadeCase{"fade_scale_shrinks_the_size", 0, 100, 10000, 10, 0.1f, 0.5f, 50, 1, 0.5f, 7500.0f / 9900.0f},
        FadeCase{"instance_fade_multiplies", 0, 100, 1600, 10, 0.1f, 0.5f, 50, 0.5f, 1, 0.125f},
        FadeCase{"instance_fade_with_distance_only", 10, 100, 10000, 0.5f, 0, 0, 50, 0.5f, 1,
                 0.5f * 7500.0f / 9900.0f}),
    test_support::CaseNameFrom(&FadeCase::name));

TEST_F(DrawTest, AFadingInstanceIsQueuedOnceSkippedByTheSetsAndDrawnTranslucentByTheQueue)
{
    auto instance = PlaceWithActor("ghost", kModelDrawable | kModelFirstSet | kModelSecondSet, 20.0f);
    ASSERT_NE(instance->actor, nullptr);
    instance->fade = 0.4f;
    services_.globalOpacity = 0.5f;
    ASSERT_EQ(instance->TestVisibility(0, 0.0f, kCamera, nullptr, nullptr, 1.0f), 1);
    ASSERT_EQ(instance->TestVisibility(0, 0.0f, kCamera, nullptr, nullptr, 1.0f), 1);
    ASSERT_EQ(services_.queued.size(), 1u);
    EXPECT_EQ(services_.queued[0], instance.get());
    EXPECT_TRUE((instance->stateFlags & kInstFadingPass0) != 0);

    instance->RenderPrimary(0.0f, 0);
    instance->RenderSecondary(0.0f, 0);
    EXPECT_EQ(actors_.CountCalls("DrawActor"), 0);

    // The world's queue draws it with the pass's fade as the object's opacity.
    instance->DrawBatches(1, 0.0f, 0);
    EXPECT_EQ(actors_.CountCalls("DrawActor"), 1);
    ASSERT_EQ(services_.opacities.size(), 2u);
    EXPECT_FLOAT_EQ(services_.opacities[0].opacity, 0.4f);
    EXPECT_FLOAT_EQ(services_.opacities[0].scaled, 0.2f);
    EXPECT_EQ(services_.opacities[0].translucent, 1);
    EXPECT_FLOAT_EQ(services_.opacities[1].opacity, 1.0f);
    EXPECT_FLOAT_EQ(services_.opacities[1].scaled, 0.5f);
    EXPECT_EQ(services_.opacities[1].translucent, 1);

    // In view again at full strength, the mark goes and the sets draw it.
    instance->fade = 1.0f;
    ASSERT_EQ(instance->TestVisibility(0, 0.0f, kCamera, nullptr, nullptr, 1.0f), 1);
    EXPECT_EQ(instance->stateFlags & kInstFadingPass0, 0u);
    instance->RenderPrimary(0.0f, 0);
    instance->RenderSecondary(0.0f, 0);
    EXPECT_EQ(actors_.CountCalls("DrawActor"), 3);
}

TEST_F(DrawTest, TheFadingMarkIsKeptPerPassAndOnlyInTheTwoKeptPasses)
{
    auto instance = PlaceWithActor("ghost", kModelDrawable | kModelThirdSet, 20.0f);
    instance->fade = 0.5f;
    g_renderPassMode = 1;
    ASSERT_EQ(instance->TestVisibility(0, 0.0f, kCamera, nullptr, nullptr, 1.0f), 1);
    EXPECT_EQ(instance->stateFlags & (kInstFadingPass0 | kInstFadingPass1), kInstFadingPass1);
    EXPECT_FALSE(instance->IsInCurrentPass()) << "per-pass selection is off";
    g_perPassSelection = 1;
    EXPECT_TRUE(instance->IsInCurrentPass());
    g_renderPassMode = 2;
    EXPECT_FALSE(instance->IsInCurrentPass());
    ASSERT_EQ(instance->TestVisibility(0, 0.0f, kCamera, nullptr, nullptr, 1.0f), 1);
    EXPECT_EQ(services_.queued.size(), 1u);
}

TEST_F(DrawTest, AHiddenInstanceDrawsNeitherOfTheFirstTwoSetsAndAnUndrawableMeshNothing)
{
    auto hidden = PlaceWithActor("ghost", kModelDrawable | kModelFirstSet | kModelSecondSet, 20.0f);
    hidden->stateFlags |= kInstHidden;
    hidden->RenderPrimary(0.0f, 0);
    hidden->RenderSecondary(0.0f, 0);
    EXPECT_EQ(actors_.CountCalls("DrawActor"), 0);

    auto undrawable = PlaceWithActor("wire", kModelFirstSet | kModelSecondSet | kModelThirdSet, 20.0f);
    undrawable->RenderPrimary(0.0f, 0);
    undrawable->RenderSecondary(0.0f, 0);
    undrawable->DrawThirdSet(0.0f, 0);
    EXPECT_EQ(actors_.CountCalls("DrawActor"), 0);
}

struct SetCase {
    const char* name;
    uint32_t meshFlags;
    uint32_t sets;
};

void PrintTo(const SetCase& c, std::ostream* out)
{
    *out << c.name;
}

class DrawSets : public DrawTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(DrawSets, TheDrawSetsAreCopiedFromTheMeshFlags)
{
    AddModel("piece", kModelDrawable | GetParam().meshFlags);
    auto instance = Place("piece", 0.0f, 10.0f);
    EXPECT_EQ(instance->stateFlags & (kInstFirstSet | kInstSecondSet | kInstThirdSet), GetParam().sets);
}

INSTANTIATE_TEST_SUITE_P(Flags, DrawSets,
                         ::testing::Values(SetCase{"none", 0, 0}, SetCase{"first", 0x20, 0x40},
                                           SetCase{"second", 0x40, 0x80}, SetCase{"third", 0x80, 0x100},
                                           SetCase{"all", 0xE0, 0x1C0}),
                         test_support::CaseNameFrom(&SetCase::name));

struct MaskCase {
    const char* name;
    uint32_t mask;
    uint32_t bits;
};

void PrintTo(const MaskCase& c, std::ostream* out)
{
    *out << c.name;
}

class DrawMask : public DrawTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(DrawMask, TheSetMaskMapsToTheLibrarysBits)
{
    auto instance = PlaceWithActor("piece", kModelDrawable | kModelFirstSet, 10.0f);
    instance->DrawBatches(GetParam().mask, 0.0f, 0);
    ASSERT_EQ(actors_.CountCalls("DrawActor"), 1);
    EXPECT_EQ(actors_.Calls("DrawActor")[0],
              "DrawActor(actor,piece,flags=4,set=" + std::to_string(GetParam().bits) + ",level=0)");
    EXPECT_EQ(DrawSetBits(GetParam().mask), GetParam().bits);
}

INSTANTIATE_TEST_SUITE_P(Masks, DrawMask,
                         ::testing::Values(MaskCase{"one", 1, 1}, MaskCase{"two", 2, 4}, MaskCase{"four", 4, 2},
                                           MaskCase{"six", 6, 6}, MaskCase{"three", 3, 7}, MaskCase{"zero", 0, 7}),
                         test_support::CaseNameFrom(&MaskCase::name));

using StageStates = std::vector<std::array<int, 3>>;

const StageStates kSetupA = {{1, kStageColourOp, kStageOpModulate2x},
                             {1, kStageColourArg1, kStageArgCurrent},
                             {1, kStageColourArg2, kStageArgTexture},
                             {1, kStageAlphaOp, kStageOpSelectArg1},
                             {1, kStageAlphaArg1, kStageArgCurrent}};
const StageStates kRestoreA = {{1, kStageColourOp, kStageOpDisable}, {1, kStageAlphaOp, kStageOpDisable}};
const StageStates kSetupB = {{1, kStageTexCoordIndex, 0},
                             {1, kStageColourOp, kStageOpBlendDiffuseAlpha},
                             {1, kStageColourArg1, kStageArgCurrent},
                             {1, kStageColourArg2, kStageArgTexture}};
const StageStates kRestoreB = {{1, kStageTexCoordIndex, 1}, {1, kStageColourOp, kStageOpDisable}};

StageStates Joined(const StageStates& a, const StageStates& b)
{
    StageStates joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

TEST_F(DrawTest, MeshesThatNeedASecondStageSetItUpAroundTheDrawAndRestoreIt)
{
    auto a = PlaceWithActor("glow", kModelDrawable | kModelFirstSet | kModelStageA, 10.0f);
    a->DrawFirstSet(0.0f, 0);
    EXPECT_EQ(services_.stageStates, Joined(kSetupA, kRestoreA));

    services_.stageStates.clear();
    auto b = PlaceWithActor("blend", kModelDrawable | kModelFirstSet | kModelSecondSet | kModelStageB, 10.0f);
    b->DrawFirstSet(0.0f, 0);
    EXPECT_EQ(services_.stageStates, Joined(kSetupB, kRestoreB));
    // The second set knows only set-up A.
    services_.stageStates.clear();
    b->DrawSecondSet(0.0f, 0);
    EXPECT_TRUE(services_.stageStates.empty());

    // A mesh that needs no extra stage (both flags on the actor's model) switches it off
    // and restores nothing.
    services_.stageStates.clear();
    auto both = PlaceWithActor("plain", kModelDrawable | kModelFirstSet | kModelStageA | kModelStageB, 10.0f);
    EXPECT_EQ(both->stateFlags & kInstNoExtraStages, kInstNoExtraStages);
    both->DrawFirstSet(0.0f, 0);
    EXPECT_EQ(services_.stageStates, kRestoreA);
    EXPECT_EQ(actors_.CountCalls("DrawActor"), 4);
}

TEST_F(DrawTest, TheFrustumCullsBySphere)
{
    AddModel("crate", kModelDrawable | kModelFirstSet, 2.0f);
    Frustum frustum;
    const float halfAngle = 0.70710678f;
    frustum.SetFromHalfAngles(kMatrixIdentity, kCamera, 1000.0f, halfAngle, halfAngle, halfAngle, halfAngle);
    auto ahead = Place("crate", 0.0f, 50.0f);
    auto behind = Place("crate", 0.0f, -50.0f);
    auto aside = Place("crate", 100.0f, 50.0f);
    auto grazing = Place("crate", 51.0f, 50.0f);
    EXPECT_EQ(ahead->TestVisibility(0, 0.0f, kCamera, &frustum, nullptr, 1.0f), 1);
    EXPECT_EQ(behind->TestVisibility(0, 0.0f, kCamera, &frustum, nullptr, 1.0f), 0);
    EXPECT_EQ(aside->TestVisibility(0, 0.0f, kCamera, &frustum, nullptr, 1.0f), 0);
    EXPECT_EQ(grazing->TestVisibility(0, 0.0f, kCamera, &frustum, nullptr, 1.0f), 1);
    // The minimum radius widens the sphere.
    EXPECT_EQ(aside->TestVisibility(0, 40.0f, kCamera, &frustum, nullptr, 1.0f), 1);
}

TEST_F(DrawTest, TheSectorsPlaneSetsDecideForAViewThatCarriesMasks)
{
    AddModel("crate", kModelDrawable | kModelFirstSet, 1.0f);
    FakeWorldNode node;
    // Set 0: x at least 10; set 1: x at most -10.
    node.planeSets = {{{1.0f, 0.0f, 0.0f, 10.0f}}, {{-1.0f, 0.0f, 0.0f, 10.0f}}};
    struct Case {
        const char* what;
        float x;
        uint64_t masks[2];
        int visible;
    } cases[] = {{"inside the first mask's set", 20.0f, {1, 2}, 1},
                 {"inside the second mask's set", -20.0f, {1, 2}, 1},
                 {"outside both", 0.0f, {1, 2}, 0},
                 {"only the second mask, outside it", 20.0f, {0, 2}, 0},
                 {"only the first mask, inside it", 20.0f, {1, 0}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto instance = Place("crate", c.x, 30.0f);
        instance->worldNode = ModelInstanceServices::AsNode(node);
        EXPECT_EQ(instance->TestVisibility(0, 0.0f, kCamera, nullptr, c.masks, 1.0f), c.visible);
    }
    // Without masks the plane sets are not asked.
    node.planeSetTests = 0;
    auto instance = Place("crate", 0.0f, 30.0f);
    instance->worldNode = ModelInstanceServices::AsNode(node);
    const uint64_t none[2] = {0, 0};
    EXPECT_EQ(instance->TestVisibility(0, 0.0f, kCamera, nullptr, none, 1.0f), 1);
    EXPECT_EQ(node.planeSetTests, 0);
}

TEST_F(DrawTest, ShadowVolumesAreDrawnByTheActorOrByTheDrawableMesh)
{
    auto withActor = PlaceWithActor("tower", kModelDrawable | kModelFirstSet, 10.0f);
    withActor->DrawShadowVolumes(2);
    EXPECT_EQ(actors_.Calls("DrawActorShadowVolumes"), (std::vector<std::string>{"DrawActorShadowVolumes(set=4)"}));

    AddModel("rock", kModelDrawable);
    auto mesh = Place("rock", 5.0f, 10.0f);
    ASSERT_EQ(mesh->actor, nullptr);
    mesh->DrawShadowVolumes(4);
    EXPECT_EQ(actors_.Calls("DrawMeshShadowVolume"), (std::vector<std::string>{"DrawMeshShadowVolume(rock,set=2)"}));
    EXPECT_EQ(services_.objectMatrix.m[3][0], 5.0f);

    AddModel("mist", 0);
    auto undrawable = Place("mist", 0.0f, 10.0f);
    undrawable->DrawShadowVolumes(1);
    EXPECT_EQ(actors_.CountCalls("DrawMeshShadowVolume"), 1);
}

struct LevelCase {
    const char* name;
    float viewDistanceSquared;
    int level;
};

void PrintTo(const LevelCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModelLevel : public DrawTest, public ::testing::WithParamInterface<LevelCase> {};

// Radius 3: the screen size is 3 / distance; the model has four levels of ratio 0.5, one per
// power (0.5, 0.25, 0.125) above the screen size.
TEST_P(ModelLevel, WithoutActorTheModelDrawsAtItsOwnLevelForTheScreenSize)
{
    ModelDescription description;
    description.name = "hill";
    description.radius = 3.0f;
    description.levelRatio = 0.5f;
    description.levelCount = 4;
    AddModel(description);
    auto instance = Place("hill", 0.0f, 10.0f);
    ASSERT_EQ(instance->actor, nullptr);
    FakeWorldNode node;
    node.renderData = true;
    node.viewDistanceSquared = GetParam().viewDistanceSquared;
    instance->worldNode = ModelInstanceServices::AsNode(node);
    instance->DrawBatches(1, 0.0f, 0);
    ASSERT_EQ(actors_.CountCalls("DrawActor"), 1);
    EXPECT_EQ(actors_.Calls("DrawActor")[0],
              "DrawActor(none,hill,flags=4,set=1,level=" + std::to_string(GetParam().level) + ")");
    EXPECT_EQ(services_.objectMatrix.m[3][2], 10.0f);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ModelLevel,
                         ::testing::Values(LevelCase{"large", 25.0f, 0}, LevelCase{"point_three", 100.0f, 1},
                                           LevelCase{"point_two", 225.0f, 2}, LevelCase{"tiny", 900.0f, 3},
                                           LevelCase{"far_beyond", 1e8f, 3}),
                         test_support::CaseNameFrom(&LevelCase::name));

} // namespace
} // namespace model_tests
