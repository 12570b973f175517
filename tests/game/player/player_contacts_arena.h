#pragma once
// The player tests' arena with walls for the contact tests, the contact storm and the frame
// benchmark: a bounce floor, a slide, a stick and a deadly wall, a second player, and a wall
// owned by a logic node; contact events made from the real collision shapes of the bodies.

#include "player_arena.h"
#include "engine/collision/sphere_tests.h"
#include "engine/physics/world/sim_contact.h"
#include "game/player/contact_messages.h"
#include "game/player/player_collision.h"
#include "game/player/wall_handling.h"
#include "game/objects/level_interactives.h"
#include "game/world/player_triggers.h"
#include "game/world/walls.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <map>

namespace resource_tests {
namespace player_contacts {

using namespace player_arena;

// Where the walls stand (box centres; each box is 100 a side).
constexpr float kFloorX = 300.0f, kFloorY = 300.0f;
constexpr float kSlideX = 600.0f, kSlideY = 700.0f;
constexpr float kStickX = 1400.0f, kStickY = 700.0f;
constexpr float kDeadlyX = 1700.0f, kDeadlyY = 300.0f;
constexpr float kHalf = 50.0f;
constexpr float kBodyRadius = 50.0f;

struct WallValues {
    int32_t kill = 0;
    int32_t bounces = 1;
    int32_t checkEnds = 1;
    float bounceCoef = 1.0f;
    float jumpSpeed = 500.0f;
    float slideSpeed = 200.0f;
    const char* owner = "";
};

inline NodeRecord WallNode(const char* name, float x, float y, const WallValues& w)
{
    NodeRecord node = SimulationBodyNode(name, "SimBodyBox", x, y);
    // Static, as level walls are: the physics never moves them.
    node.allocationFlag = 0;
    node.instance = PlayerRecord("Wall", "wall data", 8, [w](DesignerDataWriter& d) {
        d.Int(w.kill).Int(0).Int(w.bounces).Int(w.checkEnds).Float(w.bounceCoef).Float(w.jumpSpeed).Float(w.slideSpeed);
        d.Hash(HashName(w.owner)).Int(0);
    });
    return node;
}

inline std::vector<uint8_t> WallReference()
{
    return RefdWriter(HashName("Wall"), 0)
        .Field(HashName("m_Kill"), kPropByteBool)
        .Field(HashName("m_Spare"), kPropUInt8)
        .Field(HashName("m_Bounces"), kPropByteBool)
        .Field(HashName("m_CheckEnds"), kPropByteBool)
        .Field(HashName("m_BounceCoef"), kPropFloat)
        .Field(HashName("m_JumpSpeed"), kPropFloat)
        .Field(HashName("m_SlideSpeed"), kPropFloat)
        .Field(HashName("m_Owner"), kPropNode)
        .Build();
}

inline ArenaRecords ContactArena(const std::vector<std::pair<std::string, WallValues>>& extra = {})
{
    ArenaRecords records;
    records.extraPlayers = 1;
    records.attachments = 8;
    WallValues floor;
    WallValues slide;
    slide.bounces = 0;
    WallValues stick = slide;
    stick.slideSpeed = 0.0f;
    WallValues deadly;
    deadly.kill = 1;
    records.extraNodes.push_back(WallNode("Floor", kFloorX, kFloorY, floor));
    records.extraNodes.push_back(WallNode("SlideWall", kSlideX, kSlideY, slide));
    records.extraNodes.push_back(WallNode("StickWall", kStickX, kStickY, stick));
    records.extraNodes.push_back(WallNode("DeadlyWall", kDeadlyX, kDeadlyY, deadly));
    float x = 100.0f;
    for (const auto& [name, values] : extra) {
        records.extraNodes.push_back(WallNode(name.c_str(), x, 1000.0f, values));
        x += 150.0f;
    }
    records.extraRecords.push_back({"wall data", WallReference()});
    return records;
}

inline constexpr float kTablesBrickX = 1000.0f, kTablesBrickY = 200.0f;

inline NodeRecord TablesProp(const char* name, const char* behaviour, float x, float y, const char* recordClass,
                      const char* recordName, int32_t valueCount, std::function<void(DesignerDataWriter&)> values)
{
    NodeRecord node = PlayerProp(name, behaviour, x, y);
    node.simulationKind = 1;
    node.simulationData = [](DesignerDataWriter& w) {
        w.EntityInstance("SimBodySphere", test_support::kModeNew, 0, 0, 0).Int(0);
    };
    node.instance = PlayerRecord(recordClass, recordName, valueCount, std::move(values));
    return node;
}

// Beside the walls: two more slide walls, one that does not check its ends and a harmless
// bounce wall; a deadly and a soft (rope-cutting) projectile, a brick with its mode flag and
// one without, a rope, a projectile's node without its behaviour, and a wall pass for player
// 0 round SlideA (closed).
inline ArenaRecords MixedContactArena(int32_t extraPlayers = 1)
{
    WallValues slide;
    slide.bounces = 0;
    WallValues openEnds = slide;
    openEnds.checkEnds = 0;
    WallValues harmless;
    // Outside input: speeds and coefficients that are not numbers.
    WallValues bad = slide;
    bad.slideSpeed = std::numeric_limits<float>::quiet_NaN();
    bad.bounceCoef = std::numeric_limits<float>::infinity();
    bad.jumpSpeed = -std::numeric_limits<float>::infinity();
    WallValues owned;
    owned.kill = 1;
    owned.owner = "WallOwner";
    ArenaRecords records = ContactArena({{"SlideA", slide},
                                         {"SlideB", slide},
                                         {"OpenEnds", openEnds},
                                         {"Harmless", harmless},
                                         {"BadWall", bad},
                                         {"OwnedDeadly", owned}});
    records.extraPlayers = extraPlayers;
    auto& n = records.extraNodes;
    n.push_back(TablesProp("DeadlyShot", "CProjectile", 2600.0f, 200.0f, "Projectile", "projectile data", 3,
                           [](DesignerDataWriter& d) { d.Int(1).Int(0).Float(10.0f); }));
    n.push_back(TablesProp("SoftShot", "CProjectile", 2700.0f, 200.0f, "Projectile", "projectile data", 3,
                           [](DesignerDataWriter& d) { d.Int(0).Int(1).Float(10.0f); }));
    n.push_back(TablesProp("ModeBrick", "CBreakerBrick", kTablesBrickX, kTablesBrickY, "BreakerBrick", "brick data", 4,
                           [](DesignerDataWriter& d) { d.Float(0.5f).Int(1).Int(5).Int(0); }));
    n.push_back(TablesProp("PlainBrick", "CBreakerBrick", kTablesBrickX + 150.0f, kTablesBrickY, "BreakerBrick",
                           "brick data", 4, [](DesignerDataWriter& d) { d.Float(1.0f).Int(0).Int(5).Int(0); }));
    n.push_back(TablesProp("Rope", "CWendralRope", 2800.0f, 200.0f, "Rope", "rope data", 0, {}));
    n.push_back(TablesProp("Pick", "CPickUp", 3000.0f, 200.0f, "PickUp", "pickup data", 2,
                           [](DesignerDataWriter& d) { d.Int(2).Float(5.0f); }));
    // The deadly wall's owner: a logic node whose behaviour (a test's class) names a player.
    NodeRecord owner;
    owner.kind = "refpoint";
    owner.name = "WallOwner";
    owner.className = "CTestWallOwner";
    owner.transformKind = 1;
    n.push_back(owner);
    // A projectile's, a player's, a rope's and a pickup's designer data on nodes whose level
    // data gave them no behaviour.
    auto bareNode = [&](const char* name, float x, std::function<void(DesignerDataWriter&)> instance) {
        NodeRecord bare = SimulationBodyNode(name, "SimBodySphere", x, 200.0f);
        bare.allocationFlag = 0;
        bare.instance = std::move(instance);
        n.push_back(bare);
    };
    bareNode("BareShot", 2900.0f, PlayerRecord("Projectile", "projectile data", 3, [](DesignerDataWriter& d) {
                 d.Int(1).Int(0).Float(10.0f);
             }));
    bareNode("BarePlayer", 3100.0f, PlayerRecord("WendralPlayer", "player data", 4, [](DesignerDataWriter& d) {
                 d.Int(3).Int(1).Int(0).Int(0);
             }));
    bareNode("BareRope", 3200.0f, PlayerRecord("Rope", "rope data", 0, {}));
    bareNode("BarePick", 3300.0f, PlayerRecord("PickUp", "pickup data", 2, [](DesignerDataWriter& d) {
                 d.Int(1).Float(5.0f);
             }));
    // A wall pass for player 0 round SlideA.
    test_support::TriggerRecord box;
    box.boxMin[0] = box.boxMin[1] = box.boxMin[2] = -200.0f;
    box.boxMax[0] = box.boxMax[1] = box.boxMax[2] = 200.0f;
    NodeRecord pass;
    pass.kind = "trigger_box";
    pass.name = "PassSlideA";
    pass.className = "CWendralPlayerIgnoreWallCollisionTrigger";
    pass.transformKind = 1;
    pass.position[0] = 100.0f;
    pass.position[1] = 1000.0f;
    pass.behaviourData = [box](DesignerDataWriter& d) { test_support::WriteTriggerData(d, "trigger_box", box); };
    pass.instance = PlayerRecord("WendralPlayerIgnoreWallCollisionTrigger", "pass data", 2,
                                 [](DesignerDataWriter& d) { d.Hash(HashName("SlideA")).Int(0).Hash(0); });
    n.push_back(pass);
    records.extraRecords.push_back(
        {"projectile data", RefdWriter(HashName("Projectile"), 0)
                                .Field(HashName("m_Deadly"), kPropByteBool)
                                .Field(HashName("m_CutsRope"), kPropByteBool)
                                .Field(HashName("m_Mass"), kPropFloat)
                                .Build()});
    records.extraRecords.push_back({"brick data", RefdWriter(HashName("BreakerBrick"), 0)
                                                      .Field(HashName("m_BounceFactor"), kPropFloat)
                                                      .Field(HashName("m_Mode"), kPropByteBool)
                                                      .Field(HashName("m_LifePoints"), kPropInt32)
                                                      .Field(HashName("m_Protected"), kPropByteBool)
                                                      .Build()});
    records.extraRecords.push_back({"rope data", RefdWriter(HashName("Rope"), 0).Build()});
    records.extraRecords.push_back({"pickup data", RefdWriter(HashName("PickUp"), 0)
                                                       .Field(HashName("m_Kind"), kPropInt32)
                                                       .Field(HashName("m_RespawnDelay"), kPropFloat)
                                                       .Build()});
    return records;
}

// The player put at the point with the velocity, flying, alive, active and spawned.
inline void PutPlayer(CWendralPlayer* player, float x, float y, float vx, float vy)
{
    player->SetActive(1, 0);
    player->spawnPosition = {x, y, 0.0f, 1.0f};
    player->Spawn();
    player->velocity = {vx, vy, 0.0f, 0.0f};
}

// Wall and wall-pass records as outside input: kill, bounce and end switches of any byte,
// speeds and coefficients of 0, negative, denormal, huge, not a number and infinite, owners
// naming a player, no node or a wall; passes naming a wall, a body of no kind or nothing, for
// any player number, with boxes of odd sizes. Six walls round the middle of the play area.
inline ArenaRecords MutatedWallArena(std::mt19937& random)
{
    const float odd[] = {0.0f,  -1.0f, 1e-40f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.5f,
                         200.0f};
    const int32_t bytes[] = {0, 1, 2, 255};
    const char* const owners[] = {"", "Hero", "Hero1", "NoSuchNode", "W0", "Spawn"};
    const char* const passWalls[] = {"W0", "W1", "W2", "W3", "W4", "W5", "Blocker", "NoSuchWall", ""};
    const uint32_t numbers[] = {0u, 1u, 4u, 0xFFFFFFFFu};
    ArenaRecords records;
    records.extraPlayers = 1;
    records.attachments = 8;
    auto pick = [&](float usual) { return random() % 3 == 0 ? odd[random() % std::size(odd)] : usual; };
    for (int i = 0; i < 6; ++i) {
        WallValues w;
        w.kill = random() % 4 == 0 ? bytes[random() % std::size(bytes)] : 0;
        w.bounces = bytes[random() % std::size(bytes)];
        w.checkEnds = bytes[random() % std::size(bytes)];
        w.bounceCoef = pick(1.0f);
        w.jumpSpeed = pick(500.0f);
        w.slideSpeed = pick(random() % 2 == 0 ? 0.0f : 200.0f);
        w.owner = owners[random() % std::size(owners)];
        const float a = 1.0472f * float(i);
        const std::string name = "W" + std::to_string(i);
        records.extraNodes.push_back(WallNode(name.c_str(), 960.0f + 220.0f * std::cos(a), 700.0f + 220.0f * std::sin(a), w));
    }
    for (int i = 0; i < 2; ++i) {
        test_support::TriggerRecord box;
        for (int k = 0; k < 3; ++k) {
            box.boxMin[k] = random() % 4 == 0 ? odd[random() % std::size(odd)] : -300.0f;
            box.boxMax[k] = random() % 4 == 0 ? odd[random() % std::size(odd)] : 300.0f;
        }
        NodeRecord pass;
        pass.kind = "trigger_box";
        pass.name = "Pass" + std::to_string(i);
        pass.className = "CWendralPlayerIgnoreWallCollisionTrigger";
        pass.transformKind = 1;
        pass.position[0] = 960.0f;
        pass.position[1] = 700.0f;
        pass.behaviourData = [box](DesignerDataWriter& d) { test_support::WriteTriggerData(d, "trigger_box", box); };
        const char* wall = passWalls[random() % std::size(passWalls)];
        const uint32_t number = numbers[random() % std::size(numbers)];
        pass.instance = PlayerRecord("WendralPlayerIgnoreWallCollisionTrigger", "pass data", 2,
                                     [wall, number](DesignerDataWriter& d) { d.Hash(HashName(wall)).Int(0).Hash(number); });
        records.extraNodes.push_back(pass);
    }
    records.extraRecords.push_back({"wall data", WallReference()});
    return records;
}

// 150 frames of the player thrown at the walls from the middle every 30 frames, the passes
// opened and closed: the first fault found, or an empty text.
template <class Arena>
std::string RunWallArena(Arena& arena, std::mt19937& random)
{
    CWendralPlayer* player = arena.Player();
    if (player == nullptr || !player->built || player->collisionListener == nullptr)
        return "the player was not built";
    for (int frame = 0; frame < 150; ++frame) {
        if (frame % 30 == 0 || player->dying != 0 || player->waitingForRespawn != 0) {
            const float a = float(random() % 628) / 100.0f;
            PutPlayer(player, 960.0f, 700.0f, 700.0f * std::cos(a), 700.0f * std::sin(a));
        }
        if (frame % 10 == 0)
            for (int i = 0; i < 2; ++i) {
                CQWorldNode* node = arena.World()->FindNodeByHash(HashName(("Pass" + std::to_string(i)).c_str()));
                CQBehaviour* trigger = node != nullptr ? node->GetBehaviour(kBehaviourKindTrigger) : nullptr;
                if (trigger != nullptr && trigger->IsA(CWendralPlayerIgnoreWallCollisionTrigger::GetTypeId()))
                    static_cast<CWendralPlayerIgnoreWallCollisionTrigger*>(trigger)->active = random() % 2 == 0;
            }
        arena.StepFrame();
        const std::string when = " at frame " + std::to_string(frame);
        const Vector4 at = player->WorldPosition();
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z))
            return "a position is not finite" + when;
        if (!std::isfinite(player->velocity.x) || !std::isfinite(player->velocity.y))
            return "a velocity is not finite" + when;
        if (player->collisionListener->RecordCount() > kContactSetCapacity)
            return "more than 16 records" + when;
    }
    return "";
}

// Counts the messages of the types it was given, on one player's hub, for its lifetime.
class MessageCounter {
public:
    MessageCounter(CWendralPlayer* player, std::initializer_list<DelegateTypeId> types) : player_(player)
    {
        for (DelegateTypeId type : types)
            dispatcher_.AddHandler(type, &Count, &counts_[type]);
        player_->hub->AddListener(&dispatcher_, 0);
    }
    ~MessageCounter() { player_->hub->RemoveListener(&dispatcher_); }
    MessageCounter(const MessageCounter&) = delete;
    MessageCounter& operator=(const MessageCounter&) = delete;
    template <class M>
    int Of() const
    {
        auto it = counts_.find(M::TypeId());
        return it != counts_.end() ? it->second : 0;
    }
    void Clear()
    {
        for (auto& [type, count] : counts_)
            count = 0;
    }

private:
    static void Count(const Delegate*, void* context) { ++*static_cast<int*>(context); }
    CWendralPlayer* player_;
    CMessageDispatcher dispatcher_{nullptr, 1};
    std::map<DelegateTypeId, int> counts_;
};

inline SimActor* BodyOf(CQWorldNode* node)
{
    CQSimulationObject* object = node != nullptr ? CQSimulationObject::Of(node) : nullptr;
    return object != nullptr ? object->ReferenceBody() : nullptr;
}

// The contacts of a sphere of the radius at the centre against the body's placed box, as the
// physics step hands them (normal from the box towards the sphere).
inline int32_t SphereBoxEvents(const Vector4& centre, float radius, const SimActor* box, SimCollisionEvent* out,
                               int32_t room)
{
    if (box == nullptr || box->kind != uint32_t(kCollKindOrientedBox) || box->placedShape == nullptr)
        return 0;
    CollSphere sphere{};
    sphere.centre = {centre.x, centre.y, centre.z, 1.0f};
    sphere.radius = radius;
    CollContact contacts[8];
    const int32_t n = collTestSphereOrientedBox(&sphere, static_cast<const void*>(box->placedShape), nullptr,
                                                kCollPairPoint | kCollPairNormal | kCollPairDepth, contacts,
                                                room < 8 ? room : 8, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        out[i] = SimCollisionEvent{};
        out[i].contact = contacts[i];
    }
    return n;
}

} // namespace player_contacts
} // namespace resource_tests
