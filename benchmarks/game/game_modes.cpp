// Times a frame of a four-player deathmatch against the clock in the multiplayer modes' test
// level (real players with real statistics): the mode's frame (its ranking, its clock, its
// objective check), then the per-node data of twenty moving nodes (each moving, turning and
// shaking, movement_slots_load.h) and ten material slots (five tint alphas, five UV offsets,
// on a constant table reached through the material port), against the same values worked out
// and written directly from plain arrays. Target: the slots at most 2 times the direct writes.
// The frame's share of the 2 ms budget is printed. The best of several rounds counts; the
// machine may be loaded by other work.

#include "benchmarks/engine/best_time.h"
#include "benchmarks/game/movement_slots_load.h"

#include "game/modes/multi_mode_rig.h"

#include "engine/world/world_node.h"
#include "game/world/custom_user_data.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"
#include "support/memory_system.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace resource_tests::multi_mode_rig;

constexpr int kRounds = 9;
constexpr int kFrames = 4000;
constexpr int kMovingNodes = 20;
constexpr int kMaterialNodes = 10;
constexpr double kBudgetSeconds = 0.002;
constexpr double kTarget = 2.0;
constexpr float kDt = 1.0f / 60.0f;

// The constants the material slots animate, one four-value constant a node.
struct ConstantTable {
    CQWorldNode* nodes[kMaterialNodes] = {};
    float values[kMaterialNodes][4] = {};
};
ConstantTable g_table;

int TableIndex(const CQWorldNode* node)
{
    for (int i = 0; i < kMaterialNodes; ++i)
        if (g_table.nodes[i] == node)
            return i;
    return -1;
}

bool TableRead(CQWorldNode* node, uint8_t, uint32_t, float out[4])
{
    const int i = TableIndex(node);
    if (i < 0)
        return false;
    for (int k = 0; k < 4; ++k)
        out[k] = g_table.values[i][k];
    return true;
}

bool TableWrite(CQWorldNode* node, uint8_t, uint32_t, const float values[4])
{
    const int i = TableIndex(node);
    if (i < 0)
        return false;
    for (int k = 0; k < 4; ++k)
        g_table.values[i][k] = values[k];
    return true;
}

const NodeMaterialConstantPort kTablePort = {&TableRead, &TableWrite};

class BenchModeLevel : public MultiModeRig {
public:
    bool Open()
    {
        Begin();
        MultiLevel level;
        level.movingNodes = kMovingNodes;
        OpenLevel(level);
        if (mode_ == nullptr)
            return false;
        StartGame(kMultiModeTime, 100000);
        Kill(1, 0);
        Kill(2, 0);
        Kill(2, 3);
        Frames(2);
        return mode_->state == MultiModeState::Running;
    }
    CQWorldNode* NodeNamed(const std::string& name) const { return Named(name.c_str()); }
};

// The material slots of the first ten nodes: even ones a tint alpha, odd ones a UV offset,
// each going back and forth.
std::vector<WendralCustomUserData> StartMaterials(CQWorldNode* const* nodes)
{
    std::vector<WendralCustomUserData> blocks(kMaterialNodes);
    for (int i = 0; i < kMaterialNodes; ++i) {
        g_table.nodes[i] = nodes[i];
        g_table.values[i][0] = g_table.values[i][1] = g_table.values[i][2] = g_table.values[i][3] = 1.0f;
        WendralCustomUserData& data = blocks[size_t(i)];
        data.Init();
        const int slot = i % 2 == 0 ? kMaterialSlotTintAlpha : kMaterialSlotUvOffset;
        WendralMaterialSlot* s = data.materials.Begin(slot);
        s->node = nodes[i];
        s->duration = 1.5f + 0.1f * float(i);
        s->elapsed = 0.0f;
        s->paused = 0;
        s->pass = 0;
        s->endMode = kAnimationEndBackAndForth;
        s->easing = i % 4;
        s->values[0] = 0.0f;
        s->values[1] = slot == kMaterialSlotTintAlpha ? 1.0f : 0.0f;
        s->values[2] = 0.5f;
        s->values[3] = 0.25f;
    }
    return blocks;
}

// The direct work: the same eased values on flat records, written straight into the
// transforms and the constant table.
float DirectEase(int easing, float t)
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

struct DirectMover {
    Transform* transform;
    float moveElapsed, turnElapsed, shakeTimer, duration;
    int easing;
    Vector3 from, to;
    Quaternion q0, q1;
};

struct DirectMaterial {
    int row, easing;
    bool alpha;
    float elapsed, duration;
    float start[2], end[2];
};

void DirectFrame(std::vector<DirectMover>& movers, std::vector<DirectMaterial>& materials, float dt)
{
    for (DirectMover& m : movers) {
        m.moveElapsed += dt;
        const float e = DirectEase(m.easing, std::fmin(m.moveElapsed / m.duration, 1.0f));
        Vector3 at;
        bVectorLerp(&at, m.from, m.to, e);
        m.transform->SetPosition(at);
        if (e >= 1.0f) {
            std::swap(m.from, m.to);
            m.moveElapsed = 0.0f;
        }
        m.turnElapsed += dt;
        Quaternion q;
        bQuatSlerp(&q, m.q0, m.q1, std::fmin(m.turnElapsed / 2.0f, 1.0f));
        bQuatNormalise(&q, q);
        m.transform->SetRotation(q);
        if (m.turnElapsed >= 2.0f)
            m.turnElapsed = 0.0f;
        m.shakeTimer += dt;
        if (m.shakeTimer >= 0.05f) {
            m.shakeTimer = 0.0f;
            const float r1 = bRandomFloatRange(-1.0f, 1.0f);
            const float r2 = bRandomFloatRange(-1.0f, 1.0f);
            bRandomFloatRange(-1.0f, 1.0f);
            m.transform->SetPosition({at.x + 2.0f * r1, at.y + 2.0f * r2, at.z, 1.0f});
        }
    }
    for (DirectMaterial& m : materials) {
        m.elapsed += dt;
        const float e = DirectEase(m.easing, std::fmin(m.elapsed / m.duration, 1.0f));
        float* row = g_table.values[m.row];
        if (m.alpha) {
            row[3] = m.start[0] + (m.end[0] - m.start[0]) * e;
        } else {
            row[2] = m.start[0] + (m.end[0] - m.start[0]) * e;
            row[3] = m.start[1] + (m.end[1] - m.start[1]) * e;
        }
        if (e >= 1.0f) {
            std::swap(m.start, m.end);
            m.elapsed = 0.0f;
        }
    }
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    BenchModeLevel level;
    if (!level.Open()) {
        std::printf("the level did not open or the game did not start\n");
        return 1;
    }
    std::vector<CQWorldNode*> nodes;
    for (int i = 0; i < kMovingNodes; ++i) {
        CQWorldNode* node = level.NodeNamed("Moving" + std::to_string(i));
        if (node == nullptr || node->TransformField() == nullptr) {
            std::printf("moving node %d is missing\n", i);
            return 1;
        }
        nodes.push_back(node);
    }
    CWendralGameModeMulti* mode = level.Mode();
    const double modeFrame = BestSecondsPerRun(kRounds, kFrames, [&] { mode->OnSectorUpdate(); });
    if (mode->state != MultiModeState::Running) {
        std::printf("the game ended while timed\n");
        return 1;
    }

    const NodeMaterialConstantPort* savedPort = SetNodeMaterialConstantPort(&kTablePort);
    MovementSlotsLoad movements;
    movements.Start(nodes.data(), kMovingNodes);
    std::vector<WendralCustomUserData> materials = StartMaterials(nodes.data());
    const double slots = BestSecondsPerRun(kRounds, kFrames, [&] {
        movements.Frame(kDt);
        for (WendralCustomUserData& data : materials)
            data.materials.Update(kDt);
    });
    SetNodeMaterialConstantPort(savedPort);

    std::vector<DirectMover> movers;
    for (int i = 0; i < kMovingNodes; ++i) {
        DirectMover m{};
        m.transform = nodes[size_t(i)]->TransformField();
        m.easing = i % 4;
        m.duration = 1.0f + 0.1f * float(i);
        m.from = m.transform->position;
        m.to = {m.from.x + 50.0f, m.from.y - 30.0f, 0.0f, 1.0f};
        m.q0 = kQuatIdentity;
        m.q1 = {0.0f, 0.0f, 0.38268343f, 0.92387953f};
        movers.push_back(m);
    }
    std::vector<DirectMaterial> direct;
    for (int i = 0; i < kMaterialNodes; ++i) {
        const bool alpha = i % 2 == 0;
        direct.push_back({i, i % 4, alpha, 0.0f, 1.5f + 0.1f * float(i), {0.0f, alpha ? 1.0f : 0.0f}, {0.5f, 0.25f}});
    }
    const double baseline = BestSecondsPerRun(kRounds, kFrames, [&] { DirectFrame(movers, direct, kDt); });
    level.End();

    const double frame = modeFrame + slots;
    std::printf("frame: a 4-player deathmatch against the clock, %d moving nodes, %d material slots\n", kMovingNodes,
                kMaterialNodes);
    std::printf("mode (ranking, timer, objective): %.3f us per frame\n", modeFrame * 1e6);
    std::printf("slots: %.3f us per frame; written directly: %.3f us; ratio %.3f (target at most %.1f)%s\n",
                slots * 1e6, baseline * 1e6, slots / baseline, kTarget, slots / baseline <= kTarget ? "" : " MISSED");
    std::printf("share of the 2 ms frame budget: %.2f%%\n", 100.0 * frame / kBudgetSeconds);
    return 0;
}
