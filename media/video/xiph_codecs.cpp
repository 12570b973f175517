#include "media/video/xiph_codecs.h"

#include <algorithm>
#include <iterator>

namespace {

// The linked libraries' entry points, bound once; installing copies them into the table.
const XiphCodecEntry kBound[] = {
#define BD_XIPH_CODEC_BIND(name) reinterpret_cast<XiphCodecEntry>(&::name),
    BD_XIPH_CODEC_ENTRIES(BD_XIPH_CODEC_BIND)
#undef BD_XIPH_CODEC_BIND
};

const char* const kNames[] = {
#define BD_XIPH_CODEC_NAME(name) #name,
    BD_XIPH_CODEC_ENTRIES(BD_XIPH_CODEC_NAME)
#undef BD_XIPH_CODEC_NAME
};

static_assert(std::size(kBound) == kXiphCodecSlotCount, "the codec entry table has 68 slots");
static_assert(int(XiphCodecSlot::vorbis_synthesis_read) == kXiphCodecPlayerSlots,
              "the player's entry points follow the hook setter");

XiphCodecEntry g_table[kXiphCodecSlotCount] = {};

bool InRange(XiphCodecSlot slot)
{
    return int(slot) >= 0 && int(slot) < kXiphCodecSlotCount;
}

} // namespace

int bdInstallXiphCodecs()
{
    std::copy(std::begin(kBound), std::end(kBound), g_table);
    return 1;
}

void bdClearXiphCodecs()
{
    std::fill(std::begin(g_table), std::end(g_table), nullptr);
}

XiphCodecEntry bdXiphCodecEntry(XiphCodecSlot slot)
{
    return InRange(slot) ? g_table[int(slot)] : nullptr;
}

const char* bdXiphCodecName(XiphCodecSlot slot)
{
    return InRange(slot) ? kNames[int(slot)] : "";
}
