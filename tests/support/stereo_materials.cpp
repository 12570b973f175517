#include "support/stereo_materials.h"

#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "platform/kernel/base/name_hash.h"
#include "support/material_packages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_support {

namespace {

constexpr int kTechniques = 9;

const char* const kVertexShader = "stereo quad vs";

// Positions of the 2D quad (display units from the centre) straight to clip space.
NamedShaderRecord VertexShader()
{
    NamedShaderRecord s;
    s.vertex = true;
    s.record.name = kVertexShader;
    s.record.bytecode = AssembleShader("vs_2_0\n"
                                       "def c95, 0.03125, 0.03125, 0, 1\n"
                                       "dcl_position v0\ndcl_texcoord v1\n"
                                       "mul oPos.xy, v0, c95\nmov oPos.zw, c95.zw\nmov oT0, v1\n");
    return s;
}

std::string Number(float value)
{
    return std::to_string(value);
}

// cMiscData in c0, cMiscData2 in c1, cMiscData3 in c2.
NamedShaderRecord PixelShader(int technique)
{
    NamedShaderRecord s;
    s.vertex = false;
    s.record.name = "stereo compose ps " + std::to_string(technique);
    std::string text = "ps_2_0\n";
    const std::string modeGreen = Number(float(technique) * 0.0625f);
    switch (technique) {
    case 6:
        // Header texel 0 (a '1' bit: alpha 1) and texel 1 (always zero) of row 0.
        text += "def c10, 0.0009765625, 0.125, 0.0029296875, 0.5\n"
                "def c11, 0, 0, 0, 1\n"
                "dcl t0.xy\ndcl_2d s0\ndcl_2d s1\ndcl_2d s2\n"
                "mov r4.xy, c10.xy\nmov r5.x, c10.z\nmov r5.y, c10.y\n"
                "texld r0, t0, s0\ntexld r1, t0, s1\ntexld r2, r4, s2\ntexld r3, r5, s2\n"
                "mov r6, c11\nmov r6.x, r0.x\nmov r6.y, r1.x\n"
                "mul r7.x, r2.w, c10.w\nmad r6.z, r3.z, c10.w, r7.x\n"
                "mov oC0, r6\n";
        break;
    case 7:
        // Keep the left half while w is 1, the right half while it is 0: kill where
        // (0.5 - u) x (2w - 1) < 0.
        text += "def c10, 0.5, 2, -1, 0\n"
                "def c11, 0.25, " + modeGreen + ", 0, 1\n"
                "dcl t0.xy\ndcl_2d s0\n"
                "mad r2.x, c0.w, c10.y, c10.z\nadd r3.x, c10.x, -t0.x\nmul r3, r3.x, r2.x\ntexkill r3\n"
                "texld r0, t0, s0\nmad r0.y, c0.z, c11.x, c11.y\nmov r0.w, c11.w\nmov oC0, r0\n";
        break;
    case 8:
        text += "def c11, 0, 0, 0, 1\n"
                "dcl t0.xy\ndcl_2d s0\n"
                "texld r0, t0, s0\nmov r1, c11\nmul r1.x, r0.x, c1.x\nmul r1.z, r0.z, c1.z\nmov r1.y, c1.w\n"
                "mov oC0, r1\n";
        break;
    default:
        text += "def c11, 0.25, " + modeGreen + ", 0, 1\n"
                "dcl t0.xy\ndcl_2d s0\n"
                "texld r0, t0, s0\nmad r0.y, c0.z, c11.x, c11.y\nmov r0.w, c11.w\nmov oC0, r0\n";
        break;
    }
    s.record.bytecode = AssembleShader(text);
    const char* names[3] = {"cMiscData", "cMiscData2", "cMiscData3"};
    for (int i = 0; i < 3; ++i)
        s.record.descriptors.push_back(StoredDescriptor(names[i], kConstFloat4, uint16_t(i), 1, 1,
                                                        kConstantPixelStage));
    s.record.registers.assign(3, {0.0f, 0.0f, 0.0f, 0.0f});
    return s;
}

StoredMaterialPass Pass(const bdShader* vertex, const bdShader* pixel, bool constants)
{
    StoredMaterialPass pass;
    pass.vertexShader = vertex->header.nameHash;
    pass.pixelShader = pixel->header.nameHash;
    if (!constants)
        return pass;
    pass.pixelConstants = {{HashName("cMiscData"), 0}, {HashName("cMiscData2"), 1}, {HashName("cMiscData3"), 2}};
    pass.pixelValues.assign(3, {0.0f, 0.0f, 0.0f, 0.0f});
    return pass;
}

} // namespace

bool LoadStereoMaterials(DisplayPackages& packages, bool constants)
{
    std::vector<NamedShaderRecord> records = {VertexShader()};
    for (int t = 0; t < kTechniques; ++t)
        records.push_back(PixelShader(t));
    for (const NamedShaderRecord& r : records) {
        EXPECT_FALSE(r.record.bytecode.empty()) << r.record.name << " does not assemble";
        if (r.record.bytecode.empty())
            return false;
    }
    const std::vector<bdShader*> shaders = LoadShaders(packages, records, "stereo shaders.pc");
    for (const bdShader* shader : shaders) {
        if (shader == nullptr)
            return false;
    }
    StoredMaterial composition;
    composition.techniques.resize(kTechniques);
    for (int t = 0; t < kTechniques; ++t)
        composition.techniques[size_t(t)].passes = {Pass(shaders[0], shaders[size_t(t) + 1], constants)};
    StoredMaterial plain;
    plain.techniques.resize(1);
    plain.techniques[0].passes = {Pass(shaders[0], shaders[1], constants)};
    return LoadMaterial(packages, composition, kStereoscopyMaterialName) != nullptr &&
           LoadMaterial(packages, plain, kOscillatingMaterialName) != nullptr &&
           LoadMaterial(packages, plain, kSpecialClearMaterialName) != nullptr;
}

} // namespace test_support
