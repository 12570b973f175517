#include "media/sound/audio_streams.h"

#include "maths/scalar.h"
#include "media/sound/sound_device.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/load_queue.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/stream_reader.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kLoadEventPrefix[] = "_audioStreamLoad";
constexpr char kPackageSuffix[] = ".pc";
constexpr int kPathSize = 260;
constexpr int kSilentMillibels = -10000;
// Decoded bytes per encoded byte of a block: 28 samples of 2 bytes from 16 bytes.
constexpr uint32_t kDecodedPerBlock = 56;
constexpr uint32_t kFormatExtraBytes = 18;
constexpr int kMaxPendingStops = 2;

AudioStreamSlot g_slots[kStreamSlotCount];
int g_playing = 0;
uint32_t g_eventCounter = 0;
int g_ringSize = kDefaultRingBufferSize;
int g_ringThreshold = kDefaultRingBufferThreshold;
// Stops asked for while a stop of the same stream ran; carried out when it returns.
bsAudioStream* g_pendingStops[kMaxPendingStops] = {};
int g_stopDepth = 0;

uint32_t HalfBytes(const AudioStreamSlot* slot, int buffer)
{
    return slot->blockBytes * kDecodedPerBlock / kAdpcmFrameBytes * slot->owner->bufferChannels[buffer];
}

int StreamLevelMillibels(int volume)
{
    if (volume < 0)
        volume = 0;
    if (volume > 255)
        volume = 255;
    return bsLevelMillibels(volume * bsGetStreamMasterLevel() / 255);
}

int SlotIndex(const AudioStreamSlot* slot)
{
    return int(slot - g_slots);
}

void ReleaseBuffers(AudioStreamSlot* slot)
{
    for (IDirectSoundBuffer*& buffer : slot->buffers) {
        if (buffer == nullptr)
            continue;
        buffer->Stop();
        buffer->Release();
        buffer = nullptr;
    }
}

void PlayBuffers(AudioStreamSlot* slot)
{
    for (IDirectSoundBuffer* buffer : slot->buffers) {
        if (buffer != nullptr)
            buffer->Play(0, 0, DSBPLAY_LOOPING);
    }
}

void StopBuffers(AudioStreamSlot* slot)
{
    for (IDirectSoundBuffer* buffer : slot->buffers) {
        if (buffer != nullptr)
            buffer->Stop();
    }
}

// Removes the slot's load event; an answer already posted to it gives back its file.
void DeleteLoadEvent(AudioStreamSlot* slot)
{
    if (slot->loadEvent[0] == '\0')
        return;
    bkMarkQueuedLoadsByEvent(slot->loadEvent);
    if (slot->loadClient != nullptr) {
        EventPayload payload{};
        while (bkGetQueuedEvent(slot->loadClient, nullptr, &payload) != 0)
            bkCloseFile(bkReadLoadCompletion(&payload).file);
        bkRemoveEventClient(&slot->loadClient);
    }
    bkDeleteEvent(slot->loadEvent);
    slot->loadEvent[0] = '\0';
}

// Closes the reader; memory the record did not supply goes with it.
void CloseReader(AudioStreamSlot* slot)
{
    if (slot->reader == nullptr)
        return;
    bkCloseStream(slot->reader);
    slot->reader = nullptr;
    bsAudioStream* stream = slot->owner;
    if (stream != nullptr && (stream->flags & kStreamRecordCallerRing) == 0)
        stream->ringMemory = nullptr;
}

void ClearSlot(AudioStreamSlot* slot)
{
    bsAudioStream* stream = slot->owner;
    if (stream != nullptr && stream->slot == slot)
        stream->slot = nullptr;
    std::memset(static_cast<void*>(slot), 0, sizeof *slot);
}

// A slot that never started (no file, or a failed start) goes back free; its player hears of
// it through event 1 so it does not wait for the stream for ever.
void FreeUnstarted(AudioStreamSlot* slot)
{
    bsAudioStream* stream = slot->owner;
    const bsAudioStreamCallback callback = slot->callback != nullptr ? slot->callback : slot->start.callback;
    const uintptr_t userData = slot->callback != nullptr ? slot->userData : slot->start.userData;
    DeleteLoadEvent(slot);
    CloseReader(slot);
    ReleaseBuffers(slot);
    ClearSlot(slot);
    if (callback != nullptr && stream != nullptr)
        callback(stream, kStreamEventStopped, nullptr, userData);
}

// The package file's path: the file root, unless the package's name already carries it or a
// drive, then the name and ".pc".
bool BuildPath(const bsAudioStream* stream, char* path)
{
    path[0] = '\0';
    if (stream->package == nullptr)
        return false;
    const char* name = stream->package->name;
    const char* root = bkGetFileRoot();
    const int rootLength = root != nullptr ? bkStrLen(root) : 0;
    const bool absolute = (name[0] != '\0' && name[1] == ':') || name[0] == '\\' || name[0] == '/' ||
                          (rootLength > 0 && bkStrCmp(name, root, rootLength) == 0);
    const int written = bkSnprintf(path, kPathSize, "%s%s%s", absolute || root == nullptr ? "" : root, name,
                                   kPackageSuffix);
    return written > 0 && written < kPathSize;
}

bool ReaderHolds(bkStream* reader, uint64_t bytes, bool* whole, bool* failed)
{
    bkScopedLock guard(&reader->lock);
    *failed = (reader->flags & kStreamFailed) != 0;
    *whole = (reader->flags & kStreamEnded) != 0 && reader->inFlight == 0 && reader->fill > 0;
    return reader->fill >= bytes;
}

bool Validate(const bsAudioStream& s, uint32_t nameHash, const Package* package, uint32_t dataAt, uint32_t size)
{
    auto refuse = [nameHash](const char* why) {
        bkMessage("bsFixupAudioStream: %08x refused: %s\n", nameHash, why);
        return false;
    };
    if (s.buffers == 0 || s.buffers > kStreamMaxBuffers)
        return refuse("buffer count outside 1..8");
    if (s.channels == 0 || s.channels > kStreamMaxChannels)
        return refuse("channel count outside 1..8");
    for (int b = 0; b < s.buffers; ++b) {
        if (s.bufferChannels[b] == 0 || uint32_t(s.firstChannel[b]) + s.bufferChannels[b] > s.channels)
            return refuse("a channel group lies outside the channels");
    }
    if (s.bits != 16)
        return refuse("streams decode to 16-bit samples");
    if (dataAt + 4 > size)
        return refuse("the tables run past the record");
    if (s.rate == 0 || s.lengthSamples == 0 || s.totalSamples == 0 || s.chunks == 0 || !(s.loopMs > 0.0f))
        return refuse("a rate or length of 0");
    // The device takes no other rate: a buffer of a rate beyond it fails or brings the device
    // down when it plays.
    if (s.rate < DSBFREQUENCY_MIN || s.rate > DSBFREQUENCY_MAX)
        return refuse("a rate outside the device's 100..200000 Hz");
    if (!std::isfinite(s.loopMs))
        return refuse("a loop length that is not finite");
    const uint64_t streamBytes = uint64_t(bsStreamBlockBytes(s.channels)) * s.channels * s.chunks;
    if (package != nullptr && package->fileSize != 0 && s.dataOffset + streamBytes > package->fileSize)
        return refuse("the stream runs past its package file");
    return true;
}

// A slot that has not started yet holds its player only in the start arguments.
void Notify(AudioStreamSlot* slot, int event, const void* data)
{
    if (slot->callback != nullptr)
        slot->callback(slot->owner, event, data, slot->userData);
    else if (slot->start.callback != nullptr)
        slot->start.callback(slot->owner, event, data, slot->start.userData);
}

void StopSlot(AudioStreamSlot* slot)
{
    bsAudioStream* stream = slot->owner;
    const bool started = slot->state != kStreamFree && slot->state != kStreamWaitingForFile;
    slot->number = kStreamStoppingNumber;
    slot->flags |= kStreamSlotStopping;
    stream->savedPosition = uint32_t(bsGetAudioStreamPosition(stream));
    ReleaseBuffers(slot);
    CloseReader(slot);
    // Only started streams were counted; the count drops before the callback so that the
    // player may start another stream from it.
    if (started && g_playing > 0)
        --g_playing;
    Notify(slot, kStreamEventStopped, nullptr);
    DeleteLoadEvent(slot);
    ClearSlot(slot);
}

} // namespace

uint32_t bsStreamBlockBytes(uint32_t channels)
{
    return channels < kStreamNarrowBlockChannels ? kStreamBlockBytes : kStreamNarrowBlockBytes;
}

bkResource* bsFixupAudioStream(Package* package, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kStreamRecordTables) {
        bkMessage("bsFixupAudioStream: %08x has %u bytes, fewer than a stream record\n", nameHash, dataSize);
        return nullptr;
    }
    bsAudioStream probe{};
    probe.record = bytes;
    probe.recordSize = dataSize;
    probe.package = package;
    probe.loopMs = bkReadF32(bytes, kStreamRecordLoopMs);
    probe.lengthSamples = bkReadU32(bytes, kStreamRecordLengthSamples);
    probe.totalSamples = bkReadU32(bytes, kStreamRecordTotalSamples);
    probe.rate = bkReadU32(bytes, kStreamRecordRate);
    probe.flags = bkReadU32(bytes, kStreamRecordFlags) & ~kStreamRecordCallerRing;
    probe.firstCount = bkReadU16(bytes, kStreamRecordFirstCount);
    probe.markerCount = bkReadU16(bytes, kStreamRecordMarkerCount);
    probe.chunks = bkReadU16(bytes, kStreamRecordChunks);
    probe.buffers = bytes[kStreamRecordBuffers];
    probe.bits = bytes[kStreamRecordBits];
    for (int b = 0; b < kStreamMaxBuffers; ++b) {
        probe.bufferChannels[b] = bytes[kStreamRecordBufferChannels + size_t(b)];
        probe.firstChannel[b] = bytes[kStreamRecordFirstChannel + size_t(b)];
    }
    probe.channels = bkReadU32(bytes, kStreamRecordChannels);
    probe.markerBytes = (probe.flags & kStreamRecordWideMarkers) != 0 ? kStreamWideMarkerBytes : kStreamMarkerBytes;
    const uint32_t markersAt = uint32_t(kStreamRecordTables) + uint32_t(probe.firstCount) * kStreamFirstEntryBytes;
    const uint32_t tablesEnd = markersAt + uint32_t(probe.markerCount) * probe.markerBytes;
    const uint32_t dataAt = (tablesEnd + 7u) & ~7u;
    if (dataAt + 4 <= dataSize) {
        const uint64_t base = package != nullptr ? bkPackageSectionDataBase(package->header) : 0;
        probe.dataOffset = base + bkReadU32(bytes, dataAt);
    }
    if (!Validate(probe, nameHash, package, dataAt, dataSize))
        return nullptr;
    probe.firstTable = bytes + kStreamRecordTables;
    probe.markers = bytes + markersAt;

    auto* stream = reinterpret_cast<bsAudioStream*>(bkAllocateResource(sizeof(bsAudioStream)));
    if (stream == nullptr) {
        bkMessage("bsFixupAudioStream: no memory for %08x\n", nameHash);
        return nullptr;
    }
    const bkResource header = stream->header;
    *stream = probe;
    stream->header = header;
    stream->header.typeIndex = kResourceASTR;
    stream->header.nameHash = nameHash;
    return &stream->header;
}

int bsReleaseAudioStream(bkResource* resource)
{
    auto* stream = reinterpret_cast<bsAudioStream*>(resource);
    if (stream == nullptr)
        return 1;
    bsStopAudioStream(stream);
    bsFreeStreamBuffer(stream);
    return 1;
}

void bsInstallAudioStreamType()
{
    bkSetResourceFixup(kResourceASTR, bsFixupAudioStream);
    bkSetResourceRelease(kResourceASTR, bsReleaseAudioStream);
}

void bsRemoveAudioStreamType()
{
    bkSetResourceFixup(kResourceASTR, nullptr);
    bkSetResourceRelease(kResourceASTR, nullptr);
}

bsAudioStream* bsFindAudioStream(uint32_t nameHash)
{
    return reinterpret_cast<bsAudioStream*>(bkFindResource(nameHash, kResourceASTR, 0));
}

int bsInitStreams()
{
    std::memset(static_cast<void*>(g_slots), 0, sizeof g_slots);
    g_playing = 0;
    std::memset(g_pendingStops, 0, sizeof g_pendingStops);
    g_stopDepth = 0;
    return 1;
}

void bsShutdownStreams()
{
    for (AudioStreamSlot& slot : g_slots) {
        if (slot.owner == nullptr)
            continue;
        // At shutdown the players may already be gone: nobody is told.
        slot.callback = nullptr;
        slot.start.callback = nullptr;
        bsStopAudioStream(slot.owner);
    }
}

void bsSetStreamRingSettings(int ringBufferSize, int ringBufferThreshold)
{
    g_ringSize = ringBufferSize > 0 ? ringBufferSize : kDefaultRingBufferSize;
    g_ringThreshold = ringBufferThreshold > 0 ? ringBufferThreshold : kDefaultRingBufferThreshold;
}

int bsGetStreamRingBufferSize()
{
    return g_ringSize;
}

int bsGetStreamRingBufferThreshold()
{
    return g_ringThreshold;
}

int bsPlayAudioStream(bsAudioStream* stream, uint32_t flags, int volume, int pan, int frequency,
                      bsAudioStreamCallback callback, uintptr_t userData, uint32_t startPosition,
                      const AllocParams* params)
{
    if (bsGetGate() == 0 || stream == nullptr)
        return 0;
    // Clear whatever the record plays; a stop already running finishes on its own.
    if (stream->slot != nullptr && (stream->slot->flags & kStreamSlotStopping) == 0)
        bsStopAudioStream(stream);
    if (g_playing >= kStreamSlotCount) {
        bkMessage("bsPlayAudioStream: The maximum number of streams are already playing\n");
        return 0;
    }
    AudioStreamSlot* slot = nullptr;
    for (AudioStreamSlot& candidate : g_slots) {
        if (candidate.owner == nullptr) {
            slot = &candidate;
            break;
        }
    }
    if (slot == nullptr)
        return 0;
    std::memset(static_cast<void*>(slot), 0, sizeof *slot);
    // Only the record's loop and start-paused bits become slot flags: its other bits would
    // read as paused, buffering or stopping.
    constexpr uint32_t kFromRecord = kStreamRecordLoop | kStreamRecordStartPaused;
    slot->flags = (stream->flags & kFromRecord) ^ (flags & kStreamSlotLoop) ^ (flags & kStreamSlotStartPaused);
    slot->number = SlotIndex(slot) + 1;
    if (stream->package != nullptr) {
        bkSnprintf(slot->loadEvent, sizeof slot->loadEvent, "%s0x%x", kLoadEventPrefix, g_eventCounter++);
        if (bkRegisterEvent(slot->loadEvent) != 0)
            slot->loadClient = bkAddEventQueue(slot->loadEvent, 1, 0, 1);
        if (slot->loadClient == nullptr || !BuildPath(stream, slot->path) ||
            bkQueueFileOpen(slot->path, slot->loadEvent, 0, 0, 0) == 0) {
            DeleteLoadEvent(slot);
            std::memset(static_cast<void*>(slot), 0, sizeof *slot);
            return 0;
        }
    }
    slot->start = {flags, volume, pan, frequency, callback, userData, startPosition, params};
    slot->owner = stream;
    slot->state = kStreamWaitingForFile;
    stream->slot = slot;
    if ((stream->flags & kStreamRecordStartAtOnce) != 0 && bsStartAudioStream(slot) == 0) {
        DeleteLoadEvent(slot);
        CloseReader(slot);
        ReleaseBuffers(slot);
        ClearSlot(slot);
        return 0;
    }
    return 1;
}

int bsStartAudioStream(AudioStreamSlot* slot)
{
    if (slot == nullptr || slot->owner == nullptr || bsDeviceReady() == 0 || bsGetDirectSound() == nullptr)
        return 0;
    bsAudioStream* stream = slot->owner;
    const AudioStreamStartArgs& args = slot->start;
    slot->flags = (slot->flags & ~kStreamSlotResume) | (args.flags & kStreamSlotResume);

    slot->reader = bkCreateStream(nullptr, args.params);
    if (slot->reader == nullptr) {
        bkMessage("Stream unable to create ringbuffer - bailing out\n");
        DeleteLoadEvent(slot);
        return 0;
    }
    bkSetStreamChannel(slot->reader, slot->number == 1 ? kChannelAudio1 : kChannelAudio2);

    slot->blockBytes = bsStreamBlockBytes(stream->channels);
    slot->chunkBytes = slot->blockBytes * stream->channels;
    slot->streamBytes = uint64_t(slot->chunkBytes) * stream->chunks;

    IDirectSound8* device = bsGetDirectSound();
    for (int b = 0; b < stream->buffers; ++b) {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = stream->bufferChannels[b];
        format.nSamplesPerSec = stream->rate;
        format.wBitsPerSample = stream->bits;
        format.nBlockAlign = WORD(stream->bits * format.nChannels / 8);
        format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
        format.cbSize = kFormatExtraBytes;
        DSBUFFERDESC description{};
        description.dwSize = sizeof description;
        description.dwFlags = kStreamBufferCaps;
        description.dwBufferBytes = HalfBytes(slot, b) * 2;
        description.lpwfxFormat = &format;
        HRESULT result = device->CreateSoundBuffer(&description, &slot->buffers[b], nullptr);
        if (FAILED(result)) {
            bkMessage("bsStartAudioStream: Could not create stream buffer '%s'\n", bsErrorText(result));
            slot->buffers[b] = nullptr;
            ReleaseBuffers(slot);
            CloseReader(slot);
            return 0;
        }
    }
    for (int b = 0; b < stream->buffers; ++b) {
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0;
        DWORD secondBytes = 0;
        HRESULT result = slot->buffers[b]->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, DSBLOCK_ENTIREBUFFER);
        if (SUCCEEDED(result)) {
            std::memset(first, 0, firstBytes);
            if (second != nullptr)
                std::memset(second, 0, secondBytes);
            result = slot->buffers[b]->Unlock(first, firstBytes, second, secondBytes);
        }
        if (FAILED(result)) {
            bkMessage("bsStartAudioStream: Could not lock stream buffer '%s'\n", bsErrorText(result));
            ReleaseBuffers(slot);
            CloseReader(slot);
            return 0;
        }
    }

    slot->ringChunk = 0;
    const uint64_t ringBytes = uint64_t(slot->chunkBytes) * uint32_t(g_ringSize);
    const bool ownRing = (stream->flags & kStreamRecordCallerRing) == 0 || stream->ringMemory == nullptr;
    if (ownRing) {
        stream->flags &= ~kStreamRecordCallerRing;
        stream->ringMemory = bkAlloc(size_t(ringBytes), args.params, kAllocKindRaw, kStreamReadAlignment, __FILE__,
                                     __LINE__);
        if (stream->ringMemory == nullptr) {
            bkMessage("bsStartAudioStream: no memory for a ring of %u bytes\n", uint32_t(ringBytes));
            ReleaseBuffers(slot);
            CloseReader(slot);
            DeleteLoadEvent(slot);
            return 0;
        }
    }
    std::memset(stream->ringMemory, 0, size_t(ringBytes));

    slot->fillHalf = 0;
    // Whatever the caller asks for, the buffers get a frequency the device takes.
    slot->frequency = args.frequency != 0 ? std::clamp(args.frequency, int(DSBFREQUENCY_MIN), int(DSBFREQUENCY_MAX))
                                          : int(stream->rate);
    slot->callback = args.callback;
    slot->userData = args.userData;
    const bool startPaused = (args.flags & kStreamSlotStartPaused) != 0;
    for (int b = 0; b < stream->buffers; ++b) {
        slot->volume[b] = args.volume;
        slot->pan[b] = args.pan;
        slot->buffers[b]->SetVolume(startPaused ? kSilentMillibels : StreamLevelMillibels(args.volume));
        slot->buffers[b]->SetPan(bsPanMillibels(args.pan));
        slot->buffers[b]->SetFrequency(DWORD(slot->frequency));
    }
    for (bsAdpcmHistory& history : slot->history)
        history = bsAdpcmHistory{};

    const uint32_t position = (slot->flags & kStreamSlotResume) != 0 ? stream->savedPosition : args.startPosition;
    int aligned = 0;
    int chunk = bsStreamPositionToChunk(stream, int(position > 0x7FFFFFFFu ? 0x7FFFFFFFu : position), &aligned);
    if (chunk >= stream->chunks) {
        chunk = stream->chunks - 1;
        aligned = chunk * int(slot->blockBytes / kAdpcmFrameBytes * kAdpcmFrameSamples);
    }
    if (slot->path[0] == '\0')
        BuildPath(stream, slot->path);
    const uint32_t readerFlags = ((slot->flags & kStreamSlotLoop) != 0 ? kStreamLoop : 0) | kStreamFillAtOnce;
    if (bkOpenStream(slot->reader, slot->path, stream->dataOffset, int64_t(slot->streamBytes), slot->chunkBytes,
                     uint32_t(g_ringSize), uint32_t(g_ringThreshold), uint32_t(g_ringSize), stream->ringMemory,
                     readerFlags, uint32_t(chunk), args.params) == 0) {
        ReleaseBuffers(slot);
        CloseReader(slot);
        if (ownRing) {
            bkFree(stream->ringMemory, 1);
            stream->ringMemory = nullptr;
        }
        DeleteLoadEvent(slot);
        return 0;
    }
    if (ownRing) {
        // The reader frees memory that is the layer's own when it closes.
        bkScopedLock guard(&slot->reader->lock);
        slot->reader->flags &= ~kStreamCallerRing;
    }

    slot->flags |= kStreamSlotBuffering;
    slot->state = kStreamBuffering;
    slot->playhead = float(aligned) * stream->loopMs / float(stream->lengthSamples);
    slot->previousPlayhead = slot->playhead;
    slot->elapsed = 0.0f;
    slot->startTicks = 0;
    slot->lastUpdateTicks = 0;
    slot->pauseTicks = 0;
    slot->nextMarker = 0;
    ++g_playing;
    return 1;
}

void bsUpdateStreams()
{
    if (bsGetGate() == 0)
        return;
    for (AudioStreamSlot& slot : g_slots) {
        if (slot.state == kStreamFree)
            continue;
        if (slot.state == kStreamWaitingForFile) {
            EventPayload payload{};
            if (slot.loadClient == nullptr || bkGetQueuedEvent(slot.loadClient, nullptr, &payload) == 0)
                continue;
            const LoadCompletion answer = bkReadLoadCompletion(&payload);
            if (answer.code != kLoadDone) {
                FreeUnstarted(&slot);
                return;
            }
            slot.loaderWord = reinterpret_cast<uintptr_t>(answer.file);
            // The reader opens the file itself: the opener's handle would only be lost.
            bkCloseFile(answer.file);
            if (bsStartAudioStream(&slot) == 0) {
                FreeUnstarted(&slot);
                return;
            }
            continue;
        }
        bsServiceAudioStream(&slot);
    }
}

void bsServiceAudioStream(AudioStreamSlot* slot)
{
    if (slot == nullptr || (slot->state != kStreamPlaying && slot->state != kStreamBuffering))
        return;
    bsAudioStream* stream = slot->owner;
    if ((slot->flags & kStreamSlotBuffering) != 0) {
        bool whole = false;
        bool failed = false;
        const bool ready = ReaderHolds(slot->reader, uint64_t(slot->chunkBytes) * 2, &whole, &failed);
        if (failed && !ready) {
            bkMessage("bsServiceAudioStream: %s could not be read\n", slot->path);
            bsStopAudioStream(stream);
            return;
        }
        if (!ready && !whole)
            return;
        slot->flags &= ~kStreamSlotBuffering;
        slot->state = kStreamPlaying;
        for (int b = 0; b < stream->buffers; ++b)
            slot->buffers[b]->SetVolume(StreamLevelMillibels(slot->volume[b]));
        bsRefillAudioStream(slot);
        if (slot->owner != stream)
            return;
        const uint64_t now = bGetTicks();
        if ((slot->flags & kStreamSlotStartPaused) != 0) {
            slot->state = kStreamPaused;
            slot->flags |= kStreamSlotPaused;
            slot->pauseTicks = now;
            slot->startTicks = now;
            slot->lastUpdateTicks = now;
            Notify(slot, kStreamEventReady, nullptr);
        } else {
            slot->state = kStreamPlaying;
            slot->startTicks = now;
            slot->lastUpdateTicks = now;
            slot->elapsed = 0.0f;
            PlayBuffers(slot);
        }
    } else {
        const uint32_t half = HalfBytes(slot, 0);
        const uint32_t playing = uint32_t(slot->fillHalf ^ 1);
        DWORD play = 0;
        DWORD write = 0;
        if (SUCCEEDED(slot->buffers[0]->GetCurrentPosition(&play, &write)) && play >= playing * half &&
            play <= playing * half + half - 1)
            bsRefillAudioStream(slot);
    }
    if (slot->owner == stream)
        bsAdvanceAudioStream(slot);
}

int bsRefillAudioStream(AudioStreamSlot* slot)
{
    if (slot == nullptr || slot->reader == nullptr)
        return 0;
    bool whole = false;
    bool failed = false;
    if (!ReaderHolds(slot->reader, slot->chunkBytes, &whole, &failed))
        return 0;
    bsAudioStream* stream = slot->owner;
    uint32_t bytes = slot->chunkBytes;
    const auto* chunk = static_cast<const uint8_t*>(bkStreamReadPointer(slot->reader, &bytes));
    if (chunk == nullptr || bytes < slot->chunkBytes) {
        bkStreamEndRead(slot->reader);
        return 0;
    }
    for (int b = 0; b < stream->buffers; ++b) {
        const uint32_t half = HalfBytes(slot, b);
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0;
        DWORD secondBytes = 0;
        HRESULT result = slot->buffers[b]->Lock(DWORD(slot->fillHalf) * half, half, &first, &firstBytes, &second,
                                                &secondBytes, 0);
        if (SUCCEEDED(result)) {
            const int channels = stream->bufferChannels[b];
            // A lock shorter than the half (never for our own buffers) decodes nothing.
            if (firstBytes >= half) {
                for (int j = 0; j < channels; ++j) {
                    const int channel = stream->firstChannel[b] + j;
                    bsDecodeStreamAdpcm(slot, chunk + size_t(channel) * slot->blockBytes,
                                        static_cast<int16_t*>(first) + j, slot->blockBytes, channels, channel);
                }
            }
            result = slot->buffers[b]->Unlock(first, firstBytes, second, secondBytes);
        }
        if (FAILED(result)) {
            bkMessage("bsRefillAudioStream: stream buffer lock failed '%s'\n", bsErrorText(result));
            bkStreamEndRead(slot->reader);
            bsStopAudioStream(stream);
            return 0;
        }
    }
    bkStreamRead(slot->reader, nullptr, slot->chunkBytes);
    bkStreamEndRead(slot->reader);
    slot->ringChunk = (slot->ringChunk + 1) % stream->chunks;
    slot->fillHalf ^= 1;
    return 1;
}

uint32_t bsDecodeStreamAdpcm(AudioStreamSlot* slot, const uint8_t* source, int16_t* destination, uint32_t bytes,
                             int step, int channel)
{
    if (slot == nullptr || channel < 0 || channel >= kStreamMaxChannels)
        return 0;
    return bsDecodeAdpcm(source, bytes, destination, step, &slot->history[channel]);
}

void bsAdvanceAudioStream(AudioStreamSlot* slot)
{
    if (slot == nullptr || slot->state != kStreamPlaying)
        return;
    bsAudioStream* stream = slot->owner;
    const uint64_t now = bGetTicks();
    const float dt = bkTicksToMs(now - slot->lastUpdateTicks);
    slot->lastUpdateTicks = now;
    slot->previousPlayhead = slot->playhead;
    slot->playhead += dt * float(slot->frequency) / float(stream->rate);
    slot->elapsed = bkTicksToMs(now - slot->startTicks);
    const float length = (slot->flags & kStreamSlotLoop) != 0
                             ? stream->loopMs
                             : float(stream->totalSamples) * 1000.0f / float(stream->rate);
    for (int i = slot->nextMarker; i < stream->markerCount; ++i) {
        const uint8_t* entry = stream->markers + size_t(i) * stream->markerBytes;
        const float time = bkReadF32(entry, 0);
        if (time > slot->playhead)
            break;
        if ((time > slot->previousPlayhead && time <= slot->playhead) ||
            (time == 0.0f && slot->previousPlayhead == 0.0f)) {
            slot->nextMarker = i + 1;
            Notify(slot, kStreamEventMarker, entry);
            if (slot->owner != stream || slot->state != kStreamPlaying)
                return;
        }
    }
    if (slot->playhead > length) {
        slot->playhead -= length;
        slot->nextMarker = 0;
    }
    if (slot->playhead < slot->previousPlayhead) {
        if ((slot->flags & kStreamSlotLoop) != 0)
            Notify(slot, kStreamEventLooped, nullptr);
        else
            bsStopAudioStream(stream);
    }
}

int bsStopAudioStream(bsAudioStream* stream)
{
    if (stream == nullptr || stream->slot == nullptr)
        return 0;
    AudioStreamSlot* slot = stream->slot;
    if (slot->state == kStreamFree || slot->owner != stream)
        return 0;
    if ((slot->flags & kStreamSlotStopping) != 0) {
        for (bsAudioStream*& pending : g_pendingStops) {
            if (pending == stream)
                return 0;
        }
        for (bsAudioStream*& pending : g_pendingStops) {
            if (pending == nullptr) {
                pending = stream;
                break;
            }
        }
        return 0;
    }
    ++g_stopDepth;
    StopSlot(slot);
    --g_stopDepth;
    if (g_stopDepth == 0) {
        for (bsAudioStream*& pending : g_pendingStops) {
            bsAudioStream* again = pending;
            pending = nullptr;
            if (again != nullptr && again->slot != nullptr)
                bsStopAudioStream(again);
        }
    }
    return 1;
}

int bsSetAudioStreamFlags(bsAudioStream* stream, uint32_t flags)
{
    AudioStreamSlot* slot = stream != nullptr ? stream->slot : nullptr;
    if (slot == nullptr || slot->state == kStreamFree)
        return 0;
    if ((flags & kStreamSlotPaused) != 0) {
        if (slot->state == kStreamPlaying) {
            StopBuffers(slot);
            slot->pauseTicks = bGetTicks();
            slot->state = kStreamPaused;
            slot->flags |= kStreamSlotPaused;
        } else if (slot->state == kStreamBuffering || slot->state == kStreamWaitingForFile) {
            slot->flags |= kStreamSlotStartPaused | kStreamSlotPaused;
            slot->start.flags |= kStreamSlotStartPaused;
        }
    }
    slot->flags |= flags & (kStreamSlotLoop | kStreamSlotResume);
    return 1;
}

int bsClearAudioStreamFlags(bsAudioStream* stream, uint32_t flags)
{
    AudioStreamSlot* slot = stream != nullptr ? stream->slot : nullptr;
    if (slot == nullptr || slot->state == kStreamFree)
        return 0;
    if ((flags & kStreamSlotPaused) != 0) {
        if (slot->state == kStreamPaused) {
            const uint64_t now = bGetTicks();
            PlayBuffers(slot);
            slot->lastUpdateTicks = now;
            slot->startTicks += now - slot->pauseTicks;
            slot->state = kStreamPlaying;
            slot->flags &= ~kStreamSlotPaused;
        } else if (slot->state == kStreamBuffering || slot->state == kStreamWaitingForFile) {
            slot->flags &= ~(kStreamSlotStartPaused | kStreamSlotPaused);
            slot->start.flags &= ~kStreamSlotStartPaused;
        }
    }
    slot->flags &= ~(flags & (kStreamSlotLoop | kStreamSlotResume));
    return 1;
}

int bsSetAudioStreamVolumePan(bsAudioStream* stream, int volume, int pan, int buffer)
{
    AudioStreamSlot* slot = stream != nullptr ? stream->slot : nullptr;
    if (slot == nullptr || slot->state == kStreamFree)
        return 0;
    const int first = buffer < 0 ? 0 : buffer;
    const int last = buffer < 0 ? stream->buffers - 1 : buffer;
    if (first >= stream->buffers || slot->buffers[first] == nullptr)
        return 0;
    for (int b = first; b <= last; ++b) {
        if (slot->buffers[b] == nullptr)
            continue;
        slot->volume[b] = volume;
        slot->pan[b] = pan;
        slot->buffers[b]->SetVolume(StreamLevelMillibels(volume));
        slot->buffers[b]->SetPan(bsPanMillibels(pan));
    }
    return 1;
}

int bsSetAudioStreamFrequency(bsAudioStream* stream, int hz)
{
    AudioStreamSlot* slot = stream != nullptr ? stream->slot : nullptr;
    if (slot == nullptr || slot->state == kStreamFree)
        return 0;
    if (hz == 0)
        hz = int(stream->rate);
    else if (hz < kStreamMinFrequency)
        hz = kStreamMinFrequency;
    else if (hz > kStreamMaxFrequency)
        hz = kStreamMaxFrequency;
    slot->frequency = hz;
    for (IDirectSoundBuffer* buffer : slot->buffers) {
        if (buffer != nullptr)
            buffer->SetFrequency(DWORD(hz));
    }
    return 1;
}

float bsGetAudioStreamTime(bsAudioStream* stream)
{
    AudioStreamSlot* slot = stream != nullptr ? stream->slot : nullptr;
    if (slot == nullptr)
        return 0.0f;
    if (slot->state == kStreamPlaying)
        return bkTicksToMs(bGetTicks() - slot->startTicks);
    if (slot->state == kStreamPaused)
        return bkTicksToMs(slot->pauseTicks - slot->startTicks);
    return 0.0f;
}

int bsGetAudioStreamPosition(bsAudioStream* stream)
{
    AudioStreamSlot* slot = stream != nullptr ? stream->slot : nullptr;
    if (slot == nullptr || slot->state == kStreamFree || !(stream->loopMs > 0.0f))
        return 0;
    return bClampFloatToInt(float(stream->lengthSamples) * slot->playhead / stream->loopMs, 0, INT32_MAX, 0);
}

int bsStreamPositionToChunk(const bsAudioStream* stream, int position, int* alignedPosition)
{
    if (stream == nullptr)
        return 0;
    const uint32_t perChunk = bsStreamBlockBytes(stream->channels) / kAdpcmFrameBytes * kAdpcmFrameSamples;
    // A record's length may claim more samples than its chunks hold, or more than an int
    // counts: the answer stays one of the stream's own chunks either way.
    const uint32_t last = stream->lengthSamples > 0 ? stream->lengthSamples - 1 : 0;
    const uint32_t lastChunk = stream->chunks > 0 ? uint32_t(stream->chunks) - 1 : 0;
    const uint32_t at = position < 0 ? 0 : std::min(uint32_t(position), last);
    const uint32_t chunk = std::min(at / perChunk, lastChunk);
    // At most `at`, so within an int.
    if (alignedPosition != nullptr)
        *alignedPosition = int(perChunk * chunk);
    return int(chunk);
}

uint32_t bsAudioStreamBufferSize(const bsAudioStream* stream)
{
    if (stream == nullptr)
        return 0;
    return bsStreamBlockBytes(stream->channels) * stream->channels * uint32_t(g_ringSize);
}

int bsSetAudioStreamBuffer(bsAudioStream* stream, void* memory, uint32_t size)
{
    if (stream == nullptr)
        return 0;
    if (memory != nullptr && size < bsAudioStreamBufferSize(stream))
        return 0;
    stream->ringMemory = memory;
    if (memory != nullptr)
        stream->flags |= kStreamRecordCallerRing;
    else
        stream->flags &= ~kStreamRecordCallerRing;
    return 1;
}

void bsFreeStreamBuffer(bsAudioStream* stream)
{
    if (stream == nullptr || (stream->flags & kStreamRecordCallerRing) == 0)
        return;
    bkFree(stream->ringMemory, 1);
    stream->ringMemory = nullptr;
    stream->flags &= ~kStreamRecordCallerRing;
}

int bsPrimeAudioStream(bsAudioStream*)
{
    bkMessage("STUB: bsPrimeAudioStream\n");
    return 1;
}

AudioStreamSlot* bsGetAudioStreamSlot(int index)
{
    return index >= 0 && index < kStreamSlotCount ? &g_slots[index] : nullptr;
}

int bsPlayingStreamCount()
{
    return g_playing;
}
