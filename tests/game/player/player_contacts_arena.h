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
#include "game/world/walls.h"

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

// The player put at the point with the velocity, flying, alive, active and spawned.
inline void PutPlayer(CWendralPlayer* player, float x, float y, float vx, float vy)
{
    player->SetActive(1, 0);
    player->spawnPosition = {x, y, 0.0f, 1.0f};
    player->Spawn();
    player->velocity = {vx, vy, 0.0f, 0.0f};
}

} // namespace player_contacts
} // namespace resource_tests
