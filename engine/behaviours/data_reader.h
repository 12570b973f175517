#pragma once
// The least of the designer-data reader that the asset user-properties table needs: text
// designer data read token by token (integers, hashes, strings, skipped values) and
// entity-class instance records that create their instance by class-name hash. The behaviour
// system takes this over with its binary encoding, action lists, the reference store and the
// attribute values of instances.

#include <cstddef>
#include <cstdint>

class CQEntityClass;

struct CQDataReader {
    static constexpr uint16_t kFlagHashedNames = 0x1;  // format 2
    static constexpr uint16_t kFlagBinary = 0x2;
    static constexpr int16_t kNewestVersion = 0x7fff;
    static constexpr int32_t kStatusRanOut = 2;

    void* owner = nullptr;
    int16_t version = kNewestVersion;
    int16_t missing = 0;   // instances that could not be created
    int32_t status = 0;
    uint16_t flags = 0;
    const char* cursor = nullptr;
    // The data keeps no end of its own: reads stop here and count as running out.
    const char* end = nullptr;
    int32_t line = 0;

    // Points the reader at `size` bytes of text data.
    void Start(const void* data, size_t size);

    // Copies the next token into buffer (at most length - 1 characters, always terminated);
    // the rest of a longer token is consumed.
    void ReadString(char* buffer, size_t length);
    int32_t ReadInt();
    uint32_t ReadHash();
    void Skip();
    // Reads an entity-class record: "<noentclass>" gives `existing`; otherwise the named
    // class's new instance (holding the caller's reference), or null when the class is not
    // known. Attribute values are skipped: instances have no attribute tables yet.
    CQEntityClass* ReadEntityInstance(void* world, int readValues, int forceLookup, CQEntityClass* existing);
};
