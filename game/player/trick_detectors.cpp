#include "game/player/trick_detectors.h"

#include "engine/behaviours/trigger.h"
#include "engine/core/frame_loop.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/world_node.h"
#include "game/player/contact_messages.h"
#include "game/player/wendral_player.h"
#include "game/world/contact_tracking.h"
#include "game/world/game_helpers.h"
#include "game/world/game_records.h"
#include "game/world/node_kinds.h"
#include "game/world/walls.h"
#include "maths/transform.h"
#include "maths/vector.h"

#include <cmath>
#include <new>

namespace {

constexpr float kThreeHalfPi = 4.712389f;
// The bands of MShape's turns in which a still-held point has been turned too far.
constexpr float kMShapeFirstBandLow = 2.9987931f;
constexpr float kMShapeFirstBandHigh = 3.2843924f;
constexpr float kMShapeSecondBandLow = 1.4279966f;
constexpr float kMShapeSecondBandHigh = 1.7135961f;
constexpr float kMShapeWrapHigh = 6.1403856f;

Vector4 PositionOfNode(const CQWorldNode* node)
{
    Transform* transform =
        node != nullptr && !node->IsNone() ? const_cast<CQWorldNode*>(node)->TransformField() : nullptr;
    return transform != nullptr ? transform->position : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
}

// B minus A with z at 0, made a unit vector (zero when they coincide).
Vector4 FlatUnit(const Vector4& from, const Vector4& to)
{
    Vector4 d = {to.x - from.x, to.y - from.y, 0.0f, 0.0f};
    Vector4 out;
    bVectorNormalise(&out, d);
    return out;
}

Vector4 UnitGravity(const CWendralPlayer* player)
{
    Vector4 gravity;
    player->GetGravity(&gravity);
    Vector4 out;
    bVectorNormalise(&out, {gravity.x, gravity.y, gravity.z, 0.0f});
    return out;
}

float Dot2(const Vector4& a, const Vector4& b)
{
    return a.x * b.x + a.y * b.y;
}

float Dot3(const Vector4& a, const Vector4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Speed(const CWendralPlayer* player)
{
    const Vector4& v = player->velocity;
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

int32_t NewestHistoryIndex(const CWendralPlayer* player)
{
    int32_t index = player->trailWrite - 1;
    while (index < 0)
        index += kPlayerTrailSamples;
    return index % kPlayerTrailSamples;
}

int32_t IntoHistory(int32_t index)
{
    index %= kPlayerTrailSamples;
    return index < 0 ? index + kPlayerTrailSamples : index;
}

const PlayerTrailSample& HistorySample(const CWendralPlayer* player, int32_t index)
{
    return player->trail[IntoHistory(index)];
}

// The unit vector from the player's attach point to the player, flat.
Vector4 RadiusOf(const CWendralPlayer* player, const CQWorldNode* point)
{
    return FlatUnit(PositionOfNode(point), player->WorldPosition());
}

} // namespace

bool TrickJustAttached(const CWendralPlayer* player)
{
    return player != nullptr && player->attachPoint != nullptr && player->trickSeenPoint != player->attachPoint;
}

bool TrickJustLetGo(const CWendralPlayer* player)
{
    return player != nullptr && player->attachPoint == nullptr && player->trickSeenPoint != nullptr;
}

CQWorldNode* TrickPointLetGo(const CWendralPlayer* player)
{
    return TrickJustLetGo(player) ? player->trickSeenPoint : nullptr;
}

// ---- Hit and Cut ------------------------------------------------------------------------------

CTrickHit::CTrickHit(CWendralPlayer* owner) : CTrick(owner), dispatcher_(nullptr, 1)
{
    dispatcher_.AddHandler(PlayerMessage_HitPlayer::TypeId(), &CTrickHit::OnHitPlayer, this);
    if (owner != nullptr && owner->hub != nullptr)
        owner->hub->AddListener(&dispatcher_, 0);
}

CTrickHit::~CTrickHit()
{
    if (player != nullptr && player->hub != nullptr)
        player->hub->RemoveListener(&dispatcher_);
}

void CTrickHit::OnHitPlayer(const Delegate* message, void* context)
{
    auto* self = static_cast<CTrickHit*>(context);
    const auto* hit = static_cast<const PlayerMessage_HitPlayer*>(message);
    if (hit->other != nullptr && IsBetterTrickPlayer(self->player, hit->other))
        self->Complete();
}

CTrickCut::CTrickCut(CWendralPlayer* owner) : CTrick(owner), dispatcher_(nullptr, 1)
{
    keepsOthers = 1;
    dispatcher_.AddHandler(PlayerMessage_CutRope::TypeId(), &CTrickCut::OnCutRope, this);
    if (owner != nullptr && owner->hub != nullptr)
        owner->hub->AddListener(&dispatcher_, 0);
}

CTrickCut::~CTrickCut()
{
    if (player != nullptr && player->hub != nullptr)
        player->hub->RemoveListener(&dispatcher_);
}

void CTrickCut::OnCutRope(const Delegate*, void* context)
{
    static_cast<CTrickCut*>(context)->Complete();
}

// ---- GetIt and Risky ----------------------------------------------------------------------------

CTrickGetIt::CTrickGetIt(CWendralPlayer* owner) : CTrick(owner)
{
    keepsOthers = 1;
}

void CTrickGetIt::Update()
{
    if (!TrickJustAttached(player))
        return;
    const Vector4& v = player->velocityAtAttach;
    Vector4 m;
    bVectorNormalise(&m, {v.x, v.y, v.z, 0.0f});
    const Vector4 point = PositionOfNode(player->attachPoint);
    const Vector4 at = player->WorldPosition();
    Vector4 n;
    bVectorNormalise(&n, {at.x - point.x, at.y - point.y, at.z - point.z, 0.0f});
    // Came in almost at right angles to the rope.
    if (std::fabs(m.x * n.y - m.y * n.x) >= kGetItCrossMinimum)
        Complete();
}

CTrickRisky::CTrickRisky(CWendralPlayer* owner) : CTrick(owner)
{
    keepsOthers = 1;
}

void CTrickRisky::Update()
{
    if (!TrickJustAttached(player))
        return;
    if (deathPlane == nullptr) {
        CQMode_World* world = player->node != nullptr ? player->node->GetWorld() : nullptr;
        WorldNodeIterator planes(GameClasses().playerDeathTrigger, world);
        CQWorldNode* node = world != nullptr ? planes.Next() : nullptr;
        CQBehaviour* trigger = node != nullptr ? node->GetBehaviour(kBehaviourKindTrigger) : nullptr;
        if (trigger != nullptr && trigger->IsA(CQBehaviourTriggerPlane::GetTypeId()))
            deathPlane = static_cast<CQBehaviourTriggerPlane*>(trigger);
        if (deathPlane == nullptr)
            return;
    }
    const Vector4 at = player->WorldPosition();
    const float point[4] = {at.x, at.y, at.z, 1.0f};
    const float d = deathPlane->SignedDistance(point, nullptr);
    if (d > 0.0f && d < kRiskyPlaneDistance && Speed(player) >= kRiskyMinimumSpeed)
        Complete();
}

// ---- ShowOff ------------------------------------------------------------------------------------

CTrickShowOff::CTrickShowOff(CWendralPlayer* owner) : CTrick(owner)
{
    keepsOnWall = 1;
    keepsOnReverse = 1;
}

void CTrickShowOff::Update()
{
    CQWorldNode* point = player != nullptr ? player->attachPoint : nullptr;
    if (point == nullptr) {
        watched = nullptr;
        timeHeld = 0.0f;
        return;
    }
    if (watched == nullptr) {
        watched = point;
        timeHeld = 0.0f;
        SetPhase(1);
        return;
    }
    if (point != watched) {
        Reset();
        return;
    }
    const float c = Dot3(UnitGravity(player), FlatUnit(player->WorldPosition(), PositionOfNode(point)));
    if (c >= kShowOffCosine) {
        timeHeld += timedelta;
        Complete();
    } else {
        Reset();
    }
}

void CTrickShowOff::Reset()
{
    CTrick::Reset();
    watched = nullptr;
}

void CTrickShowOff::Complete()
{
    if (timeHeld >= kShowOffHoldTime && watched != nullptr) {
        OnPerformed();
        // The same hold cannot complete again.
        timeHeld = kShowOffSpentHold;
    }
}

// ---- Bounce -------------------------------------------------------------------------------------

CTrickBounce::CTrickBounce(CWendralPlayer* owner) : CTrick(owner)
{
    keepsOnWall = 1;
    SubscribeGameEvent("OnPlayerAttach", &attachSubscription, &CTrickBounce::OnAttachOrDeath, this);
    SubscribeGameEvent("OnPlayerCollide", &collideSubscription, &CTrickBounce::OnCollide, this);
    SubscribeGameEvent("OnPlayerDeath", &deathSubscription, &CTrickBounce::OnAttachOrDeath, this);
}

CTrickBounce::~CTrickBounce()
{
    attachSubscription.Release();
    collideSubscription.Release();
    deathSubscription.Release();
}

void CTrickBounce::OnAttachOrDeath(const char*, const char*, const void* data, void* context)
{
    auto* self = static_cast<CTrickBounce*>(context);
    // Both records begin with the player's node.
    const auto* node = static_cast<CQWorldNode* const*>(data);
    if (node != nullptr && self->player != nullptr && *node == self->player->node)
        self->Reset();
}

void CTrickBounce::OnCollide(const char*, const char*, const void* data, void* context)
{
    auto* self = static_cast<CTrickBounce*>(context);
    const auto* event = static_cast<const PlayerCollideEventData*>(data);
    if (event == nullptr || self->player == nullptr || event->playerNode != self->player->node)
        return;
    const auto* contact = static_cast<const ContactRecord*>(event->contact);
    if (contact == nullptr || contact->isNew == 0 || self->player->attachPoint != nullptr)
        return;
    CQCheckedNodeHandle handle = event->touchedNode;
    CQWorldNode* touched = handle.GetNode();
    const bool wall = IsWallKind(touched);
    if (!wall && !IsBreakerBrickKind(touched))
        return;
    CWall record;
    if (wall && ReadWall(touched, &record) && record.m_Kill != 0) {
        self->Reset();
        return;
    }
    if (touched != self->lastNode) {
        if (self->count++ == 0)
            self->timer = 0.0f;
        if (self->count >= self->required)
            self->done = 1;
    }
    self->lastNode = touched;
}

void CTrickBounce::Update()
{
    if (timer != kBounceIdle) {
        timer += timedelta;
        if (timer > kBounceWindow)
            Reset();
    }
    if (done != 0) {
        Complete();
        done = 0;
    }
}

void CTrickBounce::Reset()
{
    CTrick::Reset();
    timer = kBounceIdle;
    done = 0;
    count = 0;
    lastNode = nullptr;
}

// ---- Big0, Triangle, Square, Sponge -------------------------------------------------------------

CTrickBig0::CTrickBig0(CWendralPlayer* owner, int32_t cornerCount) : CTrick(owner), corners(cornerCount) {}

void CTrickBig0::Reset()
{
    CTrick::Reset();
    for (int32_t i = 0; i < kLoopCornerSlots; ++i) {
        corner[i] = nullptr;
        cornerHistory[i] = 0;
    }
    last = -1;
}

bool CTrickBig0::WalkSegment(int32_t from, int32_t to, int32_t stretchStart, int32_t stretchEnd)
{
    const Vector4 p = PositionOfNode(corner[from]);
    const Vector4 q = PositionOfNode(corner[to]);
    const Vector4 d = {q.x - p.x, q.y - p.y, q.z - p.z, 0.0f};
    const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
    const int32_t early = IntoHistory(stretchStart);
    int32_t late = IntoHistory(stretchEnd);
    while (late < early)
        late += kPlayerTrailSamples;
    const bool firstSegment = from == 0 && to == 1;
    float previous = 0.0f;
    for (int32_t i = late; i >= early; --i) {
        const PlayerTrailSample& h = HistorySample(player, i);
        const float hx = float(h.x) - p.x;
        const float hy = float(h.y) - p.y;
        const float side = hx * d.y - hy * d.x;
        if ((side > 0.0f && previous < 0.0f) || (side < 0.0f && previous > 0.0f)) {
            const float along = d.x * hx + d.y * hy;
            if (along > 0.0f && along < lengthSquared) {
                Reset();
                return false;
            }
            if (firstSegment && along < 0.0f) {
                // Crossed the line behind corner 0: the loop starts here.
                cornerHistory[0] = int16_t(IntoHistory(i));
                break;
            }
        }
        previous = side;
    }
    return true;
}

void CTrickBig0::Update()
{
    const int32_t n = corners;
    CQWorldNode* point = player->attachPoint;
    const bool justAttached = TrickJustAttached(player);
    const int32_t newest = NewestHistoryIndex(player);
    // 1.
    if (justAttached) {
        if (last >= n)
            Reset();
        ++last;
        corner[last] = point;
        cornerHistory[last] = int16_t(newest);
    }
    // 2.
    if (last > 0) {
        const int32_t top = last < n - 1 ? last : n - 1;
        bool repeated = false;
        for (int32_t i = 0; i <= top && !repeated; ++i)
            for (int32_t j = i + 1; j <= top; ++j)
                if (corner[i] == corner[j]) {
                    repeated = true;
                    break;
                }
        if (repeated)
            Reset();
        if (last >= n && corner[last] != corner[0])
            Reset();
    }
    // 3.
    if (point != nullptr) {
        if (last == -1) {
            corner[0] = point;
            cornerHistory[0] = int16_t(newest);
            last = 0;
        }
        if (!justAttached && last < n - 1)
            return;
    } else if (last < n - 1) {
        return;
    }
    // 4.
    if (last < 1)
        return;
    const bool ok = justAttached ? WalkSegment(last - 1, last, cornerHistory[last - 1], cornerHistory[last])
                                 : WalkSegment(n - 1, 0, cornerHistory[0] - 1, newest);
    if (!ok)
        return;
    // 5.
    if ((last == n - 1 && point == nullptr) || last >= n) {
        const PlayerTrailSample& c = HistorySample(player, cornerHistory[0]);
        const Vector4 start = {float(c.x), float(c.y), 0.0f, 0.0f};
        const Vector4 at = player->WorldPosition();
        const float dx = at.x - start.x;
        const float dy = at.y - start.y;
        const float dz = at.z;
        if (dx * dx + dy * dy + dz * dz < kLoopCloseDistanceSquared) {
            const Vector4 origin = PositionOfNode(corner[0]);
            Vector4 u;
            Vector4 e;
            bVectorNormalise(&u, {at.x - origin.x, at.y - origin.y, at.z - origin.z, 0.0f});
            bVectorNormalise(&e, {start.x - origin.x, start.y - origin.y, -origin.z, 0.0f});
            if (Dot3(u, e) > kLoopCloseCosine && IsShapeValid())
                Complete();
        }
    }
}

void CTrickBig0::Complete()
{
    // The loop goes to the path, every second sample from its start to the newest.
    const int32_t start = IntoHistory(cornerHistory[0]);
    const int32_t newest = NewestHistoryIndex(player);
    const int32_t length = IntoHistory(newest - start);
    for (int32_t s = 0; s < length && pathCount < kTrickPathLength; s += 2)
        path[pathCount++] = int16_t(IntoHistory(start + s));
    if (pathCount < kTrickPathLength)
        path[pathCount++] = int16_t(start);
    OnPerformed();
    Reset();
}

bool CTrickSponge::IsShapeValid() const
{
    const int32_t sideCount = last + 1;
    if (sideCount < 2)
        return false;
    auto level = [&](int32_t i) {
        const Vector4 a = PositionOfNode(corner[i]);
        const Vector4 b = PositionOfNode(corner[(i + 1) % sideCount]);
        const float dx = b.x - a.x;
        return dx != 0.0f && std::fabs((b.y - a.y) / dx) <= kSpongeLevelSlope;
    };
    int32_t firstSide = -1;
    int32_t secondSide = -1;
    for (int32_t i = 0; i < sideCount; ++i)
        if (level(i)) {
            if (firstSide < 0) {
                firstSide = i;
                ++i;  // the next side shares a corner
            } else {
                secondSide = i;
                break;
            }
        }
    if (firstSide < 0 || secondSide < 0)
        return false;
    auto length = [&](int32_t i) {
        const Vector4 a = PositionOfNode(corner[i]);
        const Vector4 b = PositionOfNode(corner[(i + 1) % sideCount]);
        return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    };
    const float firstY = PositionOfNode(corner[firstSide]).y;
    const float secondY = PositionOfNode(corner[(secondSide + 1) % sideCount]).y;
    const bool firstOnTop = firstY >= secondY;
    const float top = length(firstOnTop ? firstSide : secondSide);
    const float other = length(firstOnTop ? secondSide : firstSide);
    return top / other > kSpongeSideRatio;
}

// ---- Wendral ------------------------------------------------------------------------------------

CTrickWendral::CTrickWendral(CWendralPlayer* owner) : CTrick(owner) {}

void CTrickWendral::Take(Point* point, CQWorldNode* node)
{
    point->node = node;
    point->startAngle = point->currentAngle = AngleOnAttachPoint(player);
    point->direction = AttachTurnDirection(player);
    const Vector4 at = player->WorldPosition();
    const Vector4 p = PositionOfNode(node);
    point->ropeLength = std::sqrt((at.x - p.x) * (at.x - p.x) + (at.y - p.y) * (at.y - p.y) + (at.z - p.z) * (at.z - p.z));
}

void CTrickWendral::Update()
{
    CQWorldNode* p = player->attachPoint;
    Point& first = points[0];
    Point& second = points[1];
    Point& third = points[2];
    if (p == nullptr) {
        if (TrickJustLetGo(player) && first.node != nullptr)
            SetPhase(uint8_t(Phase() + 1));
        return;
    }
    RecordStep(false);
    if (first.node == nullptr) {
        Take(&first, p);
        step = 1;
        SetPhase(1);
        return;
    }
    const int32_t direction = AttachTurnDirection(player);
    const bool justAttached = TrickJustAttached(player);
    if (p != first.node) {
        if (third.node != nullptr) {
            Reset();
        } else if (second.node == nullptr) {
            Take(&second, p);
            step = 2;
            SetPhase(3);
        } else if (p != second.node || direction == first.direction || justAttached) {
            Reset();
        } else {
            second.currentAngle = AngleOnAttachPoint(player);
        }
        return;
    }
    if (second.node != nullptr) {
        if (third.node == nullptr) {
            Take(&third, p);
            step = 3;
            SetPhase(5);
        } else if (direction != first.direction || justAttached) {
            Reset();
        } else {
            third.currentAngle = AngleOnAttachPoint(player);
            Complete();
        }
        return;
    }
    if (justAttached) {
        Reset();
        return;
    }
    first.currentAngle = AngleOnAttachPoint(player);
    if (direction != first.direction) {
        first.startAngle = first.currentAngle;
        first.direction = direction;
    }
}

void CTrickWendral::Complete()
{
    if (points[0].node == nullptr || points[1].node == nullptr || points[2].node == nullptr)
        return;
    if (points[2].node != points[0].node || points[0].node == points[1].node) {
        Reset();
        return;
    }
    if (std::fabs(SignedAngleBetween(points[2].currentAngle, points[0].startAngle)) <= kWendralReturnAngle) {
        OnPerformed();
        Reset();
    }
}

void CTrickWendral::Reset()
{
    CTrick::Reset();
    step = 0;
    for (Point& point : points)
        point = Point{};
}

// ---- RopeBridge and Centipede -------------------------------------------------------------------

CTrickRopeBridge::CTrickRopeBridge(CWendralPlayer* owner, int32_t middleSide)
    : CTrick(owner), sides{1, middleSide, 1}
{
    keepsOnWall = 1;
}

void CTrickRopeBridge::Update()
{
    const Vector4 g = UnitGravity(player);
    auto nearHorizontal = [&](const Vector4& r) { return std::fabs(Dot3(r, g)) < kRopeBridgeLevel; };
    CQWorldNode* p = player->attachPoint;
    // 1.
    if (p == nullptr) {
        if (TrickJustLetGo(player) && armed != 0) {
            if (crossings > 0)
                SetPhase(uint8_t(Phase() + 1));
            const Vector4 r = RadiusOf(player, TrickPointLetGo(player));
            if (nearHorizontal(r) && Dot3(armingDirection, r) < 0.0f) {
                ++crossings;
                RecordStep(true);
                armed = 0;
                if (crossings > 2)
                    Complete();
            } else {
                Reset();
            }
        }
        return;
    }
    // 2.
    if (armed != 0)
        RecordStep(false);
    const Vector4 r = RadiusOf(player, p);
    // 3.
    if (armed == 0 && crossings == 0) {
        armingDirection = r;
        if (nearHorizontal(armingDirection)) {
            armed = 1;
            armedPoint = p;
        }
    } else if (crossings == 2 && armed != 0) {
        if (nearHorizontal(r) && Dot3(armingDirection, r) < 0.0f) {
            Complete();
            return;
        }
    }
    const bool justAttached = TrickJustAttached(player);
    // 4.
    if (justAttached && p == armedPoint) {
        Reset();
        return;
    }
    // 5.
    if (p == armedPoint) {
        const float h = Dot3(r, g);
        const int32_t s = sides[crossings < 0 ? 0 : crossings > 2 ? 2 : crossings];
        if ((s > 0 && h <= -kRopeBridgeLevel) || (s < 0 && h >= kRopeBridgeLevel))
            Reset();
        return;
    }
    // 6.
    if (p == armedBefore) {
        Reset();
        return;
    }
    if (justAttached) {
        armedBefore = armedPoint;
        armedPoint = p;
        armingDirection = r;
        if (nearHorizontal(armingDirection)) {
            armed = 1;
            return;
        }
    }
    Reset();
}

void CTrickRopeBridge::Complete()
{
    OnPerformed();
    Reset();
}

void CTrickRopeBridge::Reset()
{
    CTrick::Reset();
    armedPoint = nullptr;
    armedBefore = nullptr;
    armed = 0;
    crossings = 0;
}

// ---- Pancake ------------------------------------------------------------------------------------

CTrickPancake::CTrickPancake(CWendralPlayer* owner) : CTrick(owner)
{
    keepsOnWall = 1;
}

void CTrickPancake::Update()
{
    CQWorldNode* p = player->attachPoint;
    const Vector4 at = player->WorldPosition();
    const Vector4 g = UnitGravity(player);
    if (p != nullptr && TrickJustAttached(player) && released != nullptr) {
        if (p != released || straightTime <= kPancakeStraightTime) {
            Reset();
            return;
        }
        const float dx = at.x - releasePosition.x;
        const float dy = at.y - releasePosition.y;
        const float dz = at.z - releasePosition.z;
        const Vector4 point = PositionOfNode(p);
        const Vector4 toPlayer = {at.x - point.x, at.y - point.y, 0.0f, 0.0f};
        const Vector4 toRelease = {releasePosition.x - point.x, releasePosition.y - point.y, 0.0f, 0.0f};
        // Caught on the side where it let go.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < kPancakeCatchDistance && Dot2(toPlayer, toRelease) >= 0.0f)
            OnPerformed();
        Reset();
        return;
    }
    if (TrickJustLetGo(player)) {
        releasePosition = at;
        released = TrickPointLetGo(player);
        releaseSpeed = Speed(player);
        return;
    }
    if (p == nullptr) {
        if (released == nullptr)
            return;
        RecordStep(false);
        const Vector4 w = {player->velocity.x, player->velocity.y, 0.0f, 0.0f};
        const float speed = std::sqrt(w.x * w.x + w.y * w.y);
        if (!(speed > releaseSpeed * 0.5f))
            return;
        const Vector4 unit = {w.x / speed, w.y / speed, 0.0f, 0.0f};
        if (std::fabs(Dot3(unit, g)) < kPancakeLineCosine)
            Reset();
        else
            straightTime += timedelta;
        return;
    }
    Vector4 flat;
    bVectorNormalise(&flat, {player->velocity.x, player->velocity.y, 0.0f, 0.0f});
    if (Dot3(flat, g) > kPancakeSwingDown)
        pathCount = 0;
    RecordStep(false);
}

void CTrickPancake::Reset()
{
    CTrick::Reset();
    released = nullptr;
    releaseSpeed = 0.0f;
    straightTime = 0.0f;
}

// ---- MShape -------------------------------------------------------------------------------------

CTrickMShape::CTrickMShape(CWendralPlayer* owner) : CTrick(owner)
{
    keepsOnWall = 1;
}

void CTrickMShape::Update()
{
    if (state != 0)
        RecordStep(false);
    CQWorldNode* p = player->attachPoint;
    const float a = p != nullptr ? AngleOnAttachPoint(player) : 0.0f;
    const int32_t d = AttachTurnDirection(player);
    const bool justAttached = TrickJustAttached(player);
    auto off = [&](float target) { return std::fabs(SignedAngleBetween(a, target)) > kMShapeTolerance; };
    switch (state) {
    case 0:
        if (p != nullptr && !off(kThreeHalfPi) && d == 2) {
            first = p;
            state = 1;
            SetPhase(1);
        }
        break;
    case 1:
        if (p == nullptr) {
            SetPhase(2);
        } else if (justAttached) {
            if (p == first || off(kPi) || !(PositionOfNode(p).x > PositionOfNode(first).x) || d == 1) {
                Reset();
            } else {
                second = p;
                state = 2;
                SetPhase(3);
            }
        } else if (d == 1 || (a > kMShapeFirstBandLow && a < kMShapeFirstBandHigh)) {
            Reset();
        }
        break;
    case 2:
        if (p == nullptr) {
            SetPhase(4);
        } else if (justAttached) {
            if (p == first || p == second || off(kHalfPi) ||
                !(PositionOfNode(p).x > PositionOfNode(second).x) || d == 1) {
                Reset();
            } else {
                third = p;
                state = 3;
                SetPhase(5);
            }
        } else if (d == 1 || (a > kMShapeSecondBandLow && a < kMShapeSecondBandHigh)) {
            Reset();
        }
        break;
    default:
        if (p == nullptr || d == 1 || a > kMShapeWrapHigh || a < kMShapeWrapBand)
            Reset();
        else if (std::fabs(SignedAngleBetween(a, kThreeHalfPi)) < kMShapeTolerance)
            Complete();
        break;
    }
}

void CTrickMShape::Complete()
{
    OnPerformed();
    Reset();
}

void CTrickMShape::Reset()
{
    CTrick::Reset();
    state = 0;
    first = second = third = nullptr;
}

// ---- The creators -------------------------------------------------------------------------------

namespace {

template <class Detector>
CTrick* MakeDetector(CWendralPlayer* player)
{
    auto* detector = new (std::nothrow) Detector(player);
    if (detector != nullptr)
        detector->Reset();
    return detector;
}

} // namespace

CTrick* MakeTrickMShape(CWendralPlayer* player)
{
    return MakeDetector<CTrickMShape>(player);
}
CTrick* MakeTrickCentipede(CWendralPlayer* player)
{
    return MakeDetector<CTrickCentipede>(player);
}
CTrick* MakeTrickSponge(CWendralPlayer* player)
{
    return MakeDetector<CTrickSponge>(player);
}
CTrick* MakeTrickSquare(CWendralPlayer* player)
{
    return MakeDetector<CTrickSquare>(player);
}
CTrick* MakeTrickTriangle(CWendralPlayer* player)
{
    return MakeDetector<CTrickTriangle>(player);
}
CTrick* MakeTrickPancake(CWendralPlayer* player)
{
    return MakeDetector<CTrickPancake>(player);
}
CTrick* MakeTrickRopeBridge(CWendralPlayer* player)
{
    return MakeDetector<CTrickRopeBridge>(player);
}
CTrick* MakeTrickWendral(CWendralPlayer* player)
{
    return MakeDetector<CTrickWendral>(player);
}
CTrick* MakeTrickBig0(CWendralPlayer* player)
{
    return MakeDetector<CTrickBig0>(player);
}
CTrick* MakeTrickBounce(CWendralPlayer* player)
{
    return MakeDetector<CTrickBounce>(player);
}
CTrick* MakeTrickShowOff(CWendralPlayer* player)
{
    return MakeDetector<CTrickShowOff>(player);
}
CTrick* MakeTrickRisky(CWendralPlayer* player)
{
    return MakeDetector<CTrickRisky>(player);
}
CTrick* MakeTrickCut(CWendralPlayer* player)
{
    return MakeDetector<CTrickCut>(player);
}
CTrick* MakeTrickGetIt(CWendralPlayer* player)
{
    return MakeDetector<CTrickGetIt>(player);
}
CTrick* MakeTrickHit(CWendralPlayer* player)
{
    return MakeDetector<CTrickHit>(player);
}
