#pragma once
// The designer-data reader: designer data in its two encodings (binary tagged values, or
// whitespace-separated text tokens), read value by value, and the records built of them:
// entity-class instances (found or made through the world's reference store), action lists,
// state machines, script behaviours and script controllers. Every read is bounded by the
// data's size: running past the end stops the reader with a status of 2.
// The values are read here; each record is built by the layer that owns what it builds, so
// only that layer and those above it can call the builder: the entity instances with the
// entity classes (engine/designer/entity_instance_reader.cpp), the action lists with theirs
// (engine/designer/action_list.cpp), the state machines, script behaviours and controllers
// with the world's behaviours (engine/world/script_controllers.cpp).

#include <cstddef>
#include <cstdint>

struct AllocParams;
class CQActionListEntry;
class CQBehaviour;
class CQEntityClass;
class CQWorldNode;
struct Vector3;

// A node's script controller: a state machine (kind 0) or a script behaviour (kind 1).
struct ScriptControllerRecord {
    int32_t kind;
    CQBehaviour* behaviour;
};
constexpr int32_t kScriptControllerStateMachine = 0;
constexpr int32_t kScriptControllerScript = 1;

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
    // As ReadString, leaving the value and the reader's state where they were; with `skip`,
    // the value that many values further on (empty when the data ends first).
    void PeekString(char* buffer, size_t length, int32_t skip = 0);
    // Integer, hash and float: a binary value of another type gives 0, sets kFlagTypeError and
    // leaves the cursor where it was.
    int32_t ReadInt();
    uint32_t ReadHash();
    float ReadFloat();
    // A float for a field that must be finite: a value that is not (binary data carries any
    // bit pattern, text "inf" and "nan") is refused with one message naming the caller, the
    // node and the field, and `fallback` (the field's default) is returned instead.
    float ReadFiniteFloat(float fallback, const char* caller, uint32_t nodeHash, const char* field);
    // Three floats; w is 1.
    void ReadVector3(Vector3* out);
    // Four integers into four bytes, in the order read.
    void ReadColour(uint8_t* out);
    void Skip();
    // Reads an entity-class record: "<noentclass>" gives `existing`. Otherwise, with a
    // reference store (the world's, else the global one), the instance of the record's name:
    // made fresh (mode 1) or shared (every other mode, and mode 1 with forceLookup), its
    // values read when asked; an existing instance of another resource is counted missing and
    // returned unchanged. Without a store the record's name is taken as the class name and a
    // fresh instance made. Values not read are skipped, so the stream stays aligned; an
    // instance that cannot be had is counted in `missing` and gives null.
    CQEntityClass* ReadEntityInstance(void* world, int readValues, int forceLookup, CQEntityClass* existing);
    // `count` stored feature actions into a new list (the first entry), or null; `name` names
    // the list in messages. Unregistered actions are skipped whole and counted.
    CQActionListEntry* ReadActionList(const char* name, int32_t count, const AllocParams* params);
    // A state machine of `count` states for the node (not attached), or null with a count of
    // 0 or when no machine class can be made.
    CQBehaviour* CreateStateMachine(int32_t count, CQWorldNode* node);
    // A script behaviour for the node (not attached), or null when this program has none.
    CQBehaviour* CreateScriptBehaviour(CQWorldNode* node);
    // A new controller record (owned by the caller, freed with delete), or null without memory.
    ScriptControllerRecord* ReadScriptController(CQWorldNode* node);
    // Passes over `count` values, stopping when the data runs out.
    void SkipValues(int32_t count);

private:
    void SkipSpace();
    // The next text token (or quoted string) into buffer.
    void ReadToken(char* buffer, size_t length);
    // The tag of the next binary value, or -1 at the end.
    int PeekTag();
    // Moves past `size` payload bytes after the tag; false (ran out) when they are not there.
    bool TakePayload(size_t size, const char** payload);
};

// The hash of the resource that holds the instance's values, 0 without one.
uint32_t ReferenceWordOf(const CQEntityClass* instance);
