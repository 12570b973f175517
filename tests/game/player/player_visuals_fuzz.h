#pragma once
// Damaged designer values of the player's visuals as world files give them: a trail record's
// counts, sizes, distances, angle, lifetime and rebuild values run over a path of odd points; a
// beam effect of any variant stepped at odd frame times and gravities and staged into odd
// rooms; a trick path of any entries over a history of any samples, pulsed over any duration
// and written into odd rooms; and an animation definition of any slot, type, end condition,
// duration, fade and flip-book, played and stepped. A case fails when a count leaves its array,
// an index names no vertex or a writer passes the room it was given. Needs the memory system.

#include "engine/animation/actor_instance.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/player/beam_effect.h"
#include "game/player/player_anim.h"
#include "game/player/trail.h"
#include "game/player/trick_effect.h"
#include "game/player/wendral_player.h"
#include "platform/kernel/base/name_hash.h"
#include "support/actor_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/registered_actor_data.h"
#include "support/test_world.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace resource_tests {
namespace player_visuals_fuzz {

inline float OddFloat(std::mt19937& random, float usual)
{
    static const float kOdd[] = {0.0f,    -1.0f,  1e-40f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 0.5f,    1000.0f, 3.0f,   -0.25f};
    return random() % 3 == 0 ? kOdd[random() % (sizeof kOdd / sizeof kOdd[0])] : usual;
}

inline uint8_t OddByte(std::mt19937& random, uint8_t usual)
{
    static const uint8_t kOdd[] = {0, 1, 2, 5, 6, 7, 200, 255};
    return random() % 3 == 0 ? kOdd[random() % sizeof kOdd] : usual;
}

inline std::string TrailCase(std::mt19937& random)
{
    auto ribbon = std::make_unique<TrailRibbon>();
    TrailSpareFields spare;
    spare.lifeTime = OddFloat(random, 2.0f);
    spare.uvLengthScale = OddFloat(random, 1.0f);
    spare.alphaFactor = OddFloat(random, 1.0f);
    spare.colourCount = OddByte(random, 2);
    for (auto& key : spare.colours)
        for (uint8_t& channel : key)
            channel = uint8_t(random());
    spare.sizeCount = OddByte(random, 2);
    for (float& size : spare.sizes)
        size = OddFloat(random, 3.0f);
    spare.minDistance = OddFloat(random, 0.1f);
    spare.maxDistance = OddFloat(random, 0.4f);
    spare.maxAngle = OddFloat(random, 30.0f);
    const TrailFields fields = ResolveTrailFields(nullptr, &spare);
    ribbon->textureMode = int32_t(random() % 4);
    ribbon->lengthUnit = OddFloat(random, 128.0f);
    float now = 0.0f;
    const int frames = 50 + int(random() % 700);
    for (int i = 0; i < frames; ++i) {
        const Vector3 p{OddFloat(random, float(i) * 0.3f), OddFloat(random, std::sin(float(i) * 0.1f)), 0.0f, 1.0f};
        ribbon->Sample(p, now, fields);
        if (random() % 40 == 0)
            ribbon->MarkBreak();
        now += OddFloat(random, 0.02f);
        if (random() % 10 == 0)
            ribbon->Expire(now, *fields.lifeTime);
        if (ribbon->count < 0 || ribbon->count > kTrailSamples || ribbon->head < 0 || ribbon->head >= kTrailSamples)
            return "the trail's ring left its 512 samples";
    }
    ribbon->Rebuild(now, Vector3{0.0f, 0.0f, 1.0f, 0.0f}, fields);
    if (ribbon->vertexCount < 0 || ribbon->vertexCount > kTrailVertices || ribbon->indexCount < 0 ||
        ribbon->indexCount > kTrailIndices)
        return "the trail's vertex or index count left its buffers";
    for (int32_t i = 0; i < ribbon->indexCount; ++i)
        if (int32_t(ribbon->indices[i]) >= ribbon->vertexCount)
            return "a trail index names no vertex";
    return "";
}

inline std::string BeamCase(std::mt19937& random)
{
    const int32_t variant = int32_t(random() % 9) - 2;
    std::vector<BeamParticle> particles(kBeamParticleRoom);
    const int32_t n = FillBeamParticles(variant, OddFloat(random, 100.0f), OddFloat(random, 50.0f), particles.data());
    if (n < 0 || n > kBeamParticleRoom)
        return "the beam fill left its 32 particles";
    const Vector4 gravity{OddFloat(random, 0.0f), OddFloat(random, -980.0f), 0.0f, 0.0f};
    std::vector<TrailVertex> staging(kBeamStagingVertices);
    for (int frame = 0; frame < 60; ++frame) {
        const float dt = OddFloat(random, 1.0f / 60.0f);
        const int32_t live = variant == 0 || variant == 2
                                 ? StepFlightParticles(particles.data(), n, dt, 0.0f, 0.0f, OddFloat(random, 400.0f),
                                                       OddFloat(random, 300.0f))
                                 : StepBurstParticles(particles.data(), n, dt, 0.2f, gravity);
        if (live < 0 || live > n)
            return "the beam's live count left its particles";
        const uint32_t room = uint32_t(random() % (kBeamStagingVertices + 1));
        const uint32_t written = WriteBeamQuads(variant, particles.data(), n, staging.data(), room);
        if (written > room || written % 6 != 0)
            return "the beam wrote past the room it was given";
    }
    return "";
}

inline std::string TrickCase(std::mt19937& random)
{
    std::vector<PlayerTrailSample> history(kPlayerTrailSamples);
    for (PlayerTrailSample& s : history)
        s = PlayerTrailSample{int16_t(random()), int16_t(random())};
    std::vector<int16_t> path(1 + random() % 100);
    for (int16_t& entry : path)
        entry = random() % 5 == 0 ? int16_t(int32_t(random() % 1400) - 700) : int16_t(random() % kPlayerTrailSamples);
    std::vector<TrickEffectPoint> points(kTrickEffectPoints);
    const int32_t room = int32_t(random() % (kTrickEffectPoints + 1));
    const int32_t n = ResampleTrickPath(path.data(), int32_t(path.size()), history.data(), points.data(), room);
    if (n < 0 || n > room)
        return "the trick path gave more points than its room";
    const float duration = OddFloat(random, 1.0f);
    std::vector<TrailVertex> out(6 * kTrickEffectPoints);
    for (int frame = 0; frame < 40; ++frame) {
        const int32_t live = StepTrickPoints(points.data(), n, OddFloat(random, 1.0f / 30.0f), duration);
        if (live < 0 || live > n)
            return "the trick effect's live count left its points";
        const uint32_t vertexRoom = uint32_t(random() % (out.size() + 1));
        const uint32_t written = WriteTrickSquares(points.data(), n, int(random() % 2), OddFloat(random, 1.0f),
                                                   OddFloat(random, 8.0f), out.data(), vertexRoom);
        if (written > vertexRoom || written % 6 != 0)
            return "the trick effect wrote past the room it was given";
    }
    return "";
}

inline std::string AnimationCase(std::mt19937& random)
{
    test_support::BehaviourFixture fixture(8);
    test_support::TestWorld world("FuzzAnim");
    CQSector* sector = world.MakeSector("World", 7);
    CQWorldNode* playerNode = test_support::AddPlacedNode(sector);
    CQWorldNode* managerNode = test_support::AddPlacedNode(sector);
    std::string fault;
    {
        CWendralPlayer player(playerNode);
        CQActorInstance model(0, "fuzz body", int16_t(1), 0u, 0u);
        player.model = &model;
        CPlayerAnimManager manager(managerNode);
        manager.player = &player;
        static const int32_t kFlipLengths[] = {0, -5, 1, 1000, 2147483647, -2147483647};
        test_support::ActorDataDesc flipActor = test_support::ChainActorDesc(1, 0);
        flipActor.flipBooks.push_back(test_support::ActorFlipBookDesc{
            uint8_t(random()), kFlipLengths[random() % (sizeof kFlipLengths / sizeof kFlipLengths[0])]});
        const uint32_t flipHash = HashName("fuzz flip-book actor");
        test_support::RegisteredActorData flipBooks(flipHash, flipActor);
        for (int i = 0; i < 12 && fault.empty(); ++i) {
            PlayerAnimDefinition d;
            d.slot = random() % 40;
            const uint32_t pick = random() % 4;
            d.actorHash = pick == 0 ? 0u : pick == 1 ? uint32_t(random()) : flipHash;
            d.animHash = uint32_t(random());
            d.type = random() % 4;
            d.defaultInterrupt = random() % 4;
            d.endCondition = random() % 7;
            d.duration = OddFloat(random, 0.5f);
            d.atEnd = random() % 3;
            d.fadeOutFrames = OddByte(random, 3);
            d.orientationPolicy = random() % 4;
            player.velocity = {OddFloat(random, 10.0f), OddFloat(random, 0.0f), 0.0f, 0.0f};
            manager.PlayDefinition(d);
            for (int frame = 0; frame < 30; ++frame) {
                manager.Step(OddFloat(random, 1.0f / 60.0f));
                const AnimRequest* r = manager.current;
                if (r != nullptr && r != &manager.defaultRequest && r != &manager.temporaryRequest) {
                    fault = "the current animation is neither request";
                    break;
                }
                const int32_t frames = manager.temporaryRequest.frames;
                if (model.materialFrame < -1 || (frames > 0 && model.materialFrame >= frames && model.materialFrame != 0)) {
                    fault = "the forced frame left the flip-book";
                    break;
                }
            }
        }
        player.model = nullptr;
    }
    for (CQWorldNode* n : {managerNode, playerNode})
        n->Release();
    return fault;
}

// One case: the kind by the first draw. The kind's name goes to `kind`.
inline std::string RunPlayerVisualsCase(std::mt19937& random, const char** kind)
{
    switch (random() % 4) {
    case 0:
        *kind = "trail";
        return TrailCase(random);
    case 1:
        *kind = "beam effect";
        return BeamCase(random);
    case 2:
        *kind = "trick effect";
        return TrickCase(random);
    default:
        *kind = "animation";
        return AnimationCase(random);
    }
}

} // namespace player_visuals_fuzz
} // namespace resource_tests
