// The world's frame before its viewports: shadow-map buffers lent to the projectors used this
// frame or the last and taken back from those unused longer, the projectors drawn through the
// rendering behaviours' port in pass 0, and the environment maps drawn from a camera.

#include "engine/animation/actor_instance.h"
#include "engine/animation/render_pass.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/current_world.h"
#include "engine/resources/render_target_resource.h"
#include "engine/world/light_behaviour.h"
#include "engine/world/render_behaviour_stand_in.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/frame_state.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/render_behaviour_recorder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

using test_support::BehaviourFixture;
using test_support::LoggingBehaviour;
using test_support::RenderBehaviourRecorder;
using test_support::TestWorld;

constexpr uint32_t kTargetHash = 0x5ad0b0f1;
constexpr uint32_t kFrame = 40;

void SetFrameCounter(uint32_t frame)
{
    bkResetFrameCounter();
    for (uint32_t i = 0; i < frame; ++i)
        bkAdvanceFrameCounter();
}

class ShadowProjectorsTest : public ::testing::Test {
protected:
    ShadowProjectorsTest()
    {
        savedFrame_ = bkGetFrameCounter();
        savedPass_ = g_renderPassMode;
        savedCamera_ = g_currentCamera;
        savedWorld_ = g_currentWorld;
        g_currentWorld = &world_;
        g_currentCamera = nullptr;
        g_renderPassMode = 1;
        SetFrameCounter(kFrame);
    }
    ~ShadowProjectorsTest() override
    {
        for (auto& projector : projectors_)
            sector_->RemoveBehaviourFromKindList(projector.get());
        for (auto& map : environmentMaps_)
            sector_->RemoveBehaviourFromKindList(map.get());
        g_renderPassMode = 0;
        world_.FlushQueuedActors();
        SetFrameCounter(savedFrame_);
        g_renderPassMode = savedPass_;
        g_currentCamera = savedCamera_;
        g_currentWorld = savedWorld_;
    }
    // A projector of the sector, enabled or not, last used in that frame.
    CQBehaviourShadowMapProjector* Projector(uint32_t lastUsed, bool enabled = true)
    {
        projectors_.push_back(std::make_unique<CQBehaviourShadowMapProjector>(nullptr));
        CQBehaviourShadowMapProjector* p = projectors_.back().get();
        p->frameStamp = lastUsed;
        p->optionFlags = enabled ? p->optionFlags | kProjectorActive : p->optionFlags & ~kProjectorActive;
        sector_->AddBehaviour(p);
        return p;
    }
    // Buffers of the target name, their targets bound (a stand-in address) or not.
    void Buffers(int count, bool bound = true)
    {
        world_.CreateShadowBuffers(count, kTargetHash);
        for (uint32_t i = 0; i < world_.shadowBuffers.Count(); ++i)
            world_.shadowBuffers[i].resource->target = bound ? reinterpret_cast<bdRenderTarget*>(&boundTarget_) : nullptr;
    }
    int InUse() const
    {
        int n = 0;
        for (uint32_t i = 0; i < world_.shadowBuffers.Count(); ++i)
            n += (world_.shadowBuffers[i].flags & kShadowBufferInUse) ? 1 : 0;
        return n;
    }

    BehaviourFixture fixture_{16};
    RenderBehaviourRecorder recorder_;
    uint32_t savedFrame_ = 0;
    int savedPass_ = 0;
    CQCamera* savedCamera_ = nullptr;
    CQMode* savedWorld_ = nullptr;
    int boundTarget_ = 0;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<std::unique_ptr<CQBehaviourShadowMapProjector>> projectors_;
    std::vector<std::unique_ptr<CQBehaviour>> environmentMaps_;
};

struct LendingCase {
    const char* name;
    int framesSinceUse;  // 0: used this frame
    bool enabled;
    bool heldBefore;
    bool targetBound;
    bool holdsAfter;
    bool renders;
};

void PrintTo(const LendingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShadowBufferLending : public ShadowProjectorsTest, public ::testing::WithParamInterface<LendingCase> {};

TEST_P(ShadowBufferLending, AProjectorHoldsABufferWhileUsedThisFrameOrTheLast)
{
    const LendingCase& c = GetParam();
    Buffers(1, c.targetBound);
    CQBehaviourShadowMapProjector* p = Projector(kFrame - uint32_t(c.framesSinceUse), c.enabled);
    if (c.heldBefore) {
        world_.shadowBuffers[0].flags |= kShadowBufferInUse;
        p->shadowBuffer = world_.shadowBuffers[0].resource;
    }
    world_.PrepareShadowProjectors();
    EXPECT_EQ(p->shadowBuffer, c.holdsAfter ? world_.shadowBuffers[0].resource : nullptr);
    EXPECT_EQ(InUse(), c.holdsAfter ? 1 : 0);
    EXPECT_EQ(recorder_.Rendered("shadow").size(), c.renders ? 1u : 0u);
    for (const auto& call : recorder_.calls)
        EXPECT_EQ(call.actorPass, 0) << "projectors render in the shadow pass";
    EXPECT_EQ(g_renderPassMode, 1) << "the views' pass follows";
}

INSTANTIATE_TEST_SUITE_P(
    WorldFrame, ShadowBufferLending,
    ::testing::Values(LendingCase{"used_this_frame_takes_the_free_buffer", 0, true, false, true, true, true},
                      LendingCase{"used_last_frame_keeps_its_buffer", 1, true, true, true, true, true},
                      LendingCase{"used_last_frame_without_one_takes_it", 1, true, false, true, true, true},
                      LendingCase{"unused_for_two_frames_gives_it_back", 2, true, true, true, false, false},
                      LendingCase{"unused_for_long_takes_none", 30, true, false, true, false, false},
                      LendingCase{"target_not_bound_holds_but_does_not_render", 0, true, false, false, true, false},
                      LendingCase{"disabled_is_left_alone", 0, false, false, true, false, false},
                      LendingCase{"disabled_keeps_what_it_holds", 5, false, true, true, true, false}),
    test_support::CaseNameFrom(&LendingCase::name));

TEST_F(ShadowProjectorsTest, WithMoreProjectorsThanBuffersTheLaterOnesGetNoneUntilOneIsGivenBack)
{
    Buffers(2);
    CQBehaviourShadowMapProjector* a = Projector(kFrame);
    CQBehaviourShadowMapProjector* b = Projector(kFrame);
    CQBehaviourShadowMapProjector* c = Projector(kFrame);
    world_.PrepareShadowProjectors();
    ASSERT_NE(a->shadowBuffer, nullptr);
    ASSERT_NE(b->shadowBuffer, nullptr);
    EXPECT_NE(a->shadowBuffer, b->shadowBuffer);
    EXPECT_EQ(c->shadowBuffer, nullptr);
    EXPECT_EQ(recorder_.Rendered("shadow"), (std::vector<const CQBehaviour*>{a, b}));

    // Two frames on, a is no longer used: its buffer goes to c in the same walk.
    SetFrameCounter(kFrame + 2);
    CQRenderTargetResource* aBuffer = a->shadowBuffer;
    b->frameStamp = kFrame + 2;
    c->frameStamp = kFrame + 1;
    recorder_.calls.clear();
    world_.PrepareShadowProjectors();
    EXPECT_EQ(a->shadowBuffer, nullptr);
    EXPECT_EQ(c->shadowBuffer, aBuffer);
    EXPECT_EQ(InUse(), 2);
    EXPECT_EQ(recorder_.Rendered("shadow"), (std::vector<const CQBehaviour*>{b, c}));
}

TEST_F(ShadowProjectorsTest, ABufferWhoseProjectorLeftTheWorldIsLentAgain)
{
    Buffers(1);
    CQBehaviourShadowMapProjector* gone = Projector(kFrame);
    world_.PrepareShadowProjectors();
    ASSERT_NE(gone->shadowBuffer, nullptr);
    // The projector leaves with its node while it holds the buffer; another one asks.
    sector_->RemoveBehaviourFromKindList(gone);
    CQBehaviourShadowMapProjector* next = Projector(kFrame);
    recorder_.calls.clear();
    world_.PrepareShadowProjectors();
    EXPECT_EQ(next->shadowBuffer, world_.shadowBuffers[0].resource);
    EXPECT_EQ(InUse(), 1);
    EXPECT_EQ(recorder_.Rendered("shadow"), (std::vector<const CQBehaviour*>{next}));
}

TEST_F(ShadowProjectorsTest, AProjectorHoldingABufferNotItsOwnLetsItGoAndTakesAFreeOne)
{
    Buffers(2);
    CQBehaviourShadowMapProjector* first = Projector(kFrame);
    CQBehaviourShadowMapProjector* second = Projector(kFrame);
    CQBehaviourShadowMapProjector* foreign = Projector(kFrame);
    // The first two claim the same buffer; the third one of another world.
    CQRenderTargetResource other(0, kTargetHash);
    first->shadowBuffer = world_.shadowBuffers[0].resource;
    second->shadowBuffer = world_.shadowBuffers[0].resource;
    foreign->shadowBuffer = &other;
    world_.PrepareShadowProjectors();
    EXPECT_EQ(first->shadowBuffer, world_.shadowBuffers[0].resource);
    EXPECT_EQ(second->shadowBuffer, world_.shadowBuffers[1].resource) << "let the shared one go, took the free one";
    EXPECT_EQ(foreign->shadowBuffer, nullptr) << "none left for it";
    EXPECT_EQ(InUse(), 2);
    EXPECT_EQ(recorder_.Rendered("shadow"), (std::vector<const CQBehaviour*>{first, second}));
}

TEST_F(ShadowProjectorsTest, TheShadowPassLetsItsQueuedInstancesGoAndLeavesTheViewsPassAlone)
{
    CQActorInstance shadowed(0, "shadowed", 0, 0, 0);
    CQActorInstance viewed(0, "viewed", 0, 0, 0);
    g_renderPassMode = 0;
    world_.QueueActorForPass(&shadowed);
    g_renderPassMode = 1;
    world_.QueueActorForPass(&viewed);
    ASSERT_EQ(shadowed.refCount, 2);
    world_.PrepareShadowProjectors();
    EXPECT_EQ(world_.actorQueues[0].count, 0);
    EXPECT_EQ(world_.actorQueues[0].head, nullptr);
    EXPECT_EQ(shadowed.refCount, 1) << "the queue's reference is given back";
    EXPECT_EQ(world_.actorQueues[1].count, 1);
    EXPECT_EQ(g_renderPassMode, 1);
    world_.FlushQueuedActors();
    EXPECT_EQ(viewed.refCount, 1);
}

struct ShadowCameraCase {
    const char* name;
    bool currentCamera;
    bool viewportCamera;
};

void PrintTo(const ShadowCameraCase& c, std::ostream* os)
{
    *os << c.name;
}

class EnvironmentMapCamera : public ShadowProjectorsTest, public ::testing::WithParamInterface<ShadowCameraCase> {};

TEST_P(EnvironmentMapCamera, EachMapRendersFromTheCurrentCameraElseViewportZerosAndTheCurrentOneReturns)
{
    const ShadowCameraCase& c = GetParam();
    CQCamera current;
    CQBehaviourCamera viewportBehaviour(nullptr);
    if (viewportBehaviour.camera == nullptr)
        viewportBehaviour.camera = new CQCamera;
    if (c.viewportCamera)
        world_.viewports[0].camera = &viewportBehaviour;
    g_currentCamera = c.currentCamera ? &current : nullptr;
    for (int i = 0; i < 2; ++i) {
        environmentMaps_.push_back(std::make_unique<LoggingBehaviour>(nullptr, kBehaviourKindEnvironmentMap));
        sector_->AddBehaviour(environmentMaps_.back().get());
    }

    CQCamera* returned = world_.SelectCurrentCamera();
    world_.viewports[0].camera = nullptr;

    const CQCamera* expected = c.currentCamera ? &current : (c.viewportCamera ? viewportBehaviour.camera : nullptr);
    ASSERT_EQ(recorder_.Rendered("environment"),
              (std::vector<const CQBehaviour*>{environmentMaps_[0].get(), environmentMaps_[1].get()}));
    for (const auto& call : recorder_.calls)
        EXPECT_EQ(call.camera, expected);
    EXPECT_EQ(returned, c.currentCamera ? &current : nullptr);
    EXPECT_EQ(g_currentCamera, returned) << "the camera current before is current again";
    g_currentCamera = nullptr;
}

INSTANTIATE_TEST_SUITE_P(WorldFrame, EnvironmentMapCamera,
                         ::testing::Values(ShadowCameraCase{"current_camera", true, true},
                                           ShadowCameraCase{"viewport_zero_without_a_current_one", false, true},
                                           ShadowCameraCase{"neither", false, false}),
                         test_support::CaseNameFrom(&ShadowCameraCase::name));

TEST_F(ShadowProjectorsTest, TheRunningRenderPreparesProjectorsThenEnvironmentMapsBeforeTheDraw)
{
    Buffers(1);
    CQBehaviourShadowMapProjector* p = Projector(kFrame);
    environmentMaps_.push_back(std::make_unique<LoggingBehaviour>(nullptr, kBehaviourKindEnvironmentMap));
    sector_->AddBehaviour(environmentMaps_.back().get());
    world_.AllocateRenderLists();
    world_.AllocateVisibility();
    ASSERT_NE(world_.AddRenderCallback(0, [](CQMode_World*, void* user) {
        static_cast<RenderBehaviourRecorder*>(user)->Note("draw");
    }, &recorder_, kRenderCallbackAfter, 0), 0);
    world_.SetLoadState(kWorldLoadRunning);
    world_.Render();
    ASSERT_EQ(recorder_.calls.size(), 3u);
    EXPECT_EQ(recorder_.calls[0].what, "shadow");
    EXPECT_EQ(recorder_.calls[0].behaviour, p);
    EXPECT_EQ(recorder_.calls[1].what, "environment");
    EXPECT_EQ(recorder_.calls[2].what, "draw");
    EXPECT_EQ(recorder_.calls[2].actorPass, 1);
}

} // namespace
