// faAddAnimationToProp through the real resource manager and package handler: the Asset's
// animation data becomes a dependency of the prop model's own, whose animations it then finds.

#include "engine/features/camera/camera_features.h"

#include <gtest/gtest.h>

#include <memory>

#include "../../resources/model_fixture.h"
#include "../engine_feature_fixture.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "engine/behaviours/prop_behaviour.h"
#include "platform/kernel/base/name_hash.h"

namespace model_tests {
namespace {

using feature_test::EngineAction;
using feature_test::FeatureWorld;
using feature_test::MakeEngineFeature;
using feature_test::NodeRef;

constexpr uint32_t kPropNode = 0x66000001;
constexpr uint32_t kActorNode = 0x66000002;

ModelDescription Animations(const char* name, std::vector<const char*> names)
{
    ModelDescription description;
    description.name = name;
    description.boxMin = {-1.0f, 0.0f, -1.0f, 1.0f};
    description.boxMax = {1.0f, 2.0f, 1.0f, 1.0f};
    for (const char* animation : names)
        description.animations.push_back({animation, 0, 1024, 1048576.0f, "", 0, 1});
    return description;
}

class PropAnimationData : public PackageModelTest {
protected:
    CQAnimDataResource* Data(const char* model, PackageRecord* record)
    {
        auto* data = new CQAnimDataResource(int32_t(record->id), model);
        EXPECT_EQ(CQResource::Register(data, int32_t(record->id), 0, 1, 0, 0), data);
        return data;
    }
};

TEST_F(PropAnimationData, TheAssetsDataBecomesADependencyOfThePropModelsData)
{
    loader_->files["anims"] = ModelPackage({Animations("hero_anims", {"idle"}), Animations("extra_anims", {"jump"})});
    PackageRecord* record = Request("anims");
    ASSERT_NE(record, nullptr);
    CQAnimDataResource* hero = Data("hero_anims", record);
    CQAnimDataResource* extra = Data("extra_anims", record);
    Pump();
    ASSERT_TRUE(hero->IsBound());
    ASSERT_TRUE(extra->IsBound());
    ASSERT_EQ(hero->FindAnimation(HashName("jump")), nullptr);

    FeatureWorld w;
    CQWorldNode* node = w.Node(kPropNode, {0, 0, 0, 1});
    auto* prop = new CQBehaviourProp(node);
    node->AddBehaviour(prop);
    auto* model = new CQAnimTreeActorInstance(0, "hero", 1, 0, 0);
    model->animData = hero;  // linked by hand: the model itself is never loaded here
    prop->model = model;

    std::unique_ptr<faAddAnimationToProp> add(
        MakeEngineFeature<faAddAnimationToProp>(EngineAction(kAddAnimationToPropHash)));
    add->params.prop = NodeRef(kPropNode);
    add->params.animData.handle = extra;
    w.Fire(add.get(), w.Node(kActorNode, {0, 0, 0, 1}));
    EXPECT_NE(hero->FindAnimation(HashName("jump")), nullptr);
    EXPECT_NE(hero->FindAnimation(HashName("idle")), nullptr);

    // A model not marked animated takes nothing.
    manager_->RemoveDependency(hero, extra);
    ASSERT_EQ(hero->FindAnimation(HashName("jump")), nullptr);
    model->options &= ~kOptAnimated;
    w.Fire(add.get(), w.Node(kActorNode, {0, 0, 0, 1}));
    EXPECT_EQ(hero->FindAnimation(HashName("jump")), nullptr);

    add->params.animData.handle = nullptr;  // the test's reference, not the action's
    prop->model = nullptr;
    model->animData = nullptr;
    delete model;
    hero->Release();
    extra->Release();
}

} // namespace
} // namespace model_tests
