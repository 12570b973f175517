// Render-state blocks read from designer-data instances of the engine's block classes: where
// each value lies in the attribute block, the states a block sets and the ones it undoes, a
// node's override through the rendering behaviours' port, and the engine colour packing.

#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "platform/kernel/base/name_hash.h"
#include "engine/render/render_state_block.h"
#include "engine/render/rendering_behaviour_port.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_node.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

namespace {

using namespace test_support;

// The attribute block's layout: name hash and the value's offset from the mask.
struct BlockOffsetCase {
    const char* name;
    uint32_t hash;
    size_t offset;
};

constexpr BlockOffsetCase kBlockOffsets[] = {
    {"texture filter", 0x5bc6bf4a, 4}, {"texture wrap", 0x42d05e52, 8}, {"back-face cull", 0xdf0a4785, 12},
    {"z test", 0xf9fc1c26, 16},        {"blend mode", 0x40b32ea6, 20},  {"alpha test", 0x555432a6, 24},
    {"alpha reference", 0x0cdbf896, 28}, {"lighting", 0x922d1297, 32}, {"antialias", 0x55100719, 33},
    {"z write", 0xcc7208e3, 34},       {"frame write", 0x9e6f8540, 35}, {"alpha enable", 0x26127e9e, 36},
    {"fog", 0x621b2817, 37},           {"state 28", 0x66ed76ab, 38},    {"texture enable", 0xc771e7f7, 39},
    {"force clip", 0xd53f359c, 40},    {"z bias", 0x6944d664, 44},
};

class RenderStateBlockTest : public testing::Test {
protected:
    RenderStateBlockTest()
    {
        EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        bdResetRenderStates();
        savedView_ = bdView();
    }
    ~RenderStateBlockTest() override
    {
        bdResetRenderStates();
        bdResetTextureStageStates();
        bdView() = savedView_;
        ClearTypeModules();
    }
    template <class T>
    void Put(CQEntityClass* instance, uint32_t hash, T value)
    {
        PutCatalogueValue(instance, hash, value);
    }
    // A block of every value with its bits.
    CQEntityClass* FullBlock(const char* className, uint32_t mask)
    {
        CQEntityClass* b = NewRegisteredInstance(className);
        EXPECT_NE(b, nullptr);
        if (b == nullptr)
            return nullptr;
        Put<uint32_t>(b, kRenderStateEnableFlagsHash, mask);
        Put<int32_t>(b, 0x5bc6bf4a, 2);   // filter
        Put<int32_t>(b, 0x42d05e52, 1);   // wrap
        Put<int32_t>(b, 0xdf0a4785, 2);   // cull
        Put<int32_t>(b, 0xf9fc1c26, 6);   // z test
        Put<int32_t>(b, 0x40b32ea6, 7);   // blend mode
        Put<int32_t>(b, 0x555432a6, 4);   // alpha test
        Put<uint32_t>(b, 0x0cdbf896, 0x40);
        Put<uint8_t>(b, 0x922d1297, 1);   // lighting
        Put<uint8_t>(b, 0x55100719, 1);   // antialias
        Put<uint8_t>(b, 0xcc7208e3, 0);   // z write off
        Put<uint8_t>(b, 0x9e6f8540, 0);   // frame write off
        Put<uint8_t>(b, 0x26127e9e, 1);   // alpha enable
        Put<uint8_t>(b, 0x621b2817, 1);   // fog
        Put<uint8_t>(b, 0x66ed76ab, 1);   // state 28
        Put<uint8_t>(b, 0xc771e7f7, 1);   // texture enable
        Put<float>(b, 0x6944d664, 0.25f);  // z bias
        return b;
    }

    bdViewState savedView_;
};

TEST_F(RenderStateBlockTest, EveryBlockClassHoldsTheValuesAtTheirOffsetsAfterTheMask)
{
    for (const char* cls : {"BaseRenderStateBlock", "CustomRenderStateBlock", "PropRenderStateBlock",
                            "SkyboxRenderStateBlock", "SpriteBatchRenderStateBlock", "EffectRenderStateBlock",
                            "OverlayRenderStateBlock", "HaloEffectRenderStateBlock"}) {
        SCOPED_TRACE(cls);
        const uint32_t classHash = HashName(cls);
        for (const uint32_t width : {4u, 8u}) {
            const int32_t mask = EngineCatalogueFieldOffset(classHash, kRenderStateEnableFlagsHash, width);
            ASSERT_GE(mask, 0) << "width " << width;
            for (const BlockOffsetCase& c : kBlockOffsets)
                EXPECT_EQ(EngineCatalogueFieldOffset(classHash, c.hash, width) - mask, int32_t(c.offset))
                    << c.name << " at width " << width;
        }
    }
}

TEST_F(RenderStateBlockTest, AFullBlockSetsEachStateAndTheStageAndTheOffset)
{
    CQEntityClass* b = FullBlock("PropRenderStateBlock", 0xFFFF);
    ASSERT_NE(b, nullptr);
    const RenderStateBlock block = RenderStateBlock::Read(b);
    EXPECT_EQ(block.enableFlags, 0xFFFFu);
    block.Apply();
    struct Expect {
        int state, value, extra;
    };
    const Expect expected[] = {{kRsBlendMode, 7, 0}, {kRsAlphaBlend, 1, 0}, {kRsAlphaTest, 4, 0x40},
                               {kRsCached0, 1, 0},   {kRsCullMode, 2, 0},   {kRsFog, 1, 0},
                               {kRsColourWrite, 0, 0}, {kRsLighting, 1, 0}, {kRs2DObjectTransform, 1, 0},
                               {kRsDepthWrite, 0, 0}, {kRsDepthCompare, 6, 0}};
    for (const Expect& e : expected) {
        int extra = -1;
        EXPECT_EQ(bdGetRenderState(e.state, &extra), e.value) << "state " << e.state;
        EXPECT_EQ(extra, e.extra) << "state " << e.state;
    }
    EXPECT_FLOAT_EQ(bdGetProjectionOffset(), 0.25f);
    EXPECT_EQ(bdGetTextureStageState(0, 1, nullptr), 1) << "wrap";
    EXPECT_EQ(bdGetTextureStageState(0, 0, nullptr), 2) << "filter";
    b->Release();
}

struct RestoreCase {
    const char* name;
    uint32_t mask;
    // After Restore: cull, frame write, state 28, offset.
    int cull, frameWrite, state28;
    float offset;
    int depthWrite;
};

void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class RenderStateRestore : public RenderStateBlockTest, public testing::WithParamInterface<RestoreCase> {};

TEST_P(RenderStateRestore, OnlyCullFrameWriteObjectTransformAndOffsetAreUndone)
{
    const RestoreCase& c = GetParam();
    // What was set before the block, so a state the block leaves alone shows it.
    bdSetRenderState(kRsCullMode, 1, 0);
    bdSetRenderState(kRsColourWrite, 1, 0);
    bdSetRenderState(kRs2DObjectTransform, 0, 0);
    bdSetRenderState(kRsDepthWrite, 1, 0);
    bdSetProjectionOffset(0.0f);
    CQEntityClass* b = FullBlock("CustomRenderStateBlock", c.mask);
    ASSERT_NE(b, nullptr);
    const RenderStateBlock block = RenderStateBlock::Read(b);
    block.Apply();
    block.Restore();
    EXPECT_EQ(bdGetRenderState(kRsCullMode), c.cull);
    EXPECT_EQ(bdGetRenderState(kRsColourWrite), c.frameWrite);
    EXPECT_EQ(bdGetRenderState(kRs2DObjectTransform), c.state28);
    EXPECT_FLOAT_EQ(bdGetProjectionOffset(), c.offset);
    EXPECT_EQ(bdGetRenderState(kRsDepthWrite), c.depthWrite);
    b->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Masks, RenderStateRestore,
    testing::Values(RestoreCase{"CullAndDepthWrite", 0x4 | 0x100, 0, 1, 0, 0.0f, 0},
                    RestoreCase{"FrameWrite", 0x200, 1, 1, 0, 0.0f, 1},
                    RestoreCase{"ObjectTransform", 0x1000, 1, 1, 0, 0.0f, 1},
                    RestoreCase{"Offset", 0x8000, 1, 1, 0, 0.0f, 1},
                    RestoreCase{"NoBits", 0, 1, 1, 0, 0.0f, 1},
                    RestoreCase{"ForceClipAlone", 0x4000, 1, 1, 0, 0.0f, 1}),
    CaseNameFrom(&RestoreCase::name));

TEST_F(RenderStateBlockTest, ANodesBlockIsAppliedThroughThePortAndANodeWithoutOneAnswersItsFlag)
{
    RenderingBehaviourPort port;
    RenderBehaviourPort* previous = SetRenderBehaviourPort(&port);
    BehaviourFixture fixture(8);
    TestWorld world;
    CQSector* sector = world.MakeSector("Blocks", 1);
    CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
    NodeRenderItem* item = node->GetOrCreateRenderInfo();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(node->ApplyRenderStateOverride(), 0) << "no block, no flag";
    node->Flags() |= kNodeOwnRenderStates;
    EXPECT_EQ(node->ApplyRenderStateOverride(), 1) << "no block, the flag";

    CQEntityClass* empty = FullBlock("PropRenderStateBlock", 0);
    CQEntityClass* cull = FullBlock("PropRenderStateBlock", kBlockBackFaceCull);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(cull, nullptr);
    item->renderStateOverride = empty;
    EXPECT_EQ(node->ApplyRenderStateOverride(), 1);
    EXPECT_EQ(bdGetRenderState(kRsCullMode), 0) << "a block without bits changes nothing";
    item->renderStateOverride = cull;
    EXPECT_EQ(node->ApplyRenderStateOverride(), 1);
    EXPECT_EQ(bdGetRenderState(kRsCullMode), 2);
    item->renderStateOverride = nullptr;
    empty->Release();
    cull->Release();
    SetRenderBehaviourPort(previous);
}

struct PackCase {
    const char* name;
    int r, g, b, a;
    uint32_t packed;
};

void PrintTo(const PackCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineColourPacking : public testing::TestWithParam<PackCase> {};

TEST_P(EngineColourPacking, ChannelsBelow127DoubleAndTheRestSaturate)
{
    const PackCase& c = GetParam();
    uint32_t out = 0;
    EXPECT_EQ(PackEngineColour(&out, c.r, c.g, c.b, c.a), c.packed);
    EXPECT_EQ(out, c.packed);
}

INSTANTIATE_TEST_SUITE_P(Colours, EngineColourPacking,
                         testing::Values(PackCase{"FullRedHalfBlue", 127, 0, 64, 127, 0xFFFF0080u},
                                         PackCase{"AboveFull", 200, 126, 1, 0, 0x00FFFC02u},
                                         PackCase{"Zero", 0, 0, 0, 0, 0u}),
                         CaseNameFrom(&PackCase::name));

// Blocks from files, damaged: whatever their bytes, applying and restoring them never leaves a
// projection offset that is not finite, and the display keeps only values it knows.
TEST_F(RenderStateBlockTest, DamagedBlocksApplyWithoutLeavingANonFiniteOffset)
{
    CQEntityClass* b = FullBlock("CustomRenderStateBlock", 0xFFFF);
    ASSERT_NE(b, nullptr);
    const uint32_t classHash = b->typeHash;
    const int32_t maskAt = EngineCatalogueFieldOffset(classHash, kRenderStateEnableFlagsHash, uint32_t(sizeof(void*)));
    ASSERT_GE(maskAt, 0);
    uint8_t* block = b->Attributes() + maskAt;
    uint32_t seed = 0xb10c139u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    constexpr int kDamagedBlocks = 300;
    constexpr size_t kBlockBytes = 48;
    for (int round = 0; round < kDamagedBlocks; ++round) {
        for (int f = 0; f < 4; ++f)
            block[next() % kBlockBytes] = uint8_t(next());
        const RenderStateBlock values = RenderStateBlock::Read(b);
        values.Apply();
        EXPECT_TRUE(std::isfinite(bdGetProjectionOffset())) << "round " << round;
        values.Restore();
        EXPECT_LT(bdGetRenderState(kRsCullMode), 3) << "round " << round;
        EXPECT_LT(bdGetRenderState(kRsDepthCompare), 8) << "round " << round;
    }
    b->Release();
}

} // namespace
