// faUpdateTrackingCamera: activation makes a tracking camera of its own for the camera node
// with the action's settings in a fresh designer-data instance, each execution moves it, a
// step that repeats forever finishes once its spline followers are past their ends, and
// release (or a camera node that went) leaves nothing behind to be reached.

#include "engine/features/camera/camera_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "../../behaviours/stock_player_fixture.h"
#include "../engine_feature_fixture.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/behaviours/spline_behaviour.h"
#include "engine/behaviours/spline_follower.h"
#include "engine/behaviours/stock_cameras.h"
#include "engine/behaviours/stock_player_support.h"
#include "engine/designer/action_context.h"
#include "engine/registry/data_reader.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"

namespace {

using feature_test::EngineAction;
using feature_test::MakeEngineFeature;
using feature_test::NodeRef;
using test_support::ScopedTimeDelta;

constexpr uint32_t kCameraName = 0x63000001;
constexpr uint32_t kPositionName = 0x63000002;
constexpr uint32_t kTargetName = 0x63000003;
constexpr uint32_t kActorName = 0x63000004;
constexpr uint32_t kClassCapacity = 32;

class TrackingCameraAction : public stock_test::StockTest {
protected:
    TrackingCameraAction()
    {
        RegisterLogicBehaviours();
        RegisterStockCameras();
        actor_ = Placed(kActorName, {0.0f, 0.0f, 0.0f, 1.0f});
        camera_ = Placed(kCameraName, {-7.0f, 3.0f, 2.0f, 1.0f});
    }
    ~TrackingCameraAction() override
    {
        action_.reset();
    }

    CQWorldNode* Placed(uint32_t name, const Vector3& at)
    {
        auto* transform = new Transform(0);
        transform->SetPosition(at);
        CQWorldNode* node = Node(transform);
        world_.Name(node, name);
        return node;
    }
    // A node carrying one straight spline from (0, 0, 0) to (100, 0, 0), ten seconds long.
    CQWorldNode* SplineNode(uint32_t name)
    {
        CQWorldNode* node = Placed(name, {0.0f, 0.0f, 0.0f, 1.0f});
        test_support::DesignerDataWriter w(true);
        w.Float(100.0f);
        w.NoEntityInstance();
        w.NoEntityInstance();
        w.Int(2).Float(0.0f).Float(0.0f).Float(0.0f).Float(100.0f).Float(0.0f).Float(0.0f);
        w.Int(1).Int(0).Int(0).Int(1).Float(100.0f).Float(0.0f).Float(0.0f).Float(100.0f).Float(0.0f).Float(10.0f);
        bytes_.push_back(w.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
        auto* spline = new CQBehaviourSpline(node);
        node->AddBehaviour(spline);
        spline->ReadData(&world_);
        spline->Notify(&world_, 0);
        return node;
    }
    // The action with its settings, activated for the actor node.
    faUpdateTrackingCamera* Activate(uint32_t flags, uint32_t options = 0)
    {
        action_.reset(MakeEngineFeature<faUpdateTrackingCamera>(EngineAction(kUpdateTrackingCameraHash)));
        TrackingCameraParams& p = action_->params;
        p.camera = NodeRef(kCameraName);
        p.position = NodeRef(kPositionName);
        p.target = NodeRef(kTargetName);
        std::strcpy(p.positionPart, "eye");
        std::strcpy(p.targetPart, "chin");
        p.speed = 100.0f;
        p.parametrisation = kSplineModeThousandths;
        p.options = options;
        p.endBehaviour = int32_t(kSplineWrapLoop);
        action_->flags |= flags;
        EXPECT_EQ(action_->Activate(&world_, actor_), 0);
        return action_.get();
    }
    void Execute()
    {
        CQActionContext context(actor_, nullptr, &world_);
        action_->context = &context;
        action_->feature->execute(action_.get());
        action_->context = nullptr;
    }

    struct OwnedAction {
        void operator()(faUpdateTrackingCamera* action) const
        {
            if (action != nullptr) {
                action->ReleaseResources();
                delete action;
            }
        }
    };
    // Classes registered here are this test's alone.
    test_support::OwnBehaviourTable classes_{kClassCapacity};
    std::unique_ptr<faUpdateTrackingCamera, OwnedAction> action_;
    CQWorldNode* actor_ = nullptr;
    CQWorldNode* camera_ = nullptr;
    std::vector<std::vector<uint8_t>> bytes_;
};

TEST_F(TrackingCameraAction, ActivationGivesTheCameraNodeATrackingCameraWithTheActionsSettings)
{
    faUpdateTrackingCamera* action = Activate(0, kTrackingSplineTimer);
    CQBehaviourTrackingCamera* tracking = action->tracking;
    ASSERT_NE(tracking, nullptr);
    EXPECT_EQ(tracking->node, camera_);
    EXPECT_EQ(tracking->creationHash, HashName("CQBehaviourTrackingCamera")) << "made through the class table";
    EXPECT_NE(tracking->camera, nullptr);
    EXPECT_EQ(camera_->BaseTransform(), tracking->look) << "notified of stage 0";
    CQEntityClass* settings = tracking->Settings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings, tracking->ownSettings) << "its own instance, not the node's";
    const uint32_t classHash = HashName(CQBehaviourTrackingCamera::kSettingsClassName);
    auto at = [&](uint32_t key) { return StockSettingOffset(classHash, key); };
    EXPECT_EQ(StockFloat(settings, at(kTrackingKeySpeed)), 100.0f);
    EXPECT_EQ(StockInt(settings, at(kTrackingKeySplineMode)), kSplineModeThousandths);
    EXPECT_EQ(uint32_t(StockInt(settings, at(kTrackingKeyOptions))), kTrackingSplineTimer);
    EXPECT_EQ(StockInt(settings, at(kTrackingKeySplineWrap)), int32_t(kSplineWrapLoop));
    NodeValue position{};
    std::memcpy(&position, settings->Attributes() + at(kTrackingKeyPositionNode), sizeof position);
    EXPECT_EQ(position.nameHash, kPositionName);
    NodeValue target{};
    std::memcpy(&target, settings->Attributes() + at(kTrackingKeyTargetNode), sizeof target);
    EXPECT_EQ(target.nameHash, kTargetName);
    EXPECT_STREQ(reinterpret_cast<const char*>(settings->Attributes() + at(kTrackingKeyPositionPart)), "eye");
    EXPECT_STREQ(reinterpret_cast<const char*>(settings->Attributes() + at(kTrackingKeyTargetPart)), "chin");
    EXPECT_EQ(camera_->GetBehaviour(kBehaviourKindCamera), nullptr)
        << "the camera is the action's, not in the node's list";
}

TEST_F(TrackingCameraAction, EachExecutionMovesTheCameraOnItsSources)
{
    CQWorldNode* from = Placed(kPositionName, {10.0f, 0.0f, 0.0f, 1.0f});
    Placed(kTargetName, {10.0f, 0.0f, -100.0f, 1.0f});
    faUpdateTrackingCamera* action = Activate(0);
    ASSERT_NE(action->tracking, nullptr);
    ScopedTimeDelta step(0.5f);
    Execute();
    EXPECT_FLOAT_EQ(action->tracking->look->position.x, 10.0f);
    EXPECT_FLOAT_EQ(action->tracking->look->position.z, 0.0f);
    from->TransformField()->SetPositionXYZ(10.0f, 0.0f, 100.0f);
    Execute();
    EXPECT_FLOAT_EQ(action->tracking->look->position.z, 100.0f);
}

struct FinishCase {
    const char* name;
    bool spline;
    uint32_t flags;
    int doneAfter;  // executions of 2.5 s before the done flag, -1 never (by the spline's end)
};
void PrintTo(const FinishCase& c, std::ostream* os)
{
    *os << c.name;
}
class TrackingCameraFinish : public TrackingCameraAction, public testing::WithParamInterface<FinishCase> {};

TEST_P(TrackingCameraFinish, ARepeatingStepFinishesOnceItsFollowersArePastTheirEnds)
{
    const FinishCase& c = GetParam();
    if (c.spline)
        SplineNode(kPositionName);
    Placed(kTargetName, {50.0f, 0.0f, -100.0f, 1.0f});
    faUpdateTrackingCamera* action = Activate(c.flags);
    ASSERT_NE(action->tracking, nullptr);
    ASSERT_EQ(action->tracking->positionFollower != nullptr, c.spline);
    ScopedTimeDelta step(2.5f);
    int doneAt = -1;
    for (int i = 1; i <= 8 && doneAt < 0; ++i) {
        Execute();
        if (action->flags & kActionDone)
            doneAt = i;
    }
    EXPECT_EQ(doneAt, c.doneAfter);
}
const FinishCase kFinishes[] = {
    // The camera node has no timer: elapsed time drives it; past the mark after 12.5 s.
    {"SplineRepeatingForever", true, kActionRepeatForever, 5},
    {"SplineNotRepeating", true, 0, -1},
    {"NoFollowersRepeatingForever", false, kActionRepeatForever, 1},
    {"NoFollowersNotRepeating", false, 0, -1},
};
INSTANTIATE_TEST_SUITE_P(Engine, TrackingCameraFinish, testing::ValuesIn(kFinishes),
                         test_support::CaseNameFrom(&FinishCase::name));

TEST_F(TrackingCameraAction, ReleaseDestroysTheCameraAndAGoneNodeIsNotReached)
{
    faUpdateTrackingCamera* action = Activate(kActionRepeatForever);
    ASSERT_NE(action->tracking, nullptr);
    action->ReleaseResources();
    EXPECT_EQ(action->tracking, nullptr);
    Execute();
    EXPECT_EQ(action->flags & kActionDone, 0u) << "nothing left to update";

    action = Activate(kActionRepeatForever);
    ASSERT_NE(action->tracking, nullptr);
    // The camera node goes while the action holds its camera.
    nodes_.erase(std::find(nodes_.begin(), nodes_.end(), camera_));
    camera_->Release();
    Execute();
    EXPECT_EQ(action->flags & kActionDone, 0u);
}

TEST_F(TrackingCameraAction, WithoutTheClassRegisteredNoCameraIsMade)
{
    test_support::OwnBehaviourTable empty(0);
    faUpdateTrackingCamera* action = Activate(kActionRepeatForever);
    EXPECT_EQ(action->tracking, nullptr);
    Execute();
    EXPECT_EQ(action->flags & kActionDone, 0u);
}

TEST_F(TrackingCameraAction, AnUnknownCameraNodeMakesNoCamera)
{
    action_.reset(MakeEngineFeature<faUpdateTrackingCamera>(EngineAction(kUpdateTrackingCameraHash)));
    action_->params.camera = NodeRef(0x7777);
    action_->flags |= kActionRepeatForever;
    action_->Activate(&world_, actor_);
    EXPECT_EQ(action_->tracking, nullptr);
    Execute();
    EXPECT_EQ(action_->flags & kActionDone, 0u);
}

} // namespace
