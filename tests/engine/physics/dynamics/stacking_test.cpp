// Standard stacking scenes through the whole step: boxes solved by the constraint passes of a
// rigid-body world, island sleep, and the bits of a run compared within and across processes.

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/constraint_passes.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/record_in_process.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::P;

constexpr float kStackStep = 1.0f / 120.0f;
// Units a metre: boxes of a metre are 100 units, so the contact cache's shallow depth (0.1) and
// the impulse pass's correction depth (2.0) are small beside them.
constexpr float kScale = 100.0f;
constexpr float kHalf = 25.0f;
// The rigid-body world type: contacts and joints in the force and impulse passes.
constexpr int32_t kRigidWorldType = 4;
constexpr float kSettleSeconds = 10.0f;
constexpr int kStackSubsteps = 600;
const char kStackRecordVariable[] = "WENDRAL_PYRAMID_RECORD";

class Stacking : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        // Setting a world's parameters sets the joints' shared scale too; later tests expect theirs.
        jointScale = simSharedJointScale();
        ASSERT_EQ(simCreateWorld(&world, 256, 0, nullptr, 0, 0, 0, 0, 200, 0), &world);
        simWorldSetParameters(&world, kRigidWorldType, kScale, 0.0f, 0.0f, kStackStep);
    }
    void TearDown() override
    {
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            simWorldRemoveActor(&world, *it);
        added.clear();
        boxes.clear();
        simDestroyWorld(&world);
        simSetSharedJointScale(jointScale);
        BodyTest::TearDown();
    }
    float jointScale = 0.0f;
    SimActor* Add(CollShape* shape, uint32_t flags, const Vector3& at)
    {
        SimActor* body = Body(shape, flags, at);
        if (body == nullptr)
            return nullptr;
        simWorldAddActor(&world, body, kCollNullNode);
        added.push_back(body);
        return body;
    }
    void Floor() { ASSERT_NE(Add(Box(40.0f * kHalf, 2.0f * kHalf, 40.0f * kHalf, 0.0f), 0, P(0, -2.0f * kHalf, 0)), nullptr); }
    void Crate(float x, float y)
    {
        SimActor* box = Add(Box(kHalf, kHalf, kHalf, 1.0f), kSimActorDynamic | kSimActorRestTest, P(x, y, 0));
        ASSERT_NE(box, nullptr);
        boxes.push_back(box);
    }
    // Ten boxes one on another.
    void Stack()
    {
        Floor();
        for (int i = 0; i < 10; ++i)
            Crate(0.0f, kHalf + 2.0f * kHalf * float(i));
    }
    // The world made again with a solve that takes at most the given number of rows.
    void RemakeWorldWithSolveRows(int32_t rows)
    {
        simDestroyWorld(&world);
        world = SimWorld{};
        ASSERT_EQ(simCreateWorld(&world, 256, 0, nullptr, 0, 0, 0, 0, rows, 0), &world);
        simWorldSetParameters(&world, kRigidWorldType, kScale, 0.0f, 0.0f, kStackStep);
    }
    // Five layers of 5, 4, 3, 2 and 1 boxes, each on the gap of two below, a little apart.
    void Pyramid()
    {
        Floor();
        constexpr float kGap = 0.04f * kHalf;
        for (int layer = 0; layer < 5; ++layer) {
            const int count = 5 - layer;
            for (int i = 0; i < count; ++i) {
                const float x = (float(i) - 0.5f * float(count - 1)) * (2.0f * kHalf + kGap);
                Crate(x, kHalf + 2.0f * kHalf * float(layer));
            }
        }
    }
    // Seconds until every box sleeps (a negative value when they never all did).
    float Settle(uint32_t options)
    {
        const int steps = int(kSettleSeconds / kStackStep);
        for (int s = 0; s < steps; ++s) {
            simWorldUpdate(&world, kStackStep, kSimUpdateKeepFlags, options);
            bool all = true;
            for (const SimActor* box : boxes)
                all = all && (box->state & kSimStateAsleep);
            if (all)
                return float(s + 1) * kStackStep;
        }
        return -1.0f;
    }
    // Poses, velocities and the contacts' stored values, for comparing runs bit for bit.
    std::vector<uint8_t> Record() const
    {
        std::vector<uint8_t> out;
        auto put = [&out](const void* data, size_t size) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            out.insert(out.end(), bytes, bytes + size);
        };
        for (const SimActor* box : boxes) {
            put(&box->position, 12);
            put(&box->orientation, 16);
            put(&box->velocity, 12);
            put(&box->angularVelocity, 12);
            put(&box->state, 4);
        }
        put(&world.contactCount, 4);
        for (int32_t i = 0; i <= world.highestContact; ++i) {
            const SimContact& c = world.contactCache[i];
            if (!(c.flags & 0x1))
                continue;
            put(&i, 4);
            put(&c.storedForce[0], 8);
            put(&c.storedImpulse[0], 8);
            put(&c.contact.point, 12);
            put(&c.contact.depth, 4);
        }
        return out;
    }
    std::vector<uint8_t> RunPyramid()
    {
        Pyramid();
        for (int s = 0; s < kStackSubsteps; ++s)
            simWorldUpdate(&world, kStackStep, kSimUpdateKeepFlags, kSimOptionWarmStart);
        return Record();
    }

    SimWorld world{};
    std::vector<SimActor*> added;
    std::vector<SimActor*> boxes;
};

struct SceneCase {
    const char* name;
    uint32_t options;
};
void PrintTo(const SceneCase& c, std::ostream* os)
{
    *os << c.name;
}

class StackingScenes : public Stacking, public ::testing::WithParamInterface<SceneCase> {};

// Every box a stack stands on holds it by the four corners of its top face, and the impulse pass
// stops each box's fall; with nothing left moving the stack sleeps as one.
TEST_P(StackingScenes, ATenBoxStackStandsAndFallsAsleep)
{
    Stack();
    const float asleep = Settle(GetParam().options);
    const SimActor* top = boxes.back();
    EXPECT_NEAR(top->position.x, 0.0f, 0.2f * kHalf);
    EXPECT_NEAR(top->position.z, 0.0f, 0.2f * kHalf);
    EXPECT_NEAR(top->position.y, kHalf * 19.0f, 0.2f * kHalf);
    EXPECT_GT(asleep, 0.0f) << "every box asleep within " << kSettleSeconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Options, StackingScenes,
                         ::testing::Values(SceneCase{"Direct", 0}, SceneCase{"WarmStart", kSimOptionWarmStart},
                                           SceneCase{"Iterative", kSimOptionIterative},
                                           SceneCase{"WarmStartIterative", kSimOptionWarmStart | kSimOptionIterative}),
                         test_support::CaseNameFrom(&SceneCase::name));

class PyramidScenes : public Stacking, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(PyramidScenes, AFiveLayerPyramidStandsAndFallsAsleep)
{
    Pyramid();
    const float asleep = Settle(GetParam().options);
    const SimActor* top = boxes.back();
    EXPECT_NEAR(top->position.x, 0.0f, 0.2f * kHalf);
    EXPECT_NEAR(top->position.y, kHalf * 9.0f, 0.2f * kHalf);
    EXPECT_GT(asleep, 0.0f) << "every box asleep within " << kSettleSeconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Options, PyramidScenes,
                         ::testing::Values(SceneCase{"Direct", 0}, SceneCase{"WarmStart", kSimOptionWarmStart},
                                           SceneCase{"Iterative", kSimOptionIterative},
                                           SceneCase{"WarmStartIterative", kSimOptionWarmStart | kSimOptionIterative}),
                         test_support::CaseNameFrom(&SceneCase::name));

// The five-layer pyramid in worlds whose solve takes fewer rows than its one island has: the
// island is solved in blocks of rows, swept in turn. Before, the rows beyond the first block were
// dropped and the pyramid came apart.
struct BlockCase {
    const char* name;
    int32_t rows;
    uint32_t options;
};
void PrintTo(const BlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlockedPyramids : public Stacking, public ::testing::WithParamInterface<BlockCase> {
protected:
    void SetUp() override
    {
        Stacking::SetUp();
        RemakeWorldWithSolveRows(GetParam().rows);
    }
};

TEST_P(BlockedPyramids, APyramidWithMoreRowsThanTheSolveStandsAndFallsAsleep)
{
    Pyramid();
    ASSERT_EQ(world.solverRows, GetParam().rows);
    std::vector<float> start;
    for (const SimActor* box : boxes)
        start.push_back(box->position.y);
    const int steps = int(kSettleSeconds / kStackStep);
    int asleepAt = -1;
    int32_t mostContacts = 0;
    float mostRise = -1e9f;
    for (int s = 0; s < steps && asleepAt < 0; ++s) {
        simWorldUpdate(&world, kStackStep, kSimUpdateKeepFlags, GetParam().options);
        mostContacts = std::max(mostContacts, world.contactCount);
        bool all = true;
        for (size_t i = 0; i < boxes.size(); ++i) {
            mostRise = std::fmax(mostRise, boxes[i]->position.y - start[i]);
            all = all && (boxes[i]->state & kSimStateAsleep);
        }
        if (all)
            asleepAt = s + 1;
    }
    // One contact is one row: the island touching everything needs more than a solve takes.
    EXPECT_GT(mostContacts, 2 * GetParam().rows);
    EXPECT_LT(mostRise, 0.02f * kHalf) << "no box rises above where it started";
    EXPECT_GT(asleepAt, 0) << "every box asleep within " << steps << " steps";
    const SimActor* top = boxes.back();
    EXPECT_NEAR(top->position.x, 0.0f, 0.2f * kHalf);
    EXPECT_NEAR(top->position.y, kHalf * 9.0f, 0.2f * kHalf);
}

INSTANTIATE_TEST_SUITE_P(Options, BlockedPyramids,
                         ::testing::Values(BlockCase{"Direct24", 24, 0}, BlockCase{"WarmStart24", 24, kSimOptionWarmStart},
                                           BlockCase{"Iterative24", 24, kSimOptionIterative},
                                           BlockCase{"Direct8", 8, 0}),
                         test_support::CaseNameFrom(&BlockCase::name));

// The rows each call of the impulse pass built in the last recorded step: the contacts of its
// rows, in order, and the largest call.
std::vector<const SimContact*> g_stackingBlockContacts;
int32_t g_stackingLargestBlock = 0;

void RecordStackingBlock(SimWorld* world, int32_t n)
{
    g_stackingLargestBlock = std::max(g_stackingLargestBlock, n);
    const SimPassRow* sources = simPassRowSources();
    for (int32_t i = 0; i < n; ++i)
        g_stackingBlockContacts.push_back(sources[i].contact);
    simBuiltInPassCallbacks().build[kSimImpulsePass](world, n);
}

// The five-layer pyramid's island (over 40 contacts) in a world whose solve takes more rows
// than a block but fewer than the island (solved in blocks, swept in turn), and in one whose
// solve takes the whole island (solved in one call however many blocks it would fill).
struct BlockRowsCase {
    const char* name;
    int32_t rows;
    bool blocked;
};
void PrintTo(const BlockRowsCase& c, std::ostream* os)
{
    *os << c.name;
}

class IslandBlocks : public Stacking, public ::testing::WithParamInterface<BlockRowsCase> {
protected:
    void SetUp() override
    {
        Stacking::SetUp();
        RemakeWorldWithSolveRows(GetParam().rows);
    }
};

TEST_P(IslandBlocks, EachSweepBuildsEveryContactOfTheIslandOnce)
{
    Pyramid();
    SimPassCallbacks recording = simBuiltInPassCallbacks();
    recording.build[kSimImpulsePass] = RecordStackingBlock;
    const SimPassCallbacks* previous = simSetPassCallbacks(&recording);
    // The first step whose island fills more than a block, as the boxes settle onto one another.
    std::vector<const SimContact*> distinct;
    for (int step = 0; step < 120 && int32_t(distinct.size()) <= kSimPassBlockRows; ++step) {
        g_stackingBlockContacts.clear();
        g_stackingLargestBlock = 0;
        simWorldUpdate(&world, kStackStep, kSimUpdateKeepFlags, 0);
        distinct = g_stackingBlockContacts;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    }
    simSetPassCallbacks(previous);
    ASSERT_GT(int32_t(distinct.size()), kSimPassBlockRows) << "the island fills more than one block";
    ASSERT_NE(distinct.front(), nullptr) << "every row is a contact's";
    // Every contact is built as often as every other: once a sweep of each run of the passes.
    const auto times = std::count(g_stackingBlockContacts.begin(), g_stackingBlockContacts.end(), distinct.front());
    for (const SimContact* c : distinct)
        EXPECT_EQ(std::count(g_stackingBlockContacts.begin(), g_stackingBlockContacts.end(), c), times);
    if (GetParam().blocked) {
        EXPECT_GT(int32_t(distinct.size()), GetParam().rows);
        EXPECT_LE(g_stackingLargestBlock, kSimPassBlockRows);
        EXPECT_EQ(times % kSimPassBlockSweeps, 0) << times;
    } else {
        EXPECT_EQ(g_stackingLargestBlock, int32_t(distinct.size())) << "the whole island in one call";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, IslandBlocks,
                         ::testing::Values(BlockRowsCase{"SolveBeyondABlockBelowTheIsland", 40, true},
                                           BlockRowsCase{"SolveTakingTheIsland", 200, false}),
                         test_support::CaseNameFrom(&BlockRowsCase::name));

// A box held on the floor by the impulse pass: the velocity integration records gravity as its
// acceleration, and the pass takes the velocity that gravity gave back, 980 units/s² over the
// pass. What the rest test reads is what the box does: nothing, so it comes to rest and sleeps.
TEST_F(Stacking, ABoxHeldOnTheFloorByTheImpulsePassHasNoAccelerationAndSleeps)
{
    Floor();
    Crate(0.0f, kHalf);
    const float asleep = Settle(0);
    const SimActor* box = boxes.back();
    EXPECT_GT(asleep, 0.0f) << "asleep within " << kSettleSeconds << " s";
    EXPECT_LT(asleep, 1.0f);
    const float g = 9.8f * kScale;
    EXPECT_LT(std::fabs(box->acceleration.y), 0.001f * g) << "gravity alone would read " << -g;
    EXPECT_NEAR(box->position.y, kHalf, 1.0f);
}

// Three sweeps of the iterative solve leave part of a landing box's closing speed; the
// complementarity solve must start from that remainder. Started from none, the landing of the
// upper box was answered unevenly over its four corners, and both boxes began to turn.
TEST_F(Stacking, ABoxLandingOnAnotherWithTheIterativeSolveDoesNotTurnEither)
{
    Floor();
    Crate(0.0f, kHalf);
    Crate(0.0f, 3.0f * kHalf);
    float most = 0.0f;
    for (int s = 0; s < 60; ++s) {
        simWorldUpdate(&world, kStackStep, kSimUpdateKeepFlags, kSimOptionIterative);
        for (const SimActor* box : boxes) {
            const Vector3& w = box->angularVelocity;
            most = std::fmax(most, std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z));
        }
    }
    // Every contact of the pair is alike: nothing may turn them beyond rounding.
    EXPECT_LT(most, 1e-3f);
    EXPECT_NEAR(boxes.back()->position.y, 3.0f * kHalf, 1.0f);
    EXPECT_NEAR(boxes.back()->position.x, 0.0f, 0.01f);
}

TEST_F(Stacking, APyramidSteppedTwiceGivesTheSameBits)
{
    const std::vector<uint8_t> first = RunPyramid();
    // The boxes moved: the record is not that of a scene left where it was made. (The top box
    // settles some 0.7 units lower; it sank more while rows of the faces' corners were held out.)
    EXPECT_LT(boxes.back()->position.y, kHalf * 9.0f - 0.25f);
    TearDown();
    SetUp();
    const std::vector<uint8_t> second = RunPyramid();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "first difference at byte " << test_support::FirstDifference(first, second);
}

TEST_F(Stacking, APyramidSteppedInAnotherProcessGivesTheSameBits)
{
    const std::vector<uint8_t> here = RunPyramid();
    test_support::ExpectSameRecordFromAnotherProcess(
        here, "engine_tests.exe", "Stacking.DISABLED_WritesThePyramidForAnotherProcess", kStackRecordVariable);
}

// Run only by the test above, in its own process.
TEST_F(Stacking, DISABLED_WritesThePyramidForAnotherProcess)
{
    test_support::WriteRecordForAnotherProcess(kStackRecordVariable, RunPyramid());
}

} // namespace
