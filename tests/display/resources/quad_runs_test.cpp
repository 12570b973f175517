// Quad lists drawn from user memory on Wine's Direct3D 9 and read back from the back buffer:
// each quad of a run lands where its vertices say with nothing between, strip and fan runs give
// the very pixels of their quads drawn one four-vertex strip or fan at a time (culled or not),
// runs longer than the index table are drawn whole in pieces, and an index buffer bound before
// a run is still bound after it.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/resources/quad_indices.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/states/render_states.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/argb_colours.h"
#include "support/clip_colour_vertex.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::ClipVertex;
using test_support::kBlack;
using test_support::kClipColourKind;

constexpr int kRunDisplaySize = 96;

// A pixel-aligned rectangle: columns [left, right), rows [top, bottom) from the top.
struct PixelRect {
    int left, top, right, bottom;
};

float ClipX(int column)
{
    return -1.0f + 2.0f * float(column) / float(kRunDisplaySize);
}

float ClipY(int row)
{
    return 1.0f - 2.0f * float(row) / float(kRunDisplaySize);
}

// The four corners of a rectangle in the order a quad of the type takes them: a strip's zigzag
// (top left, bottom left, top right, bottom right) or a fan's walk round (top left, top right,
// bottom right, bottom left).
void AddRectQuad(std::vector<ClipVertex>& to, const PixelRect& r, uint32_t colour, int type)
{
    const ClipVertex tl{ClipX(r.left), ClipY(r.top), 0.5f, colour};
    const ClipVertex tr{ClipX(r.right), ClipY(r.top), 0.5f, colour};
    const ClipVertex bl{ClipX(r.left), ClipY(r.bottom), 0.5f, colour};
    const ClipVertex br{ClipX(r.right), ClipY(r.bottom), 0.5f, colour};
    if (type == kPrimitiveQuadStrips)
        to.insert(to.end(), {tl, bl, tr, br});
    else
        to.insert(to.end(), {tl, tr, br, bl});
}

test_support::BackBufferPixels DrawRunFrame(const std::function<void()>& draw)
{
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    EXPECT_EQ(bdBeginFrame(), 1);
    draw();
    bdEndFrame();
    return test_support::ReadBackBuffer();
}

void OpenRunDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kRunDisplaySize, kRunDisplaySize, 32, 24, kDisplayFlagWindowed), 1);
    bdSetRenderState(kRsCullMode, 0, 0);
    bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
}

// Every pixel against the expected image (black where nothing is expected); reports the first
// few that differ.
::testing::AssertionResult SameImage(const test_support::BackBufferPixels& actual, const std::vector<uint32_t>& expected)
{
    if (actual.width != kRunDisplaySize || actual.height != kRunDisplaySize)
        return ::testing::AssertionFailure() << "back buffer " << actual.width << " x " << actual.height;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < kRunDisplaySize; ++y)
        for (int x = 0; x < kRunDisplaySize; ++x) {
            const uint32_t got = actual.At(x, y) | 0xFF000000u;
            const uint32_t want = expected[size_t(y) * kRunDisplaySize + size_t(x)];
            if (got == want)
                continue;
            if (++wrong <= 5) {
                char line[96];
                std::snprintf(line, sizeof line, " (%d, %d) is %08X, not %08X;", x, y, unsigned(got), unsigned(want));
                first += line;
            }
        }
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ:" << first;
}

void Paint(std::vector<uint32_t>& image, const PixelRect& r, uint32_t colour)
{
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            image[size_t(y) * kRunDisplaySize + size_t(x)] = colour;
}

struct QuadTypeCase {
    const char* name;
    int type;
};

void PrintTo(const QuadTypeCase& c, std::ostream* out)
{
    *out << c.name;
}

const QuadTypeCase kQuadTypes[] = {{"Strips", kPrimitiveQuadStrips}, {"Fans", kPrimitiveQuadFans}};

class QuadRunPlacement : public ::testing::TestWithParam<QuadTypeCase> {};

TEST_P(QuadRunPlacement, EachQuadCoversItsRectangleAndNothingBetween)
{
    const int type = GetParam().type;
    test_support::RunWithDisplay([type](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenRunDisplay();
        // Rectangles of different sizes with gaps of at least one pixel, two of them touching
        // the edges of the display.
        const PixelRect rects[] = {{0, 0, 10, 7},     {12, 3, 40, 9},   {50, 1, 96, 20}, {5, 30, 6, 31},
                                   {20, 25, 70, 60}, {72, 62, 90, 96}, {0, 80, 30, 81}};
        const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                    0xFF00FFFF, 0xFFFF00FF, 0xFF808080};
        std::vector<ClipVertex> run;
        std::vector<uint32_t> expected(size_t(kRunDisplaySize) * kRunDisplaySize, kBlack);
        for (size_t i = 0; i < std::size(rects); ++i) {
            AddRectQuad(run, rects[i], colours[i], type);
            Paint(expected, rects[i], colours[i]);
        }
        int result = -1;
        const auto pixels =
            DrawRunFrame([&] { result = bdDrawPrimitive(type, run.data(), int(run.size()), kClipColourKind); });
        EXPECT_EQ(result, int(run.size())) << "the vertices of the quads drawn";
        EXPECT_TRUE(SameImage(pixels, expected));
    });
}

INSTANTIATE_TEST_SUITE_P(Types, QuadRunPlacement, ::testing::ValuesIn(kQuadTypes),
                         [](const ::testing::TestParamInfo<QuadTypeCase>& info) { return std::string(info.param.name); });

struct QuadCullCase {
    const char* name;
    int type;
    int cull;  // the engine's cull mode: 0 none, 1 counter-clockwise faces, 2 clockwise faces
};

void PrintTo(const QuadCullCase& c, std::ostream* out)
{
    *out << c.name;
}

const QuadCullCase kQuadCulls[] = {{"StripsUnculled", kPrimitiveQuadStrips, 0},
                                   {"StripsCulled", kPrimitiveQuadStrips, 1},
                                   {"FansUnculled", kPrimitiveQuadFans, 0},
                                   {"FansCulled", kPrimitiveQuadFans, 1}};

class QuadRunAgainstSingleQuads : public ::testing::TestWithParam<QuadCullCase> {};

// Slanted quads of four different vertex colours: a triangle drawn with another diagonal,
// another winding or another first vertex would change pixels along the edges, in the blend of
// the colours or under culling.
TEST_P(QuadRunAgainstSingleQuads, GivesThePixelsOfEachQuadDrawnOnItsOwn)
{
    const QuadCullCase c = GetParam();
    test_support::RunWithDisplay([c](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenRunDisplay();
        const int previousCull = bdGetRenderState(kRsCullMode);
        std::vector<ClipVertex> run;
        std::vector<std::pair<int, int>> centres;
        for (int q = 0; q < 9; ++q) {
            const float cx = -0.66f + 0.66f * float(q % 3), cy = 0.66f - 0.66f * float(q / 3);
            const float s = 0.27f, k = 0.05f * float(q % 4);  // half size and slant
            const ClipVertex tl{cx - s + k, cy + s, 0.5f, 0xFFFF0000u + uint32_t(q) * 0x1100u};
            const ClipVertex tr{cx + s + k, cy + s - k, 0.5f, 0xFF00FF00u + uint32_t(q) * 0x11u};
            const ClipVertex br{cx + s - k, cy - s, 0.5f, 0xFF0000FFu + uint32_t(q) * 0x110000u};
            const ClipVertex bl{cx - s - k, cy - s + k, 0.5f, 0xFFFFFFFFu - uint32_t(q) * 0x101010u};
            // Both orders wind clockwise on the screen, the faces a counter-clockwise cull keeps.
            if (c.type == kPrimitiveQuadStrips)
                run.insert(run.end(), {tl, tr, bl, br});
            else
                run.insert(run.end(), {tl, tr, br, bl});
            centres.emplace_back(test_support::CentredColumn(cx * kRunDisplaySize / 2, kRunDisplaySize),
                                 test_support::CentredRow(cy * kRunDisplaySize / 2, kRunDisplaySize));
        }
        bdSetRenderState(kRsCullMode, c.cull, 0);
        const int single = c.type == kPrimitiveQuadStrips ? kPrimitiveTriangleStrip : kPrimitiveTriangleFan;
        const auto reference = DrawRunFrame([&] {
            for (size_t first = 0; first < run.size(); first += 4)
                bdDrawPrimitive(single, run.data() + first, 4, kClipColourKind);
        });
        const auto pixels =
            DrawRunFrame([&] { bdDrawPrimitive(c.type, run.data(), int(run.size()), kClipColourKind); });
        bdSetRenderState(kRsCullMode, previousCull, 0);
        ASSERT_EQ(reference.pixels.size(), size_t(kRunDisplaySize) * kRunDisplaySize);
        for (size_t q = 0; q < centres.size(); ++q)
            EXPECT_NE(reference.At(centres[q].first, centres[q].second) | 0xFF000000u, kBlack)
                << "quad " << q << " is drawn by its own strip or fan";
        std::vector<uint32_t> expected(reference.pixels.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = reference.pixels[i] | 0xFF000000u;
        EXPECT_TRUE(SameImage(pixels, expected));
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, QuadRunAgainstSingleQuads, ::testing::ValuesIn(kQuadCulls),
                         [](const ::testing::TestParamInfo<QuadCullCase>& info) { return std::string(info.param.name); });

struct QuadLengthCase {
    const char* name;
    int quads;
    int extraVertices;  // vertices after the last whole quad, which make no quad
};

void PrintTo(const QuadLengthCase& c, std::ostream* out)
{
    *out << c.name;
}

const QuadLengthCase kQuadLengths[] = {{"One", 1, 0},
                                       {"OneShortOfTheTable", kQuadIndexQuads - 1, 0},
                                       {"TheTable", kQuadIndexQuads, 0},
                                       {"OneOverTheTable", kQuadIndexQuads + 1, 0},
                                       {"TwoTablesAndThree", 2 * kQuadIndexQuads + 3, 0},
                                       {"OverTheTableAndThreeVerticesMore", kQuadIndexQuads + 5, 3}};

class QuadRunLengths : public ::testing::TestWithParam<QuadLengthCase> {};

// Two-pixel quads on a three-pixel grid, each of its own colour: a piece drawn from the wrong
// vertices puts colours in the wrong cells, a piece left out leaves cells black.
TEST_P(QuadRunLengths, EveryQuadOfTheRunIsDrawnInItsCell)
{
    const QuadLengthCase c = GetParam();
    constexpr int kPitch = 3;
    constexpr int kPerRow = kRunDisplaySize / kPitch;
    ASSERT_LE(c.quads + 1, kPerRow * kPerRow) << "the grid holds every quad";
    test_support::RunWithDisplay([c](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenRunDisplay();
        std::vector<ClipVertex> run;
        std::vector<uint32_t> expected(size_t(kRunDisplaySize) * kRunDisplaySize, kBlack);
        for (int q = 0; q <= c.quads; ++q) {
            const int x = (q % kPerRow) * kPitch, y = (q / kPerRow) * kPitch;
            const PixelRect r{x, y, x + 2, y + 2};
            const uint32_t colour = 0xFF000000u | (uint32_t(q + 1) << 4);
            AddRectQuad(run, r, colour, kPrimitiveQuadStrips);
            if (q < c.quads)
                Paint(expected, r, colour);
        }
        // The cell after the last quad holds the extra vertices, or nothing.
        run.resize(size_t(c.quads) * 4 + size_t(c.extraVertices));
        int result = -1;
        const auto pixels = DrawRunFrame(
            [&] { result = bdDrawPrimitive(kPrimitiveQuadStrips, run.data(), int(run.size()), kClipColourKind); });
        EXPECT_EQ(result, c.quads * 4) << "the vertices of the whole quads";
        EXPECT_TRUE(SameImage(pixels, expected));
    });
}

INSTANTIATE_TEST_SUITE_P(Lengths, QuadRunLengths, ::testing::ValuesIn(kQuadLengths),
                         [](const ::testing::TestParamInfo<QuadLengthCase>& info) {
                             return std::string(info.param.name);
                         });

// The run's draw from user memory unbinds the device's indices; an indexed draw after it with
// the same index buffer, which the display still counts as bound, must find it there.
TEST(QuadRunIndices, AnIndexedDrawAfterARunStillHasItsIndexBuffer)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenRunDisplay();
        bdVertexBuffer* vertices = nullptr;
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &vertices, 4, kClipColourKind, kVertexBufferSingle, nullptr, 0, 0), 1);
        // The bottom half, as a strip: top left, bottom left, top right, bottom right.
        const PixelRect bottom{0, kRunDisplaySize / 2, kRunDisplaySize, kRunDisplaySize};
        std::vector<ClipVertex> half;
        AddRectQuad(half, bottom, test_support::kBlue, kPrimitiveQuadStrips);
        ASSERT_EQ(bdFillVertexBuffer(vertices, half.data(), uint32_t(half.size() * sizeof(ClipVertex))),
                  uint32_t(half.size() * sizeof(ClipVertex)));
        bdIndexBuffer* indices = nullptr;
        ASSERT_EQ(bdCreateIndexBuffer(nullptr, &indices, 6, kIndexBufferSingle, nullptr), 1);
        const uint16_t two[6] = {0, 1, 2, 1, 3, 2};
        void* to = bdIndexBufferLock(indices, 0);
        ASSERT_NE(to, nullptr);
        std::memcpy(to, two, sizeof two);
        bdIndexBufferUnlock(indices);

        const PixelRect top{0, 0, kRunDisplaySize, kRunDisplaySize / 2};
        std::vector<ClipVertex> run;
        AddRectQuad(run, top, test_support::kRed, kPrimitiveQuadStrips);
        std::vector<uint32_t> expected(size_t(kRunDisplaySize) * kRunDisplaySize, kBlack);
        Paint(expected, top, test_support::kRed);
        Paint(expected, bottom, test_support::kBlue);
        const auto pixels = DrawRunFrame([&] {
            // The indexed draw leaves the shaders of kind 40 as they are: the test sets them.
            bdSetVertexShader(bdGetBuiltInVertexShader(test_support::kClipColourShaderKind), 0);
            bdSetPixelShader(bdGetBuiltInPixelShader(test_support::kClipColourShaderKind), 0);
            bdDrawIndexedVertexBuffer(kPrimitiveTriangles, indices, 0, 0, vertices);  // binds the index buffer
            bdDrawPrimitive(kPrimitiveQuadStrips, run.data(), int(run.size()), kClipColourKind);
            bdSetVertexShader(bdGetBuiltInVertexShader(test_support::kClipColourShaderKind), 0);
            bdSetPixelShader(bdGetBuiltInPixelShader(test_support::kClipColourShaderKind), 0);
            bdDrawIndexedVertexBuffer(kPrimitiveTriangles, indices, 0, 6, vertices);
        });
        EXPECT_TRUE(SameImage(pixels, expected));
        bkReleaseResource(&vertices->header);
        bkReleaseResource(&indices->header);
    });
}

} // namespace
