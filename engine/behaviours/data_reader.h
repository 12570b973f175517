#pragma once
// The designer-data reader as far as the typed values of entity classes need it: designer
// data in its two encodings (binary tagged values, or whitespace-separated text tokens), read
// value by value, and entity-class instance records that create their instance by class-name
// hash and read its values. The behaviour system takes this over with action lists, state
// machines and the reference store.

#include <cstddef>
#include <cstdint>

class CQEntityClass;
struct Vector3;

struct CQDataReader {
    static constexpr uint16_t kFlagHashedNames = 0x1;  // format 2: values only, names as hashes
    static constexpr uint16_t kFlagBinary = 0x2;
    static constexpr uint16_t kFlagTypeError = 0x4;  // a value of another type was asked for
    static constexpr int16_t kNewestVersion = 0x7fff;
    static constexpr int32_t kStatusRanOut = 2;

    void* owner = nullptr;
    int16_t version = kNewestVersion;
    int16_t missing = 0;   // instances that could not be created or matched
    uint16_t skippedFeatures = 0;  // stored feature actions and functions passed over unread
    int32_t status = 0;
    uint16_t flags = 0;
    const char* cursor = nullptr;
    // The data keeps no end of its own: reads stop here and count as running out.
    const char* end = nullptr;
    int32_t line = 0;
    // Instance records being read inside one another (a record's values may hold records).
    int32_t nesting = 0;

    // Records nest no deeper than this: deeper data stops the reader rather than the stack.
    static constexpr int32_t kMaxNesting = 64;

    // Points the reader at `size` bytes; the encoding flag is left as it is.
    void Start(const void* data, size_t size);
    // Starts a stream: binary unless the first byte is a number sign (text begins with a
    // comment line); line 1, nothing missing.
    void StartStream(const void* data, size_t size);
    bool Binary() const { return (flags & kFlagBinary) != 0; }
    bool RanOut() const { return status == kStatusRanOut; }

    // Copies the next value as text into buffer (at most length - 1 characters, always
    // terminated); the rest of a longer value is consumed.
    void ReadString(char* buffer, size_t length);
    // Integer, hash and float: a binary value of another type gives 0, sets kFlagTypeError and
    // leaves the cursor where it was.
    int32_t ReadInt();
    uint32_t ReadHash();
    float ReadFloat();
    // Three floats; w is 1.
    void ReadVector3(Vector3* out);
    // Four integers into four bytes, in the order read.
    void ReadColour(uint8_t* out);
    void Skip();
    // Reads an entity-class record: "<noentclass>" gives `existing`; otherwise the named
    // class's new instance (holding the caller's reference), bound to the entity-class
    // resource the record names when it is loaded, with its values read when asked and the
    // instance has a table to read them by; or null when the class cannot be created. Values
    // that are not read are skipped.
    CQEntityClass* ReadEntityInstance(void* world, int readValues, int forceLookup, CQEntityClass* existing);

private:
    void SkipSpace();
    // The next text token (or quoted string) into buffer.
    void ReadToken(char* buffer, size_t length);
    // The tag of the next binary value, or -1 at the end.
    int PeekTag();
    // Moves past `size` payload bytes after the tag; false (ran out) when they are not there.
    bool TakePayload(size_t size, const char** payload);
};
