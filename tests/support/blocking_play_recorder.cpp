#include "support/blocking_play_recorder.h"

namespace test_support {

namespace {

using Player = BlockingPlayRecorder::Player;

BlockingPlayRecorder* g_recorder = nullptr;

template <Player kPlayer>
int PlayAs(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int volume, int soundTrack,
           bdSubtitlePlayer* subtitles)
{
    return BlockingPlayRecorder::Record(
        {kPlayer, name != nullptr ? name : "", flags, callback, user, volume, soundTrack, subtitles});
}

bdVideoPlayers BlockingPlays()
{
    bdVideoPlayers players = {};
    players.binkPlayStream = &PlayAs<Player::Bink>;
    players.theoraPlayStream = &PlayAs<Player::Theora>;
    players.playStream = &PlayAs<Player::Stream>;
    return players;
}

const bdVideoPlayers kBlockingPlays = BlockingPlays();

} // namespace

BlockingPlayRecorder::BlockingPlayRecorder()
{
    g_recorder = this;
    previous_ = bdVideoSetPlayers(&kBlockingPlays);
}

BlockingPlayRecorder::~BlockingPlayRecorder()
{
    // The linked table comes back through null, any other through itself.
    bdVideoSetPlayers(previous_ == &bdVideoLinkedPlayers() ? nullptr : previous_);
    g_recorder = nullptr;
}

int BlockingPlayRecorder::Record(const Call& call)
{
    BlockingPlayRecorder* self = g_recorder;
    if (self == nullptr)
        return kVideoPlayFailed;
    self->calls.push_back(call);
    if (self->during)
        self->during(self->calls.back());
    return self->result;
}

} // namespace test_support
