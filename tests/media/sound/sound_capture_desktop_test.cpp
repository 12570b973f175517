// Real sound: a generated 1 kHz tone played through a voice at two levels and two pans, with
// the run's default ALSA device writing what Wine mixes into a WAV file (tools/wine-run with
// WENDRAL_SOUND_FILE); the file's tone, level ratios and channel balance are checked.

#include "media/sound/sound_device.h"
#include "media/sound/sound_voices.h"
#include "support/case_names.h"
#include "support/sound_session.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kToneRate = 22050;
constexpr int kToneHz = 1000;
constexpr double kToneAmplitude = 0.5;
// Long enough for Wine's mixer to write many periods of each case, with silence between.
constexpr DWORD kSegmentMs = 500;
constexpr DWORD kGapMs = 300;

struct ToneCase {
    int level;
    int pan;
};

// The four cases in the order played: full centre, half centre, full right of centre, full left.
constexpr ToneCase kCases[] = {{255, 0}, {128, 0}, {255, 128}, {255, -255}};

// Level 128 gives table[127] = -605 hundredths of a decibel: 10^(-605/2000) of the amplitude.
const double kHalfAmplitude = std::pow(10.0, -605.0 / 2000.0);

IDirectSoundBuffer* MakeTone()
{
    IDirectSoundBuffer* buffer = test_support::MakeControlBuffer(kToneRate, kToneRate);
    if (buffer == nullptr)
        return nullptr;
    void* bytes = nullptr;
    DWORD size = 0;
    if (FAILED(buffer->Lock(0, 0, &bytes, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) {
        buffer->Release();
        return nullptr;
    }
    // One second of a whole number of cycles, so that the loop joins without a click.
    auto* samples = static_cast<int16_t*>(bytes);
    for (DWORD i = 0; i < size / 2; ++i)
        samples[i] = int16_t(std::lround(32767.0 * kToneAmplitude * std::sin(2.0 * 3.14159265358979 * kToneHz * i / kToneRate)));
    buffer->Unlock(bytes, size, nullptr, 0);
    return buffer;
}

struct Capture {
    int rate = 0;
    int channels = 0;
    // Interleaved, scaled to -1..1.
    std::vector<float> samples;
};

uint32_t Read32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t Read16(const std::vector<uint8_t>& b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

// The WAV header's format, then every whole frame the file holds (its length field may not
// have been written yet).
bool ReadCapture(const std::string& windowsPath, Capture* out, std::string* why)
{
    std::ifstream file(windowsPath, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0) {
        *why = "no WAV file of " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    size_t at = 12;
    int tag = 0;
    int bits = 0;
    while (at + 8 <= bytes.size()) {
        const uint32_t chunk = Read32(bytes, at + 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
            tag = Read16(bytes, at + 8);
            out->channels = Read16(bytes, at + 10);
            out->rate = int(Read32(bytes, at + 12));
            bits = Read16(bytes, at + 22);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            at += 8;
            break;
        }
        at += 8 + chunk;
    }
    if (out->channels != 2 || out->rate <= 0) {
        *why = "unexpected format: channels " + std::to_string(out->channels);
        return false;
    }
    const size_t width = size_t(bits / 8);
    // ALSA's file plugin labels a float stream as 32-bit integer PCM: 32-bit samples that all
    // read as floats within -1..1 are floats.
    bool floats = tag == 3 && bits == 32;
    if (tag == 1 && bits == 32) {
        floats = true;
        for (size_t i = at; i + 4 <= bytes.size() && floats; i += 4) {
            float value;
            std::memcpy(&value, &bytes[i], 4);
            floats = std::isfinite(value) && std::fabs(value) <= 1.0f;
        }
    }
    for (; at + width <= bytes.size(); at += width) {
        if (floats) {
            float value;
            std::memcpy(&value, &bytes[at], 4);
            out->samples.push_back(value);
        } else if (bits == 16) {
            out->samples.push_back(float(int16_t(Read16(bytes, at))) / 32768.0f);
        } else if (bits == 32) {
            out->samples.push_back(float(double(int32_t(Read32(bytes, at))) / 2147483648.0));
        } else {
            *why = "unexpected sample width " + std::to_string(bits);
            return false;
        }
    }
    out->samples.resize(out->samples.size() / 2 * 2);
    return true;
}

struct Segment {
    size_t first;  // frames
    size_t count;
    double rmsLeft = 0;
    double rmsRight = 0;
    double hz = 0;
};

// Runs of 10 ms windows with any sound in them; each measured over its middle half.
std::vector<Segment> FindTones(const Capture& capture)
{
    const size_t frames = capture.samples.size() / 2;
    const size_t window = size_t(capture.rate / 100);
    std::vector<Segment> segments;
    bool inside = false;
    for (size_t start = 0; start + window <= frames; start += window) {
        double peak = 0;
        for (size_t i = start; i < start + window; ++i)
            peak = std::max(peak, double(std::max(std::fabs(capture.samples[2 * i]), std::fabs(capture.samples[2 * i + 1]))));
        const bool sound = peak > 0.001;
        if (sound && !inside)
            segments.push_back(Segment{start, 0});
        if (sound)
            segments.back().count = start + window - segments.back().first;
        inside = sound;
    }
    // Runs shorter than a tenth of a segment are the edges of the stream, not tones.
    std::vector<Segment> tones;
    for (Segment s : segments) {
        if (s.count < size_t(capture.rate) * kSegmentMs / 10000)
            continue;
        const size_t begin = s.first + s.count / 4;
        const size_t end = s.first + s.count * 3 / 4;
        double left = 0, right = 0;
        int crossings = 0;
        for (size_t i = begin; i < end; ++i) {
            const double l = capture.samples[2 * i], r = capture.samples[2 * i + 1];
            left += l * l;
            right += r * r;
            const double louder = std::fabs(l) >= std::fabs(r) ? l : r;
            const double before = i > begin ? (std::fabs(capture.samples[2 * i - 2]) >= std::fabs(capture.samples[2 * i - 1])
                                                   ? capture.samples[2 * i - 2]
                                                   : capture.samples[2 * i - 1])
                                            : louder;
            if (before < 0 && louder >= 0)
                ++crossings;
        }
        const double n = double(end - begin);
        s.rmsLeft = std::sqrt(left / n);
        s.rmsRight = std::sqrt(right / n);
        s.hz = crossings * double(capture.rate) / n;
        tones.push_back(s);
    }
    return tones;
}

} // namespace

TEST(SoundCapture, ToneKeepsItsPitchAndTheLevelsAndPansScaleTheChannels)
{
    const char* path = std::getenv("WENDRAL_SOUND_FILE");
    ASSERT_NE(path, nullptr) << "run through tools/wine-run with WENDRAL_SOUND_FILE=/absolute/file.wav";
    std::string windowsPath = std::string("Z:") + path;
    for (char& c : windowsPath)
        if (c == '/')
            c = '\\';
    {
        test_support::SoundSession session;
        ASSERT_EQ(bsDeviceReady(), 1);
        IDirectSoundBuffer* tone = MakeTone();
        ASSERT_NE(tone, nullptr);
        bsVoice* voice = bsGetVoice(0);
        voice->buffer = tone;
        voice->playFlags = kPlayLoop;
        voice->startTime = 0;
        bsSetVoiceState(0, kVoicePlaying);
        Sleep(kGapMs);
        for (const ToneCase& c : kCases) {
            bsSetVoiceVolume(0, c.level);
            bsSetVoicePan(0, c.pan);
            tone->SetCurrentPosition(0);
            tone->Play(0, 0, DSBPLAY_LOOPING);
            Sleep(kSegmentMs);
            tone->Stop();
            Sleep(kGapMs);
        }
    }
    Capture capture;
    std::string why;
    ASSERT_TRUE(ReadCapture(windowsPath, &capture, &why)) << why;
    const std::vector<Segment> tones = FindTones(capture);
    ASSERT_EQ(tones.size(), std::size(kCases)) << "tones found in " << capture.samples.size() / 2 << " frames at "
                                               << capture.rate << " Hz";
    for (size_t i = 0; i < tones.size(); ++i)
        EXPECT_NEAR(tones[i].hz, kToneHz, kToneHz * 0.02) << "case " << i;

    const Segment& full = tones[0];
    // A mono tone at the centre reaches both channels alike.
    EXPECT_NEAR(full.rmsLeft / full.rmsRight, 1.0, 0.03);
    // Half level scales both channels by the table's step.
    EXPECT_NEAR(tones[1].rmsLeft / full.rmsLeft, kHalfAmplitude, kHalfAmplitude * 0.03);
    EXPECT_NEAR(tones[1].rmsRight / full.rmsRight, kHalfAmplitude, kHalfAmplitude * 0.03);
    // Pan 128 attenuates the left channel alone by the same step.
    EXPECT_NEAR(tones[2].rmsLeft / full.rmsLeft, kHalfAmplitude, kHalfAmplitude * 0.03);
    EXPECT_NEAR(tones[2].rmsRight / full.rmsRight, 1.0, 0.03);
    // Pan -255 silences the right channel.
    EXPECT_NEAR(tones[3].rmsLeft / full.rmsLeft, 1.0, 0.03);
    EXPECT_LT(tones[3].rmsRight, full.rmsRight * 0.001);
}
