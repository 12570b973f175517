#include "framework/online/leaderboard_rows.h"

#include <cstdio>
#include <cstring>

#include "engine/online/state/leaderboard_query.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/world/behaviour.h"
#include "framework/base/framework_fields.h"

// The query's rows are these rows.
static_assert(kLeaderboardRowBytes == size_t(kOnlineResultRowBytes) && kLeaderboardNameBytes == size_t(kOnlineResultNameBytes) &&
              kLeaderboardRankAt == size_t(kOnlineResultRankAt) && kLeaderboardScoreAt == size_t(kOnlineResultScoreAt));

namespace {

// The column kind of a board entry's designer data.
constexpr uint32_t kColumnKindKey = 0x965bbdd5;

int32_t ReadInt(const uint8_t* at)
{
    int32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The name as the 8-bit text it is, widened, cut at its field's end when it has no terminator.
void WidenName(uint16_t (&out)[kLeaderboardTextSize], const uint8_t* name)
{
    size_t i = 0;
    for (; i < kLeaderboardNameBytes && name[i] != 0; ++i)
        out[i] = name[i];
    out[i] = 0;
}

void WidenNumber(uint16_t (&out)[kLeaderboardTextSize], int32_t value)
{
    char text[kLeaderboardTextSize];
    snprintf(text, sizeof text, "%d", int(value));
    size_t i = 0;
    for (; text[i] != 0; ++i)
        out[i] = uint8_t(text[i]);
    out[i] = 0;
}

uint32_t DesignerValue(CQBehaviour* overlay)
{
    const uint8_t* field = FindFrameworkField(overlay->GetEntityInstance(true), kColumnKindKey);
    return field != nullptr ? uint32_t(ReadInt(field)) : 0u;
}

// The hook first; the default text unless it answered non-zero. A missing overlay shows nothing.
void ShowField(CQBehaviour* overlay, uint32_t context, const uint16_t* name, int32_t rank,
               const LeaderboardField& field, const uint16_t* text, LeaderboardTextHook hook)
{
    if (overlay == nullptr)
        return;
    if (hook != nullptr && hook(overlay, context, DesignerValue(overlay), name, rank, &field) != 0)
        return;
    GetOverlayCallsPort().SetText(overlay, text);
}

} // namespace

uint32_t FillLeaderboardRows(uint32_t context, LeaderboardDisplayRow* rows, uint32_t rowCount, uint32_t firstRow,
                             const LeaderboardResultPage* page, LeaderboardTextHook hook)
{
    if (page == nullptr || page->ready == 0 || page->rowCount == 0 || page->rows == nullptr || rows == nullptr)
        return 0;
    // A first row past the results fills nothing: the remaining count would go negative.
    if (firstRow >= page->rowCount)
        return 0;
    const uint32_t remaining = page->rowCount - firstRow;
    const uint32_t n = rowCount < remaining ? rowCount : remaining;
    for (uint32_t i = 0; i < n; ++i) {
        LeaderboardDisplayRow& row = rows[i];
        const uint8_t* result = page->rows + size_t(firstRow + i) * kLeaderboardRowBytes;
        row.used = 1;
        const int32_t rank = ReadInt(result + kLeaderboardRankAt);
        const int32_t score = ReadInt(result + kLeaderboardScoreAt);
        uint16_t name[kLeaderboardTextSize];
        WidenName(name, result);
        const LeaderboardField text{kLeaderboardFieldText, 0};
        ShowField(row.name, context, name, rank, text, name, hook);
        uint16_t number[kLeaderboardTextSize];
        WidenNumber(number, rank);
        ShowField(row.rank, context, name, rank, text, number, hook);
        const LeaderboardField scoreField{kLeaderboardFieldScore, uint64_t(uint32_t(score))};
        WidenNumber(number, score);
        for (uint32_t s = 0; s < row.scores.Count(); ++s)
            ShowField(row.scores[s], context, name, rank, scoreField, number, hook);
    }
    return n;
}

int32_t FindLocalLeaderboardRow(const LeaderboardResultPage* page, uint32_t localPlace, const char* localName)
{
    if (page == nullptr || page->ready == 0 || page->rowCount == 0 || page->rows == nullptr)
        return -1;
    if (localPlace >= 1 && localPlace <= page->rowCount)
        return int32_t(localPlace - 1);
    if (localName == nullptr || localName[0] == 0)
        return -1;
    const size_t length = strnlen(localName, kLeaderboardNameBytes + 1);
    if (length > kLeaderboardNameBytes)
        return -1;
    for (uint32_t i = 0; i < page->rowCount; ++i) {
        const uint8_t* name = page->rows + size_t(i) * kLeaderboardRowBytes;
        const size_t rowLength = strnlen(reinterpret_cast<const char*>(name), kLeaderboardNameBytes);
        if (rowLength == length && memcmp(name, localName, length) == 0)
            return int32_t(i);
    }
    return -1;
}

LeaderboardResultPage LeaderboardPageOf(const OnlineLeaderboardRecord* record)
{
    if (record == nullptr || record->state != kLeaderboardRowsReady || record->rows == nullptr || record->pageRows <= 0)
        return LeaderboardResultPage{0, 0, nullptr};
    return LeaderboardResultPage{1, uint32_t(record->pageRows), record->rows};
}
