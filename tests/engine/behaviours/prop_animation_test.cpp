// The prop's frame: the animation steps and what they skip, the on-screen flag, the node's
// bounds and the draw stages refreshed once the model has loaded, culling by distance and part
// records, and the render states, passes and models of each draw stage.

#include "engine/behaviours/prop_behaviour.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../resources/model_fixture.h"
#include "display/device/display_record.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/animation/actor_idle_step.h"
#include "engine/animation/render_pass.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/core/light_stand_in.h"
#include "engine/core/lighting_context.h"
#include "engine/world/light_behaviour.h"
#include "engine/world/light_set.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/transform.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/test_lights.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::CaseNameFrom;
using test_support::TestWorld;

// What a draw saw of the render states when the model drew.
struct DrawSeen {
    std::string call;
    int lighting;
    int depthWrite;
    int depthCompare;
    int alphaBlend;
    int blendMode;
    int cull;
    int alphaLocked;
    int depthWriteLocked;
    float depthOffset;
};

// A model whose steps and draws are logged into the actor library's call list, so that one
// list holds the order of both; the answers of its steps are set by the test.
class LoggedModel : public CQActorInstance {
public:
    LoggedModel(std::vector<std::string>* log, std::vector<DrawSeen>* draws, const char* name)
        : CQActorInstance(0, name, 0, kPropStaticModelFlags, 0), log_(log), draws_(draws), name_(name)
    {
    }

    int due = 1;
    int poseChanged = 1;
    int visible = 1;

    int ScheduleUpdate(float step) override
    {
        Log("ScheduleUpdate(" + std::to_string(step) + ")");
        return due;
    }
    int AdvanceAnimation(float) override { return Log("AdvanceAnimation"), 1; }
    int ApplyAnimation() override { return Log("ApplyAnimation"), 1; }
    int FinishAnimation(float) override { return Log("FinishAnimation"), 1; }
    int AnimateActor(float) override { return Log("AnimateActor"), poseChanged; }
    int PrepareActor(int force, int onlyIfVisible) override
    {
        Log("PrepareActor(" + std::to_string(force) + "," + std::to_string(onlyIfVisible) + ")");
        return 1;
    }
    void SyncTransform(int force, int prepare) override
    {
        Log("SyncTransform(" + std::to_string(force) + "," + std::to_string(prepare) + ")");
    }
    void CopyPoseFrom(CQActorInstance* source, int, int) override
    {
        Log("CopyPoseFrom(" + (source != nullptr ? static_cast<LoggedModel*>(source)->name_ : "none") + ")");
    }
    int TestVisibility(int, float, const Vector3&, const Frustum*, const uint64_t*, float) override
    {
        Log("TestVisibility");
        return visible;
    }
    void DrawFirstSet(float, uintptr_t) override { Drawn("DrawFirstSet"); }
    void DrawSecondSet(float, uintptr_t) override { Drawn("DrawSecondSet"); }
    void DrawThirdSet(float, uintptr_t) override { Drawn("DrawThirdSet"); }

private:
    void Log(const std::string& call) { log_->push_back(name_ + "." + call); }
    void Drawn(const std::string& call)
    {
        Log(call);
        draws_->push_back({name_ + "." + call, bdGetRenderState(kRsLighting), bdGetRenderState(kRsDepthWrite),
                           bdGetRenderState(kRsDepthCompare), bdGetRenderState(kRsAlphaBlend),
                           bdGetRenderState(kRsBlendMode), bdGetRenderState(kRsCullMode),
                           bdIsRenderStateLocked(kRsAlphaBlend), bdIsRenderStateLocked(kRsDepthWrite),
                           bdGetProjectionOffset()});
    }

    std::vector<std::string>* log_;
    std::vector<DrawSeen>* draws_;
    std::string name_;
};

// Restores the frame and pass globals the prop reads.
class FrameGlobals {
public:
    FrameGlobals() : step_(timedelta), reflection_(g_reflectionPassDrawing) {}
    ~FrameGlobals()
    {
        timedelta = step_;
        g_reflectionPassDrawing = reflection_;
    }
    FrameGlobals(const FrameGlobals&) = delete;
    FrameGlobals& operator=(const FrameGlobals&) = delete;

private:
    float step_;
    int reflection_;
};

class PropFrameTest : public model_tests::ModelTest {
protected:
    PropFrameTest() : fixture_(128) { RegisterLogicBehaviours(); }
    void SetUp() override
    {
        model_tests::ModelTest::SetUp();
        timedelta = 0.5f;
        g_reflectionPassDrawing = 0;
        bdSetRenderState(kRsBlendMode, 3, 0);
        bdSetRenderState(kRsDepthWrite, 1, 0);
        bdSetRenderState(kRsAlphaBlend, 0, 0);
        bdSetProjectionOffset(0.0f);
    }
    void TearDown() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        nodes_.clear();
        model_tests::ModelTest::TearDown();
    }

    // A prop on a shown, renderable node with a logged model that has loaded.
    CQBehaviourProp* MakeProp(uint32_t modelFlags = kInstFirstSet)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 1);
        node->TransformField() = new Transform(0);
        nodes_.push_back(node);
        CQBehaviour* made =
            CQBehaviour::Create(HashName(CQBehaviourProp::kClassName), node, "Unknown", nullptr, nullptr);
        EXPECT_NE(made, nullptr);
        node->AddBehaviour(made);
        auto* prop = static_cast<CQBehaviourProp*>(made);
        prop->model = Model("model", modelFlags);
        prop->model->SetTransform(node->TransformField());
        prop->model->worldNode = node;
        prop->propFlags |= kPropRefreshBounds | kPropRefreshCallbacks;
        return prop;
    }
    LoggedModel* Model(const char* name, uint32_t flags)
    {
        auto* model = new LoggedModel(&actors_.calls, &draws_, name);
        model->stateFlags = (model->stateFlags & ~(kInstFirstSet | kInstSecondSet | kInstThirdSet)) | flags;
        model->flags |= kResBound;
        return model;
    }
    // The model's own and the library's calls, in order, without the rest of the library's.
    std::vector<std::string> Steps(const std::vector<std::string>& keep) const
    {
        std::vector<std::string> out;
        for (const std::string& call : actors_.calls) {
            for (const std::string& prefix : keep) {
                if (call.rfind(prefix, 0) == 0) {
                    out.push_back(call);
                    break;
                }
            }
        }
        return out;
    }
    static bActor* ActorFor(test_support::RecordingActorLibrary& library)
    {
        return library.CreateActor(nullptr, 1, 0, 0, "prop");
    }

    FrameGlobals frame_;
    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<DrawSeen> draws_;
};

// The frame's animation step.

struct AnimationStepCase {
    const char* name;
    int due;
    int poseChanged;
    bool poseHeld;
    std::vector<std::string> steps;
};
void PrintTo(const AnimationStepCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropAnimationSteps : public PropFrameTest, public testing::WithParamInterface<AnimationStepCase> {};

TEST_P(PropAnimationSteps, RunInOrderAndSkipWhatIsNotDue)
{
    const AnimationStepCase& c = GetParam();
    CQBehaviourProp* prop = MakeProp();
    auto* model = static_cast<LoggedModel*>(prop->model);
    model->actor = ActorFor(actors_);
    model->due = c.due;
    model->poseChanged = c.poseChanged;
    prop->node->StateFlags() |= kNodeStateVisible;  // seen: the transform is not synced here
    if (c.poseHeld)
        model->stateFlags |= kInstPrepared;
    else
        model->stateFlags &= ~kInstPrepared;
    actors_.calls.clear();
    prop->OnSectorUpdate();
    EXPECT_EQ(Steps({"model.", "UpdateActorAnimation"}), c.steps);
}

const AnimationStepCase kStepCases[] = {
    {"NothingDueRunsOnlyPostAnimate", 0, 1, false,
     {"model.ScheduleUpdate(0.500000)", "model.AnimateActor", "model.PrepareActor(0,1)"}},
    {"DueRunsTheThreeStepsThenTheActorUpdate", 1, 1, false,
     {"model.ScheduleUpdate(0.500000)", "model.AdvanceAnimation", "model.ApplyAnimation", "model.FinishAnimation",
      "model.AnimateActor", "model.PrepareActor(0,1)", "UpdateActorAnimation"}},
    {"UnchangedPoseIsNotApplied", 1, 0, false,
     {"model.ScheduleUpdate(0.500000)", "model.AdvanceAnimation", "model.ApplyAnimation", "model.FinishAnimation",
      "model.AnimateActor", "UpdateActorAnimation"}},
    {"HeldPoseIsNotApplied", 1, 1, true,
     {"model.ScheduleUpdate(0.500000)", "model.AdvanceAnimation", "model.ApplyAnimation", "model.FinishAnimation",
      "model.AnimateActor", "UpdateActorAnimation"}},
};
INSTANTIATE_TEST_SUITE_P(Props, PropAnimationSteps, testing::ValuesIn(kStepCases),
                         CaseNameFrom(&AnimationStepCase::name));

struct ScreenCase {
    const char* name;
    uint8_t viewportBits;
    bool visibleState;
    int onScreen;
};
void PrintTo(const ScreenCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropOnScreen : public PropFrameTest, public testing::WithParamInterface<ScreenCase> {};

TEST_P(PropOnScreen, FollowsTheViewportsAndTheVisibleStateAndSyncsAnUnseenModel)
{
    const ScreenCase& c = GetParam();
    CQBehaviourProp* prop = MakeProp();
    auto* model = static_cast<LoggedModel*>(prop->model);
    model->actor = ActorFor(actors_);
    model->due = 0;
    test_support::RecordingActorLibrary::Of(model->actor)->onScreen = 1 - c.onScreen;
    prop->node->GetOrCreateRenderInfo()->viewportBits = c.viewportBits;
    if (c.visibleState)
        prop->node->StateFlags() |= kNodeStateVisible;
    else
        prop->node->StateFlags() &= ~kNodeStateVisible;
    actors_.calls.clear();
    prop->UpdateModel();
    EXPECT_EQ(test_support::RecordingActorLibrary::Of(model->actor)->onScreen, c.onScreen);
    EXPECT_EQ(actors_.CountCalls("model.SyncTransform(0,0)"), c.onScreen == 0 ? 1 : 0);
}

const ScreenCase kScreenCases[] = {
    {"SeenInAViewport", 0x2, false, 1},
    {"VisibleStateOnly", 0, true, 1},
    {"Unseen", 0, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Props, PropOnScreen, testing::ValuesIn(kScreenCases), CaseNameFrom(&ScreenCase::name));

// A plain model without an actor (a panel's quad): the prop's step leaves it as its own three
// steps would, whether it passes them over or runs them.
struct ActorlessCase {
    const char* name;
    uint32_t setFlags;
    uint32_t clearFlags;
    uint16_t transformFlags;
    uint8_t interval;
    bool changes;
};
void PrintTo(const ActorlessCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropActorlessStep : public PropFrameTest, public testing::WithParamInterface<ActorlessCase> {};

TEST_P(PropActorlessStep, LeavesTheModelAsItsOwnStepsWould)
{
    const ActorlessCase& c = GetParam();
    CQBehaviourProp* prop = MakeProp();
    prop->propFlags &= ~kPropRefreshBounds;
    auto* twinTransform = new Transform(0);
    CQActorInstance* models[2] = {new CQActorInstance(0, "plain", 0, kPropStaticModelFlags, 0),
                                  new CQActorInstance(0, "twin", 0, kPropStaticModelFlags, 0)};
    models[0]->SetTransform(prop->node->TransformField());
    models[1]->SetTransform(twinTransform);
    twinTransform->Release(0);
    for (CQActorInstance* m : models) {
        m->stateFlags = (m->stateFlags | c.setFlags) & ~c.clearFlags;
        m->transform->flags |= c.transformFlags;
        m->updateIntervals[0] = c.interval;
        m->skipCounter = 1;
    }
    const uint32_t before = models[0]->stateFlags;
    prop->model->Release();
    prop->model = models[0];
    for (int frame = 0; frame < 2; ++frame) {
        prop->UpdateModel();
        models[1]->ScheduleUpdate(timedelta);
        models[1]->AnimateActor(timedelta);
        models[1]->ApplyMotionAverage();
        EXPECT_EQ(models[0]->stateFlags, models[1]->stateFlags) << "frame " << frame;
        EXPECT_EQ(models[0]->materialTime, models[1]->materialTime) << "frame " << frame;
        EXPECT_EQ(models[0]->skipCounter, models[1]->skipCounter) << "frame " << frame;
    }
    EXPECT_EQ(models[0]->stateFlags != before || models[0]->materialTime != 0.0f, c.changes);
    models[1]->Release();
}

const ActorlessCase kActorlessCases[] = {
    {"PreparedAndStill", kInstPrepared, kInstTransformCopied, 0, 0, false},
    {"NotYetDue", 0, kInstPrepared | kInstTransformCopied, 0, 2, false},
    {"DueAndNotPrepared", 0, kInstPrepared, 0, 0, true},
    {"MaterialsRunByTime", kInstPrepared | kInstAnimatedMaterials | kInstMaterialsByTime, 0, 0, 0, true},
    {"TransformChangingByItself", kInstPrepared, kInstTransformDirtyOnce | kInstPoseDirtyOnce, kTransformAlwaysChanging, 0,
     true},
    {"DirtyTransformCopied", kInstPrepared | kInstTransformDirtyOnce | kInstTransformCopied, 0, 0, 0, true},
    {"MovingTransform", kInstPrepared | kInstTransformCopied, 0, kTransformMoving, 0, true},
};
INSTANTIATE_TEST_SUITE_P(Props, PropActorlessStep, testing::ValuesIn(kActorlessCases),
                         CaseNameFrom(&ActorlessCase::name));

TEST_F(PropFrameTest, AShadowModelOfItsOwnTakesThePoseAndOneThatIsTheModelDoesNot)
{
    CQBehaviourProp* prop = MakeProp();
    prop->propFlags |= kPropCastsShadows;
    static_cast<LoggedModel*>(prop->model)->due = 0;
    prop->shadowModel = Model("shadow", kInstFirstSet);
    actors_.calls.clear();
    prop->UpdateModel();
    EXPECT_EQ(Steps({"shadow."}), (std::vector<std::string>{"shadow.CopyPoseFrom(model)", "shadow.PrepareActor(0,1)"}));

    auto* model = prop->model;
    prop->model->transform->SetPositionXYZ(4.0f, 5.0f, 6.0f);
    prop->shadowModel->SetTransform(new Transform(0));
    prop->shadowModel->transform->Release(0);
    actors_.calls.clear();
    prop->DrawStage3(nullptr);
    EXPECT_EQ(prop->shadowModel->transform->position.y, 5.0f);
    EXPECT_EQ(Steps({"shadow."}), (std::vector<std::string>{"shadow.SyncTransform(0,1)"}));

    prop->shadowModel->Release();
    prop->shadowModel = model;
    actors_.calls.clear();
    prop->UpdateModel();
    prop->DrawStage3(nullptr);
    EXPECT_EQ(actors_.CountCalls("model.CopyPoseFrom"), 0);
    EXPECT_EQ(actors_.CountCalls("model.SyncTransform"), 0);
}

TEST_F(PropFrameTest, TransformChangesAndShowingAHiddenNodeReachTheModel)
{
    CQBehaviourProp* prop = MakeProp();
    actors_.calls.clear();
    prop->OnTransformChanged();
    prop->OnShow(true);  // the node is shown already
    prop->node->Flags() &= ~kNodeShown;
    prop->OnShow(false);
    prop->OnShow(true);
    EXPECT_EQ(Steps({"model."}), (std::vector<std::string>{"model.SyncTransform(0,0)", "model.ScheduleUpdate(0.000000)"}));
}

// Bounds and draw stages refreshed once the model has loaded.

struct BoundsCase {
    const char* name;
    bool loaded;
    bool fixedBounds;
    bool refreshed;
};
void PrintTo(const BoundsCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropBoundsRefresh : public PropFrameTest, public testing::WithParamInterface<BoundsCase> {};

TEST_P(PropBoundsRefresh, TakesTheModelsBoxOnceItHasLoaded)
{
    const BoundsCase& c = GetParam();
    CQBehaviourProp* prop = MakeProp();
    CQActorInstance* model = prop->model;
    static_cast<LoggedModel*>(model)->due = 0;
    model->actor = ActorFor(actors_);
    test_support::FakeActor* actor = test_support::RecordingActorLibrary::Of(model->actor);
    actor->boxMin = {-2.0f, -3.0f, -4.0f, 1.0f};
    actor->boxMax = {5.0f, 6.0f, 7.0f, 1.0f};
    if (!c.loaded)
        model->flags &= ~kResBound;
    if (c.fixedBounds)
        prop->node->Flags() |= kNodeFixedBounds;
    NodeBounds& bounds = prop->node->Bounds();
    bounds = NodeBounds{{-1, -1, -1, 1}, {1, 1, 1, 1}};
    prop->UpdateModel();
    EXPECT_EQ(bounds.min[1], c.refreshed ? -3.0f : -1.0f);
    EXPECT_EQ(bounds.max[2], c.refreshed ? 7.0f : 1.0f);
    EXPECT_EQ((prop->propFlags & kPropRefreshBounds) == 0, c.refreshed);
    // Once refreshed, later frames leave the bounds to the node.
    bounds.min[1] = -9.0f;
    prop->UpdateModel();
    EXPECT_EQ(bounds.min[1], -9.0f);
}

const BoundsCase kBoundsCases[] = {
    {"Loaded", true, false, true},
    {"NotLoadedYet", false, false, false},
    {"FixedBounds", true, true, false},
};
INSTANTIATE_TEST_SUITE_P(Props, PropBoundsRefresh, testing::ValuesIn(kBoundsCases), CaseNameFrom(&BoundsCase::name));

TEST_F(PropFrameTest, LocalBoundsComeFromTheActorTheMeshOrTheNode)
{
    CQBehaviourProp* prop = MakeProp();
    CQActorInstance* model = prop->model;
    float box[8] = {};
    float radius = 0.0f;

    test_support::ModelDescription description;
    description.name = "crate";
    description.boxMin = {-1.0f, -2.0f, -3.0f, 1.0f};
    description.boxMax = {4.0f, 5.0f, 6.0f, 1.0f};
    const void* crate = AddModel(description);
    ASSERT_NE(crate, nullptr);
    model->meshes[0] = crate;
    ASSERT_TRUE(prop->GetLocalBounds(box, &radius));
    EXPECT_EQ(box[1], -2.0f);
    EXPECT_EQ(box[6], 6.0f);

    model->actor = ActorFor(actors_);
    test_support::RecordingActorLibrary::Of(model->actor)->boxMax = {9.0f, 8.0f, 7.0f, 1.0f};
    ASSERT_TRUE(prop->GetLocalBounds(box, &radius));
    EXPECT_EQ(box[4], 9.0f) << "the actor's box goes before the mesh's";

    prop->node->Bounds() = NodeBounds{{-7, -7, -7, 1}, {3, 3, 3, 1}};
    prop->propFlags |= kPropKeepNodeBounds;
    ASSERT_TRUE(prop->GetLocalBounds(box, &radius));
    EXPECT_EQ(box[0], -7.0f);
    EXPECT_EQ(box[4], 3.0f);
    model->meshes[0] = nullptr;

    CQActorInstance* kept = prop->model;
    prop->model = nullptr;
    EXPECT_FALSE(prop->GetLocalBounds(box, &radius));
    prop->model = kept;
}

struct CallbackCase {
    const char* name;
    uint32_t modelFlags;
    bool loaded;
    bool stage1;
    bool stage2;
};
void PrintTo(const CallbackCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropDrawCallbacks : public PropFrameTest, public testing::WithParamInterface<CallbackCase> {};

TEST_P(PropDrawCallbacks, NarrowToTheStagesTheModelNeedsAtTheFirstDraw)
{
    const CallbackCase& c = GetParam();
    CQBehaviourProp* prop = MakeProp(c.modelFlags);
    if (!c.loaded)
        prop->model->flags &= ~kResBound;
    CQWorldNode* node = prop->node;
    ASSERT_NE(node->StateFlags() & 0x8u, 0u);
    prop->DrawStage1(nullptr);
    EXPECT_EQ((node->StateFlags() & 0x8u) != 0, c.stage1);
    EXPECT_EQ((node->StateFlags() & 0x10u) != 0, c.stage2);
    EXPECT_EQ((prop->flags & kCallbackDrawStage1) != 0, c.stage1);
    EXPECT_EQ((prop->flags & kCallbackDrawStage2) != 0, c.stage2);
    EXPECT_EQ((prop->propFlags & kPropRefreshCallbacks) == 0, c.loaded);
}

const CallbackCase kCallbackCases[] = {
    {"FirstSetOnly", kInstFirstSet, true, true, false},
    {"SecondSetOnly", kInstSecondSet, true, true, false},
    {"AlphaOnly", kInstThirdSet, true, false, true},
    {"SolidAndAlpha", kInstFirstSet | kInstThirdSet, true, true, true},
    {"NotLoadedKeepsBoth", kInstThirdSet, false, true, true},
};
INSTANTIATE_TEST_SUITE_P(Props, PropDrawCallbacks, testing::ValuesIn(kCallbackCases),
                         CaseNameFrom(&CallbackCase::name));

// Culling.

struct CullCase {
    const char* name;
    float eyeX;
    int modelVisible;
    int answer;
    bool modelAsked;
};
void PrintTo(const CullCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropCullTest : public PropFrameTest, public testing::WithParamInterface<CullCase> {};

TEST_P(PropCullTest, AnswersByDistanceThenByTheModelsParts)
{
    const CullCase& c = GetParam();
    CQBehaviourProp* prop = MakeProp();
    auto* model = static_cast<LoggedModel*>(prop->model);
    model->visible = c.modelVisible;
    NodeRenderItem* item = prop->node->GetOrCreateRenderInfo();
    item->maxDistance = 100.0f;  // ten units
    item->SetFadeRange(0.0f, 0.0f);
    Frustum view;
    view.SetFromCamera(nullptr);
    view.eye = {c.eyeX, 0.0f, 0.0f, 1.0f};
    actors_.calls.clear();
    EXPECT_EQ(prop->CullTest(&view, 0, 0), c.answer);
    EXPECT_EQ(actors_.CountCalls("model.TestVisibility"), c.modelAsked ? 1 : 0);
}

const CullCase kCullCases[] = {
    {"OutOfRange", 50.0f, 1, 3, false},
    {"InRangeAndSeen", 3.0f, 1, 1, true},
    {"InRangeButNoPartSeen", 3.0f, 0, 3, true},
};
INSTANTIATE_TEST_SUITE_P(Props, PropCullTest, testing::ValuesIn(kCullCases), CaseNameFrom(&CullCase::name));

// Drawing.

struct StateCase {
    const char* name;
    bool lit;
};
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropDrawStates : public PropFrameTest, public testing::WithParamInterface<StateCase> {};

TEST_P(PropDrawStates, OpaqueAndAlphaStagesSetTheirStateLists)
{
    const StateCase& c = GetParam();
    CQBehaviourProp* prop = MakeProp(kInstFirstSet | kInstSecondSet | kInstThirdSet);
    if (c.lit)
        prop->propFlags |= kPropLit;
    bdSetRenderState(kRsLighting, c.lit ? 0 : 1, 0);
    prop->DrawStage1(nullptr);
    bdSetRenderState(kRsDepthWrite, 1, 0);
    prop->DrawStage2(nullptr);
    ASSERT_EQ(draws_.size(), 3u);
    EXPECT_EQ(draws_[0].call, "model.DrawFirstSet");
    EXPECT_EQ(draws_[1].call, "model.DrawSecondSet");
    EXPECT_EQ(draws_[2].call, "model.DrawThirdSet");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(draws_[i].lighting, c.lit ? 1 : 0);
        EXPECT_EQ(draws_[i].depthWrite, 1);
        EXPECT_EQ(draws_[i].depthCompare, kCompareLessEqual);
        EXPECT_EQ(draws_[i].alphaBlend, 0);
        EXPECT_EQ(draws_[i].blendMode, 0);
    }
    EXPECT_EQ(draws_[2].lighting, c.lit ? 1 : 0);
    EXPECT_EQ(draws_[2].depthWrite, 0);
    EXPECT_EQ(draws_[2].alphaBlend, 1);
    EXPECT_EQ(bdGetRenderMode(), 1);
}

const StateCase kStateCases[] = {{"Lit", true}, {"Unlit", false}};
INSTANTIATE_TEST_SUITE_P(Props, PropDrawStates, testing::ValuesIn(kStateCases), CaseNameFrom(&StateCase::name));

TEST_F(PropFrameTest, TheLightMapIsLaidOverWithLockedStatesThatAreGivenBack)
{
    CQBehaviourProp* prop = MakeProp(kInstFirstSet);
    prop->lightMapModel = Model("lightmap", kInstFirstSet);
    bdSetRenderState(kRsCullMode, 0, 0);
    prop->DrawStage1(nullptr);
    ASSERT_EQ(draws_.size(), 2u);
    const DrawSeen& over = draws_[1];
    EXPECT_EQ(over.call, "lightmap.DrawFirstSet");
    EXPECT_EQ(over.alphaBlend, 1);
    EXPECT_EQ(over.depthWrite, 0);
    EXPECT_EQ(over.blendMode, 2);
    EXPECT_EQ(over.cull, 1);
    EXPECT_EQ(over.depthCompare, kCompareLessEqual);
    EXPECT_NE(over.alphaLocked, 0);
    EXPECT_NE(over.depthWriteLocked, 0);
    EXPECT_FLOAT_EQ(over.depthOffset, -0.02f);
    EXPECT_EQ(draws_[0].depthOffset, 0.0f);
    // Afterwards the model's states are back and nothing stays locked.
    EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), 0);
    EXPECT_EQ(bdGetRenderState(kRsDepthWrite), 1);
    EXPECT_EQ(bdIsRenderStateLocked(kRsAlphaBlend), 0);
    EXPECT_EQ(bdIsRenderStateLocked(kRsDepthWrite), 0);
    EXPECT_EQ(bdGetProjectionOffset(), 0.0f);
}

struct ReflectionCase {
    const char* name;
    bool reflectionOnly;
    int reflectionDrawing;
    bool plainAndOpaqueDrawn;
};
void PrintTo(const ReflectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropReflectionOnly : public PropFrameTest, public testing::WithParamInterface<ReflectionCase> {};

TEST_P(PropReflectionOnly, DrawsPlainAndOpaqueOnlyInTheReflectionPassButAlphaAlways)
{
    const ReflectionCase& c = GetParam();
    CQBehaviourProp* prop = MakeProp(kInstFirstSet | kInstThirdSet);
    if (c.reflectionOnly)
        prop->propFlags |= kPropReflectionOnly;
    g_reflectionPassDrawing = c.reflectionDrawing;
    prop->Animate(nullptr);
    prop->DrawStage1(nullptr);
    prop->DrawStage2(nullptr);
    const int solid = c.plainAndOpaqueDrawn ? 2 : 0;
    EXPECT_EQ(actors_.CountCalls("model.DrawFirstSet"), solid);
    EXPECT_EQ(actors_.CountCalls("model.DrawThirdSet"), 1);
}

const ReflectionCase kReflectionCases[] = {
    {"OrdinaryProp", false, 0, true},
    {"ReflectionOnlyOutsideTheReflectionPass", true, 0, false},
    {"ReflectionOnlyInTheReflectionPass", true, 1, true},
};
INSTANTIATE_TEST_SUITE_P(Props, PropReflectionOnly, testing::ValuesIn(kReflectionCases),
                         CaseNameFrom(&ReflectionCase::name));

struct PassCase {
    const char* name;
    int selection;
    int pass;
    uint32_t modelFlags;
    bool drawn;
};
void PrintTo(const PassCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropAlphaPasses : public PropFrameTest, public testing::WithParamInterface<PassCase> {};

TEST_P(PropAlphaPasses, SelectTheModelByItsAlphaPartsOrItsPassFlag)
{
    const PassCase& c = GetParam();
    CQBehaviourProp* prop = MakeProp(c.modelFlags & kInstThirdSet);
    prop->model->stateFlags |= c.modelFlags & (kInstFadingPass0 | kInstFadingPass1);
    g_perPassSelection = c.selection;
    g_renderPassMode = c.pass;
    prop->DrawStage2(nullptr);
    EXPECT_EQ(actors_.CountCalls("model.DrawThirdSet"), c.drawn ? 1 : 0);
}

const PassCase kPassCases[] = {
    {"SelectionOffWithAlphaParts", 0, 0, kInstThirdSet, true},
    {"SelectionOffWithoutAlphaParts", 0, 0, kInstFadingPass0, false},
    {"PassZeroFlagged", 1, 0, kInstFadingPass0, true},
    {"PassOneFlagged", 1, 1, kInstFadingPass1, true},
    {"PassZeroFlaggedForOne", 1, 0, kInstFadingPass1 | kInstThirdSet, false},
    {"PassTwoSelectsNothing", 1, 2, kInstFadingPass0 | kInstFadingPass1 | kInstThirdSet, false},
};
INSTANTIATE_TEST_SUITE_P(Props, PropAlphaPasses, testing::ValuesIn(kPassCases), CaseNameFrom(&PassCase::name));

TEST_F(PropFrameTest, APropWithoutAModelDoesNothingInAnyStage)
{
    CQBehaviourProp* prop = MakeProp();
    prop->model->Release();
    prop->model = nullptr;
    const uint32_t stateBefore = prop->node->StateFlags();
    Frustum view;
    view.SetFromCamera(nullptr);
    prop->node->GetOrCreateRenderInfo();
    actors_.calls.clear();
    prop->OnSectorUpdate();
    prop->OnTransformChanged();
    prop->Animate(nullptr);
    prop->DrawStage1(nullptr);
    prop->DrawStage2(nullptr);
    prop->DrawStage3(nullptr);
    EXPECT_EQ(prop->CullTest(&view, 0, 0), 3);
    EXPECT_TRUE(actors_.calls.empty());
    EXPECT_EQ(prop->node->StateFlags(), stateBefore);
    EXPECT_TRUE(draws_.empty());
}

// Lighting: the prop's own lights, the world's, the ambient colour, the projected shadow the
// node receives and one shadow draw per light.

// The light system's calls go into the same list as the models' draws, so that a test sees
// which shadow light each draw had.
class LoggedLights : public LightPort {
public:
    explicit LoggedLights(std::vector<std::string>* log) : log_(log) {}
    void SetAmbientLight(int r, int g, int b) override
    {
        log_->push_back("light.Ambient(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) +
                        ")");
    }
    void SetShadowLight(void* record) override
    {
        shadowLights.push_back(record);
        log_->push_back(record != nullptr ? "light.ShadowOn" : "light.ShadowOff");
    }
    std::vector<void*> shadowLights;

private:
    std::vector<std::string>* log_;
};

class PropLightingTest : public PropFrameTest {
protected:
    PropLightingTest()
        : savedCapacity_(LightCandidateCapacity()), savedWorld_(g_currentWorld), savedCamera_(g_currentCamera),
          lights_(&actors_.calls)
    {
        // The world's own set is gathered for the camera at the origin.
        camera_ = new CQCamera;
        camera_->flags &= ~kCameraViewDirty;
        camera_->position = {0.0f, 0.0f, 0.0f, 1.0f};
        g_currentCamera = camera_;
        AllocLightCandidates(32);
        sector_->sectorFlags |= kSectorActive;
        world_.firstSector = sector_;
        world_.currentSector = sector_;
        world_.lightManagement = kLightsPerNode;
        world_.ambientColour[0] = 10;
        world_.ambientColour[1] = 20;
        world_.ambientColour[2] = 30;
        context_ = new CQLightingContext;
        world_.SetLightingContext(context_);
        g_currentWorld = &world_;
        previousLights_ = SetLightPort(&lights_);
        for (int i = 0; i < 16; ++i) {
            savedProjector_[i] = bdDisplay().projector[i];
            savedTranspose_[i] = bdDisplay().projectorTranspose[i];
        }
    }
    ~PropLightingTest() override
    {
        for (int i = 0; i < 16; ++i) {
            bdDisplay().projector[i] = savedProjector_[i];
            bdDisplay().projectorTranspose[i] = savedTranspose_[i];
        }
        bdClearProjector();
        SetLightPort(previousLights_);
        g_currentWorld = savedWorld_;
        g_currentCamera = savedCamera_;
        camera_->Release();
        DestroyLightSet(world_.lightSet);
        world_.lightSet = nullptr;
        world_.SetLightingContext(nullptr);
        context_->Release();
        AllocLightCandidates(savedCapacity_);
    }

    // A lit prop on a node of 1 unit at the origin with its own set of `capacity` lights.
    CQBehaviourProp* LitProp(uint32_t flags, uint8_t capacity)
    {
        CQBehaviourProp* prop = MakeProp(kInstFirstSet);
        prop->node->Radius() = 1.0f;
        prop->node->GetOrCreateRenderInfo();
        prop->node->RenderItem()->lightGroups = 0x1;
        PropCreationRecord record;
        record.propFlags = flags;
        record.lightCapacity = capacity;
        prop->ReadEntityData(&record, 0);
        return prop;
    }
    // An enabled light of the groups at x on the x axis, reaching 100 units.
    test_support::TestLight* AddLight(float x, uint16_t groups = 0x1)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        nodes_.push_back(node);
        node->TransformField() = new Transform(0);
        node->TransformField()->SetPositionXYZ(x, 0.0f, 0.0f);
        node->Radius() = 1.0f;
        auto* light = new test_support::TestLight;
        light->inverseRange = 1.0f / 100.0f;
        light->lightGroups = groups;
        node->AddBehaviour(light);
        light->light = context_->SetLight(nullptr, 0, 1);
        return light;
    }
    // A projector on the light's node, enabled or not, with a shadow texture or none.
    CQBehaviourShadowMapProjector* AddProjector(test_support::TestLight* light, bool enabled, void* texture)
    {
        auto* projector = new CQBehaviourShadowMapProjector(nullptr);
        if (!enabled)
            projector->optionFlags &= ~kProjectorActive;
        projector->shadowTexture = texture;
        for (int i = 0; i < 16; ++i)
            projector->projectorMatrix[i] = float(i + 1);
        light->node->AddBehaviour(projector);
        return projector;
    }
    std::vector<std::string> LightCalls() const { return Steps({"light."}); }

    int savedCapacity_;
    CQMode* savedWorld_;
    CQCamera* savedCamera_;
    CQCamera* camera_ = nullptr;
    LoggedLights lights_;
    LightPort* previousLights_ = nullptr;
    CQLightingContext* context_ = nullptr;
    float savedProjector_[16] = {};
    float savedTranspose_[16] = {};
};

TEST_F(PropLightingTest, OwnLightsAreGatheredForTheNodeInItsGroupsAndSwitchedOnForTheDraw)
{
    test_support::TestLight* closest = AddLight(2.0f);
    test_support::TestLight* middle = AddLight(3.0f);
    test_support::TestLight* otherGroup = AddLight(1.5f, 0x2);
    test_support::TestLight* farthest = AddLight(4.0f);
    CQBehaviourProp* prop = LitProp(kPropLit | kPropOwnLights, 2);
    ASSERT_NE(prop->lightSet, nullptr);
    EXPECT_EQ(prop->lightSet->maxLights, 2);
    EXPECT_EQ(prop->lightSet->fadeStep, kPropLightFadeStep);

    prop->SubmitRender();
    ASSERT_EQ(prop->lightSet->count, 2);
    EXPECT_EQ(prop->lightSet->Entries()[0].light, closest);
    EXPECT_EQ(prop->lightSet->Entries()[1].light, middle);
    EXPECT_EQ(closest->lastLit, prop->node);

    actors_.calls.clear();
    prop->DrawStage1(nullptr);
    EXPECT_TRUE(closest->light->IsOn());
    EXPECT_TRUE(middle->light->IsOn());
    EXPECT_FALSE(otherGroup->light->IsOn());
    EXPECT_FALSE(farthest->light->IsOn());
    EXPECT_EQ(Steps({"light.", "model."}),
              (std::vector<std::string>{"light.Ambient(10,20,30)", "model.DrawFirstSet"}));
}

struct LightingCase {
    const char* name;
    int32_t management;
    uint32_t propFlags;
    // The colour handed to the light system before the draw ("" for none) and whether the
    // world's light is on for it.
    const char* ambient;
    bool worldLightOn;
};
void PrintTo(const LightingCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropLightingModes : public PropLightingTest, public testing::WithParamInterface<LightingCase> {};

TEST_P(PropLightingModes, SetTheLightsAndTheAmbientColourOnlyWhenTheWorldManagesThem)
{
    const LightingCase& c = GetParam();
    test_support::TestLight* light = AddLight(2.0f);
    world_.lightManagement = c.management;
    world_.lightSet = world_.CreateLightSet(4, kPropLightFadeStep);
    ASSERT_EQ(world_.GatherLights(nullptr, world_.lightSet, kAllLightGroups, nullptr), 1);
    // The sector's own colour is what a light-matrix prop finds at its node.
    sector_->sectorFlags |= kSectorOwnAmbient;
    sector_->ambient[0] = 5;
    sector_->ambient[1] = 6;
    sector_->ambient[2] = 7;
    CQBehaviourProp* prop = MakeProp(kInstFirstSet);
    prop->propFlags |= c.propFlags;
    actors_.calls.clear();
    prop->DrawStage1(nullptr);
    std::vector<std::string> expected;
    if (c.ambient[0] != '\0')
        expected.push_back(c.ambient);
    EXPECT_EQ(LightCalls(), expected);
    EXPECT_EQ(light->light->IsOn(), c.worldLightOn);
}

const LightingCase kLightingCases[] = {
    {"NotManagedPerNode", 1, kPropLit, "", false},
    {"UnlitTakesTheWorldsColourOnly", kLightsPerNode, 0, "light.Ambient(10,20,30)", false},
    {"LitTakesTheWorldsLights", kLightsPerNode, kPropLit, "light.Ambient(10,20,30)", true},
    {"LightMatrixTakesTheColourAtItsNode", kLightsPerNode, kPropLit | kPropLightMatrix, "light.Ambient(5,6,7)", true},
};
INSTANTIATE_TEST_SUITE_P(Props, PropLightingModes, testing::ValuesIn(kLightingCases),
                         CaseNameFrom(&LightingCase::name));

struct ProjectorCase {
    const char* name;
    bool receiverChoosesIt;  // else it is the set's shadow light
    bool enabled;
    bool hasTexture;
    bool stamped;
    bool set;
};
void PrintTo(const ProjectorCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropProjector : public PropLightingTest, public testing::WithParamInterface<ProjectorCase> {};

TEST_P(PropProjector, IsStampedAndSetForTheLitDrawAndItsTextureAndLightClearedAfter)
{
    const ProjectorCase& c = GetParam();
    test_support::TestLight* nearest = AddLight(2.0f);
    test_support::TestLight* caster = AddLight(3.0f);
    int texture = 0;
    CQBehaviourShadowMapProjector* projector = AddProjector(caster, c.enabled, c.hasTexture ? &texture : nullptr);
    CQBehaviourProp* prop = LitProp(kPropLit | kPropOwnLights, 2);
    if (c.receiverChoosesIt) {
        // A receiver's choice stands even when the set names no shadow light.
        caster->node->Flags() &= ~kNodeEnabled;
        auto* receiver = new CQBehaviourShadowMapReceiver(nullptr);
        prop->node->AddBehaviour(receiver);
        receiver->lightNode = caster->node;
    }
    prop->SubmitRender();
    const uint32_t stampBefore = bkGetFrameCounter() + 7;
    projector->frameStamp = stampBefore;

    prop->BeginLighting();
    EXPECT_EQ(projector->frameStamp, c.stamped ? bkGetFrameCounter() : stampBefore);
    if (c.set) {
        EXPECT_EQ(bdDisplay().projectorTexture, &texture);
        EXPECT_EQ(bdDisplay().projectorLight, &caster->light->record);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                EXPECT_EQ(bdDisplay().projector[row * 4 + column], float(row * 4 + column + 1));
                EXPECT_EQ(bdDisplay().projectorTranspose[column * 4 + row], float(row * 4 + column + 1));
            }
        }
    } else {
        EXPECT_EQ(bdDisplay().projectorTexture, nullptr);
        EXPECT_EQ(bdDisplay().projectorLight, nullptr);
    }
    prop->EndLighting();
    EXPECT_EQ(bdDisplay().projectorTexture, nullptr);
    EXPECT_EQ(bdDisplay().projectorLight, nullptr);
    (void)nearest;
}

const ProjectorCase kProjectorCases[] = {
    {"TheSetsShadowLight", false, true, true, true, true},
    {"TheReceiversChoice", true, true, true, true, true},
    {"WithoutAShadowTextureOnlyStamped", false, true, false, true, false},
    {"DisabledNeitherStampedNorSet", true, false, true, false, false},
};
INSTANTIATE_TEST_SUITE_P(Props, PropProjector, testing::ValuesIn(kProjectorCases), CaseNameFrom(&ProjectorCase::name));

TEST_F(PropLightingTest, AnUnlitPropLeavesTheProjectorAlone)
{
    test_support::TestLight* caster = AddLight(2.0f);
    int texture = 0;
    CQBehaviourShadowMapProjector* projector = AddProjector(caster, true, &texture);
    CQBehaviourProp* prop = LitProp(kPropOwnLights, 2);
    prop->SubmitRender();
    projector->frameStamp = 3;
    bdSetProjectorState(&texture, nullptr, nullptr);
    prop->BeginLighting();
    prop->EndLighting();
    EXPECT_EQ(projector->frameStamp, 3u);
    EXPECT_EQ(bdDisplay().projectorTexture, &texture) << "only a lit prop clears what it set";
}

TEST_F(PropLightingTest, AShadowIsDrawnOncePerLightOfTheSetCastFromThatLight)
{
    test_support::TestLight* first = AddLight(2.0f);
    test_support::TestLight* second = AddLight(3.0f);
    CQBehaviourProp* prop = LitProp(kPropOwnLights | kPropCastsShadows, 2);
    prop->shadowModel = prop->model;
    prop->SubmitRender();
    bdSetRenderState(kRsLighting, 0, 0);
    actors_.calls.clear();
    prop->DrawStage3(nullptr);
    EXPECT_EQ(Steps({"light.", "model."}),
              (std::vector<std::string>{"light.ShadowOn", "model.DrawFirstSet", "light.ShadowOn", "model.DrawFirstSet",
                                        "light.ShadowOff"}));
    EXPECT_EQ(lights_.shadowLights,
              (std::vector<void*>{&first->light->record, &second->light->record, nullptr}));
    ASSERT_EQ(draws_.size(), 2u);
    EXPECT_EQ(draws_[0].lighting, 1);

    // Without lights of its own the prop casts from the world's; with no set at all, nothing.
    prop->propFlags &= ~kPropOwnLights;
    lights_.shadowLights.clear();
    prop->DrawStage3(nullptr);
    EXPECT_TRUE(lights_.shadowLights.empty());
    world_.lightSet = world_.CreateLightSet(4, kPropLightFadeStep);
    ASSERT_EQ(world_.GatherLights(nullptr, world_.lightSet, kAllLightGroups, nullptr), 2);
    prop->DrawStage3(nullptr);
    EXPECT_EQ(lights_.shadowLights.size(), 3u);
}

TEST_F(PropLightingTest, OwnLightSetsFollowTheCapacityThroughCopies)
{
    CQBehaviourProp* source = LitProp(kPropLit | kPropOwnLights, 2);
    ASSERT_NE(source->lightSet, nullptr);
    CQBehaviourProp* target = LitProp(kPropOwnLights, 3);
    ASSERT_NE(target->lightSet, nullptr);
    EXPECT_EQ(target->lightSet->maxLights, 3);
    target->CopySettings(source);
    ASSERT_NE(target->lightSet, nullptr);
    EXPECT_EQ(target->lightSet->maxLights, 2);
    EXPECT_EQ(target->lightCapacity, 2);
    const LightSet* kept = target->lightSet;
    target->CopySettings(source);
    EXPECT_EQ(target->lightSet, kept) << "a set of the same size is kept";

    CQBehaviourProp* plain = MakeProp(kInstFirstSet);
    plain->CopySettings(source);
    ASSERT_NE(plain->lightSet, nullptr);
    EXPECT_NE(plain->lightSet, source->lightSet);
    EXPECT_NE(plain->propFlags & kPropOwnLights, 0u);
}

} // namespace
