#pragma once
// Sound sequences: a sequence patch of a bank is a small timeline of tracks, each a chain of
// segments, each segment a list of timed events that pick one of several patches at random.
// A player (SoundSequence) runs it from the bank update; everything it plays carries its id.

#include "media/sound/sound_banks.h"

#include <cstddef>
#include <cstdint>

// Stored track (16 bytes), segment (20 bytes) and event (8 + 4 x references bytes).
constexpr size_t kTrackRecordSize = 16;
constexpr size_t kTrackRecordSegments = 0;      // 32-bit room for a pointer
constexpr size_t kTrackRecordSegmentCount = 4;
constexpr size_t kTrackRecordStart = 8;         // f32, ms
constexpr size_t kTrackRecordLevel = 12;        // s32
constexpr size_t kSegmentRecordSize = 20;
constexpr size_t kSegmentRecordEventCount = 4;
constexpr size_t kSegmentRecordEvents = 8;      // 32-bit room for a pointer
constexpr size_t kSegmentRecordMinDelay = 12;   // f32, ms
constexpr size_t kSegmentRecordMaxDelay = 16;
constexpr size_t kEventRecordHeader = 8;
constexpr size_t kEventRecordTime = 0;          // f32, ms
constexpr size_t kEventRecordSilence = 4;       // u16
constexpr size_t kEventRecordReferences = 6;    // u8
constexpr size_t kEventRecordLastChoice = 7;    // u8
constexpr size_t kEventReferenceSize = 4;

// Tracks a sequence patch may have.
constexpr int kMaxSequenceTracks = 64;
// An event's last choice after fix-up: none yet.
constexpr uint8_t kNoChoice = 255;

struct bsEvent {
    float time;
    uint16_t silenceWeight;
    uint8_t referenceCount;
    uint8_t lastChoice;
    uint32_t* referenceHashes;      // as stored
    bsSoundPatch** references;      // null where no patch was found
};

struct bsSegment {
    uint32_t eventCount;
    bsEvent* events;
    float minDelay;
    float maxDelay;
};

struct bsTrack {
    const bsSegment* segments;
    uint32_t segmentCount;
    float start;
    int32_t level;
};

struct bsTrackState {
    const bsTrack* track;
    const bsSegment* segment;   // null once the track has finished
    int32_t segmentsDone;
    int32_t liveInstances;      // counts the instances this track started that still live
    int32_t eventsReached;
    float segmentStart;
    float segmentLastUpdate;
    float segmentPlayhead;
    float previousSegmentPlayhead;
    float delay;
    int32_t active;
};

struct SoundSequence {
    float start;
    float lastUpdate;
    float playhead;
    float previousPlayhead;
    int32_t id;
    int32_t state;
    int32_t stateBeforePause;
    bsSoundPatch* patch;
    bsTrackState tracks[kMaxSequenceTracks];
    bsPlacement placement;
    int32_t playLevel;
    int32_t panOffset;
    int32_t reserved;
    uint32_t playFlags;
    float pitchOffset;
};

// The sequence table, for the update and tests; null before bsInitSoundInstances.
SoundSequence* bsGetSoundSequences();
int bsLiveSoundSequences();

// The table's storage, made and freed with the instance table; clearing frees every player.
int bsAllocSoundSequences(int count);
void bsFreeSoundSequences();
void bsClearSoundSequences();
// Players that carry `id` (0: every player) in states 1 to 4 become free; answers how many.
int bsStopSequences(int id);
// Pauses (states 1, 2 to 3) or resumes players with `id` (0: all); answers how many changed.
int bsPauseSequences(int id, int pause);
// The state of the live player with `id` mapped to 0, 2 or 3, or -1 when none carries it.
int bsGetSequenceState(int id);
void bsSetSequenceVolume(int id, int level);
void bsSetSequencePitch(int id, float semitones);
// Frees every player of the patch and stops everything each started; answers the count.
int bsStopPatchSequences(bsSoundPatch* patch);

// Fills a free player for a sequence patch (stealing one when none is free): its id, or 0.
int bsStartSequence(bsSoundPatch* patch, int playLevel, int panOffset, uint32_t playFlags, const bsPlacement* placement);
// The oldest player of the lowest priority not above `priority`, stopped; null when none.
SoundSequence* bsStealSequence(int priority);
// The first half of the bank update.
void bsUpdateSoundSequences(float nowMs);
// The delay drawn for a segment, and the pick of an event (a reference index, or the
// reference count for silence).
float bsSegmentDelay(const bsSegment& segment);
int bsPickEvent(bsEvent* event);
