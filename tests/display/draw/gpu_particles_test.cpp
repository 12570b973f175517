// GPU particle sets on Wine's Direct3D 9: what the device offers them, their sizing, creation
// (and its refusal without float targets), surface locks, a simulation pass stepped with a
// pass shader of our own and read back against integration by hand, the copy into the
// instance buffers with a wide surface pitch, and the instanced draw with its ground fade read
// back from a target.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/draw/gpu_particles.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "maths/fast_maths.h"
#include "maths/matrix.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"
#include "support/target_readback.h"

#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3dx9shader.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

using test_support::ReadRenderTarget;
using test_support::ReadRenderTargetHalves;
using test_support::RunWithDisplay;
using test_support::ScriptedDirect3D;

constexpr int kGpuDisplaySize = 64;

void OpenGpuDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kGpuDisplaySize, kGpuDisplaySize, 32, 24, kDisplayFlagWindowed), 1);
}

// The pixel shader of a test pass, assembled from its text, with its constants by name.
bdShader* AssembleGpuPassShader(const char* text, std::initializer_list<std::pair<const char*, uint16_t>> constants)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT result = D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, &errors);
    if (errors != nullptr) {
        ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    if (result != D3D_OK || code == nullptr)
        return nullptr;
    bdConstantDescriptor descriptors[8];
    int next = 0;
    int count = 0;
    for (const auto& c : constants)
        bdAddPixelConstantDescriptor(&descriptors[count++], c.first, c.second, &next);
    bdShader* shader = bdCreatePixelShader(code->GetBufferPointer(), uint32_t(code->GetBufferSize()), "GpuTestPass",
                                           descriptors, count);
    code->Release();
    return shader;
}

void ReleaseGpuPassShader(bdShader* shader)
{
    if (shader != nullptr)
        bdReleasePixelShaderResource(reinterpret_cast<bkResource*>(shader));
}

void SetPassConstant(bdShader* shader, const char* name, float x, float y = 0.0f, float z = 0.0f, float w = 0.0f)
{
    bdShaderConstantHandle handle;
    bdFindShaderConstant(&handle, shader, name, HashName(name));
    ASSERT_NE(handle.storage, kStorageNone) << name;
    bdSetShaderConstantValues(shader, handle, x, y, z, w);
}

uint16_t Half(float value)
{
    return uint16_t(bFloatToHalf(&value));
}

// Writes state word `word` of every slot as four halves from `value(k, component)`.
template <class F>
void WriteStateWord(void* surface, int pitch, const bdGpuParticles* set, F value)
{
    auto* bytes = static_cast<uint8_t*>(surface);
    for (uint32_t k = 0; k < set->Capacity; ++k) {
        const uint32_t x = k % set->Width;
        const uint32_t y = k / set->Width;
        for (int c = 0; c < 4; ++c) {
            const uint16_t h = Half(value(k, c));
            std::memcpy(bytes + size_t(y) * size_t(pitch) + x * kGpuParticleTexelBytes + c * 2, &h, 2);
        }
    }
}

// ---- What the device offers ------------------------------------------------------------

TEST(GpuParticleDevice, WineOffersFloatTargetsFourSurfacesLockingInstancingAndModelThree)
{
    RunWithDisplay([](HWND) {
        OpenGpuDisplay();
        bdDisplayRecord& d = bdDisplay();
        ASSERT_NE(d.device, nullptr);
        D3DCAPS9 caps{};
        ASSERT_EQ(d.device->GetDeviceCaps(&caps), D3D_OK);
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(d.d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
        const HRESULT floatTarget = d.d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, d.deviceType, mode.Format,
                                                             D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                                             D3DFMT_A16B16G16R16F);
        std::printf("device: float targets %s, %lu simultaneous targets, vs %lu.%lu, ps %lu.%lu\n",
                    floatTarget == D3D_OK ? "yes" : "no", caps.NumSimultaneousRTs,
                    (caps.VertexShaderVersion >> 8) & 0xFF, caps.VertexShaderVersion & 0xFF,
                    (caps.PixelShaderVersion >> 8) & 0xFF, caps.PixelShaderVersion & 0xFF);
        EXPECT_EQ(floatTarget, D3D_OK);
        EXPECT_GE(caps.NumSimultaneousRTs, 4u);
        EXPECT_GE(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
        EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
        EXPECT_NE(bdGetBuiltInVertexShader(5), nullptr) << "the vs_3_0 pass program is taken";
        EXPECT_EQ(d.device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3u), D3D_OK);
        EXPECT_EQ(d.device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u), D3D_OK);
        d.device->SetStreamSourceFreq(0, 1);
        d.device->SetStreamSourceFreq(1, 1);

        // A four-surface float target locks, and what is written back through the lock is
        // read again by the next lock.
        bdRenderTarget* target = bdCreateRenderTarget(8, 8, 64, 0, kTargetOwnDepth | kTargetNoDepth, 4, nullptr);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->surfaceCount, 4);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(target->formats[s], uint32_t(D3DFMT_A16B16G16R16F)) << s;
        int width = 0, height = 0, pitch = 0, bits = 0, format = 0;
        auto* bytes = static_cast<uint8_t*>(bdLockRenderTargetSurface(target, &width, &height, &pitch, &bits, &format,
                                                                      0, 3));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bits, 64);
        EXPECT_GE(pitch, 8 * 8);
        const uint16_t written = Half(2.5f);
        std::memcpy(bytes + 7 * pitch + 7 * 8 + 6, &written, 2);
        bdUnlockRenderTargetSurface(target, kTargetUnlockWriteBack, 3);
        const std::vector<float> back = ReadRenderTargetHalves(target, 3);
        ASSERT_EQ(back.size(), 8u * 8u * 4u);
        EXPECT_EQ(back[(7 * 8 + 7) * 4 + 3], 2.5f);
        bdDeleteRenderTarget(target);
        bdCloseDisplay(1);
    });
}

// ---- Sizing ---------------------------------------------------------------------------

struct GpuSizeCase {
    const char* name;
    int count;
    int wide;
    int width, height;
};
void PrintTo(const GpuSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Row length a by the count, rows b = count / a cut to 16 bits, both at least 8 and raised to
// powers of two; the wide flag makes a the width.
const GpuSizeCase kGpuSizes[] = {
    {"NoneGivesEightByEight", 0, 0, 8, 8},
    {"OneGivesEightByEight", 1, 1, 8, 8},
    {"HundredNarrow", 100, 0, 8, 16},
    {"HundredWide", 100, 1, 16, 8},
    {"ThreeHundredWide", 300, 1, 32, 16},
    {"FiveHundredSeventeenKeepsFiveTwelveSlots", 517, 1, 32, 16},
    {"TwoThousandFortyEightWide", 2048, 1, 64, 32},
    {"TwoThousandFortyEightNarrow", 2048, 0, 32, 64},
    {"JustAboveAPowerOfFourRoundsTheRowsUp", 1025, 1, 64, 16},
    {"LargestRowLength", 70000, 1, 512, 256},
};

class GpuParticleSizes : public ::testing::TestWithParam<GpuSizeCase> {};

TEST_P(GpuParticleSizes, FollowTheRowLengthRule)
{
    const GpuSizeCase& c = GetParam();
    uint16_t width = 0, height = 0;
    bdGpuParticleSize(c.count, c.wide, &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Counts, GpuParticleSizes, ::testing::ValuesIn(kGpuSizes),
                         [](const ::testing::TestParamInfo<GpuSizeCase>& info) { return info.param.name; });

TEST(GpuParticleSizing, NextPowerOfTwoSmearsTheBitsBelowTheTop)
{
    const struct {
        uint32_t n, expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {8, 8}, {9, 16}, {517, 1024}, {0x40000001u, 0x80000000u},
                 {0x80000000u, 0x80000000u}};
    for (const auto& c : cases)
        EXPECT_EQ(bdNextPowerOfTwo(c.n), c.expected) << c.n;
}

// ---- Creation -------------------------------------------------------------------------

TEST(GpuParticleSets, CreationMakesTwoFourSurfaceTargetsEightBuffersAndTheDefaults)
{
    RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenGpuDisplay();
        ASSERT_EQ(bdGpuParticlesReady(), 1) << "the shared quad is made when the device opens";
        ASSERT_NE(bdGetGpuParticleQuad(), nullptr);
        EXPECT_EQ(bdGetGpuParticleQuad()->count, 4u);
        EXPECT_EQ(bdGetGpuParticleQuadIndices()->count, 6u);

        bdGpuParticles* set = bdCreateGpuParticles(517, 1);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->Width, 32);
        EXPECT_EQ(set->Height, 16);
        EXPECT_EQ(set->Capacity, 512u);
        EXPECT_EQ(set->Count, 517u) << "the count asked is kept; the draw takes at most the capacity";
        EXPECT_EQ(set->Current, 0);
        EXPECT_EQ(set->LockMask, 0u);
        for (bdRenderTarget* target : set->StateTargets) {
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->width, 32);
            EXPECT_EQ(target->height, 16);
            EXPECT_EQ(target->surfaceCount, 4);
            EXPECT_EQ(target->formats[0], uint32_t(D3DFMT_A16B16G16R16F));
        }
        for (auto& pair : set->StreamBuffers) {
            ASSERT_NE(pair[0], nullptr);
            ASSERT_NE(pair[1], nullptr);
            EXPECT_STREQ(pair[0]->name, "_GPUParticlePos0");
            EXPECT_STREQ(pair[1]->name, "_GPUParticlePos1");
            EXPECT_EQ(pair[0]->count, 512u);
            EXPECT_EQ(pair[0]->stride, 8u);
        }
        EXPECT_EQ(set->StartColour[3], 1.0f);
        EXPECT_EQ(set->RenderScale, 1.0f);
        EXPECT_EQ(set->MaxSizeOnScreen, 1000.0f);
        EXPECT_EQ(set->GroundFadeTop, -9000.0f);
        EXPECT_EQ(set->GroundFadeBottom, -10000.0f);
        EXPECT_EQ(set->MinCameraDistance, 1.0f);
        EXPECT_EQ(set->FadeVelocity, -1.0f);
        EXPECT_EQ(set->FramesX, 1u);
        bdDestroyGpuParticles(set);
        bdCloseDisplay(1);
        EXPECT_EQ(bdGpuParticlesReady(), 0) << "released at close";
    });
}

TEST(GpuParticleSets, CreationIsRefusedWhenTheDeviceHasNoFloatTargets)
{
    RunWithDisplay([](HWND) {
        ScriptedDirect3D d3d;
        d3d.refusedTargetTextures = {D3DFMT_A16B16G16R16F};
        OpenGpuDisplay();
        EXPECT_EQ(bdCreateGpuParticles(64, 0), nullptr);
        bdCloseDisplay(1);
    });
}

// A count whose rows the device cannot hold would give a target fitted smaller than the state:
// the set is refused rather than written past its surfaces.
TEST(GpuParticleSets, ACountBeyondTheDevicesTexturesIsRefused)
{
    RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenGpuDisplay();
        EXPECT_EQ(bdCreateGpuParticles(0x7FFFFFFF, 1), nullptr);
        bdGpuParticles* set = bdCreateGpuParticles(-5, 0);
        ASSERT_NE(set, nullptr) << "a negative count is none";
        EXPECT_EQ(set->Count, 0u);
        EXPECT_EQ(set->Capacity, 64u);
        bdDestroyGpuParticles(set);
        bdCloseDisplay(1);
    });
}

// ---- Passes ---------------------------------------------------------------------------

// P += V dt, V += g dt, L -= dt; words 2 and 3 kept.
constexpr char kIntegratePass[] = R"asm(
ps_3_0
dcl_texcoord0 v0.xy
dcl_2d s0
dcl_2d s1
dcl_2d s2
dcl_2d s3
texld r0, v0, s0
texld r1, v0, s1
texld r2, v0, s2
texld r3, v0, s3
mad r0.xyz, r1, c0.x, r0
mad r1.xyz, c1, c0.x, r1
add r1.w, r1.w, -c0.x
mov oC0, r0
mov oC1, r1
mov oC2, r2
mov oC3, r3
)asm";

// Slot k starts at P = (k, k / 2, 3, 4), V = (2, -4, k / 4, 5), R = (k, 0, 0, 0), T = (5, k, 0, 0).
float StartValue(int word, uint32_t k, int c)
{
    const float kf = float(k);
    const float words[4][4] = {{kf, kf * 0.5f, 3.0f, 4.0f}, {2.0f, -4.0f, kf * 0.25f, 5.0f}, {kf, 0, 0, 0},
                               {5.0f, kf, 0, 0}};
    return words[word][c];
}

void WriteStartState(bdGpuParticles* set)
{
    void* surfaces[4] = {};
    void** slots[8] = {&surfaces[0], &surfaces[1], &surfaces[2], &surfaces[3]};
    int pitches[8] = {};
    bdLockGpuParticleSurfaces(set, slots, pitches);
    ASSERT_EQ(set->LockMask, 0x0Fu);
    for (int word = 0; word < 4; ++word) {
        ASSERT_NE(surfaces[word], nullptr);
        WriteStateWord(surfaces[word], pitches[word], set,
                       [word](uint32_t k, int c) { return StartValue(word, k, c); });
    }
    bdUnlockGpuParticleSurfaces(set, 1);
    EXPECT_EQ(set->LockMask, 0u);
}

void RunIntegratePass(bdGpuParticles* set, bdShader* pass, float dt, float gravityY)
{
    bdSetPixelShaderRef(pass, 0, 0);
    SetPassConstant(pass, "cDeltaTSeconds", dt);
    SetPassConstant(pass, "cGravity", 0.0f, gravityY, 0.0f, 1.0f);
    bdRunGpuParticlePass(set, 0, 1);
}

TEST(GpuParticlePasses, TwoStepsReadBackAsIntegratedByHand)
{
    RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenGpuDisplay();
        bdShader* pass = AssembleGpuPassShader(kIntegratePass, {{"cDeltaTSeconds", kConstFloat}, {"cGravity", kConstFloat4}});
        ASSERT_NE(pass, nullptr);
        bdGpuParticles* set = bdCreateGpuParticles(128, 1);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->Width, 16);
        ASSERT_EQ(set->Height, 8);
        WriteStartState(set);

        const float dt = 0.5f;
        const float g = -2.0f;
        RunIntegratePass(set, pass, dt, g);
        EXPECT_EQ(set->Current, 1) << "the targets swap after a pass";
        RunIntegratePass(set, pass, dt, g);
        EXPECT_EQ(set->Current, 0) << "two passes return to the first target";
        bdEndGpuParticlePasses(set);

        // By hand over two steps: P' = P + V dt + (V + g dt) dt, V' = V + 2 g dt, L' = L - 2 dt.
        std::vector<float> state[4];
        for (int word = 0; word < 4; ++word) {
            state[word] = ReadRenderTargetHalves(set->StateTargets[set->Current], word);
            ASSERT_EQ(state[word].size(), size_t(set->Capacity) * 4) << word;
        }
        for (uint32_t k = 0; k < set->Capacity; ++k) {
            SCOPED_TRACE(k);
            const float* p = &state[0][k * 4];
            const float* v = &state[1][k * 4];
            const float* r = &state[2][k * 4];
            const float* t = &state[3][k * 4];
            const float kf = float(k);
            EXPECT_EQ(p[0], kf + 2.0f * 2.0f * dt);
            EXPECT_EQ(p[1], kf * 0.5f + (-4.0f) * dt + (-4.0f + g * dt) * dt);
            EXPECT_EQ(p[2], 3.0f + 2.0f * (kf * 0.25f) * dt);
            EXPECT_EQ(p[3], 4.0f);
            EXPECT_EQ(v[0], 2.0f);
            EXPECT_EQ(v[1], -4.0f + 2.0f * g * dt);
            EXPECT_EQ(v[3], 5.0f - 2.0f * dt);
            EXPECT_EQ(r[0], kf);
            EXPECT_EQ(t[1], kf);
        }
        bdDestroyGpuParticles(set);
        ReleaseGpuPassShader(pass);
        bdCloseDisplay(1);
    });
}

TEST(GpuParticlePasses, FrozenPassesKeepWritingTheSameTarget)
{
    RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenGpuDisplay();
        bdShader* pass = AssembleGpuPassShader(kIntegratePass, {{"cDeltaTSeconds", kConstFloat}, {"cGravity", kConstFloat4}});
        ASSERT_NE(pass, nullptr);
        bdGpuParticles* set = bdCreateGpuParticles(64, 0);
        ASSERT_NE(set, nullptr);
        WriteStartState(set);
        bdSetGpuParticlePassFreeze(1);
        RunIntegratePass(set, pass, 1.0f, 0.0f);
        RunIntegratePass(set, pass, 1.0f, 0.0f);
        bdSetGpuParticlePassFreeze(0);
        EXPECT_EQ(set->Current, 0);
        // Both passes read the untouched start and wrote one step into the other target.
        const std::vector<float> p = ReadRenderTargetHalves(set->StateTargets[1], 0);
        ASSERT_EQ(p.size(), size_t(set->Capacity) * 4);
        EXPECT_EQ(p[5 * 4 + 0], 5.0f + 2.0f);
        EXPECT_EQ(ReadRenderTargetHalves(set->StateTargets[0], 0)[5 * 4 + 0], 5.0f) << "the source is not written";
        bdDestroyGpuParticles(set);
        ReleaseGpuPassShader(pass);
        bdCloseDisplay(1);
    });
}

// After a reset the state targets and the shared quad are made again: a pass written into
// them reads back as stepped.
TEST(GpuParticlePasses, ASetStepsAgainAfterADeviceReset)
{
    RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenGpuDisplay();
        bdShader* pass = AssembleGpuPassShader(kIntegratePass, {{"cDeltaTSeconds", kConstFloat}, {"cGravity", kConstFloat4}});
        ASSERT_NE(pass, nullptr);
        bdGpuParticles* set = bdCreateGpuParticles(64, 0);
        ASSERT_NE(set, nullptr);
        {
            test_support::ScriptedDeviceLoss loss;
            loss.levels = {D3DERR_DEVICENOTRESET};
            bdPresentFrame(0, 0, 0, 0, 0);
        }
        for (bdRenderTarget* target : set->StateTargets) {
            ASSERT_NE(target->colour[0][0], nullptr) << "the surfaces are made again";
            ASSERT_NE(target->colour[3][0], nullptr);
        }
        EXPECT_EQ(bdGpuParticlesReady(), 1);
        WriteStartState(set);
        RunIntegratePass(set, pass, 1.0f, 0.0f);
        const std::vector<float> p = ReadRenderTargetHalves(set->StateTargets[set->Current], 0);
        ASSERT_EQ(p.size(), size_t(set->Capacity) * 4);
        EXPECT_EQ(p[9 * 4 + 0], 9.0f + 2.0f);
        bdVertexBuffer* buffers[4] = {};
        EXPECT_EQ(bdUploadGpuParticleStreams(set, buffers, 0), 1) << "the instance buffers took the reset too";
        bdDestroyGpuParticles(set);
        ReleaseGpuPassShader(pass);
        bdCloseDisplay(1);
    });
}

// ---- Upload ---------------------------------------------------------------------------

TEST(GpuParticleUpload, RowsAreCopiedByThePitchTheLockReports)
{
    // Three rows of 16 bytes in a surface of 24 bytes a row: the gap bytes never reach the
    // packed copy, and the copy back leaves the gaps alone.
    std::vector<uint8_t> surface(3 * 24);
    for (size_t i = 0; i < surface.size(); ++i)
        surface[i] = uint8_t(i);
    std::vector<uint8_t> packed(3 * 16, 0xEE);
    bdCopyPitchedRows(packed.data(), surface.data(), 16, 3, 24);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(packed[y * 16 + x], uint8_t(y * 24 + x)) << y << "," << x;
    }
    std::vector<uint8_t> back(3 * 24, 0x55);
    bdCopyRowsToPitched(back.data(), packed.data(), 16, 3, 24);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 24; ++x)
            EXPECT_EQ(back[y * 24 + x], x < 16 ? uint8_t(y * 24 + x) : uint8_t(0x55)) << y << "," << x;
    }
    // The same bytes when the pitch is the row.
    std::vector<uint8_t> same(3 * 16);
    bdCopyPitchedRows(same.data(), surface.data(), 16, 3, 16);
    EXPECT_EQ(std::memcmp(same.data(), surface.data(), same.size()), 0);
}

TEST(GpuParticleUpload, TheFramesBufferReceivesEveryStateTexel)
{
    RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenGpuDisplay();
        bdGpuParticles* set = bdCreateGpuParticles(128, 1);
        ASSERT_NE(set, nullptr);
        WriteStartState(set);
        for (int setIndex = 0; setIndex < 2; ++setIndex) {
            SCOPED_TRACE(setIndex);
            bdVertexBuffer* buffers[4] = {};
            ASSERT_EQ(bdUploadGpuParticleStreams(set, buffers, setIndex), 1);
            for (int word = 0; word < 4; ++word) {
                EXPECT_EQ(buffers[word], set->StreamBuffers[word][setIndex]);
                auto* bytes = static_cast<const uint8_t*>(bdVertexBufferLock(buffers[word], kBufferLockReadOnly));
                ASSERT_NE(bytes, nullptr);
                for (uint32_t k = 0; k < set->Capacity; k += 7) {
                    for (int c = 0; c < 4; ++c) {
                        uint16_t h = 0;
                        std::memcpy(&h, bytes + k * 8 + c * 2, 2);
                        EXPECT_EQ(bHalfToFloat(h), StartValue(word, k, c)) << "word " << word << " slot " << k;
                    }
                }
                bdVertexBufferUnlock(buffers[word]);
            }
        }
        bdDestroyGpuParticles(set);
        bdCloseDisplay(1);
    });
}

// ---- Drawing --------------------------------------------------------------------------

// Two particles in front of the camera, one above the ground fade and one below it; each is a
// red quad on black where it is kept.
TEST(GpuParticleDraw, ParticlesShowWhereTheyStandAndFadeBelowTheGround)
{
    RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenGpuDisplay();
        bdGpuParticles* set = bdCreateGpuParticles(2, 1);
        ASSERT_NE(set, nullptr);
        set->Count = 2;
        for (int c = 0; c < 4; ++c) {
            set->StartColour[c] = c == 0 || c == 3 ? 1.0f : 0.0f;
            set->EndColour[c] = set->StartColour[c];
        }
        set->GroundFadeTop = 0.0f;
        set->GroundFadeBottom = -1.0f;
        set->MinCameraDistance = 1.0f;
        // Slot 0 left of centre above the ground, slot 1 right of centre below it; both alive
        // (L = T0 = 10, born), at rest; slots past the count never draw.
        void* surfaces[4] = {};
        void** slots[8] = {&surfaces[0], &surfaces[1], &surfaces[2], &surfaces[3]};
        int pitches[8] = {};
        bdLockGpuParticleSurfaces(set, slots, pitches);
        for (int word = 0; word < 4; ++word) {
            ASSERT_NE(surfaces[word], nullptr);
            WriteStateWord(surfaces[word], pitches[word], set, [word](uint32_t k, int c) {
                const float x = k == 0 ? -30.0f : 30.0f;
                const float y = k == 0 ? 10.0f : -20.0f;
                const float words[4][4] = {{x, y, 200.0f, 60.0f}, {0, 0, 0, 10.0f}, {0, 0, 0, 0}, {10.0f, 0, 0, 0}};
                return words[word][c];
            });
        }
        bdUnlockGpuParticleSurfaces(set, 1);

        bdRenderTarget* target = bdCreateRenderTarget(kGpuDisplaySize, kGpuDisplaySize, 32, 0,
                                                      kTargetOwnDepth | kTargetNoDepth, 1, nullptr);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(bdSetRenderTarget(target, 0, 0, 0, 127, 1.0f, 0, kBindClearColour), 1);
        ASSERT_EQ(bdBeginFrame(), 1);
        bdSetRenderMode(kRenderMode3D, 1);
        bdResetView();
        bdResetObjectMatrix();
        bdSetTexture(0, bdGetWhiteTexture());
        bdSetRenderState(kRsAlphaBlend, 1, 0);
        bdSetRenderState(kRsAlphaTest, 1, 0);
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsDepthWrite, 0, 0);
        bdSetRenderState(kRsDepthCompare, 1, 0);
        bdRenderGpuParticles(set);
        bdEndFrame();
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);

        // Where the particles' centres land, by the projection.
        const Matrix44& proj = bdGetPerspective();
        auto column = [&](float x) {
            return int(std::floor((x * proj.m[0][0] / 200.0f * 0.5f + 0.5f) * kGpuDisplaySize));
        };
        auto row = [&](float y) {
            return int(std::floor((0.5f - y * proj.m[1][1] / 200.0f * 0.5f) * kGpuDisplaySize));
        };
        const std::vector<uint32_t> pixels = ReadRenderTarget(target);
        ASSERT_EQ(pixels.size(), size_t(kGpuDisplaySize) * kGpuDisplaySize);
        auto at = [&](int x, int y) { return pixels[size_t(y) * kGpuDisplaySize + size_t(x)] & 0xFFFFFF; };
        EXPECT_GT((at(column(-30.0f), row(10.0f)) >> 16) & 0xFF, 0xF0u) << "the particle above the ground shows";
        EXPECT_EQ(at(column(30.0f), row(-20.0f)), 0u) << "the particle below the ground fade is gone";
        EXPECT_EQ(at(1, 1), 0u) << "nothing else is drawn";
        EXPECT_EQ(at(kGpuDisplaySize / 2, kGpuDisplaySize - 2), 0u);
        bdDeleteRenderTarget(target);
        bdDestroyGpuParticles(set);
        bdCloseDisplay(1);
    });
}

} // namespace
