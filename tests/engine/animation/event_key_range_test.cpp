// The range test that decides whether an update crossed an event key.

#include "engine/animation/actor.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/case_names.h"

namespace {

struct RangeCase {
    const char* name;
    int32_t keyFrame;
    int32_t from;
    int32_t to;
    int wrapped;
    bool inside;
};
void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventKeyRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(EventKeyRange, KeyIsInsideOnlyWhereTheRangeTakesIt)
{
    const RangeCase& c = GetParam();
    AnimEventKey key{};
    key.frame = c.keyFrame;
    EXPECT_EQ(bEventKeyInRange(&key, c.from, c.to, c.wrapped) != 0, c.inside);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventKeyRange,
    ::testing::Values(RangeCase{"OnTheFromFrameIsOutsideWithoutWrap", 5, 5, 9, 0, false},
                      RangeCase{"OnTheFromFrameIsInsideAfterAWrap", 5, 5, 9, 1, true},
                      RangeCase{"OnTheToFrameIsInside", 9, 5, 9, 0, true},
                      RangeCase{"OnTheToFrameIsInsideAfterAWrap", 9, 5, 9, 1, true},
                      RangeCase{"BetweenIsInside", 7, 5, 9, 0, true},
                      RangeCase{"PastTheToFrameIsOutside", 10, 5, 9, 1, false},
                      RangeCase{"BeforeTheFromFrameIsOutside", 4, 5, 9, 1, false},
                      RangeCase{"EmptyRangeTakesNothing", 5, 5, 5, 0, false},
                      RangeCase{"SingleFrameRangeAfterAWrapTakesItsFrame", 0, 0, 0, 1, true},
                      RangeCase{"NegativeFramesCompareAsSigned", -1, -3, 0, 0, true}),
    test_support::CaseNameFrom(&RangeCase::name));

} // namespace
