// The codec entry table and the allocation hooks: installing binds every slot (the player's
// entry points in its order), clearing empties them, the hooks follow the current record, and
// the codecs' real memory, reached through the table while a written file decodes, all comes
// back through the record.

#include "media/video/xiph_codecs.h"

#include "support/case_names.h"
#include "support/ogv_table_decoder.h"
#include "support/video_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using Slot = XiphCodecSlot;

// Leaves the table and the current hook record as the test found them.
class XiphCodecTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        installed_ = bdXiphCodecEntry(Slot::SetXiphAllocHooks) != nullptr;
        hooks_ = GetXiphAllocHooks();
    }
    void TearDown() override
    {
        if (installed_)
            bdInstallXiphCodecs();
        else
            bdClearXiphCodecs();
        SelectXiphAllocHooks(hooks_);
    }

private:
    bool installed_ = false;
    XiphAllocHookRecord* hooks_ = nullptr;
};

// The names the player calls, in the order it expects them after the hook setter.
const char* const kPlayerEntries[] = {
    "ogg_sync_init",        "ogg_sync_clear",           "ogg_sync_buffer",        "ogg_sync_wrote",
    "ogg_sync_pageout",     "ogg_stream_init",          "ogg_stream_clear",       "ogg_stream_pagein",
    "ogg_stream_packetout", "ogg_page_bos",             "ogg_page_serialno",      "th_info_init",
    "th_info_clear",        "th_comment_init",          "th_comment_clear",       "th_decode_headerin",
    "th_decode_alloc",      "th_decode_free",           "th_setup_free",          "th_decode_packetin",
    "th_decode_ycbcr_out",  "th_granule_time",          "vorbis_info_init",       "vorbis_info_clear",
    "vorbis_comment_init",  "vorbis_comment_clear",     "vorbis_synthesis_headerin", "vorbis_synthesis_init",
    "vorbis_block_init",    "vorbis_block_clear",       "vorbis_dsp_clear",       "vorbis_synthesis",
    "vorbis_synthesis_blockin", "vorbis_synthesis_pcmout", "vorbis_synthesis_read"};

TEST_F(XiphCodecTable, InstallAnswersOneAndBindsEverySlotToADistinctEntry)
{
    bdClearXiphCodecs();
    EXPECT_EQ(bdInstallXiphCodecs(), 1);
    std::set<XiphCodecEntry> seen;
    std::set<std::string> names;
    for (int i = 0; i < 68; ++i) {
        const XiphCodecEntry entry = bdXiphCodecEntry(Slot(i));
        EXPECT_NE(entry, nullptr) << "slot " << i;
        EXPECT_TRUE(seen.insert(entry).second) << "slot " << i << " repeats an entry";
        EXPECT_TRUE(names.insert(bdXiphCodecName(Slot(i))).second) << "slot " << i << " repeats a name";
    }
    EXPECT_EQ(bdXiphCodecEntry(Slot::SetXiphAllocHooks), reinterpret_cast<XiphCodecEntry>(&SetXiphAllocHooks));
    EXPECT_STREQ(bdXiphCodecName(Slot(0)), "SetXiphAllocHooks");
    for (int i = 0; i < 35; ++i)
        EXPECT_STREQ(bdXiphCodecName(Slot(i + 1)), kPlayerEntries[i]) << "slot " << i + 1;
    EXPECT_EQ(bdXiphCodecEntry(Slot(68)), nullptr);
    EXPECT_EQ(bdXiphCodecEntry(Slot(-1)), nullptr);
    EXPECT_STREQ(bdXiphCodecName(Slot(68)), "");
}

TEST_F(XiphCodecTable, ClearEmptiesEverySlotAndInstallFillsThemAgain)
{
    bdInstallXiphCodecs();
    bdClearXiphCodecs();
    for (int i = 0; i < 68; ++i)
        EXPECT_EQ(bdXiphCodecEntry(Slot(i)), nullptr) << "slot " << i;
    EXPECT_EQ(bdXiphCodec<Slot::ogg_sync_init>(), nullptr);
    EXPECT_EQ(bdInstallXiphCodecs(), 1);
    EXPECT_EQ(bdXiphCodec<Slot::ogg_page_bos>(), &ogg_page_bos);
    EXPECT_EQ(bdXiphCodec<Slot::th_encode_free>(), &th_encode_free);
}

TEST_F(XiphCodecTable, SetterThroughSlotZeroFillsTheRecordAndMakesItCurrent)
{
    bdInstallXiphCodecs();
    XiphAllocHookRecord record{};
    auto allocate = [](size_t, void*) -> void* { return nullptr; };
    auto reallocate = [](void* block, size_t, void*) -> void* { return block; };
    auto release = [](void*, void*) {};
    int user = 0;
    EXPECT_EQ(bdXiphCall<Slot::SetXiphAllocHooks>(&record, +allocate, +reallocate, +release, &user), &record);
    EXPECT_EQ(GetXiphAllocHooks(), &record);
    EXPECT_EQ(record.allocate, +allocate);
    EXPECT_EQ(record.reallocate, +reallocate);
    EXPECT_EQ(record.free, +release);
    EXPECT_EQ(record.user, &user);
    EXPECT_EQ(bdXiphCall<Slot::SetXiphAllocHooks>(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetXiphAllocHooks(), nullptr);
}

// A hook record that logs every call and serves blocks from a fixed arena.
struct HookLog {
    std::vector<std::string> calls;
    std::vector<size_t> sizes;
    void* user = nullptr;
    alignas(16) unsigned char arena[64];

    static void* Allocate(size_t size, void* user)
    {
        auto* log = static_cast<HookLog*>(user);
        log->calls.push_back("allocate");
        log->sizes.push_back(size);
        log->user = user;
        std::memset(log->arena, 0xcd, sizeof(log->arena));
        return size <= sizeof(log->arena) ? log->arena : nullptr;
    }
    static void* Reallocate(void* block, size_t size, void* user)
    {
        auto* log = static_cast<HookLog*>(user);
        log->calls.push_back("reallocate");
        log->sizes.push_back(size);
        return block == nullptr ? nullptr : log->arena;
    }
    static void Free(void*, void* user) { static_cast<HookLog*>(user)->calls.push_back("free"); }
};

struct HookCase {
    const char* name;
    bool record;       // a current record at all
    bool allocate;     // its functions present
    bool reallocate;
    bool free;
    // Expected: what reached the record, and whether each entry answered the record's block.
    std::vector<std::string> calls;
    bool allocateAnswersBlock;
    bool reallocateAnswersArena;  // else the block given, unchanged
};
void PrintTo(const HookCase& c, std::ostream* os)
{
    *os << c.name;
}

class XiphAllocHookCalls : public XiphCodecTable, public ::testing::WithParamInterface<HookCase> {};

TEST_P(XiphAllocHookCalls, ReachTheCurrentRecordOnlyWhenItHasTheFunction)
{
    const HookCase& c = GetParam();
    HookLog log;
    XiphAllocHookRecord record{};
    SetXiphAllocHooks(c.record ? &record : nullptr, c.allocate ? HookLog::Allocate : nullptr,
                      c.reallocate ? HookLog::Reallocate : nullptr, c.free ? HookLog::Free : nullptr, &log);
    void* given = reinterpret_cast<void*>(uintptr_t(0x1230));

    void* block = XiphHookMalloc(24);
    EXPECT_EQ(block, c.allocateAnswersBlock ? static_cast<void*>(log.arena) : nullptr);
    void* moved = XiphHookRealloc(given, 40);
    EXPECT_EQ(moved, c.reallocateAnswersArena ? static_cast<void*>(log.arena) : given);
    XiphHookFree(given);
    EXPECT_EQ(log.calls, c.calls);
    if (c.allocate && c.record) {
        ASSERT_FALSE(log.sizes.empty());
        EXPECT_EQ(log.sizes[0], 24u);
        EXPECT_EQ(log.user, &log);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, XiphAllocHookCalls,
    ::testing::Values(HookCase{"NoRecord", false, true, true, true, {}, false, false},
                      HookCase{"FullRecord", true, true, true, true, {"allocate", "reallocate", "free"}, true, true},
                      HookCase{"NoAllocate", true, false, true, true, {"reallocate", "free"}, false, true},
                      HookCase{"NoReallocate", true, true, false, true, {"allocate", "free"}, true, false},
                      HookCase{"NoFree", true, true, true, false, {"allocate", "reallocate"}, true, true}),
    test_support::CaseNameFrom(&HookCase::name));

struct ZeroedCase {
    const char* name;
    size_t count;
    size_t size;
    size_t asked;     // bytes the allocate function is asked for; 0: not called
    bool answered;
};
void PrintTo(const ZeroedCase& c, std::ostream* os)
{
    *os << c.name;
}

class XiphZeroedAllocate : public XiphCodecTable, public ::testing::WithParamInterface<ZeroedCase> {};

TEST_P(XiphZeroedAllocate, AsksForCountTimesSizeAndZeroesIt)
{
    const ZeroedCase& c = GetParam();
    HookLog log;
    XiphAllocHookRecord record{};
    SetXiphAllocHooks(&record, HookLog::Allocate, HookLog::Reallocate, HookLog::Free, &log);
    auto* block = static_cast<unsigned char*>(XiphHookCalloc(c.count, c.size));
    EXPECT_EQ(block != nullptr, c.answered);
    if (c.asked == 0) {
        EXPECT_TRUE(log.calls.empty());
    } else {
        ASSERT_EQ(log.sizes.size(), 1u);
        EXPECT_EQ(log.sizes[0], c.asked);
    }
    if (block != nullptr) {
        for (size_t i = 0; i < c.asked; ++i)
            EXPECT_EQ(block[i], 0) << "byte " << i;
        // Only the asked bytes are cleared: the allocator's fill lies beyond them.
        if (c.asked < sizeof(log.arena)) {
            EXPECT_EQ(block[c.asked], 0xcd);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, XiphZeroedAllocate,
    ::testing::Values(ZeroedCase{"ThreeTimesFive", 3, 5, 15, true}, ZeroedCase{"OneTimesSixtyFour", 1, 64, 64, true},
                      // A product that wraps must not hand back a short block.
                      ZeroedCase{"ProductOverflows", SIZE_MAX / 2, 3, 0, false},
                      ZeroedCase{"AllocatorRefuses", 10, 10, 100, false}),
    test_support::CaseNameFrom(&ZeroedCase::name));

// A record over the C heap that counts blocks and bytes live.
struct CountingHeap {
    std::map<void*, size_t> live;
    size_t allocations = 0;
    size_t reallocations = 0;
    size_t frees = 0;
    size_t peakBytes = 0;
    size_t bytes = 0;

    static void* Allocate(size_t size, void* user)
    {
        auto* heap = static_cast<CountingHeap*>(user);
        void* block = std::malloc(size == 0 ? 1 : size);
        if (block != nullptr) {
            ++heap->allocations;
            heap->Track(block, size);
        }
        return block;
    }
    static void* Reallocate(void* block, size_t size, void* user)
    {
        auto* heap = static_cast<CountingHeap*>(user);
        if (block == nullptr)
            return Allocate(size, user);
        auto it = heap->live.find(block);
        if (it == heap->live.end())
            return nullptr;  // not ours: the test fails on the stray count below
        void* moved = std::realloc(block, size == 0 ? 1 : size);
        if (moved == nullptr)
            return nullptr;
        ++heap->reallocations;
        heap->bytes -= it->second;
        heap->live.erase(it);
        heap->Track(moved, size);
        return moved;
    }
    static void Free(void* block, void* user)
    {
        auto* heap = static_cast<CountingHeap*>(user);
        if (block == nullptr)
            return;
        auto it = heap->live.find(block);
        if (it == heap->live.end()) {
            ++heap->strays;
            return;
        }
        ++heap->frees;
        heap->bytes -= it->second;
        heap->live.erase(it);
        std::free(block);
    }
    void Track(void* block, size_t size)
    {
        live[block] = size;
        bytes += size;
        peakBytes = std::max(peakBytes, bytes);
    }
    size_t strays = 0;
};

TEST_F(XiphCodecTable, DecodingAWrittenFileReturnsAllCodecMemoryThroughTheRecord)
{
    test_support::VideoRecipe recipe;
    recipe.width = 96;
    recipe.height = 64;
    recipe.frames = 12;
    recipe.pattern = test_support::VideoPattern::MovingBars;
    const test_support::Bytes file = test_support::WriteOgv(recipe);
    ASSERT_FALSE(file.empty());

    bdInstallXiphCodecs();
    CountingHeap heap;
    XiphAllocHookRecord record{};
    bdXiphCall<Slot::SetXiphAllocHooks>(&record, CountingHeap::Allocate, CountingHeap::Reallocate,
                                        CountingHeap::Free, &heap);
    {
        test_support::OgvTableDecoder decoder(file);
        EXPECT_TRUE(decoder.Ready());
        th_ycbcr_buffer picture;
        while (decoder.NextPicture(picture)) {
            EXPECT_EQ(picture[0].width, 96);
            EXPECT_EQ(picture[0].height, 64);
        }
        EXPECT_EQ(decoder.Pictures(), 12);
        // 12 frames at 30 a second of 44100 Hz sound.
        EXPECT_EQ(decoder.Samples(), 17640);
        EXPECT_GT(heap.allocations, 0u);
        EXPECT_NE(heap.bytes, 0u);
    }
    // The decoders' state (a 96 × 64 picture buffer at least) came from the record...
    EXPECT_GT(heap.allocations, 20u);
    EXPECT_GT(heap.peakBytes, size_t(96 * 64));
    // ...and all of it went back to it.
    EXPECT_EQ(heap.allocations, heap.frees);
    EXPECT_EQ(heap.bytes, 0u);
    EXPECT_TRUE(heap.live.empty());
    EXPECT_EQ(heap.strays, 0u);
}

} // namespace
