// The game's audio stream emitter's events by play mode: starting one id stops the other
// obeying emitters, a stop-all-but-one with its own id leaves it, a playlist entry (mode 4) and
// a silent one (mode 3) hear nothing, and mode 1 wants to play from the game start to the
// level's end.

#include "engine/core/audio_stream_manager.h"
#include "engine/world/world_node.h"
#include "game/objects/audio_stream_emitter.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class StreamEmitterRig : public testing::Test {
protected:
    // {stream id, play mode} of each emitter.
    static constexpr int kEmitters = 5;
    static constexpr int32_t kSetUp[kEmitters][2] = {{1, 2}, {2, 2}, {1, 4}, {1, 3}, {3, 1}};
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterGameEvents();
        fixture_ = std::make_unique<test_support::BehaviourFixture>(16);
        world_ = std::make_unique<test_support::TestWorld>("StreamWorld");
        CQSector* sector = world_->MakeSector("World", 7);
        for (int i = 0; i < kEmitters; ++i) {
            nodes_[i] = test_support::AddPlacedNode(sector);
            emitters_[i] = std::make_unique<CWendralAudioStreamEmitter>(nodes_[i]);
            emitters_[i]->attributes.streamId = kSetUp[i][0];
            emitters_[i]->attributes.playMode = kSetUp[i][1];
            emitters_[i]->Subscribe();
        }
    }
    void TearDown() override
    {
        for (auto& e : emitters_)
            e.reset();
        for (CQWorldNode* n : nodes_)
            n->Release();
        world_.reset();
        fixture_.reset();
        UnregisterGameEvents();
    }
    std::string Wants() const
    {
        std::string s;
        for (const auto& e : emitters_)
            s += e->wantPlay != 0 ? '1' : '0';
        return s;
    }
    void SetWants(const char* wants)
    {
        for (int i = 0; i < kEmitters; ++i)
            emitters_[i]->wantPlay = wants[i] == '1' ? 1 : 0;
    }

    std::unique_ptr<test_support::BehaviourFixture> fixture_;
    std::unique_ptr<test_support::TestWorld> world_;
    CQWorldNode* nodes_[kEmitters] = {};
    std::unique_ptr<CWendralAudioStreamEmitter> emitters_[kEmitters];
};

TEST_F(StreamEmitterRig, EventsByPlayMode)
{
    struct Case {
        const char* before;
        const char* event;
        int32_t id;
        const char* after;
    };
    const Case cases[] = {
        {"00000", "OnAudioStreamPlay", 1, "10000"},
        {"01001", "OnAudioStreamPlay", 1, "10000"},
        {"11111", "OnAudioStreamPlay", 2, "01110"},
        {"11111", "OnAudioStreamStopAllExceptOne", 1, "10110"},
        {"11111", "OnAudioStreamStop", 1, "01111"},
        {"11111", "OnAudioStreamStopAll", 0, "00110"},
        {"00000", "OnAudioStreamPlay", 4, "00000"},
        {"00000", "OnGameStart", 0, "00001"},
        {"11111", "OnLevelComplete", 0, "11110"},
    };
    for (const Case& c : cases) {
        SetWants(c.before);
        AudioStreamEventData data;
        data.streamId = c.id;
        PostGameEvent(c.event, nullptr, &data);
        EXPECT_EQ(Wants(), c.after) << c.event << " " << c.id << " from " << c.before;
    }
}

} // namespace

namespace {

// A playlist node with three entry nodes below it, each with a mode-4 emitter; the entries'
// streams are records the test owns and ends by hand (no audio-stream manager, so a stopped
// entry is only forgotten).
class PlaylistRig : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterGameEvents();
        saved_ = g_audioStreamManager;
        g_audioStreamManager = nullptr;
        fixture_ = std::make_unique<test_support::BehaviourFixture>(16);
        world_ = std::make_unique<test_support::TestWorld>("PlaylistWorld");
        CQSector* sector = world_->MakeSector("World", 7);
        listNode_ = test_support::AddPlacedNode(sector);
        for (int i = 0; i < 3; ++i) {
            entries_[i] = test_support::AddPlacedNode(sector, listNode_);
            auto* emitter = new CWendralAudioStreamEmitter(entries_[i]);
            emitter->attributes.playMode = kStreamModeOnRequest;
            entries_[i]->AddBehaviour(emitter);
            emitters_[i] = emitter;
        }
        playlist_ = std::make_unique<CWendralMusicPlaylist>(listNode_);
        playlist_->Notify(world_.get(), 9);
    }
    void TearDown() override
    {
        for (CWendralAudioStreamEmitter* e : emitters_)
            e->entry = nullptr;
        playlist_.reset();
        for (CQWorldNode* n : entries_)
            n->Release();
        listNode_->Release();
        world_.reset();
        fixture_.reset();
        g_audioStreamManager = saved_;
        UnregisterGameEvents();
    }
    // What the manager would have made of an entry's wish: an entry with a playing stream.
    void Start(int i)
    {
        streams_[i].state = kAudioStreamPlaying;
        records_[i].stream = &streams_[i];
        records_[i].flags = kStreamEnabled;
        emitters_[i]->entry = &records_[i];
    }

    CQAudioStreamManager* saved_ = nullptr;
    std::unique_ptr<test_support::BehaviourFixture> fixture_;
    std::unique_ptr<test_support::TestWorld> world_;
    CQWorldNode* listNode_ = nullptr;
    CQWorldNode* entries_[3] = {};
    CWendralAudioStreamEmitter* emitters_[3] = {};
    CQAudioStream streams_[3];
    CQAudioStreamEmitter records_[3];
    std::unique_ptr<CWendralMusicPlaylist> playlist_;
};

TEST_F(PlaylistRig, PlaysItsEntriesInChildOrderAndStopsAfterTheLast)
{
    auto wants = [&] {
        std::string s;
        for (CWendralAudioStreamEmitter* e : emitters_)
            s += e->wantPlay != 0 ? '1' : '0';
        return s;
    };
    ASSERT_EQ(playlist_->current, entries_[0]);
    playlist_->OnSectorUpdate();
    EXPECT_EQ(wants(), "100") << "the first entry is asked to play";
    for (int i = 0; i < 3; ++i) {
        Start(i);
        playlist_->OnSectorUpdate();
        EXPECT_EQ(playlist_->current, entries_[i]) << "still playing " << i;
        streams_[i].state = kAudioStreamStopped;
        playlist_->OnSectorUpdate();
        EXPECT_EQ(emitters_[i]->wantPlay, 0u) << "the ended entry is stopped " << i;
        EXPECT_EQ(playlist_->previous, entries_[i]);
        if (i < 2) {
            EXPECT_EQ(playlist_->current, entries_[i + 1]);
            EXPECT_EQ(emitters_[i + 1]->wantPlay, 1u) << "the next entry starts " << i + 1;
        }
    }
    EXPECT_EQ(playlist_->current, nullptr) << "past the last entry it stops";
    playlist_->OnSectorUpdate();
    EXPECT_EQ(wants(), "000");
}

} // namespace
