#pragma once
// The engine's audio-stream manager for one test: a manager of its own installed as the
// engine's while the scope lives, the previous one put back afterwards.

#include "engine/core/audio_stream_manager.h"

namespace test_support {

class StreamManagerScope {
public:
    StreamManagerScope() : previous_(g_audioStreamManager) { g_audioStreamManager = &manager; }
    ~StreamManagerScope() { g_audioStreamManager = previous_; }
    StreamManagerScope(const StreamManagerScope&) = delete;
    StreamManagerScope& operator=(const StreamManagerScope&) = delete;

    int EmitterCount() const
    {
        int count = 0;
        for (const CQAudioStreamEmitter* e = manager.FirstEmitter(); e != nullptr && e != Sentinel(); e = e->next)
            ++count;
        return count;
    }

    CQAudioStreamManager manager;

private:
    // The list ends where it began.
    const CQAudioStreamEmitter* Sentinel() const
    {
        const CQAudioStreamEmitter* first = manager.FirstEmitter();
        return first != nullptr ? first->prev : nullptr;
    }
    CQAudioStreamManager* previous_;
};

} // namespace test_support
