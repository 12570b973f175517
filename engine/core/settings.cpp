#include "engine/core/settings.h"

#include "engine/core/boot_settings.h"
#include "platform/app/command_line.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"

#include <cstdlib>
#include <cstring>

CQSettings* g_settings = nullptr;

namespace {

int ParseInt(const char* text)
{
    return text != nullptr ? int(std::strtol(text, nullptr, 10)) : 0;
}

void FreeValue(CQSettings::Entry& entry)
{
    std::free(entry.longValue);
    entry.longValue = nullptr;
}

const char* ValueText(const CQSettings::Entry& entry)
{
    return entry.longValue != nullptr ? entry.longValue : entry.shortValue;
}

} // namespace

CQSettings::~CQSettings()
{
    Clear();
}

int CQSettings::Resize(int capacity)
{
    if (capacity == 0) {
        std::free(entries_);
        entries_ = nullptr;
        capacity_ = 0;
        return 1;
    }
    void* grown = std::realloc(entries_, size_t(capacity) * sizeof(Entry));
    if (grown == nullptr)
        return 0;
    entries_ = static_cast<Entry*>(grown);
    capacity_ = capacity;
    return 1;
}

int CQSettings::Set(const char* key, const char* value, int replace)
{
    if (key == nullptr)
        key = "";
    const uint32_t hash = HashName(key);
    Entry* entry = nullptr;
    if (replace != 0) {
        for (int i = 0; i < count_; ++i) {
            if (entries_[i].keyHash == hash) {
                entry = &entries_[i];
                FreeValue(*entry);
                break;
            }
        }
    }
    if (entry == nullptr) {
        if (count_ == capacity_ && Resize(capacity_ + kGrowStep) == 0)
            return 0;
        entry = &entries_[count_++];
        bkStrCopyN(entry->key, key, kKeyCapacity);
        entry->keyHash = hash;
        entry->longValue = nullptr;
    }
    entry->shortValue[0] = 0;
    if (value == nullptr)
        return 1;
    const int length = bkStrLen(value);
    if (length < kShortValueCapacity) {
        bkStrCopyN(entry->shortValue, value, kShortValueCapacity);
        return 1;
    }
    // A value that cannot be allocated reads as the empty text.
    entry->longValue = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (entry->longValue != nullptr)
        std::memcpy(entry->longValue, value, size_t(length) + 1);
    return 1;
}

int CQSettings::SetInt(const char* key, int value, int replace)
{
    char text[16];
    bkSnprintf(text, int(sizeof(text)), "%d", value);
    return Set(key, text, replace);
}

const CQSettings::Entry* CQSettings::FindEntry(const char* key, int* cursor) const
{
    if (key == nullptr)
        return nullptr;
    const uint32_t hash = HashName(key);
    for (int i = cursor != nullptr ? *cursor : 0; i < count_; ++i) {
        if (i >= 0 && entries_[i].keyHash == hash) {
            if (cursor != nullptr)
                *cursor = i + 1;
            return &entries_[i];
        }
    }
    return nullptr;
}

const char* CQSettings::Get(const char* key, int* cursor) const
{
    const Entry* entry = FindEntry(key, cursor);
    return entry != nullptr ? ValueText(*entry) : nullptr;
}

int CQSettings::GetInt(const char* key, int* cursor) const
{
    return ParseInt(Get(key, cursor));
}

int CQSettings::Remove(const char* key)
{
    const Entry* found = FindEntry(key);
    if (found == nullptr)
        return 0;
    const int index = int(found - entries_);
    FreeValue(entries_[index]);
    std::memmove(entries_ + index, entries_ + index + 1, size_t(count_ - index - 1) * sizeof(Entry));
    --count_;
    // When the smaller array cannot be had, the larger one simply stays.
    if (capacity_ - kGrowStep >= count_)
        Resize(capacity_ - kGrowStep);
    return 1;
}

void CQSettings::Clear()
{
    for (int i = 0; i < count_; ++i)
        FreeValue(entries_[i]);
    std::free(entries_);
    entries_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

void CQSettings::ParseAssignments(char* text)
{
    if (text == nullptr)
        return;
    ForEachBootItem(text, [this](const BootItem& item) {
        // Kept all the same: nothing reads them, but a mistyped key should not pass unseen.
        if (item.key[0] == 0)
            bkMessage("CQSettings::ParseAssignments: an item without a key (value \"%s\"); nothing reads it\n",
                      item.value != nullptr ? item.value : "");
        else if (IsKnownSettingKey(item.key) == 0)
            bkMessage("CQSettings::ParseAssignments: \"%s\" is not a setting the engine knows\n", item.key);
        if (Set(item.key, item.value, 0) == 0)
            bkMessage("CQSettings::ParseAssignments: no room for \"%s\", item dropped\n", item.key);
    });
}

void CQSettings::ParseArguments(int count, char* const* arguments)
{
    for (int i = 0; i < count; ++i) {
        char buffer[kBootArgumentCapacity];
        const int first = i;
        bool fits = bkStrLen(arguments[i]) < kBootArgumentCapacity;
        if (fits)
            bkStrCopyN(buffer, arguments[i], kBootArgumentCapacity);
        // A quoted value the shell split at its blanks: join the following arguments, each
        // after one space, up to the one that holds the closing quote.
        const char* quote = bkStrChr(arguments[i], '"');
        if (quote != nullptr && bkStrChr(quote + 1, '"') == nullptr) {
            while (i + 1 < count) {
                ++i;
                const int used = fits ? bkStrLen(buffer) : 0;
                if (fits && used + 1 + bkStrLen(arguments[i]) < kBootArgumentCapacity) {
                    bkStrCatN(buffer, " ", kBootArgumentCapacity);
                    bkStrCatN(buffer, arguments[i], kBootArgumentCapacity);
                } else {
                    fits = false;
                }
                if (bkStrChr(arguments[i], '"') != nullptr)
                    break;
            }
        }
        // A cut value could name another file or number; the whole argument is left out.
        if (!fits) {
            bkMessage("CQSettings::ParseCommandLine: argument %d is longer than %d characters and is ignored\n",
                      first, kBootArgumentCapacity - 1);
            continue;
        }
        ParseAssignments(buffer);
    }
}

void CQSettings::ParseCommandLine()
{
    int count = 0;
    char** arguments = nullptr;
    bGetCommandLineItems(&count, &arguments);
    ParseArguments(count, arguments);
}

const char* GetSettingString(const char* longKey, const char* shortKey, const char* defaultText)
{
    if (g_settings == nullptr)
        return defaultText;
    if (const char* value = g_settings->Get(longKey))
        return value;
    if (const char* value = g_settings->Get(shortKey))
        return value;
    return defaultText;
}

int GetSettingInt(const char* longKey, const char* shortKey, int defaultValue)
{
    const char* text = GetSettingString(longKey, shortKey, nullptr);
    return text != nullptr ? ParseInt(text) : defaultValue;
}

float GetSettingFloat(const char* longKey, const char* shortKey, float defaultValue)
{
    const char* text = GetSettingString(longKey, shortKey, nullptr);
    return text != nullptr ? std::strtof(text, nullptr) : defaultValue;
}
