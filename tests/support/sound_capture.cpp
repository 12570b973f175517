#include "support/sound_capture.h"

#include "platform/kernel/base/byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace test_support {


namespace {

// A capture's format and where its samples start, from the file's first bytes.
struct CaptureLayout {
    int tag = 0;
    int bits = 0;
    int channels = 0;
    int rate = 0;
    size_t data = 0;  // the byte the samples start at
};

bool ReadCaptureLayout(const std::vector<uint8_t>& head, CaptureLayout* layout, std::string* why)
{
    if (head.size() < 44 || std::memcmp(head.data(), "RIFF", 4) != 0) {
        *why = "no WAV file of " + std::to_string(head.size()) + " bytes";
        return false;
    }
    size_t at = 12;
    while (at + 8 <= head.size()) {
        const uint32_t chunk = bkReadU32(head.data(), at + 4);
        if (std::memcmp(&head[at], "fmt ", 4) == 0 && at + 24 <= head.size()) {
            layout->tag = bkReadU16(head.data(), at + 8);
            layout->channels = bkReadU16(head.data(), at + 10);
            layout->rate = int(bkReadU32(head.data(), at + 12));
            layout->bits = bkReadU16(head.data(), at + 22);
        } else if (std::memcmp(&head[at], "data", 4) == 0) {
            layout->data = at + 8;
            break;
        }
        at += 8 + size_t(chunk);
    }
    // Without its data chunk yet the file holds no samples.
    if (layout->data == 0)
        layout->data = head.size();
    if (layout->channels != 2 || layout->rate <= 0) {
        *why = "unexpected format: channels " + std::to_string(layout->channels);
        return false;
    }
    if (layout->bits != 16 && layout->bits != 32) {
        *why = "unexpected sample width " + std::to_string(layout->bits);
        return false;
    }
    return true;
}

// The samples of `bytes` (whole frames only) appended to the capture.
void AppendCaptureSamples(const CaptureLayout& layout, const uint8_t* bytes, size_t size, Capture* out)
{
    const size_t width = size_t(layout.bits / 8);
    // ALSA's file plugin labels a float stream as 32-bit integer PCM: 32-bit samples that all
    // read as floats within -1..1 are floats.
    bool floats = layout.tag == 3 && layout.bits == 32;
    if (layout.tag == 1 && layout.bits == 32) {
        floats = true;
        for (size_t i = 0; i + 4 <= size && floats; i += 4) {
            float value;
            std::memcpy(&value, bytes + i, 4);
            floats = std::isfinite(value) && std::fabs(value) <= 1.0f;
        }
    }
    const size_t count = size / (2 * width) * 2;
    out->samples.reserve(out->samples.size() + count);
    for (size_t k = 0; k < count; ++k) {
        const size_t at = k * width;
        if (floats) {
            float value;
            std::memcpy(&value, bytes + at, 4);
            out->samples.push_back(value);
        } else if (layout.bits == 16) {
            out->samples.push_back(float(int16_t(bkReadU16(bytes, at))) / 32768.0f);
        } else {
            out->samples.push_back(float(double(int32_t(bkReadU32(bytes, at))) / 2147483648.0));
        }
    }
}

std::vector<uint8_t> ReadCaptureHead(std::ifstream& file)
{
    std::vector<uint8_t> head(4096);
    file.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(size_t(file.gcount()));
    return head;
}

} // namespace

bool ReadCapture(const std::string& windowsPath, Capture* out, std::string* why)
{
    std::ifstream file(windowsPath, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    CaptureLayout layout;
    if (!ReadCaptureLayout(bytes, &layout, why))
        return false;
    out->channels = layout.channels;
    out->rate = layout.rate;
    out->samples.clear();
    if (layout.data < bytes.size())
        AppendCaptureSamples(layout, bytes.data() + layout.data, bytes.size() - layout.data, out);
    return true;
}

size_t CaptureFramesWritten(const std::string& windowsPath)
{
    std::ifstream file(windowsPath, std::ios::binary);
    const std::vector<uint8_t> head = ReadCaptureHead(file);
    CaptureLayout layout;
    std::string why;
    if (!ReadCaptureLayout(head, &layout, &why))
        return 0;
    file.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0 || size_t(size) < layout.data)
        return 0;
    return (size_t(size) - layout.data) / size_t(2 * layout.bits / 8);
}

bool ReadCaptureFrames(const std::string& windowsPath, size_t first, size_t count, Capture* out, std::string* why)
{
    std::ifstream file(windowsPath, std::ios::binary);
    const std::vector<uint8_t> head = ReadCaptureHead(file);
    CaptureLayout layout;
    if (!ReadCaptureLayout(head, &layout, why))
        return false;
    out->channels = layout.channels;
    out->rate = layout.rate;
    out->samples.clear();
    const size_t frameBytes = size_t(2 * layout.bits / 8);
    std::vector<uint8_t> bytes(count * frameBytes);
    file.clear();
    file.seekg(std::streamoff(layout.data + first * frameBytes), std::ios::beg);
    file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    const size_t got = file.gcount() > 0 ? size_t(file.gcount()) : 0;
    if (got < bytes.size()) {
        *why = "the capture holds " + std::to_string(got / frameBytes) + " of the " + std::to_string(count) +
               " frames from frame " + std::to_string(first);
        return false;
    }
    AppendCaptureSamples(layout, bytes.data(), bytes.size(), out);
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
