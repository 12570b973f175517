#pragma once
// Decodes an .ogv file held in memory through the codec entry table, picture by picture, the
// way the Theora player reaches the codecs: headers of one Theora and one Vorbis stream, then
// each picture with the sound packets met on the way. The table must be installed; codec
// memory goes to whatever hook record is current (a test counts it, a benchmark times it).

#include "media/video/xiph_codecs.h"
#include "support/video_writer.h"

#include <cstdint>

namespace test_support {

class OgvTableDecoder {
public:
    // Reads the headers; Ready() says whether both streams were found and accepted.
    explicit OgvTableDecoder(const Bytes& file);
    ~OgvTableDecoder();
    OgvTableDecoder(const OgvTableDecoder&) = delete;
    OgvTableDecoder& operator=(const OgvTableDecoder&) = delete;

    bool Ready() const { return ready_; }
    const th_info& PictureInfo() const { return tinfo_; }
    int Channels() const { return vinfo_.channels; }
    long Rate() const { return vinfo_.rate; }

    // Decodes up to the next picture and hands out its planes (valid until the next call);
    // false at the end of the file. Sound packets on the way are decoded and counted.
    bool NextPicture(th_ycbcr_buffer picture);
    int Pictures() const { return pictures_; }
    long Samples() const { return samples_; }

private:
    bool Feed();
    void Queue();
    void DecodeSound();

    const Bytes& file_;
    size_t fed_ = 0;
    bool ready_ = false;
    int pictures_ = 0;
    long samples_ = 0;
    int theoraHeaders_ = 0;
    int vorbisHeaders_ = 0;
    ogg_sync_state sync_{};
    ogg_stream_state theora_{};
    ogg_stream_state vorbis_{};
    ogg_page page_{};
    th_info tinfo_{};
    th_comment tcomment_{};
    th_setup_info* setup_ = nullptr;
    th_dec_ctx* decoder_ = nullptr;
    vorbis_info vinfo_{};
    vorbis_comment vcomment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
};

} // namespace test_support
