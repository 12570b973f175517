// Times one frame of contacts for four players in the contact tests' arena: each player's
// listener gets 16 mixed contacts (bounce, slide, stick and deadly walls, bricks, projectiles,
// a rope, the other players) and processes them through the player's hub, with the
// "OnPlayerCollide" event and every response. The baseline runs the same analysis and calls the
// same handlers directly, without the hub and the event. Target: at most 1.5 times the
// baseline; the share of a 2 ms frame budget is printed too, with the 20 nodes whose movement
// slots (a move, a turn and a shake each) the same frame steps. The best of several rounds
// counts; the machine may be loaded by other work.

#include "benchmarks/engine/best_time.h"
#include "benchmarks/game/movement_slots_load.h"

#include "game/player/player_contacts_arena.h"

#include "engine/world/world_node.h"
#include "game/world/node_kinds.h"
#include "maths/transform.h"
#include "support/memory_system.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr int kFrames = 200;
constexpr int kPlayers = 4;
constexpr int kContacts = 16;
constexpr int kMovingNodes = 20;
constexpr double kTarget = 1.5;
constexpr double kBudget = 0.002;

using namespace resource_tests::player_contacts;

const char* const kTouched[] = {"Floor",    "SlideWall", "StickWall",  "DeadlyWall", "SlideA",    "Harmless",
                                "OpenEnds", "ModeBrick", "PlainBrick", "SoftShot",   "DeadlyShot", "Rope"};

class BenchContactArena : public resource_tests::player_arena::DrivenArena {
public:
    bool Begin()
    {
        SetUp();
        RegisterBehaviourClass<CProjectile>(CProjectile::kClassName, 0);
        RegisterBehaviourClass<CBreakerBrick>(CBreakerBrick::kClassName, 0);
        RegisterBehaviourClass<CWendralRope>(CWendralRope::kClassName, 0);
        HashBehaviourKindTable();
        ArenaRecords records = MixedContactArena(kPlayers - 1);
        // Nodes of their own for the movement slots, well away from the players' contacts.
        for (int i = 0; i < kMovingNodes; ++i) {
            NodeRecord mover;
            mover.kind = "refpoint";
            mover.className = "CQBehaviourRefPoint";
            mover.name = "Mover" + std::to_string(i);
            mover.transformKind = 1;
            mover.position[0] = 5000.0f + 100.0f * float(i);
            mover.position[1] = 3000.0f;
            records.extraNodes.push_back(mover);
        }
        OpenArena(records);
        return player_ != nullptr && player_->built;
    }
};

struct BenchPlayer {
    CWendralPlayer* player;
    PlayerCollisionListener* listener;
    WallHandlingComponent* walls;
    SimActor* body;
    Vector4 home;
    std::vector<SimActor*> touched;
    std::vector<SimCollisionEvent> events;
};

// The same starting state every frame, so that both ways answer the same contacts alike.
void ResetPlayer(BenchPlayer& p)
{
    CWendralPlayer* player = p.player;
    if (player->node->Attachment() != nullptr)
        player->node->DetachFromNode();
    if (Transform* t = player->node->TransformField())
        t->SetPositionXYZ(p.home.x, p.home.y, 0.0f);
    player->previousPosition = p.home;
    player->velocity = {300.0f, -200.0f, 0.0f, 0.0f};
    player->chargeGauge = 1.0f;
    player->trickGauge = 0.5f;
    player->immunityTimer = 0.0f;
    player->stunTimer = 0.0f;
    player->dying = 0;
    player->onWall = 0;
    player->slideSpeed = 0.0f;
    player->currentWall = nullptr;
    player->wallNormal = {0.0f, 0.0f, 0.0f, 1.0f};
    player->slideDirection = {0.0f, 0.0f, 0.0f, 1.0f};
    player->attachPoint = nullptr;
    player->active = 1;
}

void Feed(SimWorld* world, BenchPlayer& p)
{
    for (int i = 0; i < kContacts; ++i)
        p.listener->OnContact(world, p.body, p.touched[size_t(i)], &p.events[size_t(i)], 1, i % 2);
}

// The listener's analysis and the component's handlers called directly.
void ProcessDirectly(BenchPlayer& p)
{
    PlayerCollisionListener* l = p.listener;
    WallHandlingComponent* w = p.walls;
    l->ShiftContactSets();
    l->AnalyseContacts();
    w->OnContactSummary(&l->summary);
    for (ContactRecord* r = l->records; r != l->write; ++r) {
        CQWorldNode* node = NodeOfBody(r->otherBody);
        if (IsWendralPlayerKind(node))
            w->OnPlayerContact(r);
        else if (IsRopeKind(node))
            w->OnRopeContact(r);
        else if (IsProjectileKind(node))
            w->OnProjectileContact(r);
        else if (IsBreakerBrickKind(node))
            w->OnBrickContact(r);
        else if (IsWallKind(node))
            w->OnWallContact(r);
    }
    l->write = l->records;
    w->OnContactsProcessed(&l->summary);
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    BenchContactArena arena;
    if (!arena.Begin()) {
        std::printf("the arena did not load\n");
        return 1;
    }
    SimWorld* world = static_cast<SimWorld*>(BodyOf(arena.NodeNamed("Floor"))->world);
    std::vector<BenchPlayer> players;
    for (int i = 0; i < kPlayers; ++i) {
        BenchPlayer p{};
        p.player = arena.PlayerOf(i == 0 ? "Hero" : "Hero" + std::to_string(i));
        if (p.player == nullptr || !p.player->built || p.player->collisionListener == nullptr) {
            std::printf("player %d is missing\n", i);
            return 1;
        }
        p.player->SetActive(1, 0);
        p.player->Spawn();
        p.listener = p.player->collisionListener;
        p.walls = WallHandlingOf(p.player);
        p.body = BodyOf(p.player->node);
        p.home = {700.0f + 150.0f * float(i), 500.0f, 0.0f, 1.0f};
        players.push_back(p);
    }
    for (int i = 0; i < kPlayers; ++i) {
        BenchPlayer& p = players[size_t(i)];
        for (int c = 0; c < kContacts; ++c) {
            // Every fourth contact is another player; the rest go round the level objects.
            SimActor* other = c % 4 == 3 ? players[size_t((i + 1 + c / 4) % kPlayers)].body
                                         : BodyOf(arena.NodeNamed(kTouched[size_t(c + i) % std::size(kTouched)]));
            p.touched.push_back(other);
            SimCollisionEvent e{};
            const float a = 0.41f * float(c + 3 * i);
            e.contact.normal = {std::cos(a), std::sin(a), 0.0f, 0.0f};
            e.contact.point = {p.home.x - 40.0f * std::cos(a), p.home.y - 40.0f * std::sin(a), 0.0f, 1.0f};
            e.contact.depth = 0.5f + 0.25f * float((c * 7) % 9);
            e.contact.fraction = 0.0f;
            p.events.push_back(e);
        }
    }
    auto viaHub = [&] {
        for (BenchPlayer& p : players) {
            ResetPlayer(p);
            Feed(world, p);
        }
        for (BenchPlayer& p : players)
            p.listener->ProcessContacts();
    };
    auto direct = [&] {
        for (BenchPlayer& p : players) {
            ResetPlayer(p);
            Feed(world, p);
        }
        for (BenchPlayer& p : players)
            ProcessDirectly(p);
    };
    // The resets and the feeding alone, taken off both figures.
    auto setup = [&] {
        for (BenchPlayer& p : players) {
            ResetPlayer(p);
            Feed(world, p);
            p.listener->write = p.listener->records;
        }
    };
    std::vector<CQWorldNode*> movers;
    for (int i = 0; i < kMovingNodes; ++i) {
        CQWorldNode* node = arena.NodeNamed("Mover" + std::to_string(i));
        if (node == nullptr || node->TransformField() == nullptr) {
            std::printf("moving node %d is missing\n", i);
            return 1;
        }
        movers.push_back(node);
    }
    MovementSlotsLoad slots;
    slots.Start(movers.data(), kMovingNodes);
    viaHub();
    direct();
    const double hubFrame = BestSecondsPerRun(kRounds, kFrames, viaHub);
    const double directFrame = BestSecondsPerRun(kRounds, kFrames, direct);
    const double setupFrame = BestSecondsPerRun(kRounds, kFrames, setup);
    const double slotsFrame = BestSecondsPerRun(kRounds, kFrames, [&] { slots.Frame(1.0f / 60.0f); });
    const double hub = hubFrame - setupFrame;
    const double plain = directFrame - setupFrame;
    const double ratio = hub / plain;
    std::printf("frame: %d players, %d mixed contacts each, and %d nodes running their movement slots\n", kPlayers,
                kContacts, kMovingNodes);
    std::printf("ProcessContacts through the hub: %.3f us per frame; the same analysis and handlers called directly: "
                "%.3f us (feeding and resets, %.3f us, taken off both); ratio %.3f, target at most %.1f: %s\n",
                hub * 1e6, plain * 1e6, setupFrame * 1e6, ratio, kTarget, ratio <= kTarget ? "met" : "NOT met");
    std::printf("the %d nodes' movement slots: %.3f us per frame\n", kMovingNodes, slotsFrame * 1e6);
    std::printf("share of the 2 ms frame budget (contacts through the hub and the slots): %.2f%%\n",
                100.0 * (hubFrame + slotsFrame) / kBudget);
    arena.End();
    return 0;
}
