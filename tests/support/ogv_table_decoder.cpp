#include "support/ogv_table_decoder.h"

#include <algorithm>
#include <cstring>

namespace test_support {

namespace {

using Slot = XiphCodecSlot;
constexpr long kFeedBytes = 4096;

} // namespace

OgvTableDecoder::OgvTableDecoder(const Bytes& file) : file_(file)
{
    bdXiphCall<Slot::ogg_sync_init>(&sync_);
    bdXiphCall<Slot::th_info_init>(&tinfo_);
    bdXiphCall<Slot::th_comment_init>(&tcomment_);
    bdXiphCall<Slot::vorbis_info_init>(&vinfo_);
    bdXiphCall<Slot::vorbis_comment_init>(&vcomment_);

    // Beginning-of-stream pages until the first data page.
    ogg_packet packet;
    bool data = false;
    while (!data && Feed()) {
        while (bdXiphCall<Slot::ogg_sync_pageout>(&sync_, &page_) > 0) {
            if (!bdXiphCall<Slot::ogg_page_bos>(&page_)) {
                Queue();
                data = true;
                break;
            }
            ogg_stream_state test;
            bdXiphCall<Slot::ogg_stream_init>(&test, bdXiphCall<Slot::ogg_page_serialno>(&page_));
            bdXiphCall<Slot::ogg_stream_pagein>(&test, &page_);
            const bool got = bdXiphCall<Slot::ogg_stream_packetout>(&test, &packet) > 0;
            if (got && theoraHeaders_ == 0 &&
                bdXiphCall<Slot::th_decode_headerin>(&tinfo_, &tcomment_, &setup_, &packet) > 0) {
                theora_ = test;
                theoraHeaders_ = 1;
            } else if (got && vorbisHeaders_ == 0 &&
                       bdXiphCall<Slot::vorbis_synthesis_headerin>(&vinfo_, &vcomment_, &packet) == 0) {
                vorbis_ = test;
                vorbisHeaders_ = 1;
            } else {
                bdXiphCall<Slot::ogg_stream_clear>(&test);
            }
        }
    }
    bool failed = theoraHeaders_ == 0 || vorbisHeaders_ == 0;
    while (!failed && (theoraHeaders_ < 3 || vorbisHeaders_ < 3)) {
        bool progress = false;
        while (!failed && theoraHeaders_ < 3 && bdXiphCall<Slot::ogg_stream_packetout>(&theora_, &packet) > 0) {
            failed = bdXiphCall<Slot::th_decode_headerin>(&tinfo_, &tcomment_, &setup_, &packet) <= 0;
            ++theoraHeaders_;
            progress = true;
        }
        while (!failed && vorbisHeaders_ < 3 && bdXiphCall<Slot::ogg_stream_packetout>(&vorbis_, &packet) > 0) {
            failed = bdXiphCall<Slot::vorbis_synthesis_headerin>(&vinfo_, &vcomment_, &packet) != 0;
            ++vorbisHeaders_;
            progress = true;
        }
        if (failed || progress)
            continue;
        if (bdXiphCall<Slot::ogg_sync_pageout>(&sync_, &page_) > 0)
            Queue();
        else if (!Feed())
            failed = true;
    }
    if (failed)
        return;
    decoder_ = bdXiphCall<Slot::th_decode_alloc>(&tinfo_, setup_);
    bdXiphCall<Slot::th_setup_free>(setup_);
    setup_ = nullptr;
    if (decoder_ == nullptr)
        return;
    // A refused start clears after itself.
    if (bdXiphCall<Slot::vorbis_synthesis_init>(&dsp_, &vinfo_) != 0)
        return;
    bdXiphCall<Slot::vorbis_block_init>(&dsp_, &block_);
    ready_ = true;
}

OgvTableDecoder::~OgvTableDecoder()
{
    if (ready_) {
        bdXiphCall<Slot::vorbis_block_clear>(&block_);
        bdXiphCall<Slot::vorbis_dsp_clear>(&dsp_);
    }
    if (decoder_ != nullptr)
        bdXiphCall<Slot::th_decode_free>(decoder_);
    if (setup_ != nullptr)
        bdXiphCall<Slot::th_setup_free>(setup_);
    if (theoraHeaders_ > 0)
        bdXiphCall<Slot::ogg_stream_clear>(&theora_);
    if (vorbisHeaders_ > 0)
        bdXiphCall<Slot::ogg_stream_clear>(&vorbis_);
    bdXiphCall<Slot::th_comment_clear>(&tcomment_);
    bdXiphCall<Slot::vorbis_comment_clear>(&vcomment_);
    bdXiphCall<Slot::th_info_clear>(&tinfo_);
    bdXiphCall<Slot::vorbis_info_clear>(&vinfo_);
    bdXiphCall<Slot::ogg_sync_clear>(&sync_);
}

bool OgvTableDecoder::Feed()
{
    const long bytes = long(std::min<size_t>(kFeedBytes, file_.size() - fed_));
    if (bytes == 0)
        return false;
    char* to = bdXiphCall<Slot::ogg_sync_buffer>(&sync_, bytes);
    std::memcpy(to, file_.data() + fed_, size_t(bytes));
    bdXiphCall<Slot::ogg_sync_wrote>(&sync_, bytes);
    fed_ += size_t(bytes);
    return true;
}

void OgvTableDecoder::Queue()
{
    if (theoraHeaders_ > 0)
        bdXiphCall<Slot::ogg_stream_pagein>(&theora_, &page_);
    if (vorbisHeaders_ > 0)
        bdXiphCall<Slot::ogg_stream_pagein>(&vorbis_, &page_);
}

void OgvTableDecoder::DecodeSound()
{
    ogg_packet packet;
    while (bdXiphCall<Slot::ogg_stream_packetout>(&vorbis_, &packet) > 0) {
        if (bdXiphCall<Slot::vorbis_synthesis>(&block_, &packet) == 0)
            bdXiphCall<Slot::vorbis_synthesis_blockin>(&dsp_, &block_);
        float** pcm = nullptr;
        int got = 0;
        while ((got = bdXiphCall<Slot::vorbis_synthesis_pcmout>(&dsp_, &pcm)) > 0) {
            samples_ += got;
            bdXiphCall<Slot::vorbis_synthesis_read>(&dsp_, got);
        }
    }
}

bool OgvTableDecoder::NextPicture(th_ycbcr_buffer picture)
{
    if (!ready_)
        return false;
    for (;;) {
        DecodeSound();
        ogg_packet packet;
        if (bdXiphCall<Slot::ogg_stream_packetout>(&theora_, &packet) > 0) {
            ogg_int64_t granule = 0;
            const int result = bdXiphCall<Slot::th_decode_packetin>(decoder_, &packet, &granule);
            if (result != 0 && result != TH_DUPFRAME)
                continue;
            bdXiphCall<Slot::th_decode_ycbcr_out>(decoder_, picture);
            ++pictures_;
            return true;
        }
        if (bdXiphCall<Slot::ogg_sync_pageout>(&sync_, &page_) > 0) {
            Queue();
        } else if (!Feed()) {
            DecodeSound();
            return false;
        }
    }
}

} // namespace test_support
