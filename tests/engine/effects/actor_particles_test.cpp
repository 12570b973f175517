// Actor particles: the model instance made from the designer data's m_Actor (none for the stock
// lit class), and the pose a particle gives the model (its place, through the node for particles
// that live there, the turn (rotation, rotation, 0) and half size x 0.01).

#include "engine/animation/actor_instance.h"
#include "engine/designer/engine_type_module.h"
#include "engine/effects/actor_particles.h"
#include "engine/world/world_node.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr uint32_t kApActor = 0xd2afbede;
constexpr uint32_t kApCount = 0x34803b53;
constexpr uint32_t kApReleaseDelay = 0x003baa1e;
constexpr uint32_t kApLocalSpace = 0x650a5ce3;
constexpr uint32_t kApModelHash = 0x5EED0A11;

class ActorParticles : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override
    {
        if (system_ != nullptr)
            system_->OnStageReset(0);
        if (node_ != nullptr)
            node_->Release();
        ClearTypeModules();
    }
    CQBehaviourActorParticleSystem* Make(const char* className)
    {
        CQEntityClass* data = test_support::NewRegisteredInstance(className);
        EXPECT_NE(data, nullptr);
        if (data == nullptr)
            return nullptr;
        test_support::PutCatalogueValue(data, kApCount, int32_t(4));
        test_support::PutCatalogueValue(data, kApReleaseDelay, 100.0f);
        test_support::PutCatalogueValue(data, kApActor, AssetValue{kApModelHash, nullptr, 1});
        node_ = test_support::AddPlacedNode(sector_);
        node_->EntityInstance() = data;
        system_ = new CQBehaviourActorParticleSystem(node_);
        node_->AddBehaviour(system_);
        system_->ReadEntityData(nullptr, 0);
        system_->Notify(&world_, 0);
        return system_;
    }

    test_support::ScopedTimeDelta step_{0.0f};
    test_support::BehaviourFixture fixture_{8};
    test_support::TestWorld world_{"ActorParticles"};
    CQSector* sector_ = world_.MakeSector("World", 7);
    CQWorldNode* node_ = nullptr;
    CQBehaviourActorParticleSystem* system_ = nullptr;
};

TEST_F(ActorParticles, TheDataNamesTheModelExceptForTheStockLitClass)
{
    CQBehaviourActorParticleSystem* system = Make("DefaultActorParticleSystem");
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->IsA(CQBehaviourParticleSystem::GetTypeId()));
    EXPECT_TRUE(system->IsA(CQBehaviourActorParticleSystem::GetTypeId()));
    EXPECT_TRUE(system->IsA(CQBehaviourEffect::GetTypeId()));
    EXPECT_EQ(system->ParticleActor, nullptr) << "nothing before activation";
    system->Activate(&world_, 0, 0);
    ASSERT_NE(system->ParticleActor, nullptr);
    EXPECT_EQ(system->ParticleActor->nameHash, kApModelHash);
    EXPECT_EQ(system->ParticleActor->stateFlags & 0x40414u, 0x40414u);
    EXPECT_NE(system->ParticleActor->transform, nullptr);
    EXPECT_EQ(system->ParticleActor->worldNode, node_);
    CQActorInstance* first = system->ParticleActor;
    system->Activate(&world_, 0, 0);
    EXPECT_EQ(system->ParticleActor, first) << "a second activation keeps the model";
    system->Deactivate();
}

TEST_F(ActorParticles, TheStockLitClassMakesNoModelAndDrawsNothing)
{
    CQBehaviourActorParticleSystem* system = Make(CQBehaviourActorParticleSystem::kStockLitClassName);
    ASSERT_NE(system, nullptr);
    system->Activate(&world_, 0, 0);
    EXPECT_EQ(system->ParticleActor, nullptr);
    ASSERT_NE(system->EmitParticle(true), nullptr);
    system->DrawStage2(nullptr);  // no model: nothing to draw, nothing touched
    system->Deactivate();
}

// The pose by hand: a point (1, 0, 0) turned by the Euler angles (t, t, 0) lands where the
// maths library's matrix of those angles puts it.
TEST_F(ActorParticles, AParticleGivesTheModelItsPlaceTurnAndSize)
{
    CQBehaviourActorParticleSystem* system = Make("DefaultActorParticleSystem");
    ASSERT_NE(system, nullptr);
    system->Activate(&world_, 0, 0);
    ASSERT_NE(system->ParticleActor, nullptr);
    const Transform* pose = system->ParticleActor->transform;
    ASSERT_NE(pose, nullptr);

    ParticleRecord p{};
    p.position = Vector3{3.0f, -2.0f, 7.0f, 1.0f};
    p.halfSize = 100.0f;
    p.rotation = 0.5f;
    ASSERT_TRUE(system->PlaceModel(p));
    EXPECT_FLOAT_EQ(pose->position.x, 3.0f);
    EXPECT_FLOAT_EQ(pose->position.y, -2.0f);
    EXPECT_FLOAT_EQ(pose->position.z, 7.0f);
    EXPECT_FLOAT_EQ(pose->scale.x, 1.0f) << "half size 100 is the model's own size";
    EXPECT_FLOAT_EQ(pose->scale.y, 1.0f);
    EXPECT_FLOAT_EQ(pose->scale.z, 1.0f);
    Transform expected(0);
    expected.SetEulerAngles(0.5f, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(pose->rotation.x, expected.rotation.x);
    EXPECT_FLOAT_EQ(pose->rotation.y, expected.rotation.y);
    EXPECT_FLOAT_EQ(pose->rotation.z, expected.rotation.z);
    EXPECT_FLOAT_EQ(pose->rotation.w, expected.rotation.w);
    EXPECT_NE(pose->rotation.w, 1.0f) << "the turn is not the identity";

    p.halfSize = 250.0f;
    ASSERT_TRUE(system->PlaceModel(p));
    EXPECT_FLOAT_EQ(pose->scale.x, 2.5f);
    p.halfSize = 0.0f;
    EXPECT_FALSE(system->PlaceModel(p)) << "a particle of no size is not drawn";
    p.halfSize = std::nanf("");
    EXPECT_FALSE(system->PlaceModel(p));
    system->Deactivate();
}

TEST_F(ActorParticles, ParticlesLivingInNodeSpaceAreCarriedThroughTheNode)
{
    CQBehaviourActorParticleSystem* system = Make("DefaultActorParticleSystem");
    ASSERT_NE(system, nullptr);
    test_support::PutCatalogueValue(node_->EntityInstance(), kApLocalSpace, uint8_t(1));
    Transform* own = node_->TransformField();
    ASSERT_NE(own, nullptr);
    // A quarter turn about y carries +x to -z.
    const float h = std::sqrt(0.5f);
    own->SetRotation(Quaternion{0.0f, h, 0.0f, h});
    own->SetPosition(Vector3{10.0f, 20.0f, 30.0f, 1.0f});
    system->Activate(&world_, 0, 0);
    ASSERT_NE(system->ParticleActor, nullptr);
    system->OnSectorUpdate();  // reads the settings of this frame
    Vector3 turned{1.0f, 0.0f, 0.0f, 0.0f};
    bQuatRotateVectorInPlace(own->rotation, &turned);
    ParticleRecord p{};
    p.position = Vector3{1.0f, 0.0f, 0.0f, 1.0f};
    p.halfSize = 100.0f;
    ASSERT_TRUE(system->PlaceModel(p));
    const Transform* pose = system->ParticleActor->transform;
    EXPECT_NEAR(pose->position.x, 10.0f + turned.x, 1e-5f);
    EXPECT_NEAR(pose->position.y, 20.0f + turned.y, 1e-5f);
    EXPECT_NEAR(pose->position.z, 30.0f + turned.z, 1e-5f);
    EXPECT_NEAR(std::fabs(turned.z), 1.0f, 1e-5f) << "the node's turn is applied";
    system->Deactivate();
}

} // namespace
