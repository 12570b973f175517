#pragma once
// Builds entity-class resources ("REFD") as the designer tools store them: the header, the
// 20-byte field entries, the hash slots over them and the value ranges and creator records
// behind. The layout's offsets are the product's (engine/registry/entity_class_resource.h).

#include <cstdint>
#include <vector>

namespace test_support {

struct RefdCreator {
    uint32_t type = 0;
    uint32_t secondType = 0;
    uint32_t creatorHash = 0;
    uint32_t creationFlags = 0xffffffffu;  // unset
    int32_t packageMode = -1;              // unset
};

class RefdWriter {
public:
    RefdWriter(uint32_t classHash, uint32_t classFlags) : classHash_(classHash), classFlags_(classFlags) {}

    // A field; bit 255 is a whole value, offset 0xffff one still to be placed.
    RefdWriter& Field(uint32_t nameHash, uint8_t typeIndex, uint8_t count = 1, uint32_t flags = 0,
                      uint8_t bit = 255, uint16_t offset = 0xffff);
    // Gives the last field a creator record (an Asset) or a value range of raw bytes.
    RefdWriter& Creator(const RefdCreator& creator);
    RefdWriter& Range(const std::vector<uint8_t>& bytes);
    // Slots: the smallest power of two holding twice the fields (0: that), filled by probing.
    RefdWriter& Slots(uint32_t slotCount);

    std::vector<uint8_t> Build() const;

    // Where the parts of the built record lie, for tests that damage one.
    static constexpr uint32_t kEntriesAt = 88;
    uint32_t SlotsAt() const;
    uint32_t SlotCount() const;

private:
    struct Entry {
        uint32_t nameHash;
        uint16_t offset;
        uint8_t typeIndex;
        uint32_t flags;
        uint8_t count;
        uint8_t bit;
        std::vector<uint8_t> range;
    };
    uint32_t classHash_;
    uint32_t classFlags_;
    uint32_t slotCount_ = 0;
    std::vector<Entry> entries_;
};

} // namespace test_support
