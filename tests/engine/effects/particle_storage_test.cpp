// Particle storage tied to the sector's package: a system that asks for it has no particles
// until the package is there, makes them when it arrives (or at once when it is already there),
// lets them go when the package goes and makes them again when it returns; the stage-0 reset
// withdraws the request and a copy asks for its own sector's package. A system that does not
// ask makes its storage at stage 0, and so does one with nothing to ask (no resource manager).

#include "engine/effects/particle_system.h"
#include "engine/effects/trail_particles.h"

#include "engine/designer/engine_type_module.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource_manager.h"
#include "engine/world/world_node.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kStoreTie = 0x976aa1f1;
constexpr uint32_t kStoreCount = 0x34803b53;
constexpr uint32_t kStoreReleaseDelay = 0x003baa1e;
constexpr int32_t kStoreSectorPackage = 0x4417;

// A package record that has arrived: handles bind from it without kernel data.
struct StoragePackage {
    explicit StoragePackage(uint32_t id)
    {
        record.id = id;
        record.state = kPackageLoaded;
        record.package = reinterpret_cast<Package*>(&placeholder);
    }
    int placeholder = 0;
    PackageRecord record;
};

class ParticleStorage : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        previous_ = g_resourceManager;
        g_resourceManager = &manager_;
    }
    void TearDown() override
    {
        for (CQBehaviourParticleSystem* system : systems_)
            system->OnStageReset(0);
        for (CQWorldNode* node : nodes_)
            node->Release();
        EXPECT_EQ(manager_.FindResourceInPackage(uint32_t(kStoreSectorPackage), kResourceTypeCustom, kStoreSectorPackage,
                                                 kQuerySearchAll),
                  nullptr)
            << "the reset let the storage handle go";
        g_resourceManager = previous_;
        ClearTypeModules();
    }
    template <class System = CQBehaviourParticleSystem>
    System* Make(bool tie, CQSector* sector, const char* className = "DefaultParticleSystem")
    {
        CQEntityClass* data = test_support::NewRegisteredInstance(className);
        EXPECT_NE(data, nullptr);
        test_support::PutCatalogueValue(data, kStoreCount, int32_t(6));
        test_support::PutCatalogueValue(data, kStoreReleaseDelay, 100.0f);
        test_support::PutCatalogueValue(data, kStoreTie, uint8_t(tie ? 1 : 0));
        CQWorldNode* node = test_support::AddPlacedNode(sector);
        node->EntityInstance() = data;
        auto* system = new System(node);
        node->AddBehaviour(system);
        system->ReadEntityData(nullptr, 0);
        system->Notify(&world_, 0);
        nodes_.push_back(node);
        systems_.push_back(system);
        return system;
    }

    test_support::ScopedTimeDelta step_{0.0f};
    test_support::BehaviourFixture fixture_{8};
    ResourceManager manager_;
    ResourceManager* previous_ = nullptr;
    test_support::TestWorld world_{"ParticleStorage"};
    CQSector* sector_ = world_.MakeSector("World", kStoreSectorPackage);
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQBehaviourParticleSystem*> systems_;
};

TEST_F(ParticleStorage, AnUntiedSystemMakesItsStorageAtStageZero)
{
    CQBehaviourParticleSystem* system = Make(false, sector_);
    EXPECT_NE(system->Particles, nullptr);
    EXPECT_EQ(system->Capacity, 6);
    EXPECT_FALSE(system->HasStorageRequest());
}

TEST_F(ParticleStorage, ATiedSystemFollowsItsSectorsPackageInAndOut)
{
    CQBehaviourParticleSystem* system = Make(true, sector_);
    EXPECT_TRUE(system->HasStorageRequest());
    EXPECT_EQ(system->Particles, nullptr) << "nothing before the package is there";
    EXPECT_EQ(system->EmitParticle(true), nullptr);

    StoragePackage package{uint32_t(kStoreSectorPackage)};
    StoragePackage other{0x9999};
    manager_.ResolvePackage(&other.record);
    EXPECT_EQ(system->Particles, nullptr) << "another package leaves it waiting";
    manager_.ResolvePackage(&package.record);
    ASSERT_NE(system->Particles, nullptr);
    EXPECT_EQ(system->Capacity, 6);
    ASSERT_NE(system->EmitParticle(true), nullptr);
    EXPECT_EQ(system->LiveCount, 1);

    manager_.ReleasePackage(&package.record);
    EXPECT_EQ(system->Particles, nullptr) << "the package went, and the storage with it";
    EXPECT_EQ(system->LiveCount, 0);
    system->OnSectorUpdate();  // a frame without storage runs
    manager_.ResolvePackage(&package.record);
    EXPECT_NE(system->Particles, nullptr) << "made again when the package returns";
    EXPECT_EQ(system->LiveCount, 0);

    system->OnStageReset(0);
    EXPECT_FALSE(system->HasStorageRequest());
    EXPECT_EQ(system->Particles, nullptr);
    manager_.ReleasePackage(&package.record);
    manager_.ResolvePackage(&package.record);
    EXPECT_EQ(system->Particles, nullptr) << "a withdrawn request hears nothing more";
}

TEST_F(ParticleStorage, APackageAlreadyThereGivesStorageAtOnceAndTwoSystemsShareTheRequestHandle)
{
    StoragePackage package{uint32_t(kStoreSectorPackage)};
    CQBehaviourParticleSystem* first = Make(true, sector_);
    manager_.ResolvePackage(&package.record);
    ASSERT_NE(first->Particles, nullptr);
    // The second asks for the same handle, bound already: its storage comes at once.
    auto* second = Make<CQBehaviourTrailParticleSystem>(true, sector_, "DefaultTrailParticleSystem");
    EXPECT_NE(second->Particles, nullptr);
    EXPECT_NE(second->TrailPoints, nullptr) << "the trail points come with the storage";
    first->OnStageReset(0);
    EXPECT_EQ(first->Particles, nullptr);
    EXPECT_NE(second->Particles, nullptr) << "the other system's hold stays";
    manager_.ReleasePackage(&package.record);
    EXPECT_EQ(second->Particles, nullptr);
    EXPECT_EQ(second->TrailPoints, nullptr);
}

TEST_F(ParticleStorage, ACopyAsksForItsOwnSectorsPackage)
{
    CQSector* elsewhere = world_.MakeSector("Elsewhere", kStoreSectorPackage + 1);
    CQBehaviourParticleSystem* source = Make(true, sector_);
    CQBehaviourParticleSystem* copy = Make(false, elsewhere);
    ASSERT_NE(copy->Particles, nullptr);
    copy->CopySettings(source);
    EXPECT_TRUE(copy->HasStorageRequest());
    StoragePackage mine{uint32_t(kStoreSectorPackage + 1)};
    StoragePackage theirs{uint32_t(kStoreSectorPackage)};
    manager_.ResolvePackage(&theirs.record);
    EXPECT_NE(source->Particles, nullptr);
    manager_.ReleasePackage(&theirs.record);
    EXPECT_EQ(source->Particles, nullptr);
    manager_.ResolvePackage(&mine.record);
    EXPECT_NE(copy->Particles, nullptr);
    manager_.ReleasePackage(&mine.record);
    EXPECT_EQ(copy->Particles, nullptr) << "the copy follows its own sector's package";
    copy->OnStageReset(0);
    EXPECT_FALSE(copy->HasStorageRequest());
}

TEST_F(ParticleStorage, WithoutAResourceManagerATiedSystemMakesItsStorageAtOnce)
{
    g_resourceManager = nullptr;
    CQBehaviourParticleSystem* system = Make(true, sector_);
    EXPECT_NE(system->Particles, nullptr);
    EXPECT_FALSE(system->HasStorageRequest());
    system->OnStageReset(0);
    g_resourceManager = &manager_;
}

} // namespace
