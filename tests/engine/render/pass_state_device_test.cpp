// A two-pass material, loaded from a package our writers made, drawn on Wine's Direct3D 9
// through our records: the compiled material played with a pass table whose draw item carries
// an object constant set by name, the full-screen triangle drawn once by the first pass and
// three times by the repeated second, blended additively into a 64 x 64 back buffer that is
// read back.

#include "render_fixture.h"

#include "display/device/display.h"
#include "display/materials/material.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "engine/render/compiled_material.h"
#include "engine/render/pass_state.h"
#include "engine/render/shared_geometry.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/memory.h"
#include "support/display_session.h"
#include "support/material_packages.h"
#include "support/pixel_channels.h"
#include "engine/render/record_layout_shorthand.h"
#include "support/shader_calls.h"

#include <d3d9.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using test_support::AssembledShader;

namespace {

using test_support::Channel;
using render_test::L;
using render_test::P;
using test_support::RunWithDisplay;
constexpr int kDisplaySize = 64;

class PassStatesOnDevice : public render_test::RenderFixture {};

TEST_F(PassStatesOnDevice, ARepeatedSecondPassAndAnObjectConstantShowInThePixels)
{
    RunWithDisplay([this](HWND) {
        ASSERT_EQ(bdOpenDisplay(kDisplaySize, kDisplaySize, 32, 24, kDisplayFlagWindowed), 1);
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        test_support::DisplayPackages packages;
        // The first pass writes its object constant cGlow (c0); the second adds a quarter of
        // blue and half the repeat vector's last component in red, on each repetition.
        test_support::NamedShaderRecord glow = AssembledShader(
            false, "ps_2_0\nmov oC0, c0\n", "glow ps",
            {test_support::StoredDescriptor("cGlow", kConstColour, 0, 1, 1, kConstantPixelStage)});
        glow.record.listFirst[kLevelObject] = 0;
        glow.record.listCount[kLevelObject] = 1;
        const std::vector<bdShader*> shaders = test_support::LoadShaders(
            packages,
            {AssembledShader(true, "vs_2_0\ndcl_position v0\nmov oPos, v0\n", "position vs", {}), glow,
             AssembledShader(false,
                          "ps_2_0\ndef c1, 0.5, 0, 0, 0\ndef c2, 0, 0, 0.25, 1\n"
                          "mad r0, c0.w, c1, c2\nmov oC0, r0\n",
                          "repeat ps",
                          {test_support::StoredDescriptor("cPassIndex", kConstPassIndex, 0, 1, 1,
                                                          kConstantPixelStage)})},
            "shaders.pc");
        for (bdShader* shader : shaders)
            ASSERT_NE(shader, nullptr);

        test_support::StoredMaterial stored;
        stored.techniques.resize(1);
        test_support::StoredMaterialPass first;
        first.vertexShader = shaders[0]->header.nameHash;
        first.pixelShader = shaders[1]->header.nameHash;
        first.flags = 0x200;
        first.pixelConstants = {{HashName("cGlow"), 0}};
        first.pixelValues = {{0.0f, 0.0f, 0.0f, 0.0f}};
        test_support::StoredMaterialPass second;
        second.vertexShader = shaders[0]->header.nameHash;
        second.pixelShader = shaders[2]->header.nameHash;
        second.flags = 0x200;
        second.repeatCount = 3;
        stored.techniques[0].passes = {first, second};
        bdMaterial* loaded = test_support::LoadMaterial(packages, stored, "two passes");
        ASSERT_NE(loaded, nullptr);
        bdMaterial& material = *loaded;

        RenderCommand* compiled = AcquireCompiledMaterial(&material, nullptr, nullptr);
        ASSERT_NE(compiled, nullptr);
        ASSERT_EQ(RecordOpcode(compiled), RenderCmd_CompiledMaterialMultiPass);
        RenderCommand* materials[1] = {compiled};
        RenderCommand* table = Make([&](RenderCommand* out, uint32_t room) {
            return WritePassTableCommand(materials, 1, nullptr, 0, out, room);
        });
        ASSERT_EQ(PassTable::PairCount(table), 1u);
        const uint8_t* constants = CompiledMaterial::ConstantTableOf(compiled, kLevelObject);
        const uint16_t glowIndex = uint16_t(ConstantTable::Find(constants, HashName("cGlow")));
        const float green[4] = {0.0f, 0.5f, 0.0f, 1.0f};  // opaque: the frame tests alpha
        ASSERT_TRUE(DrawItem::SetConstant(constants, PassTable::PairItem(table, 0), &glowIndex, green, 1));

        FullScreenShapeProducer* shape = FullScreenShapeProducer::Acquire(nullptr);
        ASSERT_NE(shape, nullptr);
        const RenderStatePair states[5] = {{D3DCULL_NONE, kSlotCull},
                                           {D3DCMP_ALWAYS, kSlotDepthCompare},
                                           {TRUE, kSlotAlphaBlend},
                                           {D3DBLEND_ONE, kSlotSourceBlend},
                                           {D3DBLEND_ONE, kSlotDestinationBlend}};
        // As the frame's defaults, so that every pass's flush keeps them.
        RenderCommand* blend = Make([&](RenderCommand* out, uint32_t room) {
            return WriteRenderStatesCommand(RenderCmd_SetDefaultRenderStates, states, 5, out, room);
        });
        RenderCommand* matrix = nullptr;
        {
            RenderCommandWriter measure;
            WriteDefaultMatrixRecord(&measure, nullptr, nullptr);
            matrix = Keep(std::vector<uint8_t>(measure.position + 16, 0));
            RenderCommandWriter writer{RecordBytes(matrix), measure.position, 0, 4};
            matrix = WriteDefaultMatrixRecord(&writer, nullptr, nullptr);
        }

        RenderContext& ctx = Context();
        ctx.device = device;
        ctx.cache.ApplyStateBlock({device, nullptr});
        ctx.passIndex = 0;
        ctx.passTable = table;
        RenderCommand* matrices[1] = {matrix};
        RenderCommand* draws[1] = {shape->draw};
        ctx.firstMatrix = matrices;
        ctx.endMatrix = matrices + 1;
        ctx.firstDraw = draws;
        ctx.endDraw = draws + 1;
        IDirect3DSurface9* backBuffer = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
        backBuffer->Release();
        const D3DVIEWPORT9 viewport = {0, 0, kDisplaySize, kDisplaySize, 0.0f, 1.0f};
        ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        test_support::DeviceCallRecorder& calls = Calls();
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ctx.ExecuteCommand(blend);
        ctx.ExecuteCommand(shape->positionStreams);
        ctx.ExecuteCommand(compiled);
        device->EndScene();
        uint32_t drawCalls = 0;
        for (const auto& c : calls.calls)
            drawCalls += c.kind == test_support::CallKind::Draw ? 1 : 0;
        EXPECT_EQ(drawCalls, 4u) << "one draw of the first pass, three of the second";

        // Green from the object constant, blue 3 x 0.25, red 0.5 x (0 + 0.5 + 1).
        const test_support::BackBufferPixels pixels = test_support::ReadBackBuffer();
        ASSERT_EQ(pixels.width, kDisplaySize);
        ASSERT_EQ(pixels.height, kDisplaySize);
        int wrong = 0;
        for (int y = 0; y < kDisplaySize; ++y) {
            for (int x = 0; x < kDisplaySize; ++x) {
                const uint32_t c = pixels.At(x, y);
                const bool close = std::abs(Channel(c, 16) - 191) <= 8 && std::abs(Channel(c, 8) - 128) <= 8 &&
                                  std::abs(Channel(c, 0) - 191) <= 8;
                if (!close && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << c;
            }
        }
        EXPECT_EQ(wrong, 0);
        if (wrong != 0)
            for (const auto& c : calls.calls)
                std::printf("%s\n", ::testing::PrintToString(c).c_str());

        ReleasePassTable(table);
        EXPECT_EQ(CompiledMaterial::References(compiled), 1u);
        ReleaseCompiledMaterial(compiled);
        EXPECT_EQ(material.compiled, nullptr);
        FullScreenShapeProducer::Release(&shape);
        bkFlushDelayedFrees(1);  // while the display that made them is open
    });
}

} // namespace
