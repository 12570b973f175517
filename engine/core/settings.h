#pragma once
// The settings store: the key=value items of the command line and the keys code sets at run
// time, answered by key; and the three getters every reader of a boot setting goes through.

#include <cstdint>

class CQSettings {
public:
    static constexpr int kKeyCapacity = 32;        // key text kept, with its terminator
    static constexpr int kShortValueCapacity = 8;  // values of up to 7 characters live inline
    static constexpr int kGrowStep = 256;

    struct Entry {
        char key[kKeyCapacity];
        uint32_t keyHash;  // of the whole key, however long
        char* longValue;
        char shortValue[kShortValueCapacity];
    };
    static_assert(sizeof(Entry) == 56);

    CQSettings() = default;
    ~CQSettings();
    CQSettings(const CQSettings&) = delete;
    CQSettings& operator=(const CQSettings&) = delete;

    // With `replace` and the key present, that entry takes the value; otherwise a new entry is
    // appended. A null value stores the empty text. Returns 1, or 0 when the store could not grow.
    int Set(const char* key, const char* value, int replace);
    int SetInt(const char* key, int value, int replace);

    // The first entry with the key's hash at or after *cursor; a match moves the cursor past it.
    const Entry* FindEntry(const char* key, int* cursor = nullptr) const;
    // The value text of that entry, or null. The same cursor reads a repeated key as a list.
    const char* Get(const char* key, int* cursor = nullptr) const;
    // The value as a decimal integer (0 for text that is not a number), or 0 without an entry.
    int GetInt(const char* key, int* cursor = nullptr) const;

    // Removes the first entry with the key; 1 when one was removed.
    int Remove(const char* key);
    void Clear();

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    const Entry* Entries() const { return entries_; }

    // The main pass over the command line (bGetCommandLineItems).
    void ParseCommandLine();
    // Splits one writable argument into items at the separator and stores each without
    // replacing; the buffer is left as it was given.
    void ParseAssignments(char* text);
    // The main pass over an explicit argument list.
    void ParseArguments(int count, char* const* arguments);

private:
    int Resize(int capacity);

    Entry* entries_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// The engine's settings store; null before start-up creates it.
extern CQSettings* g_settings;

// Long key first, then the short key, else the default; the default also when no store exists.
const char* GetSettingString(const char* longKey, const char* shortKey, const char* defaultText);
// The decimal integer (or float) of GetSettingString, or the default when neither key is present.
int GetSettingInt(const char* longKey, const char* shortKey, int defaultValue);
float GetSettingFloat(const char* longKey, const char* shortKey, float defaultValue);
