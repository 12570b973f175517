// Shader objects and the constant registry on Wine's Direct3D 9: run-time shaders and their
// register storage, what a draw sends through the device-call seam (the ranges of dirty
// registers, the bindings), the implicit matrices, nested stage locks, the lighting
// constants, allocation categories, and package shader records of types 17 and 18 with
// their fix-up, D3DX constant tables and refused records.

#include "display/device/display.h"
#include "display/device/display_memory.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/lighting.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/shaders/shader_internal.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "maths/matrix.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/heap_backend.h"
#include "support/block_category.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/shader_calls.h"
#include "support/shader_constant_lookup.h"

#include <gtest/gtest.h>

#include <d3dx9shader.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::Bytes;
using test_support::CategoryOf;
using test_support::FindConstant;
using test_support::RunWithDisplay;
using test_support::ShaderCallRecorder;

void OpenShaderDisplay()
{
    ASSERT_EQ(bdOpenDisplay(32, 24, 32, 24, kDisplayFlagWindowed), 1);
}

void Destroy(bdShader* shader)
{
    if (shader == nullptr)
        return;
    if ((shader->flags & kShaderVertex) != 0)
        bdReleaseVertexShaderResource(&shader->header);
    else
        bdReleasePixelShaderResource(&shader->header);
}

// The shader category served by a heap of its own while it lives, so its blocks can be
// counted and their categories read.
class ShaderHeap {
public:
    ShaderHeap() : heap_(1u << 20, true, 0), saved_(MemoryCategoryTable[kMemCategoryShader])
    {
        MemoryCategoryTable[kMemCategoryShader].heap = heap_.get();
    }
    ~ShaderHeap() { MemoryCategoryTable[kMemCategoryShader] = saved_; }
    uint32_t Blocks() const { return heap_->blocksUsed; }

private:
    test_support::ScopedHeap heap_;
    AllocParams saved_;
};

// A vertex program reading c0-c3 and c8, with constants laid out as
// cWVP c0-c3, cObjectMatrix c4-c7 (implicit), cTint c8, cScale c9, cMatrix c10-c13, cLast c14.
constexpr char kVertexProgram[] = R"(
vs_2_0
dcl_position v0
m4x4 oPos, v0, c0
mov oD0, c8
)";
constexpr int kOwnRegisters = 7;

struct OwnConstant {
    const char* name;
    uint16_t kind;
    int registers;
};
constexpr OwnConstant kOwn[] = {{"cTint", kConstFloat4, 1},
                                {"cScale", kConstFloat, 1},
                                {"cMatrix", kConstMatrix, 4},
                                {"cLast", kConstFloat4, 1}};

std::vector<bdConstantDescriptor> VertexDescriptors()
{
    std::vector<bdConstantDescriptor> d(2 + std::size(kOwn));
    int next = 0;
    bdAddConstantDescriptor(&d[0], "cWVP", kConstWorldViewProjection, &next, 1, 4);
    bdAddConstantDescriptor(&d[1], "cObjectMatrix", kConstObjectMatrix, &next, 1, 4);
    for (size_t i = 0; i < std::size(kOwn); ++i)
        bdAddConstantDescriptor(&d[2 + i], kOwn[i].name, kOwn[i].kind, &next, 1, kOwn[i].registers);
    return d;
}

bdShader* MakeVertexShader(const char* name = "test vertex shader")
{
    const std::vector<uint8_t> code = test_support::AssembleShader(kVertexProgram);
    const std::vector<bdConstantDescriptor> d = VertexDescriptors();
    return bdCreateVertexShader(code.data(), uint32_t(code.size()), name, d.data(), int(d.size()));
}

bdShader* MakePixelShader()
{
    const std::vector<uint8_t> code = test_support::AssembleShader("ps_2_0\nmov oC0, c1\n");
    bdConstantDescriptor d[2];
    int next = 0;
    bdAddPixelConstantDescriptor(&d[0], "cFirst", kConstColour, &next);
    bdAddPixelConstantDescriptor(&d[1], "cSecond", kConstColour, &next);
    return bdCreatePixelShader(code.data(), uint32_t(code.size()), "test pixel shader", d, 2);
}

Matrix44 Moved(float x)
{
    Matrix44 m;
    bMatrixTranslationXYZ(&m, x, 2.0f, 3.0f);
    return m;
}

TEST(Shaders, NewShadersUploadAllTheirRegistersZeroedAndAreBoundOncePerChange)
{
    RunWithDisplay([](HWND) {
        OpenShaderDisplay();
        bdSetRenderMode(kRenderMode3D, 1);
        bdShader* first = MakeVertexShader();
        bdShader* second = MakeVertexShader();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->own.count, kOwnRegisters);
        EXPECT_EQ(first->registerBase, kVertexRegisterBase);
        {
            ShaderCallRecorder calls;
            bdSetVertexShader(first, 0);
            bdApplyVertexShader(first, nullptr);
            ASSERT_EQ(calls.uploads.size(), 2u) << "the implicit block, then the own registers";
            EXPECT_EQ(calls.uploads[0].first, 0u);
            EXPECT_EQ(calls.uploads[0].count, 8u);
            EXPECT_EQ(calls.uploads[1].first, 8u);
            EXPECT_EQ(calls.uploads[1].count, UINT(kOwnRegisters));
            for (const auto& r : calls.uploads[1].values)
                EXPECT_EQ(r, (std::array<float, 4>{0, 0, 0, 0})) << "registers are zeroed when made";
            ASSERT_EQ(calls.vertexBinds.size(), 1u);
            EXPECT_EQ(calls.vertexBinds[0], bdGetDeviceVertexShader(first));

            calls.Clear();
            for (int i = 0; i < 3; ++i)
                bdApplyVertexShader(first, nullptr);
            EXPECT_TRUE(calls.uploads.empty()) << "nothing dirty, nothing sent";
            EXPECT_TRUE(calls.vertexBinds.empty()) << "bound once";

            // Another shader, then the first again: it uploads everything once more.
            bdSetVertexShader(second, 0);
            bdApplyVertexShader(second, nullptr);
            calls.Clear();
            bdSetVertexShader(first, 0);
            bdApplyVertexShader(first, nullptr);
            ASSERT_EQ(calls.uploads.size(), 2u);
            EXPECT_EQ(calls.uploads[1].count, UINT(kOwnRegisters));
            EXPECT_EQ(calls.vertexBinds.size(), 1u);
        }
        bdSetVertexShader(nullptr, 1);
        Destroy(first);
        Destroy(second);
        EXPECT_EQ(bdGetVertexShader(), nullptr);
    });
}

struct RangeCase {
    const char* name;
    std::vector<int> written;  // indexes into kOwn
    int registers;             // registers written of each, 0 for all of them
    bool objectMoved;
    std::vector<std::pair<UINT, UINT>> expected;  // first register, count
};

void PrintTo(const RangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class DirtyRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DirtyRanges, ADrawSendsOnlyDirtyRegistersInAtMostTwoRanges)
{
    const RangeCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        OpenShaderDisplay();
        bdSetRenderMode(kRenderMode3D, 1);
        bdResetObjectMatrix();
        bdShader* shader = MakeVertexShader();
        ASSERT_NE(shader, nullptr);
        bdSetVertexShader(shader, 0);
        bdApplyVertexShader(shader, nullptr);

        float expected[kOwnRegisters][4] = {};
        Matrix44 object = kMatrixIdentity;
        {
            ShaderCallRecorder calls;
            float value = 1.0f;
            for (int index : c.written) {
                const bdShaderConstantHandle h = FindConstant(shader, kOwn[index].name);
                ASSERT_EQ(h.storage, kStorageOwn);
                const int registers = c.registers != 0 ? c.registers : kOwn[index].registers;
                float values[4][4];
                for (int r = 0; r < registers; ++r) {
                    for (int k = 0; k < 4; ++k) {
                        values[r][k] = value;
                        expected[h.reg + r][k] = value;
                        value += 1.0f;
                    }
                }
                bdSetShaderConstantVectors(shader, &h, &values[0][0], registers);
            }
            if (c.objectMoved) {
                object = Moved(5.0f);
                bdSetObjectMatrix(object);
            }
            EXPECT_TRUE(calls.uploads.empty()) << "writes only mark registers dirty";
            bdApplyVertexShader(shader, nullptr);

            ASSERT_EQ(calls.uploads.size(), c.expected.size());
            EXPECT_LE(calls.uploads.size(), 2u);
            for (size_t i = 0; i < c.expected.size(); ++i) {
                const test_support::ConstantUpload& u = calls.uploads[i];
                EXPECT_TRUE(u.vertex);
                EXPECT_EQ(u.first, c.expected[i].first) << "range " << i;
                EXPECT_EQ(u.count, c.expected[i].second) << "range " << i;
                for (UINT r = 0; r < u.count && r < u.values.size(); ++r) {
                    const UINT reg = u.first + r;
                    if (reg >= kVertexRegisterBase) {
                        for (int k = 0; k < 4; ++k)
                            EXPECT_EQ(u.values[r][k], expected[reg - kVertexRegisterBase][k]) << "c" << reg;
                    } else if (reg >= kImplicitObjectRegister) {
                        // cObjectMatrix: one column of the object matrix a register.
                        for (int k = 0; k < 4; ++k)
                            EXPECT_EQ(u.values[r][k], object.m[k][reg - kImplicitObjectRegister]) << "c" << reg;
                    }
                }
            }
            EXPECT_TRUE(calls.vertexBinds.empty());
        }
        bdSetVertexShader(nullptr, 1);
        Destroy(shader);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Writes, DirtyRanges,
    ::testing::Values(RangeCase{"NothingChanged", {}, 0, false, {}},
                      RangeCase{"OneRegister", {1}, 0, false, {{9, 1}}},
                      RangeCase{"AMatrix", {2}, 0, false, {{10, 4}}},
                      // The first two registers of cMatrix (c10-c13): the two written go.
                      RangeCase{"TheFirstHalfOfAMatrix", {2}, 2, false, {{10, 2}}},
                      RangeCase{"OneRegisterOfAMatrixAndTheLast", {2, 3}, 1, false, {{10, 5}}},
                      RangeCase{"TwoApartGoAsOneRange", {0, 3}, 0, false, {{8, 7}}},
                      RangeCase{"ObjectMoved", {}, 0, true, {{0, 8}}},
                      RangeCase{"ObjectMovedAndOneRegister", {1}, 0, true, {{0, 8}, {9, 1}}},
                      RangeCase{"EverythingChanged", {0, 1, 2, 3}, 0, true, {{0, 8}, {8, 7}}}),
    test_support::CaseNameFrom(&RangeCase::name));

TEST(Shaders, ImplicitMatricesAreRewrittenOnlyWhenTheMatrixCounterMoves)
{
    RunWithDisplay([](HWND) {
        OpenShaderDisplay();
        bdSetRenderMode(kRenderMode3D, 1);
        bdShader* shader = MakeVertexShader();
        ASSERT_NE(shader, nullptr);
        bdSetVertexShader(shader, 0);
        bdApplyVertexShader(shader, nullptr);
        bdShaderRegisterBlock* implicit = bdGetImplicitRegisterBlock();
        ASSERT_NE(implicit->storage, nullptr);
        ASSERT_EQ(implicit->count, kImplicitRegisters);

        implicit->storage[kImplicitObjectRegister][0] = 42.0f;
        bdApplyVertexShader(shader, nullptr);
        EXPECT_EQ(implicit->storage[kImplicitObjectRegister][0], 42.0f) << "the counter did not move";

        bdSetObjectMatrix(Moved(7.0f));
        bdApplyVertexShader(shader, nullptr);
        EXPECT_EQ(implicit->storage[kImplicitObjectRegister][0], 1.0f) << "rewritten: column 0 of the moved matrix";
        EXPECT_EQ(implicit->storage[kImplicitObjectRegister][3], 7.0f);

        // A view entry's matrices are written as they come, per eye.
        bdViewEntry entry{};
        for (int i = 0; i < 16; ++i) {
            entry.worldViewProjection[0][i] = float(i);
            entry.worldViewProjection[1][i] = float(100 + i);
            entry.objectMatrix[i] = float(200 + i);
        }
        bdSetViewEye(1);
        bdApplyVertexShader(shader, &entry);
        bdSetViewEye(0);
        EXPECT_EQ(implicit->storage[0][0], 100.0f);
        EXPECT_EQ(implicit->storage[3][3], 115.0f);
        EXPECT_EQ(implicit->storage[4][0], 200.0f);
        bdSetVertexShader(nullptr, 1);
        Destroy(shader);
    });
}

TEST(Shaders, PixelConstantsUploadFromRegisterZero)
{
    RunWithDisplay([](HWND) {
        OpenShaderDisplay();
        bdShader* shader = MakePixelShader();
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->registerBase, 0);
        bdSetPixelShader(shader, 0);
        bdApplyPixelShader(shader);
        ShaderCallRecorder calls;
        const bdShaderConstantHandle second = FindConstant(shader, "cSecond");
        const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        bdSetShaderConstantVector(shader, &second, colour);
        bdApplyPixelShader(shader);
        ASSERT_EQ(calls.uploads.size(), 1u);
        EXPECT_FALSE(calls.uploads[0].vertex);
        EXPECT_EQ(calls.uploads[0].first, 1u);
        EXPECT_EQ(calls.uploads[0].count, 1u);
        EXPECT_EQ(calls.uploads[0].values[0], (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
        EXPECT_TRUE(calls.pixelBinds.empty());
        bdSetPixelShader(nullptr, 1);
        Destroy(shader);
    });
}

TEST(Shaders, WritesStayInsideTheirConstantsRegisters)
{
    RunWithDisplay([](HWND) {
        OpenShaderDisplay();
        bdShader* shader = MakeVertexShader();
        ASSERT_NE(shader, nullptr);
        const bdShaderConstantHandle last = FindConstant(shader, "cLast");
        const float many[3][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
        bdSetShaderConstantVectors(shader, &last, &many[0][0], 3);
        EXPECT_EQ(shader->own.storage[last.reg][0], 1.0f);
        EXPECT_EQ(shader->own.dirtyEnd, kOwnRegisters) << "one register marked, none past the storage";
        const bdShaderConstantHandle missing = FindConstant(shader, "cNotThere");
        EXPECT_EQ(missing.storage, kStorageNone);
        bdSetShaderConstantVector(shader, &missing, many[0]);  // nothing happens
        Destroy(shader);
    });
}

TEST(Shaders, NamesAreStoredCutButFoundByTheHashOfTheWholeName)
{
    constexpr char kLong[] = "cAConstantWithANameLongerThanThirtyOneCharacters";
    bdConstantDescriptor d;
    int next = 8;
    bdAddConstantDescriptor(&d, kLong, kConstFloat4, &next, 2, 1);
    EXPECT_EQ(std::strlen(d.name), size_t(kConstantNameSize - 1));
    EXPECT_EQ(std::string(d.name), std::string(kLong, kConstantNameSize - 1));
    EXPECT_EQ(d.nameHash, HashName(kLong));
    EXPECT_EQ(d.firstRegister, 8);
    EXPECT_EQ(next, 10);
    RunWithDisplay([&](HWND) {
        OpenShaderDisplay();
        const std::vector<uint8_t> code = test_support::AssembleShader(kVertexProgram);
        bdShader* shader = bdCreateVertexShader(code.data(), uint32_t(code.size()), "long", &d, 1);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(FindConstant(shader, kLong).descriptor, &shader->descriptors[0]);
        bdShaderConstantHandle byKind;
        bdFindShaderConstantByKind(&byKind, shader, kConstFloat4);
        EXPECT_EQ(byKind.descriptor, &shader->descriptors[0]);
        EXPECT_EQ(FindConstant(shader, d.name).storage, kStorageNone) << "the cut name hashes otherwise";
        Destroy(shader);
    });
}

TEST(Shaders, NestedLocksCountAndKeepTheFirstShader)
{
    RunWithDisplay([](HWND) {
        OpenShaderDisplay();
        bdShader* a = MakeVertexShader("a");
        bdShader* b = MakeVertexShader("b");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        bdSetVertexShaderRef(nullptr, 0, 0);
        ASSERT_EQ(bdGetVertexShaderLockCount(), 0);
        EXPECT_EQ(bdSetVertexShaderRef(a, 0, 1), 1);
        EXPECT_EQ(bdGetVertexShader(), a);
        EXPECT_EQ(bdSetVertexShaderRef(b, 0, 1), 0) << "a nested request is only counted";
        EXPECT_EQ(bdGetVertexShader(), a);
        EXPECT_EQ(bdGetVertexShaderLockCount(), 2);
        EXPECT_EQ(bdSetVertexShaderRef(nullptr, 0, 0), 1);
        EXPECT_EQ(bdGetVertexShaderLockCount(), 1);
        EXPECT_EQ(bdSetVertexShaderRef(b, 0, 0), 1) << "without the nest flag it takes the stage";
        EXPECT_EQ(bdGetVertexShader(), b);
        EXPECT_EQ(bdGetVertexShaderLockCount(), 1);
        bdSetVertexShaderRef(nullptr, 0, 0);
        bdSetVertexShaderRef(nullptr, 0, 0);
        EXPECT_EQ(bdGetVertexShaderLockCount(), 0) << "never below zero";
        bdSetVertexShader(nullptr, 1);
        Destroy(a);
        Destroy(b);
    });
}

TEST(Shaders, AllocateUnderTheirCategoriesAndFreeEverything)
{
    RunWithDisplay([](HWND) {
        OpenShaderDisplay();
        {
        ShaderHeap heap;
        const uint32_t before = heap.Blocks();
        bdShader* shader = MakeVertexShader();
        ASSERT_NE(shader, nullptr);
        EXPECT_STREQ(CategoryOf(shader), "Vertex Shader");
        EXPECT_STREQ(CategoryOf(shader->device->handles), "Shader Constant Handles");
        EXPECT_STREQ(CategoryOf(shader->own.storage), "Shader Register Block");
        bdShader* pixel = MakePixelShader();
        ASSERT_NE(pixel, nullptr);
        EXPECT_STREQ(CategoryOf(pixel), "Pixel Shader");
        bdInitImplicitRegisterBlock();
        EXPECT_STREQ(CategoryOf(bdGetImplicitRegisterBlock()->storage), "Implicit Register Block");
        bdFreeImplicitRegisterBlock();
        Destroy(shader);
        Destroy(pixel);
        EXPECT_EQ(heap.Blocks(), before);
        }
        bdInitImplicitRegisterBlock();
    });
}

// Lights as the actor library hands them over.
std::vector<bdLight> g_lights;
int g_ambient[3] = {0, 0, 0};

const bdLight* NextLight(const bdLight* previous)
{
    if (g_lights.empty())
        return nullptr;
    if (previous == nullptr)
        return &g_lights[0];
    const size_t next = size_t(previous - g_lights.data()) + 1;
    return next < g_lights.size() ? &g_lights[next] : nullptr;
}

void ScriptedAmbient(int* r, int* g, int* b)
{
    *r = g_ambient[0];
    *g = g_ambient[1];
    *b = g_ambient[2];
}

class InstalledLights {
public:
    InstalledLights(std::vector<bdLight> lights)
    {
        g_lights = std::move(lights);
        const bdLightSource source{NextLight, ScriptedAmbient};
        bdSetLightSource(&source);
    }
    ~InstalledLights()
    {
        bdSetLightSource(nullptr);
        bdSetShadowingLight(nullptr);
        g_lights.clear();
    }
};

bdLight Light(int32_t type, int red, float cone0 = 0.0f, float cone1 = 0.0f)
{
    bdLight light{};
    light.type = type;
    light.red = red;
    light.green = 127;
    light.blue = 0;
    light.position[0] = 10.0f;
    light.position[1] = 20.0f;
    light.position[2] = 30.0f;
    light.direction[0] = 0.0f;
    light.direction[1] = -1.0f;
    light.direction[2] = 0.0f;
    light.attenuation = 0.5f;
    light.cone[0] = cone0;
    light.cone[1] = cone1;
    return light;
}

const float* Register(const bdShader* shader, const char* name)
{
    const bdShaderConstantHandle h = FindConstant(shader, name);
    return h.storage == kStorageNone ? nullptr : bdGetShaderConstantData(shader, &h);
}

struct SpotCase {
    const char* name;
    float cone0, cone1;
    float falloff;
};

void PrintTo(const SpotCase& c, std::ostream* out)
{
    *out << c.name;
}

class SpotFalloff : public ::testing::TestWithParam<SpotCase> {};

TEST_P(SpotFalloff, IsTheInverseConeWidthOrTheLimit)
{
    const SpotCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        OpenShaderDisplay();
        bdSetRenderState(kRsLighting, 1, 0);
        InstalledLights lights({Light(kLightSpot, 127, c.cone0, c.cone1)});
        bdShader* lit = bdGetBuiltInVertexShader(kShaderKindLit);
        ASSERT_NE(lit, nullptr);
        bdSetLightingConstants(lit);
        const float* colours = Register(lit, "cSpotLightColsAndFalloffs");
        ASSERT_NE(colours, nullptr);
        EXPECT_NEAR(colours[3], c.falloff, c.falloff * 1e-4f);
        EXPECT_EQ(Register(lit, "cSpotLightDirsAndAngles")[3], c.cone0) << "the first cone value";
        bdSetRenderState(kRsLighting, 0, 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Cones, SpotFalloff,
                         ::testing::Values(SpotCase{"Widening", 0.5f, 0.75f, 4.0f},
                                           SpotCase{"Narrow", 0.9f, 0.95f, 20.0f},
                                           SpotCase{"Equal", 0.8f, 0.8f, 1000.0f},
                                           SpotCase{"Falling", 0.9f, 0.2f, 1000.0f}),
                         test_support::CaseNameFrom(&SpotCase::name));

TEST(LightingConstants, FillTheSlotsFromTheActiveLightsUpToEachCapacity)
{
    RunWithDisplay([](HWND) {
        OpenShaderDisplay();
        bdShader* lit = bdGetBuiltInVertexShader(kShaderKindLit);
        ASSERT_NE(lit, nullptr);
        g_ambient[0] = 127;
        g_ambient[1] = 0;
        g_ambient[2] = 0;
        std::vector<bdLight> set = {Light(kLightDirectional, 127), Light(kLightDirectional, 0),
                                    Light(kLightPoint, 127), Light(kLightSpot, 127, 0.5f, 0.75f)};
        InstalledLights lights(set);
        bdSetShadowingLight(&g_lights[0]);

        bdSetRenderState(kRsLighting, 0, 0);
        bdSetLightingConstants(lit);
        const float* counts = Register(lit, "cLightCounts");
        ASSERT_NE(counts, nullptr);
        EXPECT_EQ(counts[3], 0.0f) << "no lights while lighting is off";
        EXPECT_EQ(Register(lit, "cAmbientLight")[0], 1.0f) << "the ambient colour all the same";

        bdSetRenderState(kRsLighting, 1, 0);
        bdSetLightingConstants(lit);
        EXPECT_EQ(counts[0], 1.0f) << "two directional lights, one slot";
        EXPECT_EQ(counts[1], 1.0f);
        EXPECT_EQ(counts[2], 1.0f);
        EXPECT_EQ(counts[3], 3.0f);
        const float* dir = Register(lit, "cDirLightDirs");
        EXPECT_EQ(dir[1], -1.0f);
        const float* dirColour = Register(lit, "cDirLightColsAndShadows");
        EXPECT_EQ(dirColour[0], 1.0f) << "the first directional light, 127 is full";
        EXPECT_EQ(dirColour[3], 1.0f) << "it casts the shadow";
        const float* point = Register(lit, "cPointLightPosAndAttens");
        EXPECT_EQ(point[0], 10.0f);
        EXPECT_EQ(point[2], 30.0f);
        EXPECT_EQ(point[3], 0.5f);
        EXPECT_EQ(Register(lit, "cPointLightColsAndShadows")[3], 0.0f);
        EXPECT_EQ(Register(lit, "cSpotLightShadows")[0], 0.0f);
        bdSetRenderState(kRsLighting, 0, 0);
        g_ambient[0] = 0;
    });
}

// Package shader records.

constexpr char kLightDirections[] = "DirectionalLightDirections";
constexpr char kLongName[] = "cAPackageConstantNamedBeyondThirtyOneCharacters";

// Compiled from HLSL so that D3DX finds its constants in the bytecode's table (where the
// compiler puts them; the record's descriptors are the engine's own layout).
std::vector<uint8_t> CompiledVertexProgram()
{
    return test_support::CompileShader(R"(
float4x4 cWVP;
float4 DirectionalLightDirections[2];
float4 main(float4 p : POSITION) : POSITION
{
    return mul(p, cWVP) + DirectionalLightDirections[0] + DirectionalLightDirections[1];
}
)",
                                       "vs_2_0");
}

test_support::StoredShaderRecord GoodVertexRecord()
{
    test_support::StoredShaderRecord r;
    r.name = "stored vertex shader";
    r.descriptors = {test_support::StoredDescriptor("cWVP", kConstWorldViewProjection, 0, 1, 4,
                                                    kConstantVertexStage | kConstantImplicit),
                     test_support::StoredDescriptor(kLightDirections, kConstFloat4, 8, 2, 1, kConstantVertexStage),
                     test_support::StoredDescriptor(kLongName, kConstFloat4, 10, 1, 1, kConstantVertexStage)};
    r.registers = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    r.samplers = {"diffuseMap"};
    r.bytecode = CompiledVertexProgram();
    r.listFirst[0] = 0;
    r.listCount[0] = 1;
    r.listFirst[4] = 1;
    r.listCount[4] = 2;
    r.materialByte = 1;
    return r;
}

TEST(PackageShaders, AreFixedUpFromTheirRecordsWithTheirConstantTables)
{
    RunWithDisplay([](HWND) {
        OpenShaderDisplay();
        test_support::PackageTestHeap packageHeap;
        ShaderHeap shaderHeap;
        const uint32_t packageBlocks = packageHeap.LiveBlocks();
        const uint32_t shaderBlocks = shaderHeap.Blocks();
        {
            test_support::DisplayPackages packages;
            const test_support::ShaderRecordBytes record = test_support::WriteShaderRecord(GoodVertexRecord());
            test_support::StoredShaderRecord pixelRecord;
            pixelRecord.descriptors = {test_support::StoredDescriptor("cTint", kConstColour, 0, 1, 1,
                                                                      kConstantPixelStage)};
            pixelRecord.registers = {{0.5f, 0.5f, 0.5f, 1.0f}};
            pixelRecord.bytecode = test_support::AssembleShader("ps_2_0\nmov oC0, c0\n");
            pixelRecord.listCount[1] = 1;
            test_support::PackageWriter writer;
            writer.Add("stored vertex shader", "VSHR", record.bytes);
            writer.Add("stored pixel shader", "PSHR", WriteShaderRecord(pixelRecord).bytes);
            ASSERT_NE(packages.Load(writer.Build(), "shaders.pc"), nullptr);

            auto* vs = reinterpret_cast<bdShader*>(
                bkFindResource(test_support::PackedNameHash("stored vertex shader"), kResourceVSHR, 0));
            ASSERT_NE(vs, nullptr);
            EXPECT_STREQ(bdGetShaderName(vs), "stored vertex shader");
            EXPECT_NE(bdGetDeviceVertexShader(vs), nullptr);
            EXPECT_EQ(vs->registerBase, kVertexRegisterBase);
            EXPECT_EQ(vs->descriptorCount, 3);
            EXPECT_EQ(vs->samplerCount, 1);
            EXPECT_STREQ(vs->samplers[0].name, "diffuseMap");
            EXPECT_EQ(vs->materialBytes[6], 1);
            EXPECT_EQ(vs->versionMajor, 2);

            const bdShaderConstantHandle directions = FindConstant(vs, kLightDirections);
            ASSERT_EQ(directions.storage, kStorageOwn);
            EXPECT_EQ(directions.descriptor->kind, kConstDirLightDirections) << "known by its name";
            EXPECT_EQ(directions.reg, 0);
            EXPECT_EQ(directions.count, 2);
            EXPECT_EQ(bdGetShaderConstantData(vs, &directions)[4], 5.0f) << "the stored register values";
            const bdShaderConstantHandle longName = FindConstant(vs, kLongName);
            ASSERT_EQ(longName.storage, kStorageOwn);
            EXPECT_EQ(std::strlen(longName.descriptor->name), size_t(kConstantNameSize - 1));
            EXPECT_EQ(vs->own.dirtyFirst, vs->own.count) << "nothing dirty after the fix-up";

            ID3DXConstantTable* table = bdGetShaderConstantTable(vs);
            ASSERT_NE(table, nullptr);
            D3DXHANDLE handle = table->GetConstantByName(nullptr, kLightDirections);
            ASSERT_NE(handle, nullptr);
            D3DXCONSTANT_DESC desc;
            UINT count = 1;
            ASSERT_EQ(table->GetConstantDesc(handle, &desc, &count), D3D_OK);
            EXPECT_EQ(desc.RegisterSet, D3DXRS_FLOAT4);
            EXPECT_EQ(desc.Elements, 2u);
            EXPECT_EQ(desc.RegisterCount, 2u);
            EXPECT_NE(table->GetConstantByName(nullptr, "cWVP"), nullptr);
            EXPECT_EQ(table->GetConstantByName(nullptr, "cNotInTheProgram"), nullptr);

            auto* ps = reinterpret_cast<bdShader*>(
                bkFindResource(test_support::PackedNameHash("stored pixel shader"), kResourcePSHR, 0));
            ASSERT_NE(ps, nullptr);
            EXPECT_STREQ(bdGetShaderName(ps), "<unknown>");
            EXPECT_EQ(ps->registerBase, 0);
            {
                ShaderCallRecorder calls;
                bdSetPixelShader(ps, 1);
                bdApplyPixelShader(ps);
                ASSERT_EQ(calls.uploads.size(), 1u);
                EXPECT_EQ(calls.uploads[0].values[0], (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}));
                EXPECT_EQ(calls.pixelBinds.size(), 1u);
            }
            bdSetPixelShader(nullptr, 1);
            bdApplyPixelShader(nullptr);
        }
        EXPECT_EQ(packageHeap.LiveBlocks(), packageBlocks);
        EXPECT_EQ(shaderHeap.Blocks(), shaderBlocks);
    });
}

TEST(PackageShaders, AFixUpLeavesTheStoredBytesAsTheyWere)
{
    RunWithDisplay([](HWND) {
        OpenShaderDisplay();
        Bytes bytes = test_support::WriteShaderRecord(GoodVertexRecord()).bytes;
        const Bytes original = bytes;
        for (int i = 0; i < 2; ++i) {
            bkResource* resource = bdFixupVertexShaderResource(nullptr, "stored.pc", 0x1234, nullptr, bytes.data(),
                                                               uint32_t(bytes.size()));
            ASSERT_NE(resource, nullptr) << "fix-up " << i;
            EXPECT_EQ(resource->nameHash, 0x1234u);
            bdReleaseVertexShaderResource(resource);
            bkFreeResource(resource);
        }
        EXPECT_EQ(bytes, original) << "offsets stay offsets: a second fix-up reads the same record";
    });
}

struct BadShaderCase {
    const char* name;
    std::function<void(test_support::ShaderRecordBytes&)> damage;
};

void PrintTo(const BadShaderCase& c, std::ostream* out)
{
    *out << c.name;
}

void Put16(Bytes& b, size_t at, uint16_t v)
{
    bkWriteU16(b.data(), at, v);
}

void Put32(Bytes& b, size_t at, uint32_t v)
{
    bkWriteU32(b.data(), at, v);
}

const BadShaderCase kBadShaders[] = {
    {"ShorterThanItsFixedFields", [](auto& r) { r.bytes.resize(kShaderRecordSize - 4); }},
    {"DescriptorsPastTheEnd", [](auto& r) { Put32(r.bytes, kShaderRecordDescriptors, uint32_t(r.bytes.size() - 40)); }},
    {"MoreDescriptorsThanItHolds", [](auto& r) { Put16(r.bytes, kShaderRecordDescriptorCount, 0x7FFF); }},
    {"RegistersPastTheEnd", [](auto& r) { Put16(r.bytes, kShaderRecordRegisterCount, 0xFFFF); }},
    {"SamplersPastTheEnd", [](auto& r) { Put32(r.bytes, kShaderRecordSamplers, 0xFFFFFFF0u); }},
    {"BytecodeOffsetWrapsAround", [](auto& r) { Put32(r.bytes, kShaderRecordBytecode, 0xFFFFFFFCu); }},
    {"BytecodeLongerThanTheRecord", [](auto& r) { Put32(r.bytes, kShaderRecordBytecodeSize, uint32_t(r.bytes.size())); }},
    {"NameOutside", [](auto& r) { Put32(r.bytes, kShaderRecordName, uint32_t(r.bytes.size()) + 8); }},
    {"NameWithoutItsEnd", [](auto& r) { r.bytes.back() = 'x'; }},
    {"ListPastTheDescriptors", [](auto& r) { Put16(r.bytes, kShaderRecordListCount + 2 * 4, 3); }},
    {"ConstantPastItsRegisters",
     [](auto& r) { Put16(r.bytes, r.descriptorsAt + kStoredDescriptorSize + 40, 40); }},
    {"ConstantBelowTheRegisterBase",
     [](auto& r) { Put16(r.bytes, r.descriptorsAt + kStoredDescriptorSize + 40, 2); }},
    {"ImplicitConstantPastTheBlock", [](auto& r) { Put16(r.bytes, r.descriptorsAt + 40, 186); }},
    {"NewerShaderModel", [](auto& r) { Put32(r.bytes, r.bytecodeAt, 0xFFFE0400u); }},
    {"PixelBytecode", [](auto& r) { Put32(r.bytes, r.bytecodeAt, 0xFFFF0200u); }},
    {"BytecodeTheDeviceRefuses",
     [](auto& r) {
         // The version token, then an opcode no shader model has, then the end token.
         Put32(r.bytes, r.bytecodeAt + 4, 0x0000BEEFu);
         Put32(r.bytes, r.bytecodeAt + 8, 0x0000FFFFu);
     }},
};

class BadShaderRecords : public ::testing::TestWithParam<BadShaderCase> {};

TEST_P(BadShaderRecords, FailTheirFixUpWithNothingLeftBehind)
{
    const BadShaderCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        OpenShaderDisplay();
        test_support::ShaderRecordBytes record = test_support::WriteShaderRecord(GoodVertexRecord());
        c.damage(record);
        test_support::PackageTestHeap packageHeap;
        ShaderHeap shaderHeap;
        const uint32_t packageBlocks = packageHeap.LiveBlocks();
        const uint32_t shaderBlocks = shaderHeap.Blocks();
        {
            test_support::DisplayPackages packages;
            test_support::PackageWriter writer;
            writer.Add("bad shader", "VSHR", record.bytes);
            ASSERT_NE(packages.Load(writer.Build(), "bad.pc"), nullptr);
            EXPECT_EQ(bkFindResource(test_support::PackedNameHash("bad shader"), kResourceVSHR, 0), nullptr);
        }
        EXPECT_EQ(packageHeap.LiveBlocks(), packageBlocks);
        EXPECT_EQ(shaderHeap.Blocks(), shaderBlocks);
    });
}

INSTANTIATE_TEST_SUITE_P(Records, BadShaderRecords, ::testing::ValuesIn(kBadShaders),
                         test_support::CaseNameFrom(&BadShaderCase::name));

TEST(RunTimeShaders, RefuseBytecodeOfTheWrongStageOrANewerModel)
{
    RunWithDisplay([](HWND) {
        OpenShaderDisplay();
        ShaderHeap heap;
        const uint32_t before = heap.Blocks();
        const std::vector<uint8_t> pixel = test_support::AssembleShader("ps_2_0\nmov oC0, c0\n");
        EXPECT_EQ(bdCreateVertexShader(pixel.data(), uint32_t(pixel.size()), "pixel as vertex", nullptr, 0), nullptr);
        std::vector<uint8_t> newer = test_support::AssembleShader(kVertexProgram);
        bkWriteU32(newer.data(), 0, 0xFFFE0400u);
        EXPECT_EQ(bdCreateVertexShader(newer.data(), uint32_t(newer.size()), "model 4", nullptr, 0), nullptr);
        EXPECT_EQ(bdCreateVertexShader(newer.data(), 2, "torn", nullptr, 0), nullptr);
        // A constant outside the registers of its own shader.
        std::vector<bdConstantDescriptor> d = VertexDescriptors();
        d[1].firstRegister = 186;
        const std::vector<uint8_t> code = test_support::AssembleShader(kVertexProgram);
        EXPECT_EQ(bdCreateVertexShader(code.data(), uint32_t(code.size()), "outside", d.data(), int(d.size())),
                  nullptr);
        EXPECT_EQ(heap.Blocks(), before);
    });
}

} // namespace
