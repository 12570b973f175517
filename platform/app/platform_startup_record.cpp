#include "platform/app/platform_startup_record.h"

#include <cstring>

namespace {

PlatformStartupRecord g_startupRecord{};

} // namespace

PlatformStartupRecord ReadPlatformStartupRecord(const void* companion)
{
    PlatformStartupRecord record{};
    if (companion != nullptr)
        std::memcpy(&record, companion, sizeof record);
    return record;
}

const PlatformStartupRecord& bGetPlatformStartupRecord()
{
    return g_startupRecord;
}

void bSetPlatformStartupRecord(const PlatformStartupRecord& record)
{
    g_startupRecord = record;
}
