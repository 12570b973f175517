#pragma once
// Interface variables: named pointers to values that their owners register (the frame's time
// step, scores, frags) so that display code can find them by name hash and read them.

#include <cstdint>

// A string-table resource that maps an integer value's string id to its text.
class InterfaceTextSource {
public:
    virtual ~InterfaceTextSource() = default;
    virtual void Release() = 0;
    virtual const wchar_t* FindText(uint32_t stringId) = 0;
};

struct InterfaceTextPair {
    int32_t value;
    uint32_t stringId;
};

enum InterfaceVariableKind : uint32_t {
    kIvarBytes = 0,
    kIvarFlags = 1,      // any non-zero value reads as 1
    kIvarInt = 2,
    kIvarIntKind3 = 3,
    kIvarBitField = 4,   // of the first word: the minimum is the position, the maximum the width
    kIvarFloat = 5,
    kIvarIntKind6 = 6,
    kIvarFloatStride8 = 7,
};

struct InterfaceVariable {
    void* value;
    uint32_t minimum;  // integer or float bits, by kind
    uint32_t maximum;
    uint32_t defaultValue;
    uint32_t elementCount;  // elements at or above it read as 0
    uint32_t currentElement;
    InterfaceTextSource* textResource;
    uint32_t textMapCount;
    const InterfaceTextPair* textMap;
    uint32_t nameHash;
    uint32_t kind;
    uint32_t mark;
};

class CQInterfaceVariables {
public:
    // Room for "interfacevariables" entries.
    CQInterfaceVariables();
    ~CQInterfaceVariables();
    CQInterfaceVariables(const CQInterfaceVariables&) = delete;
    CQInterfaceVariables& operator=(const CQInterfaceVariables&) = delete;

    // 1 when added; 0 when the registry is full or the name hash is taken.
    int Register(const char* name, float* value, float minimum, float maximum, float defaultValue,
                 uint32_t elementCount);
    int RegisterInt(const char* name, int32_t* value, int32_t minimum, int32_t maximum, int32_t defaultValue,
                    uint32_t elementCount);
    int RegisterKind3(const char* name, int32_t* value, int32_t minimum, int32_t maximum, int32_t defaultValue,
                      uint32_t elementCount);
    int Remove(const char* name);
    int Mark(uint32_t nameHash, uint32_t mark);
    // Copies the entry with `entry->nameHash` into `entry`; 0 for none, a zero hash or an
    // empty registry.
    int Lookup(InterfaceVariable* entry) const;

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    const InterfaceVariable* Entries() const { return entries_; }

private:
    int Add(const char* name, void* value, uint32_t kind, uint32_t minimum, uint32_t maximum,
            uint32_t defaultValue, uint32_t elementCount);
    int IndexOf(uint32_t nameHash) const;

    InterfaceVariable* entries_;
    int capacity_;
    int count_;
};

// The engine's interface variables; null before start-up creates them.
extern CQInterfaceVariables* g_interfaceVariables;

// The element (-1: the current one) as an integer by the entry's kind; 0 past the element count
// or without a value.
int32_t InterfaceVariableAsInt(const InterfaceVariable* entry, int element);
// The mapped text of the current integer value, in a shared buffer; null without a text.
const wchar_t* InterfaceVariableText(const InterfaceVariable* entry);
// The mapped text, else the current element as a number (`numberFormat` is a printf format,
// given an int for integer kinds and a double for float kinds; null for "%d" and "%g").
// Writes at most capacity - 1 characters and a terminator; answers the characters written.
int InterfaceVariableAsText(wchar_t* out, const InterfaceVariable* entry, int capacity, const char* numberFormat);
