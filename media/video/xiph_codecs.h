#pragma once
// The codec entry table: the Ogg, Theora and Vorbis entry points the engine reaches the codecs
// through, 68 slots in one static table that the game's start-up hook fills and its shutdown
// hook clears. Slot 0 is the allocation-hook setter; then the 35 entry points the Theora player
// calls, in the order it needs them; then 32 more of libogg, libvorbis, vorbisenc and libtheora
// that nothing calls yet. The slots bind the libraries linked into the program (no DLL).
//
// A caller reaches a slot through the typed accessor:
//   bdXiphCodec<XiphCodecSlot::ogg_sync_init>()(&sync);
// which answers null while the table is clear.

#include "media/video/xiph_alloc.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <cassert>
#include <utility>

// The slots in table order.
#define BD_XIPH_CODEC_ENTRIES(X)                                                                        \
    X(SetXiphAllocHooks)                                                                                \
    X(ogg_sync_init) X(ogg_sync_clear) X(ogg_sync_buffer) X(ogg_sync_wrote) X(ogg_sync_pageout)         \
    X(ogg_stream_init) X(ogg_stream_clear) X(ogg_stream_pagein) X(ogg_stream_packetout)                 \
    X(ogg_page_bos) X(ogg_page_serialno)                                                                \
    X(th_info_init) X(th_info_clear) X(th_comment_init) X(th_comment_clear) X(th_decode_headerin)       \
    X(th_decode_alloc) X(th_decode_free) X(th_setup_free) X(th_decode_packetin) X(th_decode_ycbcr_out)  \
    X(th_granule_time)                                                                                  \
    X(vorbis_info_init) X(vorbis_info_clear) X(vorbis_comment_init) X(vorbis_comment_clear)             \
    X(vorbis_synthesis_headerin) X(vorbis_synthesis_init) X(vorbis_block_init) X(vorbis_block_clear)    \
    X(vorbis_dsp_clear) X(vorbis_synthesis) X(vorbis_synthesis_blockin) X(vorbis_synthesis_pcmout)      \
    X(vorbis_synthesis_read)                                                                            \
    X(ogg_stream_packetin) X(ogg_stream_pageout) X(ogg_stream_flush) X(ogg_stream_reset)                \
    X(ogg_stream_packetpeek) X(ogg_stream_eos) X(ogg_sync_reset) X(ogg_sync_pageseek) X(ogg_page_eos)   \
    X(ogg_page_granulepos) X(ogg_page_pageno) X(ogg_packet_clear)                                       \
    X(vorbis_analysis_init) X(vorbis_analysis_buffer) X(vorbis_analysis_wrote)                          \
    X(vorbis_analysis_blockout) X(vorbis_analysis) X(vorbis_analysis_headerout)                         \
    X(vorbis_bitrate_addblock) X(vorbis_bitrate_flushpacket) X(vorbis_synthesis_restart)                \
    X(vorbis_packet_blocksize)                                                                          \
    X(vorbis_encode_init) X(vorbis_encode_init_vbr)                                                     \
    X(th_decode_ctl) X(th_packet_isheader) X(th_packet_iskeyframe) X(th_granule_frame)                  \
    X(th_encode_alloc) X(th_encode_ycbcr_in) X(th_encode_packetout) X(th_encode_free)

enum class XiphCodecSlot : int {
#define BD_XIPH_CODEC_SLOT(name) name,
    BD_XIPH_CODEC_ENTRIES(BD_XIPH_CODEC_SLOT)
#undef BD_XIPH_CODEC_SLOT
};

constexpr int kXiphCodecSlotCount = 68;
constexpr int kXiphCodecPlayerSlots = 35;  // the named entry points after slot 0

// What a slot holds before its type is known.
using XiphCodecEntry = void (*)();

// Fills every slot → 1.
int bdInstallXiphCodecs();
// Sets every slot back to null.
void bdClearXiphCodecs();
// The slot's entry, or null while the table is clear (or for a slot out of range).
XiphCodecEntry bdXiphCodecEntry(XiphCodecSlot slot);
// The library's name of the slot's entry point ("" out of range).
const char* bdXiphCodecName(XiphCodecSlot slot);

// The type of each slot's entry.
template <XiphCodecSlot S>
struct XiphCodecType;
#define BD_XIPH_CODEC_TYPE(name)                    \
    template <>                                     \
    struct XiphCodecType<XiphCodecSlot::name> {     \
        using type = decltype(&::name);             \
    };
BD_XIPH_CODEC_ENTRIES(BD_XIPH_CODEC_TYPE)
#undef BD_XIPH_CODEC_TYPE

// The slot's entry as its own function type; null while the table is clear.
template <XiphCodecSlot S>
typename XiphCodecType<S>::type bdXiphCodec()
{
    return reinterpret_cast<typename XiphCodecType<S>::type>(bdXiphCodecEntry(S));
}

// Calls through the slot; calling a clear table is a programming error.
template <XiphCodecSlot S, typename... Args>
decltype(auto) bdXiphCall(Args&&... args)
{
    const auto entry = bdXiphCodec<S>();
    assert(entry != nullptr && "the codec entry table is not installed");
    return entry(std::forward<Args>(args)...);
}
