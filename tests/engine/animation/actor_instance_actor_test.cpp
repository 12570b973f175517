// Model instances over the library's real actors: no stand-in is installed, so the engine's
// own actor library makes, poses, advances, updates and deletes the actors of actor data
// written by the actor-data writer.
#include "engine/animation/actor_instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../resources/model_placement.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/resources/resource_manager.h"
#include "maths/scalar.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/actor_data_writer.h"
#include "support/memory_system.h"

namespace {

using namespace test_support;

constexpr int kNodes = 3;
constexpr int kLastFrame = 10;

ActorDataDesc HeroDesc()
{
    ActorDataDesc desc = ChainActorDesc(kNodes, kNodes);
    ActorAnimDesc walk;
    walk.name = "walk";
    walk.lastFrame = KeyTimeOfFrame(kLastFrame);
    for (int n = 0; n < kNodes; ++n) {
        desc.nodes[size_t(n)].flags = kDataNodePositionKeys;
        ActorChannelDesc keys;
        keys.positionTimes = {0, uint16_t(kLastFrame)};
        keys.positions = {{0, 1, 0}, {4, 1, uint16_t(n)}};
        walk.channelNodes.push_back(n);
        walk.channels.push_back(keys);
    }
    desc.anims = {walk};
    return desc;
}

class RealActorModels : public ::testing::Test {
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
    // Registers actor data under a name, as a package's fix-up leaves it.
    ActorData* AddData(const std::string& name, const ActorDataDesc& desc)
    {
        std::vector<uint8_t> bytes = WriteActorData(desc);
        const uint32_t hash = HashName(name.c_str());
        bkResource* resource = bFixupActor(nullptr, nullptr, hash, nullptr, bytes.data(), uint32_t(bytes.size()));
        if (resource == nullptr)
            return nullptr;
        resource->nameHash = hash;
        resource->typeIndex = uint8_t(kActrResourceType);
        resource->language = 0;
        bkAddResource(resource);
        return bActorDataOf(resource);
    }
    static Actor* RealActor(CQActorInstance& instance) { return reinterpret_cast<Actor*>(instance.actor); }
    static int Bind(CQActorInstance& instance)
    {
        const int result = instance.Fixup(nullptr);
        if (result != 0)
            instance.flags |= kResBound;
        return result;
    }

    ResourceManager* manager_ = nullptr;
    // Preparing an actor's first frame draws on the shared random word.
    uint32_t seed_ = bkRandomSeed;
};

struct CreationCase {
    const char* name;
    uint32_t options;
    int16_t slots;
    bool scaled;
    bool palette;
    bool nodes;
};
void PrintTo(const CreationCase& c, std::ostream* out)
{
    *out << c.name;
}

class RealActorCreation : public RealActorModels, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(RealActorCreation, BindMakesTheActorTheInstanceAsksFor)
{
    const CreationCase& c = GetParam();
    ActorData* data = AddData("hero", HeroDesc());
    ASSERT_NE(data, nullptr);
    CQActorInstance instance(0, "hero", c.slots, 0, c.options);
    ASSERT_EQ(Bind(instance), 1);
    Actor* actor = RealActor(instance);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->data, data);
    EXPECT_EQ(actor->owner, &instance);
    EXPECT_EQ(actor->onScreen, 0);
    EXPECT_EQ(actor->slotCount, c.slots);
    EXPECT_EQ((actor->flags & kActorNoScale) == 0, c.scaled);
    EXPECT_EQ(actor->palette != nullptr, c.palette);
    EXPECT_EQ(actor->nodes != nullptr, c.nodes);
    if (c.slots > 0) {
        EXPECT_EQ(actor->constraintCapacity, 4) << "constraint room comes with the slots";
    }
    EXPECT_EQ(instance.DrawnMesh(), static_cast<const void*>(data));
    instance.Unload();
    EXPECT_EQ(instance.actor, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Options, RealActorCreation,
    ::testing::Values(CreationCase{"Plain", 0, 0, true, true, true},
                      CreationCase{"TwoSlots", 0, 2, true, true, true},
                      CreationCase{"NoScale", kOptActorNoScale, 1, false, true, true},
                      CreationCase{"NoPalette", kOptActorNoPalette, 1, true, false, true},
                      CreationCase{"NoNodes", kOptActorNoNodes, 1, true, true, false}),
    [](const ::testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.name); });

// The instance's transform and node update reach the actor: its node matrices are those of
// an actor of the same data placed and updated by hand.
TEST_F(RealActorModels, TransformAndPreparationPoseTheActorLikeTheLibraryDoes)
{
    ActorData* data = AddData("hero", HeroDesc());
    ASSERT_NE(data, nullptr);
    CQActorInstance instance(0, "hero", 1, 0, 0);
    model_tests::PlaceInstance(instance, 3.0f, 4.0f, 5.0f);
    ASSERT_EQ(Bind(instance), 1);
    Actor* actor = RealActor(instance);
    ASSERT_NE(actor, nullptr);
    instance.SyncTransform(1, 0);
    EXPECT_EQ(actor->world.m[3][0], 3.0f);
    EXPECT_EQ(actor->world.m[3][1], 4.0f);
    EXPECT_EQ(actor->world.m[3][2], 5.0f);
    EXPECT_EQ(instance.PrepareActor(1, 0), 1);

    Actor* reference = bCreateActor(nullptr, data, 1, 4, 0, 0);
    ASSERT_NE(reference, nullptr);
    reference->position = {3.0f, 4.0f, 5.0f, 1.0f};
    reference->orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    reference->scale = {1.0f, 1.0f, 1.0f, 1.0f};
    bUpdateActorMatrix(reference);
    bUpdateActorNodes(reference);
    for (int n = 0; n < kNodes; ++n)
        EXPECT_EQ(std::memcmp(&actor->nodes[n].model, &reference->nodes[n].model, sizeof(Matrix44)), 0) << n;
    bDeleteActor(reference);
}

struct EndLog {
    int calls = 0;
    int lastReason = -1;
};

void LogEnd(void* event, int32_t reason, int32_t, void* data)
{
    auto* log = static_cast<EndLog*>(data);
    ++log->calls;
    log->lastReason = event == nullptr ? reason : -2;
}

struct SlotCase {
    const char* name;
    int slotMode;      // 1 once, 17 looping
    int steps;         // one frame each
    bool stopAfter;
    int endCalls;
    int endReason;
    int activeAfter;
};
void PrintTo(const SlotCase& c, std::ostream* out)
{
    *out << c.name;
}

class RealActorSlots : public RealActorModels, public ::testing::WithParamInterface<SlotCase> {};

// An animation started through the library plays on a real slot: a single play ends once
// after its last frame, a loop runs on until it is stopped, and either tells its starter.
TEST_P(RealActorSlots, AnAnimationPlaysOnARealSlotAndReportsItsEnd)
{
    const SlotCase& c = GetParam();
    ActorData* data = AddData("hero", HeroDesc());
    ASSERT_NE(data, nullptr);
    CQActorInstance instance(0, "hero", 2, 0, 0);
    ASSERT_EQ(Bind(instance), 1);
    ASSERT_NE(instance.actor, nullptr);
    ActorLibrary& library = GetActorLibrary();
    AnimationEntry entry{};
    ASSERT_TRUE(library.GetModelAnimation(data, 0, &entry));
    EXPECT_EQ(entry.source, HashName("walk"));
    EndLog log;
    ASSERT_EQ(library.PlayActorAnimation(instance.actor, 1, entry.record, 1.0f, -1.0f, 0.0f, c.slotMode, LogEnd, &log),
              1);
    EXPECT_EQ(instance.HasActiveAnimation(), 1);
    for (int i = 0; i < c.steps; ++i)
        library.AnimateActor(instance.actor, 1.0f);
    if (c.stopAfter)
        library.StopActorAnimations(instance.actor);
    EXPECT_EQ(log.calls, c.endCalls);
    EXPECT_EQ(log.lastReason, c.endReason);
    EXPECT_EQ(instance.HasActiveAnimation(), c.activeAfter);
    // Freeing the actor with a slot still playing tells nobody.
    const int before = log.calls;
    instance.Unload();
    EXPECT_EQ(log.calls, before);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RealActorSlots,
    ::testing::Values(SlotCase{"OnceEndsAfterItsLastFrame", 1, kLastFrame + 2, false, 1, 0, 0},
                      SlotCase{"OnceStillPlayingBeforeIt", 1, kLastFrame - 2, false, 0, -1, 1},
                      SlotCase{"LoopRunsOn", 17, 3 * kLastFrame, false, 0, -1, 1},
                      SlotCase{"LoopStoppedTellsItsStarter", 17, 3 * kLastFrame, true, 1, 1, 0}),
    [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

} // namespace
