// Patch meshes without a device: reading the stored record against its model data, the
// sizes and arrays made at prepare, Bezier and B-spline tessellation checked against the
// surfaces' own formulas (Bernstein polynomials, the uniform cubic B-spline and a de Boor
// recursion written here in double), the strips' order and winding, colours and normals,
// the cache, new levels, refused records and freeing.

#include "display/patch/patch_mesh.h"

#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "support/argb_colours.h"
#include "support/block_category.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/patch_mesh_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

namespace {

using test_support::Bytes;
using test_support::CategoryOf;
using test_support::StoredPatchControl;
using test_support::StoredPatchMesh;
using test_support::kWhite;

constexpr double kPositionTolerance = 1e-3;

// The display's levels for one test, the defaults restored afterwards.
struct Levels {
    Levels(int u, int v) { bdSetPatchTessellationLevels(u, v); }
    ~Levels() { bdSetPatchTessellationLevels(kPatchDefaultLevel, kPatchDefaultLevel); }
};

float Bumps(uint32_t c, uint32_t r)
{
    return float(int((c * 7 + r * 3) % 5) - 2);
}

// A stored mesh read into its run-time record and prepared; the arrays are freed with it.
class PreparedMesh {
public:
    explicit PreparedMesh(const StoredPatchMesh& stored, bool prepare = true)
        : data_(test_support::PatchMeshData(stored))
    {
        test_support::EnsureMemorySystem();
        read_ = bdReadPatchMesh(&mesh_, data_.data(), data_.data(), uint32_t(data_.size()));
        mesh_.flags |= kPatchOwnedStorage;
        if (prepare)
            bdPreparePatchMesh(&mesh_);
    }
    ~PreparedMesh() { bdFreePatchMesh(&mesh_); }
    PreparedMesh(const PreparedMesh&) = delete;
    PreparedMesh& operator=(const PreparedMesh&) = delete;
    bdPatchMesh* get() { return &mesh_; }
    int read() const { return read_; }
    Bytes& data() { return data_; }
    const bdQuadVertex& Grid(uint32_t column, uint32_t row) const
    {
        const uint32_t columns = uint32_t(bdGetPatchTessellationLevelU()) * mesh_.patchesAcross + 1;
        return mesh_.grid[size_t(row) * columns + column];
    }

private:
    Bytes data_;
    bdPatchMesh mesh_{};
    int read_ = 0;
};

StoredPatchMesh Bezier(uint32_t width, uint32_t height)
{
    StoredPatchMesh m;
    m.kind = kPatchKindBezier;
    m.width = width;
    m.height = height;
    m.degree = 3;
    m.flags = kPatchDirty;
    m.controls = test_support::PatchControlGrid(width, height, kWhite, Bumps);
    return m;
}

StoredPatchMesh BSpline(uint32_t width, uint32_t height, uint32_t degree, uint32_t clamp)
{
    StoredPatchMesh m = Bezier(width, height);
    m.kind = kPatchKindBSpline;
    m.degree = degree;
    m.clamp = clamp;
    return m;
}

// The expected point: position and texture coordinates as doubles.
struct Point {
    double x, y, z, u, v;
};

Point Weighted(const std::vector<StoredPatchControl>& controls, uint32_t width,
               const std::function<double(uint32_t column)>& wu, const std::function<double(uint32_t row)>& wv,
               uint32_t c0, uint32_t r0, uint32_t n)
{
    Point p{};
    for (uint32_t r = 0; r < n; ++r) {
        for (uint32_t c = 0; c < n; ++c) {
            const double w = wu(c) * wv(r);
            const StoredPatchControl& k = controls[size_t(r0 + r) * width + c0 + c];
            p.x += w * k.x;
            p.y += w * k.y;
            p.z += w * k.z;
            p.u += w * k.u;
            p.v += w * k.v;
        }
    }
    return p;
}

double Bernstein(uint32_t i, double t)
{
    const double s = 1.0 - t;
    const double b[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
    return b[i];
}

double UniformCubic(uint32_t i, double t)
{
    const double b[4] = {(1 - t) * (1 - t) * (1 - t) / 6, (3 * t * t * t - 6 * t * t + 4) / 6,
                         (-3 * t * t * t + 3 * t * t + 3 * t + 1) / 6, t * t * t / 6};
    return b[i];
}

// Cox-de Boor on the knots of a direction with `count` control points and degree p.
struct Knots {
    int count, p;
    bool clampStart, clampEnd;
    double At(int a) const
    {
        if (clampStart && a <= p)
            return 0;
        if (clampEnd && a > count)
            return count - p;
        return a - p;
    }
    double N(int i, int q, double x) const
    {
        if (q == 0)
            return At(i) <= x && x < At(i + 1) ? 1.0 : 0.0;
        double value = 0;
        if (At(i + q) != At(i))
            value += (x - At(i)) / (At(i + q) - At(i)) * N(i, q - 1, x);
        if (At(i + q + 1) != At(i + 1))
            value += (At(i + q + 1) - x) / (At(i + q + 1) - At(i + 1)) * N(i + 1, q - 1, x);
        return value;
    }
    // The end of the domain evaluates inside the last span.
    double Limit(double x) const { return x >= count - p ? count - p - 1e-5 : x; }
};

::testing::AssertionResult Matches(const bdQuadVertex& actual, const Point& expected)
{
    const double d[5] = {actual.x - expected.x, actual.y - expected.y, actual.z - expected.z, actual.u - expected.u,
                         actual.v - expected.v};
    for (double e : d) {
        if (!(std::fabs(e) <= kPositionTolerance))
            return ::testing::AssertionFailure()
                   << "(" << actual.x << ", " << actual.y << ", " << actual.z << " / " << actual.u << ", " << actual.v
                   << ") expected (" << expected.x << ", " << expected.y << ", " << expected.z << " / " << expected.u
                   << ", " << expected.v << ")";
    }
    return ::testing::AssertionSuccess();
}

// A heap block of room for `count` 36-byte vertices (block sizes are kept to 8 bytes).
::testing::AssertionResult HoldsVertices(const void* block, uint32_t count)
{
    const uint32_t size = bkGetBlockSize(block, 1);
    if (size >= count * 36u && size < count * 36u + 8u)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << size << " bytes for " << count << " vertices";
}

TEST(PatchMeshes, TheStoredRecordIsReadAtItsOffsetsAndItsDataIsFound)
{
    StoredPatchMesh stored = Bezier(4, 4);
    stored.flags = kPatchDirty | kPatchOwnedStorage;
    stored.clamp = 0x5;
    stored.stripCount = 77;
    stored.textureHash = 0x12345678;
    stored.levels[0] = 1;
    stored.levels[1] = 2;
    stored.levels[2] = 3;
    stored.levels[3] = 4;
    for (uint16_t i = 0; i < 16; ++i)
        stored.indices.push_back(uint16_t(15 - i));
    PreparedMesh mesh(stored, false);
    ASSERT_EQ(mesh.read(), 1);
    const bdPatchMesh* m = mesh.get();
    EXPECT_EQ(m->kind, kPatchKindBezier);
    EXPECT_EQ(m->flags, kPatchDirty | kPatchOwnedStorage);
    EXPECT_EQ(m->width, 4u);
    EXPECT_EQ(m->height, 4u);
    EXPECT_EQ(m->clamp, 0x5u);
    EXPECT_EQ(m->stripCount, 77u);
    EXPECT_EQ(m->degree, 3u);
    EXPECT_EQ(m->textureHash, 0x12345678u);
    EXPECT_EQ(m->lastU, 1);
    EXPECT_EQ(m->lastV, 2);
    EXPECT_EQ(m->sizedU, 3);
    EXPECT_EQ(m->sizedV, 4);
    EXPECT_EQ(m->texture, nullptr);
    EXPECT_EQ(m->grid, nullptr);
    EXPECT_EQ(m->strips, nullptr);
    // The index array follows the 64-byte record; the controls follow the 32 index bytes.
    EXPECT_EQ(m->indices, mesh.data().data() + 64);
    EXPECT_EQ(m->controls, mesh.data().data() + 96);
    EXPECT_EQ(m->controlCount, 16u);
    EXPECT_EQ(mesh.data()[24], 96) << "the stored bytes keep their offsets";
}

struct OutsideCase {
    const char* name;
    uint32_t field;  // the offset word made to point outside
    uint32_t value;
    uint32_t vertexKind;
};
void PrintTo(const OutsideCase& c, std::ostream* os)
{
    *os << c.name;
}

class PatchMeshReading : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(PatchMeshReading, OffsetsOutsideTheModelDataAreRefused)
{
    const OutsideCase& c = GetParam();
    StoredPatchMesh stored = Bezier(4, 4);
    stored.vertexKind = c.vertexKind;
    for (uint16_t i = 0; i < 16; ++i)
        stored.indices.push_back(i);
    Bytes data = test_support::PatchMeshData(stored);
    if (c.field != 0)
        test_support::PutU32(data, c.field, c.value == 0xFFFFFFFFu ? uint32_t(data.size()) : c.value);
    test_support::MessageCapture messages;
    bdPatchMesh mesh{};
    mesh.kind = 7;
    EXPECT_EQ(bdReadPatchMesh(&mesh, data.data(), data.data(), uint32_t(data.size())), 0);
    EXPECT_TRUE(messages.Has("bdReadPatchMesh:"));
    EXPECT_EQ(mesh.controls, nullptr);
    EXPECT_EQ(mesh.indices, nullptr);
}

const OutsideCase kOutsideCases[] = {
    {"controls_at_the_end", kPatchRecordControls, 0xFFFFFFFFu, 0},
    {"no_controls", kPatchRecordControls, 0, 0},
    {"index_array_passing_the_end", kPatchRecordIndices, 0xFFFFFFFFu, 0},
    {"index_array_wrapping", kPatchRecordIndices, 0xFFFFFFF0u, 0},
    {"unknown_vertex_kind", 0, 0, 200},
};
INSTANTIATE_TEST_SUITE_P(Table, PatchMeshReading, ::testing::ValuesIn(kOutsideCases),
                         test_support::CaseNameFrom(&OutsideCase::name));

TEST(PatchMeshes, ASingleBezierPatchMakesSeventeenSquaredGridPointsAndOneStripOn574Triangles)
{
    PreparedMesh mesh(Bezier(4, 4));
    bdPatchMesh* m = mesh.get();
    ASSERT_NE(m->grid, nullptr);
    EXPECT_EQ(m->patchesAcross, 1u);
    EXPECT_EQ(m->patchesDown, 1u);
    EXPECT_TRUE(HoldsVertices(m->grid, 17u * 17u));
    EXPECT_GE(bkGetBlockSize(m->strips, 1), 576u * 36u);
    EXPECT_STREQ(CategoryOf(m->grid), "Patch Mesh");
    EXPECT_STREQ(CategoryOf(m->strips), "Patch Mesh");
    ASSERT_EQ(bdUpdatePatchMesh(m), 1);
    EXPECT_EQ(m->stripCount, 576u) << "574 triangles";
    EXPECT_EQ(m->flags & kPatchDirty, 0u);
    const auto& controls = Bezier(4, 4).controls;
    for (uint32_t i = 0; i <= 16; ++i) {
        for (uint32_t j = 0; j <= 16; ++j) {
            const double s = j / 16.0, t = i / 16.0;
            const Point p = Weighted(
                controls, 4, [s](uint32_t c) { return Bernstein(c, s); }, [t](uint32_t r) { return Bernstein(r, t); },
                0, 0, 4);
            ASSERT_TRUE(Matches(mesh.Grid(j, i), p)) << j << "," << i;
        }
    }
    // The corners are the corner control points.
    EXPECT_TRUE(Matches(mesh.Grid(0, 0), Point{0, 0, Bumps(0, 0), 0, 0}));
    EXPECT_TRUE(Matches(mesh.Grid(16, 0), Point{3, 0, Bumps(3, 0), 3, 0}));
    EXPECT_TRUE(Matches(mesh.Grid(0, 16), Point{0, 3, Bumps(0, 3), 0, 3}));
    EXPECT_TRUE(Matches(mesh.Grid(16, 16), Point{3, 3, Bumps(3, 3), 3, 3}));
}

TEST(PatchMeshes, BezierPatchesSideBySideShareTheirMiddleColumn)
{
    PreparedMesh mesh(Bezier(7, 4));
    bdPatchMesh* m = mesh.get();
    EXPECT_EQ(m->patchesAcross, 2u);
    EXPECT_EQ(m->patchesDown, 1u);
    EXPECT_TRUE(HoldsVertices(m->grid, 33u * 17u));
    ASSERT_EQ(bdUpdatePatchMesh(m), 1);
    const auto& controls = Bezier(7, 4).controls;
    for (uint32_t pa = 0; pa < 2; ++pa) {
        for (uint32_t i = 0; i <= 16; ++i) {
            for (uint32_t j = 0; j <= 16; ++j) {
                const double s = j / 16.0, t = i / 16.0;
                const Point p = Weighted(
                    controls, 7, [s](uint32_t c) { return Bernstein(c, s); },
                    [t](uint32_t r) { return Bernstein(r, t); }, 3 * pa, 0, 4);
                ASSERT_TRUE(Matches(mesh.Grid(16 * pa + j, i), p)) << pa << ": " << j << "," << i;
            }
        }
    }
    // The second strip starts its first row at the right edge and its even rows come back to
    // the shared column: both strips hold the same vertices there.
    const bdQuadVertex* first = m->strips;
    const bdQuadVertex* second = m->strips + m->stripCount;
    EXPECT_EQ(std::memcmp(&first[0], &mesh.Grid(16, 0), 36), 0) << "strip 0 begins at its last column";
    EXPECT_EQ(std::memcmp(&second[0], &mesh.Grid(32, 0), 36), 0) << "strip 1 begins at its last column";
    EXPECT_EQ(std::memcmp(&second[32], &mesh.Grid(16, 0), 36), 0) << "strip 1's first row ends on the shared column";
    EXPECT_EQ(std::memcmp(&first[0], &second[32], 36), 0);
}

TEST(PatchMeshes, StripsVisitEveryQuadInRowsJoinedByRepeatsAndKeepOneWinding)
{
    Levels levels(3, 4);
    PreparedMesh mesh(Bezier(4, 4));
    bdPatchMesh* m = mesh.get();
    ASSERT_EQ(bdUpdatePatchMesh(m), 1);
    const uint32_t perRow = 2 * (3 + 1) + 2;
    ASSERT_EQ(m->stripCount, 4 * perRow);
    // Row by row: 2(U + 1) vertices of the row, then the row's closing vertex twice more.
    for (uint32_t q = 0; q < 4; ++q) {
        const bdQuadVertex* row = m->strips + q * perRow;
        const bool even = q % 2 == 0;
        for (uint32_t k = 0; k <= 3; ++k) {
            const uint32_t column = even ? 3 - k : k;
            const uint32_t firstRow = even ? q : q + 1, secondRow = even ? q + 1 : q;
            EXPECT_EQ(std::memcmp(&row[2 * k], &mesh.Grid(column, firstRow), 36), 0) << q << ":" << k;
            EXPECT_EQ(std::memcmp(&row[2 * k + 1], &mesh.Grid(column, secondRow), 36), 0) << q << ":" << k;
        }
        const bdQuadVertex& closing = mesh.Grid(even ? 0 : 3, q + 1);
        EXPECT_EQ(std::memcmp(&row[8], &closing, 36), 0);
        EXPECT_EQ(std::memcmp(&row[9], &closing, 36), 0);
    }
    // Every triangle of the strip that has an area turns the same way in (u, v).
    int clockwise = 0, counter = 0;
    for (uint32_t k = 0; k + 2 < m->stripCount; ++k) {
        const bdQuadVertex& a = m->strips[k];
        const bdQuadVertex& b = m->strips[k + 1];
        const bdQuadVertex& c = m->strips[k + 2];
        double area = (double(b.u) - a.u) * (double(c.v) - a.v) - (double(b.v) - a.v) * (double(c.u) - a.u);
        if (k % 2 == 1)
            area = -area;  // a strip flips every second triangle
        if (area > 1e-6)
            ++counter;
        else if (area < -1e-6)
            ++clockwise;
    }
    EXPECT_EQ(clockwise * counter, 0) << clockwise << " one way, " << counter << " the other";
    EXPECT_EQ(clockwise + counter, 2 * 3 * 4) << "two triangles a quad";
}

TEST(PatchMeshes, AClampedCubicBSplineOfFourPointsIsTheBezierPatch)
{
    PreparedMesh bezier(Bezier(4, 4));
    PreparedMesh spline(BSpline(4, 4, 3, kPatchClampAll));
    ASSERT_EQ(bdUpdatePatchMesh(bezier.get()), 1);
    ASSERT_EQ(bdUpdatePatchMesh(spline.get()), 1);
    EXPECT_EQ(std::memcmp(bezier.get()->grid, spline.get()->grid, 17 * 17 * 36), 0);
    EXPECT_EQ(std::memcmp(bezier.get()->strips, spline.get()->strips, 576 * 36), 0);
}

TEST(PatchMeshes, AUniformCubicBSplineFollowsItsBasisOnEveryPatch)
{
    PreparedMesh mesh(BSpline(5, 5, 3, 0));
    bdPatchMesh* m = mesh.get();
    EXPECT_EQ(m->patchesAcross, 2u);
    EXPECT_EQ(m->patchesDown, 2u);
    EXPECT_TRUE(HoldsVertices(m->grid, 33u * 33u));
    ASSERT_EQ(bdUpdatePatchMesh(m), 1);
    const auto& controls = BSpline(5, 5, 3, 0).controls;
    const Knots knots{5, 3, false, false};
    for (uint32_t gi = 0; gi <= 32; ++gi) {
        for (uint32_t gj = 0; gj <= 32; ++gj) {
            // A shared row or column belongs to either patch; take the later one's start.
            const uint32_t pa = gj >= 16 ? 1 : 0, pb = gi >= 16 ? 1 : 0;
            const double s = (gj - 16.0 * pa) / 16.0, t = (gi - 16.0 * pb) / 16.0;
            const Point closed = Weighted(
                controls, 5, [s](uint32_t c) { return UniformCubic(c, s); },
                [t](uint32_t r) { return UniformCubic(r, t); }, pa, pb, 4);
            ASSERT_TRUE(Matches(mesh.Grid(gj, gi), closed)) << gj << "," << gi;
            // The same point by the recursion on the uniform knots.
            const double u = knots.Limit(pa + s), v = knots.Limit(pb + t);
            const Point recursive = Weighted(
                controls, 5, [&](uint32_t c) { return knots.N(int(pa + c), 3, u); },
                [&](uint32_t r) { return knots.N(int(pb + r), 3, v); }, pa, pb, 4);
            ASSERT_TRUE(Matches(mesh.Grid(gj, gi), recursive)) << gj << "," << gi;
        }
    }
}

struct GeneralCase {
    const char* name;
    uint32_t width, height, degree, clamp;
};
void PrintTo(const GeneralCase& c, std::ostream* os)
{
    *os << c.name;
}

class GeneralBSplines : public ::testing::TestWithParam<GeneralCase> {};

TEST_P(GeneralBSplines, FollowTheRecursiveBasisToTheEndOfTheirDomain)
{
    const GeneralCase& c = GetParam();
    Levels levels(8, 6);
    const StoredPatchMesh stored = BSpline(c.width, c.height, c.degree, c.clamp);
    PreparedMesh mesh(stored);
    bdPatchMesh* m = mesh.get();
    ASSERT_EQ(m->patchesAcross, c.width - c.degree);
    ASSERT_EQ(m->patchesDown, c.height - c.degree);
    ASSERT_EQ(bdUpdatePatchMesh(m), 1);
    const int p = int(c.degree);
    const Knots across{int(c.width), p, (c.clamp & kPatchClampStartU) != 0, (c.clamp & kPatchClampEndU) != 0};
    const Knots down{int(c.height), p, (c.clamp & kPatchClampStartV) != 0, (c.clamp & kPatchClampEndV) != 0};
    for (uint32_t pb = 0; pb < m->patchesDown; ++pb) {
        for (uint32_t pa = 0; pa < m->patchesAcross; ++pa) {
            for (uint32_t i = 0; i <= 6; ++i) {
                for (uint32_t j = 0; j <= 8; ++j) {
                    // Shared rows and columns are written by the later patch.
                    if ((j == 8 && pa + 1 < m->patchesAcross) || (i == 6 && pb + 1 < m->patchesDown))
                        continue;
                    const double u = across.Limit(pa + j / 8.0), v = down.Limit(pb + i / 6.0);
                    const Point e = Weighted(
                        stored.controls, c.width, [&](uint32_t l) { return across.N(int(pa + l), p, u); },
                        [&](uint32_t k) { return down.N(int(pb + k), p, v); }, pa, pb, c.degree + 1);
                    ASSERT_TRUE(Matches(mesh.Grid(8 * pa + j, 6 * pb + i), e)) << pa << "," << pb << ": " << j << "," << i;
                }
            }
        }
    }
    // The far corner is not left at zero: the last span is used at the domain's end.
    const bdQuadVertex& corner = mesh.Grid(8 * m->patchesAcross, 6 * m->patchesDown);
    EXPECT_GT(std::fabs(corner.x) + std::fabs(corner.y), 1.0f);
}

const GeneralCase kGeneralCases[] = {
    {"quadratic_uniform", 5, 4, 2, 0},
    {"quadratic_clamped", 5, 4, 2, kPatchClampAll},
    {"linear", 3, 3, 1, 0},
    {"cubic_clamped_two_by_one", 5, 4, 3, kPatchClampAll},
    {"cubic_clamped_at_the_start_only", 5, 5, 3, kPatchClampStartU | kPatchClampStartV},
    {"quartic_clamped_at_u_ends", 6, 5, 4, kPatchClampStartU | kPatchClampEndU},
};
INSTANTIATE_TEST_SUITE_P(Table, GeneralBSplines, ::testing::ValuesIn(kGeneralCases),
                         test_support::CaseNameFrom(&GeneralCase::name));

struct ColourCase {
    const char* name;
    uint32_t control;  // every control vertex's device colour
    uint32_t expected; // every tessellated vertex's
};
void PrintTo(const ColourCase& c, std::ostream* os)
{
    *os << c.name;
}

class PatchColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(PatchColours, PassThroughHalfRangeAndSaturate)
{
    const ColourCase& c = GetParam();
    for (uint32_t kind : {kPatchKindBezier, kPatchKindBSpline}) {
        StoredPatchMesh stored = kind == kPatchKindBezier ? Bezier(4, 4) : BSpline(4, 4, 2, 0);
        for (StoredPatchControl& k : stored.controls)
            k.colour = c.control;
        PreparedMesh mesh(stored);
        ASSERT_EQ(bdUpdatePatchMesh(mesh.get()), 1);
        for (uint32_t i = 0; i <= 16; i += 4)
            for (uint32_t j = 0; j <= 16; j += 4)
                ASSERT_EQ(mesh.Grid(j, i).colour, c.expected) << std::hex << kind << " at " << j << "," << i;
    }
}

// A byte b is read as b >> 1 and written back as twice that, or 255 from 127 up.
const ColourCase kColourCases[] = {
    {"full_stays_full", 0xFFFFFFFFu, 0xFFFFFFFFu},
    {"254_is_127_and_full", 0xFEFEFEFEu, 0xFFFFFFFFu},
    {"252_is_126_and_stays", 0xFCFCFCFCu, 0xFCFCFCFCu},
    {"odd_bytes_lose_their_low_bit", 0x81030507u, 0x80020406u},
    {"zero_stays_zero", 0x00000000u, 0x00000000u},
    {"one_reads_as_zero", 0x01010101u, 0x00000000u},
};
INSTANTIATE_TEST_SUITE_P(Table, PatchColours, ::testing::ValuesIn(kColourCases),
                         test_support::CaseNameFrom(&ColourCase::name));

TEST(PatchMeshes, ColoursBetweenFullAndHalfAreInterpolatedInHalfRange)
{
    // Alpha 255 (127) on the left column blending to 0 on the right: a Bezier row mixes the
    // four columns with Bernstein weights, truncated, doubled, full from 127.
    StoredPatchMesh stored = Bezier(4, 4);
    for (StoredPatchControl& k : stored.controls)
        k.colour = k.x == 0 ? 0xFF000000u : 0u;
    PreparedMesh mesh(stored);
    ASSERT_EQ(bdUpdatePatchMesh(mesh.get()), 1);
    for (uint32_t j = 0; j <= 16; ++j) {
        const double s = j / 16.0;
        const double half = 127.0 * (1 - s) * (1 - s) * (1 - s);
        // Truncated, doubled, full from 127; rounding may land either side of a whole step.
        const auto byte = [](double h) { return int(h) >= 127 ? 255u : 2u * uint32_t(int(h)); };
        const uint32_t alpha = mesh.Grid(j, 8).colour >> 24;
        EXPECT_TRUE(alpha == byte(half - 0.002) || alpha == byte(half + 0.002)) << j << ": " << alpha;
        EXPECT_EQ(mesh.Grid(j, 8).colour & 0xFFFFFF, 0u);
    }
    EXPECT_EQ(mesh.Grid(0, 0).colour, 0xFF000000u);
    EXPECT_EQ(mesh.Grid(16, 0).colour, 0u);
}

TEST(PatchMeshes, NormalsAreUnitAndZeroNormalsStayZero)
{
    for (bool zero : {false, true}) {
        StoredPatchMesh stored = Bezier(4, 4);
        for (StoredPatchControl& k : stored.controls) {
            k.nx = zero ? 0.0f : 3.0f;
            k.ny = 0.0f;
            k.nz = zero ? 0.0f : 4.0f;
        }
        PreparedMesh mesh(stored);
        ASSERT_EQ(bdUpdatePatchMesh(mesh.get()), 1);
        for (uint32_t i = 0; i <= 16; ++i) {
            for (uint32_t j = 0; j <= 16; ++j) {
                const bdQuadVertex& v = mesh.Grid(j, i);
                if (zero) {
                    ASSERT_EQ(v.nx, 0.0f);
                    ASSERT_EQ(v.ny, 0.0f);
                    ASSERT_EQ(v.nz, 0.0f);
                } else {
                    ASSERT_NEAR(v.nx, 0.6f, 1e-5f);
                    ASSERT_NEAR(v.ny, 0.0f, 1e-5f);
                    ASSERT_NEAR(v.nz, 0.8f, 1e-5f);
                }
            }
        }
    }
}

TEST(PatchMeshes, IndexedControlsAreReadThroughTheirIndices)
{
    // The controls stored backwards with an index array that puts them back in grid order.
    StoredPatchMesh plain = Bezier(4, 4);
    StoredPatchMesh indexed = plain;
    for (uint16_t i = 0; i < 16; ++i) {
        indexed.controls[15 - i] = plain.controls[i];
        indexed.indices.push_back(uint16_t(15 - i));
    }
    PreparedMesh a(plain);
    PreparedMesh b(indexed);
    ASSERT_EQ(bdUpdatePatchMesh(a.get()), 1);
    ASSERT_EQ(bdUpdatePatchMesh(b.get()), 1);
    EXPECT_EQ(std::memcmp(a.get()->grid, b.get()->grid, 17 * 17 * 36), 0);
}

TEST(PatchMeshes, TessellationIsCachedUntilDirtyOrTheLevelsChange)
{
    StoredPatchMesh stored = Bezier(4, 4);
    // A stored record whose levels claim a tessellation it never had is still tessellated.
    stored.flags = 0;
    stored.levels[0] = stored.levels[1] = stored.levels[2] = stored.levels[3] = kPatchDefaultLevel;
    PreparedMesh mesh(stored);
    bdPatchMesh* m = mesh.get();
    ASSERT_EQ(bdUpdatePatchMesh(m), 1);
    EXPECT_EQ(m->stripCount, 576u);
    const bdQuadVertex corner = mesh.Grid(16, 16);
    EXPECT_FLOAT_EQ(corner.x, 3.0f);

    // Unchanged: nothing is written again.
    m->grid[0].x = 100.0f;
    ASSERT_EQ(bdUpdatePatchMesh(m), 1);
    EXPECT_EQ(m->grid[0].x, 100.0f);
    // Dirty: tessellated again.
    m->flags |= kPatchDirty;
    ASSERT_EQ(bdUpdatePatchMesh(m), 1);
    EXPECT_EQ(m->grid[0].x, 0.0f);
    EXPECT_EQ(m->flags & kPatchDirty, 0u);

    // New levels: new arrays of the new sizes, tessellated at the new steps.
    {
        Levels levels(4, 2);
        test_support::MessageCapture messages;
        ASSERT_EQ(bdUpdatePatchMesh(m), 1);
        EXPECT_EQ(m->sizedU, 4);
        EXPECT_EQ(m->sizedV, 2);
        EXPECT_EQ(m->stripCount, 2u * (2u * 4u + 4u));
        EXPECT_TRUE(HoldsVertices(m->grid, 5u * 3u));
        EXPECT_TRUE(Matches(mesh.Grid(4, 2), Point{3, 3, Bumps(3, 3), 3, 3}));
        EXPECT_FALSE(messages.Has("bdTessellatePatchMesh:"));
    }
    // Tessellating arrays made for other levels is refused rather than overrunning them.
    test_support::MessageCapture messages;
    EXPECT_EQ(bdTessellatePatchMesh(m), 0);
    EXPECT_TRUE(messages.Has("bdTessellatePatchMesh:"));
    ASSERT_EQ(bdUpdatePatchMesh(m), 1);
    EXPECT_EQ(m->stripCount, 576u);
}

struct RefusedCase {
    const char* name;
    uint32_t kind, width, height, degree, vertexKind;
    int badIndex;           // -1: no index array; else the index stored first
    uint32_t dropControls;  // control vertices left out of the data
    bool message;
};
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedPatchMeshes : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPatchMeshes, GetNoArraysAndDrawNothing)
{
    const RefusedCase& c = GetParam();
    test_support::EnsureMemorySystem();
    StoredPatchMesh stored = Bezier(c.width, c.height);
    stored.kind = c.kind;
    stored.degree = c.degree;
    stored.vertexKind = c.vertexKind;
    stored.controls.resize(stored.controls.size() - c.dropControls);
    if (c.badIndex >= 0) {
        for (uint32_t i = 0; i < c.width * c.height; ++i)
            stored.indices.push_back(uint16_t(i == 0 ? uint32_t(c.badIndex) : i));
    }
    PreparedMesh mesh(stored, false);
    ASSERT_EQ(mesh.read(), 1);
    test_support::ScopedHeap heap(1 << 20, true);
    test_support::AllocatorMessageCapture messages;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        const uint32_t before = heap->blocksUsed;
        bdPreparePatchMesh(mesh.get());
        EXPECT_EQ(mesh.get()->grid, nullptr);
        EXPECT_EQ(mesh.get()->strips, nullptr);
        EXPECT_EQ(mesh.get()->patchesAcross, 0u);
        EXPECT_EQ(heap->blocksUsed, before);
        EXPECT_EQ(bdUpdatePatchMesh(mesh.get()), 0);
        EXPECT_EQ(bdTessellatePatchMesh(mesh.get()), 0);
        bdDrawPatchMesh(mesh.get());
        EXPECT_EQ(heap->blocksUsed, before);
    }
    EXPECT_EQ(messages.Contains("bdPreparePatchMesh:"), c.message) << messages.Text();
}

const RefusedCase kRefusedCases[] = {
    {"unknown_kind", 2, 4, 4, 3, 0, -1, 0, false},
    {"bezier_width_not_three_n_plus_one", kPatchKindBezier, 5, 4, 3, 0, -1, 0, true},
    {"bezier_of_one_point", kPatchKindBezier, 1, 4, 3, 0, -1, 0, true},
    {"bezier_of_degree_two", kPatchKindBezier, 4, 4, 2, 0, -1, 0, true},
    {"bspline_of_degree_zero", kPatchKindBSpline, 4, 4, 0, 0, -1, 0, true},
    {"bspline_no_wider_than_its_degree", kPatchKindBSpline, 3, 5, 3, 0, -1, 0, true},
    {"bspline_of_a_huge_degree", kPatchKindBSpline, 40, 40, 39, 0, -1, 0, true},
    {"index_past_the_controls", kPatchKindBezier, 4, 4, 3, 0, 16, 0, true},
    {"too_few_controls", kPatchKindBezier, 4, 4, 3, 0, -1, 1, true},
    {"controls_without_normals", kPatchKindBezier, 4, 4, 3, 1, -1, 0, true},
};
INSTANTIATE_TEST_SUITE_P(Table, RefusedPatchMeshes, ::testing::ValuesIn(kRefusedCases),
                         test_support::CaseNameFrom(&RefusedCase::name));

TEST(PatchMeshes, FreeingKeepsARecordItsOwnerStoresAndFreesOneItDoesNot)
{
    test_support::EnsureMemorySystem();
    test_support::ScopedHeap heap(1 << 20, true);
    Bytes data = test_support::PatchMeshData(Bezier(4, 4));
    test_support::RedirectDefaultHeap redirect(heap.get());
    const uint32_t before = heap->blocksUsed;
    for (bool owned : {true, false}) {
        auto* mesh = static_cast<bdPatchMesh*>(
            bkAlloc(sizeof(bdPatchMesh), nullptr, kAllocKindObject, alignof(bdPatchMesh), __FILE__, __LINE__));
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(bdReadPatchMesh(mesh, data.data(), data.data(), uint32_t(data.size())), 1);
        if (owned)
            mesh->flags |= kPatchOwnedStorage;
        bdPreparePatchMesh(mesh);
        ASSERT_EQ(heap->blocksUsed, before + 3);
        bdPatchMesh* kept = bdFreePatchMesh(mesh);
        if (owned) {
            EXPECT_EQ(kept, mesh);
            EXPECT_EQ(mesh->grid, nullptr);
            EXPECT_EQ(mesh->strips, nullptr);
            EXPECT_EQ(heap->blocksUsed, before + 1) << "only the arrays are freed";
            EXPECT_EQ(bdUpdatePatchMesh(mesh), 0) << "a freed mesh draws nothing";
            bkFree(mesh, 1);
        } else {
            EXPECT_EQ(kept, nullptr);
        }
        EXPECT_EQ(heap->blocksUsed, before);
    }
}

} // namespace
