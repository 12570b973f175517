#pragma once
// The boot settings: every setting the engine knows, with its default, short key and long key,
// and the early pass over the command line that runs before the platform layer starts.

#include <cstdint>

// How a record's default is read.
enum class BootDefaultKind : uint8_t { Int, Float, Text };

struct BootSetting {
    BootDefaultKind kind;
    uint32_t bits;       // the integer, or the bits of the float
    const char* text;    // the default text (Text records); may be null
    const char* shortKey;
    const char* longKey;
};

constexpr int kBootSettingCount = 216;

// The whole table, in its fixed order.
const BootSetting* BootSettingsTable();

// The record whose long or short key equals `key` (case ignored), or null.
const BootSetting* FindBootSetting(const char* key);
// 1 when something reads `key` from the settings store: a boot setting, a key the early
// pass takes, a key that may be given several times, or a package name the game stores.
int IsKnownSettingKey(const char* key);

// The setting's value through the getters (long key, short key, the record's default).
// A key missing from the table reads as 0, 0.0 or null and prints a message.
int BootSettingInt(const char* key);
float BootSettingFloat(const char* key);
const char* BootSettingString(const char* key);

// A setting that sizes an allocation or counts things, and the whole numbers it may take.
// Early ones are read by the early pass, before the platform layer starts.
struct BootSizeLimit {
    const char* key;  // the long key
    int64_t minimum;
    int64_t maximum;
    bool early;
};
// Every size and count setting the engine reads; `count` receives how many.
const BootSizeLimit* BootSizeLimits(int* count);
// 1 when `value`, given for the size setting `limit`, is a whole decimal number in its range;
// otherwise 0 with a message naming the setting and its range.
int CheckBootSize(const BootSizeLimit& limit, const char* value);
// Checks every size and count setting of the main pass given on the command line (the
// settings store's values, long key first; the early pass checks its own); 0 when any was
// refused, each with its message.
int CheckBootSizes();

// One argument is at most this many characters: arguments are copied to buffers of 512 bytes.
constexpr int kBootArgumentCapacity = 512;
// Items of one argument are separated by this byte.
constexpr char kBootItemSeparator = char(0x95);

// One item of an argument: the key, and the value (null for a bare key). Both point into
// the caller's writable buffer, which the split terminates in place; `equals` and
// `closingQuote` are the bytes it overwrote (null when none), for RestoreBootItem.
struct BootItem {
    char* key;
    char* value;
    char* equals;
    char* closingQuote;
};

// Splits the writable `item` (already cut at its separator) into key and value: the key is
// the text before the first '='; a value that begins with a double quote in an item that
// ends with one loses both quotes.
BootItem SplitBootItem(char* item);
// Puts the overwritten '=' and closing quote back.
void RestoreBootItem(const BootItem& item);

// Calls `apply` for each item of the writable argument `text` (items separated by
// kBootItemSeparator) and leaves the text as it was given.
template <class Apply>
void ForEachBootItem(char* text, Apply&& apply)
{
    char* start = text;
    for (;;) {
        char* end = start;
        while (*end != 0 && *end != kBootItemSeparator)
            ++end;
        const char saved = *end;
        *end = 0;
        const BootItem item = SplitBootItem(start);
        apply(item);
        RestoreBootItem(item);
        *end = saved;
        if (saved == 0)
            return;
        start = end + 1;
    }
}

// Settings the early pass produces for the platform layer's start.
struct BootEarlySettings {
    int heapSizeKb;
    int heapSizeReservedForOs;
    uint32_t initFlags;
    int streamWindowSize;
    int streamMaxSharedResources;
    int streamWindowAlignment;
    int legacyAudio;
    int fmodStreamBufferSize;
    int fmodDecodeBufferSize;
    int fmodMaxCodecs;
    int fmodProfiling;
    int fmodNetworking;
    int fmodMultithreaded;
    int fmodDoppler;
    int fmodDetailedSoundDef;
    int maxParts;
    int maxSeqs;
    int minMicDftFrequency;
    int dftHighestFreq;
    int maxVidInstances;
    char debugLogPath[260];
    int useExeHomeDir;
    int noUserQuit;
    int dataSource;        // 0 files from disk, 1 not from disk
    int emulatedMem1InMem2;
    int refusedSizes;      // early size settings refused (each with its message)
};

// Init flag bits built by the early pass.
constexpr uint32_t kInitFlagNonExclusive = 0x1;
constexpr uint32_t kInitFlagVerboseResources = 0x2;
constexpr uint32_t kInitFlagUseMaximumHeap = 0x4;
constexpr uint32_t kInitFlagNoDebugOutput = 0x8;
constexpr uint32_t kInitFlagNoDebugLog = 0x100;
constexpr uint32_t kInitFlagDebugConsole = 0x200;
constexpr uint32_t kInitFlagAllowMultipleApps = 0x800;

BootEarlySettings& bkBootEarlySettings();

// The early pass: the early settings take their defaults, then every item of the command
// line (bGetCommandLineItems) is applied, a bare key with the value "TRUE".
void ReadBootSettings();
// Applies one early setting; unknown keys are ignored.
void ApplyBootSetting(const char* key, const char* value);

// The heap size the platform layer is started with, in bytes.
uint64_t BootHeapSizeBytes();
