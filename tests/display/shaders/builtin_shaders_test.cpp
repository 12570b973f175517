// The 42 built-in shader pairs on Wine's Direct3D 9: each kind's constants at the registers
// its programs read, the register bases, the defaults, and every pair drawing a small
// triangle into the back buffer, read back (GetRenderTargetData) and checked pixel by pixel.

#include "display/device/display.h"
#include "display/shaders/builtin_programs.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "maths/matrix.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"
#include "support/shader_constant_lookup.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

namespace {

using test_support::FindConstant;
using test_support::RunWithDisplay;

constexpr int kBuiltInWidth = 32;
constexpr int kBuiltInHeight = 24;

void OpenBuiltInDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kBuiltInWidth, kBuiltInHeight, 32, 24, kDisplayFlagWindowed), 1);
}

struct RegisterRow {
    int kind;
    bool pixel;
    const char* name;
    int firstRegister;
    int registers;
};

TEST(BuiltInShaders, DescribeEachKindsConstantsAtTheRegistersItsProgramsRead)
{
    const RegisterRow rows[] = {
        {0, false, "cWVP", 0, 4},
        {0, false, "cObjectMatrix", 4, 4},
        {11, false, "cBoneMatrix", 8, 180},
        {10, true, "col", 0, 1},
        {15, false, "cProject", 8, 4},
        {15, false, "cObjectToView", 12, 4},
        {15, false, "cPointSize", 16, 1},
        {16, false, "cProject", 8, 4},
        {16, false, "cStartColour", 16, 1},
        {16, false, "cEndColour", 17, 1},
        {16, false, "cFadeVelocity", 27, 1},
        {16, true, "cGroundFadeParams", 0, 1},
        {17, false, "cProj", 8, 4},
        {17, false, "cLightData", 12, 1},
        {17, false, "cExtrude", 13, 1},
        {18, false, "cProj", 188, 4},
        {18, false, "cLightData", 192, 1},
        {18, false, "cExtrude", 193, 1},
        {23, false, "cAmbientLight", 8, 1},
        {23, false, "cLightCounts", 9, 1},
        {23, false, "cDirLightDirs", 10, 1},
        {23, false, "cSpotLightShadows", 17, 1},
        {25, false, "cAmbientLight", 188, 1},
        {26, false, "cInstancingInfo", 18, 7},
        {27, true, "cNear", 0, 1},
        {27, true, "cFar", 1, 1},
        {27, true, "cZNumerator", 2, 1},
        {27, true, "cZDenominator", 3, 1},
        {30, false, "cObjectViewProject", 8, 4},
        {30, false, "cStartColour", 12, 1},
        {30, false, "cFixedFrameRate", 22, 1},
        {30, false, "cUVs", 23, 16},
        {31, false, "cProject", 8, 4},
        {31, false, "cObjectToView", 12, 4},
        {31, false, "cEndColour", 20, 1},
        {32, false, "cBias", 8, 1},
        {33, false, "cBias", 188, 1},
        {34, false, "transformMatrix", 8, 4},
        {38, false, "cBlackColour", 8, 1},
        {38, false, "cWhiteColour", 9, 1},
        {40, true, "cSlice", 0, 1},
        {0, false, "cObjectOpacity", 8, 1},
        {2, false, "cObjectOpacity", 8, 1},
        {4, false, "cObjectOpacity", 8, 1},
        {40, false, "cObjectOpacity", 8, 1},
        {23, false, "cObjectOpacity", 18, 1},
        {37, false, "cObjectOpacity", 18, 1},
    };
    RunWithDisplay([&](HWND) {
        OpenBuiltInDisplay();
        for (const RegisterRow& row : rows) {
            const bdShader* shader =
                row.pixel ? bdGetBuiltInPixelShader(row.kind) : bdGetBuiltInVertexShader(row.kind);
            ASSERT_NE(shader, nullptr) << "kind " << row.kind;
            const bdShaderConstantHandle handle = FindConstant(shader, row.name);
            ASSERT_NE(handle.descriptor, nullptr) << "kind " << row.kind << " " << row.name;
            EXPECT_EQ(handle.descriptor->firstRegister, row.firstRegister) << "kind " << row.kind << " " << row.name;
            EXPECT_EQ(handle.count, row.registers) << "kind " << row.kind << " " << row.name;
            if ((handle.descriptor->flags & kConstantImplicit) == 0) {
                EXPECT_EQ(handle.reg + shader->registerBase, row.firstRegister)
                    << "own registers count from the base: kind " << row.kind << " " << row.name;
            }
        }
        // Bases: pixel shaders 0, vertex shaders 8, and 188 with bone matrices.
        EXPECT_EQ(bdGetBuiltInPixelShader(0)->registerBase, 0);
        EXPECT_EQ(bdGetBuiltInVertexShader(0)->registerBase, 8);
        EXPECT_EQ(bdGetBuiltInVertexShader(23)->registerBase, 8);
        for (int kind : {11, 12, 13, 14, 18, 20, 22, 25, 33})
            EXPECT_EQ(bdGetBuiltInVertexShader(kind)->registerBase, 188) << "kind " << kind;
        // Constants a kind does not list are not found.
        EXPECT_EQ(FindConstant(bdGetBuiltInVertexShader(0), "cBoneMatrix").storage, kStorageNone);
        for (int kind : {1, 11, 25, 30, 38})
            EXPECT_EQ(FindConstant(bdGetBuiltInVertexShader(kind), "cObjectOpacity").storage, kStorageNone)
                << "kind " << kind << " does not take the opacity";
    });
}

TEST(BuiltInShaders, TheDefaultVertexShaderIsTheLitOneWhileLightingIsOn)
{
    RunWithDisplay([](HWND) {
        OpenBuiltInDisplay();
        bdSetRenderState(kRsLighting, 0, 0);
        EXPECT_EQ(bdGetDefaultVertexShader(), bdGetBuiltInVertexShader(kShaderKindDefault));
        EXPECT_EQ(bdGetDefaultPixelShader(), bdGetBuiltInPixelShader(kShaderKindDefault));
        bdSetRenderState(kRsLighting, 1, 0);
        EXPECT_EQ(bdGetDefaultVertexShader(), bdGetBuiltInVertexShader(kShaderKindLit));
        EXPECT_EQ(bdGetDefaultPixelShader(), bdGetBuiltInPixelShader(kShaderKindDefault));
        bdSetRenderState(kRsLighting, 0, 0);
        EXPECT_EQ(bdGetDefaultVertexShader(), bdGetBuiltInVertexShader(kShaderKindDefault));
        EXPECT_EQ(bdGetVertexShader(), bdGetBuiltInVertexShader(kShaderKindDefault)) << "current after the open";
    });
}

// One vertex with every input any built-in program declares.
struct GenericVertex {
    float position[3];
    float normal[3];
    DWORD colour;
    float texCoords[8][4];
};
static_assert(sizeof(GenericVertex) == 156);

IDirect3DVertexDeclaration9* GenericDeclaration(IDirect3DDevice9* device)
{
    D3DVERTEXELEMENT9 elements[12] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    };
    for (int i = 0; i < 8; ++i)
        elements[3 + i] = {0, WORD(28 + 16 * i), D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD,
                           BYTE(i)};
    elements[11] = D3DDECL_END();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    device->CreateVertexDeclaration(elements, &declaration);
    return declaration;
}

constexpr DWORD kBackgroundColour = 0xFF3366CC;
constexpr DWORD kVertexColour = 0xFF20C040;
constexpr int kChannelsTolerance = 8;

// A triangle in target pixels: its inside holds (8, 8), its far corner (26, 18) stays clear.
constexpr float kCorners[3][2] = {{4.0f, 4.0f}, {28.0f, 4.0f}, {4.0f, 20.0f}};

bool ChannelsNear(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kChannelsTolerance)
            return false;
    }
    return true;
}

// Programs that take positions already in clip space.
bool TakesClipSpace(int kind)
{
    return kind == 6 || kind == 7 || kind == 8;
}

// The constants a pair needs to place the triangle: projections that map pixels to clip
// space, identity object-to-view and bones, and mid-grey material values for the pixel stage.
void PrepareConstants(bdShader* vs, bdShader* ps)
{
    for (const char* name : {"cProject", "cProj", "cObjectViewProject"}) {
        const bdShaderConstantHandle h = FindConstant(vs, name);
        if (h.storage != kStorageNone)
            bdSetShaderConstantMatrix(vs, &h, bdGetPixelToClip());
    }
    for (const char* name : {"cObjectToView", "transformMatrix"}) {
        const bdShaderConstantHandle h = FindConstant(vs, name);
        if (h.storage != kStorageNone)
            bdSetShaderConstantMatrix(vs, &h, kMatrixIdentity);
    }
    const bdShaderConstantHandle bones = FindConstant(vs, "cBoneMatrix");
    if (bones.storage != kStorageNone) {
        static float identityBones[kMaxBones * kBoneRegisters][4];
        for (int b = 0; b < kMaxBones; ++b) {
            for (int r = 0; r < kBoneRegisters; ++r) {
                for (int c = 0; c < 4; ++c)
                    identityBones[b * kBoneRegisters + r][c] = r == c ? 1.0f : 0.0f;
            }
        }
        bdSetShaderConstantVectors(vs, &bones, &identityBones[0][0], kMaxBones * kBoneRegisters);
    }
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    for (int i = 0; i < ps->descriptorCount; ++i) {
        bdShaderConstantHandle h;
        bdGetShaderConstantRecord(&h, ps, i);
        bdSetShaderConstantVector(ps, &h, grey);
    }
}

std::string PairName(int kind)
{
    const bdBuiltInShaderDesc* desc = bdGetBuiltInShaderDesc(kind);
    std::string name = (kind < 10 ? "Kind0" : "Kind") + std::to_string(kind);
    return name + "_" + bdBuiltInProgramName(desc->vertexProgram) + "_" + bdBuiltInProgramName(desc->pixelProgram);
}

// One pair: binds it, draws the triangle and checks the back buffer.
void DrawWithPair(int kind)
{
    IDirect3DDevice9* device = bdGetDevice();
    ASSERT_NE(device, nullptr);
    bdShader* vs = bdGetBuiltInVertexShader(kind);
    bdShader* ps = bdGetBuiltInPixelShader(kind);
    ASSERT_NE(vs, nullptr) << "the vertex program assembles and the device takes it";
    ASSERT_NE(ps, nullptr) << "the pixel program assembles and the device takes it";
    EXPECT_EQ(vs->versionMajor, kind == 5 ? 3 : 2);
    EXPECT_EQ(vs->versionMinor, 0);
    EXPECT_EQ(ps->versionMajor, 2);

    bdSetRenderMode(kRenderModePixel, 1);
    bdResetObjectMatrix();
    bdSetVertexShader(vs, 1);
    bdSetPixelShader(ps, 1);
    PrepareConstants(vs, ps);

    const Matrix44& toClip = bdGetPixelToClip();
    GenericVertex vertices[3] = {};
    for (int v = 0; v < 3; ++v) {
        float x = kCorners[v][0];
        float y = kCorners[v][1];
        if (TakesClipSpace(kind)) {
            const float px = x;
            const float py = y;
            x = px * toClip.m[0][0] + py * toClip.m[1][0] + toClip.m[3][0];
            y = px * toClip.m[0][1] + py * toClip.m[1][1] + toClip.m[3][1];
        }
        vertices[v].position[0] = x;
        vertices[v].position[1] = y;
        vertices[v].position[2] = 0.5f;
        vertices[v].normal[2] = -1.0f;
        vertices[v].colour = kVertexColour;
        // Texture coordinates double as blend weights (1, 0, 0) and bone indices (1, 0, 0).
        for (float(&set)[4] : vertices[v].texCoords)
            set[0] = 1.0f;
    }

    IDirect3DVertexDeclaration9* declaration = GenericDeclaration(device);
    ASSERT_NE(declaration, nullptr);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackgroundColour, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->SetVertexDeclaration(declaration);
    bdCommitCurrentShaderConstants(nullptr);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof vertices[0]), D3D_OK);
    device->EndScene();

    IDirect3DVertexShader9* boundVertex = nullptr;
    IDirect3DPixelShader9* boundPixel = nullptr;
    device->GetVertexShader(&boundVertex);
    device->GetPixelShader(&boundPixel);
    EXPECT_EQ(boundVertex, bdGetDeviceVertexShader(vs));
    EXPECT_EQ(boundPixel, bdGetDevicePixelShader(ps));
    if (boundVertex != nullptr)
        boundVertex->Release();
    if (boundPixel != nullptr)
        boundPixel->Release();
    device->SetVertexDeclaration(nullptr);
    declaration->Release();

    const test_support::BackBufferPixels pixels = test_support::ReadBackBuffer();
    ASSERT_EQ(pixels.width, kBuiltInWidth);
    for (const auto& inside : {std::pair{8, 8}, std::pair{12, 6}, std::pair{6, 14}})
        EXPECT_FALSE(ChannelsNear(pixels.At(inside.first, inside.second), kBackgroundColour))
            << "drawn at (" << inside.first << ", " << inside.second << ")";
    for (const auto& outside : {std::pair{26, 18}, std::pair{30, 2}, std::pair{2, 22}, std::pair{20, 16}})
        EXPECT_TRUE(ChannelsNear(pixels.At(outside.first, outside.second), kBackgroundColour))
            << "left clear at (" << outside.first << ", " << outside.second << "): " << std::hex
            << pixels.At(outside.first, outside.second);
}

// The program texts are composed from shared fragments: each must assemble on its own, to the
// version its text opens with, and end where the bytecode's end token says.
TEST(BuiltInPrograms, EachComposedTextAssemblesToItsOwnVersion)
{
    RunWithDisplay([](HWND) {
        OpenBuiltInDisplay();
        for (int program = 0; program < kBuiltInProgramCount; ++program) {
            SCOPED_TRACE(bdBuiltInProgramName(program));
            const std::string text = bdBuiltInProgramText(program);
            const bool vertex = program < kBuiltInVertexPrograms;
            const std::string opening = vertex ? "\nvs_" : "\nps_";
            ASSERT_EQ(text.compare(0, opening.size(), opening), 0) << text;
            const uint32_t major = uint32_t(text[opening.size()] - '0');
            const uint32_t minor = uint32_t(text[opening.size() + 2] - '0');

            uint32_t size = 0;
            const uint8_t* code = bdBuiltInProgramCode(program, &size);
            ASSERT_NE(code, nullptr);
            ASSERT_GE(size, 8u);
            ASSERT_EQ(size % 4, 0u);
            uint32_t first = 0;
            uint32_t last = 0;
            std::memcpy(&first, code, 4);
            std::memcpy(&last, code + size - 4, 4);
            EXPECT_EQ(first, (vertex ? 0xFFFE0000u : 0xFFFF0000u) | major << 8 | minor) << std::hex << first;
            EXPECT_EQ(last, 0x0000FFFFu) << std::hex << last;
        }
    });
}

constexpr int kGpuParticleDrawKind = 16;

// One session for all pairs: each draws on a freshly cleared back buffer.
TEST(BuiltInPairs, EachBindsAndDrawsATriangleWhereItsVerticesPlaceIt)
{
    RunWithDisplay([](HWND) {
        OpenBuiltInDisplay();
        for (int kind = 0; kind < kBuiltInShaderKinds; ++kind) {
            // Kind 16 places one quad per instance from its particle state streams, not the
            // triangle's vertices: the GPU particle draw test reads it back instead.
            if (kind == kGpuParticleDrawKind)
                continue;
            SCOPED_TRACE(PairName(kind));
            DrawWithPair(kind);
        }
    });
}

} // namespace

namespace {

struct DrawKindCase {
    const char* name;
    int kind;
    int expectedKind;  // -1: no shaders
};
void PrintTo(const DrawKindCase& c, std::ostream* os)
{
    *os << c.name;
}

const DrawKindCase kDrawKindCases[] = {
    {"ClipColour", 7, 7},
    {"Lit", 23, 23},
    {"SkinnedCaster", 33, 33},
    {"LastKind", 41, 41},
    {"NoneForKindZero", 0, -1},
    {"NoneForAKindPastTheLast", 42, -1},
    {"NoneForANegativeKind", -3, -1},
};

class DrawKindShaders : public ::testing::TestWithParam<DrawKindCase> {};

TEST_P(DrawKindShaders, MakeTheKindsPairCurrent)
{
    const DrawKindCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        OpenBuiltInDisplay();
        // Start from another pair, so that a call that leaves the shaders alone shows.
        bdSetVertexShader(bdGetBuiltInVertexShader(1), 0);
        bdSetPixelShader(bdGetBuiltInPixelShader(1), 0);
        bdSetDrawShadersForKind(c.kind, 0);
        EXPECT_EQ(bdGetVertexShader(), c.expectedKind >= 0 ? bdGetBuiltInVertexShader(c.expectedKind) : nullptr);
        EXPECT_EQ(bdGetPixelShader(), c.expectedKind >= 0 ? bdGetBuiltInPixelShader(c.expectedKind) : nullptr);
        if (c.expectedKind >= 0) {
            EXPECT_NE(bdGetVertexShader(), nullptr);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, DrawKindShaders, ::testing::ValuesIn(kDrawKindCases),
                         [](const ::testing::TestParamInfo<DrawKindCase>& info) { return std::string(info.param.name); });

TEST(DrawKindShadersHeld, AStageHeldByAReferenceKeepsItsShader)
{
    RunWithDisplay([](HWND) {
        OpenBuiltInDisplay();
        bdShader* heldVertex = bdGetBuiltInVertexShader(18);
        bdShader* heldPixel = bdGetBuiltInPixelShader(18);
        ASSERT_EQ(bdSetVertexShaderRef(heldVertex, 0, 1), 1);
        bdSetDrawShadersForKind(33, 0);
        EXPECT_EQ(bdGetVertexShader(), heldVertex) << "held by its reference";
        EXPECT_EQ(bdGetPixelShader(), bdGetBuiltInPixelShader(33)) << "the pixel stage is free";
        EXPECT_EQ(bdSetPixelShaderRef(heldPixel, 0, 1), 1);
        bdSetDrawShadersForKind(0, 0);
        EXPECT_EQ(bdGetVertexShader(), heldVertex);
        EXPECT_EQ(bdGetPixelShader(), heldPixel);
        // Released, the next call reaches both stages again.
        bdSetVertexShaderRef(nullptr, 0, 1);
        bdSetPixelShaderRef(nullptr, 0, 1);
        EXPECT_EQ(bdGetVertexShaderLockCount(), 0);
        EXPECT_EQ(bdGetPixelShaderLockCount(), 0);
        bdSetDrawShadersForKind(0, 0);
        EXPECT_EQ(bdGetVertexShader(), nullptr);
        EXPECT_EQ(bdGetPixelShader(), nullptr);
    });
}

} // namespace
