#include "media/sound/sound_sequences.h"

#include "maths/scalar.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <cstring>

namespace {

// Playheads start just before 0, so an event at time 0 fires in the first step.
constexpr float kPlayheadStart = -0.001f;
constexpr int kFullShift = 8;

SoundSequence* g_sequences = nullptr;
int g_sequenceCount = 0;
int g_liveSequences = 0;

bool Live(const SoundSequence& s)
{
    return s.state >= kInstanceNew && s.state <= kInstanceEnding;
}

void FreeSequence(SoundSequence& s)
{
    if (s.state == kInstanceFree)
        return;
    s.state = kInstanceFree;
    if (s.patch != nullptr && s.patch->activeCount > 0)
        --s.patch->activeCount;
    if (g_liveSequences > 0)
        --g_liveSequences;
}

void StartSegment(bsTrackState& t, float now)
{
    t.segmentPlayhead = kPlayheadStart;
    t.previousSegmentPlayhead = 0.0f;
    t.segmentStart = now;
    t.segmentLastUpdate = now;
    t.active = 1;
    t.delay = bsSegmentDelay(*t.segment);
}

// Plays the segment's events that the playhead passed. False when a play took this player
// over (a sequence that names its own patch can steal it when the table is full).
bool FireEvents(SoundSequence& s, bsTrackState& t)
{
    const int id = s.id;
    const bsSegment& segment = *t.segment;
    for (uint32_t e = 0; e < segment.eventCount; ++e) {
        bsEvent& event = segment.events[e];
        if (!(event.time > t.previousSegmentPlayhead && event.time <= t.segmentPlayhead))
            continue;
        const int choice = bsPickEvent(&event);
        if (choice < event.referenceCount) {
            event.lastChoice = uint8_t(choice);
            // Everything the sequence plays carries its id.
            const int saved = bsNextInstanceId();
            bsSetNextInstanceId(s.id);
            bsPlayPatch(event.references[choice], t.track->level * s.playLevel >> kFullShift, s.panOffset,
                        s.playFlags, s.placement.kind != kPlacementPlain ? &s.placement : nullptr,
                        &t.liveInstances);
            bsSetNextInstanceId(saved);
            if (s.id != id || s.state != kInstancePlaying)
                return false;
            bsSetPatchPitch(s.id, s.pitchOffset);
        }
        ++t.eventsReached;
    }
    return true;
}

void UpdatePlaying(SoundSequence& s, float now)
{
    s.previousPlayhead = s.playhead;
    s.playhead += now - s.lastUpdate;
    s.lastUpdate = now;
    const int trackCount = int(s.patch->count);
    int finished = 0;
    for (int i = 0; i < trackCount; ++i) {
        bsTrackState& t = s.tracks[i];
        const bsTrack& track = *t.track;
        if (t.active == 0) {
            if (track.start > s.previousPlayhead && track.start <= s.playhead &&
                t.segmentsDone < int(track.segmentCount)) {
                t.segment = track.segments + t.segmentsDone;
                StartSegment(t, now);
            }
        } else if (t.segment == nullptr) {
            ++finished;
            continue;
        } else if (t.eventsReached > 0 && t.liveInstances <= 0) {
            if (t.segmentsDone < int(track.segmentCount) - 1) {
                ++t.segmentsDone;
                t.segment = track.segments + t.segmentsDone;
                t.eventsReached = 0;
                t.liveInstances = 0;
                StartSegment(t, now);
            } else {
                t.segment = nullptr;
                ++finished;
                continue;
            }
        }
        if (t.active == 0 || t.segment == nullptr)
            continue;
        if (t.delay > 0.0f) {
            t.delay -= now - t.segmentLastUpdate;
            t.segmentLastUpdate = now;
            if (t.delay >= 0.0f)
                continue;
            t.delay = 0.0f;
        }
        t.previousSegmentPlayhead = t.segmentPlayhead;
        t.segmentPlayhead += now - t.segmentLastUpdate;
        t.segmentLastUpdate = now;
        if (!FireEvents(s, t))
            return;
    }
    if (finished == trackCount)
        s.state = kInstanceEnding;
}

} // namespace

int bsAllocSoundSequences(int count)
{
    bsFreeSoundSequences();
    g_sequences = static_cast<SoundSequence*>(bkAlloc(sizeof(SoundSequence) * size_t(count),
                                                      &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw, 0,
                                                      __FILE__, __LINE__));
    if (g_sequences == nullptr) {
        bkMessage("bsAllocSoundSequences: no memory for %d sequences\n", count);
        return 0;
    }
    g_sequenceCount = count;
    bsClearSoundSequences();
    return 1;
}

void bsFreeSoundSequences()
{
    bkFree(g_sequences, 1);
    g_sequences = nullptr;
    g_sequenceCount = 0;
    g_liveSequences = 0;
}

void bsClearSoundSequences()
{
    if (g_sequences != nullptr)
        std::memset(static_cast<void*>(g_sequences), 0, sizeof(SoundSequence) * size_t(g_sequenceCount));
    g_liveSequences = 0;
}

SoundSequence* bsGetSoundSequences()
{
    return g_sequences;
}

int bsLiveSoundSequences()
{
    return g_liveSequences;
}

int bsStopSequences(int id)
{
    int stopped = 0;
    for (int i = 0; i < g_sequenceCount; ++i) {
        SoundSequence& s = g_sequences[i];
        if (Live(s) && (id == 0 || s.id == id)) {
            FreeSequence(s);
            ++stopped;
        }
    }
    return stopped;
}

int bsPauseSequences(int id, int pause)
{
    int changed = 0;
    for (int i = 0; i < g_sequenceCount; ++i) {
        SoundSequence& s = g_sequences[i];
        if (id != 0 && s.id != id)
            continue;
        if (pause != 0 && (s.state == kInstanceNew || s.state == kInstancePlaying)) {
            s.stateBeforePause = s.state;
            s.state = kInstancePaused;
            ++changed;
        } else if (pause == 0 && s.state == kInstancePaused) {
            s.state = s.stateBeforePause;
            ++changed;
        }
    }
    return changed;
}

int bsGetSequenceState(int id)
{
    for (int i = 0; i < g_sequenceCount; ++i) {
        const SoundSequence& s = g_sequences[i];
        if (Live(s) && s.id == id)
            return s.state == kInstancePaused ? kInstancePaused : kInstancePlaying;
    }
    return -1;
}

void bsSetSequenceVolume(int id, int level)
{
    for (int i = 0; i < g_sequenceCount; ++i) {
        SoundSequence& s = g_sequences[i];
        if (s.id == id && s.state == kInstanceNew)
            s.playLevel = level;
    }
}

void bsSetSequencePitch(int id, float semitones)
{
    for (int i = 0; i < g_sequenceCount; ++i) {
        SoundSequence& s = g_sequences[i];
        if (s.id == id && s.state >= kInstanceNew && s.state <= kInstancePaused)
            s.pitchOffset = semitones;
    }
}

int bsStopPatchSequences(bsSoundPatch* patch)
{
    int stopped = 0;
    for (int i = 0; i < g_sequenceCount; ++i) {
        SoundSequence& s = g_sequences[i];
        if (!Live(s) || s.patch != patch)
            continue;
        FreeSequence(s);
        stopped += bsStopPatch(s.id) + 1;
    }
    return stopped;
}

SoundSequence* bsStealSequence(int priority)
{
    SoundSequence* victim = nullptr;
    for (int i = 0; i < g_sequenceCount; ++i) {
        SoundSequence& s = g_sequences[i];
        if (s.state < kInstancePlaying || s.state > kInstanceEnding || s.patch == nullptr || s.patch->priority > priority)
            continue;
        // The oldest of the lowest priority.
        if (victim == nullptr || s.patch->priority < victim->patch->priority ||
            (s.patch->priority == victim->patch->priority && s.start < victim->start))
            victim = &s;
    }
    if (victim != nullptr)
        bsStopPatch(victim->id);
    return victim;
}

int bsStartSequence(bsSoundPatch* patch, int playLevel, int panOffset, uint32_t playFlags, const bsPlacement* placement)
{
    if (g_sequences == nullptr || patch == nullptr)
        return 0;
    SoundSequence* s = nullptr;
    for (int i = 0; i < g_sequenceCount && s == nullptr; ++i) {
        if (g_sequences[i].state == kInstanceFree)
            s = &g_sequences[i];
    }
    if (s == nullptr)
        s = bsStealSequence(patch->priority);
    if (s == nullptr)
        return 0;
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
    s->patch = patch;
    s->state = kInstanceNew;
    s->id = bsTakeInstanceId();
    if (placement != nullptr)
        s->placement = *placement;
    s->playFlags = playFlags;
    s->panOffset = panOffset;
    s->playLevel = playLevel;
    s->pitchOffset = 0.0f;
    ++g_liveSequences;
    ++patch->activeCount;
    return s->id;
}

float bsSegmentDelay(const bsSegment& segment)
{
    if (segment.maxDelay <= 0.0f)
        return 0.0f;
    // A bank's delays that are not finite give none; a span too wide for an int is cut to one.
    if (!std::isfinite(segment.minDelay) || !std::isfinite(segment.maxDelay))
        return 0.0f;
    const int r = bClampFloatToInt(segment.maxDelay - segment.minDelay, 0, INT32_MAX, 0);
    if (r < 1)
        return segment.minDelay;
    return float(int(bkRandomStep()) % r) + segment.minDelay;
}

int bsPickEvent(bsEvent* event)
{
    const int n = event->referenceCount;
    if (n == 1)
        return 0;
    const int choices = n + event->silenceWeight;
    // An event with neither references nor silence plays nothing.
    if (choices == 0)
        return n;
    int c;
    do {
        c = int(bkRandomStep()) % choices;
    } while (choices > 1 && uint8_t(c) == event->lastChoice);
    return c;
}

void bsUpdateSoundSequences(float now)
{
    for (int i = 0; i < g_sequenceCount && g_liveSequences > 0; ++i) {
        SoundSequence& s = g_sequences[i];
        switch (s.state) {
        case kInstanceNew: {
            s.start = now;
            s.lastUpdate = now;
            s.playhead = kPlayheadStart;
            s.previousPlayhead = 0.0f;
            const int trackCount = s.patch != nullptr ? int(s.patch->count) : 0;
            for (int t = 0; t < trackCount; ++t) {
                bsTrackState& state = s.tracks[t];
                state = bsTrackState{};
                state.track = s.patch->tracks + t;
                state.segment = state.track->segmentCount > 0 ? state.track->segments : nullptr;
            }
            s.state = kInstancePlaying;
            if (s.patch == nullptr || s.patch->tracks == nullptr) {
                // The bank went: nothing left to play.
                s.state = kInstanceEnding;
                break;
            }
            UpdatePlaying(s, now);
            break;
        }
        case kInstancePlaying:
            if (s.patch == nullptr || s.patch->tracks == nullptr) {
                s.state = kInstanceEnding;
                break;
            }
            UpdatePlaying(s, now);
            break;
        case kInstancePaused:
            // Paused time moves neither the playhead nor any segment's.
            s.lastUpdate = now;
            for (bsTrackState& t : s.tracks)
                t.segmentLastUpdate = now;
            break;
        case kInstanceEnding:
            FreeSequence(s);
            break;
        default:
            break;
        }
    }
}
