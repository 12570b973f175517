// What a player hears from the game's emitters: a 1 kHz tone from a plain emitter played at the
// screen's centre, then a managed emitter's 4-second tone played with a 0.6-second limit, both
// through the in-game master on real DirectSound, with the run's default ALSA device writing
// what Wine mixes into a WAV file (tools/wine-run with WENDRAL_SOUND_FILE).

#include "engine/resources/sound_context.h"
#include "engine/resources/sound_handle.h"
#include "engine/world/world_node.h"
#include "game/objects/sound_emitters.h"
#include "maths/transform.h"
#include "support/logging_behaviour.h"
#include "support/sound_bank_scene.h"
#include "support/sound_capture.h"
#include "support/test_world.h"
#include "sound_tone_rig.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr double kEmitterToneHz = 1000.0;
constexpr int kGapMs = 400;

// Real time for `ms`, a frame every 10 ms or so: the scene's clock follows the real one (a
// loaded machine sleeps longer), then the context and the emitters update.
void RunFrames(int ms, CQSoundContext* context, const std::vector<CWendralSoundEmitter*>& emitters)
{
    const auto start = std::chrono::steady_clock::now();
    const uint64_t startTicks = sound_bank_test::g_ticks;
    for (;;) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= ms)
            break;
        sound_bank_test::g_ticks = startTicks + uint64_t(elapsed);
        context->Update(0.01f);
        for (CWendralSoundEmitter* e : emitters)
            e->OnSectorUpdate();
        Sleep(10);
    }
}

} // namespace

TEST(SoundEmitterCapture, OneShotToneIsHeardAndATimedPlayEndsAtItsLimit)
{
    const std::string capturePath = test_support::SoundCapturePath();
    ASSERT_FALSE(capturePath.empty()) << "run through tools/wine-run with WENDRAL_SOUND_FILE=/absolute/file.wav";
    double realMsBetween = 0.0;
    {
        sound_bank_test::SoundBankScene scene;
        ASSERT_TRUE(scene.DeviceReady());
        scene.Load({{"beep", sound_bank_test::SoundBankScene::Tone(22050)},
                    {"drone", sound_bank_test::SoundBankScene::Tone(4 * 22050)}},
                   {});
        test_support::BehaviourFixture fixture(64);
        std::vector<CQWorldNode*> nodes;
        {
            test_support::TestWorld world;
            auto* context = new CQSoundContext;
            world.soundContext = context;
            CQSector* sector = world.MakeSector("Level", 2);
            SetInGameSoundManager(nullptr);
            auto* master = new CWendralMasterSoundManagerInGame(sound_tone_rig::PlacedNode(sector, &nodes));
            master->node->AddBehaviour(master);
            master->Notify(&world, 2);
            auto* plain = new CWendralSoundEmitter(sound_tone_rig::PlacedNode(sector, &nodes));
            plain->node->AddBehaviour(plain);
            plain->data.sounds[0][0] = 1;
            plain->data.sounds[0][1] = sound_bank_test::SampleHash("beep");
            plain->volume = 255;
            plain->Notify(&world, 2);
            auto* managed = new CWendralSoundEmitter(sound_tone_rig::PlacedNode(sector, &nodes));
            managed->node->AddBehaviour(managed);
            managed->data.managed = 1;
            managed->data.sounds[0][0] = 1;
            managed->data.sounds[0][1] = sound_bank_test::SampleHash("drone");
            managed->volume = 255;
            managed->placementMode = 4;
            managed->Notify(&world, 2);
            ASSERT_EQ(managed->handleCount, 1);
            managed->handles[0]->Fixup(nullptr);

            Sleep(kGapMs);
            const auto firstPlay = std::chrono::steady_clock::now();
            master->PlayCentred(plain);
            RunFrames(1000 + kGapMs, context, {plain, managed});
            realMsBetween = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - firstPlay)
                                       .count());
            master->PlayAt(managed, {}, 0.6f);
            // Long enough in real time for the whole 4 s tone, were it not cut.
            RunFrames(4500, context, {plain, managed});
            EXPECT_FALSE(managed->current->IsActive()) << "stopped at its limit";
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                (*it)->Release();
            SetInGameSoundManager(nullptr);
            ForgetNoInGameSoundManagerReports();
        }
    }
    test_support::Capture capture;
    std::string why;
    ASSERT_TRUE(test_support::ReadCapture(capturePath, &capture, &why)) << why;
    const std::vector<test_support::Segment> tones = test_support::FindTones(capture, 300);
    std::string found;
    for (const test_support::Segment& tone : tones)
        found += " [" + std::to_string(tone.first) + " +" + std::to_string(tone.count) + ": " +
                 std::to_string(tone.hz) + " Hz]";
    ASSERT_EQ(tones.size(), 2u) << "tones found:" << found;
    for (const test_support::Segment& tone : tones)
        EXPECT_NEAR(tone.hz, kEmitterToneHz, kEmitterToneHz * 0.02) << found;
    const double firstMs = 1000.0 * double(tones[0].count) / capture.rate;
    const double secondMs = 1000.0 * double(tones[1].count) / capture.rate;
    EXPECT_NEAR(firstMs, 1000.0, 150.0) << "the whole one-shot";
    // The file device may take the mix faster than real time: the capture's clock against the
    // real one is measured between the two plays, and the cut falls 0.6 s of real time in.
    const double captureMsBetween = 1000.0 * double(tones[1].first - tones[0].first) / capture.rate;
    const double speed = captureMsBetween / realMsBetween;
    EXPECT_NEAR(secondMs, 600.0 * speed, 600.0 * speed * 0.35) << "speed " << speed << found;
    EXPECT_LT(secondMs, 3500.0) << "the 4-second tone was cut" << found;
}
