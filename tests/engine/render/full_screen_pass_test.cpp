// Full-screen pass chains without a device: target sets copied from a description or the
// display's set, input textures chosen by descriptor flags and selector, passes compiled from
// nodes without materials (targets, viewport, shared count), the items a chain records per
// pass with the resolve between passes, the action list run with the pass's context, and the
// viewport manager sizing the viewport records.

#include "render_fixture.h"

#include "display/device/display.h"
#include "display/materials/material.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_state_names.h"
#include "engine/features/engine_feature_fixture.h"
#include "engine/features/feature_fixture.h"
#include "engine/features/rendering/render_features.h"
#include "engine/render/compiled_material.h"
#include "display/postprocess/pipeline.h"
#include "engine/render/full_screen_pass.h"
#include "engine/render/post_process_source.h"
#include "engine/render/record_layout_shorthand.h"
#include "engine/render/render_buffer.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/viewport_manager.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/material_packages.h"
#include "support/message_capture.h"
#include "support/shader_calls.h"
#include "support/target_readback.h"

#include <gtest/gtest.h>

using test_support::AssembledShader;
using test_support::ReadRenderTarget;

#include <cstring>
#include <memory>
#include <string>
#include <ostream>
#include <vector>

namespace {

using korvex::engine::render::ViewportLayout;
using korvex::engine::render::ViewportManager;
using render_test::P;

// The display's target set for one test, put back afterwards.
class ScopedDisplaySet {
public:
    explicit ScopedDisplaySet(RenderTargetSet* set) : saved_(GetDisplayTargetSet()) { SetDisplayTargetSet(set); }
    ~ScopedDisplaySet() { SetDisplayTargetSet(saved_); }

private:
    RenderTargetSet* saved_;
};

struct SetCase {
    const char* name;
    uint32_t flags;
    uint32_t count;
    bool displaySet;  // the display publishes a set of three
    uint32_t expected;  // targets in the built set; 0: none
    bool fromDisplay;
    bool message;
};
void PrintTo(const SetCase& c, std::ostream* out)
{
    *out << c.name;
}
class TargetSets : public ::testing::TestWithParam<SetCase> {};

TEST_P(TargetSets, CopyTheDescriptionOrTheDisplaysSetIntoOneBlock)
{
    const SetCase& c = GetParam();
    test_support::EnsureMemorySystem();
    render_test::FakeTarget a(32, 16, 1, false, false, 0, 1), b(32, 16, 1, false, false, 0, 2),
        d(64, 64, 1, false, false, 0, 3);
    std::vector<bdRenderTarget*> own(300, &a.target);
    own[1] = &b.target;
    render_test::TargetSetOf display({&d.target, &a.target, &b.target});
    ScopedDisplaySet scoped(c.displaySet ? &display.set : nullptr);
    const PostProcessTargets description{c.flags, c.count, own.data()};
    test_support::MessageCapture messages;
    RenderTargetSet* set = BuildTargetSet(&description, nullptr);
    EXPECT_EQ(messages.CountStartingWith("BuildTargetSet:"), c.message ? 1 : 0);
    if (c.expected == 0) {
        EXPECT_EQ(set, nullptr);
        return;
    }
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count, c.expected);
    EXPECT_EQ(set->current, 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(set->targets), reinterpret_cast<uint8_t*>(set) + RecordLayout::TargetSetSize(P))
        << "the entries follow the set";
    for (uint32_t i = 0; i < c.expected; ++i)
        EXPECT_EQ(set->targets[i], c.fromDisplay ? display.targets[i] : own[i]) << i;
    EXPECT_NE(set->targets, display.set.targets) << "a copy, not the display's array";
    bkFree(set, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, TargetSets,
    ::testing::Values(SetCase{"OwnTwo", 0, 2, true, 2, false, false},
                      SetCase{"OwnOne", 0x1, 1, false, 1, false, false},
                      SetCase{"DisplaysSet", kPostTargetsDisplay, 2, true, 3, true, false},
                      SetCase{"DisplaysSetWithoutOne", kPostTargetsDisplay, 2, false, 0, false, false},
                      SetCase{"CountZero", 0, 0, true, 0, false, false},
                      SetCase{"MostASetHolds", 0, 255, false, 255, false, false},
                      SetCase{"CountPastTheSetsWidth", 0, 256, false, 0, false, true}),
    test_support::CaseNameFrom(&SetCase::name));

struct InputCase {
    const char* name;
    uint32_t flags;
    uint8_t selector;
    bool firstTarget, secondTarget, alias;
    char expected;  // 'o' own texture, '1' first target's, '2' second's, 'l' linked record's, 0 none
};
void PrintTo(const InputCase& c, std::ostream* out)
{
    *out << c.name;
}
class InputTextures : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputTextures, FollowTheDescriptorFlagsAndSelector)
{
    const InputCase& c = GetParam();
    bdTexture own{}, first{}, second{}, linked{};
    bdRenderTarget targetA{}, targetB{}, link{};
    targetA.textures[0] = &first;
    targetB.textures[0] = &second;
    link.textures[0] = &linked;
    targetA.alias = c.alias ? &link : nullptr;
    targetB.alias = c.alias ? &link : nullptr;
    PostProcessDescriptionNode node{};
    node.inputCount = 2;
    node.inputs[1] = PostProcessInput{c.flags, &own, {c.firstTarget ? &targetA : nullptr, c.secondTarget ? &targetB : nullptr}};
    node.selectors[1] = c.selector;
    const bdTexture* expected = nullptr;
    switch (c.expected) {
    case 'o': expected = &own; break;
    case '1': expected = &first; break;
    case '2': expected = &second; break;
    case 'l': expected = &linked; break;
    default: break;
    }
    EXPECT_EQ(FullScreenPass::GetInputTexture(&node, 1), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, InputTextures,
    ::testing::Values(InputCase{"NoneWinsOverOwn", kPostInputNone | kPostInputOwnTexture, 0, true, true, false, 0},
                      InputCase{"OwnTexture", kPostInputOwnTexture, 0, true, false, false, 'o'},
                      InputCase{"OwnWinsOverTarget", kPostInputOwnTexture | kPostInputTarget, 0, true, false, false, 'o'},
                      InputCase{"FirstTarget", kPostInputTarget, 0, true, true, false, '1'},
                      InputCase{"AlternativeFlag", kPostInputTargetAlternative, 0x7F, true, false, false, '1'},
                      InputCase{"SecondWhenFirstIsNull", kPostInputTarget, 0, false, true, false, '2'},
                      InputCase{"NoTargetAtAll", kPostInputTarget, 0, false, false, false, 0},
                      InputCase{"LinkedRecord", kPostInputTarget, 0x80, true, false, true, 'l'},
                      InputCase{"LinkedRecordMissing", kPostInputTarget, 0x81, true, false, false, 0},
                      InputCase{"OtherFlags", 0x1, 0, true, true, false, 0}),
    test_support::CaseNameFrom(&InputCase::name));

// Nodes without materials, each drawing into its own target of 64 x 32 (the third into the
// display's set), linked into a ring.
struct Ring {
    render_test::FakeTarget a{64, 32, 1, false, false, 0, 1};
    render_test::FakeTarget b{64, 32, 1, false, false, 0, 2};
    render_test::FakeTarget d{320, 200, 1, false, false, 0, 3};
    bdRenderTarget* own[2] = {&a.target, &b.target};
    bdTexture aTexture{};
    PostProcessDescriptionNode nodes[3] = {};
    Ring()
    {
        a.target.textures[0] = &aTexture;
        for (int i = 0; i < 3; ++i)
            nodes[i].next = &nodes[(i + 1) % 3];
        nodes[0].targets = PostProcessTargets{0, 1, &own[0]};
        nodes[1].targets = PostProcessTargets{0, 1, &own[1]};
        nodes[2].targets = PostProcessTargets{kPostTargetsDisplay, 0, nullptr};
        nodes[1].inputCount = 2;
        nodes[1].inputs[0] = PostProcessInput{kPostInputTarget, nullptr, {&a.target, nullptr}};
        nodes[1].inputs[1] = PostProcessInput{kPostInputNone | kPostInputTarget, nullptr, {&a.target, nullptr}};
    }
};

class FullScreenPasses : public render_test::RenderFixture {
protected:
    std::vector<const RenderCommand*> Items()
    {
        std::vector<const RenderCommand*> items;
        for (uint32_t at = 0; at + P <= Context().writePosition; at += P) {
            const RenderCommand* r;
            std::memcpy(&r, Context().buffer + at, P);
            items.push_back(r);
        }
        return items;
    }
};

TEST_F(FullScreenPasses, ANodeWithoutMaterialCompilesTargetsAndViewportButNoItem)
{
    Ring ring;
    FullScreenPass pass;
    ASSERT_TRUE(FullScreenPass::Compile(&pass, &ring.nodes[1], nullptr));
    ASSERT_NE(pass.sharedCount, nullptr);
    EXPECT_EQ(*pass.sharedCount, 1u);
    ASSERT_EQ(pass.inputs.Count(), 2u);
    EXPECT_EQ(pass.inputs[0], &ring.aTexture);
    EXPECT_EQ(pass.inputs[1], nullptr) << "an input with flag 0x400 leaves its stage empty";
    ASSERT_NE(pass.GetTargets(), nullptr);
    EXPECT_EQ(pass.GetTargets()->count, 1);
    EXPECT_EQ(pass.GetTargets()->targets[0], &ring.b.target);
    ASSERT_NE(pass.setTargets, nullptr);
    EXPECT_EQ(RecordOpcode(pass.setTargets), RenderCmd_SetRenderTargets);
    EXPECT_EQ(RecordPtr(pass.setTargets, RecordLayout::TargetsSet(P)), static_cast<void*>(pass.GetTargets()));
    ASSERT_NE(pass.viewport, nullptr);
    EXPECT_EQ(RecordOpcode(pass.viewport), RenderCmd_Viewport);
    uint32_t rect[4];
    pass.GetViewportRect(rect);
    EXPECT_EQ(std::vector<uint32_t>(rect, rect + 4), (std::vector<uint32_t>{0, 0, 64, 32}));
    EXPECT_EQ(pass.GetDrawItem(), nullptr);
    EXPECT_EQ(pass.played, nullptr);
    // Nothing recorded for a pass without an item, its actions included.
    feature_test::ScopedTestFeatures features;
    ring.nodes[1].dataFlags = kPostNodeHasActions;
    ring.nodes[1].actions = feature_test::MakeRecordList({5});
    FullScreenPass::Record(&pass, &Context(), nullptr, nullptr, false, nullptr);
    EXPECT_EQ(Context().writePosition, 0u);
    EXPECT_TRUE(feature_test::TheLog().calls.empty());
    DestroyActionList(ring.nodes[1].actions);
    FullScreenPass::Release(&pass);
    EXPECT_EQ(pass.sharedCount, nullptr);
    EXPECT_EQ(pass.inputs.Count(), 0u);
}

TEST_F(FullScreenPasses, AnInputCountPastSixteenReadsOnlyTheNodesSixteenInputs)
{
    Ring ring;
    ring.nodes[0].inputCount = 40;
    for (uint32_t i = 0; i < kPostProcessMaxInputs; ++i)
        ring.nodes[0].inputs[i] = PostProcessInput{kPostInputOwnTexture, &ring.aTexture, {nullptr, nullptr}};
    FullScreenPass pass;
    ASSERT_TRUE(FullScreenPass::Compile(&pass, &ring.nodes[0], nullptr));
    ASSERT_EQ(pass.inputs.Count(), kPostProcessMaxInputs);
    for (uint32_t i = 0; i < kPostProcessMaxInputs; ++i)
        EXPECT_EQ(pass.inputs[i], &ring.aTexture) << i;
    FullScreenPass::Release(&pass);
}

TEST_F(FullScreenPasses, CopiesShareOneCountAndTheLastReleaseFrees)
{
    Ring ring;
    FullScreenPass original;
    ASSERT_TRUE(FullScreenPass::Compile(&original, &ring.nodes[0], nullptr));
    uint32_t* count = original.sharedCount;
    FullScreenPass copy(original);
    EXPECT_EQ(copy.sharedCount, count);
    EXPECT_EQ(*count, 2u);
    EXPECT_EQ(copy.commands, original.commands);
    EXPECT_EQ(copy.GetTargets(), original.GetTargets());
    FullScreenPass::Release(&original);
    EXPECT_EQ(*count, 1u) << "the copy keeps the records";
    ASSERT_NE(copy.viewport, nullptr);
    EXPECT_EQ(RecordOpcode(copy.viewport), RenderCmd_Viewport) << "still readable";
    EXPECT_EQ(copy.GetTargets()->targets[0], &ring.a.target);
    FullScreenPass::Release(&copy);
    EXPECT_EQ(copy.sharedCount, nullptr);
    EXPECT_EQ(copy.commands, nullptr);
}

// Passes with a stand-in played item, as a material would give them.
TEST_F(FullScreenPasses, EachPassAddsItsItemsAndAResolveBetweenPasses)
{
    Ring ring;
    render_test::TargetSetOf display({&ring.d.target});
    ScopedDisplaySet scoped(&display.set);
    FullScreenShapeProducer* shape = FullScreenShapeProducer::Acquire(nullptr);
    ASSERT_NE(shape, nullptr);
    FullScreenPassChain chain;
    const PostProcessSource source{&ring.nodes[0], PostProcessTargets{0, 1, &ring.own[0]}};
    chain.Create(&source, nullptr);
    EXPECT_EQ(chain.shape, shape);
    ASSERT_NE(chain.GetTargets(), nullptr);
    EXPECT_EQ(chain.GetTargets()->targets[0], &ring.a.target);
    chain.Build(nullptr);
    ASSERT_EQ(chain.passes.Count(), 3u) << "one pass per node of the ring";
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(chain.passes[i].node, &ring.nodes[i]);
        ASSERT_NE(chain.passes[i].sharedCount, nullptr);
        EXPECT_EQ(*chain.passes[i].sharedCount, 1u) << "the temporary gave its share back";
    }
    // The last node draws into a copy of the display's set.
    ASSERT_NE(chain.passes[2].GetTargets(), nullptr);
    EXPECT_NE(chain.passes[2].GetTargets(), &display.set);
    EXPECT_EQ(chain.passes[2].GetTargets()->count, 1);
    EXPECT_EQ(chain.passes[2].GetTargets()->targets[0], &ring.d.target);
    EXPECT_EQ(chain.lastTargets, chain.passes[2].GetTargets());
    ASSERT_NE(chain.passes[2].setTargets, nullptr);
    EXPECT_EQ(RecordPtr(chain.passes[2].setTargets, RecordLayout::TargetsSet(P)),
              static_cast<void*>(chain.passes[2].GetTargets()));
    uint32_t rect[4];
    chain.passes[2].GetViewportRect(rect);
    EXPECT_EQ(rect[2], 320u) << "sized by the display's current target";
    EXPECT_EQ(rect[3], 200u);

    std::vector<RenderCommand*> played;
    for (int i = 0; i < 3; ++i) {
        played.push_back(Keep({RenderCmd_CompiledMaterial, 0, 0, 0}));
        chain.passes[uint32_t(i)].played = played.back();
    }
    // Without a device the shape has no stream record: a stand-in shape plays its part.
    FullScreenShapeProducer standIn{};
    standIn.position1UVStreams = Keep({RenderCmd_SetStreams, 0, 0, 0});
    standIn.draw = Keep({RenderCmd_Draw, 0, 0, 0});
    chain.shape = &standIn;
    chain.Record(&Context(), nullptr, nullptr);
    chain.shape = shape;
    shape = &standIn;
    std::vector<const RenderCommand*> expected;
    for (uint32_t i = 0; i < 3; ++i) {
        const FullScreenPass& p = chain.passes[i];
        expected.insert(expected.end(), {p.setTargets, p.viewport, shape->position1UVStreams, p.played, shape->draw});
        if (i < 2)
            expected.push_back(FullScreenPassResolve());
    }
    const std::vector<const RenderCommand*> items = Items();
    EXPECT_EQ(items, expected) << "six, six and five items";
    EXPECT_EQ(items.size(), 17u);
    EXPECT_EQ(RecordOpcode(FullScreenPassResolve()), RenderCmd_Resolve);
    EXPECT_EQ(RecordU8(FullScreenPassResolve(), 1) | RecordU16(FullScreenPassResolve(), 2), 0u) << "flags 0";

    chain.Destroy();
    EXPECT_EQ(chain.shape, nullptr);
    EXPECT_EQ(chain.passes.Count(), 0u);
    EXPECT_EQ(FullScreenShapeProducer::References(), 1);
    shape = FullScreenShapeProducer::Instance();
    FullScreenShapeProducer::Release(&shape);
    bkFlushDelayedFrees(1);
}

TEST_F(FullScreenPasses, APassWithoutAnyTargetSetAddsNoNullItem)
{
    Ring ring;
    ScopedDisplaySet scoped(nullptr);
    FullScreenPass pass;
    ASSERT_TRUE(FullScreenPass::Compile(&pass, &ring.nodes[2], nullptr));
    EXPECT_EQ(pass.GetTargets(), nullptr);
    EXPECT_EQ(pass.setTargets, nullptr) << "no set to write";
    pass.played = Keep({RenderCmd_CompiledMaterial, 0, 0, 0});
    FullScreenPass::Record(&pass, &Context(), nullptr, nullptr, true, nullptr);
    const std::vector<const RenderCommand*> items = Items();
    EXPECT_EQ(items, (std::vector<const RenderCommand*>{pass.viewport, pass.played}));
    for (const RenderCommand* item : items)
        EXPECT_NE(item, nullptr);
    FullScreenPass::Release(&pass);
}

// What each step saw of its context while it fired (the context lives only during the run).
struct SeenContext {
    bool passContext;
    const FullScreenPass* pass;
    const RenderContext* context;
    const void* data;
    bool baseWordsClear;
};
std::vector<SeenContext>& Seen()
{
    static std::vector<SeenContext> seen;
    return seen;
}
void NoteContext(CQActionListEntry* entry, void*)
{
    const CQActionContext* c = entry->context;
    SeenContext s{};
    s.passContext = c != nullptr && c->IsType(FullScreenPassContext::TypeId());
    if (s.passContext) {
        const auto* pc = static_cast<const FullScreenPassContext*>(c);
        s.pass = pc->pass, s.context = pc->context, s.data = pc->data;
        s.baseWordsClear = pc->node == nullptr && pc->behaviour == nullptr && pc->world == nullptr;
    }
    Seen().push_back(s);
}

TEST_F(FullScreenPasses, TheActionListRunsWithThePassContextWhenTheNodeHasActions)
{
    feature_test::ScopedTestFeatures features;
    Seen().clear();
    Ring ring;
    FullScreenPass pass;
    ASSERT_TRUE(FullScreenPass::Compile(&pass, &ring.nodes[0], nullptr));
    pass.played = Keep({RenderCmd_CompiledMaterial, 0, 0, 0});
    ring.nodes[0].actions = feature_test::MakeRecordList({3, 4});
    CQActionListEntry* entry = ring.nodes[0].actions;
    do {
        entry->completionHook = NoteContext;
        entry = entry->next;
    } while (entry != ring.nodes[0].actions);
    int data = 0;
    // Without the data flag the list stays idle.
    FullScreenPass::Record(&pass, &Context(), nullptr, nullptr, true, &data);
    EXPECT_TRUE(feature_test::TheLog().calls.empty());
    ring.nodes[0].dataFlags = kPostNodeHasActions;
    FullScreenPass::Record(&pass, &Context(), nullptr, nullptr, true, &data);
    EXPECT_EQ(feature_test::TheLog().calls, (std::vector<std::string>{"fire 3", "fire 4"}));
    ASSERT_EQ(Seen().size(), 2u);
    for (const SeenContext& s : Seen()) {
        EXPECT_TRUE(s.passContext);
        EXPECT_EQ(s.pass, &pass);
        EXPECT_EQ(s.context, &Context());
        EXPECT_EQ(s.data, &data);
        EXPECT_TRUE(s.baseWordsClear);
    }
    EXPECT_FALSE(CQActionContext().IsType(FullScreenPassContext::TypeId()));
    Seen().clear();
    DestroyActionList(ring.nodes[0].actions);
    FullScreenPass::Release(&pass);
}

TEST_F(FullScreenPasses, AViewportManagerSizesEachPassByItsTarget)
{
    Ring ring;
    render_test::TargetSetOf display({&ring.d.target});
    ScopedDisplaySet scoped(&display.set);
    FullScreenPass own, shown;
    ASSERT_TRUE(FullScreenPass::Compile(&own, &ring.nodes[0], nullptr));
    ASSERT_TRUE(FullScreenPass::Compile(&shown, &ring.nodes[2], nullptr));
    own.played = shown.played = Keep({RenderCmd_CompiledMaterial, 0, 0, 0});
    const ViewportLayout layout[1] = {{50, 50}};
    ViewportManager manager;
    manager.layouts = layout;
    manager.layoutCount = 1;
    FullScreenPass::Record(&own, &Context(), nullptr, &manager, false, nullptr);
    FullScreenPass::Record(&shown, &Context(), nullptr, &manager, true, nullptr);
    // Half of 64 x 32 is 32 x 16 centred; half of 320 x 200 is 160 x 100, rounded up to 104.
    uint32_t rect[4];
    own.GetViewportRect(rect);
    EXPECT_EQ(std::vector<uint32_t>(rect, rect + 4), (std::vector<uint32_t>{16, 8, 32, 16}));
    shown.GetViewportRect(rect);
    EXPECT_EQ(std::vector<uint32_t>(rect, rect + 4), (std::vector<uint32_t>{80, 48, 160, 104}));
    FullScreenPass::Release(&own);
    FullScreenPass::Release(&shown);
}

} // namespace

// ---- On Wine's Direct3D 9 ----------------------------------------------------------------------

namespace on_device {

constexpr int kSize = 16;

// A material of one pass: the given pixel shader, its input (if any) on stage 0 as an
// instance slot that the pass patches.
bdMaterial* OnePassMaterial(test_support::DisplayPackages& packages, const bdShader* vertex, const bdShader* pixel,
                            bool withInput, const std::string& name)
{
    test_support::StoredMaterial stored;
    stored.techniques.resize(1);
    test_support::StoredMaterialPass pass;
    pass.vertexShader = vertex->header.nameHash;
    pass.pixelShader = pixel->header.nameHash;
    // Full-screen passes neither test nor write depth: each covers the one before it.
    pass.states = {{kRsDepthCompare, kCompareAlways, 0}, {kRsDepthWrite, 0, 0}};
    if (withInput) {
        pass.flags = 0x200;
        test_support::StoredMaterialSlot input;
        input.stage = 0;
        input.filter = 1;
        input.flags = kSlotInstanceTexture;
        pass.slots = {input};
    }
    stored.techniques[0].passes = {pass};
    return test_support::LoadMaterial(packages, stored, name);
}

class FullScreenChainOnDevice : public render_test::RenderFixture {};

// Red into A; A's red moved to green into B; B plus blue into the display's set (C): the last
// target reads cyan only when every pass drew, in order, with its input bound.
TEST_F(FullScreenChainOnDevice, AThreeNodeChainDrawsEachPassFromTheLastOnesTarget)
{
    test_support::RunWithDisplay([this](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        test_support::DisplayPackages packages;
        const std::vector<bdShader*> shaders = test_support::LoadShaders(
            packages,
            {AssembledShader(true, "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n", "chain vs"),
             AssembledShader(false, "ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n", "red ps"),
             AssembledShader(false,
                    "ps_2_0\ndef c0, 0, 0, 0, 1\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov r1, c0\n"
                    "mov r1.y, r0.x\nmov oC0, r1\n",
                    "red to green ps"),
             AssembledShader(false,
                    "ps_2_0\ndef c0, 0, 0, 1, 0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nadd r0, r0, c0\nmov oC0, r0\n",
                    "add blue ps")},
            "chain shaders.pc");
        ASSERT_EQ(shaders.size(), 4u);
        for (bdShader* s : shaders)
            ASSERT_NE(s, nullptr);
        bdMaterial* red = OnePassMaterial(packages, shaders[0], shaders[1], false, "chain red");
        bdMaterial* green = OnePassMaterial(packages, shaders[0], shaders[2], true, "chain green");
        bdMaterial* blue = OnePassMaterial(packages, shaders[0], shaders[3], true, "chain blue");
        ASSERT_NE(red, nullptr);
        ASSERT_NE(green, nullptr);
        ASSERT_NE(blue, nullptr);

        std::unique_ptr<RenderBuffer> a(RenderBuffer::CreateColourBuffer(kSize, kSize, nullptr));
        std::unique_ptr<RenderBuffer> b(RenderBuffer::CreateColourBuffer(kSize, kSize, nullptr));
        std::unique_ptr<RenderBuffer> c(RenderBuffer::CreateColourBuffer(kSize, kSize, nullptr));
        ASSERT_TRUE(a && b && c && a->target && b->target && c->target);
        render_test::TargetSetOf display({c->target});
        ScopedDisplaySet scoped(&display.set);

        bdRenderTarget* ownA[1] = {a->target};
        bdRenderTarget* ownB[1] = {b->target};
        PostProcessDescriptionNode nodes[3] = {};
        for (int i = 0; i < 3; ++i)
            nodes[i].next = &nodes[(i + 1) % 3];
        nodes[0].targets = PostProcessTargets{0, 1, ownA};
        nodes[0].material = red;
        nodes[1].targets = PostProcessTargets{0, 1, ownB};
        nodes[1].material = green;
        nodes[1].inputCount = 1;
        nodes[1].inputs[0] = PostProcessInput{kPostInputTarget, nullptr, {a->target, nullptr}};
        nodes[2].targets = PostProcessTargets{kPostTargetsDisplay, 0, nullptr};
        nodes[2].material = blue;
        nodes[2].inputCount = 1;
        nodes[2].inputs[0] = PostProcessInput{kPostInputTargetAlternative, nullptr, {nullptr, b->target}};
        feature_test::ScopedTestFeatures features;
        nodes[2].dataFlags = kPostNodeHasActions;
        nodes[2].actions = feature_test::MakeRecordList({9});

        const PostProcessSource source{&nodes[0], PostProcessTargets{0, 1, ownA}};
        FullScreenPassChain chain;
        chain.Create(&source, nullptr);
        chain.Build(nullptr);
        ASSERT_EQ(chain.passes.Count(), 3u);
        // A material without instance slots has nothing to override: its pass plays it as
        // compiled.
        EXPECT_EQ(chain.passes[0].GetDrawItem(), nullptr);
        EXPECT_EQ(chain.passes[0].played, chain.passes[0].compiled);
        for (uint32_t i = 1; i < 3; ++i) {
            ASSERT_NE(chain.passes[i].GetDrawItem(), nullptr) << i;
            EXPECT_EQ(chain.passes[i].played, chain.passes[i].GetDrawItem());
        }
        RenderCommand* compiledGreen = chain.passes[1].compiled;
        ASSERT_NE(compiledGreen, nullptr);
        EXPECT_EQ(CompiledMaterial::References(compiledGreen), 2u) << "the pass and its draw item";
        EXPECT_EQ(CompiledMaterial::References(chain.passes[0].compiled), 1u) << "the pass alone";

        Begin(4096, 1024);
        chain.Record(&Context(), nullptr, nullptr);
        EXPECT_EQ(Context().writePosition, 17u * P) << "six, six and five items";
        EXPECT_EQ(feature_test::TheLog().calls, std::vector<std::string>{"fire 9"});
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        view->Render();
        device->EndScene();

        const uint32_t expected[3] = {0xFFFF0000, 0xFF00FF00, 0xFF00FFFF};
        RenderBuffer* buffers[3] = {a.get(), b.get(), c.get()};
        for (int t = 0; t < 3; ++t) {
            const std::vector<uint32_t> texels = ReadRenderTarget(buffers[t]->target);
            ASSERT_EQ(texels.size(), size_t(kSize * kSize)) << t;
            for (int y = 1; y < kSize; y += 5)
                for (int x = 1; x < kSize; x += 5)
                    EXPECT_TRUE(test_support::PixelNear(texels[size_t(y * kSize + x)], expected[t], 8))
                        << "target " << t << " at " << x << ", " << y;
        }

        chain.Destroy();
        // Both references given back: the record is gone from its material.
        EXPECT_EQ(green->compiled, nullptr);
        EXPECT_EQ(red->compiled, nullptr);
        DestroyActionList(nodes[2].actions);
        bkFlushDelayedFrees(1);
    });
}

// A node whose action list holds the DLAA class: recording its pass runs the list with the
// pass's context, the class writes cInvViewportSize for the pass's 8 x 4 viewport into the
// draw item's object-level constants, and the pass draws that value (opaque): (1/8, 1/4) is red
// 32 and green 64.
TEST_F(FullScreenChainOnDevice, AnAntiAliasingClassInTheNodesListSetsThePassesConstants)
{
    test_support::RunWithDisplay([this](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        test_support::DisplayPackages packages;
        test_support::NamedShaderRecord pixel = AssembledShader(
            false, "ps_2_0\ndef c1, 0, 0, 0, 1\nadd r0, c0, c1\nmov oC0, r0\n", "inverse size ps",
            {test_support::StoredDescriptor("cInvViewportSize", kConstFloat4, 0, 1, 1, kConstantPixelStage)});
        // The object's list: the level the pass's draw item overrides.
        pixel.record.listFirst[kLevelObject] = 0;
        pixel.record.listCount[kLevelObject] = 1;
        const std::vector<bdShader*> shaders = test_support::LoadShaders(
            packages,
            {AssembledShader(true, "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n",
                             "inverse size vs"),
             pixel},
            "inverse size shaders.pc");
        ASSERT_EQ(shaders.size(), 2u);
        ASSERT_NE(shaders[0], nullptr);
        ASSERT_NE(shaders[1], nullptr);
        bdMaterial* material = OnePassMaterial(packages, shaders[0], shaders[1], true, "inverse size");
        ASSERT_NE(material, nullptr);

        std::unique_ptr<RenderBuffer> target(RenderBuffer::CreateColourBuffer(8, 4, nullptr));
        ASSERT_TRUE(target && target->target);
        bdRenderTarget* own[1] = {target->target};
        PostProcessDescriptionNode node{};
        node.next = &node;
        node.targets = PostProcessTargets{0, 1, own};
        node.material = material;
        node.inputCount = 1;
        node.inputs[0] = PostProcessInput{kPostInputOwnTexture, bdGetWhiteTexture(), {nullptr, nullptr}};
        node.dataFlags = kPostNodeHasActions;
        node.actions = feature_test::MakeEngineFeature<CQActionListEntry>(
            feature_test::EngineAction(kSetDLAAMainPassShaderConstantsHash));
        ASSERT_NE(node.actions, nullptr);

        const PostProcessSource source{&node, PostProcessTargets{0, 1, own}};
        FullScreenPassChain chain;
        chain.Create(&source, nullptr);
        chain.Build(nullptr);
        ASSERT_EQ(chain.passes.Count(), 1u);
        ASSERT_NE(chain.passes[0].GetDrawItem(), nullptr);
        uint32_t rect[4];
        chain.passes[0].GetViewportRect(rect);
        ASSERT_EQ(rect[2], 8u);
        ASSERT_EQ(rect[3], 4u);

        Begin(4096, 1024);
        chain.Record(&Context(), nullptr, nullptr);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        view->Render();
        device->EndScene();
        const std::vector<uint32_t> texels = ReadRenderTarget(target->target);
        ASSERT_EQ(texels.size(), 32u);
        for (size_t i = 0; i < texels.size(); i += 5)
            EXPECT_TRUE(test_support::PixelNear(texels[i], 0xFF204000u, 3)) << "texel " << i;

        chain.Destroy();
        DestroyActionList(node.actions);
        bkFlushDelayedFrees(1);
    });
}

// A post-processing pipeline's run-time record turned into the chain's description: its first
// node draws red into its fixed target A, a node without a material (a function's node) draws
// nothing and is left out, and the last reads A and adds blue into the back-buffer target,
// which is the display's set (C). Read back: A red and C magenta, only when both passes ran in
// order with A bound as the last one's input.
TEST_F(FullScreenChainOnDevice, APipelineResourcesPassesRunThroughTheChainBuiltFromIt)
{
    test_support::RunWithDisplay([this](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        test_support::DisplayPackages packages;
        const std::vector<bdShader*> shaders = test_support::LoadShaders(
            packages,
            {AssembledShader(true, "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n",
                             "pipeline vs"),
             AssembledShader(false, "ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n", "pipeline red ps"),
             AssembledShader(false,
                             "ps_2_0\ndef c0, 0, 0, 1, 0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nadd r0, r0, c0\n"
                             "mov oC0, r0\n",
                             "pipeline add blue ps")},
            "pipeline shaders.pc");
        ASSERT_EQ(shaders.size(), 3u);
        for (bdShader* s : shaders)
            ASSERT_NE(s, nullptr);
        bdMaterial* red = OnePassMaterial(packages, shaders[0], shaders[1], false, "pipeline red");
        bdMaterial* blue = OnePassMaterial(packages, shaders[0], shaders[2], true, "pipeline blue");
        ASSERT_NE(red, nullptr);
        ASSERT_NE(blue, nullptr);

        std::unique_ptr<RenderBuffer> a(RenderBuffer::CreateColourBuffer(kSize, kSize, nullptr));
        std::unique_ptr<RenderBuffer> c(RenderBuffer::CreateColourBuffer(kSize, kSize, nullptr));
        ASSERT_TRUE(a && c && a->target && c->target);
        render_test::TargetSetOf display({c->target});
        ScopedDisplaySet scoped(&display.set);

        bdPostProcessTarget targets[2] = {};
        targets[0].target = a->target;
        targets[1].flags = kPipeTargetBackBuffer;
        bdPostProcessNode nodes[3] = {};
        nodes[0].output = &targets[0];
        nodes[0].material = red;
        nodes[1].output = &targets[0];
        nodes[2].inputs[0] = &targets[0];
        nodes[2].inputCount = 1;
        nodes[2].output = &targets[1];
        nodes[2].material = blue;
        bdPostProcPipe pipeline{};
        pipeline.targets = targets;
        pipeline.targetCount = 2;
        pipeline.nodes = nodes;
        pipeline.nodeCount = 3;

        PostProcessSourceRecords* records = BuildPostProcessSource(&pipeline);
        ASSERT_NE(records, nullptr);
        EXPECT_EQ(PostProcessSourceNodeCount(records), 2u) << "the node without a material draws nothing";
        const PostProcessSource* source = PostProcessSourceOf(records);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->first->next->next, source->first) << "a ring of the two";
        EXPECT_EQ(source->first->next->inputs[0].flags, kPostInputTarget);
        EXPECT_EQ(source->first->next->inputs[0].targets[0], a->target);
        EXPECT_EQ(source->first->next->targets.flags, kPostTargetsDisplay) << "the back buffer: the display's set";

        FullScreenPassChain chain;
        chain.Create(source, nullptr);
        chain.Build(nullptr);
        ASSERT_EQ(chain.passes.Count(), 2u);
        ASSERT_NE(chain.GetTargets(), nullptr);
        EXPECT_EQ(chain.GetTargets()->targets[0], a->target) << "the scene is drawn into the first target";

        Begin(4096, 1024);
        chain.Record(&Context(), nullptr, nullptr);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        view->Render();
        device->EndScene();

        const uint32_t expected[2] = {0xFFFF0000, 0xFFFF00FF};
        RenderBuffer* buffers[2] = {a.get(), c.get()};
        for (int t = 0; t < 2; ++t) {
            const std::vector<uint32_t> texels = ReadRenderTarget(buffers[t]->target);
            ASSERT_EQ(texels.size(), size_t(kSize * kSize)) << t;
            for (int y = 1; y < kSize; y += 5)
                for (int x = 1; x < kSize; x += 5)
                    EXPECT_TRUE(test_support::PixelNear(texels[size_t(y * kSize + x)], expected[t], 8))
                        << "target " << t << " at " << x << ", " << y;
        }
        chain.Destroy();
        FreePostProcessSource(records);
        bkFlushDelayedFrees(1);
    });
}

// A pipeline whose loop repeats two nodes twice: red into A, then A plus a quarter of blue into
// B and B plus a quarter into A, twice over, then A plus a quarter into the back buffer (C). The
// chain built from it runs the loop's passes as often as the loop repeats: A ends full blue, B
// at three quarters; run once, A would hold half and B a quarter.
TEST_F(FullScreenChainOnDevice, APipelinesLoopRunsItsPassesAsOftenAsItRepeats)
{
    test_support::RunWithDisplay([this](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        test_support::DisplayPackages packages;
        const std::vector<bdShader*> shaders = test_support::LoadShaders(
            packages,
            {AssembledShader(true, "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n",
                             "loop vs"),
             AssembledShader(false, "ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n", "loop red ps"),
             AssembledShader(false,
                             "ps_2_0\ndef c0, 0, 0, 0.25, 0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\n"
                             "add r0, r0, c0\nmov oC0, r0\n",
                             "loop quarter blue ps")},
            "loop shaders.pc");
        ASSERT_EQ(shaders.size(), 3u);
        bdMaterial* red = OnePassMaterial(packages, shaders[0], shaders[1], false, "loop red");
        bdMaterial* quarter = OnePassMaterial(packages, shaders[0], shaders[2], true, "loop quarter blue");
        ASSERT_NE(red, nullptr);
        ASSERT_NE(quarter, nullptr);

        std::unique_ptr<RenderBuffer> a(RenderBuffer::CreateColourBuffer(kSize, kSize, nullptr));
        std::unique_ptr<RenderBuffer> b(RenderBuffer::CreateColourBuffer(kSize, kSize, nullptr));
        std::unique_ptr<RenderBuffer> c(RenderBuffer::CreateColourBuffer(kSize, kSize, nullptr));
        ASSERT_TRUE(a && b && c && a->target && b->target && c->target);
        render_test::TargetSetOf display({c->target});
        ScopedDisplaySet scoped(&display.set);

        bdPostProcessTarget targets[3] = {};
        targets[0].target = a->target;
        targets[1].target = b->target;
        targets[2].flags = kPipeTargetBackBuffer;
        bdPostProcessNode nodes[4] = {};
        nodes[0].output = &targets[0];
        nodes[0].material = red;
        const int reads[4] = {-1, 0, 1, 0};
        const int writes[4] = {0, 1, 0, 2};
        for (int i = 1; i < 4; ++i) {
            nodes[i].inputs[0] = &targets[reads[i]];
            nodes[i].inputCount = 1;
            nodes[i].output = &targets[writes[i]];
            nodes[i].material = quarter;
        }
        bdPostProcessLoop loop{1, 2, 2, 0};
        nodes[1].beginsLoop = &loop;
        nodes[2].endsLoop = &loop;
        bdPostProcPipe pipeline{};
        pipeline.targets = targets;
        pipeline.targetCount = 3;
        pipeline.nodes = nodes;
        pipeline.nodeCount = 4;
        pipeline.loops = &loop;
        pipeline.loopCount = 1;

        PostProcessSourceRecords* records = BuildPostProcessSource(&pipeline);
        ASSERT_NE(records, nullptr);
        EXPECT_EQ(PostProcessSourceNodeCount(records), 6u) << "the loop's two nodes twice";
        FullScreenPassChain chain;
        chain.Create(PostProcessSourceOf(records), nullptr);
        chain.Build(nullptr);
        ASSERT_EQ(chain.passes.Count(), 6u);

        Begin(8192, 2048);
        chain.Record(&Context(), nullptr, nullptr);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        view->Render();
        device->EndScene();

        const uint32_t expected[3] = {0xFFFF00FF, 0xFFFF00BF, 0xFFFF00FF};
        RenderBuffer* buffers[3] = {a.get(), b.get(), c.get()};
        for (int t = 0; t < 3; ++t) {
            const std::vector<uint32_t> texels = ReadRenderTarget(buffers[t]->target);
            ASSERT_EQ(texels.size(), size_t(kSize * kSize)) << t;
            for (int y = 1; y < kSize; y += 5)
                for (int x = 1; x < kSize; x += 5)
                    EXPECT_TRUE(test_support::PixelNear(texels[size_t(y * kSize + x)], expected[t], 6))
                        << "target " << t << " at " << x << ", " << y << ": " << std::hex
                        << texels[size_t(y * kSize + x)];
        }
        chain.Destroy();
        FreePostProcessSource(records);
        bkFlushDelayedFrees(1);
    });
}

} // namespace on_device
