#pragma once
// Real players in the player tests' arena with thirty attach points on a grid, moved by a
// script of frames: each frame places the player, gives it its velocity and attach point (with
// the velocity at attach when the point is new), takes a history sample and runs the player's
// trick list once. The arena's physics does not run, so a script is exactly
// the path it says. What the players perform is logged by name.

#include "player_arena.h"
#include "engine/core/frame_loop.h"
#include "game/player/trick.h"
#include "game/player/trick_component.h"
#include "game/player/trick_definition.h"
#include "game/world/game_records.h"
#include "maths/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace resource_tests {
namespace trick_rig {

using namespace player_arena;

// A step that sums exactly: 32 frames are 0.5 s.
constexpr float kRigStep = 1.0f / 64.0f;
constexpr int32_t kRigPoints = 30;
constexpr float kRigDegree = 3.14159265f / 180.0f;

// Point i of the grid: x = 100 + 190 (i mod 10), y = 300 + 200 (i div 10).
inline Vector4 RigPointPosition(int32_t i)
{
    return {100.0f + 190.0f * float(i % 10), 300.0f + 200.0f * float(i / 10), 0.0f, 1.0f};
}

struct RigFrame {
    Vector4 position;
    Vector4 velocity;
    int32_t point;  // the grid point the player hangs on, -1 in flight
};
using RigScript = std::vector<RigFrame>;

inline Vector4 OnCircle(int32_t point, float radius, float degrees)
{
    const Vector4 c = RigPointPosition(point);
    return {c.x + radius * std::cos(degrees * kRigDegree), c.y + radius * std::sin(degrees * kRigDegree), 0.0f, 1.0f};
}

// Turns round the point from one angle to the other (counter-clockwise when the second is
// greater), at the speed that takes the frames.
inline void Orbit(RigScript& s, int32_t point, float radius, float from, float to, int frames)
{
    const float rate = (to - from) * kRigDegree / (float(frames - 1) * kRigStep);
    for (int i = 0; i < frames; ++i) {
        const float a = from + (to - from) * float(i) / float(frames - 1);
        const Vector4 at = OnCircle(point, radius, a);
        const float r = a * kRigDegree;
        s.push_back({at, {-std::sin(r) * radius * rate, std::cos(r) * radius * rate, 0.0f, 0.0f}, point});
    }
}

// Hangs still (or with the velocity given) at the angle.
inline void Hold(RigScript& s, int32_t point, float radius, float degrees, int frames, Vector4 velocity = {})
{
    for (int i = 0; i < frames; ++i)
        s.push_back({OnCircle(point, radius, degrees), velocity, point});
}

// Flies straight from where the script is to the position, in the frames.
inline void FlyTo(RigScript& s, const Vector4& to, int frames, const Vector4& start = {0, 0, 0, -1})
{
    const Vector4 from = start.w == -1 ? (s.empty() ? to : s.back().position) : start;
    const Vector4 v = {(to.x - from.x) / (float(frames) * kRigStep), (to.y - from.y) / (float(frames) * kRigStep), 0.0f,
                       0.0f};
    for (int i = 1; i <= frames; ++i) {
        const float t = float(i) / float(frames);
        s.push_back({{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, 0.0f, 1.0f}, v, -1});
    }
}

inline std::string TrickName(const TrickDefinition* definition)
{
    const char* name = definition != nullptr && definition->bitMask != 0 ? TrickNameTable[definition->bitIndex] : nullptr;
    return name != nullptr ? name : "?";
}

class TrickRig : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        savedStep_ = timedelta;
        timedelta = kRigStep;
    }
    void TearDown() override
    {
        performed_.Release();
        if (world_ != nullptr) {
            Remove(world_);
            world_ = nullptr;
        }
        timedelta = savedStep_;
        PlayerArenaTest::TearDown();
    }
    void OpenRig(ArenaRecords records = {})
    {
        records.extraPoints = kRigPoints;
        // At least the second player the rigs' tests use; a scene may ask for up to four.
        records.extraPlayers = std::max(records.extraPlayers, 1);
        OpenArena(records);
        if (HasFatalFailure())
            return;
        other_ = static_cast<CWendralPlayer*>(Named("Hero1")->GetBehaviour(kBehaviourKindProp));
        ASSERT_NE(other_, nullptr);
        for (int32_t i = 0; i < kRigPoints; ++i) {
            points_[i] = Named(("Point" + std::to_string(i)).c_str());
            ASSERT_NE(points_[i], nullptr);
        }
        list_ = TrickListOf(player_);
        ASSERT_NE(list_, nullptr);
        SubscribeGameEvent("OnPlayerTrick", &performed_, &TrickRig::OnPerformed, this);
    }
    static void OnPerformed(const char*, const char*, const void* data, void* context)
    {
        auto* rig = static_cast<TrickRig*>(context);
        const auto* event = static_cast<const TrickEventData*>(data);
        if (event == nullptr || event->detector == nullptr)
            return;
        const std::string who = event->playerNode == rig->player_->node ? "" : "other:";
        rig->log_.push_back(who + TrickName(event->detector->GetDefinition()));
    }
    // One frame of the script for the player.
    void Frame(const RigFrame& f)
    {
        CWendralPlayer* p = player_;
        p->lastAttachPoint = p->attachPoint;
        p->attachPoint = f.point >= 0 ? points_[f.point] : nullptr;
        if (p->attachPoint != nullptr && p->attachPoint != p->trickSeenPoint)
            p->velocityAtAttach = f.velocity;
        p->node->TransformField()->position = f.position;
        p->velocity = f.velocity;
        auto sample = [](float v) { return int16_t(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v); };
        p->trail[p->trailWrite] = {sample(f.position.x), sample(f.position.y)};
        p->trailWrite = (p->trailWrite + 1) % kPlayerTrailSamples;
        if (p->trailCount < kPlayerTrailSamples)
            ++p->trailCount;
        g_elapsedGameTime += double(timedelta);
        list_->Update();
    }
    void Play(const RigScript& script)
    {
        for (const RigFrame& f : script)
            Frame(f);
    }
    int Count(const std::string& name) const
    {
        int n = 0;
        for (const std::string& entry : log_)
            n += entry == name ? 1 : 0;
        return n;
    }

    CWendralPlayer* other_ = nullptr;
    CQWorldNode* points_[kRigPoints] = {};
    CTrickList* list_ = nullptr;
    GameEventSubscription performed_;
    std::vector<std::string> log_;
    float savedStep_ = 0.0f;
};

} // namespace trick_rig
} // namespace resource_tests
