#pragma once
// What the sound layer's real-sound tests hear: tools/wine-run with WENDRAL_SOUND_FILE makes the
// run's default ALSA device write a WAV file; these read it back and find the tones in it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct Capture {
    int rate = 0;
    int channels = 0;
    // Interleaved, scaled to -1..1.
    std::vector<float> samples;
};

// The WAV header's format, then every whole frame the file holds (its length field may not
// have been written yet). Only stereo captures are read.
bool ReadCapture(const std::string& windowsPath, Capture* out, std::string* why);

// The whole frames the capture holds so far, from its header and its size alone (0 when it is no
// stereo WAV file yet).
size_t CaptureFramesWritten(const std::string& windowsPath);
// Only `count` frames from frame `first` (a long capture need not be read whole); false when the
// file does not hold them all yet.
bool ReadCaptureFrames(const std::string& windowsPath, size_t first, size_t count, Capture* out, std::string* why);

struct Segment {
    size_t first;  // frames
    size_t count;
    double rmsLeft = 0;
    double rmsRight = 0;
    double hz = 0;
};

// Runs of 10 ms windows with any sound in them, at least `shortestMs` long (shorter ones are
// the edges of a stream); each measured over its middle half.
std::vector<Segment> FindTones(const Capture& capture, uint32_t shortestMs);

// The amplitude of the `hz` component of the two channels' mean over `count` frames from `first`
// (a single-frequency Fourier sum): a sine of amplitude A at that frequency gives about A; 0
// when the frames are not all in the capture.
double ToneLevel(const Capture& capture, size_t first, size_t count, double hz);

// The capture file named by WENDRAL_SOUND_FILE as a Windows path; empty when it is not set.
std::string SoundCapturePath();

} // namespace test_support
