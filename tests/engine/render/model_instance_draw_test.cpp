// The model instances' material end: nothing while drawing is suppressed, the instance's end
// list applied (answering 1, no push left behind) when it carries one, else the material end's
// own answer; installed as the display's instance end, it is how both batch loops (the actor
// library's and the display's) end a material begun with an instance, so on Wine's device the
// end list reaches the draw that follows, while the lists around the instance's passes are
// undone when each pass ends. However often an instance is drawn, no state's stack grows.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/materials/material.h"
#include "display/materials/material_batch.h"
#include "display/materials/material_instance.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_draw.h"
#include "engine/animation/actor_mesh_draw.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/render/material_fixture.h"
#include "engine/render/render_state_block.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/byte_order.h"
#include "support/display_session.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int kEndTestState = kRsDepthWrite;

class ModelInstanceEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        flags_ = bdDisplay().flags;
        depth_ = bdGetRenderStateDepth(kEndTestState);
        before_ = bdGetRenderState(kEndTestState);
        installed_ = bdSetMaterialInstanceEnd(nullptr);
    }
    void TearDown() override
    {
        bdSetMaterialInstanceEnd(installed_);
        while (bdGetRenderStateDepth(kEndTestState) > depth_)
            bdPopRenderState(kEndTestState);
        bdSetRenderState(kEndTestState, before_, 0);
        bdDisplay().flags = flags_;
    }
    uint32_t flags_ = 0;
    int depth_ = 0;
    int before_ = 0;
    bdMaterialInstanceEnd installed_ = nullptr;
};

TEST_F(ModelInstanceEnd, AStateListIsAppliedUnlessDrawingIsSuppressed)
{
    const int other = before_ != 0 ? 0 : 1;
    const bdRenderStateListEntry states[1] = {{kEndTestState, other, 0}};
    bdMaterialInstance withStates{};
    withStates.endStates = {states, 1};

    bdDisplay().flags |= kDisplayFlagNoRendering;
    EXPECT_EQ(DrawModelInstance(&withStates, 0), 0);
    EXPECT_EQ(bdGetRenderState(kEndTestState), before_) << "suppressed: nothing pushed";
    EXPECT_EQ(bdGetRenderStateDepth(kEndTestState), depth_);

    bdDisplay().flags &= ~kDisplayFlagNoRendering;
    constexpr int kDraws = 100;
    for (int i = 0; i < kDraws; ++i)
        EXPECT_EQ(DrawModelInstance(&withStates, 0), 1);
    EXPECT_EQ(bdGetRenderState(kEndTestState), other);
    EXPECT_EQ(bdGetRenderStateDepth(kEndTestState), depth_) << "applied at each end, never a level deeper";

    // An enclosing push gets its own value back: the end list left nothing on the stack.
    ASSERT_GE(bdPushRenderState(kEndTestState, before_, 0), 0);
    EXPECT_EQ(DrawModelInstance(&withStates, 0), 1);
    EXPECT_EQ(bdGetRenderState(kEndTestState), other);
    bdPopRenderState(kEndTestState);
    EXPECT_EQ(bdGetRenderState(kEndTestState), other) << "the value from before the enclosing push";
    EXPECT_EQ(bdGetRenderStateDepth(kEndTestState), depth_);

    // Without a list the material end answers: no material, nothing ended.
    bdMaterialInstance plain{};
    EXPECT_EQ(DrawModelInstance(&plain, 0), 0);
    EXPECT_EQ(bdGetRenderStateDepth(kEndTestState), depth_);
    EXPECT_EQ(DrawModelInstance(nullptr, 0), 0);
}

int g_endCallbacks = 0;
int CountingEnd(bdMaterial*, int, void*, uintptr_t)
{
    ++g_endCallbacks;
    return 1;
}

// Ending an instance through the display: with the model instances' end installed the
// material's own end callback is not run, with the display's own it runs; either way the list
// is set, a level no deeper.
struct InstanceEndCase {
    const char* name;
    bdMaterialInstanceEnd end;
    int callbacks;
};

TEST_F(ModelInstanceEnd, TheDisplayEndsAnInstanceThroughTheEndInstalled)
{
    bdDisplay().flags &= ~kDisplayFlagNoRendering;
    const InstanceEndCase cases[] = {
        {"ModelInstancesEnd", &DrawModelInstance, 0},
        {"DisplaysOwnEnd", nullptr, 1},
    };
    for (const InstanceEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        bdSetRenderState(kEndTestState, before_, 0);
        const int other = before_ != 0 ? 0 : 1;
        const bdRenderStateListEntry states[1] = {{kEndTestState, other, 0}};
        bdMaterial material{};
        material.endCallback = &CountingEnd;
        bdMaterialInstance instance{};
        instance.material = &material;
        instance.endStates = {states, 1};
        g_endCallbacks = 0;
        bdSetMaterialInstanceEnd(c.end);
        const int depth = bdGetRenderStateDepth(kEndTestState);
        EXPECT_EQ(bdEndMaterialInstance(&instance, 0), 1);
        EXPECT_EQ(g_endCallbacks, c.callbacks);
        EXPECT_EQ(bdGetRenderState(kEndTestState), other) << "the end list applied";
        EXPECT_EQ(bdGetRenderStateDepth(kEndTestState), depth);
    }
}

// On the device: a material begun with an instance that carries one list culling clockwise
// triangles, drawn many times by one of the two batch loops; then two plain quads, the left
// wound clockwise on the screen, the right the other way. With the end list the left one is
// culled; with the list before or after the pass's states (undone when the pass ends) or
// none, both show. The cull state's stack is as deep as before every time.
constexpr int kMiWindow = 64;
constexpr DWORD kMiRed = 0xFFFF0000u;

struct MiVertex {
    float x, y, z, rhw;
    DWORD colour;
};

// One group of one batch under the material, its bones sent once by the data.
struct MiActorPart {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kSkinBatchSize, 0);
    ActorMeshGroup group{};
    ActorMeshPart part{};
    ActorData data{};
    Actor actor{};

    explicit MiActorPart(bdMaterial* material)
    {
        bytes[0] = uint8_t(D3DPT_TRIANGLELIST);
        bkWriteU16(bytes.data(), 2, 3);
        bkWriteU16(bytes.data(), 6, 1);
        group.batchCount = 1;
        group.batches = bytes.data();
        group.material = material;
        part.skinned = 1;
        part.groupCount = 1;
        part.groups = &group;
        part.batches = bytes.data();
        part.batchCount = 1;
        data.flags = kDrawDataBonesOnce | kActorDataSoftSkin;
        actor.data = &data;
    }
};

enum class MiLoop { ActorMaterialGroups, DisplayBatches };
enum class MiList { None, First, Second, End };

struct MiCase {
    const char* name;
    MiLoop loop;
    MiList list;
    bool leftShows;
};

constexpr int kMiDraws = 40;

void MiDrawQuads(IDirect3DDevice9* device)
{
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    const float h = float(kMiWindow);
    const float w = h / 2.0f;
    // Left: (0,0), (w,0), (0,h) turns clockwise on the screen (y down); right: mirrored order.
    const MiVertex left[4] = {{0, 0, 0.5f, 1, kMiRed}, {w - 1, 0, 0.5f, 1, kMiRed}, {0, h, 0.5f, 1, kMiRed},
                              {w - 1, h, 0.5f, 1, kMiRed}};
    const MiVertex right[4] = {{w + 1, 0, 0.5f, 1, kMiRed}, {w + 1, h, 0.5f, 1, kMiRed}, {h, 0, 0.5f, 1, kMiRed},
                               {h, h, 0.5f, 1, kMiRed}};
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, left, sizeof left[0]), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, right, sizeof right[0]), D3D_OK);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

TEST(ModelInstanceEndOnDevice, AnInstancesEndListReachesTheDrawThatFollowsEitherBatchLoop)
{
    const MiCase cases[] = {
        {"ActorLoopWithEndList", MiLoop::ActorMaterialGroups, MiList::End, false},
        {"ActorLoopWithout", MiLoop::ActorMaterialGroups, MiList::None, true},
        {"ActorLoopWithFirstList", MiLoop::ActorMaterialGroups, MiList::First, true},
        {"ActorLoopWithSecondList", MiLoop::ActorMaterialGroups, MiList::Second, true},
        {"DisplayBatchesWithEndList", MiLoop::DisplayBatches, MiList::End, false},
        {"DisplayBatchesWithout", MiLoop::DisplayBatches, MiList::None, true},
        {"DisplayBatchesWithFirstList", MiLoop::DisplayBatches, MiList::First, true},
        {"DisplayBatchesWithSecondList", MiLoop::DisplayBatches, MiList::Second, true},
    };
    material_fixture::WithShaders([&](const material_fixture::Shaders& s) {
        const bdMaterialInstanceEnd before = bdSetMaterialInstanceEnd(&DrawModelInstance);
        material_fixture::MaterialFixture fixture(material_fixture::Techniques{{{s.plainVertex, s.pixel}}});
        bdMaterial* material = &fixture.material;
        ASSERT_NE(material->techniques, nullptr);
        bdMaterialInstanceList* list = bdCreateMaterialInstanceList(&material, 1, nullptr);
        ASSERT_NE(list, nullptr);
        bdMaterialInstance* instance = list->instances[0];
        const bdRenderStateListEntry cullClockwise[1] = {{kRsCullMode, 2, 0}};
        IDirect3DDevice9* device = bdGetDevice();
        for (const MiCase& c : cases) {
            SCOPED_TRACE(c.name);
            const bdInstanceStateList culling{cullClockwise, 1};
            const bdInstanceStateList none{nullptr, 0};
            instance->firstStates = c.list == MiList::First ? culling : none;
            instance->secondStates = c.list == MiList::Second ? culling : none;
            instance->endStates = c.list == MiList::End ? culling : none;
            bdSetRenderState(kRsCullMode, 0, 0);
            bdSetRenderState(kRsAlphaBlend, 0, 0);
            bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
            const int depth = bdGetRenderStateDepth(kRsCullMode);
            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
            ASSERT_EQ(bdBeginFrame(), 1);
            int deepest = depth;
            for (int draw = 0; draw < kMiDraws; ++draw) {
                bdSetRenderState(kRsCullMode, 0, 0);
                if (c.loop == MiLoop::ActorMaterialGroups) {
                    MiActorPart part(material);
                    ActorDrawRequest request = kDefaultDrawRequest;
                    request.overrideBlock = list;
                    bDrawActorMaterialGroups(&part.actor, &part.part, 0, 1, 0, &request);
                } else {
                    const bdMaterialValue value{};
                    const bdBatchItem item = {1, 1, material, &value};
                    const bdBatchItem* items[1] = {&item};
                    const bdBatchDrawCall call = {D3DPT_TRIANGLELIST, 0, 3, 0, 1};
                    const bdBatchInstanceContext context = {list, nullptr, nullptr};
                    bdResetBatchState();
                    bdDrawMaterialBatches(nullptr, 1, items, &call, 0, 0, nullptr, 0, &context);
                }
                deepest = std::max(deepest, bdGetRenderStateDepth(kRsCullMode));
            }
            EXPECT_EQ(deepest, depth) << "no draw left a push behind";
            MiDrawQuads(device);
            bdEndFrame();
            const test_support::BackBufferPixels pixels = test_support::ReadBackBuffer();
            ASSERT_FALSE(pixels.pixels.empty());
            const uint32_t leftPixel = pixels.At(kMiWindow / 4, kMiWindow / 2);
            const uint32_t rightPixel = pixels.At(3 * kMiWindow / 4, kMiWindow / 2);
            EXPECT_TRUE(test_support::PixelNear(rightPixel, kMiRed)) << std::hex << rightPixel;
            EXPECT_TRUE(test_support::PixelNear(leftPixel, c.leftShows ? kMiRed : 0xFF000000u))
                << std::hex << leftPixel;
            while (bdGetRenderStateDepth(kRsCullMode) > depth)
                bdPopRenderState(kRsCullMode);
        }
        instance->firstStates = {nullptr, 0};
        instance->secondStates = {nullptr, 0};
        instance->endStates = {nullptr, 0};
        bdSetRenderState(kRsCullMode, 0, 0);
        bdDeleteMaterialInstanceList(list);
        bdSetMaterialInstanceEnd(before);
    });
}

} // namespace
