// Textures on Wine's Direct3D 9: the format codes and the package level layout, textures made
// at run time and from package records (2D by levels, DXT, cube faces, volume, half size),
// records that lie, frame animation, the stages with their bind handler, callbacks and white
// texture, the sampler parameter cache, and a project-made texture drawn and read back.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_states.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/argb_colours.h"
#include "support/display_session.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/texture_release.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <vector>

namespace {

using test_support::DisplayResourceHandlers;
using test_support::ReleaseTexture;
using test_support::kBlack;

using test_support::Bytes;
using test_support::MessageCapture;
using test_support::RunWithDisplay;

constexpr int kSize = 64;

void OpenTextureDisplay(uint32_t flags = 0)
{
    ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed | flags), 1);
}

bdTexture* Fixup(const test_support::StoredTexture& stored, uint32_t hash = 0x7E57)
{
    const Bytes bytes = test_support::TextureRecord(stored);
    bkResource* made = bdFixupTextureResource(nullptr, "", hash, nullptr, const_cast<uint8_t*>(bytes.data()),
                                              uint32_t(bytes.size()));
    return reinterpret_cast<bdTexture*>(made);
}

// The texels of one level of a 2D texture or cube face, row by row, read through a lock.
std::vector<uint32_t> ReadLevel(IDirect3DSurface9* surface)
{
    std::vector<uint32_t> texels;
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    D3DLOCKED_RECT locked{};
    if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        return texels;
    for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
        texels.insert(texels.end(), row, row + desc.Width);
    }
    surface->UnlockRect();
    return texels;
}

std::vector<uint32_t> ReadLevel(bdTexture* texture, int frame, int level)
{
    IDirect3DSurface9* surface = nullptr;
    static_cast<IDirect3DTexture9*>(texture->frames[frame])->GetSurfaceLevel(UINT(level), &surface);
    if (surface == nullptr)
        return {};
    std::vector<uint32_t> texels = ReadLevel(surface);
    surface->Release();
    return texels;
}

// Eight bytes of a DXT1 block of one colour: both end colours the same 5:6:5 value, all
// indices 0.
void PutDxt1Block(Bytes& bytes, size_t at, uint16_t colour565)
{
    bytes[at] = uint8_t(colour565);
    bytes[at + 1] = uint8_t(colour565 >> 8);
    bytes[at + 2] = uint8_t(colour565);
    bytes[at + 3] = uint8_t(colour565 >> 8);
    for (size_t i = 4; i < 8; ++i)
        bytes[at + i] = 0;
}

TEST(TextureFormats, CodesMapToDeviceFormatsAndAnswerTheirSizes)
{
    struct Row {
        uint8_t code;
        D3DFORMAT device;
        int bits, block, kind;  // -1: not answered
    };
    const Row rows[] = {
        {1, D3DFMT_A8R8G8B8, 32, 1, 0},   {4, D3DFMT_A1R5G5B5, 16, 1, 0}, {7, D3DFMT_A8R8G8B8, 8, 1, 0},
        {10, D3DFMT_A8R8G8B8, 4, 1, 0},   {14, D3DFMT_A4R4G4B4, 16, 1, 0}, {18, D3DFMT_DXT1, 4, 8, 1},
        {19, D3DFMT_DXT2, 8, 16, 2},      {22, D3DFMT_DXT5, 8, 16, 5},     {77, D3DFMT_D24S8, 32, 1, 0},
        {78, D3DFMT_L8, 8, -1, -1},       {80, D3DFMT_R32F, 32, 1, 0},     {82, D3DFMT_G32R32F, 64, 1, 0},
        {84, D3DFMT_A16B16G16R16F, 64, 1, 0}, {85, D3DFMT_A32B32G32R32F, 128, 1, 0},
        {50, D3DFMT_UNKNOWN, 16, 1, 0},  // another platform's code: the plain row
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.code));
        EXPECT_EQ(bdTextureFormatToD3D(row.code), uint32_t(row.device));
        int bits = -1, block = -1, flag = -1, kind = -1;
        const int answered = bdGetTextureFormatInfo(row.code, &bits, &block, &flag, &kind);
        EXPECT_EQ(answered, row.block < 0 ? 0 : 1);
        EXPECT_EQ(bits, row.bits);
        EXPECT_EQ(block, row.block) << "a dash leaves the output unwritten";
        EXPECT_EQ(kind, row.kind);
        EXPECT_EQ(flag, 0);
    }
    EXPECT_EQ(bdGetTextureFormatInfo(0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(bdGetTextureFormatInfo(132, nullptr, nullptr, nullptr, nullptr), 0);
    int bits = -1;
    EXPECT_EQ(bdGetTextureFormatInfo(130, &bits, nullptr, nullptr, nullptr), 0) << "bits are answered to 128";
    EXPECT_EQ(bdTextureFormatFromD3D(D3DFMT_X8R8G8B8), 1) << "a 32-bit target without alpha keeps 32 bits";
    EXPECT_EQ(bdTextureFormatFromD3D(D3DFMT_X1R5G5B5), 4);
    EXPECT_EQ(bdTextureFormatFromD3D(D3DFMT_A16B16G16R16F), 83);
    EXPECT_EQ(bdTextureFormatFromD3D(D3DFMT_R5G6B5), 0);
}

TEST(TextureFormats, PackageLevelsHalveAndNeverFallBelowABlock)
{
    struct Row {
        uint8_t code;
        uint32_t width, height;
        std::vector<uint32_t> sizes;
    };
    const Row rows[] = {
        {18, 8, 8, {32, 8, 8, 8}},          // DXT1: 4 bits, 8-byte blocks
        {22, 8, 4, {32, 16, 16}},           // DXT5: 8 bits, 16-byte blocks
        {1, 4, 2, {32, 8, 4}},              // 32-bit: 4x2, 2x1, 1x1
        {4, 5, 3, {30, 4, 2}},              // 16-bit, odd sizes halve down
    };
    for (const Row& row : rows) {
        for (size_t level = 0; level < row.sizes.size(); ++level) {
            bdTextureLevel layout{};
            ASSERT_EQ(bdTextureLevelLayout(row.code, row.width, row.height, 1, int(level), &layout), 1);
            EXPECT_EQ(layout.size, row.sizes[level]) << "code " << int(row.code) << " level " << level;
        }
    }
}

TEST(Textures, FramesAreChosenByIndexAndByTime)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenTextureDisplay();
        bdTexture* texture = bdCreateTexture(nullptr, 4, 4, 1, 4, 0, kTexFormatA8R8G8B8, nullptr);
        ASSERT_NE(texture, nullptr);
        struct IndexCase {
            int asked, frame;
        };
        for (const IndexCase c : {IndexCase{-1, 3}, IndexCase{6, 2}, IndexCase{-5, 3}, IndexCase{1, 1}}) {
            EXPECT_EQ(bdSetTextureFrame(texture, c.asked, 0), c.frame) << c.asked;
            EXPECT_EQ(texture->current, texture->frames[c.frame]);
        }
        // Durations 100, 50, 50 (and a fourth frame of 0).
        const uint32_t durations[4] = {100, 50, 50, 0};
        std::memcpy(texture->durations, durations, sizeof durations);
        texture->totalDuration = 200;
        struct TimeCase {
            int time, frame;
        };
        for (const TimeCase c : {TimeCase{120, 1}, TimeCase{200, 0}, TimeCase{-10, 2}, TimeCase{99, 0},
                                 TimeCase{150, 2}, TimeCase{-200, 0}}) {
            EXPECT_EQ(bdGetTextureFrameAtTime(texture, c.time), c.frame) << c.time;
        }
        EXPECT_EQ(bdSetTextureFrameByTime(texture, 170), 2);
        EXPECT_EQ(texture->currentFrame, 2);
        texture->totalDuration = 0;
        EXPECT_EQ(bdGetTextureFrameAtTime(texture, 170), 0) << "no durations: frame 0";
        ReleaseTexture(texture);
    });
}

TEST(Textures, OnlyTheAcceptedFormatsAreMade)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenTextureDisplay();
        for (uint8_t code : {uint8_t(1), uint8_t(4), uint8_t(14), uint8_t(18), uint8_t(22)}) {
            bdTexture* texture = bdCreateTexture(nullptr, 8, 8, 1, 1, kTextureCreateClear, code, nullptr);
            ASSERT_NE(texture, nullptr) << int(code);
            EXPECT_EQ(texture->alias, texture);
            EXPECT_EQ(texture->frameCount, 1);
            ReleaseTexture(texture);
        }
        for (uint8_t code : {uint8_t(0), uint8_t(7), uint8_t(10), uint8_t(80), uint8_t(200)})
            EXPECT_EQ(bdCreateTexture(nullptr, 8, 8, 1, 1, 0, code, nullptr), nullptr) << int(code);
    });
}

TEST(PackageTextures, LevelsAndFramesAreLoadedFromTheirPlaceInTheRecord)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenTextureDisplay();
        // Two frames of a 4x2 32-bit texture with two levels: each texel its own value.
        test_support::StoredTexture stored;
        stored.width = 4;
        stored.height = 2;
        stored.levels = 2;
        stored.frames = 2;
        stored.durations = {40, 60};
        std::vector<uint32_t> texels;
        for (uint32_t frame = 0; frame < 2; ++frame) {
            for (uint32_t i = 0; i < 8; ++i)
                texels.push_back(0xFF000000u | frame << 16 | i);        // level 0
            for (uint32_t i = 0; i < 2; ++i)
                texels.push_back(0xFF000000u | frame << 16 | 0x100 | i);  // level 1
        }
        stored.pixels.resize(texels.size() * 4);
        std::memcpy(stored.pixels.data(), texels.data(), stored.pixels.size());
        bdTexture* texture = Fixup(stored);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->frameCount, 2);
        EXPECT_EQ(texture->totalDuration, 100u);
        EXPECT_EQ(texture->durations[1], 60u);
        EXPECT_EQ(ReadLevel(texture, 1, 0), std::vector<uint32_t>(texels.begin() + 10, texels.begin() + 18));
        EXPECT_EQ(ReadLevel(texture, 1, 1), std::vector<uint32_t>(texels.begin() + 18, texels.end()));
        EXPECT_EQ(ReadLevel(texture, 0, 1), std::vector<uint32_t>(texels.begin() + 8, texels.begin() + 10));
        int width = 0, height = 0, rowBytes = 0, format = 0;
        void* level1 = bdLockTextureLevel(texture, 0, &width, &height, &rowBytes, &format, 1);
        ASSERT_NE(level1, nullptr);
        EXPECT_EQ(width, 2);
        EXPECT_EQ(height, 1);
        EXPECT_EQ(rowBytes, 8);
        EXPECT_EQ(format, 1);
        bdUnlockTextureLevel(texture, 0, 1, 1);
        EXPECT_EQ(texture->changed, 1);
        EXPECT_EQ(bdLockTextureLevel(texture, 2, nullptr, nullptr, nullptr, nullptr, 0), nullptr) << "no frame 2";
        EXPECT_EQ(bdLockTextureLevel(texture, 0, nullptr, nullptr, nullptr, nullptr, 2), nullptr) << "no level 2";
        ReleaseTexture(texture);
    });
}

TEST(PackageTextures, CompressedDataLandsInCompressedSurfacesAndCubeFacesAtTheirPlace)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenTextureDisplay();
        // A DXT1 cube of 4x4 faces with two levels: level 1 (2x2) still takes a whole 8-byte
        // block, so each face's levels are 8 + 8 bytes and face f starts at 16 f.
        test_support::StoredTexture cube;
        cube.format = kTexFormatDxt1;
        cube.width = cube.height = 4;
        cube.levels = 2;
        cube.frames = 1;
        cube.flags = kTextureFlagCube;
        cube.pixels.assign(6 * 16, 0);
        for (int face = 0; face < 6; ++face) {
            PutDxt1Block(cube.pixels, size_t(face) * 16, uint16_t(0x0800 * (face + 1)));      // red steps
            PutDxt1Block(cube.pixels, size_t(face) * 16 + 8, uint16_t(0x0020 * (face + 1)));  // green steps
        }
        bdTexture* texture = Fixup(cube);
        ASSERT_NE(texture, nullptr) << "a DXT1 cube loads";
        EXPECT_EQ(texture->frameCount, 1);
        for (int face = 0; face < 6; ++face) {
            for (int level = 0; level < 2; ++level) {
                IDirect3DSurface9* surface = bdGetCubeTextureFace(texture, level, face);
                ASSERT_NE(surface, nullptr);
                D3DSURFACE_DESC desc{};
                surface->GetDesc(&desc);
                EXPECT_EQ(desc.Format, D3DFMT_DXT1);
                D3DLOCKED_RECT locked{};
                ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
                const auto* block = static_cast<const uint8_t*>(locked.pBits);
                const size_t at = size_t(face) * 16 + size_t(level) * 8;
                EXPECT_EQ(Bytes(block, block + 8), Bytes(cube.pixels.begin() + long(at), cube.pixels.begin() + long(at + 8)))
                    << "face " << face << " level " << level;
                surface->UnlockRect();
                surface->Release();
            }
        }
        EXPECT_EQ(bdGetCubeTextureFace(texture, 0, 6), nullptr);
        EXPECT_EQ(bdLockTextureLevel(texture, 0, nullptr, nullptr, nullptr, nullptr, 0), nullptr)
            << "a 2D lock refuses a cube";
        ReleaseTexture(texture);
    });
}

// A record made by a fix-up but never registered is the registry's to free once the registry
// releases it: the release handler freeing it too gave the heap the same block twice.
TEST(PackageTextures, AnUnregisteredRecordReleasedThroughTheRegistryIsFreedOnce)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenTextureDisplay();
        test_support::StoredTexture plain;
        plain.width = plain.height = 4;
        plain.pixels.assign(4 * 4 * 4, 0x40);
        bdTexture* texture = Fixup(plain);
        ASSERT_NE(texture, nullptr);
        MessageCapture messages;
        ReleaseTexture(texture);
        bkFlushDelayedFrees(1);
        EXPECT_FALSE(messages.Has("bkFree:")) << "the record was freed more than once";
    });
}

TEST(PackageTextures, VolumesKeepTheirSizeAndHalfSizeTexturesAreScaledFromFullData)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenTextureDisplay(kDisplayFlagHalfTextures);
        test_support::StoredTexture plain;
        plain.width = 8;
        plain.height = 4;
        plain.pixels.assign(8 * 4 * 4, 0);
        // The right half white, the left half black: halving keeps the split.
        for (size_t y = 0; y < 4; ++y) {
            for (size_t x = 4; x < 8; ++x)
                std::memset(plain.pixels.data() + (y * 8 + x) * 4, 0xFF, 4);
        }
        bdTexture* texture = Fixup(plain);
        ASSERT_NE(texture, nullptr);
        D3DSURFACE_DESC desc{};
        static_cast<IDirect3DTexture9*>(texture->frames[0])->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 4u);
        EXPECT_EQ(desc.Height, 2u);
        const std::vector<uint32_t> texels = ReadLevel(texture, 0, 0);
        ASSERT_EQ(texels.size(), 8u);
        EXPECT_EQ(texels[0] & 0xFFFFFF, 0u);
        EXPECT_EQ(texels[3] & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(texture->width, 8) << "the record keeps the package's size";
        ReleaseTexture(texture);

        test_support::StoredTexture volume;
        volume.width = 2;
        volume.height = 2;
        volume.depth = 2;
        volume.flags = kTextureFlagVolume;
        for (uint8_t i = 0; i < 32; ++i)
            volume.pixels.push_back(i);
        texture = Fixup(volume);
        ASSERT_NE(texture, nullptr);
        int width = 0, height = 0, depth = 0, rowBytes = 0;
        auto* bytes = static_cast<uint8_t*>(
            bdLockVolumeTextureLevel(texture, 0, &width, &height, &depth, &rowBytes, nullptr, 0));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(width, 2) << "volumes are not halved";
        EXPECT_EQ(depth, 2);
        EXPECT_EQ(bytes[4], 4);
        bdUnlockVolumeTextureLevel(texture, 0, 0, 0);
        ReleaseTexture(texture);
    });
}

TEST(PackageTextures, RecordsThatLieAreRefusedWithAMessage)
{
    struct Bad {
        const char* what;
        uint8_t format;
        uint16_t width, height, flags;
        uint8_t levels, frames;
        size_t pixels;
        size_t cut;
    };
    // A good record: 4x4 32-bit, one level, one frame, 64 bytes of pixels.
    const Bad bad[] = {
        {"an unaccepted format code", 3, 4, 4, 0, 1, 1, 64, 0},
        {"a format made but never loaded", 78, 4, 4, 0, 1, 1, 16, 0},
        {"a frame count of 0", 1, 4, 4, 0, 1, 0, 64, 0},
        {"more levels than the size has", 1, 4, 4, 0, 4, 1, 84, 0},
        {"no levels", 1, 4, 4, 0, 0, 1, 64, 0},
        {"a width of 0", 1, 0, 4, 0, 1, 1, 64, 0},
        {"pixels past the block's end", 1, 4, 4, 0, 1, 1, 63, 0},
        {"a second frame missing", 1, 4, 4, 0, 1, 2, 64, 0},
        {"a cube that is not square", 1, 4, 2, kTextureFlagCube, 1, 1, 6 * 32, 0},
        {"a record cut inside its header", 1, 4, 4, 0, 1, 1, 0, 140},
    };
    RunWithDisplay([&](HWND) {
        DisplayResourceHandlers handlers;
        OpenTextureDisplay();
        for (const Bad& b : bad) {
            SCOPED_TRACE(b.what);
            test_support::StoredTexture stored;
            stored.format = b.format;
            stored.width = b.width;
            stored.height = b.height;
            stored.flags = b.flags;
            stored.levels = b.levels;
            stored.frames = b.frames;
            stored.pixels.assign(b.pixels, 0x44);
            Bytes bytes = test_support::TextureRecord(stored);
            bytes.resize(bytes.size() > b.cut ? bytes.size() - b.cut : 0);
            MessageCapture messages;
            EXPECT_EQ(bdFixupTextureResource(nullptr, "", 0xBAD, nullptr, bytes.data(), uint32_t(bytes.size())), nullptr);
            EXPECT_TRUE(messages.Has("bdFixupTexture: "));
        }
    });
}

int g_binds = 0;
int g_unbinds = 0;
int CountBind(bdTexture*, int, uintptr_t answer)
{
    ++g_binds;
    return int(answer);
}
int CountUnbind(bdTexture*, int, uintptr_t)
{
    ++g_unbinds;
    return 1;
}

TEST(TextureStages, BindsReachTheDeviceOnceAndEmptiedStagesShowWhite)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenTextureDisplay();
        IDirect3DDevice9* device = bdGetDevice();
        bdTexture* white = bdGetWhiteTexture();
        ASSERT_NE(white, nullptr);
        IDirect3DBaseTexture9* bound = nullptr;
        device->GetTexture(0, &bound);
        EXPECT_EQ(bound, white->current) << "every pixel stage starts on white";
        if (bound != nullptr)
            bound->Release();
        EXPECT_EQ(white->header.nameHash, bdFindTextureResource(white->header.nameHash)->header.nameHash);

        bdTexture* texture = bdCreateTextureResource("stage test", 4, 4, 1, 1, 0, kTexFormatA8R8G8B8, nullptr);
        ASSERT_NE(texture, nullptr);
        texture->bindCallback = CountBind;
        texture->bindUser = 1;
        texture->unbindCallback = CountUnbind;
        g_binds = g_unbinds = 0;
        EXPECT_EQ(bdSetTexture(3, texture), 1);
        device->GetTexture(3, &bound);
        EXPECT_EQ(bound, texture->current);
        if (bound != nullptr)
            bound->Release();
        // Behind the cache's back the device gets another texture: a second bind of the same
        // texture calls its callback and leaves the device alone.
        device->SetTexture(3, nullptr);
        EXPECT_EQ(bdSetTexture(3, texture), 1);
        EXPECT_EQ(g_binds, 2);
        device->GetTexture(3, &bound);
        EXPECT_EQ(bound, nullptr);
        EXPECT_EQ(bdRebindTexture(3, texture), 1);
        device->GetTexture(3, &bound);
        EXPECT_EQ(bound, texture->current) << "a forced bind reaches the device";
        if (bound != nullptr)
            bound->Release();
        EXPECT_EQ(bdSetTexture(3, nullptr), 1);
        EXPECT_EQ(g_unbinds, 2) << "the forced rebind and the emptying each unbind the old";
        device->GetTexture(3, &bound);
        EXPECT_EQ(bound, white->current);
        if (bound != nullptr)
            bound->Release();
        EXPECT_EQ(bdGetStageTexture(3), nullptr);

        // A bind callback that answers 0 keeps the device's binding.
        texture->bindUser = 0;
        EXPECT_EQ(bdSetTexture(4, texture), 1);
        device->GetTexture(4, &bound);
        EXPECT_EQ(bound, white->current);
        if (bound != nullptr)
            bound->Release();
        texture->bindCallback = nullptr;
        texture->unbindCallback = nullptr;

        // A disabled stage refuses; the alias is bound in place of the texture.
        bdSetRenderState(kRsStageEnable, 5, 0);
        EXPECT_EQ(bdSetTexture(5, texture), 0);
        bdSetRenderState(kRsStageEnable, 5, 1);
        bdTexture* other = bdCreateTexture(nullptr, 2, 2, 1, 1, 0, kTexFormatA8R8G8B8, nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(bdSetTextureAlias(texture, other), other);
        EXPECT_EQ(bdSetTexture(5, texture), 1);
        EXPECT_EQ(bdGetStageTexture(5), other);
        EXPECT_EQ(bdSetTextureAlias(texture, nullptr), texture);
        ReleaseTexture(other);
        EXPECT_EQ(bdGetStageTexture(5), nullptr) << "a released texture leaves its stages";
        bdSetTexture(4, nullptr);
        ReleaseTexture(texture);
    });
}

TEST(TextureStages, SamplerParametersAreCachedPushedAndPopped)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenTextureDisplay();
        EXPECT_EQ(bdSetTextureStageState(2, kSamplerFilter, 1, 0), kSamplerSet);
        EXPECT_EQ(bdSetTextureStageState(2, kSamplerFilter, 1, 0), kSamplerUnchanged);
        bdInvalidateTextureStageState(2, kSamplerFilter);
        EXPECT_EQ(bdSetTextureStageState(2, kSamplerFilter, 1, 0), kSamplerSet);
        DWORD value = 0;
        bdGetDevice()->GetSamplerState(2, D3DSAMP_MAGFILTER, &value);
        EXPECT_EQ(value, DWORD(D3DTEXF_POINT));
        bdLockTextureStageState(2, kSamplerFilter, 1);
        EXPECT_EQ(bdSetTextureStageState(2, kSamplerFilter, 5, 0), kSamplerLocked);
        bdLockTextureStageState(2, kSamplerFilter, 0);

        // Addressing: bit 0 clamps U, bit 4 borders V; the border colour turns RGBA into ARGB.
        EXPECT_EQ(bdSetTextureStageState(17, kSamplerAddress, 0x11, int(0x11223344)), kSamplerSet);
        const DWORD sampler = D3DVERTEXTEXTURESAMPLER1;
        bdGetDevice()->GetSamplerState(sampler, D3DSAMP_ADDRESSU, &value);
        EXPECT_EQ(value, DWORD(D3DTADDRESS_CLAMP));
        bdGetDevice()->GetSamplerState(sampler, D3DSAMP_ADDRESSV, &value);
        EXPECT_EQ(value, DWORD(D3DTADDRESS_BORDER));
        bdGetDevice()->GetSamplerState(sampler, D3DSAMP_BORDERCOLOR, &value);
        EXPECT_EQ(value, DWORD(0x44112233));

        // Eight pushes, eight pops: the eighth level is only counted.
        for (int i = 0; i < 8; ++i)
            bdPushTextureStageState(6, kSamplerBias, 100 + i, i);
        EXPECT_EQ(bdPopTextureStageState(6, kSamplerBias), kSamplerNotPopped);
        for (int i = 6; i >= 0; --i) {
            EXPECT_EQ(bdPopTextureStageState(6, kSamplerBias), kSamplerSet) << i;
            int extra = -1;
            EXPECT_EQ(bdGetTextureStageState(6, kSamplerBias, &extra), i == 0 ? 0 : 100 + i - 1);
            EXPECT_EQ(extra, i == 0 ? 0 : i - 1);
        }
        EXPECT_EQ(bdPopTextureStageState(6, kSamplerBias), kSamplerNotPopped) << "nothing left";
        EXPECT_EQ(bdPushTextureStageState(6, kSamplerBias, 9, 0), kSamplerSet);
        EXPECT_EQ(bdPopTextureStageState(6, kSamplerBias), kSamplerSet)
            << "an empty pop leaves no debt behind for the next push";
        EXPECT_EQ(bdGetTextureStageState(6, kSamplerBias, nullptr), 0);
    });
}

// Vertex kind 2: a clip-space position and one texture set, drawn with the texture alone.
struct ClipTexVertex {
    float x, y, z;
    float u, v;
};

// Unbinding everything (as a package's release does) empties every stage through the bind
// handler: the device holds the white texture that stands for "no texture", so geometry drawn
// without a texture afterwards shows its own colours instead of sampling nothing (black).
TEST(TextureStages, UnbindingEverythingLeavesEveryStageOnWhite)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenTextureDisplay();
        IDirect3DDevice9* device = bdGetDevice();
        bdTexture* white = bdGetWhiteTexture();
        ASSERT_NE(white, nullptr);
        const uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
        bdTexture* texture = test_support::MakeTexture2x2(red);
        ASSERT_NE(texture, nullptr);
        texture->unbindCallback = CountUnbind;
        g_unbinds = 0;
        // A pixel stage, another, and the second vertex texture stage.
        const int boundStages[] = {0, 3, 17};
        for (int stage : boundStages)
            ASSERT_EQ(bdSetTexture(stage, texture), 1) << stage;
        bdUnbindAll();
        EXPECT_EQ(g_unbinds, 3) << "each bound stage lets its texture go";
        for (int stage = 0; stage < kTextureStages; ++stage) {
            SCOPED_TRACE(stage);
            const DWORD sampler =
                stage < kPixelTextureStages ? DWORD(stage) : DWORD(D3DVERTEXTEXTURESAMPLER0 + stage - kPixelTextureStages);
            IDirect3DBaseTexture9* bound = nullptr;
            device->GetTexture(sampler, &bound);
            EXPECT_EQ(bound, white->current);
            if (bound != nullptr)
                bound->Release();
            EXPECT_EQ(bdGetStageTexture(stage), nullptr);
        }

        // Drawn with the texture-alone kind and nothing bound since: white, not black.
        const ClipTexVertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {-1, -1, 0.5f, 0, 1}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}};
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        bdDrawPrimitive(kPrimitiveTriangleStrip, quad, 4, 2);
        bdEndFrame();
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_EQ(p.At(kSize / 2, kSize / 2) | kBlack, 0xFFFFFFFFu);
        EXPECT_EQ(p.At(2, kSize - 3) | kBlack, 0xFFFFFFFFu);
        texture->unbindCallback = nullptr;
        ReleaseTexture(texture);
    });
}

TEST(TextureDraws, AProjectMadeTextureIsDrawnTexelForTexel)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenTextureDisplay();
        // 2x2 texels: blue, yellow over red, white.
        const uint32_t texels[4] = {0xFF0000FF, 0xFFFFFF00, 0xFFFF0000, 0xFFFFFFFF};
        bdTexture* texture = bdCreateTexture(nullptr, 2, 2, 1, 1, 0, kTexFormatA8R8G8B8, nullptr);
        ASSERT_NE(texture, nullptr);
        int rowBytes = 0;
        auto* bytes = static_cast<uint8_t*>(bdLockTextureLevel(texture, 0, nullptr, nullptr, &rowBytes, nullptr, 0));
        ASSERT_NE(bytes, nullptr);
        D3DLOCKED_RECT locked{};
        // The layout's row bytes are not the driver's pitch: take the pitch from the device.
        bdUnlockTextureLevel(texture, 0, 0, 0);
        static_cast<IDirect3DTexture9*>(texture->frames[0])->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < 2; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels + 2 * y, 8);
        static_cast<IDirect3DTexture9*>(texture->frames[0])->UnlockRect(0);
        texture->changed = 1;
        EXPECT_EQ(rowBytes, 8);

        const ClipTexVertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {-1, -1, 0.5f, 0, 1}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}};
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
        bdSetTextureStageState(0, kSamplerFilter, 1, 0);
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        ASSERT_EQ(bdSetTexture(0, texture), 1);
        bdDrawPrimitive(kPrimitiveTriangleStrip, quad, 4, 2);
        bdEndFrame();
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());
        const int q = kSize / 4;
        EXPECT_EQ(p.At(q, q) | kBlack, texels[0]);
        EXPECT_EQ(p.At(3 * q, q) | kBlack, texels[1]);
        EXPECT_EQ(p.At(q, 3 * q) | kBlack, texels[2]);
        EXPECT_EQ(p.At(3 * q, 3 * q) | kBlack, texels[3]);
        bdSetTexture(0, nullptr);
        ReleaseTexture(texture);
    });
}

} // namespace

namespace {

TEST(TextureBlendModes, AreNoneUntilSetAndTakeOnlyTheModesOfStateFive)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenTextureDisplay();
        bdTexture* made = bdCreateTexture(nullptr, 4, 4, 1, 1, 0, kTexFormatA8R8G8B8, nullptr);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(bdGetTextureBlendMode(made), kTextureBlendNone) << "a texture made at run time";

        // A package record whose spare bytes are not zero still gives no blend mode: the mode
        // is never read from the stored record.
        test_support::StoredTexture stored;
        stored.width = 2;
        stored.height = 2;
        stored.pixels.assign(2 * 2 * 4, 0xFF);
        Bytes bytes = test_support::TextureRecord(stored);
        bytes[110] = 3;
        bytes[111] = 3;
        bkResource* fixed = bdFixupTextureResource(nullptr, "", 0x7E58, nullptr, bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(fixed, nullptr);
        auto* loaded = reinterpret_cast<bdTexture*>(fixed);
        EXPECT_EQ(bdGetTextureBlendMode(loaded), kTextureBlendNone) << "a texture from a package";

        struct SetCase {
            int mode;
            int result;
            int after;  // the mode read back
        };
        const SetCase cases[] = {
            {0, 1, 0},          {11, 1, 11},        {12, 0, 11},  // 12 modes: 0..11
            {254, 0, 11},       {-1, 0, 11},        {256 + 3, 0, 11},
            {kTextureBlendNone, 1, kTextureBlendNone}, {7, 1, 7},
        };
        for (const SetCase& c : cases) {
            EXPECT_EQ(bdSetTextureBlendMode(made, c.mode), c.result) << c.mode;
            EXPECT_EQ(bdGetTextureBlendMode(made), c.after) << c.mode;
        }
        EXPECT_EQ(bdGetTextureBlendMode(loaded), kTextureBlendNone) << "each texture has its own mode";
        EXPECT_EQ(bdSetTextureBlendMode(nullptr, 1), 0);
        EXPECT_EQ(bdGetTextureBlendMode(nullptr), kTextureBlendNone);
        ReleaseTexture(made);
        ReleaseTexture(loaded);
    });
}

} // namespace
