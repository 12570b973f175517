// A fixed-seed run of the damaged game sound-emitter record cases the world fuzz program draws.

#include "emitter_records_fuzz.h"

#include <gtest/gtest.h>

namespace {

TEST(EmitterRecordCases, DamagedRecordsKeepToTheirSixteenHandles)
{
    int32_t emitters = 0;
    int32_t handles = 0;
    for (uint32_t seed = 0; seed < 24; ++seed) {
        std::mt19937 random(0xe1170000u + seed);
        const emitter_records_fuzz::EmitterRecordsCaseResult result = emitter_records_fuzz::RunEmitterRecordsCase(random);
        EXPECT_EQ(result.fault, "") << "seed " << seed;
        emitters += result.emitters;
        handles += result.handles;
    }
    EXPECT_GT(emitters, 24);
    EXPECT_GT(handles, 0) << "some records made handles";
}

} // namespace
