// Animation data and anim tree resources: the search of the data before its dependencies,
// variants picked by index or at random, and the counts and bounds that follow the binding
// of dependencies.

#include "../resources/model_fixture.h"

#include <set>

#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "platform/kernel/base/name_hash.h"

namespace model_tests {
namespace {

ModelDescription HeroAnimations()
{
    ModelDescription description;
    description.name = "hero_anims";
    description.boxMin = {-1.0f, 0.0f, -1.0f, 1.0f};
    description.boxMax = {1.0f, 2.0f, 1.0f, 1.0f};
    description.animations = {{"idle", 0, 1024, 1048576.0f, "", 0, 1},
                       {"walk_a", 0, 2048, 1048576.0f, "walk", 0, 3},
                       {"walk_b", 0, 2048, 1048576.0f, "walk", 1, 0},
                       {"walk_c", 0, 2048, 1048576.0f, "walk", 2, 0}};
    return description;
}

ModelDescription ExtraAnimations()
{
    ModelDescription description;
    description.name = "extra_anims";
    description.boxMin = {-5.0f, 0.0f, -1.0f, 1.0f};
    description.boxMax = {1.0f, 2.0f, 3.0f, 1.0f};
    description.animations = {{"idle", 0, 512, 1048576.0f, "", 0, 1}, {"jump", 0, 4096, 1048576.0f, "", 0, 1}};
    return description;
}

const void* RecordOf(const char* model, int index)
{
    const auto* data =
        reinterpret_cast<const TestModel*>(bkFindResource(HashName(model), kResourceTypeActor, 0));
    return data != nullptr ? data->animations[index].record : nullptr;
}

class AnimDataTest : public PackageModelTest {
protected:
    // Animation data of a model in a package, registered for that package.
    CQAnimDataResource* Data(const char* model, PackageRecord* record)
    {
        auto* data = new CQAnimDataResource(int32_t(record->id), model);
        EXPECT_EQ(CQResource::Register(data, int32_t(record->id), 0, 1, 0, 0), data);
        return data;
    }
};

TEST_F(AnimDataTest, TheDataIsSearchedBeforeItsDependencies)
{
    loader_->files["anims"] = ModelPackage({HeroAnimations(), ExtraAnimations()});
    PackageRecord* record = Request("anims");
    ASSERT_NE(record, nullptr);
    CQAnimDataResource* hero = Data("hero_anims", record);
    CQAnimDataResource* extra = Data("extra_anims", record);
    ASSERT_EQ(manager_->AddDependency(hero, extra, 1), 1);
    Pump();
    ASSERT_TRUE(hero->IsBound());
    ASSERT_TRUE(extra->IsBound());
    EXPECT_EQ(hero->animationCount, 6u);

    EXPECT_EQ(hero->FindAnimation(HashName("idle")), RecordOf("hero_anims", 0));
    EXPECT_EQ(hero->FindAnimation(HashName("jump")), RecordOf("extra_anims", 1));
    EXPECT_EQ(hero->FindAnimation(HashName("swim")), nullptr);
    AnimationEntry entry{};
    ASSERT_NE(hero->FindAnimation(HashName("jump"), &entry), nullptr);
    EXPECT_EQ(entry.lastFrame, 4096);
    hero->Release();
    extra->Release();
}

TEST_F(AnimDataTest, ANegativeVariantIndexPicksAtRandomAndAnIndexBeyondTheGroupNone)
{
    loader_->files["anims"] = ModelPackage({HeroAnimations()});
    PackageRecord* record = Request("anims");
    ASSERT_NE(record, nullptr);
    CQAnimDataResource* hero = Data("hero_anims", record);
    Pump();
    ASSERT_TRUE(hero->IsBound());
    const uint32_t walk = HashName("walk");

    bkRandomSeed = 99;
    uint32_t model = 99;
    std::set<const void*> seen;
    for (int i = 0; i < 30; ++i) {
        model = model * 214013u + 2531011u;
        const int pick = int(((model >> 16) & 0x7fff) % 3);
        const void* found = hero->FindAnimationVariant(walk, -1);
        EXPECT_EQ(found, RecordOf("hero_anims", 1 + pick)) << i;
        seen.insert(found);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(hero->FindAnimationVariant(walk, 1), RecordOf("hero_anims", 2));
    EXPECT_EQ(hero->FindAnimationVariant(walk, 3), nullptr);
    // An animation that is no group is found by the plain search.
    EXPECT_EQ(hero->FindAnimationVariant(HashName("idle"), 2), RecordOf("hero_anims", 0));
    hero->Release();
}

TEST_F(AnimDataTest, BindingADependencyRaisesTheCountAndTheBoundsOfTheInstancesThatUseIt)
{
    ModelDescription hero;
    hero.name = "hero";
    hero.nodes = {"hips", "head"};
    hero.boxMin = {-0.5f, 0.0f, -0.5f, 1.0f};
    hero.boxMax = {0.5f, 1.5f, 0.5f, 1.0f};
    loader_->files["level"] = ModelPackage({hero, HeroAnimations()});
    loader_->files["more"] = ModelPackage({ExtraAnimations()});
    PackageRecord* level = handler_->FindOrCreatePackage("level", 1);
    PackageRecord* more = handler_->FindOrCreatePackage("more", 1);
    CQAnimDataResource* heroAnims = Data("hero_anims", level);
    CQAnimDataResource* extra = Data("extra_anims", more);
    auto* instance = new CQAnimTreeActorInstance(0, "hero", 1, 0, 0);
    ASSERT_EQ(CQResource::Register(instance, kAnyPackage, 0, 4, 0, 0), instance);
    instance->SetAnimData(heroAnims);
    ASSERT_NE(Request("level"), nullptr);
    ASSERT_NE(Request("more"), nullptr);
    Pump();
    ASSERT_TRUE(instance->IsBound());
    ASSERT_TRUE(extra->IsBound());
    ASSERT_NE(instance->actor, nullptr);
    const test_support::FakeActor* actor = test_support::RecordingActorLibrary::Of(instance->actor);
    // The model's box grown by the animation data's.
    EXPECT_EQ(heroAnims->animationCount, 4u);
    EXPECT_EQ(actor->boxMin.x, -1.0f);
    EXPECT_EQ(actor->boxMax.y, 2.0f);
    EXPECT_EQ(actor->boxMax.z, 1.0f);

    // A second animation-data resource, bound, becomes a dependency.
    ASSERT_EQ(manager_->AddDependency(heroAnims, extra, 0), 1);
    EXPECT_EQ(heroAnims->animationCount, 6u);
    EXPECT_EQ(actor->boxMin.x, -5.0f);
    EXPECT_EQ(actor->boxMax.z, 3.0f);
    EXPECT_EQ(actor->boxMin.w, 1.0f);
    EXPECT_EQ(heroAnims->FindAnimation(HashName("jump")), RecordOf("extra_anims", 1));

    // Its package goes: the count and the box shrink, and the slots playing it are freed.
    ASSERT_NE(handler_->RequestPackage("more", 0, nullptr, 1, 0, nullptr), nullptr);
    EXPECT_FALSE(extra->IsBound());
    EXPECT_TRUE(heroAnims->IsBound());
    EXPECT_EQ(heroAnims->animationCount, 4u);
    EXPECT_EQ(actor->boxMin.x, -1.0f);
    EXPECT_EQ(actor->boxMax.z, 1.0f);
    EXPECT_EQ(actors_.Calls("FreeActorSlotsOf"), (std::vector<std::string>{"FreeActorSlotsOf(extra_anims)"}));
    instance->Release();
    heroAnims->Release();
    extra->Release();
}

TEST_F(AnimDataTest, HandlesAreNamedAnimdataUntilTheirHashAndAMissingModelLeavesThemUnbound)
{
    CQAnimDataResource byHash(0, HashName("hero_anims"));
    EXPECT_EQ(byHash.nameHash, HashName("hero_anims"));
    EXPECT_EQ(byHash.type, kResourceTypeAnimData);
    EXPECT_NE(byHash.flags & kResRunTime, 0u);
    CQAnimDataResource unnamed(0, 0u);
    EXPECT_EQ(unnamed.nameHash, 0u);
    CQAnimDataResource byName(0, "hero_anims");
    EXPECT_EQ(byName.nameHash, HashName("hero_anims"));

    EXPECT_EQ(byName.Fixup(nullptr), 0);
    EXPECT_EQ(byName.FindAnimation(HashName("idle")), nullptr);
    EXPECT_EQ(byName.FindAnimationVariant(HashName("walk"), -1), nullptr);
}

TEST_F(AnimDataTest, AnAnimTreeBindsTheTreeOfItsName)
{
    test_support::PackageWriter writer;
    writer.Add("gait", "ANMT", test_support::Bytes(16, 1));
    loader_->files["trees"] = writer.Build();
    auto* tree = new CQAnimTreeResource(0, HashName("gait"));
    auto* missing = new CQAnimTreeResource(0, HashName("trot"));
    ASSERT_EQ(CQResource::Register(tree, kAnyPackage, 0, 4, 0, 0), tree);
    ASSERT_EQ(CQResource::Register(missing, kAnyPackage, 0, 4, 0, 0), missing);
    ASSERT_NE(Request("trees"), nullptr);
    Pump();
    EXPECT_TRUE(tree->IsBound());
    EXPECT_EQ(tree->GetData(), bkFindResource(HashName("gait"), kResourceTypeAnimTree, 0));
    EXPECT_FALSE(missing->IsBound());
    EXPECT_EQ(missing->GetData(), nullptr);
    tree->Release();
    missing->Release();
}

} // namespace
} // namespace model_tests
