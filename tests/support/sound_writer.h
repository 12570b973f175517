#pragma once
// Writes sound records for the package writer: SAMP records (header at the stored offsets, the
// kernel's first 48 bytes left zero, PCM at 80) and the tones they carry, generated here. Every
// sample fixture of the tests is made with it; the sound-writer tool is its command-line front
// end.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

struct StoredSample {
    uint32_t rate = 22050;
    uint32_t flags = 0;    // default play flags
    uint8_t channels = 1;  // stored as given (0 is read as 1)
    uint8_t group = 0;     // volume group
    uint16_t bits = 16;
    Bytes pcm;
    // The stored frame count; 0 works it out from the PCM size, channels and bits.
    uint32_t frames = 0;
};

// The SAMP record's bytes.
Bytes SampleRecord(const StoredSample& sample);

// A sine tone: `frames` frames of `hz` at `rate`, each channel the same, with peak `amplitude`
// (0..1 of full scale); 16-bit samples are signed, 8-bit ones unsigned about 128.
Bytes SineTone(double hz, uint32_t rate, uint32_t frames, uint8_t channels, uint16_t bits, double amplitude);
// A sample carrying such a tone.
StoredSample ToneSample(double hz, uint32_t rate, uint32_t frames, uint8_t channels = 1, uint16_t bits = 16,
                        double amplitude = 0.5);

// Command line: writes one record file from `args` (the arguments after the program name).
// "tone [-r rate] [-b bits] [-c channels] [-f hz] [-n frames] [-a amplitude] [-F flags] [-g group] out.samp"
// Returns the exit code; `error` says why on failure (2 for usage, 1 for a write failure).
int RunSoundWriter(const std::vector<std::string>& args, std::string* error);

} // namespace test_support
