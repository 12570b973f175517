// Times a frame of four players in the arena of the player tests (real physics, 40 attach
// points, a death plane and a death sphere): the players' passes A to C, scripted to hook on,
// turn, let go, fly, die and come back. The baseline does the same work on plain arrays: each
// player's orbit or flight step with the same formulas and the segment tests from each player
// to each of the 40 attach points (160) through the sector's segment test. Target: at most 1.3
// times the baseline; the share of a 2 ms frame budget is printed too. The best of several
// rounds counts; the machine may be loaded by other work.

#include "benchmarks/engine/best_time.h"

#include "game/player/player_arena.h"

#include "engine/core/frame_loop.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/player/player_components.h"
#include "game/player/wendral_player.h"
#include "game/world/node_kinds.h"
#include "support/memory_system.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr int kFrames = 200;
constexpr int kPlayers = 4;
constexpr double kTarget = 1.3;
constexpr double kBudget = 0.002;

volatile float g_sink = 0.0f;

class BenchArena : public resource_tests::player_arena::DrivenArena {
public:
    bool Begin()
    {
        SetUp();
        resource_tests::player_arena::ArenaRecords records;
        records.extraPlayers = kPlayers - 1;
        records.extraPoints = 38;
        records.deathSphere = true;
        OpenArena(records);
        return player_ != nullptr && player_->built;
    }
    resource_tests::player_arena::ScriptedInput* FirstInput() const { return input_; }
};

// One plain player: the same state the orbit and flight read, in a flat record.
struct PlainPlayer {
    float x, y, vx, vy;
    float ax, ay;  // attach point
    bool attached;
    float rope, cap, turnCap;
};

void PlainStep(PlainPlayer& p, float dt)
{
    const float gy = -686.7f;
    if (p.attached) {
        float nx = p.ax - p.x, ny = p.ay - p.y;
        const float len = std::sqrt(nx * nx + ny * ny);
        nx /= len;
        ny /= len;
        const float tx = ny, ty = -nx;
        const float vt = p.vx * tx + p.vy * ty;
        const float s = vt >= 0.0f ? 1.0f : -1.0f;
        float v = vt + s * (0.0015f * vt * vt) * dt;
        v = s > 0.0f ? std::max(v, 0.0f) : std::min(v, 0.0f);
        v += gy * ty * dt;
        if (std::fabs(v) > p.cap)
            v = v < 0.0f ? -p.cap : p.cap;
        float w = v / p.rope;
        if (std::fabs(w) > p.turnCap)
            w = w < 0.0f ? -p.turnCap : p.turnCap;
        const float c = std::cos(w * dt), sn = std::sin(w * dt);
        const float rx = p.x - p.ax, ry = p.y - p.ay;
        const float px = p.ax + rx * c - ry * sn, py = p.ay + rx * sn + ry * c;
        float ux = p.ax - px, uy = p.ay - py;
        const float ul = std::sqrt(ux * ux + uy * uy);
        ux /= ul;
        uy /= ul;
        p.x = p.ax - ux * p.rope;
        p.y = p.ay - uy * p.rope;
        p.vx = v * uy;
        p.vy = -v * ux;
    } else {
        p.vy += gy * dt;
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        const float speed = std::sqrt(p.vx * p.vx + p.vy * p.vy);
        if (speed > 2000.0f) {
            p.vx *= 2000.0f / speed;
            p.vy *= 2000.0f / speed;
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
    std::vector<CWendralPlayer*> players;
    std::vector<resource_tests::player_arena::ScriptedInput*> inputs;
    for (int i = 0; i < kPlayers; ++i) {
        CWendralPlayer* player = arena.PlayerOf(i == 0 ? "Hero" : "Hero" + std::to_string(i));
        if (player == nullptr || !player->built) {
            std::printf("player %d is missing\n", i);
            return 1;
        }
        resource_tests::player_arena::ScriptedInput* input =
            i == 0 ? arena.FirstInput() : BenchArena::InstallScriptedInput(player);
        // Hook on, hold for 40 frames, reverse once, let go and fly for 20; each player offset.
        input->attach.assign(60, 0);
        input->reverse.assign(60, 0);
        input->attach[0] = 0x1 | 0x4;
        for (int f = 1; f < 40; ++f)
            input->attach[size_t(f)] = 0x4;
        input->reverse[20] = 0x1 | 0x4;
        input->loop = true;
        for (int skip = 0; skip < 15 * i; ++skip)
            input->PassA();
        player->SetActive(1, 0);
        player->Spawn();
        players.push_back(player);
        inputs.push_back(input);
    }
    for (int f = 0; f < 120; ++f)
        arena.StepFrame();

    // The spawn point's part is played here: a waiting player comes straight back.
    long attachedFrames = 0, flyingFrames = 0, otherFrames = 0;
    auto frame = [&] {
        for (CWendralPlayer* player : players) {
            if (player->waitingForRespawn != 0 && player->dying == 0)
                player->Spawn();
            player->components.ForEachPassA();
            if (player->attachPoint != nullptr)
                ++attachedFrames;
            else if (player->dying == 0 && player->waitingForRespawn == 0)
                ++flyingFrames;
            else
                ++otherFrames;
        }
        for (CWendralPlayer* player : players) {
            player->components.ForEachPassB();
            player->components.ForEachPassC();
        }
    };
    const double playerFrame = BestSecondsPerRun(kRounds, kFrames, frame);

    // The baseline's plain copies and the attach points' positions.
    std::vector<Vector3> points;
    WorldNodeIterator it(GameClasses().attachPoint, arena.World());
    for (CQWorldNode* node = it.Next(); node != nullptr; node = it.Next())
        points.push_back(node->TransformField()->position);
    std::vector<PlainPlayer> plain;
    for (CWendralPlayer* player : players) {
        const Vector4 at = player->WorldPosition();
        PlainPlayer p{at.x, at.y, player->velocity.x, player->velocity.y, points[0].x, points[0].y,
                      player->attachPoint != nullptr, std::max(player->ropeLength, 100.0f), 900.0f, 6.0f};
        plain.push_back(p);
    }
    CQSector* sector = players[0]->node->Sector();
    const float dt = timedelta;
    auto baseline = [&] {
        int hits = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            PlainPlayer& p = plain[i];
            PlainStep(p, dt);
            for (const Vector3& point : points) {
                SimQueryParams query;
                simInitQueryParams(&query);
                query.ignore = 0xFFAF0000u;
                const Vector3 start = {p.x, p.y, 0.0f, 1.0f};
                const Vector3 delta = {point.x - p.x, point.y - p.y, point.z, 0.0f};
                hits += sector->CollideSegment(start, delta, &query, nullptr, nullptr, players[i]->node);
            }
        }
        g_sink = g_sink + float(hits);
    };
    const double plainFrame = BestSecondsPerRun(kRounds, kFrames, baseline);
    const double ratio = playerFrame / plainFrame;
    std::printf("frame: %d players, %zu attach points, a death plane and a death sphere; passes A to C\n", kPlayers,
                points.size());
    std::printf("players: %.3f us per frame; plain arrays (orbit or flight, %zu segment tests): %.3f us; ratio %.3f, "
                "target at most %.1f: %s\n",
                playerFrame * 1e6, points.size() * plain.size(), plainFrame * 1e6, ratio, kTarget,
                ratio <= kTarget ? "met" : "NOT met");
    std::printf("player frames timed: %ld attached, %ld flying, %ld dying or waiting\n", attachedFrames, flyingFrames,
                otherFrames);
    std::printf("share of the 2 ms frame budget: %.2f%%\n", 100.0 * playerFrame / kBudget);
    arena.End();
    return 0;
}
