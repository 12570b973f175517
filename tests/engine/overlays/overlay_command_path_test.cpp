// Texture overlays drawn through recorded render commands on Wine's Direct3D 9: an overlay of a
// command-buffer world owns its render item's draw data, records its two texture state blocks
// and its matrix record once at the loaded notification, and each draw writes its quad into the
// shared container slot and adds the streams, the block, the compiled material of the pass, the
// draw and the matrix to the render context. The recorded items are checked, then played and the
// back buffer read back against the immediate path's drawing of the same set.

#include "engine/render/record_layout_shorthand.h"
#include "engine/render/render_fixture.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/materials/material.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_state_names.h"
#include "display/views/views.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/render/compiled_material.h"
#include "engine/render/overlay_draw_data.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/texture_state_block.h"
#include "engine/resources/small_resources.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/material_packages.h"
#include "support/memory_system.h"
#include "support/shader_calls.h"
#include "support/test_world.h"
#include "support/texture_release.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::CentredColumn;
using test_support::CentredRow;
using test_support::PixelNear;

constexpr int kSide = 64;
constexpr uint32_t kCommandRed = 0xFF0000, kCommandGreen = 0x00FF00, kCommandBlack = 0x000000;

// A pass that places kind-0 vertices by the object matrix and tints the stage-0 texture by
// their colour, with no texture slot of its own: stage 0 is the overlay's.
struct OverlayMaterial {
    test_support::DisplayPackages packages;
    bdMaterial* material = nullptr;

    OverlayMaterial()
    {
        const std::vector<bdShader*> shaders = test_support::LoadShaders(
            packages,
            {test_support::AssembledShader(true,
                                           "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
                                           "m4x4 oPos, v0, c0\nmov oD0, v1\nmov oT0, v2\n",
                                           "overlay command vs"),
             test_support::AssembledShader(
                 false, "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n",
                 "overlay command ps")},
            "overlay command shaders.pc");
        if (shaders.size() != 2 || shaders[0] == nullptr || shaders[1] == nullptr)
            return;
        test_support::StoredMaterial stored;
        stored.techniques.emplace_back();
        test_support::StoredMaterialPass pass;
        pass.vertexShader = shaders[0]->header.nameHash;
        pass.pixelShader = shaders[1]->header.nameHash;
        pass.states = {{kRsCullMode, 0, 0}, {kRsDepthCompare, kCompareAlways, 0}, {kRsDepthWrite, 0, 0}};
        stored.techniques.back().passes.push_back(pass);
        material = test_support::LoadMaterial(packages, stored, "overlay command material");
    }
};

// A material of one pass whose stage-0 texture is the caller's (the overlay's pass values), drawn
// at half intensity, so that the drawing shows both the material and the texture it was given.
bdMaterial* HalfCallerTextureMaterial(test_support::DisplayPackages& packages)
{
    const std::vector<bdShader*> shaders = test_support::LoadShaders(
        packages,
        {test_support::AssembledShader(true,
                                       "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
                                       "m4x4 oPos, v0, c0\nmov oD0, v1\nmov oT0, v2\n",
                                       "overlay half vs",
                                       {test_support::StoredDescriptor("cWVP", kConstWorldViewProjection, 0, 1, 4,
                                                                       kConstantVertexStage | kConstantImplicit)}),
         test_support::AssembledShader(false,
                                       "ps_2_0\ndef c0, 0.5, 0.5, 0.5, 1\ndcl t0.xy\ndcl_2d s0\n"
                                       "texld r0, t0, s0\nmul r0, r0, c0\nmov oC0, r0\n",
                                       "overlay half ps")},
        "overlay half shaders.pc");
    if (shaders.size() != 2 || shaders[0] == nullptr || shaders[1] == nullptr)
        return nullptr;
    test_support::StoredMaterial stored;
    stored.techniques.emplace_back();
    test_support::StoredMaterialPass pass;
    pass.vertexShader = shaders[0]->header.nameHash;
    pass.pixelShader = shaders[1]->header.nameHash;
    test_support::StoredMaterialSlot slot;
    slot.stage = 0;
    slot.flags = kSlotCallerTexture;
    pass.slots = {slot};
    pass.states = {{kRsCullMode, 0, 0}, {kRsDepthCompare, kCompareAlways, 0}, {kRsDepthWrite, 0, 0}};
    stored.techniques.back().passes.push_back(pass);
    return test_support::LoadMaterial(packages, stored, "overlay half material");
}

// A set of texture overlays in a command-buffer world of the display's own size (one pixel a
// set unit); each overlay's texture is a handle of one 2 x 2 texture of one colour, and its
// first 2-D material slot holds the material.
class CommandScene {
public:
    explicit CommandScene(bdMaterial* material) : material_(material)
    {
        world->headerFloats[0] = float(kSide);
        world->headerFloats[1] = float(kSide);
        world->worldFlags |= kWorldRendersThroughCommands;
        sector_->sectorFlags |= kSectorActive;
        CQWorldNode* node = Node(nullptr);
        set = new BehaviourOverlaySet(node);
        node->AddBehaviour(set);
    }
    ~CommandScene()
    {
        // Deactivation gives back the handles and the compiled materials.
        for (BehaviourTextureOverlay* q : quads)
            q->Deactivate();
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        for (bdTexture* t : textures_)
            test_support::ReleaseTexture(t);
    }
    CQWorldNode* Node(CQWorldNode* parent)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector_, parent);
        nodes_.push_back(node);
        return node;
    }
    BehaviourTextureOverlay* Quad(float x, float y, float w, float h, int pivot, uint32_t rgb, uint8_t shade)
    {
        auto* q = new BehaviourTextureOverlay(Node(set->node));
        q->node->AddBehaviour(q);
        q->SetDisplayFlags(0xffffffffu, 0);
        q->SetSize(w, h);
        q->SetPivot(pivot, nullptr);
        q->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
        // The refresh makes the colour bytes from the channels: 1.0 is 127.
        for (int i = 0; i < 3; ++i) {
            q->colour[i] = shade;
            SetAnimatedFloat(&q->channels.channel[kOverlayRed + i], float(shade) / 127.0f, 0);
        }
        SetAnimatedFloat(&q->channels.channel[kOverlayPositionX], x, 0);
        SetAnimatedFloat(&q->channels.channel[kOverlayPositionY], y, 0);
        const uint32_t texel = 0xFF000000u | rgb;
        const uint32_t texels[4] = {texel, texel, texel, texel};
        bdTexture* texture = test_support::MakeTexture2x2(texels);
        textures_.push_back(texture);
        auto* handle = new CQTextureResource(0, HashName("overlay command texture"));
        handle->texture = texture;
        q->SetTexture(handle);
        auto* materialHandle = new CQMaterialResource(0, HashName("overlay command material"));
        materialHandle->data = material_;
        materialHandle->AddRef();
        q->materials2D[0] = {HashName("overlay command material"), materialHandle, 0};
        q->materialCount2D = 1;
        q->Notify(world.get(), 9);
        quads.push_back(q);
        return q;
    }
    void Ready()
    {
        set->Notify(world.get(), 0);
        set->Notify(world.get(), 2);
        set->OnSectorRefresh();
    }

    test_support::ScopedInterpolatorPool pool_{64};
    test_support::ScopedTimeDelta step_{0.0f};
    test_support::BehaviourFixture fixture_{64};
    std::unique_ptr<test_support::TestWorld> world = std::make_unique<test_support::TestWorld>("CommandScene");
    BehaviourOverlaySet* set = nullptr;
    std::vector<BehaviourTextureOverlay*> quads;

private:
    bdMaterial* material_;
    CQSector* sector_ = world->MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<bdTexture*> textures_;
};

struct SlotVertex {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

class OverlayCommandPath : public render_test::RenderFixture {
protected:
    // The context's item pointers in the order they were added.
    std::vector<const RenderCommand*> Items()
    {
        std::vector<const RenderCommand*> items;
        for (uint32_t at = 0; at + render_test::P <= Context().writePosition; at += render_test::P) {
            const RenderCommand* r;
            std::memcpy(&r, Context().buffer + at, render_test::P);
            items.push_back(r);
        }
        return items;
    }
    static SlotVertex VertexAt(uint32_t index)
    {
        SlotVertex v;
        std::memcpy(&v, ContainerBuffers::Slot(kOverlayTextureSlot).locked[0] + size_t(index) * sizeof v, sizeof v);
        return v;
    }
    static uint32_t Draw(BehaviourTextureOverlay* q, RenderContext* context, uint16_t pass)
    {
        const RenderDrawRequest request{context, pass};
        return q->renderItem != nullptr ? q->renderItem->Draw(&request) : 0;
    }
    // Inside a display of kSide x kSide, with the overlay material loaded.
    template <typename Body>
    void OnDevice(Body body)
    {
        test_support::RunWithDisplay([&](HWND) {
            ASSERT_EQ(bdOpenDisplay(kSide, kSide, 32, 24, kDisplayFlagWindowed), 1);
            {
                OverlayMaterial m;
                ASSERT_NE(m.material, nullptr);
                Begin(8192, 2048);
                body(m.material);
            }
            bkFlushDelayedFrees(1);
        });
    }
};

uint32_t CommandPixel(const test_support::BackBufferPixels& p, float x, float y)
{
    return p.At(CentredColumn(x, kSide), CentredRow(y, kSide)) & 0xFFFFFF;
}

// The loaded notification gives the overlay its draw data in the node's render item (the
// interface the bucket renderer calls) and its three recorded items; the record lasts, and a
// second notification neither makes a second draw data nor leaks the first buffer.
TEST_F(OverlayCommandPath, TheLoadedNotificationSetsUpTheRenderItemAndTheRecordedItems)
{
    OnDevice([&](bdMaterial* material) {
        CommandScene scene(material);
        BehaviourTextureOverlay* q = scene.Quad(0, 0, 8, 8, 4, kCommandRed, 127);
        ASSERT_NE(q->renderItem, nullptr);
        EXPECT_EQ(q->renderItem->owner, static_cast<OverlayDrawOwner*>(q));
        NodeRenderItem* item = q->node->RenderItem();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetExtraBlock(), static_cast<RenderDrawInterface*>(q->renderItem));
        ASSERT_NE(q->stateBlock2D, nullptr);
        ASSERT_NE(q->stateBlock3D, nullptr);
        ASSERT_NE(q->matrixRecord, nullptr);
        EXPECT_EQ(RecordOpcode(q->matrixRecord), RenderCmd_ObjectMatrix);
        // Each block lists the white texture on its stage with the overlay sampler.
        const struct {
            const RenderCommand* block;
            uint32_t stage;
        } blocks[] = {{q->stateBlock2D, 0}, {q->stateBlock3D, 2}};
        for (const auto& b : blocks) {
            ASSERT_EQ(RecordOpcode(b.block), RenderCmd_TextureStates) << b.stage;
            const TextureStatesView v(b.block);
            ASSERT_EQ(v.t, 1u) << b.stage;
            EXPECT_EQ(v.stagesT[0], b.stage);
            EXPECT_EQ(RecordPtr(b.block, v.words), static_cast<const void*>(bdGetWhiteTexture()->current));
        }
        const int before = OverlayDrawData::Count();
        OverlayDrawData* data = q->renderItem;
        q->Notify(scene.world.get(), 9);
        EXPECT_EQ(q->renderItem, data) << "one draw data for the overlay's life";
        EXPECT_EQ(OverlayDrawData::Count(), before);
        EXPECT_NE(q->stateBlock2D, nullptr) << "recorded again";

        // Without the command bit nothing is made, and what was recorded goes.
        scene.world->worldFlags &= ~kWorldRendersThroughCommands;
        q->Notify(scene.world.get(), 9);
        EXPECT_EQ(q->stateBlock2D, nullptr);
        EXPECT_EQ(q->matrixRecord, nullptr);
        EXPECT_EQ(q->commandBuffer, nullptr);

        // An overlay that goes takes its draw data out of the node's render item.
        q->Deactivate();
        scene.quads.clear();
        q->node->RemoveBehaviour(q, 0, 1);
        EXPECT_EQ(item->GetExtraBlock(), nullptr);
    });
}

// Two quads drawn through their render items: the recorded items in order, the vertices in the
// slot, the matrix record mapping set units to clip space, then the played frame against the
// immediate path's drawing of the same set on the same back buffer.
TEST_F(OverlayCommandPath, RecordedQuadsDrawWhereAndAsTheImmediatePathDrawsThem)
{
    OnDevice([&](bdMaterial* material) {
        CommandScene scene(material);
        // Centred 16 x 8 at (-16, 8): pixels x -24..-8, y 4..12, full red.
        BehaviourTextureOverlay* red = scene.Quad(-16, 8, 16, 8, 4, kCommandRed, 127);
        // Pivot 0 at (8, -8): hangs 8 x 8 below and right, x 8..16, y -16..-8; half green.
        BehaviourTextureOverlay* green = scene.Quad(8, -8, 8, 8, 0, kCommandGreen, 64);
        scene.Ready();

        LockSharedGeometry();
        ContainerSlot& slot = ContainerBuffers::Slot(kOverlayTextureSlot);
        ASSERT_NE(slot.locked[0], nullptr);
        slot.used = 0;
        render_test::TargetSetOf set({bdGetBackBufferTarget()});
        Context().SetTargetsAndClear(&set.set, kClearColourBits | kClearDepthBit, 0xFF000000, 1.0f, 0, nullptr);
        ASSERT_EQ(Draw(red, &Context(), 0), 1u);
        // The second through the interface the bucket renderer holds.
        RenderDrawArguments arguments;
        arguments.context = &Context();
        arguments.drawList = 0;
        static_cast<RenderDrawInterface*>(green->node->RenderItem()->GetExtraBlock())->Draw(arguments);
        EXPECT_EQ(slot.used, 8u);

        const std::vector<const RenderCommand*> items = Items();
        ASSERT_EQ(items.size(), 10u);
        for (int k = 0; k < 2; ++k) {
            BehaviourTextureOverlay* q = k == 0 ? red : green;
            const RenderCommand* const* at = items.data() + 5 * k;
            ASSERT_EQ(RecordOpcode(at[0]), RenderCmd_SetStreams) << k;
            EXPECT_EQ(RecordPtr(at[0], RecordLayout::StreamsBuffer(render_test::P, 0)),
                      static_cast<const void*>(slot.streams[0]));
            EXPECT_EQ(at[1], q->stateBlock2D) << k;
            const TextureStatesView v(at[1]);
            EXPECT_EQ(RecordPtr(at[1], v.words), static_cast<const void*>(q->texture->GetTexture() != nullptr
                                                                              ? static_cast<bdTexture*>(q->texture->GetTexture())->current
                                                                              : nullptr))
                << "the handle's texture bound on stage 0";
            EXPECT_EQ(at[2], q->GetCompiledMaterial(0, false)) << k;
            ASSERT_EQ(RecordOpcode(at[3]), RenderCmd_Draw) << k;
            EXPECT_EQ(RecordU8(at[3], 1), uint32_t(D3DPT_TRIANGLESTRIP));
            EXPECT_EQ(RecordU16(at[3], 2), 2u) << "two triangles";
            EXPECT_EQ(RecordU32(at[3], 4), 4u * uint32_t(k)) << "from the quad's first vertex";
            EXPECT_EQ(at[4], q->matrixRecord) << k;
        }

        // The red quad: corners top-left, top-right, bottom-left, bottom-right about its pivot.
        const float corners[4][2] = {{-8, 4}, {8, 4}, {-8, -4}, {8, -4}};
        const float uvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (uint32_t i = 0; i < 4; ++i) {
            const SlotVertex v = VertexAt(i);
            EXPECT_FLOAT_EQ(v.x, corners[i][0]) << i;
            EXPECT_FLOAT_EQ(v.y, corners[i][1]) << i;
            EXPECT_EQ(v.z, 0.0f) << i;
            EXPECT_EQ(v.nz, 0.0f) << "no normal without the flag";
            EXPECT_EQ(v.colour, 0xFFFFFFFFu) << i;
            EXPECT_EQ(v.u, uvs[i][0]) << i;
            EXPECT_EQ(v.v, uvs[i][1]) << i;
        }
        // Pivot 0: from the position right and down; the colour 64 packs to 128.
        EXPECT_FLOAT_EQ(VertexAt(4).x, 0.0f);
        EXPECT_FLOAT_EQ(VertexAt(4).y, 0.0f);
        EXPECT_FLOAT_EQ(VertexAt(7).x, 8.0f);
        EXPECT_FLOAT_EQ(VertexAt(7).y, -8.0f);
        EXPECT_EQ(VertexAt(4).colour, 0xFF808080u);

        // Set units to clip space over half the 64-pixel viewport, stored transposed: the red
        // quad's x axis 1/32 and its translation (-16, 8) / 32 in the last column.
        Matrix44 record;
        std::memcpy(&record, RecordBytes(red->matrixRecord) + RecordU8(red->matrixRecord, 2), sizeof record);
        EXPECT_FLOAT_EQ(record.m[0][0], 1.0f / 32.0f);
        EXPECT_FLOAT_EQ(record.m[1][1], 1.0f / 32.0f);
        EXPECT_FLOAT_EQ(record.m[2][2], 1.0f);
        EXPECT_FLOAT_EQ(record.m[0][3], -0.5f);
        EXPECT_FLOAT_EQ(record.m[1][3], 0.25f);
        EXPECT_FLOAT_EQ(record.m[3][3], 1.0f);

        UnlockSharedGeometry();
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        view->Render();
        device->EndScene();
        Context().SetTargetsAndClear(nullptr, 0, 0, 1.0f, 0, nullptr);
        const test_support::BackBufferPixels recorded = test_support::ReadBackBuffer();
        ASSERT_EQ(recorded.width, kSide);

        struct Probe {
            const char* what;
            float x, y;
            uint32_t expected;
        };
        const Probe probes[] = {
            {"red quad", -16, 8, kCommandRed},
            {"red quad's left edge", -23, 8, kCommandRed},
            {"left of the red quad", -26, 8, kCommandBlack},
            {"above the red quad", -16, 14, kCommandBlack},
            {"half green below and right of its position", 12, -12, 0x008000},
            {"not above its position", 12, -4, kCommandBlack},
            {"the clear colour elsewhere", 20, 20, kCommandBlack},
        };
        for (const Probe& probe : probes)
            EXPECT_TRUE(PixelNear(CommandPixel(recorded, probe.x, probe.y), probe.expected)) << probe.what;

        // The immediate path's drawing of the same set.
        LockSharedGeometry();
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        scene.world->DrawOverlaySets();
        bdEndFrame();
        const test_support::BackBufferPixels immediate = test_support::ReadBackBuffer();
        ASSERT_EQ(immediate.pixels.size(), recorded.pixels.size());
        int differ = 0;
        for (int y = 1; y < kSide - 1; ++y)
            for (int x = 1; x < kSide - 1; ++x)
                if (!PixelNear(recorded.At(x, y) & 0xFFFFFF, immediate.At(x, y) & 0xFFFFFF) && ++differ <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") recorded " << std::hex << recorded.At(x, y)
                                  << ", immediate " << immediate.At(x, y);
        EXPECT_EQ(differ, 0);
    });
}

// A 3-D overlay takes the block of stage 2, vertices at depth 1 with the normal its flag asks,
// and its own matrix, unscaled, transposed into the record.
TEST_F(OverlayCommandPath, AThreeDOverlayUsesItsBlockDepthNormalAndOwnMatrix)
{
    OnDevice([&](bdMaterial* material) {
        CommandScene scene(material);
        BehaviourTextureOverlay* q = scene.Quad(3, 4, 2, 2, 4, kCommandRed, 127);
        q->materials3D[0] = q->materials2D[0];
        q->materials3D[0].handle->AddRef();
        q->materialCount3D = 1;
        q->spaceMode = korvex::overlay::kOverlaySpaceWorld;
        q->normalFlag = 1;
        q->matrix = kMatrixIdentity;
        q->matrix.m[3][0] = 3.0f;
        q->matrix.m[3][1] = 4.0f;
        q->matrix.m[3][2] = 5.0f;

        LockSharedGeometry();
        ContainerSlot& slot = ContainerBuffers::Slot(kOverlayTextureSlot);
        ASSERT_NE(slot.locked[0], nullptr);
        slot.used = 0;
        ASSERT_EQ(Draw(q, &Context(), 0), 1u);
        const std::vector<const RenderCommand*> items = Items();
        ASSERT_EQ(items.size(), 5u);
        EXPECT_EQ(items[1], q->stateBlock3D);
        EXPECT_EQ(items[2], q->GetCompiledMaterial(0, true));
        EXPECT_NE(items[2], nullptr);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(VertexAt(i).z, 1.0f) << i;
            EXPECT_EQ(VertexAt(i).nz, -1.0f) << i;
        }
        Matrix44 record;
        std::memcpy(&record, RecordBytes(q->matrixRecord) + RecordU8(q->matrixRecord, 2), sizeof record);
        EXPECT_EQ(record.m[0][0], 1.0f);
        EXPECT_EQ(record.m[0][3], 3.0f);
        EXPECT_EQ(record.m[1][3], 4.0f);
        EXPECT_EQ(record.m[2][3], 5.0f);
        UnlockSharedGeometry();
    });
}

// What leaves the frame as it was: no compiled material for the pass, a slot with fewer than
// four vertices free, a slot with none. A slot with exactly four free takes the quad.
struct CommandRoomCase {
    const char* name;
    uint16_t pass;
    uint32_t freeVertices;
    uint32_t result;
};
void PrintTo(const CommandRoomCase& c, std::ostream* out)
{
    *out << c.name;
}
class OverlayCommandRoom : public OverlayCommandPath, public ::testing::WithParamInterface<CommandRoomCase> {};

TEST_P(OverlayCommandRoom, WithoutMaterialOrRoomNothingIsWrittenOrAdded)
{
    const CommandRoomCase& c = GetParam();
    OnDevice([&](bdMaterial* material) {
        CommandScene scene(material);
        BehaviourTextureOverlay* q = scene.Quad(0, 0, 8, 8, 4, kCommandRed, 127);
        scene.Ready();
        LockSharedGeometry();
        ContainerSlot& slot = ContainerBuffers::Slot(kOverlayTextureSlot);
        ASSERT_NE(slot.locked[0], nullptr);
        const uint32_t start = slot.created - c.freeVertices;
        slot.used = start;
        // The vertices past the used ones, as they were.
        const size_t tail = size_t(c.freeVertices) * sizeof(SlotVertex);
        std::vector<uint8_t> marked(tail, 0xA5);
        std::memcpy(slot.locked[0] + size_t(start) * sizeof(SlotVertex), marked.data(), tail);
        const uint8_t* cursor = Context().frameCursor;

        EXPECT_EQ(Draw(q, &Context(), c.pass), c.result);
        if (c.result == 0) {
            EXPECT_EQ(slot.used, start);
            EXPECT_EQ(Context().writePosition, 0u) << "no item";
            EXPECT_EQ(Context().frameCursor, cursor) << "no frame record";
            EXPECT_EQ(std::memcmp(slot.locked[0] + size_t(start) * sizeof(SlotVertex), marked.data(), tail), 0);
        } else {
            EXPECT_EQ(slot.used, slot.created);
            EXPECT_EQ(Items().size(), 5u);
        }
        slot.used = 0;
        UnlockSharedGeometry();
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, OverlayCommandRoom,
                         ::testing::Values(CommandRoomCase{"NoMaterialForPassOne", 1, 100, 0},
                                           CommandRoomCase{"NoSlotBeyondTheThird", 3, 100, 0},
                                           CommandRoomCase{"ThreeVerticesFree", 0, 3, 0},
                                           CommandRoomCase{"SlotFull", 0, 0, 0},
                                           CommandRoomCase{"ExactlyFourFree", 0, 4, 1}),
                         test_support::CaseNameFrom(&CommandRoomCase::name));

// The compiled form is made once and held once; slots without a name, past the count or with a
// handle that has not bound give none; deactivation gives the compiled form back.
TEST_F(OverlayCommandPath, CompiledMaterialsAreCompiledOnceAndGivenBackAtDeactivation)
{
    OnDevice([&](bdMaterial* material) {
        CommandScene scene(material);
        BehaviourTextureOverlay* q = scene.Quad(0, 0, 8, 8, 4, kCommandRed, 127);
        RenderCommand* compiled = q->GetCompiledMaterial(0, false);
        ASSERT_NE(compiled, nullptr);
        EXPECT_EQ(CompiledMaterial::Source(compiled), material);
        EXPECT_EQ(q->GetCompiledMaterial(0, false), compiled);
        EXPECT_EQ(CompiledMaterial::References(compiled), 1u) << "one reference for every use";
        EXPECT_EQ(q->GetCompiledMaterial(0, true), nullptr) << "no 3-D slot";
        EXPECT_EQ(q->GetCompiledMaterial(-1, false), nullptr);
        EXPECT_EQ(q->GetCompiledMaterial(3, false), nullptr);

        // A second slot with a name whose handle waits for its package.
        auto* waiting = new CQMaterialResource(0, HashName("overlay command waiting"));
        waiting->AddRef();
        q->materials2D[1] = {HashName("overlay command waiting"), waiting, 0};
        q->materialCount2D = 2;
        EXPECT_EQ(q->GetCompiledMaterial(1, false), nullptr);
        // A nameless slot.
        q->materials2D[2] = {0, nullptr, 0};
        q->materialCount2D = 3;
        EXPECT_EQ(q->GetCompiledMaterial(2, false), nullptr);

        q->Deactivate();
        EXPECT_EQ(material->compiled, nullptr) << "the last reference went";
        EXPECT_EQ(q->compiledMaterials[korvex::overlay::kOverlayMaterialSlots], nullptr);
        EXPECT_EQ(q->materials2D[0].handle, nullptr);
    });
}

// A texture overlay holding a material draws its quad through the material's pass, which is
// handed the texture handle's layers as the caller's texture: half red where the fixed drawing
// would give full red, and never the white a missing caller texture shows.
TEST_F(OverlayCommandPath, AHeldMaterialDrawsTheImmediateQuadWithTheHandlesTextureAsPassValue)
{
    OnDevice([&](bdMaterial* material) {
        test_support::DisplayPackages packages;
        bdMaterial* half = HalfCallerTextureMaterial(packages);
        ASSERT_NE(half, nullptr);
        CommandScene scene(material);
        // Centred 16 x 16 at (-16, 0) with the material; the plain one at (16, 0) without.
        BehaviourTextureOverlay* held = scene.Quad(-16, 0, 16, 16, 4, kCommandRed, 127);
        scene.Quad(16, 0, 16, 16, 4, kCommandRed, 127);
        auto* handle = new CQMaterialResource(0, HashName("overlay half material"));
        handle->data = half;
        handle->AddRef();
        held->material = handle;
        held->ResizePassValues();
        ASSERT_EQ(held->passValueCount, 1) << "one layer: the handle's texture";
        scene.Ready();

        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        scene.world->DrawOverlaySets();
        bdEndFrame();
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_EQ(p.width, kSide);
        EXPECT_TRUE(PixelNear(CommandPixel(p, -16, 0), 0x800000)) << "through the material, its texture given";
        EXPECT_TRUE(PixelNear(CommandPixel(p, 16, 0), kCommandRed)) << "the plain quad after it";
        EXPECT_TRUE(PixelNear(CommandPixel(p, 0, 20), kCommandBlack));
        EXPECT_EQ(held->passValues[0], reinterpret_cast<uintptr_t>(held->texture->GetTexture()));
    });
}

// A frame of overlays after the first allocates nothing: the set's refresh with a tween
// running, its immediate drawing and the command path's recording of every quad.
TEST_F(OverlayCommandPath, AFrameOfRefreshAndDrawAllocatesNothing)
{
    OnDevice([&](bdMaterial* material) {
        CommandScene scene(material);
        BehaviourTextureOverlay* moving = scene.Quad(-16, 8, 16, 8, 4, kCommandRed, 127);
        scene.Quad(8, -8, 8, 8, 0, kCommandGreen, 64);
        scene.Ready();
        moving->AlterPosition_X(-16.0f, 16.0f, 1.0f, 0.0f, 1, 1, 0);
        test_support::ScopedTimeDelta step(1.0f / 60.0f);
        LockSharedGeometry();
        auto frame = [&] {
            scene.set->OnSectorRefresh();
            scene.world->DrawOverlaySets();
            for (BehaviourTextureOverlay* q : scene.quads)
                EXPECT_EQ(Draw(q, &Context(), 0), 1u);
        };
        ASSERT_EQ(bdBeginFrame(), 1);
        frame();  // the first frame compiles the materials
        bdEndFrame();
        const float before = moving->channels.channel[kOverlayPositionX].value;
        ContainerBuffers::Slot(kOverlayTextureSlot).used = 0;
        Begin(8192, 2048);

        test_support::ScopedHeap heap(1 << 20, true);
        const uint32_t blocks = heap->blocksUsed;
        ASSERT_EQ(bdBeginFrame(), 1);
        {
            test_support::RedirectDefaultHeap redirect(heap.get());
            frame();
        }
        bdEndFrame();
        EXPECT_EQ(heap->blocksUsed, blocks) << "a frame allocates nothing";
        EXPECT_NE(moving->channels.channel[kOverlayPositionX].value, before) << "the tween ran in it";
        EXPECT_EQ(Items().size(), 10u) << "both quads recorded";
        // The overlay part is the base overlay's, whichever class asks.
        EXPECT_EQ(moving->GetOverlayPartSize(), uint32_t(sizeof(BehaviourOverlay)));
        ContainerBuffers::Slot(kOverlayTextureSlot).used = 0;
        UnlockSharedGeometry();
    });
}

} // namespace
