#pragma once
// Compiled-material fixtures on Wine's Direct3D 9 shaders: a vertex and a pixel shader with
// constants in lists 0, 2 and 4, plain and pass-index-only forms, and materials of techniques
// of pass shapes, each pass with its own values. Shaders and materials are written as package
// records and loaded through the display's resource path, as the game gets them.

#include "display/device/display.h"
#include "display/materials/material.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "engine/render/compiled_material.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/display_session.h"
#include "support/material_packages.h"
#include "support/package_writer.h"
#include "engine/render/record_layout_shorthand.h"
#include "support/shader_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace material_fixture {

using render_test::L;
using render_test::P;
using test_support::RunWithDisplay;

// Vertex descriptors: the pass index (list 0), cTint and cScale (list 2), cObject (list 4).
struct Shaders {
    bdShader* vertex = nullptr;
    bdShader* plainVertex = nullptr;  // no constants
    bdShader* pixel = nullptr;        // cColour (list 2), cGlow (list 4)
    bdShader* repeatPixel = nullptr;  // the pass index only
};

inline test_support::StoredShaderRecord VertexRecord(bool withConstants)
{
    test_support::StoredShaderRecord r;
    r.name = withConstants ? "vs" : "plain vs";
    r.bytecode = test_support::AssembleShader("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    if (!withConstants)
        return r;
    using test_support::StoredDescriptor;
    const uint16_t base = kVertexRegisterBase;  // past the matrices
    r.descriptors = {StoredDescriptor("cPass", kConstPassIndex, base, 1, 1, kConstantVertexStage),
                     StoredDescriptor("cTint", kConstFloat4, base + 1, 1, 1, kConstantVertexStage),
                     StoredDescriptor("cScale", kConstFloat4, base + 2, 1, 2, kConstantVertexStage),
                     StoredDescriptor("cObject", kConstFloat4, base + 4, 1, 1, kConstantVertexStage)};
    r.registers.assign(5, {0.0f, 0.0f, 0.0f, 0.0f});
    r.listFirst[0] = 0, r.listCount[0] = 1;
    r.listFirst[2] = 1, r.listCount[2] = 2;
    r.listFirst[4] = 3, r.listCount[4] = 1;
    return r;
}

inline test_support::StoredShaderRecord PixelRecord(bool repeatOnly)
{
    using test_support::StoredDescriptor;
    test_support::StoredShaderRecord r;
    r.bytecode = test_support::AssembleShader("ps_2_0\nmov oC0, c0\n");
    if (repeatOnly) {
        r.name = "repeat ps";
        r.descriptors = {StoredDescriptor("cPassIndex", kConstPassIndex, 0, 1, 1, kConstantPixelStage)};
        r.registers.assign(1, {0.0f, 0.0f, 0.0f, 0.0f});
        return r;
    }
    r.name = "ps";
    r.descriptors = {StoredDescriptor("cColour", kConstColour, 0, 1, 1, kConstantPixelStage),
                     StoredDescriptor("cGlow", kConstColour, 1, 1, 1, kConstantPixelStage)};
    r.registers.assign(2, {0.0f, 0.0f, 0.0f, 0.0f});
    r.listFirst[2] = 0, r.listCount[2] = 1;
    r.listFirst[4] = 1, r.listCount[4] = 1;
    return r;
}

// The packages of the running WithShaders body: materials made there load into them.
inline test_support::DisplayPackages*& CurrentPackages()
{
    static test_support::DisplayPackages* packages = nullptr;
    return packages;
}

inline void WithShaders(const std::function<void(const Shaders&)>& body)
{
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        {
            test_support::DisplayPackages packages;
            struct Current {
                explicit Current(test_support::DisplayPackages* p) { CurrentPackages() = p; }
                ~Current() { CurrentPackages() = nullptr; }
            } current(&packages);
            const std::vector<bdShader*> loaded = test_support::LoadShaders(
                packages, {{VertexRecord(true), true}, {VertexRecord(false), true}, {PixelRecord(false), false},
                           {PixelRecord(true), false}},
                "shaders.pc");
            Shaders s;
            s.vertex = loaded[0];
            s.plainVertex = loaded[1];
            s.pixel = loaded[2];
            s.repeatPixel = loaded[3];
            ASSERT_NE(s.vertex, nullptr);
            ASSERT_NE(s.plainVertex, nullptr);
            ASSERT_NE(s.pixel, nullptr);
            ASSERT_NE(s.repeatPixel, nullptr);
            body(s);
        }
        bkFlushDelayedFrees(1);  // while the display that made them is open
    });
}

// A material's pass: its shaders, flags, repeat count, slots and first caller texture.
struct PassShape {
    bdShader* vertex;
    bdShader* pixel;
    uint16_t flags = 0;
    uint16_t repeat = 0;
    bool objectConstants = true;  // entries for cObject and cGlow
    std::vector<test_support::StoredMaterialSlot> slots = {};
    uint16_t firstValue = 0;  // the first caller texture the pass takes
    std::vector<std::array<int32_t, 3>> states = {};  // {state, value, extra}
};

using Techniques = std::vector<std::vector<PassShape>>;

// The passes of one technique of the loaded material.
struct TechniquePasses {
    bdMaterialPass* first = nullptr;
    bdMaterialPass& operator[](size_t i) const { return first[i]; }
};

// The stored record of techniques of pass shapes: every constant of a pass's shaders gets an
// entry (register offsets from the shader's first own register) and values of its own.
inline test_support::StoredMaterial StoredShapes(const Techniques& shapes)
{
    test_support::StoredMaterial stored;
    float stamp = 1.0f;
    for (const auto& t : shapes) {
        stored.techniques.emplace_back();
        for (const PassShape& p : t) {
            test_support::StoredMaterialPass pass;
            pass.vertexShader = p.vertex != nullptr ? p.vertex->header.nameHash : 0;
            pass.pixelShader = p.pixel != nullptr ? p.pixel->header.nameHash : 0;
            pass.flags = p.flags;
            pass.repeatCount = p.repeat;
            pass.firstValue = p.firstValue;
            pass.slots = p.slots;
            pass.states = p.states;
            if (p.vertex != nullptr) {
                for (int i = 0; i < p.vertex->descriptorCount; ++i) {
                    const bdConstantDescriptor& d = p.vertex->descriptors[i];
                    if (!p.objectConstants && d.nameHash == HashName("cObject"))
                        continue;
                    pass.vertexConstants.push_back({d.nameHash, uint16_t(pass.vertexValues.size())});
                    for (uint32_t r = 0; r < uint32_t(d.elementCount) * d.registersPerElement; ++r)
                        pass.vertexValues.push_back({stamp++, 0.5f, 0.25f, 1.0f});
                }
            }
            if (p.pixel != nullptr) {
                for (int i = 0; i < p.pixel->descriptorCount; ++i) {
                    const bdConstantDescriptor& d = p.pixel->descriptors[i];
                    if (!p.objectConstants && d.nameHash == HashName("cGlow"))
                        continue;
                    pass.pixelConstants.push_back({d.nameHash, uint16_t(pass.pixelValues.size())});
                    pass.pixelValues.push_back({stamp++, 0.0f, 0.0f, 1.0f});
                }
            }
            stored.techniques.back().passes.push_back(pass);
        }
    }
    return stored;
}

// A material of the shapes, loaded from a package of its own into the running WithShaders
// body's packages; it lives as long as they do.
struct MaterialFixture {
    bdMaterial& material;
    std::vector<TechniquePasses> passes;

    explicit MaterialFixture(const Techniques& shapes) : material(Load(shapes))
    {
        for (int t = 0; t < material.techniqueCount; ++t)
            passes.push_back({material.techniques[t].passes});
    }

private:
    static bdMaterial& Load(const Techniques& shapes)
    {
        static bdMaterial refused{};  // stands in for a material that did not load (a failure)
        static int made = 0;
        test_support::DisplayPackages* packages = CurrentPackages();
        if (packages == nullptr) {
            ADD_FAILURE() << "materials are made inside WithShaders";
            refused = {};
            return refused;
        }
        bdMaterial* loaded =
            test_support::LoadMaterial(*packages, StoredShapes(shapes), "fixture material " + std::to_string(++made));
        if (loaded == nullptr) {
            refused = {};
            return refused;
        }
        return *loaded;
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
