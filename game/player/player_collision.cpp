#include "game/player/player_collision.h"

#include "engine/physics/world/sim_contact.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/player/contact_messages.h"
#include "game/player/player_trigger_component.h"
#include "game/player/wendral_player.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "game/world/node_kinds.h"
#include "game/world/walls.h"
#include "maths/transform.h"

#include <cmath>

namespace {

// Two normals whose x and y each sum below this face each other.
constexpr float kWedgeTolerance = 0.05f;

Vector4 NormalisedXYZ(const Vector4& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f))
        return {0.0f, 0.0f, 0.0f, v.w};
    return {v.x / length, v.y / length, v.z / length, v.w};
}

CQWorldNode* TouchedNode(const ContactRecord& record)
{
    return NodeOfBody(record.otherBody);
}

bool SolidSurface(const SimActor* body)
{
    return body != nullptr && (body->material & kSolidMaterialFlag) != 0;
}

// The wall's record, or null when the node is no wall.
bool WallOf(const ContactRecord& record, CWall* out)
{
    return ReadWall(TouchedNode(record), out);
}

CBreakerBrick* BrickOf(CQWorldNode* node)
{
    CQBehaviour* prop = node != nullptr ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CBreakerBrick::GetTypeId()) ? static_cast<CBreakerBrick*>(prop) : nullptr;
}

CWendralPlayer* PlayerOn(CQWorldNode* node)
{
    CQBehaviour* prop = node != nullptr ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

template <class Message>
void PostRecord(CWendralPlayer* player, ContactRecord* record)
{
    Message message;
    message.record = record;
    player->Post(&message);
}

} // namespace

bool IsRelevantContact(const ContactRecord& record)
{
    CQWorldNode* node = TouchedNode(record);
    return IsWendralPlayerKind(node) || IsProjectileKind(node) || IsBreakerBrickKind(node) || IsWallKind(node) ||
           SolidSurface(record.otherBody);
}

bool RecordsWedged(const ContactRecord* records, int32_t count)
{
    auto takesPart = [](const ContactRecord& r) {
        if (r.normal.x == 0.0f && r.normal.y == 0.0f)
            return false;
        if (!IsRelevantContact(r))
            return false;
        CQWorldNode* node = TouchedNode(r);
        if (IsBreakerBrickKind(node)) {
            CBreakerBrick* brick = BrickOf(node);
            return brick != nullptr && brick->mode != 0;
        }
        return true;
    };
    // Each record's part is decided once: the pairs are many more.
    bool part[kContactSetCapacity];
    const int32_t n = count < kContactSetCapacity ? count : kContactSetCapacity;
    for (int32_t i = 0; i < n; ++i)
        part[i] = takesPart(records[i]);
    for (int32_t i = 0; i < n; ++i) {
        if (!part[i])
            continue;
        for (int32_t j = i + 1; j < n; ++j)
            if (part[j] && std::fabs(records[i].normal.x + records[j].normal.x) < kWedgeTolerance &&
                std::fabs(records[i].normal.y + records[j].normal.y) < kWedgeTolerance)
                return true;
    }
    return false;
}

void SortRecordsByDepth(ContactRecord* records, int32_t count)
{
    // At most 16: an insertion sort, which keeps equal depths in their order.
    for (int32_t i = 1; i < count; ++i) {
        const ContactRecord moving = records[i];
        int32_t j = i;
        for (; j > 0 && records[j - 1].depth > moving.depth; --j)
            records[j] = records[j - 1];
        records[j] = moving;
    }
}

PlayerCollisionListener::PlayerCollisionListener(CWendralPlayer* owner) : player(owner)
{
}

int PlayerCollisionListener::OnContact(SimWorld* world, SimActor* own, SimActor* other, const void* contacts,
                                       int32_t count, int32_t swapped)
{
    // Inside the step, perhaps on its own thread: only the buffer and the arriving set are
    // written, nothing of the player is read.
    if (world == nullptr || player == nullptr || !BodiesOnEnabledNodes(own, other))
        return 1;
    reportingWorld = world;
    AddArriving(other);
    const auto* events = static_cast<const SimCollisionEvent*>(contacts);
    for (int32_t i = count - 1; i >= 0 && events != nullptr; --i) {
        if (write - records >= kContactSetCapacity)
            break;
        const CollContact& c = events[i].contact;
        ContactRecord& r = *write;
        r = ContactRecord{};
        r.context = world;
        r.ownBody = own;
        r.otherBody = other;
        r.swapped = uint8_t(swapped != 0 ? 1 : 0);
        Vector4 n = {c.normal.x, c.normal.y, c.normal.z, c.normal.w};
        if (r.swapped != 0)
            n = {-n.x, -n.y, -n.z, n.w};
        r.normal = NormalisedXYZ(n);
        r.point = {c.point.x, c.point.y, c.point.z, c.point.w};
        r.depth = c.depth;
        r.fraction = c.fraction;
        r.contactFlag = uint8_t(c.contactFlags != 0 ? 1 : 0);
        ++write;
    }
    return 1;
}

void PlayerCollisionListener::ProcessContacts()
{
    if (player == nullptr || StepInProgress())
        return;
    // The records are this side's now; the next report names its world again.
    reportingWorld = nullptr;
    // The path points need the player's motion, which only this side may read.
    const Vector4 at = player->WorldPosition();
    for (ContactRecord* r = records; r != write; ++r) {
        r->pathPoint[0] = at.x + r->fraction * player->velocity.x;
        r->pathPoint[1] = at.y + r->fraction * player->velocity.y;
        r->pathPoint[2] = at.z + r->fraction * player->velocity.z;
    }
    ShiftContactSets();
    AnalyseContacts();
    PlayerMessage_ContactSummary before;
    before.summary = &summary;
    player->Post(&before);
    DispatchContacts();
    PlayerMessage_ContactsProcessed after;
    after.summary = &summary;
    player->Post(&after);
}

void PlayerCollisionListener::AnalyseContacts()
{
    SimActor* fallback = summary.nonBouncingWallContacts >= 2 ? summary.chosenWall : nullptr;
    summary = ContactSummary{};
    if (write == records)
        return;
    CQWorldNode* ignored = nullptr;
    if (PlayerTriggerComponent* triggers = TriggersOf(player))
        triggers->FindIgnoredWall(&ignored);
    if (ignored != nullptr && IsWallKind(ignored)) {
        ContactRecord* kept = records;
        for (ContactRecord* r = records; r != write; ++r)
            if (TouchedNode(*r) != ignored)
                *kept++ = *r;
        write = kept;
        if (write == records)
            return;
    }
    const int32_t count = RecordCount();
    SortRecordsByDepth(records, count);
    summary.firstRecord = records;
    summary.recordCount = uint8_t(count);
    for (ContactRecord* r = records; r != write; ++r) {
        r->summary = &summary;
        bool fresh = !previous.Contains(r->otherBody);
        CQWorldNode* touched = TouchedNode(*r);
        if (fresh && IsWendralPlayerKind(touched)) {
            // Two players: new only when neither was touching the other.
            CWendralPlayer* other = PlayerOn(touched);
            if (other != nullptr && other->collisionListener != nullptr &&
                other->collisionListener->previous.Contains(r->ownBody))
                fresh = false;
        }
        r->isNew = uint8_t(fresh ? 1 : 0);
        if (!IsRelevantContact(*r))
            continue;
        summary.maxDepth = summary.maxDepth > r->depth ? summary.maxDepth : r->depth;
        summary.depthSum += r->depth;
        summary.normalSum.x += r->normal.x;
        summary.normalSum.y += r->normal.y;
        summary.normalSum.z += r->normal.z;
        CWall wall;
        if (!WallOf(*r, &wall))
            continue;
        ++summary.wallContacts;
        if (wall.m_Bounces != 0)
            continue;
        ++summary.nonBouncingWallContacts;
        if (previous.Contains(r->otherBody)) {
            if (r->depth > summary.maxWallDepth)
                fallback = r->otherBody;
        } else if (summary.chosenWall == nullptr || r->depth > summary.maxWallDepth) {
            summary.chosenWall = r->otherBody;
        }
        summary.maxWallDepth = summary.maxWallDepth > r->depth ? summary.maxWallDepth : r->depth;
    }
    if (summary.chosenWall == nullptr && summary.nonBouncingWallContacts >= 2)
        summary.chosenWall = fallback;
    if (summary.maxDepth == 0.0f)
        summary.maxDepth = records[0].depth;
    summary.wedged = uint8_t(RecordsWedged(records, count) ? 1 : 0);
}

void PlayerCollisionListener::DispatchContacts()
{
    for (ContactRecord* r = records; r != write; ++r) {
        CQWorldNode* touched = TouchedNode(*r);
        PlayerCollideEventData event;
        event.playerNode = player->node;
        event.touchedNode = CheckedHandleOf(touched);
        event.contact = r;
        PostGameEvent("OnPlayerCollide", nullptr, &event);
        if (IsWendralPlayerKind(touched))
            PostRecord<PlayerMessage_PlayerContact>(player, r);
        else if (IsRopeKind(touched))
            PostRecord<PlayerMessage_RopeContact>(player, r);
        else if (IsPickUpKind(touched))
            PostRecord<PlayerMessage_PickUpContact>(player, r);
        else if (IsProjectileKind(touched))
            PostRecord<PlayerMessage_ProjectileContact>(player, r);
        else if (IsBreakerBrickKind(touched))
            PostRecord<PlayerMessage_BrickContact>(player, r);
        else if (IsWallKind(touched))
            PostRecord<PlayerMessage_WallContact>(player, r);
        else if (SolidSurface(r->otherBody))
            PostRecord<PlayerMessage_SolidContact>(player, r);
    }
    write = records;
}
