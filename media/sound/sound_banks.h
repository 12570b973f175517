#pragma once
// Sound banks: the SBNK records that packages carry. A bank holds patches, each a layered set
// of sounds (a sample with level, pitch, pan, random variation and three modulators) or a
// sequence of timed tracks. Every patch is registered on its own as a SoundPatchOld resource.
// Playing a patch makes one sound instance per sound, all under one instance id; the per-frame
// bank update starts their voices, enforces the patch's limits, steals voices by priority,
// runs the modulators and ends each instance when its sample has played out.

#include "maths/maths_types.h"
#include "media/sound/samples.h"
#include "platform/kernel/files/resource_registry.h"

#include <cstddef>
#include <cstdint>

struct bsModulator;
struct bsTrack;
struct bsSegment;
struct bsEvent;
struct bsSoundBank;

// The stored SBNK record, offsets from its start (the first 48 bytes are the kernel's header).
// Table offsets count from the record's start; 0 means the table is absent.
constexpr size_t kBankRecordPatchCount = 52;
constexpr size_t kBankRecordPatchTable = 56;
constexpr size_t kBankRecordSoundTable = 64;
constexpr size_t kBankRecordModulatorTable = 72;
constexpr size_t kBankRecordPointTable = 80;
constexpr size_t kBankRecordTrackTable = 88;
constexpr size_t kBankRecordSegmentTable = 96;
constexpr size_t kBankRecordEventArea = 104;
constexpr size_t kBankRecordHeaderSize = 108;

// Stored patch (72 bytes; its first 48 bytes are a header whose name hash names the patch).
constexpr size_t kSoundPatchRecordSize = 72;
constexpr size_t kSoundPatchRecordNameHash = 4;
constexpr size_t kSoundPatchRecordActive = 48;       // u16, run time
constexpr size_t kSoundPatchRecordIsSequence = 50;   // u16
constexpr size_t kSoundPatchRecordFirst = 52;        // u32, 32-bit room for a pointer
constexpr size_t kSoundPatchRecordFlags = 56;        // u32
constexpr size_t kSoundPatchRecordCount = 60;        // u32, sounds or tracks
constexpr size_t kSoundPatchRecordLimitMode = 64;    // u16
constexpr size_t kSoundPatchRecordPriority = 66;     // u16
constexpr size_t kSoundPatchRecordGroup = 68;        // u16
constexpr size_t kSoundPatchRecordMaxInstances = 70; // u16

// Stored sound (40 bytes).
constexpr size_t kSoundRecordSize = 40;
constexpr size_t kSoundRecordSample = 0;        // u32 name hash
constexpr size_t kSoundRecordRate = 4;
constexpr size_t kSoundRecordDuration = 8;
constexpr size_t kSoundRecordLevelModulator = 12;
constexpr size_t kSoundRecordLevel = 16;        // s16
constexpr size_t kSoundRecordPitch = 18;        // s16, tenths of a semitone
constexpr size_t kSoundRecordPitchModulator = 20;
constexpr size_t kSoundRecordPitchRange = 24;   // s16, semitones for a modulator value of 1
constexpr size_t kSoundRecordFlags = 26;        // s16
constexpr size_t kSoundRecordPanModulator = 28;
constexpr size_t kSoundRecordPan = 32;          // s16
constexpr size_t kSoundRecordRandomLevel = 34;  // u8 each from here
constexpr size_t kSoundRecordRandomPitch = 35;
constexpr size_t kSoundRecordRandomPan = 36;
constexpr size_t kSoundRecordLevelSign = 37;
constexpr size_t kSoundRecordPitchSign = 38;
constexpr size_t kSoundRecordPanSign = 39;

// Stored modulator (20 bytes) and envelope point (8 bytes).
constexpr size_t kModulatorRecordSize = 20;
constexpr size_t kModulatorRecordRate = 0;
constexpr size_t kModulatorRecordDepth = 4;
constexpr size_t kModulatorRecordPoints = 8;    // 32-bit room for a pointer
constexpr size_t kModulatorRecordStart = 12;
constexpr size_t kModulatorRecordFlags = 16;    // u16
constexpr size_t kModulatorRecordPointCount = 18;  // u8
constexpr size_t kPointRecordSize = 8;

// Patch flags.
constexpr uint32_t kPatchRetryStart = 0x200;  // a sound handle keeps retrying a failed start
constexpr uint32_t kPatchLoop = 0x400;        // every instance loops

// Sound flags: bit 0 random pitch in whole semitones; each of the others drops that modulator
// in about half of the instances.
constexpr uint32_t kSoundRandomWholeSemitones = 0x1;
constexpr uint32_t kSoundSkipLevelEnvelope = 0x2;
constexpr uint32_t kSoundSkipLevelOscillator = 0x4;
constexpr uint32_t kSoundSkipPitchEnvelope = 0x8;
constexpr uint32_t kSoundSkipPitchOscillator = 0x10;
constexpr uint32_t kSoundSkipPanEnvelope = 0x20;
constexpr uint32_t kSoundSkipPanOscillator = 0x40;
constexpr uint32_t kSoundSkipMask = 0x7E;

// Random sign modes.
constexpr uint8_t kRandomSignEither = 0;
constexpr uint8_t kRandomSignPositive = 1;
constexpr uint8_t kRandomSignNegative = 2;

// Limit modes.
constexpr int kLimitMaxInstances = 0;
constexpr int kLimitDeclineSameSound = 1;
constexpr int kLimitStopSameSound = 2;
constexpr int kLimitDeclineSameGroup = 3;
constexpr int kLimitStopSameGroup = 4;

// Instance and sequence states.
constexpr int kInstanceFree = 0;
constexpr int kInstanceNew = 1;
constexpr int kInstancePlaying = 2;
constexpr int kInstancePaused = 3;
constexpr int kInstanceEnding = 4;

// Placement kinds.
constexpr int kPlacementPlain = 0;
constexpr int kPlacementAt = 1;
constexpr int kPlacementFollowing = 2;

// Table sizes when the boot settings give none.
constexpr int kDefaultSoundInstances = 128;
constexpr int kDefaultSequences = 128;

// A sound of a sound patch, decoded from its stored record at fix-up.
struct bsBankSound {
    uint32_t sampleHash;
    const bsSample* sample;  // null when the bank's packages hold no such sample
    uint32_t rate;
    float duration;          // milliseconds
    const bsModulator* levelModulator;
    const bsModulator* pitchModulator;
    const bsModulator* panModulator;
    int16_t level;
    int16_t pitch;
    int16_t pitchRange;
    uint16_t flags;
    int16_t pan;
    uint8_t randomLevel;
    uint8_t randomPitch;
    uint8_t randomPan;
    uint8_t levelSign;
    uint8_t pitchSign;
    uint8_t panSign;
};

// A patch: the SoundPatchOld resource. The stored bytes stay as the package has them; the
// fixed-up pointer, the active count and the header flags live here.
struct bsSoundPatch {
    bkResource header;
    bsSoundBank* bank;       // null once the bank is gone: the patch then plays nothing
    int index;               // in its bank
    uint16_t activeCount;
    uint16_t isSequence;
    uint32_t flags;
    uint32_t count;          // sounds or tracks
    uint16_t limitMode;
    uint16_t priority;
    uint16_t group;
    uint16_t maxInstances;
    uint8_t headerFlags;     // the stored header's flag byte, 0x10 once fixed up
    const bsBankSound* sounds;
    const bsTrack* tracks;
};

// A bank: the SoundBank resource, holding its patches and the decoded tables they point into.
// The package's bytes are only read.
struct bsSoundBank {
    bkResource header;
    const uint8_t* record;
    uint32_t recordSize;
    uint8_t headerFlags;     // the stored header's flag byte, 0x2 cleared at fix-up
    uint32_t patchCount;
    bsSoundPatch** patches;  // an entry turns null when its patch's registration goes first
    bsBankSound* sounds;
    uint32_t soundCount;
    bsModulator* modulators;
    uint32_t modulatorCount;
    bsTrack* tracks;
    uint32_t trackCount;
    bsSegment* segments;
    uint32_t segmentCount;
    bsEvent* events;
    uint32_t eventCount;
    bsSoundBank* nextLive;   // every live bank, so a patch that goes can be dropped from events
};

// Where an instance plays: copied from the caller, or zero for a plain play.
struct bsPlacement {
    Vector3 position;
    const Vector3* followed;
    float minDistance;
    float maxDistance;
    uint32_t playFlags;
    int32_t level;
    int32_t reserved;
    int32_t kind;
    float pitchNear;
    float pitchFar;
    bsVoicePositionCallback callback;
    void* userData;
};

struct SoundInstance {
    bsPlacement placement;
    float lastUpdate;
    float elapsed;
    float progress;
    int32_t baseFrequency;
    int32_t baseLevel;
    int32_t basePan;
    int32_t currentFrequency;
    int32_t currentLevel;
    int32_t currentPan;
    int32_t playLevel;
    int32_t panOffset;
    uint32_t playFlags;
    int32_t voiceFrequency;
    float pitchOffset;
    int32_t id;
    int32_t state;
    int32_t stateBeforePause;
    const bsBankSound* sound;
    bsSoundPatch* patch;
    int32_t* externalCounter;
    int32_t modulationMask;
    const bsSample* sample;
    int32_t voice;           // -1 none, -2 inaudible
    // Beyond the stored layout: whether the external counter holds this instance (so every
    // path that frees it lowers the counter exactly once), and the pan a fixed-position voice
    // was started with (the modulated pan is added to it, not to last frame's sum).
    int32_t counted;
    int32_t startPan;
    // A pitch range asked for before the instance had a voice: the range is worked out from
    // the voice's distance when it starts (0 when none is waiting).
    int32_t pitchRangeWaiting;
    float waitingPitchNear;
    float waitingPitchFar;
};

// Resource handlers of the SoundBank and SoundPatchOld types. The fix-up answers the bank's
// live record, or null with a message when any table, count or reference leaves the record.
bkResource* bsFixupSoundBank(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                             void* data, uint32_t dataSize);
int bsReleaseSoundBank(bkResource* resource);
int bsReleaseSoundPatch(bkResource* resource);
void bsInstallSoundBankTypes();
void bsRemoveSoundBankTypes();
// The patch of a name hash, or null.
bsSoundPatch* bsFindSoundPatch(uint32_t nameHash);

// Table sizes, before the tables are made (n <= 0 keeps the size).
void bsSetMaxSoundInstances(int n);
void bsSetMaxSequences(int n);
int bsGetMaxSoundInstances();
int bsGetMaxSequences();
// Makes both tables on the first call; later calls stop everything and clear them.
void bsInitSoundInstances();
void bsFreeSoundInstances();

// Playing. Each answers 0 when nothing was made (or the tables do not exist).
int bsPlayPatch(bsSoundPatch* patch, int playLevel, int panOffset, uint32_t playFlags, const bsPlacement* placement,
                int32_t* externalCounter);
int bsPlayPatchAt(bsSoundPatch* patch, const Vector3& position, int level, int reserved, uint32_t playFlags,
                  float minDistance, float maxDistance);
int bsPlayPatchFollowing(bsSoundPatch* patch, const Vector3* position, int level, int reserved, uint32_t playFlags,
                         bsVoicePositionCallback callback, void* userData, float minDistance, float maxDistance);

// By instance id (0: everything, where stated).
int bsStopPatch(int id);
int bsStopAllPatches();
int bsStopPatchInstances(bsSoundPatch* patch);
int bsPausePatch(int id, int pause);
int bsGetPatchState(int id);
void bsSetPatchDistances(int id, float minDistance, float maxDistance);
// Instances not started yet take the range from their voice's distance when they start.
void bsSetPatchPitchRange(int id, float pitchNear, float pitchFar);
void bsSetPatchVolume(int id, int level);
void bsSetPatchPitch(int id, float semitones);
// The same for every instance of the id but the one playing the earliest of its patch's
// sounds (the play's first voice); sequences keep their own pitch.
void bsSetPatchPitchAfterFirst(int id, float semitones);
int bsGetPatchInstanceCount(const bsSoundPatch* patch);

// The per-frame update: sequences, then instances. Answers the instances updated while playing.
int bsUpdateSoundBanks(int nowMs);

// The instance table, for the update's parts and for tests; null before bsInitSoundInstances.
SoundInstance* bsGetSoundInstances();
int bsLiveSoundInstances();
// The id the next play takes.
int bsNextInstanceId();
void bsSetNextInstanceId(int id);
// Answers the next id and moves it on (0 is skipped).
int bsTakeInstanceId();

// Parts of the instance update.
void bsInitInstanceParameters(SoundInstance* instance);
int bsCheckInstanceLimit(SoundInstance* instance);
int bsStartInstanceVoice(SoundInstance* instance);
int bsStealInstanceVoice(SoundInstance* instance);
void bsApplyInstanceToVoice(SoundInstance* instance);
void bsStopInstanceVoice(SoundInstance* instance);
void bsPauseInstanceVoice(SoundInstance* instance);
void bsResumeInstanceVoice(SoundInstance* instance);
