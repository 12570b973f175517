// What a player hears of the menus in a game: the common game world's built tones (its
// reference package from the program's packages folder) on real DirectSound, a menu cue posted
// where the menu system posts it, and the menu sound manager playing the emitter its highlight
// field names through the in-game master; the run's default ALSA device writes what Wine mixes
// into a WAV file (tools/wine-run with WENDRAL_SOUND_FILE).

#include "engine/features/feature_nodes.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/resources/sound_context.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_system_messages.h"
#include "game/objects/menu_sound_manager.h"
#include "game/objects/sound_emitters.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/process.h"
#include "support/refd_writer.h"
#include "support/temp_folder.h"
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

// The built highlight tone: 740 Hz for 50 ms.
constexpr double kMenuMoveHz = 740.0;
constexpr double kMenuMoveMs = 50.0;
constexpr int kMenuToneGapMs = 300;

} // namespace

TEST(MenuToneCapture, AStateToggleCuePlaysTheBuiltHighlightTone)
{
    const std::string capturePath = test_support::SoundCapturePath();
    ASSERT_FALSE(capturePath.empty()) << "run through tools/wine-run with WENDRAL_SOUND_FILE=/absolute/file.wav";
    const std::string built = test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\" +
                                                          test_support::WorldReferencePackageName("", "w_GameCommonWendral") +
                                                          ".pc");
    ASSERT_FALSE(built.empty()) << "the build wrote no common game world";
    {
        sound_bank_test::SoundBankScene scene;
        ASSERT_TRUE(scene.DeviceReady());
        Package* package = nullptr;
        ASSERT_EQ(test_support::LoadPackageImage(test_support::Bytes(built.begin(), built.end()),
                                                 "w_gamecommonwendral_refm.pc", &package),
                  0);
        bkFixupPackageResources(package, "PAKLOADED");
        const uint32_t tone = HashNameExact("menu_move");
        ASSERT_NE(bsFindSample(tone), nullptr) << "the built package holds the highlight tone";

        RegisterGameTypeModule();
        CreateFrameworkEventSource(EventSourceColours);
        RegisterGameEvents();
        std::vector<CQWorldNode*> nodes;
        std::unique_ptr<test_support::TestEntityClassResource> recordClass;
        {
            test_support::BehaviourFixture fixture(32);
            test_support::TestWorld world("MenuTones");
            auto* context = new CQSoundContext;
            world.soundContext = context;  // the world deletes it
            CQSector* sector = world.MakeSector("World", 2);
            InGameSoundManager* previous = SetInGameSoundManager(nullptr);
            auto* master = new CWendralMasterSoundManagerInGame(sound_tone_rig::PlacedNode(sector, &nodes));
            master->node->AddBehaviour(master);
            master->Notify(&world, 2);
            // The emitter as the built world's "MenuMove" names its tone.
            auto* emitter = new CWendralSoundEmitter(sound_tone_rig::PlacedNode(sector, &nodes));
            emitter->node->AddBehaviour(emitter);
            emitter->data.sounds[0][0] = HashName("w_gamecommonwendral");
            emitter->data.sounds[0][1] = HashName("menu_move");
            emitter->volume = 255;
            emitter->Notify(&world, 2);
            // The manager's highlight field names the emitter.
            const uint32_t cls = HashName("WendralGuiSoundManager");
            recordClass = std::make_unique<test_support::TestEntityClassResource>(
                test_support::RefdWriter(cls, 0).Field(kGuiSoundKeys[0], kPropNode).Build(), cls);
            const TypeDescriptor* type = FindTypeDescriptor(cls, nullptr);
            ASSERT_NE(type, nullptr);
            CQEntityClass* record = recordClass->NewInstance(*type);
            ASSERT_NE(record, nullptr);
            PropertyRef ref = PropertyRef::Init();
            ASSERT_NE(record->FindProperty(kGuiSoundKeys[0], &ref), 0);
            PointNodeValueAt(static_cast<NodeValue*>(ref.address), emitter->node);
            auto* manager = new CWendralGuiSoundManager(sound_tone_rig::PlacedNode(sector, &nodes));
            manager->node->AddBehaviour(manager);
            manager->SetEntityInstance(record);
            record->Release();
            manager->Notify(&world, 1);
            manager->Notify(&world, 2);

            Sleep(kMenuToneGapMs);
            SendFrameworkEvent(EventSourceColours,
                               korvex::framework::menu::MenuCueMessage(kMenuCueStateToggled, 0, nullptr));
            sound_tone_rig::RunSoundFrames(600, context);
            manager->node->RemoveBehaviour(manager, 0, 1);
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                (*it)->Release();
            SetInGameSoundManager(previous);
            ForgetNoInGameSoundManagerReports();
        }
        recordClass.reset();
        UnregisterGameEvents();
        DestroyFrameworkEventSource(EventSourceColours);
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
    EXPECT_NEAR(tones[0].hz, kMenuMoveHz, kMenuMoveHz * 0.05) << found;
    // The file device may take the mix faster than real time; the tone's own frames are its length.
    EXPECT_NEAR(1000.0 * double(tones[0].count) / capture.rate, kMenuMoveMs, 25.0) << found;
}
