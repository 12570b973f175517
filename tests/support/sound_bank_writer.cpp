#include "support/sound_bank_writer.h"

#include "platform/kernel/base/byte_order.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace test_support {
namespace {

// The stored layout, written out here apart from the product's own constants so that a wrong
// offset on either side shows in the tests.
constexpr size_t kHeader = 112;  // 108 bytes of header, rounded to 8
constexpr size_t kPatchCount = 52, kPatchTable = 56, kSoundTable = 64, kModulatorTable = 72, kPointTable = 80;
constexpr size_t kTrackTable = 88, kSegmentTable = 96, kEventArea = 104;
constexpr size_t kPatchSize = 72, kSoundSize = 40, kModulatorSize = 20, kPointSize = 8;
constexpr size_t kTrackSize = 16, kSegmentSize = 20, kEventHeader = 8;

bool ParseNumber(const std::string& text, uint32_t* value)
{
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || end == text.c_str() || *end != '\0' || parsed > 0xFFFFFFFFull)
        return false;
    *value = uint32_t(parsed);
    return true;
}

} // namespace

Bytes SoundBankRecord(const WrittenBank& bank, WrittenBankLayout* layoutOut)
{
    size_t sounds = 0, modulators = 0, points = 0, tracks = 0, segments = 0, eventBytes = 0;
    for (const WrittenPatch& p : bank.patches) {
        if (p.sequence) {
            tracks += p.tracks.size();
            for (const WrittenTrack& t : p.tracks) {
                segments += t.segments.size();
                for (const WrittenSegment& s : t.segments)
                    for (const WrittenEvent& e : s.events)
                        eventBytes += kEventHeader + 4 * e.references.size();
            }
        } else {
            sounds += p.sounds.size();
            for (const WrittenSound& s : p.sounds) {
                for (const auto* m : {&s.levelModulator, &s.pitchModulator, &s.panModulator}) {
                    if (!m->empty()) {
                        ++modulators;
                        points += m->front().points.size();
                    }
                }
            }
        }
    }
    WrittenBankLayout layout;
    size_t at = kHeader;
    auto place = [&at](size_t bytes) -> uint32_t {
        if (bytes == 0)
            return 0;
        const uint32_t offset = uint32_t(at);
        at += (bytes + 7) & ~size_t(7);
        return offset;
    };
    layout.patchTable = place(bank.patches.size() * kPatchSize);
    layout.soundTable = place(sounds * kSoundSize);
    layout.modulatorTable = place(modulators * kModulatorSize);
    layout.pointTable = place(points * kPointSize);
    layout.trackTable = place(tracks * kTrackSize);
    layout.segmentTable = place(segments * kSegmentSize);
    layout.eventArea = place(eventBytes);
    layout.size = uint32_t(at);

    Bytes b(at, 0);
    bkWriteU32(b.data(), kPatchCount, uint32_t(bank.patches.size()));
    bkWriteU32(b.data(), kPatchTable, layout.patchTable);
    bkWriteU32(b.data(), kSoundTable, layout.soundTable);
    bkWriteU32(b.data(), kModulatorTable, layout.modulatorTable);
    bkWriteU32(b.data(), kPointTable, layout.pointTable);
    bkWriteU32(b.data(), kTrackTable, layout.trackTable);
    bkWriteU32(b.data(), kSegmentTable, layout.segmentTable);
    bkWriteU32(b.data(), kEventArea, layout.eventArea);

    size_t sound = 0, modulator = 0, point = 0, track = 0, segment = 0, event = layout.eventArea;
    for (size_t i = 0; i < bank.patches.size(); ++i) {
        const WrittenPatch& p = bank.patches[i];
        const size_t pa = layout.patchTable + i * kPatchSize;
        bkWriteU32(b.data(), pa + 4, p.nameHash);
        bkWriteU16(b.data(), pa + 50, p.sequence ? 1 : 0);
        bkWriteU32(b.data(), pa + 56, p.flags);
        bkWriteU32(b.data(), pa + 60, uint32_t(p.sequence ? p.tracks.size() : p.sounds.size()));
        bkWriteU16(b.data(), pa + 64, p.limitMode);
        bkWriteU16(b.data(), pa + 66, p.priority);
        bkWriteU16(b.data(), pa + 68, p.group);
        bkWriteU16(b.data(), pa + 70, p.maxInstances);
        for (const WrittenSound& s : p.sounds) {
            const size_t sa = layout.soundTable + sound++ * kSoundSize;
            bkWriteU32(b.data(), sa + 0, s.sampleHash);
            bkWriteU16(b.data(), sa + 16, uint16_t(s.level));
            bkWriteU16(b.data(), sa + 18, uint16_t(s.pitch));
            bkWriteU16(b.data(), sa + 24, uint16_t(s.pitchRange));
            bkWriteU16(b.data(), sa + 26, s.flags);
            bkWriteU16(b.data(), sa + 32, uint16_t(s.pan));
            b[sa + 34] = s.randomLevel;
            b[sa + 35] = s.randomPitch;
            b[sa + 36] = s.randomPan;
            b[sa + 37] = s.levelSign;
            b[sa + 38] = s.pitchSign;
            b[sa + 39] = s.panSign;
            const std::pair<size_t, const std::vector<WrittenModulator>*> fields[] = {
                {12, &s.levelModulator}, {20, &s.pitchModulator}, {28, &s.panModulator}};
            for (const auto& [field, list] : fields) {
                if (list->empty())
                    continue;
                const WrittenModulator& m = list->front();
                bkWriteU32(b.data(), sa + field, 1);  // present; the fix-up finds the modulator by order
                const size_t ma = layout.modulatorTable + modulator++ * kModulatorSize;
                bkWriteF32(b.data(), ma + 0, m.rate);
                bkWriteF32(b.data(), ma + 4, m.depth);
                bkWriteF32(b.data(), ma + 12, m.start);
                bkWriteU16(b.data(), ma + 16, m.flags);
                b[ma + 18] = uint8_t(m.points.size());
                for (const WrittenPoint& pt : m.points) {
                    const size_t pp = layout.pointTable + point++ * kPointSize;
                    bkWriteF32(b.data(), pp, pt.progress);
                    bkWriteF32(b.data(), pp + 4, pt.value);
                }
            }
        }
        for (const WrittenTrack& t : p.tracks) {
            const size_t ta = layout.trackTable + track++ * kTrackSize;
            bkWriteU32(b.data(), ta + 4, uint32_t(t.segments.size()));
            bkWriteF32(b.data(), ta + 8, t.start);
            bkWriteU32(b.data(), ta + 12, uint32_t(t.level));
            for (const WrittenSegment& s : t.segments) {
                const size_t ga = layout.segmentTable + segment++ * kSegmentSize;
                bkWriteU32(b.data(), ga + 4, uint32_t(s.events.size()));
                bkWriteF32(b.data(), ga + 12, s.minDelay);
                bkWriteF32(b.data(), ga + 16, s.maxDelay);
                for (const WrittenEvent& e : s.events) {
                    bkWriteF32(b.data(), event, e.time);
                    bkWriteU16(b.data(), event + 4, e.silenceWeight);
                    b[event + 6] = uint8_t(e.references.size());
                    b[event + 7] = 0;
                    for (size_t r = 0; r < e.references.size(); ++r)
                        bkWriteU32(b.data(), event + kEventHeader + 4 * r, e.references[r]);
                    event += kEventHeader + 4 * e.references.size();
                }
            }
        }
    }
    if (layoutOut != nullptr)
        *layoutOut = layout;
    return b;
}

int RunSoundBankWriter(const std::vector<std::string>& args, std::string* error)
{
    const char* usage = "usage: bank [-s sampleHash] [-p patchHash] [-n sounds] out.sbnk";
    if (args.empty() || args[0] != "bank") {
        *error = usage;
        return 2;
    }
    uint32_t sample = 0, patch = 0, count = 1;
    std::string out;
    for (size_t i = 1; i < args.size(); ++i) {
        uint32_t* target = args[i] == "-s" ? &sample : args[i] == "-p" ? &patch : args[i] == "-n" ? &count : nullptr;
        if (target != nullptr) {
            if (i + 1 >= args.size() || !ParseNumber(args[i + 1], target)) {
                *error = usage;
                return 2;
            }
            ++i;
        } else if (out.empty()) {
            out = args[i];
        } else {
            *error = usage;
            return 2;
        }
    }
    if (out.empty()) {
        *error = usage;
        return 2;
    }
    WrittenBank bank;
    WrittenPatch p;
    p.nameHash = patch;
    for (uint32_t i = 0; i < count; ++i) {
        WrittenSound s;
        s.sampleHash = sample;
        p.sounds.push_back(s);
    }
    bank.patches.push_back(p);
    const Bytes bytes = SoundBankRecord(bank);
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file) {
        *error = "cannot write " + out;
        return 1;
    }
    return 0;
}

} // namespace test_support
