#pragma once
// Damaged sound records for the sound-record fuzz program and its fixed-seed subset in the
// tests: sound-emitter designer records and ADPCM stream records whose float fields take hostile
// values (0, negative, huge, NaN, +/-inf, denormal), read where the game reads them, and the
// emitter's values played through the real sound layer, refused or clamped as they come. Needs
// the memory system and an open sound device (a SoundSession).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct bkResource;

namespace test_support {

class TestWorld;

// One of 0, -0, a negative, a huge value of either sign, NaN, +/-inf, the smallest denormal of
// either sign, or (one draw in four) a plain value within +/-100.
float HostileFloat(std::mt19937& random);

class SoundRecordFuzz {
public:
    SoundRecordFuzz();
    ~SoundRecordFuzz();
    SoundRecordFuzz(const SoundRecordFuzz&) = delete;
    SoundRecordFuzz& operator=(const SoundRecordFuzz&) = delete;

    // The looping tone the emitter cases play was made on the device.
    bool Ready() const { return sample_ != nullptr; }

    // Each case returns an empty text when every check held, else what failed; *outcome names
    // how it ended and *input gets the record's bytes (to keep a failed case).
    // An emitter record of fifteen hostile floats read by the emitter, then its values (and the
    // raw floats) given to a voice: its frequency, level and pan stay in their ranges (the
    // outcome ends in ", played" when a voice started).
    std::string EmitterCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
    // A stream record with a hostile rate, loop length and marker times fixed up: refused with
    // one message naming it, or taken with a rate the device accepts; its memory returns.
    std::string StreamCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

private:
    bkResource* sample_ = nullptr;
    TestWorld* world_ = nullptr;
};

} // namespace test_support
