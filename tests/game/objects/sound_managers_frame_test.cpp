// A busy frame of the nine sound managers and the music manager on the sound layer: each
// manager's event reaches the output with the emitter its record names for it, in the order of
// the events, and twenty more frames allocate no block.

#include "sound_managers_scene.h"

#include <gtest/gtest.h>

namespace {

using sound_managers_scene::SoundManagersScene;

TEST(SoundManagersFrame, EachEventPlaysTheEmitterItsManagersRecordNames)
{
    test_support::EnsureMemorySystem();
    SoundManagersScene s;
    ASSERT_EQ(s.managers.size(), 9u);
    // Per manager in the order of the frame's events, the positions of its record's fields
    // that sound: the breakable with points left (its third), the brick's hit and damage, the
    // launcher's fire and fire-at, the two switches' activation, the breaker's zone A, the
    // jingle of the timer's end (its fifth), the menu's highlight (its first), the trick's own.
    const std::vector<std::vector<size_t>> fields = {{2}, {0, 1}, {0, 1}, {0}, {0}, {0}, {4}, {0}, {0}};
    std::vector<CQWorldNode*> expected;
    for (size_t m = 0; m < fields.size(); ++m) {
        const std::vector<CQWorldNode*>& named = s.NamedBy(s.managers[m]);
        for (size_t f : fields[m]) {
            ASSERT_LT(f, named.size()) << "manager " << m;
            expected.push_back(named[f]);
        }
    }
    std::vector<CQWorldNode*> called;
    for (const auto& call : s.kept.calls)
        called.push_back(call.emitter != nullptr ? call.emitter->node : nullptr);
    EXPECT_EQ(called, expected);
}

TEST(SoundManagersFrame, AFrameAllocatesNothing)
{
    test_support::EnsureMemorySystem();
    SoundManagersScene s;
    ASSERT_FALSE(s.kept.calls.empty());
    EXPECT_EQ(s.BlocksOfFrames(20), 0u);
}

} // namespace
