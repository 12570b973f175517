// Four ragdolls of 15 parts and 14 ball joints fall onto a floor in a real world for 600
// substeps, their poses written back into their actors by the job "Simulation Update Actors
// From Systems" after every update: the parts and the actors' nodes come out bit for bit the
// same on the task-pool workers, on the inline path and in another process.

#include "engine/animation/actor.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/ragdoll_drive.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "engine/physics/world/system_sync.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"

#include "../../animation/actor_fixture.h"
#include "support/actor_data_writer.h"
#include "support/contact_probe.h"
#include "support/raw_bytes.h"
#include "support/record_in_process.h"
#include "support/sim_bodies.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::P;
using test_support::PutBytes;

constexpr int kRagdolls = 4;
constexpr int kParts = 15;
constexpr int kFrames = 300;  // 600 substeps of 1/120 s
constexpr float kRagdollFrame = 1.0f / 60.0f;
const char kRecordVariable[] = "WENDRAL_RAGDOLL_RECORD";
constexpr float kSpacing = 0.5f;
constexpr int32_t kSolverRows = 200;
constexpr int32_t kJointForceWorld = 0;  // joints held by the joint force pass

std::vector<std::string> g_jobNames;

void CountingSubmit(const char* name, int pool, int, SimSystemRecord** systems, int32_t count, TaskJobFunction job,
                    uintptr_t value1, uintptr_t value2)
{
    g_jobNames.push_back(name);
    bkSubmitTask(pool, systems, count, int(sizeof(SimSystemRecord*)), job, value1, value2, 1, nullptr);
}

class RagdollRun : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        previousSubmit_ = simSetSystemJobSubmit(CountingSubmit);
        g_jobNames.clear();
        data_ = std::make_unique<animation_test::FixedActorData>(test_support::ChainActorDesc(kParts, 0));
        ASSERT_NE(data_->get(), nullptr);
    }
    void TearDown() override
    {
        Clear();
        data_.reset();
        simSetSystemJobSubmit(previousSubmit_);
        g_jobNames.clear();
        BodyTest::TearDown();
    }
    ~RagdollRun() override { StopTasks(); }

    void Clear()
    {
        if (!built_)
            return;
        for (SimJointRecord* joint : joints_)
            simDestroyJoint(joint);
        joints_.clear();
        for (auto& system : systems_) {
            system->ring.prev->next = system->ring.next;
            system->ring.next->prev = system->ring.prev;
        }
        world_.systemCount = 0;
        for (SimActor* body : bodies_) {
            simActorSetSystem(body, nullptr);
            Destroy(body);
        }
        bodies_.clear();
        systems_.clear();
        partArrays_.clear();
        jointArrays_.clear();
        for (Actor* actor : actors_)
            bDeleteActor(actor);
        actors_.clear();
        simDestroyWorld(&world_);
        built_ = false;
    }

    void Build()
    {
        ASSERT_EQ(simCreateWorld(&world_, 512, 0, nullptr, 0, 0, 0, 0, kSolverRows, 0), &world_);
        built_ = true;
        simWorldSetParameters(&world_, kJointForceWorld, 1.0f, 0.0f, 0.0f, kRagdollFrame * 0.5f);
        SimActor* floor = Body(Box(40.0f, 0.5f, 40.0f, 0.0f), 0, P(0, -0.5f, 0));
        simWorldAddActor(&world_, floor, kCollNullNode);
        bodies_.push_back(floor);
        for (int r = 0; r < kRagdolls; ++r) {
            Actor* actor = bCreateActor(nullptr, data_->get(), 1, 0, 0, 0);
            ASSERT_NE(actor, nullptr);
            actor->position = P(0, 0, 0);
            actor->orientation = {0, 0, 0, 1};
            actor->scale = {1, 1, 1, 1};
            bUpdateActorMatrix(actor);
            actors_.push_back(actor);
            systems_.push_back(std::make_unique<SimSystemRecord>());
            SimSystemRecord* s = systems_.back().get();
            s->kind = kSimSystemRagdoll;
            s->flags = kSimSystemParts;
            s->mode = kSimSystemModeRagdoll;
            s->node = kCollNullNode;
            s->groupNodes[0] = kCollNullNode;
            s->groupNodes[1] = kCollNullNode;
            s->scale = s->driveStrength = s->massScale = 1.0f;
            s->followStrength = -1.0f;
            s->partFrameOffset = P(0, 0, 0);
            s->actor = actor;
            s->world = &world_;
            partArrays_.emplace_back();
            jointArrays_.emplace_back();
            // A chain laid out along +x four units up, so that it swings down; ball joints halfway
            // between centres. Each ragdoll hangs in a plane of its own, the next one starting
            // lower and further along.
            const Vector3 start = P(-4.0f + 0.5f * float(r), 4.0f - 0.3f * float(r), 1.5f * float(r));
            const Vector3 towardsLast = P(-0.5f * kSpacing, 0, 0);
            const Vector3 towardsNext = P(0.5f * kSpacing, 0, 0);
            for (int i = 0; i < kParts; ++i) {
                const Vector3 at = P(start.x + kSpacing * float(i), start.y, start.z);
                SimActor* part = Body(Sphere(0.1f, 1.0f), kSimActorDynamic, at);
                ASSERT_NE(part, nullptr);
                SimActor* parent = i > 0 ? partArrays_.back()[size_t(i) - 1] : nullptr;
                const uint32_t link = kSimLinkDrivesActor | (i == 0 ? kSimLinkReference : 0u);
                ASSERT_EQ(simActorSetAnimLink(part, actor, link, &actor->nodes[i], nullptr, parent, nullptr), 1);
                simActorSetSystem(part, s);
                simWorldAddActor(&world_, part, kCollNullNode);
                bodies_.push_back(part);
                partArrays_.back().push_back(part);
                if (parent != nullptr) {
                    SimJoint* joint = simCreateJoint(nullptr, parent, part, &towardsNext, &towardsLast,
                                                     kSimJointEnabled | kSimJointWritesAnimation, 0, nullptr,
                                                     nullptr);
                    ASSERT_NE(joint, nullptr);
                    simWorldAddJoint(&world_, joint, 0);
                    joints_.push_back(joint);
                    jointArrays_.back().push_back(joint);
                }
            }
            s->bodies = partArrays_.back().data();
            s->bodyCount = kParts;
            s->joints = jointArrays_.back().data();
            s->jointCount = kParts - 1;
            SimRingLink* sentinel = world_.systemRing;
            s->ring.next = sentinel->next;
            s->ring.prev = sentinel;
            sentinel->next->prev = &s->ring;
            sentinel->next = &s->ring;
            ++world_.systemCount;
        }
    }

    std::vector<uint8_t> Run()
    {
        Clear();
        Build();
        for (int f = 0; f < kFrames; ++f)
            simWorldUpdate(&world_, kRagdollFrame, kSimUpdateKeepFlags, 0);
        std::vector<uint8_t> out;
        for (const auto& parts : partArrays_)
            for (const SimActor* part : parts) {
                PutBytes(&out, &part->position, sizeof part->position);
                PutBytes(&out, &part->orientation, sizeof part->orientation);
                PutBytes(&out, &part->velocity, sizeof part->velocity);
                PutBytes(&out, &part->angularVelocity, sizeof part->angularVelocity);
            }
        for (const Actor* actor : actors_)
            for (int i = 0; i < kParts; ++i) {
                PutBytes(&out, &actor->nodes[i].position, sizeof(Vector3));
                PutBytes(&out, &actor->nodes[i].orientation, sizeof(Quaternion));
            }
        return out;
    }

    void StartTasks()
    {
        ASSERT_EQ(bkInitThreads(), 1);
        ASSERT_EQ(bkInitTasks(256, 64, 7), 1);
        tasks_ = true;
        for (int pool = 0; pool <= kTaskJobCount; ++pool)
            ASSERT_EQ(bkCreateTaskPool(pool, 2), 1);
        bkUpdateWorkers(bkGetWorkerManager());
    }
    void StopTasks()
    {
        if (!tasks_)
            return;
        test_support::RunBounded([] {
            bkShutdownTasks();
            bkShutdownThreads();
        });
        tasks_ = false;
    }

    SimWorld world_{};
    bool built_ = false;
    bool tasks_ = false;
    std::unique_ptr<animation_test::FixedActorData> data_;
    std::vector<std::unique_ptr<SimSystemRecord>> systems_;
    std::vector<std::vector<SimActor*>> partArrays_;
    std::vector<std::vector<void*>> jointArrays_;
    std::vector<SimJointRecord*> joints_;
    std::vector<SimActor*> bodies_;
    std::vector<Actor*> actors_;
    SimSystemJobSubmit previousSubmit_ = nullptr;
};

TEST_F(RagdollRun, WorkersTheInlinePathAndAnotherProcessGiveTheSameBits)
{
    // Without a pool, on this thread.
    const std::vector<uint8_t> here = Run();
    // The ragdolls fell and their actors took the poses: the record is not that of the start.
    std::string heights;
    for (const SimActor* part : partArrays_[0])
        heights += std::to_string(part->position.y) + " ";
    ASSERT_LT(partArrays_[0][kParts - 1]->position.y, 1.0f) << heights << " gravity " << world_.gravity.y;
    ASSERT_NE(actors_[0]->nodes[1].orientation.w, 1.0f);
    ASSERT_EQ(g_jobNames.size(), size_t(kFrames));
    EXPECT_EQ(g_jobNames.front(), kSimActorsFromSystemsJobName);

    StartTasks();
    std::vector<uint8_t> workers;
    test_support::RunBounded([&] { workers = Run(); }, std::chrono::milliseconds(120000));
    EXPECT_TRUE(workers == here) << "first difference at byte " << test_support::FirstDifference(workers, here);

    // Inline: every job record of the pool is held by a job nobody waits for yet.
    TaskJob* held[kTaskJobCount] = {};
    static int items[kTaskJobCount][64];
    auto nothing = [](void*, int, int, uintptr_t, uintptr_t) {};
    for (int k = 0; k < kTaskJobCount; ++k)
        bkSubmitTask(k + 1, items[k], 64, sizeof(int), nothing, 0, 0, 0, &held[k]);
    std::vector<uint8_t> inlined;
    test_support::RunBounded([&] { inlined = Run(); }, std::chrono::milliseconds(120000));
    test_support::RunBounded([&] {
        for (TaskJob* job : held)
            if (job)
                bkWaitTask(job);
    });
    EXPECT_TRUE(inlined == here) << "first difference at byte " << test_support::FirstDifference(inlined, here);
    StopTasks();

    test_support::ExpectSameRecordFromAnotherProcess(
        here, "engine_tests.exe", "RagdollRun.DISABLED_WritesItsRecordForAnotherProcess", kRecordVariable);
}

// Run only by the test above, in its own process.
TEST_F(RagdollRun, DISABLED_WritesItsRecordForAnotherProcess)
{
    test_support::WriteRecordForAnotherProcess(kRecordVariable, Run());
}

} // namespace
