#pragma once
// Compiled-material fixtures on Wine's Direct3D 9 shaders: a vertex and a pixel shader with
// constants in lists 0, 2 and 4, plain and pass-index-only forms, and run-time materials made
// by hand from techniques of pass shapes, each pass with its own values.

#include "display/device/display.h"
#include "display/materials/material.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "engine/render/compiled_material.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"
#include "support/shader_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace material_fixture {

constexpr uint32_t P = kPointerWidth;
using L = RecordLayout;
using test_support::RunWithDisplay;

// Vertex descriptors: the pass index (list 0), cTint and cScale (list 2), cObject (list 4).
struct Shaders {
    bdShader* vertex = nullptr;
    bdShader* plainVertex = nullptr;  // no constants
    bdShader* pixel = nullptr;        // cColour (list 2), cGlow (list 4)
    bdShader* repeatPixel = nullptr;  // the pass index only
};

inline bdShader* VertexShader(bool withConstants)
{
    const std::vector<uint8_t> code = test_support::AssembleShader("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    std::vector<bdConstantDescriptor> d(4);
    int next = kVertexRegisterBase;  // past the matrices
    bdAddConstantDescriptor(&d[0], "cPass", kConstPassIndex, &next, 1, 1);
    bdAddConstantDescriptor(&d[1], "cTint", kConstFloat4, &next, 1, 1);
    bdAddConstantDescriptor(&d[2], "cScale", kConstFloat4, &next, 1, 2);
    bdAddConstantDescriptor(&d[3], "cObject", kConstFloat4, &next, 1, 1);
    bdShader* s = bdCreateVertexShader(code.data(), uint32_t(code.size()), withConstants ? "vs" : "plain vs", d.data(),
                                       withConstants ? 4 : 0);
    if (s != nullptr && withConstants) {
        s->listFirst[0] = 0;
        s->listCount[0] = 1;
        s->listFirst[2] = 1;
        s->listCount[2] = 2;
        s->listFirst[4] = 3;
        s->listCount[4] = 1;
    }
    return s;
}

inline bdShader* PixelShader(bool repeatOnly)
{
    const std::vector<uint8_t> code = test_support::AssembleShader("ps_2_0\nmov oC0, c0\n");
    bdConstantDescriptor d[2];
    int next = 0;
    if (repeatOnly) {
        bdAddPixelConstantDescriptor(&d[0], "cPassIndex", kConstPassIndex, &next);
        bdShader* s = bdCreatePixelShader(code.data(), uint32_t(code.size()), "repeat ps", d, 1);
        return s;
    }
    bdAddPixelConstantDescriptor(&d[0], "cColour", kConstColour, &next);
    bdAddPixelConstantDescriptor(&d[1], "cGlow", kConstColour, &next);
    bdShader* s = bdCreatePixelShader(code.data(), uint32_t(code.size()), "ps", d, 2);
    if (s != nullptr) {
        s->listFirst[2] = 0;
        s->listCount[2] = 1;
        s->listFirst[4] = 1;
        s->listCount[4] = 1;
    }
    return s;
}

inline void WithShaders(const std::function<void(const Shaders&)>& body)
{
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        Shaders s;
        s.vertex = VertexShader(true);
        s.plainVertex = VertexShader(false);
        s.pixel = PixelShader(false);
        s.repeatPixel = PixelShader(true);
        ASSERT_NE(s.vertex, nullptr);
        ASSERT_NE(s.plainVertex, nullptr);
        ASSERT_NE(s.pixel, nullptr);
        ASSERT_NE(s.repeatPixel, nullptr);
        body(s);
        bdReleaseVertexShaderResource(&s.vertex->header);
        bdReleaseVertexShaderResource(&s.plainVertex->header);
        bdReleasePixelShaderResource(&s.pixel->header);
        bdReleasePixelShaderResource(&s.repeatPixel->header);
    });
}

// A run-time material made by hand: techniques of passes, each pass with its values.
struct PassShape {
    bdShader* vertex;
    bdShader* pixel;
    uint16_t flags = 0;
    uint16_t repeat = 0;
    bool objectConstants = true;  // entries for cObject and cGlow
    std::vector<bdMaterialSlot> slots = {};
    uint16_t firstValue = 0;  // the first caller texture the pass takes
};

using Techniques = std::vector<std::vector<PassShape>>;

struct MaterialFixture {
    std::vector<std::vector<bdMaterialPass>> passes;
    std::vector<std::vector<bdMaterialConstant>> vertexEntries;
    std::vector<std::vector<bdMaterialConstant>> pixelEntries;
    std::vector<std::vector<std::array<float, 4>>> vertexValues;
    std::vector<std::vector<std::array<float, 4>>> pixelValues;
    std::vector<std::vector<bdMaterialSlot>> slots;
    std::vector<bdMaterialTechnique> techniques;
    bdMaterial material{};

    explicit MaterialFixture(const Techniques& shapes)
    {
        size_t all = 0;
        for (const auto& t : shapes)
            all += t.size();
        vertexEntries.reserve(all);
        pixelEntries.reserve(all);
        vertexValues.reserve(all);
        pixelValues.reserve(all);
        slots.reserve(all);
        float stamp = 1.0f;
        for (const auto& t : shapes) {
            passes.emplace_back();
            for (const PassShape& p : t) {
                bdMaterialPass pass{};
                pass.vertexShader = p.vertex;
                pass.pixelShader = p.pixel;
                pass.flags = p.flags;
                pass.repeatCount = p.repeat;
                pass.firstValue = p.firstValue;
                slots.push_back(p.slots);
                pass.slots = slots.back().data();
                pass.slotCount = uint16_t(slots.back().size());
                // Values: register offsets from the shader's first own register.
                vertexEntries.emplace_back();
                vertexValues.emplace_back();
                if (p.vertex != nullptr) {
                    for (int i = 0; i < p.vertex->descriptorCount; ++i) {
                        const bdConstantDescriptor& d = p.vertex->descriptors[i];
                        if (!p.objectConstants && d.nameHash == HashName("cObject"))
                            continue;
                        const uint16_t offset = uint16_t(vertexValues.back().size());
                        vertexEntries.back().push_back({&d, d.nameHash, offset});
                        for (uint32_t r = 0; r < uint32_t(d.elementCount) * d.registersPerElement; ++r)
                            vertexValues.back().push_back({stamp++, 0.5f, 0.25f, 1.0f});
                    }
                }
                pixelEntries.emplace_back();
                pixelValues.emplace_back();
                if (p.pixel != nullptr) {
                    for (int i = 0; i < p.pixel->descriptorCount; ++i) {
                        const bdConstantDescriptor& d = p.pixel->descriptors[i];
                        if (!p.objectConstants && d.nameHash == HashName("cGlow"))
                            continue;
                        pixelEntries.back().push_back({&d, d.nameHash, uint16_t(pixelValues.back().size())});
                        pixelValues.back().push_back({stamp++, 0.0f, 0.0f, 1.0f});
                    }
                }
                pass.vertexConstants = vertexEntries.back().data();
                pass.vertexConstantCount = uint16_t(vertexEntries.back().size());
                pass.vertexValues = reinterpret_cast<float(*)[4]>(vertexValues.back().data());
                pass.vertexValueCount = uint16_t(vertexValues.back().size());
                pass.pixelConstants = pixelEntries.back().data();
                pass.pixelConstantCount = uint16_t(pixelEntries.back().size());
                pass.pixelValues = reinterpret_cast<float(*)[4]>(pixelValues.back().data());
                pass.pixelValueCount = uint16_t(pixelValues.back().size());
                passes.back().push_back(pass);
            }
        }
        for (auto& t : passes) {
            bdMaterialTechnique technique{};
            technique.passes = t.data();
            technique.passCount = uint16_t(t.size());
            techniques.push_back(technique);
            material.maxPasses = std::max<uint16_t>(material.maxPasses, technique.passCount);
        }
        material.techniques = techniques.data();
        material.techniqueCount = uint8_t(techniques.size());
    }
};

inline std::vector<uint8_t> Compile(bdMaterial* material, uint32_t* size)
{
    *size = CompileMaterial(material, nullptr, nullptr, 0);
    std::vector<uint8_t> bytes(*size + 64, 0xCD);
    if (*size != 0) {
        // Aligned as the allocation would be.
        EXPECT_EQ(CompileMaterial(material, nullptr, reinterpret_cast<RenderCommand*>(bytes.data()), *size), *size);
    }
    return bytes;
}

inline RenderCommand* AsRecord(std::vector<uint8_t>& bytes)
{
    return reinterpret_cast<RenderCommand*>(bytes.data());
}

inline const bdConstantBlockHeader* VertexBlock(const RenderCommand* block)
{
    uint32_t at = L::BlockHeader(P);
    if ((RecordU8(block, 1) & kStateBlockTextures) != 0)
        at += 4u * RecordU8(RecordAt(block, at), 7);
    return reinterpret_cast<const bdConstantBlockHeader*>(RecordBytes(block) + at);
}

} // namespace material_fixture
