#include "support/ogv_probe.h"

#include "media/video/xiph_alloc.h"
#include "platform/kernel/base/byte_order.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace test_support {

namespace {

constexpr size_t kOggHeaderBytes = 27;
constexpr long kFeedBytes = 4096;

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


// The decoders' state; everything is released in the destructor under the same hook record.
struct Decoders {
    XiphAllocHookRecord record{};
    XiphAllocHookRecord* previous = nullptr;
    ogg_sync_state sync{};
    th_info tinfo{};
    th_comment tcomment{};
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    vorbis_info vinfo{};
    vorbis_comment vcomment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool synthesis = false;
    ogg_stream_state theora{};
    ogg_stream_state vorbis{};
    bool hasTheora = false;
    bool hasVorbis = false;
    int theoraHeaders = 0;
    int vorbisHeaders = 0;

    Decoders()
    {
        previous = GetXiphAllocHooks();
        SetXiphAllocHooks(&record, HeapAllocate, HeapReallocate, HeapFree, nullptr);
        ogg_sync_init(&sync);
        th_info_init(&tinfo);
        th_comment_init(&tcomment);
        vorbis_info_init(&vinfo);
        vorbis_comment_init(&vcomment);
    }
    ~Decoders()
    {
        if (synthesis) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        if (decoder != nullptr)
            th_decode_free(decoder);
        if (setup != nullptr)
            th_setup_free(setup);
        if (hasTheora)
            ogg_stream_clear(&theora);
        if (hasVorbis)
            ogg_stream_clear(&vorbis);
        vorbis_comment_clear(&vcomment);
        vorbis_info_clear(&vinfo);
        th_comment_clear(&tcomment);
        th_info_clear(&tinfo);
        ogg_sync_clear(&sync);
        SelectXiphAllocHooks(previous);
    }
    Decoders(const Decoders&) = delete;
    Decoders& operator=(const Decoders&) = delete;
};

VideoPlanes PictureOf(const th_info& info, const th_ycbcr_buffer buffer)
{
    VideoPlanes planes;
    planes.width = info.pic_width;
    planes.height = info.pic_height;
    const int sx = buffer[0].width > buffer[1].width ? 1 : 0;
    const int sy = buffer[0].height > buffer[1].height ? 1 : 0;
    const uint32_t x0 = info.pic_x;
    const uint32_t y0 = info.pic_y;
    planes.chromaWidth = ((x0 + planes.width + sx) >> sx) - (x0 >> sx);
    planes.chromaHeight = ((y0 + planes.height + sy) >> sy) - (y0 >> sy);
    planes.y.resize(size_t(planes.width) * planes.height);
    planes.cb.resize(size_t(planes.chromaWidth) * planes.chromaHeight);
    planes.cr.resize(planes.cb.size());
    for (uint32_t row = 0; row < planes.height; ++row)
        std::memcpy(&planes.y[size_t(row) * planes.width],
                    buffer[0].data + ptrdiff_t(y0 + row) * buffer[0].stride + x0, planes.width);
    for (uint32_t row = 0; row < planes.chromaHeight; ++row) {
        const ptrdiff_t from = ptrdiff_t((y0 >> sy) + row) * buffer[1].stride + (x0 >> sx);
        std::memcpy(&planes.cb[size_t(row) * planes.chromaWidth], buffer[1].data + from, planes.chromaWidth);
        std::memcpy(&planes.cr[size_t(row) * planes.chromaWidth], buffer[2].data + from, planes.chromaWidth);
    }
    return planes;
}

} // namespace

std::vector<OggPageSpan> OggPages(const Bytes& file)
{
    std::vector<OggPageSpan> pages;
    size_t at = 0;
    while (at + kOggHeaderBytes <= file.size() && std::memcmp(&file[at], "OggS", 4) == 0) {
        const size_t segments = file[at + 26];
        if (at + kOggHeaderBytes + segments > file.size())
            break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += file[at + kOggHeaderBytes + i];
        OggPageSpan page;
        page.offset = at;
        page.length = kOggHeaderBytes + segments + body;
        page.flags = file[at + 5];
        page.granule = int64_t(uint64_t(bkReadU32(file.data(), at + 6)) | uint64_t(bkReadU32(file.data(), at + 10)) << 32);
        page.serial = int(bkReadU32(file.data(), at + 14));
        if (at + page.length > file.size())
            break;
        pages.push_back(page);
        at += page.length;
    }
    return pages;
}

OgvProbe ProbeOgv(const Bytes& file, bool decodePictures)
{
    OgvProbe probe;
    auto d = std::make_unique<Decoders>();
    size_t fed = 0;
    auto feed = [&]() -> bool {
        if (fed >= file.size())
            return false;
        const long count = long(std::min<size_t>(kFeedBytes, file.size() - fed));
        char* buffer = ogg_sync_buffer(&d->sync, count);
        std::memcpy(buffer, file.data() + fed, size_t(count));
        ogg_sync_wrote(&d->sync, count);
        fed += size_t(count);
        return true;
    };
    auto queue = [&](ogg_page& page) {
        if (d->hasTheora)
            ogg_stream_pagein(&d->theora, &page);
        if (d->hasVorbis)
            ogg_stream_pagein(&d->vorbis, &page);
    };

    // Beginning-of-stream pages: every stream is named; the first Theora and Vorbis ones kept.
    ogg_page page;
    ogg_packet packet;
    bool dataMet = false;
    while (!dataMet) {
        while (ogg_sync_pageout(&d->sync, &page) > 0) {
            if (!ogg_page_bos(&page)) {
                queue(page);
                dataMet = true;
                break;
            }
            ogg_stream_state test;
            ogg_stream_init(&test, ogg_page_serialno(&page));
            ogg_stream_pagein(&test, &page);
            const bool got = ogg_stream_packetpeek(&test, &packet) == 1;
            th_info tinfo;
            th_comment tcomment;
            th_info_init(&tinfo);
            th_comment_init(&tcomment);
            th_setup_info* setup = nullptr;
            const bool isTheora = got && th_decode_headerin(&tinfo, &tcomment, &setup, &packet) > 0;
            th_info_clear(&tinfo);
            th_comment_clear(&tcomment);
            const bool isVorbis = got && !isTheora && vorbis_synthesis_idheader(&packet) == 1;
            const int serial = ogg_page_serialno(&page);
            if (isTheora) {
                probe.theoraSerials.push_back(serial);
            } else if (isVorbis) {
                probe.vorbisSerials.push_back(serial);
            } else {
                probe.otherSerials.push_back(serial);
            }
            if (isTheora && !d->hasTheora) {
                d->theora = test;
                d->hasTheora = true;
            } else if (isVorbis && !d->hasVorbis) {
                d->vorbis = test;
                d->hasVorbis = true;
            } else {
                ogg_stream_clear(&test);
            }
        }
        if (!dataMet && !feed())
            break;
    }

    // Headers of the kept streams.
    for (;;) {
        const bool theoraDone = !d->hasTheora || d->theoraHeaders == 3;
        const bool vorbisDone = !d->hasVorbis || d->vorbisHeaders == 3;
        if (theoraDone && vorbisDone)
            break;
        bool progress = false;
        while (d->hasTheora && d->theoraHeaders < 3 && ogg_stream_packetout(&d->theora, &packet) > 0) {
            if (th_decode_headerin(&d->tinfo, &d->tcomment, &d->setup, &packet) <= 0) {
                probe.error = "a Theora header was refused";
                return probe;
            }
            ++d->theoraHeaders;
            progress = true;
        }
        while (d->hasVorbis && d->vorbisHeaders < 3 && ogg_stream_packetout(&d->vorbis, &packet) > 0) {
            if (vorbis_synthesis_headerin(&d->vinfo, &d->vcomment, &packet) != 0) {
                probe.error = "a Vorbis header was refused";
                return probe;
            }
            ++d->vorbisHeaders;
            progress = true;
        }
        if (progress)
            continue;
        if (ogg_sync_pageout(&d->sync, &page) > 0)
            queue(page);
        else if (!feed()) {
            probe.error = "the file ended inside the headers";
            return probe;
        }
    }
    if (!d->hasTheora && !d->hasVorbis) {
        probe.error = "no Theora or Vorbis stream";
        return probe;
    }
    probe.headersRead = true;
    if (d->hasTheora) {
        probe.frameWidth = d->tinfo.frame_width;
        probe.frameHeight = d->tinfo.frame_height;
        probe.pictureWidth = d->tinfo.pic_width;
        probe.pictureHeight = d->tinfo.pic_height;
        probe.fpsNumerator = d->tinfo.fps_numerator;
        probe.fpsDenominator = d->tinfo.fps_denominator;
        probe.pixelFormat = int(d->tinfo.pixel_fmt);
        d->decoder = th_decode_alloc(&d->tinfo, d->setup);
        th_setup_free(d->setup);
        d->setup = nullptr;
        if (d->decoder == nullptr) {
            probe.error = "the Theora decoder could not start";
            return probe;
        }
    }
    if (d->hasVorbis) {
        probe.channels = uint32_t(d->vinfo.channels);
        probe.rate = uint32_t(d->vinfo.rate);
        if (vorbis_synthesis_init(&d->dsp, &d->vinfo) != 0) {
            probe.error = "Vorbis synthesis could not start";
            return probe;
        }
        vorbis_block_init(&d->dsp, &d->block);
        d->synthesis = true;
        probe.pcm.resize(probe.channels);
    }

    // Everything else, stream by stream as the pages come.
    for (;;) {
        bool progress = false;
        while (d->hasTheora && ogg_stream_packetout(&d->theora, &packet) > 0) {
            ogg_int64_t granule = 0;
            const int result = th_decode_packetin(d->decoder, &packet, &granule);
            if (result != 0 && result != TH_DUPFRAME) {
                probe.error = "a Theora packet was refused";
                return probe;
            }
            probe.lastFrameTime = th_granule_time(d->decoder, granule);
            if (decodePictures) {
                th_ycbcr_buffer buffer;
                th_decode_ycbcr_out(d->decoder, buffer);
                probe.frames.push_back(PictureOf(d->tinfo, buffer));
            } else {
                probe.frames.emplace_back();
            }
            progress = true;
        }
        while (d->hasVorbis && ogg_stream_packetout(&d->vorbis, &packet) > 0) {
            if (vorbis_synthesis(&d->block, &packet) == 0)
                vorbis_synthesis_blockin(&d->dsp, &d->block);
            float** pcm = nullptr;
            int count = 0;
            while ((count = vorbis_synthesis_pcmout(&d->dsp, &pcm)) > 0) {
                for (uint32_t c = 0; c < probe.channels; ++c)
                    probe.pcm[c].insert(probe.pcm[c].end(), pcm[c], pcm[c] + count);
                vorbis_synthesis_read(&d->dsp, count);
            }
            progress = true;
        }
        if (progress)
            continue;
        if (ogg_sync_pageout(&d->sync, &page) > 0)
            queue(page);
        else if (!feed())
            break;
    }
    return probe;
}

} // namespace test_support
