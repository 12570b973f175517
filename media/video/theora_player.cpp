#include "media/video/theora_player.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "media/video/theora_audio.h"
#include "media/video/theora_convert.h"
#include "media/video/video.h"
#include "media/video/video_display_port.h"
#include "media/video/xiph_alloc.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_shell.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/files/stream_reader.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/threads.h"

namespace {

constexpr char kCategory[] = "Theora Video Resources";
constexpr uint32_t kCodecAlignment = 32;
constexpr uint32_t kRingAlignment = 16;
constexpr uint32_t kSubmitAlignment = 128;
constexpr char kTextureNames[2][16] = {"_theoradecode0", "_theoradecode1"};

// Buffering defaults handed to the callback before the reader opens.
constexpr uint32_t kReadBlockBytes = 65536;
constexpr uint32_t kReadBlocks = 7;
constexpr uint32_t kRebufferBlocksFile = 6;
constexpr uint32_t kRebufferBlocksMemory = 0;
// Bytes buffered before the headers are read.
constexpr uint32_t kStartBytes = 65536;
// A callback may choose other blocks, within reason.
constexpr uint64_t kMaxRingBytes = 64ull << 20;

constexpr int kAudioRingBlocks = 4;
constexpr uint32_t kAudioRounding = 1024;
constexpr int kAudioBlocksQueued = 2;
constexpr float kMaxFrequencyRatio = 2.0f;
// Fewer staged bytes than this at the end of the sound are dropped.
constexpr uint32_t kTailBytes = 1024;

// Source kind bits.
constexpr uint32_t kKindRing = 0x2;
constexpr uint32_t kKindAlways = 0x4;
constexpr uint32_t kKindInMemory = 0x8;

// Player flags.
constexpr uint32_t kPumpSatisfied = 0x1;
constexpr uint32_t kFrameReady = 0x2;
constexpr uint32_t kAudioExhausted = 0x4;
constexpr uint32_t kVideoExhausted = 0x8;
constexpr uint32_t kStalled = 0x10;
constexpr uint32_t kFailed = 0x20;
constexpr uint32_t kVoiceStarted = 0x40;
constexpr uint32_t kReaderStopped = 0x80;

constexpr float kInputStep = 1.0f / 60.0f;
// The blocking play clears to opaque black between its frames.
constexpr int kOpaqueAlpha = 127;

struct TheoraPlayer {
    AllocParams params;
    XiphAllocHookRecord hooks;
    uint32_t fileSize;
    bdTexture* textures[2];
    int fillIndex;
    bkStream* reader;
    void* ringMemory;
    uint32_t blockSize;
    uint32_t blockCount;
    uint32_t rebufferCount;
    uint16_t width;
    uint16_t height;
    int pictureX;
    int pictureY;
    uint32_t flags;
    uint32_t kind;
    int32_t framesDecoded;
    bool decodedOnce;

    bool syncReady;
    ogg_sync_state sync;
    ogg_page page;
    ogg_packet packet;
    ogg_stream_state theoraStream;
    int theoraHeaders;
    ogg_stream_state vorbisStream;
    int vorbisHeaders;
    bool theoraInfoReady;
    th_info theoraInfo;
    bool theoraCommentReady;
    th_comment theoraComment;
    th_setup_info* setup;
    th_dec_ctx* decoder;
    ogg_int64_t granule;
    bool vorbisInfoReady;
    vorbis_info vorbisInfo;
    bool vorbisCommentReady;
    vorbis_comment vorbisComment;
    bool dspReady;
    vorbis_dsp_state dsp;
    bool blockReady;
    vorbis_block block;
    uint64_t packetBytes;

    int channels;
    int rate;
    bool deviceHeld;
    void* voice;
    uint32_t audioBlock;
    bkStream* audioRing;
    void* audioRingMemory;
    uint8_t* staging;
    uint32_t stagingFill;
    uint8_t* submit;
    int submitIndex;
    uint32_t submitted;
    // Written by the output's thread.
    std::atomic<uint32_t> finished;
    std::atomic<int> submitWanted;
    std::atomic<int> paused;

    const uint8_t* memoryNext;
    uint32_t memoryLeft;
    // The port its textures came from; they go back through it.
    const bdVideoDisplayPort* display;
};

// Codec calls of one player run with its hook record current; whatever was current before
// (another player's, a writer's) comes back afterwards.
class HookScope {
public:
    explicit HookScope(TheoraPlayer* player) : previous_(SelectXiphAllocHooks(&player->hooks)) {}
    ~HookScope() { SelectXiphAllocHooks(previous_); }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    XiphAllocHookRecord* previous_;
};

void* HookAllocate(size_t size, void* user)
{
    return bkAlloc(size, static_cast<const AllocParams*>(user), kAllocKindRaw, kCodecAlignment, __FILE__, __LINE__);
}

void* HookReallocate(void* block, size_t size, void* user)
{
    return bkRealloc(block, size, static_cast<const AllocParams*>(user), kCodecAlignment, __FILE__, __LINE__);
}

void HookFree(void* block, void*)
{
    bkFree(block, 1);
}

void* AllocZeroed(TheoraPlayer* player, size_t size, uint32_t alignment)
{
    void* block = bkAlloc(size, &player->params, kAllocKindRaw, alignment, __FILE__, __LINE__);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

// The reader's state, read under its lock.
struct ReaderState {
    uint64_t fill = 0;
    uint64_t ringSize = 0;
    bool ended = false;     // no more data will be written
    bool idle = true;       // no read in flight
    bool failed = false;    // told to stop
};

ReaderState ReadState(bkStream* reader)
{
    ReaderState state;
    if (reader == nullptr)
        return state;
    bkScopedLock guard(&reader->lock);
    state.fill = reader->fill;
    state.ringSize = reader->ringSize;
    state.ended = (reader->flags & kStreamEnded) != 0;
    state.idle = reader->inFlight == 0;
    state.failed = (reader->flags & kStreamFailed) != 0;
    return state;
}

// Closed for writing and nothing more on its way.
bool InputClosed(const ReaderState& state)
{
    return state.ended && state.idle;
}

void CloseWriting(bkStream* reader)
{
    bkScopedLock guard(&reader->lock);
    reader->flags |= kStreamEnded;
}

// A video in memory goes into the ring a piece at a time; once all of it is there the
// reader is closed for writing, so that its end is seen as the end of the video.
void FeedMemory(TheoraPlayer* player, uint32_t most)
{
    if ((player->kind & kKindInMemory) == 0 || player->memoryLeft == 0)
        return;
    const uint32_t wanted = std::min(most, player->memoryLeft);
    const uint32_t written = bkWriteStreamRing(player->reader, player->memoryNext, wanted);
    player->memoryNext += written;
    player->memoryLeft -= written;
    if (player->memoryLeft == 0)
        CloseWriting(player->reader);
}

// Bytes moved from the reader into the Ogg sync buffer.
uint32_t Feed(TheoraPlayer* player)
{
    FeedMemory(player, player->blockSize);
    char* buffer = ogg_sync_buffer(&player->sync, long(player->blockSize));
    if (buffer == nullptr) {
        player->flags |= kFailed;
        return 0;
    }
    uint32_t bytes = bkStreamRead(player->reader, buffer, player->blockSize);
    if (bytes == 0 && (player->kind & kKindRing) == 0) {
        const ReaderState state = ReadState(player->reader);
        if (!state.ended && !state.failed && state.idle) {
            // Nothing queued its refill (the loader's queue was full): ask once more now.
            bkRefillStream(player->reader, player->blockCount);
            bytes = bkStreamRead(player->reader, buffer, player->blockSize);
        }
    }
    ogg_sync_wrote(&player->sync, long(bytes));
    return bytes;
}

void QueuePage(TheoraPlayer* player)
{
    if (player->theoraHeaders > 0)
        ogg_stream_pagein(&player->theoraStream, &player->page);
    if (player->vorbisHeaders > 0)
        ogg_stream_pagein(&player->vorbisStream, &player->page);
}

void QueuePages(TheoraPlayer* player)
{
    while (ogg_sync_pageout(&player->sync, &player->page) > 0)
        QueuePage(player);
}

void StopVoice(TheoraPlayer* player)
{
    if (player->voice != nullptr)
        bdTheoraAudio()->stop(player->voice);
}

// What an empty feed means; `exhausted` is the flag of the input being read.
void NothingFed(TheoraPlayer* player, uint32_t exhausted)
{
    const ReaderState state = ReadState(player->reader);
    if (InputClosed(state) && state.fill == 0) {
        player->flags |= exhausted;
    } else if (state.failed) {
        player->flags |= kReaderStopped;
    } else if ((player->kind & kKindRing) != 0) {
        player->flags |= kStalled;
        StopVoice(player);
    }
    // An open file reader that is only empty for the moment is asked again next step.
}

// The header's figures are file input: each is checked before anything is made from it.
bool HeaderFiguresUsable(const TheoraPlayer* player)
{
    const th_info& info = player->theoraInfo;
    if (info.fps_denominator == 0 || info.fps_numerator < info.fps_denominator) {
        bkMessage("bdVideoCheckBuffered: a frame rate of %u/%u is below 1 frame a second\n", info.fps_numerator,
                  info.fps_denominator);
        return false;
    }
    if (info.pic_width == 0 || info.pic_height == 0 || info.pic_x + info.pic_width > info.frame_width ||
        info.pic_y + info.pic_height > info.frame_height) {
        bkMessage("bdVideoCheckBuffered: picture of %u x %u does not fit its frame\n", info.pic_width, info.pic_height);
        return false;
    }
    bdVideoTextureLimits limits{};
    const bool device = player->display->textureLimits(&limits) != 0 && limits.maxWidth > 0 && limits.maxHeight > 0;
    const uint32_t maxWidth = device ? uint32_t(limits.maxWidth) : 0;
    const uint32_t maxHeight = device ? uint32_t(limits.maxHeight) : 0;
    // The decoder's frame may be a little larger than its picture, never much: a huge frame
    // around a small picture would only cost memory.
    constexpr uint32_t kMacroblock = 16;
    if (!device || info.pic_width > maxWidth || info.pic_height > maxHeight ||
        info.frame_width > (maxWidth + kMacroblock - 1) / kMacroblock * kMacroblock ||
        info.frame_height > (maxHeight + kMacroblock - 1) / kMacroblock * kMacroblock) {
        bkMessage("bdVideoCheckBuffered: no texture of %u x %u\n", info.frame_width, info.frame_height);
        return false;
    }
    const long rate = player->vorbisInfo.rate;
    if (rate < kTheoraMinRate || rate > kTheoraMaxRate) {
        bkMessage("bdVideoCheckBuffered: a sound rate of %ld Hz\n", rate);
        return false;
    }
    return true;
}

bool Identifies(const ogg_packet& packet, unsigned char type, const char* name)
{
    return packet.bytes >= 7 && packet.packet[0] == type && std::memcmp(packet.packet + 1, name, 6) == 0;
}

// A video has one picture and one sound stream; a second of either is not played past.
bool SecondStream(const TheoraPlayer* player, const ogg_packet& packet)
{
    constexpr unsigned char kTheoraIdentification = 0x80;
    constexpr unsigned char kVorbisIdentification = 0x01;
    return (player->theoraHeaders > 0 && Identifies(packet, kTheoraIdentification, "theora")) ||
           (player->vorbisHeaders > 0 && Identifies(packet, kVorbisIdentification, "vorbis"));
}

bool ReadHeaders(TheoraPlayer* player)
{
    ogg_sync_init(&player->sync);
    player->syncReady = true;
    th_comment_init(&player->theoraComment);
    player->theoraCommentReady = true;
    th_info_init(&player->theoraInfo);
    player->theoraInfoReady = true;
    vorbis_comment_init(&player->vorbisComment);
    player->vorbisCommentReady = true;
    vorbis_info_init(&player->vorbisInfo);
    player->vorbisInfoReady = true;

    bool dataPage = false;
    while (!dataPage) {
        if (Feed(player) == 0)
            break;
        while (ogg_sync_pageout(&player->sync, &player->page) > 0) {
            if (ogg_page_bos(&player->page) == 0) {
                QueuePage(player);
                dataPage = true;
                break;
            }
            ogg_stream_state test;
            if (ogg_stream_init(&test, ogg_page_serialno(&player->page)) != 0)
                return false;
            ogg_stream_pagein(&test, &player->page);
            ogg_packet packet;
            const int got = ogg_stream_packetout(&test, &packet);
            if (got > 0)
                player->packetBytes += uint64_t(packet.bytes);
            if (got > 0 && SecondStream(player, packet)) {
                bkMessage("bdVideoCheckBuffered: more than one picture or sound stream\n");
                ogg_stream_clear(&test);
                return false;
            }
            if (got > 0 && player->theoraHeaders == 0 &&
                th_decode_headerin(&player->theoraInfo, &player->theoraComment, &player->setup, &packet) > 0) {
                std::memcpy(&player->theoraStream, &test, sizeof test);
                player->theoraHeaders = 1;
            } else if (got > 0 && player->vorbisHeaders == 0 &&
                       vorbis_synthesis_headerin(&player->vorbisInfo, &player->vorbisComment, &packet) == 0) {
                std::memcpy(&player->vorbisStream, &test, sizeof test);
                player->vorbisHeaders = 1;
            } else {
                ogg_stream_clear(&test);
            }
        }
    }
    if (player->theoraHeaders == 0 || player->vorbisHeaders == 0)
        return false;

    while (player->theoraHeaders < 3 || player->vorbisHeaders < 3) {
        int got;
        while (player->theoraHeaders < 3 && (got = ogg_stream_packetout(&player->theoraStream, &player->packet)) != 0) {
            if (got < 0)
                return false;
            player->packetBytes += uint64_t(player->packet.bytes);
            if (th_decode_headerin(&player->theoraInfo, &player->theoraComment, &player->setup, &player->packet) <= 0)
                return false;
            ++player->theoraHeaders;
        }
        while (player->vorbisHeaders < 3 && (got = ogg_stream_packetout(&player->vorbisStream, &player->packet)) != 0) {
            if (got < 0)
                return false;
            player->packetBytes += uint64_t(player->packet.bytes);
            if (vorbis_synthesis_headerin(&player->vorbisInfo, &player->vorbisComment, &player->packet) != 0)
                return false;
            ++player->vorbisHeaders;
        }
        if (player->theoraHeaders >= 3 && player->vorbisHeaders >= 3)
            break;
        if (ogg_sync_pageout(&player->sync, &player->page) > 0)
            QueuePage(player);
        else if (Feed(player) == 0)
            return false;
    }
    th_comment_clear(&player->theoraComment);
    player->theoraCommentReady = false;
    vorbis_comment_clear(&player->vorbisComment);
    player->vorbisCommentReady = false;

    const th_info& info = player->theoraInfo;
    if (info.pixel_fmt != TH_PF_420) {
        bkMessage("bdVideoCheckBuffered: the picture is not 4:2:0\n");
        return false;
    }
    if (player->vorbisInfo.channels != 2) {
        bkMessage("bdVideoCheckBuffered: %d sound channels, not 2\n", player->vorbisInfo.channels);
        return false;
    }
    if (!HeaderFiguresUsable(player))
        return false;
    player->decoder = th_decode_alloc(&player->theoraInfo, player->setup);
    th_setup_free(player->setup);
    player->setup = nullptr;
    if (player->decoder == nullptr)
        return false;
    if (vorbis_synthesis_init(&player->dsp, &player->vorbisInfo) != 0)
        return false;
    player->dspReady = true;
    if (vorbis_block_init(&player->dsp, &player->block) != 0)
        return false;
    player->blockReady = true;
    QueuePages(player);
    return true;
}

void BlockDone(void* context)
{
    auto* player = static_cast<TheoraPlayer*>(context);
    player->finished.fetch_add(1);
    if (player->paused.load() == 0)
        player->submitWanted.store(1);
}

bool Start(bdVideoInstance* instance, TheoraPlayer* player)
{
    const th_info& info = player->theoraInfo;
    player->width = uint16_t(info.pic_width);
    player->height = uint16_t(info.pic_height);
    player->pictureX = int(info.pic_x);
    player->pictureY = int(info.pic_y);
    player->framesDecoded = 0;
    player->granule = 0;
    for (int i = 0; i < 2; ++i) {
        // Cleared: the texture handed out after the second decode has not been filled yet.
        player->textures[i] = player->display->createTexture(kTextureNames[i], player->width, player->height,
                                                             kVideoTextureCleared, nullptr);
        if (player->textures[i] == nullptr)
            return false;
    }
    player->fillIndex = 0;

    player->channels = player->vorbisInfo.channels;
    player->rate = int(player->vorbisInfo.rate);
    player->audioBlock = bdTheoraAudioBlockBytes(player->rate, player->channels, info.fps_numerator,
                                                 info.fps_denominator);
    player->submit = static_cast<uint8_t*>(AllocZeroed(player, size_t(player->audioBlock) * 2, kSubmitAlignment));
    if (player->submit == nullptr)
        return false;
    const TheoraAudioOps* audio = bdTheoraAudio();
    if (audio->acquireDevice() == 0)
        return false;
    player->deviceHeld = true;
    player->voice = audio->createVoice(player->channels, player->rate, kMaxFrequencyRatio, BlockDone, player);
    if (player->voice == nullptr)
        return false;

    player->audioRing = bkCreateStream(nullptr, &player->params);
    player->audioRingMemory = AllocZeroed(player, size_t(player->audioBlock) * kAudioRingBlocks, kRingAlignment);
    if (player->audioRing == nullptr || player->audioRingMemory == nullptr ||
        bkOpenMemoryStream(player->audioRing, player->audioRingMemory, player->audioBlock * kAudioRingBlocks) == 0)
        return false;
    player->staging = static_cast<uint8_t*>(AllocZeroed(player, player->audioBlock, kRingAlignment));
    if (player->staging == nullptr)
        return false;

    uint32_t block[5] = {player->width, player->height, 0, info.fps_numerator, 0};
    if (instance->callback != nullptr && instance->callback(kVideoEventHeaders, 0, block, instance->userValue) == 0)
        return false;
    // Silence leads the sound by the answered delay, in whole sample frames.
    const uint32_t frameBytes = uint32_t(player->channels) * 2;
    const uint64_t perMs = uint64_t(player->rate) * frameBytes / 1000;
    uint64_t lead = std::min<uint64_t>(player->audioBlock, perMs * block[4]);
    lead -= lead % frameBytes;
    player->stagingFill = uint32_t(lead);
    player->paused.store(0);
    return true;
}

void ClosePlayer(TheoraPlayer* player)
{
    if (player == nullptr)
        return;
    HookScope hooks(player);
    const TheoraAudioOps* audio = bdTheoraAudio();
    // The voice reads the submit buffer and calls back into the record: it goes first.
    if (player->voice != nullptr)
        audio->destroyVoice(player->voice);
    player->voice = nullptr;
    if (player->deviceHeld)
        audio->releaseDevice();
    player->deviceHeld = false;
    // Closing the reader cancels and waits out its queued reads.
    bkCloseStream(player->reader);
    bkFree(player->ringMemory, 1);
    if (player->theoraHeaders > 0)
        ogg_stream_clear(&player->theoraStream);
    if (player->decoder != nullptr)
        th_decode_free(player->decoder);
    if (player->setup != nullptr)
        th_setup_free(player->setup);
    if (player->theoraCommentReady)
        th_comment_clear(&player->theoraComment);
    if (player->theoraInfoReady)
        th_info_clear(&player->theoraInfo);
    if (player->vorbisHeaders > 0)
        ogg_stream_clear(&player->vorbisStream);
    if (player->blockReady)
        vorbis_block_clear(&player->block);
    if (player->dspReady)
        vorbis_dsp_clear(&player->dsp);
    if (player->vorbisCommentReady)
        vorbis_comment_clear(&player->vorbisComment);
    if (player->vorbisInfoReady)
        vorbis_info_clear(&player->vorbisInfo);
    if (player->syncReady)
        ogg_sync_clear(&player->sync);
    for (bdTexture* texture : player->textures) {
        if (texture != nullptr)
            player->display->releaseTexture(texture);
    }
    bkFree(player->staging, 1);
    bkCloseStream(player->audioRing);
    bkFree(player->audioRingMemory, 1);
    bkFree(player->submit, 1);
    player->~TheoraPlayer();
    bkFree(player, 1);
}

TheoraPlayer* OpenPlayer(bdVideoInstance* instance)
{
    const bdVideoDisplayPort* display = bdVideoDisplayPortFor("bdTheoraUpdate");
    if (display == nullptr)
        return nullptr;
    void* block = bkAlloc(sizeof(TheoraPlayer), nullptr, kAllocKindRaw, alignof(TheoraPlayer), __FILE__, __LINE__);
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, sizeof(TheoraPlayer));
    auto* player = new (block) TheoraPlayer();
    player->display = display;
    const uint32_t flags = instance->flags;
    player->kind = kKindAlways;
    if ((flags & (kVideoFlagInMemory | kVideoFlagTheoraRing)) != 0)
        player->kind |= kKindRing;
    if ((flags & kVideoFlagInMemory) != 0) {
        player->kind |= kKindInMemory;
        player->memoryNext = static_cast<const uint8_t*>(instance->memoryData);
        player->memoryLeft = instance->memoryData != nullptr ? instance->memorySize : 0;
    }

    char path[kPathBufferSize] = {};
    if ((player->kind & kKindRing) == 0) {
        const char* root = bkGetFileRoot();
        const int rootLength = bkStrLen(root);
        const bool whole = std::strchr(instance->fileName, ':') != nullptr ||
                           (rootLength > 0 && bkStrCmp(instance->fileName, root, rootLength) == 0);
        if (whole)
            bkStrCopyN(path, instance->fileName, kPathBufferSize);
        else if (bkSnprintf(path, kPathBufferSize, "%s%s", root != nullptr ? root : "", instance->fileName) < 0)
            path[0] = '\0';
        player->fileSize = path[0] != '\0' ? bkGetPackedFileSize(nullptr, path, kSizeOnSearchPaths, nullptr, nullptr)
                                           : 0;
        if (player->fileSize == 0 || player->fileSize == kPackedSizeBusy) {
            bkMessage("bdTheoraUpdate: %s is missing or empty\n", instance->fileName);
            ClosePlayer(player);
            return nullptr;
        }
    }

    CopyAllocationDescriptor(&player->params, instance->allocParams != nullptr
                                                  ? instance->allocParams
                                                  : &MemoryCategoryTable[kMemCategoryDefault]);
    player->params.category = kCategory;
    player->params.flags &= ~kAllocDelayed;
    // Filled and made current only for the codec calls of this player (HookScope): a record
    // left current would outlive the player that holds it.
    XiphAllocHookRecord* const previous = GetXiphAllocHooks();
    SetXiphAllocHooks(&player->hooks, HookAllocate, HookReallocate, HookFree, &player->params);
    SelectXiphAllocHooks(previous);

    const bool memory = (player->kind & kKindRing) != 0;
    uint32_t buffering[4] = {kReadBlockBytes, kReadBlocks, memory ? kRebufferBlocksMemory : kRebufferBlocksFile,
                             memory ? player->memoryLeft : player->fileSize};
    if (instance->callback != nullptr)
        instance->callback(kVideoEventBeforeOpen, 0, buffering, instance->userValue);
    player->blockSize = buffering[0];
    player->blockCount = buffering[1];
    player->rebufferCount = std::min(buffering[2], buffering[1]);
    if (player->blockSize == 0 || player->blockCount == 0 ||
        uint64_t(player->blockSize) * player->blockCount > kMaxRingBytes) {
        bkMessage("bdTheoraUpdate: a ring of %u blocks of %u bytes\n", player->blockCount, player->blockSize);
        ClosePlayer(player);
        return nullptr;
    }

    player->reader = bkCreateStream(nullptr, &player->params);
    bool opened = player->reader != nullptr;
    if (opened && memory) {
        const uint32_t ringBytes = player->blockSize * player->blockCount;
        player->ringMemory = bkAlloc(ringBytes, &player->params, kAllocKindRaw, kRingAlignment, __FILE__, __LINE__);
        opened = player->ringMemory != nullptr && bkOpenMemoryStream(player->reader, player->ringMemory, ringBytes) != 0;
    } else if (opened) {
        opened = bkOpenStream(player->reader, path, 0, player->fileSize, player->blockSize, player->blockCount,
                              player->blockCount - 1, player->blockCount, nullptr, kStreamFillAtOnce | kStreamExactEnd,
                              0, &player->params) != 0;
    }
    if (!opened) {
        bkMessage("bdTheoraUpdate: no reader for %s\n", memory ? "memory" : path);
        ClosePlayer(player);
        return nullptr;
    }
    player->flags |= kStalled;
    FeedMemory(player, kStartBytes);
    return player;
}

// The instance's player, or null when the instance is not busy with one of ours.
TheoraPlayer* PlayerOf(const bdVideoInstance* instance)
{
    if (!bdVideoIsBusy(instance) || instance->playerKind != kVideoPlayerTheora)
        return nullptr;
    return static_cast<TheoraPlayer*>(instance->player);
}

uint32_t RingFill(bkStream* ring)
{
    return uint32_t(ReadState(ring).fill);
}

void AudioPump(TheoraPlayer* player)
{
    const uint32_t frameBytes = uint32_t(player->channels) * 2;
    while ((player->flags & (kPumpSatisfied | kStalled | kAudioExhausted | kReaderStopped | kFailed)) == 0) {
        if (bkStreamHasSpace(player->audioRing, player->audioBlock) == 0) {
            // The ring is full: nothing more is decoded until the voice takes a block.
            player->flags |= kPumpSatisfied;
            break;
        }
        float** pcm = nullptr;
        const int samples = vorbis_synthesis_pcmout(&player->dsp, &pcm);
        if (samples > 0) {
            const int room = int((player->audioBlock - player->stagingFill) / frameBytes);
            const int count = std::min(samples, room);
            auto* out = reinterpret_cast<int16_t*>(player->staging + player->stagingFill);
            for (int i = 0; i < count; ++i) {
                for (int c = 0; c < player->channels; ++c) {
                    // Decoded samples are file input too: out-of-range and NaN ones are clamped.
                    float value = pcm[c][i] * 32767.0f;
                    value = value > -32768.0f ? value : -32768.0f;
                    value = value < 32767.0f ? value : 32767.0f;
                    *out++ = int16_t(value);
                }
            }
            vorbis_synthesis_read(&player->dsp, count);
            player->stagingFill += uint32_t(count) * frameBytes;
            if (player->audioBlock - player->stagingFill < frameBytes) {
                bkWriteStreamRing(player->audioRing, player->staging, player->audioBlock);
                player->stagingFill = 0;
                if ((player->flags & kVoiceStarted) != 0) {
                    player->flags |= kPumpSatisfied;
                } else if (RingFill(player->audioRing) >= player->audioBlock * kAudioBlocksQueued) {
                    player->flags |= kPumpSatisfied;
                    player->submitWanted.store(1);
                }
            }
            continue;
        }
        const int got = ogg_stream_packetout(&player->vorbisStream, &player->packet);
        if (got > 0) {
            player->packetBytes += uint64_t(player->packet.bytes);
            if (vorbis_synthesis(&player->block, &player->packet) == 0)
                vorbis_synthesis_blockin(&player->dsp, &player->block);
            continue;
        }
        if (got < 0)
            continue;
        if (Feed(player) > 0) {
            QueuePages(player);
            continue;
        }
        NothingFed(player, kAudioExhausted);
        if ((player->flags & kAudioExhausted) != 0) {
            if (player->stagingFill >= kTailBytes) {
                std::memset(player->staging + player->stagingFill, 0, player->audioBlock - player->stagingFill);
                bkWriteStreamRing(player->audioRing, player->staging, player->audioBlock);
            }
            player->stagingFill = 0;
            // Whatever is in the ring now is all there will be.
            player->submitWanted.store(1);
        }
        break;
    }
}

void VoiceFeed(bdVideoInstance* instance, TheoraPlayer* player)
{
    player->flags &= ~kPumpSatisfied;
    const bool started = (player->flags & kVoiceStarted) != 0;
    const TheoraAudioOps* audio = bdTheoraAudio();
    const float volume = float(instance->volume) / 255.0f * float(bdVideoGlobalVolume()) / 255.0f;
    const bool lastAudio = (player->flags & kAudioExhausted) != 0;
    // Cleared before submitting: a block that finishes meanwhile asks again.
    player->submitWanted.store(0);
    if (!started) {
        // Two blocks go first, or what there is once the sound has ended.
        const uint32_t first = std::min<uint32_t>(RingFill(player->audioRing) / player->audioBlock, kAudioBlocksQueued);
        if (first < kAudioBlocksQueued && !(lastAudio && first > 0))
            return;
        for (uint32_t i = 0; i < first; ++i)
            bkStreamRead(player->audioRing, player->submit + size_t(i) * player->audioBlock, player->audioBlock);
        audio->setVolume(player->voice, volume);
        audio->start(player->voice);
        player->flags |= kVoiceStarted;
        for (uint32_t i = 0; i < first; ++i) {
            const bool end = lastAudio && i + 1 == first && RingFill(player->audioRing) == 0;
            ++player->submitted;
            audio->submit(player->voice, player->submit + size_t(i) * player->audioBlock, player->audioBlock,
                          end ? kTheoraSubmitEndOfStream : 0);
        }
        player->submitIndex = int(first % kAudioBlocksQueued);
        return;
    }
    // A half of the submit buffer is free again once its block has finished. The count of
    // finished blocks decides, not the flag: two finishes between steps free both halves.
    bool any = false;
    while (player->submitted - player->finished.load() < uint32_t(kAudioBlocksQueued) &&
           RingFill(player->audioRing) >= player->audioBlock) {
        uint8_t* half = player->submit + size_t(player->submitIndex) * player->audioBlock;
        bkStreamRead(player->audioRing, half, player->audioBlock);
        const bool end = lastAudio && RingFill(player->audioRing) == 0;
        player->submitIndex ^= 1;
        ++player->submitted;
        audio->submit(player->voice, half, player->audioBlock, end ? kTheoraSubmitEndOfStream : 0);
        any = true;
    }
    if (any)
        audio->setVolume(player->voice, volume);
}

void VideoDecode(TheoraPlayer* player)
{
    while ((player->flags & (kFrameReady | kVideoExhausted | kStalled | kFailed | kReaderStopped)) == 0) {
        const int got = ogg_stream_packetout(&player->theoraStream, &player->packet);
        if (got > 0) {
            player->packetBytes += uint64_t(player->packet.bytes);
            ogg_int64_t granule = 0;
            if (th_decode_packetin(player->decoder, &player->packet, &granule) >= 0) {
                player->granule = granule;
                ++player->framesDecoded;
                player->flags |= kFrameReady;
            }
            continue;
        }
        if (got < 0)
            continue;
        if (Feed(player) > 0) {
            QueuePages(player);
            continue;
        }
        const uint32_t before = player->flags;
        NothingFed(player, kVideoExhausted);
        if (player->flags == before)
            break;
    }
}

// One step of the play: true while it continues.
bool Step(bdVideoInstance* instance, TheoraPlayer* player)
{
    const TheoraAudioOps* audio = bdTheoraAudio();
    if ((player->flags & kStalled) != 0) {
        const ReaderState state = ReadState(player->reader);
        if (!InputClosed(state) && state.fill < uint64_t(player->blockSize) * player->rebufferCount)
            return true;
        player->flags &= ~kStalled;
        if ((player->flags & kVoiceStarted) != 0 && player->paused.load() == 0)
            audio->start(player->voice);
    }
    AudioPump(player);
    VoiceFeed(instance, player);
    const double clock = double(audio->samplesPlayed(player->voice)) / double(player->rate);
    const bool audioLeft = !((player->flags & kAudioExhausted) != 0 && RingFill(player->audioRing) == 0 &&
                             player->finished.load() >= player->submitted);
    const double videoTime = th_granule_time(player->decoder, player->granule);
    if ((player->flags & kReaderStopped) == 0) {
        if (videoTime < clock || !audioLeft)
            VideoDecode(player);
        else
            player->flags |= kFrameReady;
    }
    const bool inputDone = (player->flags & (kAudioExhausted | kVideoExhausted)) == (kAudioExhausted | kVideoExhausted);
    if ((player->flags & kFailed) != 0 || ((inputDone || (player->flags & kReaderStopped) != 0) && !audioLeft)) {
        StopVoice(player);
        return false;
    }
    return true;
}

void ConvertPicture(TheoraPlayer* player)
{
    th_ycbcr_buffer buffer;
    if (th_decode_ycbcr_out(player->decoder, buffer) != 0)
        return;
    bdTexture* texture = player->textures[player->fillIndex];
    int width = 0;
    int height = 0;
    int pitch = 0;
    void* pixels = player->display->lockTexture(texture, &width, &height, &pitch);
    if (pixels == nullptr)
        return;
    TheoraPlane planes[3];
    for (int i = 0; i < 3; ++i)
        planes[i] = {buffer[i].width, buffer[i].height, buffer[i].stride, buffer[i].data};
    bdTheoraConvert(planes, player->pictureX, player->pictureY, std::min<int>(width, player->width),
                    std::min<int>(height, player->height), pixels, pitch);
    player->display->unlockTexture(texture);
    player->fillIndex ^= 1;
}

// Closes the player of an instance that ended or failed; the layer's close tells the owner.
void EndInstance(bdVideoInstance* instance, bool reopen)
{
    if (reopen) {
        bdTheoraClose(instance);
        instance->player = nullptr;
        instance->state = kVideoStateOpenTheora;
    } else {
        // A record outside the layer's table (the blocking play's own) is closed here.
        if (bdVideoClose(instance) == 0)
            bdTheoraClose(instance);
        instance->player = nullptr;
        instance->state = kVideoStateFree;
    }
}

} // namespace

uint32_t bdTheoraAudioBlockBytes(int rate, int channels, uint32_t fpsNumerator, uint32_t fpsDenominator)
{
    if (rate <= 0 || channels <= 0 || fpsDenominator == 0 || fpsNumerator < fpsDenominator)
        return 0;
    const uint64_t wholeFps = fpsNumerator / fpsDenominator;
    const uint64_t bytes = uint64_t(rate) * 2 * uint64_t(channels) / wholeFps * 4;
    return uint32_t((bytes + kAudioRounding - 1) / kAudioRounding * kAudioRounding);
}

int bdTheoraUpdate(bdVideoInstance* instance)
{
    if (instance == nullptr)
        return 1;
    bkScopedLock guard(bdVideoLock());
    switch (instance->state) {
    case kVideoStateFree:
        break;
    case kVideoStateOpenTheora:
        instance->playerKind = kVideoPlayerTheora;
        --instance->reopenBudget;
        if (instance->reopenBudget > 0) {
            instance->player = OpenPlayer(instance);
            instance->state = instance->player != nullptr ? kVideoStateBuffering : kVideoStateFree;
        } else {
            if (instance->callback != nullptr)
                instance->callback(kVideoEventReopenSpent, 0, nullptr, instance->userValue);
            instance->state = kVideoStateFree;
        }
        break;
    case kVideoStateBuffering: {
        const int buffered = bdVideoCheckBuffered(instance);
        if (buffered == 0) {
            instance->state = kVideoStatePlaying;
            if ((instance->flags & kVideoFlagPauseWhenBuffered) != 0)
                instance->state = bdTheoraPause(instance, 1);
        } else if (buffered < 0) {
            EndInstance(instance, false);
        }
        break;
    }
    case kVideoStatePaused:
    case kVideoStateLast:
        break;
    default:
        if (bdVideoDecode(instance) == -1)
            EndInstance(instance, (instance->flags & kVideoFlagLoop) != 0);
        break;
    }
    return 1;
}

int bdVideoCheckBuffered(bdVideoInstance* instance)
{
    TheoraPlayer* player = PlayerOf(instance);
    if (player == nullptr)
        return -1;
    HookScope hooks(player);
    const ReaderState state = ReadState(player->reader);
    if (state.failed)
        return -1;
    const bool ring = (player->kind & kKindRing) != 0;
    // A ring smaller than the start amount counts as buffered when full; a video that ends
    // sooner (all of it in memory, or its writer done) once it is all there.
    const uint64_t wanted = std::min<uint64_t>(kStartBytes, state.ringSize);
    if (state.fill < wanted && !state.ended && (ring || state.fill < player->fileSize))
        return 1;
    if (!ReadHeaders(player) || !Start(instance, player))
        return -1;
    return 0;
}

int bdVideoDecode(bdVideoInstance* instance)
{
    TheoraPlayer* player = PlayerOf(instance);
    if (player == nullptr)
        return -1;
    HookScope hooks(player);
    const bool continues = Step(instance, player);
    if (player->decodedOnce && continues && player->framesDecoded > 0)
        ConvertPicture(player);
    player->decodedOnce = true;
    player->flags &= ~kFrameReady;
    instance->frameCount = player->framesDecoded;
    return continues ? 0 : -1;
}

int bdVideoReadStream(void* handle, const void* data, uint32_t bytes)
{
    auto* player = static_cast<TheoraPlayer*>(handle);
    if (player == nullptr || player->reader == nullptr || (player->kind & kKindRing) == 0)
        return 0;
    if (bytes == 0) {
        CloseWriting(player->reader);
        return 1;
    }
    if (data == nullptr || bkStreamHasSpace(player->reader, bytes) == 0)
        return 0;
    return bkWriteStreamRing(player->reader, data, bytes) == bytes ? 1 : 0;
}

int32_t bdTheoraPause(bdVideoInstance* instance, int pause)
{
    TheoraPlayer* player = PlayerOf(instance);
    if (player == nullptr)
        return instance != nullptr ? instance->state : kVideoStateFree;
    if (pause != 0) {
        if (instance->state != kVideoStatePlaying)
            return instance->state;
        player->paused.store(1);
        StopVoice(player);
        return kVideoStatePaused;
    }
    if (instance->state != kVideoStatePaused)
        return instance->state;
    if (player->voice != nullptr && (player->flags & kVoiceStarted) != 0)
        bdTheoraAudio()->start(player->voice);
    player->paused.store(0);
    return kVideoStatePlaying;
}

bdTexture* bdTheoraGetTexture(bdVideoInstance* instance)
{
    TheoraPlayer* player = PlayerOf(instance);
    if (player == nullptr || player->framesDecoded == 0)
        return nullptr;
    return player->textures[player->fillIndex];
}

void bdTheoraClose(bdVideoInstance* instance)
{
    if (instance == nullptr || instance->playerKind != kVideoPlayerTheora)
        return;
    ClosePlayer(static_cast<TheoraPlayer*>(instance->player));
    instance->player = nullptr;
}

namespace {

// The buffer poll of the blocking play: ends on quit, and keeps the window answering.
int WaitBuffered(bdVideoInstance* instance)
{
    for (;;) {
        const int buffered = bdVideoCheckBuffered(instance);
        if (buffered != 1)
            return buffered;
        bPumpMessages();
        if (bGetQuitFlag() != 0)
            return -1;
        bSleep(1);
    }
}

int PlayOnce(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int volume)
{
    const bdVideoDisplayPort* display = bdVideoDisplayPortFor("bdTheoraPlayStream");
    if (display == nullptr)
        return kVideoPlayFailed;
    display->resetView();
    bdVideoClearPendingViewEffect();
    display->refreshCamera();
    bdVideoInstance instance{};
    instance.playerKind = kVideoPlayerTheora;
    instance.state = kVideoStateBuffering;
    instance.flags = flags;
    instance.callback = callback;
    instance.userValue = user;
    instance.volume = volume;
    instance.reopenBudget = kVideoReopenBudget;
    bkStrCopyN(instance.fileName, name, kVideoNameChars);
    instance.player = OpenPlayer(&instance);
    if (instance.player == nullptr)
        return kVideoPlayFailed;
    int result = kVideoPlayFailed;
    if (WaitBuffered(&instance) == 0) {
        instance.state = kVideoStatePlaying;
        result = kVideoPlayPlayed;
        while (bGetQuitFlag() == 0) {
            const int decoded = bdVideoDecode(&instance);
            if ((flags & kVideoFlagNoInputUpdate) == 0)
                biUpdate(kInputStep);
            if (display->beginFrame() != 0) {
                bdTexture* texture = bdTheoraGetTexture(&instance);
                if (texture != nullptr)
                    display->drawFullScreen(texture, 1.0f, 1.0f);
                display->endFrame();
            }
            bkUpdate(kUpdateVideoOpen);
            display->present(kOpaqueAlpha);
            if (callback != nullptr) {
                TheoraPlayer* player = static_cast<TheoraPlayer*>(instance.player);
                int size[2] = {player->width, player->height};
                if (callback(kVideoPlayEventFrame, player->framesDecoded, size, user) != 0) {
                    result = kVideoPlayStopped;
                    break;
                }
            }
            if (decoded == -1)
                break;
        }
    }
    bdTheoraClose(&instance);
    return result;
}

} // namespace

int bdTheoraPlayStream(const char* name, uint32_t flags, bdVideoCallback callback, uintptr_t user, int volume,
                       int, bdSubtitlePlayer*)
{
    if (name == nullptr)
        return kVideoPlayFailed;
    int result = PlayOnce(name, flags, callback, user, volume);
    // A looping play starts again after each whole play; the callback's stop, a failure or
    // quitting ends it.
    while ((flags & kVideoFlagLoop) != 0 && result == kVideoPlayPlayed && bGetQuitFlag() == 0)
        result = PlayOnce(name, flags, callback, user, volume);
    return result;
}
