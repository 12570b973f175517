#pragma once
// Stands in for the video players' blocking full-screen plays while it lives: the video layer's
// player table is replaced by one whose Bink, Theora and stream plays record each call and
// answer the result the test sets (the instance entries stay null: no instance opens). The
// previous table comes back when it goes.

#include "media/video/video.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

class BlockingPlayRecorder {
public:
    enum class Player { Bink, Theora, Stream };

    struct Call {
        Player player;
        std::string name;
        uint32_t flags;
        bdVideoCallback callback;
        uintptr_t user;
        int volume;
        int soundTrack;
        bdSubtitlePlayer* subtitles;
    };

    BlockingPlayRecorder();
    ~BlockingPlayRecorder();
    BlockingPlayRecorder(const BlockingPlayRecorder&) = delete;
    BlockingPlayRecorder& operator=(const BlockingPlayRecorder&) = delete;

    // What every play answers (0 played by default).
    int result = kVideoPlayPlayed;
    // Called inside each play after it is recorded (the play blocks its caller meanwhile).
    std::function<void(const Call&)> during;
    std::vector<Call> calls;

    // What the installed plays call: records the call on the live recorder and answers.
    static int Record(const Call& call);

private:
    const bdVideoPlayers* previous_ = nullptr;
};

} // namespace test_support
