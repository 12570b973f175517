#include "engine/resources/small_resources.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/online/online_system.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

char g_line[OnlineMatchList::kLineLength + 1];

const char* Shared(const char* text)
{
    uint32_t n = 0;
    for (; text != nullptr && text[n] != 0 && n < OnlineMatchList::kLineLength; ++n)
        g_line[n] = text[n];
    g_line[n] = 0;
    return g_line;
}

} // namespace

int32_t OnlineMatchList::GetCount() const
{
    return record_ != nullptr ? record_->matchCount : 0;
}

int32_t OnlineMatchList::Entries() const
{
    const int32_t count = GetCount();
    if (count > kOnlineMatchEntryCount) {
        if (!countTold_)
            bkMessage("OnlineMatchList: a match count of %d is beyond the list's %d entries; only those are read\n",
                      int(count), kOnlineMatchEntryCount);
        countTold_ = true;
        return kOnlineMatchEntryCount;
    }
    return count > 0 ? count : 0;
}

const OnlineMatchEntry* OnlineMatchList::Entry(int32_t i) const
{
    return i >= 0 && i < Entries() ? record_->matchEntries[i] : nullptr;
}

bool OnlineMatchList::IsPending(int32_t i) const
{
    const OnlineMatchEntry* entry = Entry(i);
    return entry != nullptr && entry->status == kMatchPending;
}

int32_t OnlineMatchList::GetReadyCount() const
{
    int32_t ready = 0;
    for (int32_t i = 0; i < Entries(); ++i)
        if (const OnlineMatchEntry* entry = Entry(i); entry != nullptr && entry->status == kMatchReady)
            ++ready;
    return ready;
}

int32_t OnlineMatchList::GetReadyIndex(int32_t n) const
{
    if (n < 0)
        return -1;
    for (int32_t i = 0, seen = 0; i < Entries(); ++i) {
        const OnlineMatchEntry* entry = Entry(i);
        if (entry == nullptr || entry->status != kMatchReady)
            continue;
        if (seen++ == n)
            return i;
    }
    return -1;
}

const char* OnlineMatchList::GetReadyLine(int32_t n) const
{
    const OnlineMatchEntry* entry = Entry(GetReadyIndex(n));
    if (entry == nullptr)
        return Shared(kUnknownMatch);
    if (entry->status == kMatchReady && entry->nameValid != 0) {
        // The layer's line, bounded by its own buffer whether or not it is terminated.
        char line[kOnlineMatchNameSize + 1];
        for (int i = 0; i < kOnlineMatchNameSize; ++i)
            line[i] = entry->name[i];
        line[kOnlineMatchNameSize] = 0;
        return Shared(line);
    }
    static const uint32_t frameworkStrings = HashName("Framework_Strings");
    const auto* table = dynamic_cast<const StringTableResource*>(GetMenuUserHooks().StringTable(frameworkStrings));
    if (table == nullptr)
        return Shared(kReadingText);
    const char16_t* text = table->FindString(kReadingTextString, 0);
    uint32_t n8 = 0;
    for (; text != nullptr && text[n8] != 0 && n8 < kLineLength; ++n8)
        g_line[n8] = text[n8] < 0x80 ? char(text[n8]) : '?';
    g_line[n8] = 0;
    return g_line;
}
