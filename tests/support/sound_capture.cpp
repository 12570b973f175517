#include "support/sound_capture.h"

#include "platform/kernel/base/byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace test_support {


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
        const uint32_t chunk = bkReadU32(bytes.data(), at + 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
            tag = bkReadU16(bytes.data(), at + 8);
            out->channels = bkReadU16(bytes.data(), at + 10);
            out->rate = int(bkReadU32(bytes.data(), at + 12));
            bits = bkReadU16(bytes.data(), at + 22);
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
            out->samples.push_back(float(int16_t(bkReadU16(bytes.data(), at))) / 32768.0f);
        } else if (bits == 32) {
            out->samples.push_back(float(double(int32_t(bkReadU32(bytes.data(), at))) / 2147483648.0));
        } else {
            *why = "unexpected sample width " + std::to_string(bits);
            return false;
        }
    }
    out->samples.resize(out->samples.size() / 2 * 2);
    return true;
}


// Runs of 10 ms windows with any sound in them; each measured over its middle half.
std::vector<Segment> FindTones(const Capture& capture, uint32_t shortestMs)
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
        if (s.count < size_t(capture.rate) * shortestMs / 1000)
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

double ToneLevel(const Capture& capture, size_t first, size_t count, double hz)
{
    const size_t frames = capture.samples.size() / 2;
    if (count == 0 || capture.rate <= 0 || first > frames || count > frames - first)
        return 0.0;
    const double step = 2.0 * 3.14159265358979323846 * hz / double(capture.rate);
    double re = 0.0;
    double im = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double x = 0.5 * (double(capture.samples[2 * (first + i)]) + double(capture.samples[2 * (first + i) + 1]));
        re += x * std::cos(step * double(i));
        im -= x * std::sin(step * double(i));
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(count);
}

std::string SoundCapturePath()
{
    const char* path = std::getenv("WENDRAL_SOUND_FILE");
    if (path == nullptr)
        return std::string();
    std::string windowsPath = std::string("Z:") + path;
    for (char& c : windowsPath)
        if (c == '/')
            c = '\\';
    return windowsPath;
}

} // namespace test_support
