// The default arena as the build writes it, loaded through the real mode stack with Wine's
// Direct3D 9 open (the fixture's own event system kept running under the display, so that the
// package handler still hears its loads): the models of the players' markers and of the attach
// points are made on the device, neither a draw distance nor a size fade hides them from the
// arena's camera, and that camera is the one the world's frames are seen from.

#include "default_arena.h"

#include "display/device/display.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/core/camera_context.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/engine_features.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"

#include <gtest/gtest.h>


namespace resource_tests {
namespace default_arena {
namespace {

constexpr int kArenaViewWidth = 320;
constexpr int kArenaViewHeight = 240;

// The arena's drawn markers and attach points.
struct DrawnArenaNode {
    const char* name;
};
const DrawnArenaNode kDrawnArenaNodes[] = {{"Player0Look"}, {"Player1Look"}, {"Player2Look"},
                                           {"Player3Look"}, {"PointHigh0"},  {"PointHigh1"},
                                           {"PointHigh2"},  {"PointLow0"},   {"PointLow1"}};

class DefaultArenaOnDevice : public DefaultArenaTest {
protected:
    void SetUp() override
    {
        DefaultArenaTest::SetUp();
        // The camera's action list, as the engine's start makes it possible: its behaviour
        // class and the engine's features (the loader keeps a list only when they are known).
        if (FindBehaviourType(HashName(korvex::engine::BehaviourActionList::kClassName)) == nullptr) {
            RegisterBehaviourClass<korvex::engine::BehaviourActionList>(korvex::engine::BehaviourActionList::kClassName,
                                                                        0);
            HashBehaviourKindTable();
        }
        ownsFeatures_ = FeatureActionRegistry() == nullptr;
        if (ownsFeatures_) {
            CreateFeatureRegistries();
            RegisterEngineFeatureTables();
        }
    }
    void TearDown() override
    {
        DefaultArenaTest::TearDown();
        if (ownsFeatures_)
            DeleteFeatureRegistries();
    }
    // Every world this test opened leaves while the device that holds their buffers is open.
    void RemoveWorlds()
    {
        for (CQMode_World* world : others_)
            Remove(world);
        others_.clear();
        if (world_ != nullptr)
            Remove(world_);
        world_ = nullptr;
    }
    void CheckArena()
    {
        OpenBuiltArena();
        if (HasFatalFailure())
            return;
        for (const DrawnArenaNode& drawn : kDrawnArenaNodes) {
            SCOPED_TRACE(drawn.name);
            CQWorldNode* node = Named(drawn.name);
            ASSERT_NE(node, nullptr);
            CQBehaviour* behaviour = node->GetBehaviour(kBehaviourKindProp);
            ASSERT_NE(behaviour, nullptr);
            const CQActorInstance* model = static_cast<CQBehaviourProp*>(behaviour)->model;
            ASSERT_NE(model, nullptr);
            EXPECT_NE(model->stateFlags & (kInstFirstSet | kInstSecondSet), 0u) << "the model's parts are on the device";
            ASSERT_NE(node->RenderItem(), nullptr);
            EXPECT_EQ(node->RenderItem()->maxDistance, 0.0f) << "drawn at any distance";
        }
        CQWorldNode* cameraNode = Named("Camera");
        ASSERT_NE(cameraNode, nullptr);
        CQBehaviour* camera = cameraNode->GetBehaviour(kBehaviourKindCamera);
        ASSERT_TRUE(camera != nullptr && camera->IsA(CQBehaviourCamera::GetTypeId()));
        ASSERT_NE(static_cast<CQBehaviourCamera*>(camera)->camera, nullptr);
        // The first frame runs the camera node's action list.
        for (int frame = 0; frame < 2; ++frame)
            modeStack_->Update(nullptr);
        ASSERT_NE(world_->cameraContext, nullptr);
        EXPECT_EQ(world_->cameraContext->CurrentCamera(), static_cast<CQBehaviourCamera*>(camera)->camera)
            << "the arena is seen from its own camera";

        // Seen from the camera through the device's field of view, no drawn node is faded out
        // for its distance or its size on the screen (the attach points cover a few pixels).
        ASSERT_NE(cameraNode->TransformField(), nullptr);
        const Vector3 eye = cameraNode->TransformField()->position;
        for (const DrawnArenaNode& drawn : kDrawnArenaNodes) {
            SCOPED_TRACE(drawn.name);
            CQWorldNode* node = Named(drawn.name);
            // A node without a transform of its own is never tested for visibility.
            if (node->TransformField() != nullptr) {
                EXPECT_TRUE(node->UpdateRenderDistance(eye));
            }
        }
    }

    bool ownsFeatures_ = false;
};

TEST_F(DefaultArenaOnDevice, TheArenaRunsWithItsModelsOnTheDeviceSeenFromItsCamera)
{
    test_support::RunWithDisplay(
        [&](HWND) {
            test_support::DisplayResourceHandlers handlers;
            ASSERT_EQ(bdOpenDisplay(kArenaViewWidth, kArenaViewHeight, 32, 24, kDisplayFlagWindowed), 1);
            CheckArena();
            RemoveWorlds();
        },
        test_support::DisplayEvents::kCallers);
}

} // namespace
} // namespace default_arena
} // namespace resource_tests
