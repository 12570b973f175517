#include "support/refd_writer.h"

#include "engine/designer/entity_class_resource.h"
#include "platform/kernel/base/byte_order.h"

namespace test_support {

RefdWriter& RefdWriter::Field(uint32_t nameHash, uint8_t typeIndex, uint8_t count, uint32_t flags, uint8_t bit,
                              uint16_t offset)
{
    entries_.push_back(Entry{nameHash, offset, typeIndex, flags, count, bit, {}});
    return *this;
}

RefdWriter& RefdWriter::Creator(const RefdCreator& creator)
{
    std::vector<uint8_t> bytes(kRefdCreatorSize);
    bkWriteU32(bytes.data(), kRefdCreatorType, creator.type);
    bkWriteU32(bytes.data(), kRefdCreatorSecondType, creator.secondType);
    bkWriteU32(bytes.data(), kRefdCreatorHash, creator.creatorHash);
    bkWriteU32(bytes.data(), kRefdCreatorFlags, creator.creationFlags);
    bkWriteU32(bytes.data(), kRefdCreatorMode, uint32_t(creator.packageMode));
    return Range(bytes);
}

RefdWriter& RefdWriter::Range(const std::vector<uint8_t>& bytes)
{
    if (!entries_.empty())
        entries_.back().range = bytes;
    return *this;
}

RefdWriter& RefdWriter::Slots(uint32_t slotCount)
{
    slotCount_ = slotCount;
    return *this;
}

uint32_t RefdWriter::SlotCount() const
{
    if (slotCount_ != 0)
        return slotCount_;
    uint32_t count = 1;
    while (count < 2 * entries_.size())
        count *= 2;
    return count;
}

uint32_t RefdWriter::SlotsAt() const
{
    return kEntriesAt + uint32_t(entries_.size()) * kRefdEntrySize;
}

std::vector<uint8_t> RefdWriter::Build() const
{
    const uint32_t count = uint32_t(entries_.size());
    const uint32_t slots = SlotCount();
    const uint32_t slotsAt = SlotsAt();
    std::vector<uint8_t> bytes(slotsAt + slots * kRefdSlotSize);
    uint8_t* out = bytes.data();
    bkWriteU32(out, kRefdClassFlags, classFlags_);
    bkWriteU32(out, kRefdClassHash, classHash_);
    bkWriteU32(out, kRefdEntryCount, count);
    bkWriteU32(out, kRefdEntries, count != 0 ? kEntriesAt : 0);
    bkWriteU32(out, kRefdSlots, count != 0 ? slotsAt : 0);
    bkWriteU32(out, kRefdSlotCount, slots);
    for (uint32_t slot = 0; slot < slots; ++slot)
        bkWriteU16(out, slotsAt + slot * kRefdSlotSize, 0xffff);
    for (uint32_t i = 0; i < count; ++i) {
        const Entry& entry = entries_[i];
        const uint32_t at = kEntriesAt + i * kRefdEntrySize;
        bkWriteU32(bytes.data(), at + kRefdEntryHash, entry.nameHash);
        bkWriteU16(bytes.data(), at + kRefdEntryOffset, entry.offset);
        bytes[at + kRefdEntryType] = entry.typeIndex;
        bkWriteU32(bytes.data(), at + kRefdEntryFlags, entry.flags);
        bytes[at + kRefdEntryCountByte] = entry.count;
        bytes[at + kRefdEntryBit] = entry.bit;
        if (!entry.range.empty()) {
            bkWriteU32(bytes.data(), at + kRefdEntryRange, uint32_t(bytes.size()));
            bytes.insert(bytes.end(), entry.range.begin(), entry.range.end());
        }
        // Linear probing from the hash's slot to the first empty one.
        for (uint32_t step = 0, slot = entry.nameHash & (slots - 1); step < slots; ++step) {
            const uint32_t place = slotsAt + slot * kRefdSlotSize;
            if (bkReadU16(bytes.data(), place) == 0xffff) {
                bkWriteU16(bytes.data(), place, uint16_t(i));
                break;
            }
            slot = (slot + 1) & (slots - 1);
        }
    }
    return bytes;
}

} // namespace test_support
