#include "support/sample_source.h"

#include "platform/kernel/base/byte_order.h"

#include <cmath>

namespace test_support {
namespace {

constexpr double kTwoPi = 6.283185307179586;

bool Fail(const std::string& path, const SourceLine& line, const std::string& reason, std::string* error)
{
    *error = SourceError(path, line.number, reason);
    return false;
}

struct Segment {
    enum Kind { kTone, kNoise, kSilence } kind = kSilence;
    double hz = 0.0;
    double seconds = 0.0;
    double amplitude = 0.5;
    double attack = 0.0;
    double release = 0.0;
    uint32_t seed = 1;
};

// The envelope's gain at frame `f` of `frames`: rising over the attack, falling over the
// release, 1 between.
double Envelope(uint32_t f, uint32_t frames, uint32_t attack, uint32_t release)
{
    double gain = 1.0;
    if (f < attack)
        gain = double(f) / double(attack);
    if (frames - f <= release && release != 0)
        gain = std::fmin(gain, double(frames - 1 - f) / double(release));
    return gain;
}

} // namespace

bool CompileSampleSource(const std::string& path, const std::vector<SourceLine>& lines, StoredSample* out,
                         std::string* error)
{
    StoredSample sample;
    std::vector<Segment> segments;
    for (const SourceLine& line : lines) {
        const std::vector<std::string>& w = line.words;
        uint64_t n = 0;
        const bool format = w[0] == "rate" || w[0] == "bits" || w[0] == "channels" || w[0] == "group" ||
                            w[0] == "flags";
        if (format) {
            if (!segments.empty())
                return Fail(path, line, "the format comes before the first sound", error);
            if (w.size() != 2)
                return Fail(path, line, w[0] + " takes one number", error);
            if (w[0] == "rate") {
                if (!ParseWhole(w[1], 4000, 48000, &n))
                    return Fail(path, line, "the rate is 4000 to 48000 frames a second", error);
                sample.rate = uint32_t(n);
            } else if (w[0] == "bits") {
                if (!ParseWhole(w[1], 8, 16, &n) || (n != 8 && n != 16))
                    return Fail(path, line, "a sample has 8 or 16 bits", error);
                sample.bits = uint16_t(n);
            } else if (w[0] == "channels") {
                if (!ParseWhole(w[1], 1, 2, &n))
                    return Fail(path, line, "a sample has 1 or 2 channels", error);
                sample.channels = uint8_t(n);
            } else if (w[0] == "group") {
                if (!ParseWhole(w[1], 0, 255, &n))
                    return Fail(path, line, "the volume group is 0 to 255", error);
                sample.group = uint8_t(n);
            } else {
                if (!ParseWhole(w[1], 0, 0xFFFFFFFFu, &n))
                    return Fail(path, line, "the flags are a number", error);
                sample.flags = uint32_t(n);
            }
            continue;
        }
        Segment s;
        size_t at = 1;
        if (w[0] == "tone") {
            s.kind = Segment::kTone;
            if (w.size() < 3 || !ParseReal(w[1], 1.0, 20000.0, &s.hz))
                return Fail(path, line, "tone takes a frequency of 1 to 20000 Hz and a length", error);
            at = 2;
        } else if (w[0] == "noise") {
            s.kind = Segment::kNoise;
        } else if (w[0] == "silence") {
            s.kind = Segment::kSilence;
        } else {
            return Fail(path, line, "\"" + w[0] + "\" is no sample statement", error);
        }
        if (w.size() <= at || !ParseReal(w[at], 0.0, kSourceSampleSeconds, &s.seconds) || s.seconds <= 0.0)
            return Fail(path, line, "a length is seconds above 0 and at most 30", error);
        for (++at; at < w.size(); at += 2) {
            if (s.kind == Segment::kSilence)
                return Fail(path, line, "silence takes only a length", error);
            if (at + 1 == w.size())
                return Fail(path, line, "\"" + w[at] + "\" has no value", error);
            const std::string& key = w[at];
            const std::string& value = w[at + 1];
            bool read = false;
            if (key == "amplitude")
                read = ParseReal(value, 0.0, 1.0, &s.amplitude);
            else if (key == "attack")
                read = ParseReal(value, 0.0, s.seconds, &s.attack);
            else if (key == "release")
                read = ParseReal(value, 0.0, s.seconds, &s.release);
            else if (key == "seed" && s.kind == Segment::kNoise) {
                read = ParseWhole(value, 1, 0xFFFFFFFFu, &n);
                s.seed = uint32_t(n);
            } else
                return Fail(path, line, "\"" + key + "\" is no setting of " + w[0], error);
            if (!read)
                return Fail(path, line, key + " " + value + " is out of range", error);
        }
        if (s.attack + s.release > s.seconds)
            return Fail(path, line, "the attack and release are longer than the sound", error);
        segments.push_back(s);
    }
    if (segments.empty()) {
        *error = SourceError(path, 1, "the sample has no sound");
        return false;
    }
    double total = 0.0;
    for (const Segment& s : segments)
        total += s.seconds;
    if (total > kSourceSampleSeconds) {
        *error = SourceError(path, lines.back().number, "the sample is longer than 30 seconds");
        return false;
    }
    const uint32_t width = sample.bits / 8;
    for (const Segment& s : segments) {
        const auto frames = uint32_t(std::lround(s.seconds * sample.rate));
        const auto attack = uint32_t(std::lround(s.attack * sample.rate));
        const auto release = uint32_t(std::lround(s.release * sample.rate));
        uint32_t noise = s.seed;
        const size_t start = sample.pcm.size();
        sample.pcm.resize(start + size_t(frames) * sample.channels * width, 0);
        size_t at = start;
        for (uint32_t f = 0; f < frames; ++f) {
            double value = 0.0;
            if (s.kind == Segment::kTone) {
                value = std::sin(kTwoPi * s.hz * double(f) / double(sample.rate));
            } else if (s.kind == Segment::kNoise) {
                noise = noise * 1664525u + 1013904223u;  // the same burst for the same seed
                value = double(noise >> 8) / double(1u << 23) - 1.0;
            }
            value *= s.amplitude * Envelope(f, frames, attack, release);
            for (uint32_t c = 0; c < sample.channels; ++c) {
                if (width == 2)
                    bkWriteU16(sample.pcm.data(), at, uint16_t(int16_t(std::lround(value * 32767.0))));
                else
                    sample.pcm[at] = uint8_t(std::lround(128.0 + value * 127.0));
                at += width;
            }
        }
    }
    sample.frames = uint32_t(sample.pcm.size() / (size_t(sample.channels) * width));
    *out = std::move(sample);
    return true;
}

int RunSampleSourceWriter(const std::vector<std::string>& args, std::string* error)
{
    return RunSourceCompiler("sound-writer sample", args,
                             [](const std::string& path, const std::vector<SourceLine>& lines, Bytes* bytes,
                                std::string* why) {
                                 StoredSample sample;
                                 if (!CompileSampleSource(path, lines, &sample, why))
                                     return false;
                                 *bytes = SampleRecord(sample);
                                 return true;
                             },
                             error);
}

} // namespace test_support
