#include "media/sound/sound_banks.h"

#include "media/sound/sound_modulators.h"
#include "media/sound/sound_sequences.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

#include <initializer_list>

namespace {

// The header flag the release frees a bank by, and the one a fixed-up patch carries.
constexpr uint8_t kBankHeaderOwned = 0x2;
constexpr uint8_t kPatchHeaderFixedUp = 0x10;
constexpr size_t kRecordFlagByte = 2;

bsSoundBank* g_liveBanks = nullptr;

size_t AlignUp(size_t value)
{
    return (value + 7) & ~size_t(7);
}

// The tables of a stored bank and the totals its patches use of them, checked against the
// record before anything is allocated.
struct BankLayout {
    const uint8_t* bytes;
    uint32_t size;
    uint32_t patchCount;
    uint32_t patchTable, soundTable, modulatorTable, pointTable, trackTable, segmentTable, eventArea;
    uint32_t sounds, modulators, points, tracks, segments, events, references;
};

// True when `count` entries of `entrySize` bytes from table + first x entrySize lie inside the
// record (the table's offset must be present when any entry is asked for).
bool EntriesInside(const BankLayout& layout, uint32_t table, uint64_t first, uint64_t count, uint64_t entrySize)
{
    if (count == 0)
        return true;
    if (table == 0)
        return false;
    const uint64_t end = uint64_t(table) + (first + count) * entrySize;
    return end <= layout.size;
}

bool Refuse(uint32_t nameHash, const char* what, uint32_t index)
{
    bkMessage("bsFixupSoundBank: %08x refused: %s %u lies outside the record\n", nameHash, what, index);
    return false;
}

// Walks the modulator of one sound field: advances the running indexes and checks its points.
bool CheckModulator(BankLayout& layout, uint32_t nameHash)
{
    if (!EntriesInside(layout, layout.modulatorTable, layout.modulators, 1, kModulatorRecordSize))
        return Refuse(nameHash, "modulator", layout.modulators);
    const size_t at = layout.modulatorTable + size_t(layout.modulators) * kModulatorRecordSize;
    const uint32_t pointCount = layout.bytes[at + kModulatorRecordPointCount];
    if (!EntriesInside(layout, layout.pointTable, layout.points, pointCount, kPointRecordSize))
        return Refuse(nameHash, "point run of modulator", layout.modulators);
    ++layout.modulators;
    layout.points += pointCount;
    return true;
}

bool CheckSoundPatch(BankLayout& layout, uint32_t nameHash, uint32_t patch, uint32_t count)
{
    if (!EntriesInside(layout, layout.soundTable, layout.sounds, count, kSoundRecordSize))
        return Refuse(nameHash, "sounds of patch", patch);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = layout.soundTable + size_t(layout.sounds) * kSoundRecordSize;
        for (size_t field : {kSoundRecordLevelModulator, kSoundRecordPitchModulator, kSoundRecordPanModulator}) {
            if (bkReadU32(layout.bytes, at + field) != 0 && !CheckModulator(layout, nameHash))
                return false;
        }
        ++layout.sounds;
    }
    return true;
}

bool CheckSequencePatch(BankLayout& layout, uint32_t nameHash, uint32_t patch, uint32_t count)
{
    if (count > uint32_t(kMaxSequenceTracks)) {
        bkMessage("bsFixupSoundBank: %08x refused: patch %u has %u tracks, more than %d\n", nameHash, patch, count,
                  kMaxSequenceTracks);
        return false;
    }
    if (!EntriesInside(layout, layout.trackTable, layout.tracks, count, kTrackRecordSize))
        return Refuse(nameHash, "tracks of patch", patch);
    for (uint32_t t = 0; t < count; ++t) {
        const size_t trackAt = layout.trackTable + size_t(layout.tracks) * kTrackRecordSize;
        const uint32_t segments = bkReadU32(layout.bytes, trackAt + kTrackRecordSegmentCount);
        if (!EntriesInside(layout, layout.segmentTable, layout.segments, segments, kSegmentRecordSize))
            return Refuse(nameHash, "segments of track", layout.tracks);
        for (uint32_t s = 0; s < segments; ++s) {
            const size_t segmentAt = layout.segmentTable + size_t(layout.segments) * kSegmentRecordSize;
            const uint32_t events = bkReadU32(layout.bytes, segmentAt + kSegmentRecordEventCount);
            for (uint32_t e = 0; e < events; ++e) {
                // Events lie back to back: 8 bytes each plus 4 per reference before them.
                const uint64_t eventAt = uint64_t(layout.eventArea) + uint64_t(layout.events) * kEventRecordHeader +
                                         uint64_t(layout.references) * kEventReferenceSize;
                if (layout.eventArea == 0 || eventAt + kEventRecordHeader > layout.size)
                    return Refuse(nameHash, "event", layout.events);
                const uint32_t references = layout.bytes[eventAt + kEventRecordReferences];
                if (eventAt + kEventRecordHeader + uint64_t(references) * kEventReferenceSize > layout.size)
                    return Refuse(nameHash, "references of event", layout.events);
                ++layout.events;
                layout.references += references;
            }
            ++layout.segments;
        }
        ++layout.tracks;
    }
    return true;
}

bool CheckBank(BankLayout& layout, uint32_t nameHash)
{
    const uint8_t* b = layout.bytes;
    layout.patchCount = bkReadU32(b, kBankRecordPatchCount);
    layout.patchTable = bkReadU32(b, kBankRecordPatchTable);
    layout.soundTable = bkReadU32(b, kBankRecordSoundTable);
    layout.modulatorTable = bkReadU32(b, kBankRecordModulatorTable);
    layout.pointTable = bkReadU32(b, kBankRecordPointTable);
    layout.trackTable = bkReadU32(b, kBankRecordTrackTable);
    layout.segmentTable = bkReadU32(b, kBankRecordSegmentTable);
    layout.eventArea = bkReadU32(b, kBankRecordEventArea);
    if (!EntriesInside(layout, layout.patchTable, 0, layout.patchCount, kSoundPatchRecordSize)) {
        bkMessage("bsFixupSoundBank: %08x refused: %u patches at %u do not fit in %u bytes\n", nameHash,
                  layout.patchCount, layout.patchTable, layout.size);
        return false;
    }
    for (uint32_t p = 0; p < layout.patchCount; ++p) {
        const size_t at = layout.patchTable + size_t(p) * kSoundPatchRecordSize;
        const uint32_t count = bkReadU32(b, at + kSoundPatchRecordCount);
        const bool sequence = bkReadU16(b, at + kSoundPatchRecordIsSequence) != 0;
        if (!(sequence ? CheckSequencePatch(layout, nameHash, p, count) : CheckSoundPatch(layout, nameHash, p, count)))
            return false;
    }
    return true;
}

bsModulator* DecodeModulator(const BankLayout& layout, bsSoundBank* bank, bsEnvelopePoint* points,
                             uint32_t* modulatorIndex, uint32_t* pointIndex)
{
    const size_t at = layout.modulatorTable + size_t(*modulatorIndex) * kModulatorRecordSize;
    bsModulator& m = bank->modulators[(*modulatorIndex)++];
    m.rate = bkReadF32(layout.bytes, at + kModulatorRecordRate);
    m.depth = bkReadF32(layout.bytes, at + kModulatorRecordDepth);
    m.start = bkReadF32(layout.bytes, at + kModulatorRecordStart);
    m.flags = bkReadU16(layout.bytes, at + kModulatorRecordFlags);
    m.pointCount = layout.bytes[at + kModulatorRecordPointCount];
    // Each modulator owns its own run of points: the index moves on by its count.
    m.points = points + *pointIndex;
    for (uint32_t i = 0; i < m.pointCount; ++i) {
        const size_t p = layout.pointTable + size_t(*pointIndex + i) * kPointRecordSize;
        points[*pointIndex + i].progress = bkReadF32(layout.bytes, p);
        points[*pointIndex + i].value = bkReadF32(layout.bytes, p + 4);
    }
    *pointIndex += m.pointCount;
    return &m;
}

struct Cursor {
    uint32_t sound = 0, modulator = 0, point = 0, track = 0, segment = 0, event = 0, reference = 0;
};

void DecodeSound(const BankLayout& layout, bsSoundBank* bank, bsEnvelopePoint* points, Cursor& c)
{
    const uint8_t* b = layout.bytes;
    const size_t at = layout.soundTable + size_t(c.sound) * kSoundRecordSize;
    bsBankSound& s = bank->sounds[c.sound++];
    s.sampleHash = bkReadU32(b, at + kSoundRecordSample);
    s.sample = bsFindSample(s.sampleHash);
    if (s.sample != nullptr && s.sample->rate != 0) {
        s.rate = s.sample->rate;
        s.duration = float(s.sample->frames) / float(s.sample->rate) * 1000.0f;
    }
    s.level = int16_t(bkReadU16(b, at + kSoundRecordLevel));
    s.pitch = int16_t(bkReadU16(b, at + kSoundRecordPitch));
    s.pitchRange = int16_t(bkReadU16(b, at + kSoundRecordPitchRange));
    s.flags = bkReadU16(b, at + kSoundRecordFlags);
    s.pan = int16_t(bkReadU16(b, at + kSoundRecordPan));
    s.randomLevel = b[at + kSoundRecordRandomLevel];
    s.randomPitch = b[at + kSoundRecordRandomPitch];
    s.randomPan = b[at + kSoundRecordRandomPan];
    s.levelSign = b[at + kSoundRecordLevelSign];
    s.pitchSign = b[at + kSoundRecordPitchSign];
    s.panSign = b[at + kSoundRecordPanSign];
    // In the order level, pitch, pan, as the writer lays them.
    if (bkReadU32(b, at + kSoundRecordLevelModulator) != 0)
        s.levelModulator = DecodeModulator(layout, bank, points, &c.modulator, &c.point);
    if (bkReadU32(b, at + kSoundRecordPitchModulator) != 0)
        s.pitchModulator = DecodeModulator(layout, bank, points, &c.modulator, &c.point);
    if (bkReadU32(b, at + kSoundRecordPanModulator) != 0)
        s.panModulator = DecodeModulator(layout, bank, points, &c.modulator, &c.point);
}

void DecodeTracks(const BankLayout& layout, bsSoundBank* bank, uint32_t count, uint32_t* hashes,
                  bsSoundPatch** references, Cursor& c)
{
    const uint8_t* b = layout.bytes;
    for (uint32_t t = 0; t < count; ++t) {
        const size_t trackAt = layout.trackTable + size_t(c.track) * kTrackRecordSize;
        bsTrack& track = bank->tracks[c.track++];
        track.segmentCount = bkReadU32(b, trackAt + kTrackRecordSegmentCount);
        track.start = bkReadF32(b, trackAt + kTrackRecordStart);
        track.level = int32_t(bkReadU32(b, trackAt + kTrackRecordLevel));
        track.segments = bank->segments + c.segment;
        for (uint32_t s = 0; s < track.segmentCount; ++s) {
            const size_t segmentAt = layout.segmentTable + size_t(c.segment) * kSegmentRecordSize;
            bsSegment& segment = bank->segments[c.segment++];
            segment.eventCount = bkReadU32(b, segmentAt + kSegmentRecordEventCount);
            segment.minDelay = bkReadF32(b, segmentAt + kSegmentRecordMinDelay);
            segment.maxDelay = bkReadF32(b, segmentAt + kSegmentRecordMaxDelay);
            segment.events = bank->events + c.event;
            for (uint32_t e = 0; e < segment.eventCount; ++e) {
                const size_t eventAt = layout.eventArea + size_t(c.event) * kEventRecordHeader +
                                       size_t(c.reference) * kEventReferenceSize;
                bsEvent& event = bank->events[c.event++];
                event.time = bkReadF32(b, eventAt + kEventRecordTime);
                event.silenceWeight = bkReadU16(b, eventAt + kEventRecordSilence);
                event.referenceCount = b[eventAt + kEventRecordReferences];
                event.lastChoice = kNoChoice;
                event.referenceHashes = hashes + c.reference;
                event.references = references + c.reference;
                for (uint32_t r = 0; r < event.referenceCount; ++r) {
                    const uint32_t hash = bkReadU32(b, eventAt + kEventRecordHeader + size_t(r) * kEventReferenceSize);
                    event.referenceHashes[r] = hash;
                }
                c.reference += event.referenceCount;
            }
        }
    }
}

// Drops every reference to a patch that goes from the events of the live banks.
void ForgetPatchReferences(const bsSoundPatch* patch)
{
    for (bsSoundBank* bank = g_liveBanks; bank != nullptr; bank = bank->nextLive) {
        for (uint32_t e = 0; e < bank->eventCount; ++e) {
            bsEvent& event = bank->events[e];
            for (uint32_t r = 0; r < event.referenceCount; ++r) {
                if (event.references[r] == patch)
                    event.references[r] = nullptr;
            }
        }
    }
}

void Unlink(bsSoundBank* bank)
{
    for (bsSoundBank** at = &g_liveBanks; *at != nullptr; at = &(*at)->nextLive) {
        if (*at == bank) {
            *at = bank->nextLive;
            return;
        }
    }
}

} // namespace

bsSoundPatch* bsFindSoundPatch(uint32_t nameHash)
{
    return reinterpret_cast<bsSoundPatch*>(bkFindResource(nameHash, kResourceSPAT, 0));
}

bkResource* bsFixupSoundBank(Package* package, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kBankRecordHeaderSize) {
        bkMessage("bsFixupSoundBank: %08x has %u bytes, fewer than a bank header\n", nameHash, dataSize);
        return nullptr;
    }
    BankLayout layout{};
    layout.bytes = bytes;
    layout.size = dataSize;
    if (!CheckBank(layout, nameHash))
        return nullptr;

    // One block: the bank, then its patch list, sounds, modulators, points, tracks, segments,
    // events and the events' references.
    size_t size = AlignUp(sizeof(bsSoundBank));
    const size_t patchesAt = size;
    size = AlignUp(size + sizeof(bsSoundPatch*) * layout.patchCount);
    const size_t soundsAt = size;
    size = AlignUp(size + sizeof(bsBankSound) * layout.sounds);
    const size_t modulatorsAt = size;
    size = AlignUp(size + sizeof(bsModulator) * layout.modulators);
    const size_t pointsAt = size;
    size = AlignUp(size + sizeof(bsEnvelopePoint) * layout.points);
    const size_t tracksAt = size;
    size = AlignUp(size + sizeof(bsTrack) * layout.tracks);
    const size_t segmentsAt = size;
    size = AlignUp(size + sizeof(bsSegment) * layout.segments);
    const size_t eventsAt = size;
    size = AlignUp(size + sizeof(bsEvent) * layout.events);
    const size_t referencesAt = size;
    size = AlignUp(size + sizeof(bsSoundPatch*) * layout.references);
    const size_t hashesAt = size;
    size += sizeof(uint32_t) * layout.references;

    auto* bank = reinterpret_cast<bsSoundBank*>(bkAllocateResource(size));
    if (bank == nullptr) {
        bkMessage("bsFixupSoundBank: %08x: no memory for %u bytes\n", nameHash, unsigned(size));
        return nullptr;
    }
    auto* base = reinterpret_cast<uint8_t*>(bank);
    bank->header.typeIndex = kResourceSBNK;
    bank->header.nameHash = nameHash;
    bank->record = bytes;
    bank->recordSize = dataSize;
    bank->headerFlags = uint8_t(bytes[kRecordFlagByte] & ~kBankHeaderOwned);
    bank->patchCount = layout.patchCount;
    bank->patches = reinterpret_cast<bsSoundPatch**>(base + patchesAt);
    bank->sounds = reinterpret_cast<bsBankSound*>(base + soundsAt);
    bank->soundCount = layout.sounds;
    bank->modulators = reinterpret_cast<bsModulator*>(base + modulatorsAt);
    bank->modulatorCount = layout.modulators;
    auto* points = reinterpret_cast<bsEnvelopePoint*>(base + pointsAt);
    bank->tracks = reinterpret_cast<bsTrack*>(base + tracksAt);
    bank->trackCount = layout.tracks;
    bank->segments = reinterpret_cast<bsSegment*>(base + segmentsAt);
    bank->segmentCount = layout.segments;
    bank->events = reinterpret_cast<bsEvent*>(base + eventsAt);
    bank->eventCount = layout.events;
    auto* references = reinterpret_cast<bsSoundPatch**>(base + referencesAt);
    auto* hashes = reinterpret_cast<uint32_t*>(base + hashesAt);

    Cursor c;
    for (uint32_t p = 0; p < layout.patchCount; ++p) {
        const size_t at = layout.patchTable + size_t(p) * kSoundPatchRecordSize;
        auto* patch = reinterpret_cast<bsSoundPatch*>(bkAllocateResource(sizeof(bsSoundPatch)));
        if (patch == nullptr) {
            bkMessage("bsFixupSoundBank: %08x: no memory for patch %u\n", nameHash, p);
            continue;
        }
        patch->bank = bank;
        patch->index = int(p);
        patch->isSequence = bkReadU16(bytes, at + kSoundPatchRecordIsSequence);
        patch->flags = bkReadU32(bytes, at + kSoundPatchRecordFlags);
        patch->count = bkReadU32(bytes, at + kSoundPatchRecordCount);
        patch->limitMode = bkReadU16(bytes, at + kSoundPatchRecordLimitMode);
        patch->priority = bkReadU16(bytes, at + kSoundPatchRecordPriority);
        patch->group = bkReadU16(bytes, at + kSoundPatchRecordGroup);
        patch->maxInstances = bkReadU16(bytes, at + kSoundPatchRecordMaxInstances);
        if (patch->isSequence != 0) {
            patch->tracks = bank->tracks + c.track;
            DecodeTracks(layout, bank, patch->count, hashes, references, c);
        } else {
            patch->sounds = bank->sounds + c.sound;
            for (uint32_t s = 0; s < patch->count; ++s)
                DecodeSound(layout, bank, points, c);
        }
        patch->activeCount = 0;
        patch->header.nameHash = bkReadU32(bytes, at + kSoundPatchRecordNameHash);
        patch->headerFlags = uint8_t(bytes[at + kRecordFlagByte] | kPatchHeaderFixedUp);
        bkRegisterResource(&patch->header, package, kResourceSPAT);
        bank->patches[p] = patch;
    }
    // References are looked up once every patch of this bank is registered, so a sequence may
    // name a patch that comes after it in its own bank.
    for (uint32_t e = 0; e < bank->eventCount; ++e) {
        bsEvent& event = bank->events[e];
        for (uint32_t r = 0; r < event.referenceCount; ++r)
            event.references[r] = bsFindSoundPatch(event.referenceHashes[r]);
    }
    bank->nextLive = g_liveBanks;
    g_liveBanks = bank;
    return &bank->header;
}

int bsReleaseSoundBank(bkResource* resource)
{
    auto* bank = reinterpret_cast<bsSoundBank*>(resource);
    if (bank == nullptr)
        return 1;
    Unlink(bank);
    for (uint32_t p = 0; p < bank->patchCount; ++p) {
        bsSoundPatch* patch = bank->patches[p];
        if (patch == nullptr)
            continue;
        bsStopPatchInstances(patch);
        ForgetPatchReferences(patch);
        // The patch may outlive the bank while someone holds it: it then plays nothing.
        patch->bank = nullptr;
        patch->sounds = nullptr;
        patch->tracks = nullptr;
        patch->count = 0;
        bank->patches[p] = nullptr;
        if ((patch->header.flags & kResourceRegistered) != 0)
            bkReleaseResource(&patch->header);
        else
            bkFreeResource(&patch->header);
    }
    return 1;
}

int bsReleaseSoundPatch(bkResource* resource)
{
    auto* patch = reinterpret_cast<bsSoundPatch*>(resource);
    if (patch == nullptr)
        return 1;
    bsStopPatchInstances(patch);
    ForgetPatchReferences(patch);
    if (patch->bank != nullptr && patch->index >= 0 && uint32_t(patch->index) < patch->bank->patchCount)
        patch->bank->patches[patch->index] = nullptr;
    patch->bank = nullptr;
    return 1;
}

void bsInstallSoundBankTypes()
{
    bkSetResourceFixup(kResourceSBNK, bsFixupSoundBank);
    bkSetResourceRelease(kResourceSBNK, bsReleaseSoundBank);
    bkSetResourceRelease(kResourceSPAT, bsReleaseSoundPatch);
}

void bsRemoveSoundBankTypes()
{
    bkSetResourceFixup(kResourceSBNK, nullptr);
    bkSetResourceRelease(kResourceSBNK, nullptr);
    bkSetResourceRelease(kResourceSPAT, nullptr);
}
