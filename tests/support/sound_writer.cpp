#include "support/sound_writer.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "platform/kernel/base/byte_order.h"

namespace test_support {
namespace {

// The stored layout, written out here apart from the product's own constants so that a wrong
// offset on either side shows in the tests.
constexpr size_t kRate = 48;
constexpr size_t kFrames = 52;
constexpr size_t kFlags = 56;
constexpr size_t kChannels = 60;
constexpr size_t kGroup = 61;
constexpr size_t kBits = 64;
constexpr size_t kPcm = 80;

constexpr double kTwoPi = 6.283185307179586;

bool ParseNumber(const std::string& text, uint32_t* value)
{
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || end == text.c_str() || *end != '\0' || parsed > 0xFFFFFFFFull)
        return false;
    *value = uint32_t(parsed);
    return true;
}

bool ParseReal(const std::string& text, double* value)
{
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != text.c_str() && *end == '\0';
}

} // namespace

Bytes SampleRecord(const StoredSample& sample)
{
    Bytes bytes(kPcm + sample.pcm.size(), 0);
    uint32_t frames = sample.frames;
    const uint32_t frameBytes = uint32_t(sample.channels == 0 ? 1 : sample.channels) * sample.bits / 8;
    if (frames == 0 && frameBytes != 0)
        frames = uint32_t(sample.pcm.size() / frameBytes);
    bkWriteU32(bytes.data(), kRate, sample.rate);
    bkWriteU32(bytes.data(), kFrames, frames);
    bkWriteU32(bytes.data(), kFlags, sample.flags);
    bytes[kChannels] = sample.channels;
    bytes[kGroup] = sample.group;
    bkWriteU16(bytes.data(), kBits, sample.bits);
    std::copy(sample.pcm.begin(), sample.pcm.end(), bytes.begin() + kPcm);
    return bytes;
}

Bytes SineTone(double hz, uint32_t rate, uint32_t frames, uint8_t channels, uint16_t bits, double amplitude)
{
    const uint32_t count = channels == 0 ? 1 : channels;
    const uint32_t width = bits / 8;
    Bytes pcm(size_t(frames) * count * width, 0);
    size_t at = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        const double value = amplitude * std::sin(kTwoPi * hz * double(f) / double(rate));
        for (uint32_t c = 0; c < count; ++c) {
            if (width == 2) {
                const auto word = int16_t(std::lround(value * 32767.0));
                bkWriteU16(pcm.data(), at, uint16_t(word));
            } else if (width == 1) {
                pcm[at] = uint8_t(std::lround(128.0 + value * 127.0));
            }
            at += width;
        }
    }
    return pcm;
}

StoredSample ToneSample(double hz, uint32_t rate, uint32_t frames, uint8_t channels, uint16_t bits, double amplitude)
{
    StoredSample sample;
    sample.rate = rate;
    sample.channels = channels;
    sample.bits = bits;
    sample.pcm = SineTone(hz, rate, frames, channels, bits, amplitude);
    sample.frames = frames;
    return sample;
}

int RunSoundWriter(const std::vector<std::string>& args, std::string* error)
{
    const std::string usage =
        "usage: sound-writer tone [-r rate] [-b bits] [-c channels] [-f hz] [-n frames] [-a amplitude] "
        "[-F flags] [-g group] output.samp";
    if (args.empty() || args[0] != "tone") {
        *error = usage;
        return 2;
    }
    uint32_t rate = 22050, bits = 16, channels = 1, frames = 22050, flags = 0, group = 0;
    double hz = 1000.0, amplitude = 0.5;
    size_t at = 1;
    for (; at + 1 < args.size() && args[at].size() == 2 && args[at][0] == '-'; at += 2) {
        const char option = args[at][1];
        const std::string& value = args[at + 1];
        bool ok = false;
        switch (option) {
        case 'r': ok = ParseNumber(value, &rate) && rate > 0; break;
        case 'b': ok = ParseNumber(value, &bits) && (bits == 8 || bits == 16); break;
        case 'c': ok = ParseNumber(value, &channels) && channels >= 1 && channels <= 2; break;
        case 'n': ok = ParseNumber(value, &frames); break;
        case 'F': ok = ParseNumber(value, &flags); break;
        case 'g': ok = ParseNumber(value, &group) && group <= 255; break;
        case 'f': ok = ParseReal(value, &hz) && hz >= 0.0; break;
        case 'a': ok = ParseReal(value, &amplitude) && amplitude >= 0.0 && amplitude <= 1.0; break;
        default: break;
        }
        if (!ok) {
            *error = usage;
            return 2;
        }
    }
    if (args.size() - at != 1) {
        *error = usage;
        return 2;
    }
    StoredSample sample = ToneSample(hz, rate, frames, uint8_t(channels), uint16_t(bits), amplitude);
    sample.flags = flags;
    sample.group = uint8_t(group);
    const Bytes bytes = SampleRecord(sample);
    std::ofstream out(args[at], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        *error = "sound-writer: cannot write " + args[at];
        return 1;
    }
    return 0;
}

} // namespace test_support
