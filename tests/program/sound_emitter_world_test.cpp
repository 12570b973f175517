// A world whose sound emitter carries a far pitch of +inf (binary designer data, one float of a
// record our world writer wrote), played by a copy of the game with its real sound device: the
// emitter is read with its default pitch and one message naming the node and the field, the
// sound plays beside the listener (where the infinite pitch would meet a distance share of 0),
// and the game runs and closes with exit code 0.

#include "platform/kernel/base/name_hash.h"
#include "support/file_bytes.h"
#include "support/game_copy.h"
#include "support/game_copy_mutex.h"
#include "support/game_framework_worlds.h"
#include "support/package_writer.h"
#include "support/process.h"
#include "support/sound_writer.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

namespace {

using test_support::ChildProcess;
using test_support::OwnInstanceMutex;
using test_support::kGameCopyProgram;

constexpr unsigned kEmitterWorldStartMs = 30000;
constexpr DWORD kEmitterPlayMs = 1500;

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(SoundEmitterWorld, AnInfiniteFarPitchIsRefusedWhereItIsReadAndTheGamePlaysOn)
{
    test_support::TempFolder folder;
    namespace fs = std::filesystem;
    const std::string packs = folder.File("packs");
    fs::create_directories(packs);

    // A sound emitter at the origin, where the listener starts: inside its minimum distance.
    test_support::SoundEmitterRecord emitter;
    emitter.sound = "drip";
    emitter.placementMode = 2;
    emitter.pitches[1] = std::numeric_limits<float>::infinity();
    test_support::NodeRecord node;
    node.kind = "sound_emitter";
    node.name = "Drip";
    node.behaviourData = [emitter](test_support::DesignerDataWriter& data) {
        test_support::WriteSoundEmitterData(data, emitter);
    };
    test_support::SectorRecord sector;
    sector.name = "World";
    sector.nodes = {node};
    test_support::WorldSectionRecord section;
    section.sectorCount = 1;
    test_support::WorldWriter world(true);
    world.Header().World(section).Sector(sector).End();

    test_support::PackageWriter worldPackage;
    worldPackage.Add(test_support::WorldFileName("drips"), "STRD", world.Bytes());
    worldPackage.Add("drip", "SAMP",
                     test_support::SampleRecord(test_support::ToneSample(440.0, 22050, 22050 / 4, 1, 16, 0.3)));
    test_support::WriteFileBytes(packs + "\\" + test_support::WorldPackageName("", "drips") + ".pc", worldPackage.Build());
    test_support::PackageWriter references;
    references.Add("notes", "USER", test_support::Bytes(64, 'Z'));
    test_support::WriteFileBytes(packs + "\\" + test_support::WorldReferencePackageName("", "drips") + ".pc",
                                 references.Build());
    const std::string framework = folder.File("framework");
    fs::create_directories(framework);
    ASSERT_TRUE(test_support::WriteFrameworkWorldPackages(test_support::GameFrameworkWorlds(), framework, true));

    test_support::TempFolder logs;
    OwnInstanceMutex instance("WendralEmitterWorld");
    ChildProcess game;
    ASSERT_TRUE(game.Start(kGameCopyProgram, test_support::LogArguments(logs) + " addsearchpath=" + packs +
                                                 " frameworkworldpath=" + framework + " onlinepath=" + framework +
                                                 " world=drips fullscreen=0 xres=320 yres=200"));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kEmitterWorldStartMs));
    ASSERT_NE(window, nullptr);
    const std::string logFile = logs.File("debugLog.txt");
    const bool running = test_support::WaitUntil(
        [&] { return test_support::ReadFileBytes(logFile).find("world \"drips\" running") != std::string::npos; },
        std::chrono::milliseconds(kEmitterWorldStartMs));
    ASSERT_TRUE(running) << test_support::ReadFileBytes(logFile);
    // Frames with the emitter's voice playing and its pitch applied every frame.
    EXPECT_FALSE(game.Wait(kEmitterPlayMs)) << "it plays until the window closes";

    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(game.Wait(kEmitterWorldStartMs));
    EXPECT_EQ(game.ExitCode(), 0u);
    const std::string log = test_support::ReadFileBytes(logFile);
    char refusal[96];
    std::snprintf(refusal, sizeof refusal, "CQBehaviourSoundEmitter::ReadData: node %08x: pitch far is not finite",
                  HashName("Drip"));
    EXPECT_EQ(CountOf(log, refusal), 1u) << log;
    EXPECT_EQ(CountOf(log, "is not finite"), 1u) << "no other field named: " << log;
    EXPECT_EQ(log.find("stopped loading"), std::string::npos) << log;
}

} // namespace
