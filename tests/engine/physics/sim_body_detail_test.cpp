#include "engine/physics/sim_body_detail.h"

#include "maths/matrix.h"
#include "maths/vector.h"

#include "support/case_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {

// The body helpers write the maths library's products and sums out for speed; the step's results
// depend on them being the library's to the bit. The cases are chosen so that another order of
// the sums, a transposed matrix or a swapped difference would change some bits (cancellation
// between 1e8 terms, equal products whose difference is a signed zero).
struct HelperCase {
    const char* name;
    Vector3 a;
    Vector3 b;
    Matrix44 m;
};
void PrintTo(const HelperCase& c, std::ostream* os)
{
    *os << c.name;
}

bool SameBits(float x, float y)
{
    return std::memcmp(&x, &y, sizeof(float)) == 0;
}

::testing::AssertionResult SameBits3(const Vector3& got, const Vector3& want)
{
    if (SameBits(got.x, want.x) && SameBits(got.y, want.y) && SameBits(got.z, want.z) && SameBits(got.w, want.w))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ", " << got.w
                                         << ") against (" << want.x << ", " << want.y << ", " << want.z << ", "
                                         << want.w << ")";
}

constexpr Matrix44 kSkewed = {{{1e8f, 3.0f, -1e8f, 0.0f},
                               {-1e8f, 1e8f, 7.0f, 0.0f},
                               {1.0f, -1e8f, 1e8f, 0.0f},
                               {9.0f, 9.0f, 9.0f, 1.0f}}};
constexpr Matrix44 kTurn = {{{0.6f, 0.8f, 0.0f, 0.0f},
                             {-0.8f, 0.6f, 0.0f, 0.0f},
                             {0.0f, 0.0f, 1.0f, 0.0f},
                             {0.0f, 0.0f, 0.0f, 1.0f}}};

class SimBodyHelpers : public ::testing::TestWithParam<HelperCase> {};

TEST_P(SimBodyHelpers, MatchTheMathsLibraryToTheBit)
{
    const HelperCase& c = GetParam();

    Vector3 cross = {0.0f, 0.0f, 0.0f, 1.0f};
    bVectorCross(&cross, c.a, c.b);
    EXPECT_TRUE(SameBits3(simbody::Cross(c.a, c.b), cross)) << "cross";

    EXPECT_TRUE(SameBits(simbody::Dot(c.a, c.b), bVector3Dot(c.a, c.b))) << "dot";

    // The rotated vector keeps the w of the vector rotated.
    Vector3 rotated = c.a;
    bMatrixRotateVector(&rotated, c.m, c.a);
    EXPECT_TRUE(SameBits3(simbody::Rotated(c.m, c.a), rotated)) << "rotated";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBodyHelpers,
    ::testing::Values(HelperCase{"Plain", {1.5f, -2.0f, 0.25f, 1.0f}, {0.5f, 4.0f, -3.0f, 1.0f}, kTurn},
                      HelperCase{"CancellingSums", {1e8f, -1e8f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, kSkewed},
                      HelperCase{"CancellingOtherWay", {1.0f, 1e8f, -1e8f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, kSkewed},
                      HelperCase{"EqualProductsGiveSignedZeros", {2.0f, 3.0f, 6.0f, 1.0f}, {4.0f, 6.0f, 12.0f, 1.0f},
                                 kSkewed},
                      HelperCase{"InexactProducts", {0.1f, 0.7f, -1.3f, 2.0f}, {3.3f, -0.9f, 1.1f, 1.0f}, kTurn},
                      HelperCase{"WideRange", {1e-20f, 3e19f, -7e-3f, 1.0f}, {5e18f, -2e-19f, 1e10f, 1.0f}, kSkewed}),
    test_support::CaseNameFrom(&HelperCase::name));

} // namespace
