// Linking a world's sectors: every node is activated with the first sector's package and its
// own sector's, the world instance once with the first sector's, and each world object
// acquires what its values name with its node's sector's package; popping lets it all go.

#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/massive_advert.h"
#include "engine/registry/reference_store.h"
#include "engine/registry/resource_creator.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/refd_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourLog;
using test_support::LoggingEntity;
using test_support::RefdCreator;
using test_support::RefdWriter;
using test_support::TestEntityClassResource;

constexpr uint32_t kDefaultTexture = 0x94219b22;  // MassiveAdvert's m_defaulttexture
constexpr uint32_t kCountingAsset = 0xadadadad;
constexpr int16_t kCountingType = 39;
constexpr int32_t kModePackageA = 1;
constexpr int32_t kModePackageB = 2;

using Counting = test_support::CountingResource<kCountingType>;

// The world's reference data: one shared MassiveAdvert instance bound to a class resource
// whose texture is acquired with the values.
class AdvertStore : public WorldReferenceStore {
public:
    explicit AdvertStore(CQEntityClass* advert) : advert_(advert) {}
    ~AdvertStore() override { advert_->Release(); }
    void Register(const char*, uint32_t) override {}
    CQEntityClass* CreateInstance(uint32_t, CQMode_World*) override { return nullptr; }
    CQEntityClass* GetInstance(uint32_t nameHash) override
    {
        if (nameHash != HashName("MassiveAdvert"))
            return nullptr;
        advert_->AddRef();
        ++fetched;
        return advert_;
    }
    int fetched = 0;

private:
    CQEntityClass* advert_;
};

struct LinkCase {
    const char* name;
    bool perSectorPackages;
    // The stage the sectors are linked at: before stage 1 the objects still hold name hashes.
    int stage;
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorldActivationTest : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override
    {
        Counting::live = 0;
        BehaviourLog().clear();
        CreateAssetCreatorRegistry();
        RegisterResourceType(kCountingAsset, Counting::Create);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        resource_ = new TestEntityClassResource(RefdWriter(HashName("MassiveAdvert"), kClassAcquires)
                                                    .Field(kDefaultTexture, kPropAsset, 1, kAttrAcquire)
                                                    .Creator(RefdCreator{uint32_t(kCountingType), 0, kCountingAsset, 0, 1})
                                                    .Build());
        store_ = new AdvertStore(resource_->NewInstance(*FindTypeDescriptor(HashName("MassiveAdvert"), nullptr)));
    }
    void TearDown() override
    {
        delete world_;
        delete store_;
        delete resource_;
        ClearTypeModules();
        DeleteAssetCreatorRegistry();
        EXPECT_EQ(Counting::live, 0) << "every acquired texture was let go";
    }
    // A world object of MassiveAdvert whose texture is taken from the package of `mode`.
    void AddObject(const char* name, uint32_t nodeWord, int32_t mode)
    {
        WorldObjectEntry entry;
        entry.nameHash = HashName(name);
        entry.classHash = HashName("MassiveAdvert");
        entry.typeHash = entry.classHash;
        entry.object = static_cast<EntityDataObject*>(CreateMassiveAdvertData());
        ASSERT_NE(entry.object, nullptr);
        entry.object->nodeWord = nodeWord;
        AssetValue* texture = Texture(entry.object);
        texture->nameHash = HashName(name);
        texture->mode = mode;
        world_->worldObjects.PushBack(entry);
    }
    static AssetValue* Texture(EntityDataObject* object)
    {
        const int32_t offset =
            EngineCatalogueFieldOffset(HashName("MassiveAdvert"), kDefaultTexture, kNativePointerWidth);
        EXPECT_GE(offset, 0);
        return reinterpret_cast<AssetValue*>(object->Values() + offset);
    }
    AssetValue* TextureOf(const char* name)
    {
        const WorldObjectEntry* entry = world_->FindNamedObject(HashName(name));
        EXPECT_NE(entry, nullptr) << name;
        return entry != nullptr ? Texture(entry->object) : nullptr;
    }

    test_support::BehaviourFixture fixture_{8};
    TestEntityClassResource* resource_ = nullptr;
    AdvertStore* store_ = nullptr;
    test_support::TestWorld* world_ = new test_support::TestWorld("Harbour");
};

TEST_P(WorldActivationTest, LinkingActivatesNodesTheWorldInstanceAndTheWorldObjectsOnce)
{
    const LinkCase& c = GetParam();
    CQSector* main = world_->MakeSector("World", 1);
    CQSector* dock = world_->MakeSector("Dock", 2);
    std::snprintf(main->packageName, sizeof main->packageName, "%s", "harbour_main");
    std::snprintf(dock->packageName, sizeof dock->packageName, "%s", "harbour_dock");
    if (c.perSectorPackages)
        world_->worldFlags |= kWorldPerSectorPackages;
    const int32_t mainId = int32_t(HashName("harbour_main"));
    const int32_t dockId = c.perSectorPackages ? int32_t(HashName("harbour_dock")) : mainId;

    CQWorldNode* quay = AddTopLevelNode(main);
    CQWorldNode* crane = AddTopLevelNode(dock);
    world_->Name(crane, HashName("Crane"));
    world_->worldInstance = LoggingEntity::Make(HashName("HarbourWorld"));
    world_->referenceData = store_;
    world_->loadStage = c.stage;
    const uint32_t craneWord =
        c.stage < 1 ? HashName("Crane") : uint32_t(0);  // bound objects hold the node from stage 1 on
    // Sorted by name hash, as the file's table is.
    struct Named {
        const char* name;
        uint32_t word;
        int32_t mode;
    };
    Named objects[] = {{"CraneAdvert", craneWord, kModePackageB},
                       {"LooseAdvert", 0, kModePackageB},
                       {"MainAdvert", 0, kModePackageA}};
    std::sort(std::begin(objects), std::end(objects),
              [](const Named& a, const Named& b) { return HashName(a.name) < HashName(b.name); });
    for (const Named& o : objects)
        AddObject(o.name, o.word, o.mode);
    if (c.stage >= 1)
        world_->worldObjects[uint32_t(std::find_if(std::begin(objects), std::end(objects),
                                                   [](const Named& o) { return std::string(o.name) == "CraneAdvert"; }) -
                                      std::begin(objects))]
            .object->nodeWord = reinterpret_cast<uintptr_t>(crane);

    // The second sector first: only the first sector brings the world's own activation.
    world_->OnSectorResource(dock);
    EXPECT_NE(crane->LifeFlags() & kNodeActivated, 0);
    EXPECT_EQ(quay->LifeFlags() & kNodeActivated, 0);
    EXPECT_EQ(Counting::live, 0);
    EXPECT_EQ(std::count(BehaviourLog().begin(), BehaviourLog().end(),
                         "entity:Activate " + std::to_string(mainId) + " " + std::to_string(mainId)),
              0);
    world_->OnSectorResource(main);
    EXPECT_NE(quay->LifeFlags() & kNodeActivated, 0);
    EXPECT_EQ(std::count(BehaviourLog().begin(), BehaviourLog().end(),
                         "entity:Activate " + std::to_string(mainId) + " " + std::to_string(mainId)),
              1)
        << "the world instance with the first sector's package twice";
    ASSERT_EQ(Counting::live, 3);
    ASSERT_NE(TextureOf("CraneAdvert")->handle, nullptr);
    EXPECT_EQ(TextureOf("CraneAdvert")->handle->GetPackageId(), dockId) << "its node's sector's package";
    EXPECT_EQ(TextureOf("LooseAdvert")->handle->GetPackageId(), mainId) << "no node: the first sector's";
    EXPECT_EQ(TextureOf("MainAdvert")->handle->GetPackageId(), mainId);
    EXPECT_EQ(world_->FindNamedObject(HashName("CraneAdvert"))->object->nodeWord,
              c.stage < 1 ? uint64_t(HashName("Crane")) : reinterpret_cast<uintptr_t>(crane))
        << "activation only looks the node up; stage 0 binds it";

    // Linking the first sector again takes nothing more.
    world_->OnSectorResource(main);
    EXPECT_EQ(Counting::live, 3);

    world_->DeactivateLinked();
    EXPECT_EQ(Counting::live, 0);
    EXPECT_EQ(TextureOf("MainAdvert")->handle, nullptr);
    EXPECT_EQ(crane->LifeFlags() & kNodeActivated, 0);
    EXPECT_EQ(quay->LifeFlags() & kNodeActivated, 0);
    EXPECT_EQ(std::count(BehaviourLog().begin(), BehaviourLog().end(), "entity:Deactivate"), 1);
    world_->referenceData = &world_->references;
}

INSTANTIATE_TEST_SUITE_P(Links, WorldActivationTest,
                         ::testing::Values(LinkCase{"one package before stage 1", false, 0},
                                           LinkCase{"sector packages before stage 1", true, 0},
                                           LinkCase{"sector packages at the link stage", true, 8}),
                         test_support::CaseNameFrom(&LinkCase::name));

} // namespace
