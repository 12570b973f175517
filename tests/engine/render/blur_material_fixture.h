#pragma once
// A blur material our writers make for the shadow-buffer passes on Wine's Direct3D 9: three
// taps c0-c2 {dx, dy, weight} of the blur's kernel constant and its pass constant c3, the input
// on stage 2; the sum is scaled by the pass constant's w (1), so a pass constant left unset
// draws black.

#include "display/materials/material.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "engine/render/compiled_material.h"
#include "engine/render/render_pass.h"
#include "support/material_packages.h"
#include "support/shader_calls.h"

#include <gtest/gtest.h>

#include <vector>

namespace render_test {

// The compiled blur material with one reference, or null (with a failure) when any part of it
// was not made; the material itself in *loaded when asked.
inline RenderCommand* MakeBlurMaterial(test_support::DisplayPackages& packages, bdMaterial** loaded = nullptr)
{
    using test_support::AssembledShader;
    bdConstantDescriptor kernel = test_support::StoredDescriptor("kernel", kConstFloat4, 0, 3, 1, kConstantPixelStage);
    kernel.nameHash = kBlurKernelHash;
    bdConstantDescriptor passValues =
        test_support::StoredDescriptor("pass", kConstFloat4, 3, 1, 1, kConstantPixelStage);
    passValues.nameHash = kBlurPassHash;
    test_support::NamedShaderRecord blur = AssembledShader(false,
                                                        "ps_2_0\ndcl t0.xy\ndcl_2d s2\n"
                                                        "add r0.xy, t0, c0\ntexld r1, r0, s2\nmul r1, r1, c0.z\n"
                                                        "add r0.xy, t0, c1\ntexld r2, r0, s2\nmad r1, r2, c1.z, r1\n"
                                                        "add r0.xy, t0, c2\ntexld r2, r0, s2\nmad r1, r2, c2.z, r1\n"
                                                        "mul r1, r1, c3.w\nmov oC0, r1\n",
                                                        "blur ps", {kernel, passValues});
    blur.record.registers.assign(4, {0.0f, 0.0f, 0.0f, 0.0f});
    blur.record.listFirst[kLevelObject] = 0;
    blur.record.listCount[kLevelObject] = 2;
    const std::vector<bdShader*> shaders = test_support::LoadShaders(
        packages,
        {AssembledShader(true, "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n", "uv vs", {}),
         blur},
        "blur shaders.pc");
    for (bdShader* shader : shaders)
        if (shader == nullptr) {
            ADD_FAILURE() << "a blur shader was not loaded";
            return nullptr;
        }
    test_support::StoredMaterial stored;
    stored.techniques.resize(1);
    test_support::StoredMaterialPass pass;
    pass.vertexShader = shaders[0]->header.nameHash;
    pass.pixelShader = shaders[1]->header.nameHash;
    pass.flags = 0x200;
    test_support::StoredMaterialSlot input;
    input.stage = 2;
    input.filter = 5;
    input.flags = kSlotInstanceTexture;
    pass.slots = {input};
    pass.pixelConstants = {{kBlurKernelHash, 0}, {kBlurPassHash, 3}};
    pass.pixelValues.assign(4, {0.0f, 0.0f, 0.0f, 0.0f});
    stored.techniques[0].passes = {pass};
    bdMaterial* material = test_support::LoadMaterial(packages, stored, "blur");
    if (material == nullptr) {
        ADD_FAILURE() << "the blur material was not loaded";
        return nullptr;
    }
    if (loaded != nullptr)
        *loaded = material;
    RenderCommand* compiled = AcquireCompiledMaterial(material, nullptr, nullptr);
    EXPECT_NE(compiled, nullptr);
    return compiled;
}

} // namespace render_test
