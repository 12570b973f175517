// The music manager over a real audio-stream manager's groups: "OnBGMPause" pauses nest, a
// zero flag and the menus closing resume both groups fully, a close that keeps the menus does
// nothing, and a group the manager does not know is skipped.

#include "engine/core/audio_stream_manager.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_system_messages.h"
#include "game/objects/music_manager.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using korvex::framework::menu::CloseMenusRequest;

class MusicManagerRig : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterGameEvents();
        ownsSource_ = GetFrameworkEventSource(EventSourceMenuSystems) == nullptr;
        if (ownsSource_)
            CreateFrameworkEventSource(EventSourceMenuSystems);
        fixture_ = std::make_unique<test_support::BehaviourFixture>(16);
        world_ = std::make_unique<test_support::TestWorld>("MusicWorld");
        node_ = test_support::AddPlacedNode(world_->MakeSector("World", 7));
        streams_ = std::make_unique<CQAudioStreamManager>();
        saved_ = g_audioStreamManager;
        g_audioStreamManager = streams_.get();
        music_ = streams_->PushStreamGroup(kMusicGroupName, 0.0f, 0, 0);
        playlist_ = streams_->PushStreamGroup(kMusicPlaylistGroupName, 0.0f, 0, 0);
        ASSERT_TRUE(music_ != nullptr && playlist_ != nullptr);
        manager_ = std::make_unique<CWendralMusicManager>(node_);
        manager_->Notify(world_.get(), 2);
    }
    void TearDown() override
    {
        manager_.reset();
        g_audioStreamManager = saved_;
        streams_.reset();
        node_->Release();
        world_.reset();
        fixture_.reset();
        if (ownsSource_)
            DestroyFrameworkEventSource(EventSourceMenuSystems);
        UnregisterGameEvents();
    }
    static void BgmPause(int32_t flag)
    {
        MusicPauseEventData data;
        data.paused = flag;
        PostGameEvent("OnBGMPause", nullptr, &data);
    }

    bool ownsSource_ = false;
    std::unique_ptr<test_support::BehaviourFixture> fixture_;
    std::unique_ptr<test_support::TestWorld> world_;
    CQWorldNode* node_ = nullptr;
    std::unique_ptr<CQAudioStreamManager> streams_;
    CQAudioStreamManager* saved_ = nullptr;
    CQAudioStreamGroup* music_ = nullptr;
    CQAudioStreamGroup* playlist_ = nullptr;
    std::unique_ptr<CWendralMusicManager> manager_;
};

TEST_F(MusicManagerRig, PausesNestAndAZeroFlagOrClosingTheMenusResumesFully)
{
    // Each step: 'p' pause, 'r' resume (flag 0), 'c' close all menus, 'k' close keeping them;
    // then both groups' pause counts.
    struct Step {
        char what;
        int32_t count;
    };
    const Step steps[] = {{'p', 1}, {'p', 2}, {'p', 3}, {'r', 0}, {'r', 0}, {'p', 1},
                          {'k', 1}, {'c', 0}, {'c', 0}, {'p', 1}, {'p', 2}, {'c', 0}};
    int index = 0;
    for (const Step& s : steps) {
        if (s.what == 'p' || s.what == 'r')
            BgmPause(s.what == 'p' ? 1 : 0);
        else
            SendFrameworkEvent(EventSourceMenuSystems, CloseMenusRequest(s.what == 'c' ? 1 : 0));
        EXPECT_EQ(music_->pauseCount, s.count) << "step " << index << " " << s.what;
        EXPECT_EQ(playlist_->pauseCount, s.count) << "step " << index << " " << s.what;
        ++index;
    }
}

TEST_F(MusicManagerRig, AnUnknownGroupIsSkipped)
{
    EXPECT_TRUE(streams_->PopStreamGroup(HashName(kMusicPlaylistGroupName), 0.0f) != 0);
    EXPECT_EQ(streams_->FindGroup(HashName(kMusicPlaylistGroupName)), nullptr);
    BgmPause(1);
    BgmPause(1);
    EXPECT_EQ(music_->pauseCount, 2);
    EXPECT_FALSE(ResumeStreamGroupFully(streams_.get(), HashName(kMusicPlaylistGroupName)));
    BgmPause(0);
    EXPECT_EQ(music_->pauseCount, 0);
}

} // namespace
