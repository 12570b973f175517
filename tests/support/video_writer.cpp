#include "support/video_writer.h"

#include "media/video/xiph_alloc.h"
#include "platform/kernel/base/byte_order.h"
#include "support/video_container_writer.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace test_support {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kBarCount = 8;
constexpr uint32_t kAudioChunkFrames = 1024;

// Byte offsets of the rewritable fields in the streams' identification headers.
constexpr size_t kTheoraPicWidthAt = 14;   // 24 bits, big-endian
constexpr size_t kTheoraPicHeightAt = 17;  // 24 bits
constexpr size_t kTheoraFpsNumAt = 22;     // 32 bits
constexpr size_t kTheoraFpsDenAt = 26;     // 32 bits
constexpr size_t kTheoraIdentBytes = 42;
constexpr size_t kVorbisChannelsAt = 11;   // 8 bits
constexpr size_t kVorbisRateAt = 12;       // 32 bits, little-endian
constexpr size_t kVorbisIdentBytes = 30;

uint8_t ClampByte(double v)
{
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// The codecs allocate through the hooks: a record of the C heap for as long as the encoders live.
void* HeapAllocate(size_t size, void*)
{
    return std::malloc(size);
}

void* HeapReallocate(void* block, size_t size, void*)
{
    return std::realloc(block, size);
}

void HeapFree(void* block, void*)
{
    std::free(block);
}

class HeapHooksScope {
public:
    HeapHooksScope() : previous_(GetXiphAllocHooks())
    {
        SetXiphAllocHooks(&record_, HeapAllocate, HeapReallocate, HeapFree, nullptr);
    }
    ~HeapHooksScope() { SelectXiphAllocHooks(previous_); }
    HeapHooksScope(const HeapHooksScope&) = delete;
    HeapHooksScope& operator=(const HeapHooksScope&) = delete;

private:
    XiphAllocHookRecord record_{};
    XiphAllocHookRecord* previous_;
};

void PutBig(Bytes& bytes, size_t at, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + i] = uint8_t(value >> (8 * (count - 1 - i)));
}

uint32_t ChromaShiftX(VideoChroma chroma)
{
    return chroma == VideoChroma::Yuv444 ? 0 : 1;
}

uint32_t ChromaShiftY(VideoChroma chroma)
{
    return chroma == VideoChroma::Yuv420 ? 1 : 0;
}

th_pixel_fmt TheoraFormat(VideoChroma chroma)
{
    switch (chroma) {
    case VideoChroma::Yuv422:
        return TH_PF_422;
    case VideoChroma::Yuv444:
        return TH_PF_444;
    case VideoChroma::Yuv420:
        break;
    }
    return TH_PF_420;
}

// One page of one stream and the time its last finished packet ends.
struct TimedPage {
    double time = 0.0;
    Bytes bytes;
};

void AppendPage(std::vector<TimedPage>& pages, const ogg_page& page, double time)
{
    TimedPage timed;
    timed.time = time;
    timed.bytes.assign(page.header, page.header + page.header_len);
    timed.bytes.insert(timed.bytes.end(), page.body, page.body + page.body_len);
    pages.push_back(std::move(timed));
}

void AppendBytes(Bytes& out, const std::vector<TimedPage>& pages)
{
    for (const TimedPage& page : pages)
        out.insert(out.end(), page.bytes.begin(), page.bytes.end());
}

// A Theora stream being written: the encoder, its Ogg stream and its pages.
struct TheoraStream {
    th_info info{};
    th_comment comment{};
    th_enc_ctx* encoder = nullptr;
    ogg_stream_state stream{};
    bool streamOpen = false;
    std::vector<TimedPage> bos;
    std::vector<TimedPage> headers;
    std::vector<TimedPage> data;
    double lastTime = 0.0;

    TheoraStream() { th_info_init(&info), th_comment_init(&comment); }
    ~TheoraStream()
    {
        if (encoder != nullptr)
            th_encode_free(encoder);
        if (streamOpen)
            ogg_stream_clear(&stream);
        th_comment_clear(&comment);
        th_info_clear(&info);
    }
    TheoraStream(const TheoraStream&) = delete;
    TheoraStream& operator=(const TheoraStream&) = delete;

    void DrainPages(bool flush)
    {
        ogg_page page;
        while (flush ? ogg_stream_flush(&stream, &page) != 0 : ogg_stream_pageout(&stream, &page) != 0) {
            const ogg_int64_t granule = ogg_page_granulepos(&page);
            if (granule >= 0)
                lastTime = th_granule_time(encoder, granule);
            AppendPage(data, page, lastTime);
        }
    }
};

bool StartTheora(const VideoRecipe& recipe, int serial, TheoraStream& theora, std::string& error)
{
    th_info& info = theora.info;
    info.frame_width = (recipe.width + 15) & ~15u;
    info.frame_height = (recipe.height + 15) & ~15u;
    info.pic_width = recipe.width;
    info.pic_height = recipe.height;
    info.pic_x = 0;
    info.pic_y = 0;
    info.fps_numerator = recipe.fpsNumerator;
    info.fps_denominator = recipe.fpsDenominator;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TheoraFormat(recipe.chroma);
    info.target_bitrate = 0;
    info.quality = std::clamp(recipe.quality, 0, 63);
    int shift = 0;
    while ((1u << (shift + 1)) <= std::max(recipe.keyframeInterval, 1u) && shift < 31)
        ++shift;
    info.keyframe_granule_shift = shift;
    theora.encoder = th_encode_alloc(&info);
    if (theora.encoder == nullptr) {
        error = "the Theora encoder refused the picture settings";
        return false;
    }
    ogg_stream_init(&theora.stream, serial);
    theora.streamOpen = true;

    ogg_packet packet;
    int index = 0;
    int result = 0;
    while ((result = th_encode_flushheader(theora.encoder, &theora.comment, &packet)) > 0) {
        Bytes rewritten;
        if (index == 0 && size_t(packet.bytes) >= kTheoraIdentBytes) {
            rewritten.assign(packet.packet, packet.packet + packet.bytes);
            if (recipe.headerPictureWidth)
                PutBig(rewritten, kTheoraPicWidthAt, *recipe.headerPictureWidth, 3);
            if (recipe.headerPictureHeight)
                PutBig(rewritten, kTheoraPicHeightAt, *recipe.headerPictureHeight, 3);
            if (recipe.headerFpsNumerator)
                PutBig(rewritten, kTheoraFpsNumAt, *recipe.headerFpsNumerator, 4);
            if (recipe.headerFpsDenominator)
                PutBig(rewritten, kTheoraFpsDenAt, *recipe.headerFpsDenominator, 4);
            packet.packet = rewritten.data();
        }
        ogg_stream_packetin(&theora.stream, &packet);
        // The first header alone on the stream's first page; the others on pages of their own
        // before any picture data.
        ogg_page page;
        while (ogg_stream_flush(&theora.stream, &page) != 0)
            AppendPage(index == 0 ? theora.bos : theora.headers, page, 0.0);
        ++index;
    }
    if (result < 0) {
        error = "the Theora encoder could not write its headers";
        return false;
    }
    return true;
}

// Copies the picture into a coded frame of the stream's size, repeating the last row and
// column into the padding so the edges code cleanly.
void FillCodedPlane(const uint8_t* source, uint32_t width, uint32_t height, uint32_t codedWidth,
                    uint32_t codedHeight, Bytes& coded)
{
    coded.assign(size_t(codedWidth) * codedHeight, 0);
    if (width == 0 || height == 0)
        return;
    for (uint32_t row = 0; row < codedHeight; ++row) {
        const uint8_t* from = source + size_t(std::min(row, height - 1)) * width;
        uint8_t* to = coded.data() + size_t(row) * codedWidth;
        std::memcpy(to, from, width);
        std::memset(to + width, from[width - 1], codedWidth - width);
    }
}

bool EncodeFrame(const VideoRecipe& recipe, const VideoPlanes& planes, bool last, TheoraStream& theora,
                 std::string& error)
{
    const th_info& info = theora.info;
    const uint32_t sx = ChromaShiftX(recipe.chroma);
    const uint32_t sy = ChromaShiftY(recipe.chroma);
    Bytes coded[3];
    FillCodedPlane(planes.y.data(), planes.width, planes.height, info.frame_width, info.frame_height, coded[0]);
    FillCodedPlane(planes.cb.data(), planes.chromaWidth, planes.chromaHeight, info.frame_width >> sx,
                   info.frame_height >> sy, coded[1]);
    FillCodedPlane(planes.cr.data(), planes.chromaWidth, planes.chromaHeight, info.frame_width >> sx,
                   info.frame_height >> sy, coded[2]);
    th_ycbcr_buffer buffer;
    for (int p = 0; p < 3; ++p) {
        buffer[p].width = int(info.frame_width >> (p == 0 ? 0 : sx));
        buffer[p].height = int(info.frame_height >> (p == 0 ? 0 : sy));
        buffer[p].stride = buffer[p].width;
        buffer[p].data = coded[p].data();
    }
    if (th_encode_ycbcr_in(theora.encoder, buffer) != 0) {
        error = "the Theora encoder refused a frame";
        return false;
    }
    ogg_packet packet;
    int result = 0;
    while ((result = th_encode_packetout(theora.encoder, last ? 1 : 0, &packet)) > 0) {
        ogg_stream_packetin(&theora.stream, &packet);
        theora.DrainPages(false);
    }
    if (result < 0) {
        error = "the Theora encoder failed on a frame";
        return false;
    }
    if (last)
        theora.DrainPages(true);
    return true;
}

// The Vorbis stream being written.
struct VorbisStream {
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool dspOpen = false;
    ogg_stream_state stream{};
    bool streamOpen = false;
    std::vector<TimedPage> bos;
    std::vector<TimedPage> headers;
    std::vector<TimedPage> data;
    double rate = 1.0;
    double lastTime = 0.0;

    VorbisStream() { vorbis_info_init(&info), vorbis_comment_init(&comment); }
    ~VorbisStream()
    {
        if (streamOpen)
            ogg_stream_clear(&stream);
        if (dspOpen) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    void DrainBlocks()
    {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&stream, &page) != 0)
                    AppendTimed(page);
            }
        }
    }

    void Flush()
    {
        ogg_page page;
        while (ogg_stream_flush(&stream, &page) != 0)
            AppendTimed(page);
    }

    void AppendTimed(const ogg_page& page)
    {
        const ogg_int64_t granule = ogg_page_granulepos(&page);
        if (granule >= 0)
            lastTime = double(granule) / rate;
        AppendPage(data, page, lastTime);
    }
};

bool StartVorbis(const VideoRecipe& recipe, VorbisStream& vorbis, std::string& error)
{
    if (vorbis_encode_init_vbr(&vorbis.info, long(recipe.channels), long(recipe.rate), recipe.vorbisQuality) != 0) {
        error = "the Vorbis encoder refused " + std::to_string(recipe.channels) + " channels at " +
                std::to_string(recipe.rate) + " Hz";
        return false;
    }
    if (vorbis_analysis_init(&vorbis.dsp, &vorbis.info) != 0) {
        error = "the Vorbis encoder could not start";
        return false;
    }
    vorbis_block_init(&vorbis.dsp, &vorbis.block);
    vorbis.dspOpen = true;
    vorbis.rate = double(recipe.rate);
    ogg_stream_init(&vorbis.stream, recipe.audioSerial);
    vorbis.streamOpen = true;

    ogg_packet ident, comments, codebooks;
    vorbis_analysis_headerout(&vorbis.dsp, &vorbis.comment, &ident, &comments, &codebooks);
    Bytes rewritten(ident.packet, ident.packet + ident.bytes);
    if (rewritten.size() >= kVorbisIdentBytes) {
        if (recipe.headerChannels)
            rewritten[kVorbisChannelsAt] = *recipe.headerChannels;
        if (recipe.headerRate)
            bkWriteU32(rewritten.data(), kVorbisRateAt, *recipe.headerRate);
        ident.packet = rewritten.data();
    }
    ogg_page page;
    ogg_stream_packetin(&vorbis.stream, &ident);
    while (ogg_stream_flush(&vorbis.stream, &page) != 0)
        AppendPage(vorbis.bos, page, 0.0);
    ogg_stream_packetin(&vorbis.stream, &comments);
    ogg_stream_packetin(&vorbis.stream, &codebooks);
    while (ogg_stream_flush(&vorbis.stream, &page) != 0)
        AppendPage(vorbis.headers, page, 0.0);
    return true;
}

void EncodeTone(const VideoRecipe& recipe, VorbisStream& vorbis)
{
    const uint64_t total = VideoToneFrames(recipe);
    for (uint64_t done = 0; done < total;) {
        const uint32_t count = uint32_t(std::min<uint64_t>(kAudioChunkFrames, total - done));
        float** buffer = vorbis_analysis_buffer(&vorbis.dsp, int(count));
        for (uint32_t c = 0; c < recipe.channels; ++c)
            for (uint32_t i = 0; i < count; ++i)
                buffer[c][i] = float(VideoToneSample(recipe, c, done + i));
        vorbis_analysis_wrote(&vorbis.dsp, int(count));
        vorbis.DrainBlocks();
        done += count;
    }
    vorbis_analysis_wrote(&vorbis.dsp, 0);
    vorbis.DrainBlocks();
    vorbis.Flush();
}

// Data pages of every stream in time order (a stable merge: equal times keep stream order).
void AppendMerged(Bytes& out, std::vector<const std::vector<TimedPage>*> streams)
{
    std::vector<size_t> next(streams.size(), 0);
    for (;;) {
        int best = -1;
        for (size_t s = 0; s < streams.size(); ++s) {
            if (next[s] >= streams[s]->size())
                continue;
            if (best < 0 || (*streams[s])[next[s]].time < (*streams[best])[next[best]].time)
                best = int(s);
        }
        if (best < 0)
            return;
        const Bytes& page = (*streams[best])[next[best]++].bytes;
        out.insert(out.end(), page.begin(), page.end());
    }
}

bool ParseUnsigned(const std::string& text, uint32_t& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0')
        return false;
    value = uint32_t(parsed);
    return true;
}

bool ParseDouble(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

} // namespace

VideoPlanes EmptyPlanes(const VideoRecipe& recipe)
{
    VideoPlanes planes;
    planes.width = recipe.width;
    planes.height = recipe.height;
    const uint32_t sx = ChromaShiftX(recipe.chroma);
    const uint32_t sy = ChromaShiftY(recipe.chroma);
    planes.chromaWidth = (recipe.width + (1u << sx) - 1) >> sx;
    planes.chromaHeight = (recipe.height + (1u << sy) - 1) >> sy;
    planes.y.assign(size_t(planes.width) * planes.height, 16);
    planes.cb.assign(size_t(planes.chromaWidth) * planes.chromaHeight, 128);
    planes.cr.assign(size_t(planes.chromaWidth) * planes.chromaHeight, 128);
    return planes;
}

VideoPlanes VideoFrame(const VideoRecipe& recipe, uint32_t frame)
{
    VideoPlanes planes = EmptyPlanes(recipe);
    if (recipe.generator) {
        recipe.generator(frame, planes);
        return planes;
    }
    const uint32_t w = planes.width;
    const uint32_t h = planes.height;
    const uint32_t cw = planes.chromaWidth;
    const uint32_t ch = planes.chromaHeight;
    switch (recipe.pattern) {
    case VideoPattern::Gradient:
        for (uint32_t row = 0; row < h; ++row)
            for (uint32_t x = 0; x < w; ++x)
                planes.Y(x, row) = uint8_t(16 + (219 * x) / std::max(w - 1, 1u));
        for (uint32_t row = 0; row < ch; ++row)
            for (uint32_t x = 0; x < cw; ++x) {
                planes.Cb(x, row) = uint8_t(16 + (224 * row) / std::max(ch - 1, 1u));
                planes.Cr(x, row) = uint8_t(240 - (224 * x) / std::max(cw - 1, 1u));
            }
        break;
    case VideoPattern::MovingBars: {
        const YCbCr first = recipe.solid;
        const YCbCr second{uint8_t(251 - first.y), uint8_t(256 - first.cb), uint8_t(256 - first.cr)};
        const uint32_t barWidth = std::max(w / kBarCount, 1u);
        const uint64_t shift = uint64_t(frame) * recipe.barStep;
        // A luma column's bar; a chroma sample takes the bar of its first luma column.
        auto barOf = [&](uint64_t x) { return ((x + w - shift % w) % w / barWidth) % 2; };
        const uint32_t sx = ChromaShiftX(recipe.chroma);
        for (uint32_t row = 0; row < h; ++row)
            for (uint32_t x = 0; x < w; ++x)
                planes.Y(x, row) = barOf(x) == 0 ? first.y : second.y;
        for (uint32_t row = 0; row < ch; ++row)
            for (uint32_t x = 0; x < cw; ++x) {
                const bool one = barOf(uint64_t(x) << sx) == 0;
                planes.Cb(x, row) = one ? first.cb : second.cb;
                planes.Cr(x, row) = one ? first.cr : second.cr;
            }
        break;
    }
    case VideoPattern::Solid:
        std::fill(planes.y.begin(), planes.y.end(), recipe.solid.y);
        std::fill(planes.cb.begin(), planes.cb.end(), recipe.solid.cb);
        std::fill(planes.cr.begin(), planes.cr.end(), recipe.solid.cr);
        break;
    }
    return planes;
}

YCbCr RgbToYCbCr(uint8_t r, uint8_t g, uint8_t b)
{
    const double y = 16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    const double cb = 128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    const double cr = 128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    return YCbCr{ClampByte(y), ClampByte(cb), ClampByte(cr)};
}

uint32_t YCbCrToArgb(YCbCr sample)
{
    const double y = 255.0 / 219.0 * (double(sample.y) - 16.0);
    const double cb = double(sample.cb) - 128.0;
    const double cr = double(sample.cr) - 128.0;
    // The inverse of the studio-range matrix of RgbToYCbCr.
    const uint8_t r = ClampByte(y + 1.402 * 255.0 / 224.0 * cr);
    const uint8_t g = ClampByte(y - (0.114 * 1.772 / 0.587) * 255.0 / 224.0 * cb -
                                (0.299 * 1.402 / 0.587) * 255.0 / 224.0 * cr);
    const uint8_t b = ClampByte(y + 1.772 * 255.0 / 224.0 * cb);
    return 0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

std::vector<uint32_t> VideoFrameArgb(const VideoRecipe& recipe, uint32_t frame)
{
    const VideoPlanes planes = VideoFrame(recipe, frame);
    const uint32_t sx = ChromaShiftX(recipe.chroma);
    const uint32_t sy = ChromaShiftY(recipe.chroma);
    std::vector<uint32_t> pixels(size_t(planes.width) * planes.height);
    for (uint32_t row = 0; row < planes.height; ++row)
        for (uint32_t x = 0; x < planes.width; ++x)
            pixels[size_t(row) * planes.width + x] =
                YCbCrToArgb(YCbCr{planes.Y(x, row), planes.Cb(x >> sx, row >> sy), planes.Cr(x >> sx, row >> sy)});
    return pixels;
}

double VideoToneSample(const VideoRecipe& recipe, uint32_t channel, uint64_t index)
{
    const double hz = channel < recipe.channelToneHz.size() ? recipe.channelToneHz[channel] : recipe.toneHz;
    return recipe.amplitude * std::sin(2.0 * kPi * hz * double(index) / double(recipe.rate));
}

uint64_t VideoToneFrames(const VideoRecipe& recipe)
{
    double seconds = recipe.audioSeconds;
    if (seconds < 0.0)
        seconds = recipe.video && recipe.fpsNumerator != 0
                      ? double(recipe.frames) * double(recipe.fpsDenominator) / double(recipe.fpsNumerator)
                      : 1.0;
    return uint64_t(std::llround(seconds * double(recipe.rate)));
}

Bytes WriteOgv(const VideoRecipe& recipe, std::string* error)
{
    std::string why;
    auto fail = [&](const std::string& text) {
        if (error != nullptr)
            *error = "WriteOgv: " + text;
        return Bytes();
    };
    if (!recipe.video && !recipe.audio)
        return fail("neither a picture nor a sound stream");
    if (recipe.video && (recipe.width == 0 || recipe.height == 0 || recipe.frames == 0))
        return fail("the picture needs a size and at least one frame");
    if (recipe.video && (recipe.fpsNumerator == 0 || recipe.fpsDenominator == 0))
        return fail("the picture needs a frame rate");
    if (recipe.audio && (recipe.channels == 0 || recipe.rate == 0))
        return fail("the sound needs channels and a rate");

    HeapHooksScope hooks;
    std::vector<std::unique_ptr<TheoraStream>> pictures;
    if (recipe.video) {
        const int count = recipe.secondVideo ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            pictures.push_back(std::make_unique<TheoraStream>());
            if (!StartTheora(recipe, i == 0 ? recipe.videoSerial : recipe.secondVideoSerial, *pictures.back(), why))
                return fail(why);
        }
    }
    std::unique_ptr<VorbisStream> sound;
    if (recipe.audio) {
        sound = std::make_unique<VorbisStream>();
        if (!StartVorbis(recipe, *sound, why))
            return fail(why);
    }

    for (uint32_t frame = 0; frame < (recipe.video ? recipe.frames : 0); ++frame) {
        const VideoPlanes planes = VideoFrame(recipe, frame);
        for (auto& picture : pictures)
            if (!EncodeFrame(recipe, planes, frame + 1 == recipe.frames, *picture, why))
                return fail(why);
    }
    if (sound)
        EncodeTone(recipe, *sound);

    // Every stream's first page first, then the remaining headers, then the data by time.
    Bytes out;
    if (!pictures.empty())
        AppendBytes(out, pictures[0]->bos);
    if (sound)
        AppendBytes(out, sound->bos);
    for (size_t i = 1; i < pictures.size(); ++i)
        AppendBytes(out, pictures[i]->bos);
    for (auto& picture : pictures)
        AppendBytes(out, picture->headers);
    if (sound)
        AppendBytes(out, sound->headers);
    std::vector<const std::vector<TimedPage>*> data;
    for (auto& picture : pictures)
        data.push_back(&picture->data);
    if (sound)
        data.push_back(&sound->data);
    AppendMerged(out, data);
    return out;
}

bool WriteOgvFile(const std::string& path, const VideoRecipe& recipe, std::string* error)
{
    const Bytes bytes = WriteOgv(recipe, error);
    if (bytes.empty())
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        if (error != nullptr)
            *error = "WriteOgvFile: cannot create " + path;
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        if (error != nullptr)
            *error = "WriteOgvFile: cannot write " + path;
        return false;
    }
    return true;
}

int RunVideoWriter(const std::vector<std::string>& args, std::string* error)
{
    const char* usage =
        "usage: video-writer ogv [-w width] [-h height] [-n frames] [-f fpsNum] [-d fpsDen]\n"
        "                        [-p gradient|bars|solid] [-s y,cb,cr] [-q quality] [-r rate]\n"
        "                        [-c channels] [-t hz] [-a amplitude] [-S seconds] [--no-audio]\n"
        "                        [--no-video] [--two-video] [--chroma 420|422|444] output.ogv\n"
        "       video-writer container [the picture options] [-r rate] [-c 1|2] [-t hz] [--no-audio]\n"
        "                        output.wvc";
    auto usageError = [&](const std::string& why) {
        if (error != nullptr)
            *error = why.empty() ? std::string(usage) : why + "\n" + usage;
        return 2;
    };
    if (args.empty() || (args[0] != "ogv" && args[0] != "container"))
        return usageError("");
    const bool container = args[0] == "container";
    VideoRecipe recipe;
    std::string output;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        uint32_t number = 0;
        double real = 0.0;
        if (arg == "--no-audio") {
            recipe.audio = false;
        } else if (arg == "--no-video") {
            recipe.video = false;
        } else if (arg == "--two-video") {
            recipe.secondVideo = true;
        } else if (arg == "--chroma" && hasValue) {
            const std::string& v = args[++i];
            if (v == "420")
                recipe.chroma = VideoChroma::Yuv420;
            else if (v == "422")
                recipe.chroma = VideoChroma::Yuv422;
            else if (v == "444")
                recipe.chroma = VideoChroma::Yuv444;
            else
                return usageError("bad chroma: " + v);
        } else if (arg == "-p" && hasValue) {
            const std::string& v = args[++i];
            if (v == "gradient")
                recipe.pattern = VideoPattern::Gradient;
            else if (v == "bars")
                recipe.pattern = VideoPattern::MovingBars;
            else if (v == "solid")
                recipe.pattern = VideoPattern::Solid;
            else
                return usageError("bad pattern: " + v);
        } else if (arg == "-s" && hasValue) {
            unsigned y = 0, cb = 0, cr = 0;
            char tail = 0;
            if (std::sscanf(args[++i].c_str(), "%u,%u,%u%c", &y, &cb, &cr, &tail) != 3 || y > 255 || cb > 255 ||
                cr > 255)
                return usageError("bad colour: " + args[i]);
            recipe.solid = YCbCr{uint8_t(y), uint8_t(cb), uint8_t(cr)};
        } else if ((arg == "-a" || arg == "-t" || arg == "-S") && hasValue) {
            if (!ParseDouble(args[++i], real))
                return usageError("bad number: " + args[i]);
            (arg == "-a" ? recipe.amplitude : arg == "-t" ? recipe.toneHz : recipe.audioSeconds) = real;
        } else if (arg.size() == 2 && arg[0] == '-' && std::string("whnfdqrc").find(arg[1]) != std::string::npos &&
                   hasValue) {
            if (!ParseUnsigned(args[++i], number))
                return usageError("bad number: " + args[i]);
            switch (arg[1]) {
            case 'w': recipe.width = number; break;
            case 'h': recipe.height = number; break;
            case 'n': recipe.frames = number; break;
            case 'f': recipe.fpsNumerator = number; break;
            case 'd': recipe.fpsDenominator = number; break;
            case 'q': recipe.quality = int(number); break;
            case 'r': recipe.rate = number; break;
            case 'c': recipe.channels = number; break;
            default: break;
            }
        } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
            output = arg;
        } else {
            return usageError("bad argument: " + arg);
        }
    }
    if (output.empty())
        return usageError("no output file");
    if (!container)
        return WriteOgvFile(output, recipe, error) ? 0 : 1;
    if (recipe.audio && recipe.channels != 1 && recipe.channels != 2)
        return usageError("the container's sound has 1 or 2 channels");
    if (!recipe.video || recipe.width == 0 || recipe.height == 0 || recipe.frames == 0 || recipe.fpsNumerator == 0 ||
        recipe.fpsDenominator == 0) {
        if (error != nullptr)
            *error = "WriteContainer: the container needs a picture with a size, frames and a frame rate";
        return 1;
    }
    ContainerVideo video;
    video.width = recipe.width;
    video.height = recipe.height;
    video.frames = recipe.frames;
    video.rateNumerator = recipe.fpsNumerator;
    video.rateDenominator = recipe.fpsDenominator;
    video.soundRate = recipe.audio ? recipe.rate : 0;
    video.soundChannels = uint16_t(recipe.channels);
    video.soundFrames = recipe.audio ? uint32_t(VideoToneFrames(recipe)) : 0;
    video.toneHz = float(recipe.toneHz);
    video.frameSource = [&recipe](uint32_t frame, std::vector<uint32_t>& pixels) {
        pixels = VideoFrameArgb(recipe, frame);
    };
    if (!WriteContainerFile(output, video)) {
        if (error != nullptr)
            *error = "WriteContainerFile: cannot write " + output;
        return 1;
    }
    return 0;
}

} // namespace test_support
