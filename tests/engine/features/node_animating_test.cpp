// ffIsAnimating over the library's real actors: a prop node whose model instance is bound to
// actor data from the actor-data writer answers whether any of the actor's slots plays or
// blends, the default animation and slots that are not current included.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/animated_instances.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/features/node_query/node_query_features.h"
#include "engine/resources/resource_manager.h"
#include "engine_feature_fixture.h"
#include "maths/scalar.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/actor_data_writer.h"
#include "support/memory_system.h"

namespace {

using namespace test_support;
using feature_test::EngineFunction;
using feature_test::FeatureWorld;
using feature_test::MakeEngineFeature;
using feature_test::NodeRef;

constexpr uint32_t kAnimatedPropNode = 0x70000041;
constexpr uint32_t kOtherNode = 0x70000042;
constexpr int kNodes = 2;
constexpr int kLastFrame = 10;

ActorDataDesc SwayDesc()
{
    ActorDataDesc desc = ChainActorDesc(kNodes, kNodes);
    ActorAnimDesc sway;
    sway.name = "sway";
    sway.lastFrame = KeyTimeOfFrame(kLastFrame);
    for (int n = 0; n < kNodes; ++n) {
        desc.nodes[size_t(n)].flags = kDataNodePositionKeys;
        ActorChannelDesc keys;
        keys.positionTimes = {0, uint16_t(kLastFrame)};
        keys.positions = {{0, 0, 0}, {2, 0, 1}};
        sway.channelNodes.push_back(n);
        sway.channels.push_back(keys);
    }
    desc.anims = {sway};
    return desc;
}

// What happens to the prop's model before the test asks.
enum class Play { NotBound, Nothing, Once, OncePastItsEnd, Loop, LoopStopped, Blend, BlendStopped, NoModel };

struct AnimatingCase {
    const char* name;
    Play play;
    int steps;  // one frame each, after starting
    int expected;
};
void PrintTo(const AnimatingCase& c, std::ostream* os)
{
    *os << c.name;
}

class NodeAnimating : public testing::TestWithParam<AnimatingCase> {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        bkInitResources();
        bkSetLanguage(1);
        bRegisterActorResourceType();
        ASSERT_EQ(bInitActors(), 1);
        manager_ = new ResourceManager();
        g_resourceManager = manager_;
    }
    void TearDown() override
    {
        delete manager_;
        g_resourceManager = nullptr;
        bkReleaseAllResources();
        bkSetResourceFixup(kActrResourceType, nullptr);
        bkSetResourceRelease(kActrResourceType, nullptr);
        bkShutdownResources();
        bShutdownActors();
        bkRandomSeed = seed_;
    }
    // Registers the actor data under the name, as a package's fix-up leaves it.
    bool AddData(const char* name, const ActorDataDesc& desc)
    {
        std::vector<uint8_t> bytes = WriteActorData(desc);
        const uint32_t hash = HashName(name);
        bkResource* resource = bFixupActor(nullptr, nullptr, hash, nullptr, bytes.data(), uint32_t(bytes.size()));
        if (resource == nullptr)
            return false;
        resource->nameHash = hash;
        resource->typeIndex = uint8_t(kActrResourceType);
        resource->language = 0;
        bkAddResource(resource);
        return true;
    }
    static int Bind(CQActorInstance& instance)
    {
        const int result = instance.Fixup(nullptr);
        if (result != 0)
            instance.flags |= kResBound;
        return result;
    }

    ResourceManager* manager_ = nullptr;
    uint32_t seed_ = bkRandomSeed;
};

// The prop holds the instance only while the test asks: the instance is the test's own.
class ScopedPropModel {
public:
    ScopedPropModel(CQBehaviourProp* prop, CQActorInstance* model) : prop_(prop) { prop_->model = model; }
    ~ScopedPropModel() { prop_->model = nullptr; }

private:
    CQBehaviourProp* prop_;
};

TEST_P(NodeAnimating, AnswersWhetherAnySlotOfThePropsActorPlays)
{
    const AnimatingCase& c = GetParam();
    ASSERT_TRUE(AddData("swaying", SwayDesc()));
    CQActorInstance instance(0, "swaying", 2, 0, 0);
    if (c.play != Play::NotBound && c.play != Play::NoModel) {
        ASSERT_EQ(Bind(instance), 1);
        ASSERT_NE(instance.actor, nullptr);
    }
    ActorLibrary& library = GetActorLibrary();
    AnimationEntry entry{};
    if (instance.actor != nullptr) {
        ASSERT_TRUE(library.GetModelAnimation(instance.DrawnMesh(), 0, &entry));
        ASSERT_NE(entry.record, nullptr);
    }
    switch (c.play) {
    case Play::Once:
    case Play::OncePastItsEnd:
        ASSERT_EQ(library.PlayActorAnimation(instance.actor, 1, entry.record, 1.0f, -1.0f, 0.0f, 1, nullptr, nullptr),
                  1);
        break;
    case Play::Loop:
    case Play::LoopStopped:
        ASSERT_EQ(library.PlayActorAnimation(instance.actor, 1, entry.record, 1.0f, -1.0f, 0.0f, 17, nullptr, nullptr),
                  1);
        break;
    case Play::Blend:
    case Play::BlendStopped:
        ASSERT_EQ(library.PlayActorAnimation(instance.actor, 2, entry.record, 1.0f, -1.0f, 4.0f, 17, nullptr, nullptr),
                  1);
        break;
    default:
        break;
    }
    for (int i = 0; i < c.steps; ++i)
        library.AnimateActor(instance.actor, 1.0f);
    if (c.play == Play::LoopStopped || c.play == Play::BlendStopped)
        library.StopActorAnimations(instance.actor);

    FeatureWorld w;
    CQWorldNode* node = w.Node(kAnimatedPropNode, {0, 0, 0, 1});
    auto* prop = new CQBehaviourProp(node);
    node->AddBehaviour(prop);
    ScopedPropModel held(prop, c.play == Play::NoModel ? nullptr : &instance);
    std::unique_ptr<ffIsAnimating> test(MakeEngineFeature<ffIsAnimating>(EngineFunction(kIsAnimatingHash)));
    test->params.node = NodeRef(kAnimatedPropNode);
    EXPECT_EQ(w.Ask(test.get(), node), c.expected);
}

const AnimatingCase kAnimating[] = {
    {"ModelNotBoundHasNoActor", Play::NotBound, 0, 0},
    {"PropWithoutModel", Play::NoModel, 0, 0},
    {"NothingPlayed", Play::Nothing, 0, 0},
    {"OncePlaysFromItsStart", Play::Once, 0, 1},
    {"OnceStillPlayingBeforeItsEnd", Play::Once, kLastFrame - 2, 1},
    {"OnceEndedAfterItsLastFrame", Play::OncePastItsEnd, kLastFrame + 2, 0},
    {"LoopRunsOn", Play::Loop, 3 * kLastFrame, 1},
    {"LoopStopped", Play::LoopStopped, 3, 0},
    {"BlendIsPlayingToo", Play::Blend, 1, 1},
    {"BlendStopped", Play::BlendStopped, 1, 0},
};
INSTANTIATE_TEST_SUITE_P(Slots, NodeAnimating, testing::ValuesIn(kAnimating),
                         [](const testing::TestParamInfo<AnimatingCase>& info) { return std::string(info.param.name); });

// A node without a prop, and a reference that finds no node, answer 0 whatever plays elsewhere.
TEST(NodeAnimatingMissing, ANodeWithoutAPropOrNoNodeAnswersZero)
{
    FeatureWorld w;
    CQWorldNode* node = w.Node(kOtherNode, {0, 0, 0, 1});
    w.Behaviour(node, kBehaviourKindProp + 1, "not a prop");
    std::unique_ptr<ffIsAnimating> test(MakeEngineFeature<ffIsAnimating>(EngineFunction(kIsAnimatingHash)));
    test->params.node = NodeRef(kOtherNode);
    EXPECT_EQ(w.Ask(test.get(), node), 0);
    test->params.node = NodeRef(0x7000FFFF);
    EXPECT_EQ(w.Ask(test.get(), node), 0);
}

TEST(NodeAnimatingRecord, IsTheFunctionTableRecordOfItsNameWithOneNodeParameter)
{
    EXPECT_EQ(kIsAnimatingHash, HashName("ffIsAnimating"));
    const std::unique_ptr<CQFunctionActionParms> block = feature_test::BlockFromEngineRecord("ffIsAnimating", true);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(feature_test::ParameterTypes(block.get()).size(), 1u);
}

} // namespace
