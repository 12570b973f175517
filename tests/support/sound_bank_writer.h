#pragma once
// Writes SBNK records for the package writer: patches of sounds with their modulators and
// envelope points, and sequence patches with their tracks, segments and events, laid out as
// the stored bank format keeps them (each modulator's points a run of their own). Every bank
// fixture of the tests is made with it.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

struct WrittenPoint {
    float progress = 0.0f;
    float value = 0.0f;
};

struct WrittenModulator {
    float rate = 0.0f;
    float depth = 0.0f;
    float start = 0.0f;
    uint16_t flags = 0;
    std::vector<WrittenPoint> points;
};

struct WrittenSound {
    uint32_t sampleHash = 0;
    int16_t level = 255;
    int16_t pitch = 0;        // tenths of a semitone
    int16_t pitchRange = 0;
    uint16_t flags = 0;
    int16_t pan = 0;
    uint8_t randomLevel = 0, randomPitch = 0, randomPan = 0;
    uint8_t levelSign = 0, pitchSign = 0, panSign = 0;
    // Empty: no modulator of that kind; else exactly one.
    std::vector<WrittenModulator> levelModulator, pitchModulator, panModulator;
};

struct WrittenEvent {
    float time = 0.0f;
    uint16_t silenceWeight = 0;
    std::vector<uint32_t> references;  // patch name hashes
};

struct WrittenSegment {
    float minDelay = 0.0f;
    float maxDelay = 0.0f;
    std::vector<WrittenEvent> events;
};

struct WrittenTrack {
    float start = 0.0f;
    int32_t level = 255;
    std::vector<WrittenSegment> segments;
};

struct WrittenPatch {
    uint32_t nameHash = 0;
    bool sequence = false;
    uint32_t flags = 0;
    uint16_t limitMode = 0;
    uint16_t priority = 0;
    uint16_t group = 0;
    uint16_t maxInstances = 0;
    std::vector<WrittenSound> sounds;
    std::vector<WrittenTrack> tracks;
};

struct WrittenBank {
    std::vector<WrittenPatch> patches;
};

// Where the writer put each table (0 when empty), for tests that damage a bank.
struct WrittenBankLayout {
    uint32_t patchTable = 0, soundTable = 0, modulatorTable = 0, pointTable = 0;
    uint32_t trackTable = 0, segmentTable = 0, eventArea = 0, size = 0;
};

Bytes SoundBankRecord(const WrittenBank& bank, WrittenBankLayout* layout = nullptr);

// Command line: "bank [-s sampleHash] [-p patchHash] [-n sounds] out.sbnk" writes a bank of one
// patch with n sounds of that sample. Returns the exit code; `error` says why on failure.
int RunSoundBankWriter(const std::vector<std::string>& args, std::string* error);

} // namespace test_support
