#include "engine/animation/actor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "actor_fixture.h"
#include "platform/kernel/base/byte_order.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

using animation_test::FixedActorData;
using namespace test_support;

namespace {

// A keyed three-node actor with events, float tracks, a morph track, two animations and two
// flip-books.
ActorDataDesc RichDesc()
{
    ActorDataDesc desc = ChainActorDesc(3, 3);
    desc.nodes[1].name = "motion";
    desc.nodes[1].flags = kDataNodePositionKeys | kDataNodeOrientKeys | kDataNodeFloatTracks;
    desc.nodes[1].floatGroup = 0;
    desc.nodes[1].floatHeaders = {{0, 1}, {1, 2}};
    desc.nodes[2].keys = {{3, kEventKeyNamed, "hit", 0}, {6, kEventKeyAction, std::string(12, '\0'), 1}};
    desc.nodes[2].hasMorph = true;
    desc.nodes[2].morph.flags = kMorphApplied;
    desc.nodes[2].morph.keys = {{0, {1, 2, 3}, {1, 2, 0}}, {8, {4, 5, 6}, {2, 3, 0}}};
    for (int a = 0; a < 2; ++a) {
        ActorAnimDesc anim;
        anim.name = a == 0 ? "walk" : "run";
        anim.firstFrame = KeyTimeOfFrame(10 * a);
        anim.lastFrame = KeyTimeOfFrame(10 * a + 8);
        anim.channelNodes = {0, 1, 2};
        ActorChannelDesc keys;
        keys.positionTimes = {uint16_t(10 * a), uint16_t(10 * a + 4), uint16_t(10 * a + 8)};
        keys.positions = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        keys.orientTimes = keys.positionTimes;
        keys.orients = {{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}};
        keys.cubic = uint8_t(a);
        anim.channels = {keys, keys, keys};
        anim.floatGroups = {{ActorFloatTrackDesc{{{uint16_t(10 * a), 3}, {uint16_t(10 * a + 8), 9}}},
                             ActorFloatTrackDesc{{{uint16_t(10 * a + 2), 4}}}}};
        desc.anims.push_back(anim);
    }
    desc.flipBooks = {{10, 1000}, {4, 250}};
    return desc;
}

// Each mutated block either plays or is refused with its one message; memory returns.
TEST(ActorDataMutation, EveryBlockPlaysOrIsRefusedWithItsMessage)
{
    EnsureMemorySystem();
    const std::vector<uint8_t> original = WriteActorData(RichDesc());
    int refused = 0;
    int played = 0;
    for (uint32_t seed : {11u, 23u, 47u}) {
        std::mt19937 random(seed);
        for (int i = 0; i < 150; ++i) {
            std::vector<uint8_t> bytes = original;
            const int changes = 1 + int(random() % 4);
            for (int c = 0; c < changes; ++c) {
                const size_t at = random() % (bytes.size() - 4);
                if (random() % 2 == 0)
                    bytes[at] = uint8_t(random());
                else
                    bkWriteU32(bytes.data(), at & ~size_t(3), uint32_t(random() % (bytes.size() + 64)));
            }
            if (random() % 8 == 0)
                bytes.resize(random() % bytes.size());
            PackageTestHeap heap;
            const uint32_t before = heap.LiveBlocks();
            {
                MessageCapture messages;
                FixedActorData data(bytes);
                if (data.get() == nullptr) {
                    std::string said;
                    for (const std::string& m : messages.Messages())
                        said += m;
                    EXPECT_EQ(messages.CountStartingWith("bFixupActor: "), 1) << seed << " " << i << ": " << said;
                    ++refused;
                } else {
                    ++played;
                    // The flip-book records a played block keeps lie inside its copy.
                    const uint64_t flipEnd = uint64_t(data->flipBookCount) * kFlipBookRecordSize;
                    if (data->flipBooks != nullptr) {
                        EXPECT_GE(data->flipBooks, data->bytes) << seed << " " << i;
                        EXPECT_LE(uint64_t(data->flipBooks - data->bytes) + flipEnd, data->size) << seed << " " << i;
                    }
                    Actor* actor = bCreateActor(nullptr, data.get(), 2, 2, 0, 0);
                    if (actor != nullptr) {
                        for (uint32_t a = 0; a < data->animCount; ++a)
                            bQueueActorAnim(actor, kSlotPlay, &data->anims[a], 1024, -1, 0, kSlotLoop, nullptr, 0, 1);
                        for (int step = 0; step < 5; ++step) {
                            bAdvanceActor(actor, 3.5f);
                            bUpdateActorNodes(actor);
                        }
                        bDeleteActor(actor);
                    }
                }
            }
            EXPECT_EQ(heap.LiveBlocks(), before) << seed << " " << i;
        }
    }
    // The mutations reach both outcomes.
    EXPECT_GT(refused, 0);
    EXPECT_GT(played, 0);
}

} // namespace
