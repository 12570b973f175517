// Screenshots: ".bmp" files written byte for byte (header, rows padded to four bytes, row
// order by the flip), files that cannot be written, relative names inside the file root,
// captures of Wine's back buffer and lockable depth buffer as bottom-up 3-byte pixels, and
// render-target dumps named by surface and face.

#include "display/debug/screenshot.h"
#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/resources/render_target.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/memory/memory.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/message_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::ReadFileBytes;
using test_support::TempFolder;

void Put(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char(value >> (8 * i) & 0xFF));
}

// The 54-byte header as the file format defines it.
std::string Header(uint32_t fileSize, int32_t width, int32_t height, uint16_t bits)
{
    std::string h = "BM";
    Put(h, fileSize, 4);
    Put(h, 0, 4);   // two reserved words
    Put(h, 54, 4);  // pixels start
    Put(h, 40, 4);  // info header size
    Put(h, uint32_t(width), 4);
    Put(h, uint32_t(height), 4);
    Put(h, 1, 2);   // planes
    Put(h, bits, 2);
    Put(h, 0, 4);   // compression
    Put(h, 0, 4);   // image size
    Put(h, 0, 4);   // resolutions
    Put(h, 0, 4);
    Put(h, 0, 4);   // colours used, important
    Put(h, 0, 4);
    return h;
}

struct BmpCase {
    const char* name;
    int width, height, bits;
    int flip;
    int paddedRow;  // by hand
};

void PrintTo(const BmpCase& c, std::ostream* os)
{
    *os << c.name;
}

class BmpFiles : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpFiles, HeaderAndPaddedRowsAreWrittenInFileOrder)
{
    const BmpCase& c = GetParam();
    TempFolder folder;
    const int bpp = c.bits / 8;
    const int rowBytes = c.width * bpp;
    // Byte k of row r is r * 16 + k + 1: every byte tells where it came from.
    std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(c.height));
    for (int r = 0; r < c.height; ++r)
        for (int k = 0; k < rowBytes; ++k)
            pixels[size_t(r * rowBytes + k)] = uint8_t(r * 16 + k + 1);
    const std::string path = folder.File("shot.bmp");
    test_support::MessageCapture messages;
    ASSERT_EQ(bdScreenshot(path.c_str(), pixels.data(), c.width, c.height, c.bits, 0, c.flip), 1);
    EXPECT_TRUE(messages.Has("Saving screenshot to " + path));

    std::string expected = Header(uint32_t(54 + c.height * c.paddedRow), c.width, c.height, uint16_t(c.bits));
    for (int i = 0; i < c.height; ++i) {
        const int r = c.flip != 0 ? c.height - 1 - i : i;
        for (int k = 0; k < rowBytes; ++k)
            expected.push_back(char(r * 16 + k + 1));
        expected.append(size_t(c.paddedRow - rowBytes), '\0');
    }
    EXPECT_EQ(ReadFileBytes(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpFiles,
                         ::testing::Values(BmpCase{"3x2 24 bits", 3, 2, 24, 0, 12},
                                           BmpCase{"3x2 24 bits flipped", 3, 2, 24, 1, 12},
                                           BmpCase{"1x3 32 bits flipped", 1, 3, 32, 1, 4},
                                           BmpCase{"5x2 8 bits", 5, 2, 8, 0, 8},
                                           BmpCase{"2x1 16 bits", 2, 1, 16, 0, 4}),
                         test_support::CaseNameFrom(&BmpCase::name));

TEST(Screenshots, ThreeByTwoAt24BitsIs78Bytes)
{
    TempFolder folder;
    const uint8_t pixels[18] = {};
    const std::string path = folder.File("small.bmp");
    ASSERT_EQ(bdScreenshot(path.c_str(), pixels, 3, 2, 24, 0, 1), 1);
    EXPECT_EQ(ReadFileBytes(path).size(), 78u);
}

TEST(Screenshots, WhatCannotBeWrittenFailsWithItsMessageAndLeavesNoFile)
{
    TempFolder folder;
    const uint8_t pixels[12] = {};
    test_support::MessageCapture messages;
    EXPECT_EQ(bdScreenshot(nullptr, pixels, 2, 2, 24, 0, 0), 0);
    EXPECT_EQ(bdScreenshot(folder.File("none.bmp").c_str(), nullptr, 2, 2, 24, 0, 0), 0);
    EXPECT_FALSE(test_support::FileExists(folder.File("none.bmp")));
    const std::string missing = folder.File("no such folder\\shot.bmp");
    EXPECT_EQ(bdScreenshot(missing.c_str(), pixels, 2, 2, 24, 0, 0), 0);
    EXPECT_TRUE(messages.Has("bdScreenshot: Could not write file '" + missing + "'"));
    EXPECT_FALSE(messages.Has("Saving screenshot to")) << "nothing was saved";
    // The folder itself cannot be opened as a file.
    const std::string folderAsFile = folder.Path().substr(0, folder.Path().size() - 1);
    EXPECT_EQ(bdScreenshot(folderAsFile.c_str(), pixels, 2, 2, 24, 0, 0), 0);
}

// The kernel's file root for one scope.
struct ScopedFileRoot {
    explicit ScopedFileRoot(const std::string& root) : previous(bkGetFileRoot()) { bkSetFileRoot(root.c_str()); }
    ~ScopedFileRoot() { bkSetFileRoot(previous.empty() ? nullptr : previous.c_str()); }
    std::string previous;
};

TEST(Screenshots, ANameWithoutADriveIsWrittenInsideTheFileRoot)
{
    TempFolder folder;
    ScopedFileRoot root(folder.Path());
    const uint8_t pixels[4] = {1, 2, 3, 4};
    ASSERT_EQ(bdScreenshot("relative.bmp", pixels, 1, 1, 32, 0, 0), 1);
    const std::string bytes = ReadFileBytes(folder.File("relative.bmp"));
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_EQ(bytes.substr(54), std::string("\x01\x02\x03\x04"));
}

// --- Captures and dumps on the device ------------------------------------------------------

constexpr int kScreenshotSize = 16;

void FreeBlock(uint8_t* block)
{
    bkFree(block, 1);
}
using Captured = std::unique_ptr<uint8_t, decltype(&FreeBlock)>;

Captured Capture(int* width, int* height, int source)
{
    return Captured(bScreenshotToBuffer(width, height, source), FreeBlock);
}

// Top half of the back buffer red, bottom half green, through the device's own clear.
void PaintHalves()
{
    IDirect3DDevice9* device = bdGetDevice();
    const D3DRECT top{0, 0, kScreenshotSize, kScreenshotSize / 2};
    const D3DRECT bottom{0, kScreenshotSize / 2, kScreenshotSize, kScreenshotSize};
    device->Clear(1, &top, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0x80, 0xFF, 0, 0), 1.0f, 0);
    device->Clear(1, &bottom, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0x40, 0, 0xFF, 0), 1.0f, 0);
}

TEST(ScreenshotCaptures, TheBackBufferComesBackBottomRowFirstAsBlueGreenRed)
{
    int width = -1, height = -1;
    EXPECT_EQ(Capture(&width, &height, kScreenshotColour), nullptr) << "no display";
    test_support::RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(kScreenshotSize, kScreenshotSize, 32, 24, kDisplayFlagWindowed), 1);
        PaintHalves();
        int width = 0, height = 0;
        Captured colour = Capture(&width, &height, kScreenshotColour);
        ASSERT_NE(colour, nullptr);
        ASSERT_EQ(width, kScreenshotSize);
        ASSERT_EQ(height, kScreenshotSize);
        const uint8_t* p = colour.get();
        const size_t row = size_t(kScreenshotSize) * 3;
        // Row 0 is the bottom of the image: green.
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 0xFF);
        EXPECT_EQ(p[2], 0);
        // The last row is the top: red (blue, green, red order).
        const uint8_t* top = p + row * (kScreenshotSize - 1) + 3 * 5;
        EXPECT_EQ(top[0], 0);
        EXPECT_EQ(top[1], 0);
        EXPECT_EQ(top[2], 0xFF);

        Captured alpha = Capture(&width, &height, kScreenshotAlpha);
        ASSERT_NE(alpha, nullptr);
        for (size_t i = 0; i < size_t(kScreenshotSize) * kScreenshotSize; ++i) {
            const uint8_t* q = alpha.get() + i * 3;
            ASSERT_TRUE(q[0] == q[1] && q[1] == q[2]) << "alpha as grey, pixel " << i;
        }
        EXPECT_EQ(Capture(&width, &height, kScreenshotDepth), nullptr) << "the depth format is not lockable";
        EXPECT_EQ(Capture(&width, &height, 7), nullptr) << "no such source";
    });
}

// A 1 x 2 surface in a given format put where the capture looks for the back buffer (colour
// sources) or the depth buffer (depth sources), holding a top and a bottom pixel.
struct ConversionCase {
    const char* name;
    D3DFORMAT format;
    int source;
    std::vector<uint8_t> top, bottom;  // the surface's bytes of each pixel
    std::vector<uint8_t> expected;      // bottom pixel first; empty: no capture
};

void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<uint8_t> FloatBytes(float value)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

class CaptureConversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(CaptureConversions, PixelsBecomeBlueGreenRedBottomRowFirst)
{
    const ConversionCase c = GetParam();
    test_support::RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(kScreenshotSize, kScreenshotSize, 32, 24, kDisplayFlagWindowed), 1);
        IDirect3DDevice9* device = bdGetDevice();
        const bool depth = c.source == kScreenshotDepth || c.source == kScreenshotDepthTopByte;
        IDirect3DSurface9* surface = nullptr;
        const HRESULT made = depth && c.format != D3DFMT_A8R8G8B8
                                 ? device->CreateDepthStencilSurface(1, 2, c.format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                                     &surface, nullptr)
                                 : device->CreateOffscreenPlainSurface(1, 2, c.format, D3DPOOL_SYSTEMMEM, &surface,
                                                                       nullptr);
        if (made != D3D_OK || surface == nullptr)
            GTEST_SKIP() << "Wine makes no surface of this format here";
        D3DLOCKED_RECT locked{};
        if (surface->LockRect(&locked, nullptr, 0) != D3D_OK) {
            surface->Release();
            GTEST_SKIP() << "Wine cannot fill a surface of this format here";
        }
        auto* bytes = static_cast<uint8_t*>(locked.pBits);
        std::memcpy(bytes, c.top.data(), c.top.size());
        std::memcpy(bytes + locked.Pitch, c.bottom.data(), c.bottom.size());
        surface->UnlockRect();

        bdDisplayRecord& d = bdDisplay();
        IDirect3DSurface9*& slot = depth ? d.backBufferDepth.surface : d.backBufferSurface;
        IDirect3DSurface9* kept = slot;
        const uint32_t flags = d.flags;
        slot = surface;
        d.flags |= kDisplayFlagLockableDepth;
        int width = 0, height = 0;
        Captured captured = Capture(&width, &height, c.source);
        slot = kept;
        d.flags = flags;
        surface->Release();

        if (c.expected.empty()) {
            EXPECT_EQ(captured, nullptr);
            return;
        }
        ASSERT_NE(captured, nullptr);
        EXPECT_EQ(width, 1);
        EXPECT_EQ(height, 2);
        EXPECT_EQ(std::vector<uint8_t>(captured.get(), captured.get() + 6), c.expected);
    });
}

// Expected bytes by hand: 5-bit channels times 8, 6-bit green times 4.
INSTANTIATE_TEST_SUITE_P(
    Formats, CaptureConversions,
    ::testing::Values(
        ConversionCase{"565", D3DFMT_R5G6B5, kScreenshotColour, {0xE0, 0x07}, {0xC3, 0xA9}, {24, 56, 168, 0, 252, 0}},
        ConversionCase{"555", D3DFMT_X1R5G5B5, kScreenshotColour, {0x00, 0x7C}, {0x55, 0x2A}, {168, 144, 80, 0, 0, 248}},
        ConversionCase{"565 has no alpha", D3DFMT_R5G6B5, kScreenshotAlpha, {0, 0}, {0, 0}, {}},
        ConversionCase{"32 bit colour", D3DFMT_A8R8G8B8, kScreenshotColour, {1, 2, 3, 4}, {5, 6, 7, 8}, {5, 6, 7, 1, 2, 3}},
        ConversionCase{"32 bit alpha", D3DFMT_A8R8G8B8, kScreenshotAlpha, {1, 2, 3, 4}, {5, 6, 7, 8}, {8, 8, 8, 4, 4, 4}},
        ConversionCase{"depth top byte", D3DFMT_A8R8G8B8, kScreenshotDepthTopByte, {1, 2, 3, 4}, {5, 6, 7, 8},
                       {8, 8, 8, 4, 4, 4}},
        ConversionCase{"16 bit depth", D3DFMT_D16_LOCKABLE, kScreenshotDepth, {0x34, 0x12}, {0xCD, 0xAB},
                       {0, 0xCD, 0xAB, 0, 0x34, 0x12}},
        ConversionCase{"float depth", D3DFMT_D32F_LOCKABLE, kScreenshotDepth, FloatBytes(0.5f), FloatBytes(1.0f),
                       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        ConversionCase{"float depth held to 0..1", D3DFMT_D32F_LOCKABLE, kScreenshotDepth, FloatBytes(-1.0f),
                       FloatBytes(2.0f), {0xFF, 0xFF, 0xFF, 0, 0, 0}}),
    test_support::CaseNameFrom(&ConversionCase::name));

TEST(ScreenshotCaptures, ALockableDepthBufferComesBackAs24BitValues)
{
    test_support::RunWithDisplay([](HWND) {
        ASSERT_EQ(
            bdOpenDisplay(kScreenshotSize, kScreenshotSize, 32, 24, kDisplayFlagWindowed | kDisplayFlagLockableDepth),
            1);
        bdClear(0, 0, 0, 127, 0.5f, 0, kClearDepth);
        int width = 0, height = 0;
        Captured depth = Capture(&width, &height, kScreenshotDepth);
        if (depth == nullptr)
            GTEST_SKIP() << "Wine offers no lockable depth format here";
        ASSERT_EQ(width, kScreenshotSize);
        const uint8_t* p = depth.get();
        const uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        // Half of the 24-bit range, within the 16-bit format's step.
        EXPECT_NEAR(double(value), 0.5 * 16777215.0, 512.0);
        const uint8_t* last = p + (size_t(kScreenshotSize) * kScreenshotSize - 1) * 3;
        EXPECT_EQ(uint32_t(last[0]) | uint32_t(last[1]) << 8 | uint32_t(last[2]) << 16, value);
    });
}

uint32_t U32At(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return v;
}

TEST(ScreenshotDumps, EverySurfaceAndFaceIsWrittenUnderItsName)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kScreenshotSize, kScreenshotSize, 32, 24, kDisplayFlagWindowed), 1);
        TempFolder folder;
        ScopedFileRoot root(folder.Path());

        bdRenderTarget* plain = bdCreateRenderTarget(4, 2, 32, 0, 0, 1, nullptr);
        ASSERT_NE(plain, nullptr);
        ASSERT_EQ(bdSetRenderTarget(plain, 0, 0, 255, 127, 1.0f, 0, kBindClearColour), 1);
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
        bdDumpRenderTargets(plain);
        const std::string bytes = ReadFileBytes(folder.File("RenderTarget_0.bmp"));
        ASSERT_EQ(bytes.size(), 54u + 2 * 16) << "4 x 2 pixels of 4 bytes";
        EXPECT_EQ(U32At(bytes, 18), 4u);
        EXPECT_EQ(U32At(bytes, 22), 2u);
        for (size_t at = 54; at < bytes.size(); at += 4)
            EXPECT_EQ(U32At(bytes, at) & 0xFFFFFF, 0x0000FFu) << "blue at byte " << at;

        bdRenderTarget* cube = bdCreateCubeRenderTarget(8, kTargetKindDefault, 32, 0, 0, 1, nullptr);
        ASSERT_NE(cube, nullptr);
        for (int face = 0; face < 6; ++face)
            bdSetRenderTargetFace(cube, face * 40, 0, 0, 127, 1.0f, 0, kBindClearColour, face);
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
        bdDumpRenderTargets(cube);
        const char* const faces[6] = {"XPos", "XNeg", "YPos", "YNeg", "ZPos", "ZNeg"};
        for (int face = 0; face < 6; ++face) {
            const std::string name = std::string("Cube_0_") + faces[face] + ".bmp";
            const std::string file = ReadFileBytes(folder.File(name));
            ASSERT_EQ(file.size(), 54u + 8 * 8 * 4) << name;
            EXPECT_EQ(U32At(file, 54) >> 16 & 0xFF, uint32_t(face * 40)) << name << ": its own face's red";
        }
        EXPECT_FALSE(test_support::FileExists(folder.File("Cube_1_XPos.bmp"))) << "one surface only";
        bdDeleteRenderTarget(plain);
        bdDeleteRenderTarget(cube);
    });
}

} // namespace
