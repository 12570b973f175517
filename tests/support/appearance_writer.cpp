#include "support/appearance_writer.h"

#include "platform/kernel/base/byte_order.h"

namespace test_support {

namespace {

constexpr uint32_t kHeadSize = 72;

uint32_t Append(std::vector<uint8_t>& bytes, size_t size)
{
    const size_t at = (bytes.size() + 3) / 4 * 4;
    bytes.resize(at + size, 0);
    return uint32_t(at);
}

} // namespace

AppearanceBytes WriteAppearance(const StoredAppearance& a)
{
    AppearanceBytes out;
    std::vector<uint8_t>& b = out.bytes;
    b.assign(kHeadSize, 0);
    if (!a.table.empty()) {
        out.tableAt = Append(b, a.table.size());
        for (size_t i = 0; i < a.table.size(); ++i)
            b[out.tableAt + i] = a.table[i];
    }
    if (!a.textures.empty()) {
        out.texturesAt = Append(b, a.textures.size() * 8);
        for (size_t i = 0; i < a.textures.size(); ++i)
            bkWriteU32(b.data(), uint32_t(out.texturesAt + i * 8), a.textures[i]);
    }
    if (!a.groups.empty()) {
        out.groupsAt = Append(b, a.groups.size() * 8);
        for (size_t g = 0; g < a.groups.size(); ++g) {
            const uint32_t entriesAt = a.groups[g].empty() ? 0 : Append(b, a.groups[g].size() * 8);
            out.entriesAt.push_back(entriesAt);
            bkWriteU16(b.data(), uint32_t(out.groupsAt + g * 8), uint16_t(a.groups[g].size()));
            bkWriteU32(b.data(), uint32_t(out.groupsAt + g * 8 + 4), entriesAt);
            for (size_t e = 0; e < a.groups[g].size(); ++e) {
                const StoredAppearanceEntry& entry = a.groups[g][e];
                bkWriteU32(b.data(), uint32_t(entriesAt + e * 8), entry.first);
                bkWriteU32(b.data(), uint32_t(entriesAt + e * 8 + 4),
                           entry.secondOffset != 0 ? entry.secondOffset : out.tableAt);
            }
        }
    }
    bkWriteU32(b.data(), 48, out.tableAt);
    bkWriteU32(b.data(), 52, out.texturesAt);
    bkWriteU32(b.data(), 56, out.groupsAt);
    bkWriteU16(b.data(), 62, uint16_t(a.groups.size()));
    bkWriteU16(b.data(), 64, uint16_t(a.textures.size()));
    bkWriteU32(b.data(), 68, a.materialHash);
    return out;
}

} // namespace test_support
