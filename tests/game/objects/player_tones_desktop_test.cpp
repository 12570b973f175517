// What a player hears of its own moves: the default arena's built tones (its reference package
// from the program's packages folder) on real DirectSound, the characters' sound resource
// indexing its player sound emitter by id, and the player sound manager playing the attach cue
// through the in-game master; the run's default ALSA device writes what Wine mixes into a WAV
// file (tools/wine-run with WENDRAL_SOUND_FILE).

#include "engine/resources/sound_context.h"
#include "engine/world/world_node.h"
#include "game/objects/player_sound_manager.h"
#include "game/objects/sound_emitters.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/entity_class_support.h"
#include "support/process.h"
#include "support/sound_bank_scene.h"
#include "support/sound_capture.h"
#include "support/test_world.h"
#include "support/world_writer.h"
#include "sound_tone_rig.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// The built attach tone: 880 Hz for 80 ms.
constexpr double kPlayerAttachHz = 880.0;
constexpr double kPlayerAttachMs = 80.0;
constexpr int kPlayerToneGapMs = 300;

} // namespace

TEST(PlayerToneCapture, TheAttachCuePlaysTheBuiltAttachTone)
{
    const std::string capturePath = test_support::SoundCapturePath();
    ASSERT_FALSE(capturePath.empty()) << "run through tools/wine-run with WENDRAL_SOUND_FILE=/absolute/file.wav";
    const std::string built = test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\" +
                                                          test_support::WorldReferencePackageName("", "w_DefaultArena") +
                                                          ".pc");
    ASSERT_FALSE(built.empty()) << "the build wrote no default arena";
    {
        sound_bank_test::SoundBankScene scene;
        ASSERT_TRUE(scene.DeviceReady());
        Package* package = nullptr;
        ASSERT_EQ(test_support::LoadPackageImage(test_support::Bytes(built.begin(), built.end()),
                                                 "w_defaultarena_refm.pc", &package),
                  0);
        bkFixupPackageResources(package, "PAKLOADED");
        ASSERT_NE(bsFindSample(HashNameExact("player_attach")), nullptr) << "the built package holds the attach tone";

        RegisterGameTypeModule();
        RegisterGameEvents();
        std::vector<CQWorldNode*> nodes;
        {
            test_support::BehaviourFixture fixture(32);
            test_support::TestWorld world("PlayerTones");
            auto* context = new CQSoundContext;
            world.soundContext = context;  // the world deletes it
            CQSector* sector = world.MakeSector("World", 2);
            InGameSoundManager* previous = SetInGameSoundManager(nullptr);
            auto* master = new CWendralMasterSoundManagerInGame(sound_tone_rig::PlacedNode(sector, &nodes));
            master->node->AddBehaviour(master);
            master->Notify(&world, 2);
            // The emitter as the built arena's "SoundAttach" names its tone and id; a bounce
            // emitter beside it, which the attach cue must not play.
            auto* attach = new CWendralPlayerSoundEmitter(sound_tone_rig::PlacedNode(sector, &nodes));
            attach->node->AddBehaviour(attach);
            attach->data.sounds[0][0] = HashName("w_defaultarena");
            attach->data.sounds[0][1] = HashName("player_attach");
            attach->volume = 255;
            attach->Notify(&world, 2);
            attach->playerSoundIdValue = kPlayerSoundAttach;
            auto* bounce = new CWendralPlayerSoundEmitter(sound_tone_rig::PlacedNode(sector, &nodes));
            bounce->node->AddBehaviour(bounce);
            bounce->data.sounds[0][0] = HashName("w_defaultarena");
            bounce->data.sounds[0][1] = HashName("player_bounce");
            bounce->volume = 255;
            bounce->Notify(&world, 2);
            bounce->playerSoundIdValue = kPlayerSoundBounce;
            auto* resource = new CWendralPlayerSoundResource(sound_tone_rig::PlacedNode(sector, &nodes));
            resource->node->AddBehaviour(resource);
            CQWorldNode* members[] = {bounce->node, attach->node};
            resource->BuildTable(members, 2);
            auto* manager = new CWendralPlayerSoundManager(sound_tone_rig::PlacedNode(sector, &nodes));
            manager->node->AddBehaviour(manager);
            manager->resource = resource;

            Sleep(kPlayerToneGapMs);
            EXPECT_TRUE(manager->PlayId(kPlayerSoundAttach));
            sound_tone_rig::RunSoundFrames(600, context);
            manager->resource = nullptr;
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                (*it)->Release();
            SetInGameSoundManager(previous);
            ForgetNoInGameSoundManagerReports();
        }
        UnregisterGameEvents();
        ClearTypeModules();
        bkReleasePackage(package, 0);
    }
    test_support::Capture capture;
    std::string why;
    ASSERT_TRUE(test_support::ReadCapture(capturePath, &capture, &why)) << why;
    const std::vector<test_support::Segment> tones = test_support::FindTones(capture, 30);
    std::string found;
    for (const test_support::Segment& t : tones)
        found += " [" + std::to_string(t.first) + " +" + std::to_string(t.count) + ": " + std::to_string(t.hz) + " Hz]";
    ASSERT_EQ(tones.size(), 1u) << "tones found:" << found;
    EXPECT_NEAR(tones[0].hz, kPlayerAttachHz, kPlayerAttachHz * 0.05) << found;
    // The file device may take the mix faster than real time; the tone's own frames are its length.
    EXPECT_NEAR(1000.0 * double(tones[0].count) / capture.rate, kPlayerAttachMs, 25.0) << found;
}
