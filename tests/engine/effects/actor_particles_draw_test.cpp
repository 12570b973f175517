// Actor particles drawn through the recording actor library: the model is posed, culled against
// the view and drawn once for every live particle in view, in array order, each at its particle's
// fade as the object's opacity, which is put back to whole after the last; a system without a
// model or without particles draws nothing.

#include "../resources/model_fixture.h"

#include "engine/designer/engine_type_module.h"
#include "engine/effects/actor_particles.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <cmath>

namespace {

constexpr uint32_t kAdCount = 0x34803b53;
constexpr uint32_t kAdReleaseDelay = 0x003baa1e;
constexpr uint32_t kAdFadeIn = 0xa962e68a;
constexpr uint32_t kAdFadeOut = 0xae912bba;

class ActorParticleDraw : public model_tests::ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        world_.emplace("ActorParticleDraw");
        CQSector* sector = world_->MakeSector("World", 7);
        CQEntityClass* data = test_support::NewRegisteredInstance("DefaultActorParticleSystem");
        ASSERT_NE(data, nullptr);
        test_support::PutCatalogueValue(data, kAdCount, int32_t(4));
        test_support::PutCatalogueValue(data, kAdReleaseDelay, 100.0f);
        test_support::PutCatalogueValue(data, kAdFadeIn, 0.0f);
        test_support::PutCatalogueValue(data, kAdFadeOut, 1.0f);
        node_ = test_support::AddPlacedNode(sector);
        node_->EntityInstance() = data;
        system_ = new CQBehaviourActorParticleSystem(node_);
        node_->AddBehaviour(system_);
        system_->ReadEntityData(nullptr, 0);
        system_->Notify(&*world_, 0);
        system_->ActiveTime = 100.0f;
        // Looking along +z from 10 before the origin, 0.5 radians to each side.
        const Matrix44 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        view_.SetFromHalfAngles(identity, Vector3{0.0f, 0.0f, -10.0f, 1.0f}, 100.0f, std::sin(0.5f), std::cos(0.5f),
                                std::sin(0.5f), std::cos(0.5f));
    }
    void TearDown() override
    {
        if (system_ != nullptr)
            system_->OnStageReset(0);
        if (node_ != nullptr)
            node_->Release();
        world_.reset();
        ClearTypeModules();
        ModelTest::TearDown();
    }
    // A bound instance of a two-node model, so that it has an actor, handed to the system.
    CQActorInstance* GiveModel()
    {
        test_support::ModelDescription description;
        description.name = "ember";
        description.nodes = {"a", "b"};
        AddModel(description);
        auto* instance = new CQActorInstance(0, "ember", 0, 0x40414, 0);
        system_->SetParticleActor(instance);
        instance->Release();  // the system holds it
        EXPECT_EQ(Bind(*instance), 1);
        EXPECT_NE(instance->actor, nullptr);
        return instance;
    }
    ParticleRecord* Particle(float x, float life)
    {
        ParticleRecord* p = system_->EmitParticle(true);
        EXPECT_NE(p, nullptr);
        p->position = Vector3{x, 0.0f, 0.0f, 1.0f};
        p->halfSize = 100.0f;
        p->rotation = 0.0f;
        p->initialLife = 4.0f;
        p->life = life;
        return p;
    }

    test_support::ScopedTimeDelta step_{0.0f};
    test_support::BehaviourFixture fixture_{8};
    std::optional<test_support::TestWorld> world_;
    CQWorldNode* node_ = nullptr;
    CQBehaviourActorParticleSystem* system_ = nullptr;
    Frustum view_{};
};

TEST_F(ActorParticleDraw, EachParticleInViewDrawsTheModelAtItsPlaceAndFade)
{
    GiveModel();
    Particle(0.0f, 4.0f);     // whole
    Particle(500.0f, 4.0f);   // far to the side: culled
    Particle(-3.0f, 0.25f);   // a quarter into its one-second fade-out
    actors_.calls.clear();
    services_.opacities.clear();
    system_->DrawStage2(&view_);

    EXPECT_EQ(actors_.CountCalls("DrawActor"), 2) << "the particle out of view is not drawn";
    const std::vector<std::string> poses = actors_.Calls("SetActorPose");
    ASSERT_EQ(poses.size(), 3u) << "every particle poses the model before it is culled";
    EXPECT_EQ(poses[0], "SetActorPose(0,0,0)");
    EXPECT_EQ(poses[1], "SetActorPose(500,0,0)");
    EXPECT_EQ(poses[2], "SetActorPose(-3,0,0)");
    // Draws come after their own pose: pose, draw, pose (culled), pose, draw.
    std::vector<std::string> order;
    for (const std::string& call : actors_.calls)
        if (call.rfind("SetActorPose", 0) == 0 || call.rfind("DrawActor", 0) == 0)
            order.push_back(call.substr(0, call.find('(')));
    EXPECT_EQ(order, (std::vector<std::string>{"SetActorPose", "DrawActor", "SetActorPose", "SetActorPose",
                                                "DrawActor"}));
    ASSERT_EQ(services_.opacities.size(), 3u);
    EXPECT_FLOAT_EQ(services_.opacities[0].opacity, 1.0f);
    EXPECT_FLOAT_EQ(services_.opacities[1].opacity, 0.25f);
    EXPECT_EQ(services_.opacities[1].translucent, 1);
    EXPECT_FLOAT_EQ(services_.opacities[2].opacity, 1.0f) << "whole again after the last particle";
}

TEST_F(ActorParticleDraw, NothingIsDrawnWithoutAModelOrWithoutParticles)
{
    Particle(0.0f, 4.0f);
    actors_.calls.clear();
    system_->DrawStage2(&view_);
    EXPECT_EQ(actors_.CountCalls("DrawActor"), 0) << "no model";

    GiveModel();
    system_->Reset();  // every particle gone
    actors_.calls.clear();
    services_.opacities.clear();
    system_->DrawStage2(&view_);
    EXPECT_EQ(actors_.CountCalls("DrawActor"), 0) << "no particles";
    EXPECT_TRUE(services_.opacities.empty());
}

} // namespace
