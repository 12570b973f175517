#pragma once
// Audio streams: ASTR records describe 4-bit ADPCM music that stays in its package file. Two
// stream slots play them: a play queues an open of the package file with the background
// loader, the slot then creates one looping DirectSound buffer per channel group, a kernel
// stream reader fills a ring of chunks from disk on the loader thread, and each frame one chunk
// is decoded into the half of every buffer that is not playing. Markers, loops and the end are
// reported to the player's callback.

#include "media/sound/adpcm.h"
#include "platform/kernel/files/resource_registry.h"

#include <cstddef>
#include <cstdint>

struct AllocParams;
struct EventClient;
struct IDirectSoundBuffer;
struct Package;
struct bkStream;
struct AudioStreamSlot;

// The stored ASTR record, offsets from its start (the first 48 bytes are the kernel's header).
// The words at 48, 52, 80, 84, 96, 132 and 136 are run-time room that stays untouched: those
// values live in bsAudioStream.
constexpr size_t kStreamRecordLoopMs = 56;          // f32
constexpr size_t kStreamRecordLengthSamples = 64;   // u32
constexpr size_t kStreamRecordTotalSamples = 68;    // u32
constexpr size_t kStreamRecordRate = 72;            // u32
constexpr size_t kStreamRecordFlags = 76;           // u32
constexpr size_t kStreamRecordFirstCount = 88;      // u16, 4-byte entries
constexpr size_t kStreamRecordMarkerCount = 90;     // u16
constexpr size_t kStreamRecordChunks = 92;          // u16
constexpr size_t kStreamRecordBuffers = 94;         // u8
constexpr size_t kStreamRecordBits = 95;            // u8
constexpr size_t kStreamRecordBufferChannels = 112; // 8 x u8
constexpr size_t kStreamRecordFirstChannel = 120;   // 8 x u8
constexpr size_t kStreamRecordChannels = 128;       // u32
constexpr size_t kStreamRecordTables = 140;         // first table, markers, pad to 8, u32 data offset
constexpr uint32_t kStreamFirstEntryBytes = 4;
constexpr uint32_t kStreamMarkerBytes = 8;
constexpr uint32_t kStreamWideMarkerBytes = 64;

// Record flags.
constexpr uint32_t kStreamRecordLoop = 0x1;
constexpr uint32_t kStreamRecordCallerRing = 0x8;   // run time: the ring memory was handed in
constexpr uint32_t kStreamRecordStartPaused = 0x20;
constexpr uint32_t kStreamRecordWideMarkers = 0x200;
constexpr uint32_t kStreamRecordStartAtOnce = 0x8000;

constexpr int kStreamMaxBuffers = 8;
constexpr int kStreamMaxChannels = 8;
constexpr int kStreamSlotCount = 2;
constexpr uint32_t kStreamBlockBytes = 0x8000;      // below kStreamNarrowBlockChannels channels
constexpr uint32_t kStreamNarrowBlockBytes = 0x4000;
constexpr uint32_t kStreamNarrowBlockChannels = 5;
constexpr uint32_t kStreamBufferCaps = 0x181E0;
constexpr int kStreamMinFrequency = 8000;
constexpr int kStreamMaxFrequency = 48000;

// Slot states.
constexpr int kStreamFree = 0;
constexpr int kStreamWaitingForFile = 1;
constexpr int kStreamPlaying = 2;
constexpr int kStreamPaused = 3;
constexpr int kStreamBuffering = 4;

// Slot and play flags.
constexpr uint32_t kStreamSlotLoop = 0x1;
constexpr uint32_t kStreamSlotPaused = 0x10;
constexpr uint32_t kStreamSlotStartPaused = 0x20;
constexpr uint32_t kStreamSlotBuffering = 0x80;
constexpr uint32_t kStreamSlotResume = 0x2000;      // start from the record's saved position
constexpr uint32_t kStreamSlotStopping = 0x20000;
constexpr int kStreamStoppingNumber = 6;

// Callback events.
constexpr int kStreamEventReady = 0;    // start-paused stream buffered and waiting
constexpr int kStreamEventStopped = 1;
constexpr int kStreamEventLooped = 2;
constexpr int kStreamEventMarker = 3;   // data: the marker entry (its time first, f32 ms)

// Settings and their defaults.
constexpr int kDefaultRingBufferSize = 4;       // "ringbuffersize" / "rbs", chunks
constexpr int kDefaultRingBufferThreshold = 3;  // "ringbufferthreshold" / "rbt"

struct bsAudioStream;
using bsAudioStreamCallback = void (*)(bsAudioStream* stream, int event, const void* data, uintptr_t userData);

// The live stream: the side record of a fixed-up ASTR record, holding what the stored record
// keeps 32-bit room for.
struct bsAudioStream {
    bkResource header;
    const uint8_t* record;
    uint32_t recordSize;
    Package* package;
    uint64_t dataOffset;        // file position of the first chunk
    float loopMs;
    uint32_t lengthSamples;
    uint32_t totalSamples;
    uint32_t rate;
    uint32_t flags;
    const uint8_t* firstTable;
    const uint8_t* markers;
    uint32_t markerBytes;       // 8 or 64
    uint16_t firstCount;
    uint16_t markerCount;
    uint16_t chunks;
    uint8_t buffers;
    uint8_t bits;
    uint8_t bufferChannels[kStreamMaxBuffers];
    uint8_t firstChannel[kStreamMaxBuffers];
    uint32_t channels;
    AudioStreamSlot* slot;
    uint32_t savedPosition;
    void* ringMemory;
};

struct AudioStreamStartArgs {
    uint32_t flags;
    int volume;
    int pan;
    int frequency;
    bsAudioStreamCallback callback;
    uintptr_t userData;
    uint32_t startPosition;
    const AllocParams* params;
};

struct AudioStreamSlot {
    bsAudioStream* owner;
    bkStream* reader;
    bsAudioStreamCallback callback;
    uintptr_t userData;
    int state;
    int frequency;
    uint32_t flags;
    int number;
    float previousPlayhead;
    float playhead;
    float elapsed;
    uint64_t startTicks;
    uint64_t lastUpdateTicks;
    uint64_t pauseTicks;
    uint32_t blockBytes;
    uint32_t chunkBytes;
    uint64_t streamBytes;
    int nextMarker;
    int volume[kStreamMaxBuffers];
    int pan[kStreamMaxBuffers];
    char path[260];             // the package file the reader opens
    char loadEvent[32];
    EventClient* loadClient;
    uintptr_t loaderWord;       // the load answer's file word, kept and not used
    AudioStreamStartArgs start;
    uint32_t ringChunk;
    int fillHalf;
    IDirectSoundBuffer* buffers[kStreamMaxBuffers];
    bsAdpcmHistory history[kStreamMaxChannels];
    bool stopPending;           // a stop asked for while another stop of this slot ran
};

// Resource type handlers.
bkResource* bsFixupAudioStream(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                               void* data, uint32_t dataSize);
int bsReleaseAudioStream(bkResource* resource);
void bsInstallAudioStreamType();
void bsRemoveAudioStreamType();
bsAudioStream* bsFindAudioStream(uint32_t nameHash);

// Start-up: clears both slots and the playing count. Always 1.
int bsInitStreams();
// Stops whatever plays, telling no player (shutdown).
void bsShutdownStreams();
// "ringbuffersize" and "ringbufferthreshold" as the engine's start-up hands them over (0 or
// less restores a default).
void bsSetStreamRingSettings(int ringBufferSize, int ringBufferThreshold);
int bsGetStreamRingBufferSize();
int bsGetStreamRingBufferThreshold();

int bsPlayAudioStream(bsAudioStream* stream, uint32_t flags, int volume, int pan, int frequency,
                      bsAudioStreamCallback callback, uintptr_t userData, uint32_t startPosition,
                      const AllocParams* params);
int bsStopAudioStream(bsAudioStream* stream);
int bsSetAudioStreamFlags(bsAudioStream* stream, uint32_t flags);
int bsClearAudioStreamFlags(bsAudioStream* stream, uint32_t flags);
// `buffer` -1 sets every buffer.
int bsSetAudioStreamVolumePan(bsAudioStream* stream, int volume, int pan, int buffer);
int bsSetAudioStreamFrequency(bsAudioStream* stream, int hz);
float bsGetAudioStreamTime(bsAudioStream* stream);
int bsGetAudioStreamPosition(bsAudioStream* stream);
int bsStreamPositionToChunk(const bsAudioStream* stream, int position, int* alignedPosition);
uint32_t bsAudioStreamBufferSize(const bsAudioStream* stream);
// Memory handed in here becomes the record's ring memory (flag 0x8) until null is handed in;
// bsFreeStreamBuffer frees it while the flag is set.
int bsSetAudioStreamBuffer(bsAudioStream* stream, void* memory, uint32_t size);
void bsFreeStreamBuffer(bsAudioStream* stream);
int bsPrimeAudioStream(bsAudioStream* stream);

// Per frame, from the platform tick before the sound banks.
void bsUpdateStreams();

// The steps of a slot, exposed for the manager's tests and the benchmark.
int bsStartAudioStream(AudioStreamSlot* slot);
void bsServiceAudioStream(AudioStreamSlot* slot);
int bsRefillAudioStream(AudioStreamSlot* slot);
void bsAdvanceAudioStream(AudioStreamSlot* slot);
uint32_t bsDecodeStreamAdpcm(AudioStreamSlot* slot, const uint8_t* source, int16_t* destination, uint32_t bytes,
                             int step, int channel);

AudioStreamSlot* bsGetAudioStreamSlot(int index);  // 0 or 1
int bsPlayingStreamCount();
// Block bytes K for a channel count.
uint32_t bsStreamBlockBytes(uint32_t channels);
