// Times one frame of the per-node movements (movement_slots_load.h): 20 nodes of the player
// tests' arena each running a move, a rotation and a shake. The baseline does the same
// arithmetic on plain arrays (the eased lerp by the same easings, the slerp and its
// normalisation, three draws a jolt) and writes the same transforms. The share of a 2 ms frame
// budget is printed; the best of several rounds counts, the machine may be loaded by other work.

#include "benchmarks/engine/best_time.h"
#include "benchmarks/game/movement_slots_load.h"

#include "game/player/player_arena.h"

#include "engine/world/world_node.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "support/memory_system.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr int kFrames = 2000;
constexpr int kNodes = 20;
constexpr double kBudget = 0.002;

class BenchArena : public resource_tests::player_arena::DrivenArena {
public:
    bool Begin()
    {
        SetUp();
        resource_tests::player_arena::ArenaRecords records;
        records.extraPoints = kNodes;
        OpenArena(records);
        return World() != nullptr;
    }
};

// The same work on flat records: the linear share, the position, the turn and the jolt.
struct PlainMover {
    Transform* transform;
    float elapsed[3];
    Vector3 from, to;
    Quaternion q0, q1;
    Vector3 rest;
    float timer;
    int easing;
    float duration;
};

float PlainEase(int easing, float t)
{
    switch (easing) {
    case 1:
        return 1.0f - std::cos(t * kPi * 0.5f);
    case 2:
        return std::sin(t * kPi * 0.5f);
    case 3:
        return (1.0f - std::cos(t * kPi)) * 0.5f;
    default:
        return t;
    }
}

void PlainFrame(std::vector<PlainMover>& movers, float dt)
{
    for (PlainMover& m : movers) {
        m.elapsed[0] += dt;
        const float e = PlainEase(m.easing, std::fmin(m.elapsed[0] / m.duration, 1.0f));
        Vector3 at;
        bVectorLerp(&at, m.from, m.to, e);
        m.transform->SetPosition(at);
        if (e >= 1.0f) {
            std::swap(m.from, m.to);
            m.elapsed[0] = 0.0f;
        }
        m.elapsed[1] += dt;
        Quaternion q;
        bQuatSlerp(&q, m.q0, m.q1, std::fmin(m.elapsed[1] / 2.0f, 1.0f));
        bQuatNormalise(&q, q);
        m.transform->SetRotation(q);
        if (m.elapsed[1] >= 2.0f)
            m.elapsed[1] = 0.0f;
        m.timer += dt;
        if (m.timer >= 0.05f) {
            m.timer = 0.0f;
            const float r1 = bRandomFloatRange(-1.0f, 1.0f);
            const float r2 = bRandomFloatRange(-1.0f, 1.0f);
            bRandomFloatRange(-1.0f, 1.0f);
            m.transform->SetPosition({at.x + 2.0f * r1, at.y + 2.0f * r2, at.z, 1.0f});
        }
    }
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    BenchArena arena;
    if (!arena.Begin()) {
        std::printf("the arena did not load\n");
        return 1;
    }
    std::vector<CQWorldNode*> nodes;
    for (int i = 0; i < kNodes; ++i) {
        CQWorldNode* node = arena.NodeNamed("Point" + std::to_string(i));
        if (node == nullptr || node->TransformField() == nullptr) {
            std::printf("node %d is missing\n", i);
            return 1;
        }
        nodes.push_back(node);
    }
    const float dt = 1.0f / 60.0f;
    MovementSlotsLoad load;
    load.Start(nodes.data(), kNodes);
    const double slots = BestSecondsPerRun(kRounds, kFrames, [&] { load.Frame(dt); });

    std::vector<PlainMover> plain;
    for (int i = 0; i < kNodes; ++i) {
        CQWorldNode* node = nodes[size_t(i)];
        PlainMover m{};
        m.easing = i % 4;
        m.duration = 1.0f + 0.1f * float(i);
        m.transform = node->TransformField();
        m.from = m.transform->position;
        m.to = {m.from.x + 50.0f, m.from.y - 30.0f, 0.0f, 1.0f};
        m.q0 = kQuatIdentity;
        m.q1 = {0.0f, 0.0f, 0.38268343f, 0.92387953f};
        m.rest = m.from;
        plain.push_back(m);
    }
    const double baseline = BestSecondsPerRun(kRounds, kFrames, [&] { PlainFrame(plain, dt); });
    arena.End();

    std::printf("frame: %d nodes each moving, turning and shaking\n", kNodes);
    std::printf("movement slots: %.3f us per frame; plain arrays: %.3f us; ratio %.3f\n", slots * 1e6,
                baseline * 1e6, slots / baseline);
    std::printf("share of the 2 ms frame budget: %.2f%%\n", 100.0 * slots / kBudget);
    return 0;
}
