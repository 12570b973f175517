// Command execution: the state records mark only real changes and reach the device only at
// the flush; targets, resolves, clears and viewports reach the device at once, in the order
// recorded through the device seam.

#include "render_fixture.h"

#include "display/states/render_state_names.h"
#include "platform/kernel/base/frame_state.h"

#include <string>

namespace {

using namespace render_test;
using test_support::CallKind;
using test_support::DeviceCall;
using test_support::DeviceCallRecorder;

class RenderExecute : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        bkResetFrameCounter();
    }
    void TearDown() override
    {
        bkResetFrameCounter();
        RenderFixture::TearDown();
    }
    RenderCommand* States(RenderOpcode op, std::vector<RenderStatePair> pairs)
    {
        return Make([&](RenderCommand* r, uint32_t room) {
            return WriteRenderStatesCommand(op, pairs.data(), uint32_t(pairs.size()), r, room);
        });
    }
    void Flush() { Context().cache.Flush({nullptr, nullptr}); }
    std::vector<DeviceCall> StateCalls(const DeviceCallRecorder& rec, D3DRENDERSTATETYPE state)
    {
        std::vector<DeviceCall> out;
        for (const DeviceCall& c : rec.calls)
            if (c.kind == CallKind::RenderState && c.index == uint32_t(state))
                out.push_back(c);
        return out;
    }
};

struct UnknownCase {
    uint8_t opcode;
};
void PrintTo(const UnknownCase& c, std::ostream* out)
{
    *out << "opcode " << int(c.opcode);
}
class RenderExecuteUnknown : public RenderExecute, public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(RenderExecuteUnknown, MarksTheGroupDrawnAndAnswersNoLength)
{
    RenderCommand* r = Keep({GetParam().opcode, 1, 2, 3});
    Context().groupDrawn = 0;
    DeviceCallRecorder& rec = Calls();
    EXPECT_EQ(Context().ExecuteCommand(r), 0u);
    EXPECT_EQ(Context().groupDrawn, 1);
    EXPECT_TRUE(rec.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Opcodes, RenderExecuteUnknown,
                         ::testing::Values(UnknownCase{1}, UnknownCase{5}, UnknownCase{19}, UnknownCase{20},
                                           UnknownCase{21}, UnknownCase{22}, UnknownCase{23}, UnknownCase{24},
                                           UnknownCase{25}, UnknownCase{27}, UnknownCase{36}, UnknownCase{37},
                                           UnknownCase{255}),
                         [](const ::testing::TestParamInfo<UnknownCase>& info) {
                             return "Opcode" + std::to_string(info.param.opcode);
                         });

TEST_F(RenderExecute, AStatePairEqualToTheSentValueStaysSetAndKeepsTheDeviceValue)
{
    auto& s = Context().cache.states;
    s.forcedMask = 0;
    // The device holds a non-default cull mode from the draw before.
    Context().ExecuteCommand(States(RenderCmd_SetRenderStates, {{D3DCULL_NONE, kSlotCull}}));
    EXPECT_NE(s.setMask & (1u << kSlotCull), 0u);
    Flush();
    ASSERT_EQ(s.applied[kSlotCull], uint32_t(D3DCULL_NONE));
    // The next draw asks for the same value: no change to send, but not returned to default.
    const uint32_t length = Context().ExecuteCommand(States(RenderCmd_SetRenderStates, {{D3DCULL_NONE, kSlotCull}}));
    EXPECT_EQ(length, RecordLayout::StatesLength(kPointerWidth, 1));
    EXPECT_EQ(s.setMask & (1u << kSlotCull), 0u);
    EXPECT_NE(s.keptMask & (1u << kSlotCull), 0u);
    DeviceCallRecorder& rec = Calls();
    Flush();
    EXPECT_TRUE(StateCalls(rec, D3DRS_CULLMODE).empty());
    // A draw that does not ask for it gets the default back.
    Flush();
    EXPECT_EQ(StateCalls(rec, D3DRS_CULLMODE), std::vector<DeviceCall>{test_support::StateCall(
                                                   D3DRS_CULLMODE, s.defaults[kSlotCull])});
}

TEST_F(RenderExecute, ADefaultPairEqualToTheDefaultChangesNothing)
{
    auto& s = Context().cache.states;
    const uint32_t before[3] = {s.differsMask, s.setMask, s.defaults[kSlotDepthWrite]};
    Context().ExecuteCommand(States(RenderCmd_SetDefaultRenderStates, {{s.defaults[kSlotDepthWrite], kSlotDepthWrite}}));
    EXPECT_EQ(s.differsMask, before[0]);
    EXPECT_EQ(s.setMask, before[1]);
    EXPECT_EQ(s.defaults[kSlotDepthWrite], before[2]);
    // A new default the device does not hold marks the state as differing.
    Context().ExecuteCommand(States(RenderCmd_SetDefaultRenderStates, {{0, kSlotDepthWrite}}));
    EXPECT_EQ(s.defaults[kSlotDepthWrite], 0u);
    EXPECT_NE(s.differsMask & (1u << kSlotDepthWrite), 0u);
}

TEST_F(RenderExecute, NothingReachesTheDeviceBeforeTheFlush)
{
    DeviceCallRecorder& rec = Calls();
    Context().ExecuteCommand(States(RenderCmd_SetRenderStates, {{1, kSlotAlphaBlend}, {0, kSlotDepthWrite}}));
    int shader = 0;
    Context().ExecuteCommand(Make([&](RenderCommand* r, uint32_t room) {
        return WriteSetShadersCommand(&shader, &shader, r, room);
    }));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(Context().cache.requestedVertexShader, reinterpret_cast<bdShader*>(&shader));
}

TEST_F(RenderExecute, AnInlineListCoversItsRecordsAndTheListAfterItContinues)
{
    // An inline list of three records with four bytes of padding, then one more record.
    const uint32_t pad = 4;
    const uint32_t passLength = RecordLayout::SetPassLength(kPointerWidth);
    std::vector<uint8_t> bytes(4 + pad);
    bytes[0] = RenderCmd_InlineList;
    bytes[1] = uint8_t(pad);
    bytes[2] = 3;
    for (int pass : {4, 5, 6, 9}) {
        std::vector<uint8_t> record(passLength, 0);
        record[0] = RenderCmd_SetPass;
        record[1] = uint8_t(pass);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    RenderCommand* list = Keep(bytes);
    EXPECT_EQ(Context().ExecuteCommand(list), 4 + pad + 3 * passLength);
    EXPECT_EQ(Context().passIndex, 6);
    EXPECT_EQ(Context().PlayCommands(list, 2), 4 + pad + 4 * passLength);
    EXPECT_EQ(Context().passIndex, 9);
    EXPECT_EQ(Context().PlayCommands(list, 0), 0u) << "a count of 0 plays nothing";
}

TEST_F(RenderExecute, ACallListAnswersItsOwnLengthWhateverItPlays)
{
    RenderCommand* sets = Keep({RenderCmd_SetPass, 3, 0, 0, 0, 0, 0, 0, RenderCmd_SetPass, 8, 0, 0, 0, 0, 0, 0});
    RenderCommand* call = Make([&](RenderCommand* r, uint32_t room) { return WriteCallListCommand(sets, 2, r, room); });
    EXPECT_EQ(Context().ExecuteCommand(call), RecordLayout::CallListLength(kPointerWidth));
    EXPECT_EQ(Context().passIndex, 8);
}

TEST_F(RenderExecute, ACallbackGetsTheCacheAndItsPayload)
{
    static RenderStateCache* seenCache;
    static std::string seenPayload;
    static bool called;
    called = false;
    auto fn = [](RenderStateCache* cache, const void* payload) {
        called = true;
        seenCache = cache;
        seenPayload = payload != nullptr ? static_cast<const char*>(payload) : "(null)";
    };
    RenderCommand* r = Make([&](RenderCommand* out, uint32_t room) { return WriteCallbackCommand(fn, "abc", 4, out, room); });
    EXPECT_EQ(Context().ExecuteCommand(r), RecordLayout::CallbackLength(kPointerWidth, 4));
    EXPECT_TRUE(called);
    EXPECT_EQ(seenCache, &Context().cache);
    EXPECT_EQ(seenPayload, "abc");
    RenderCommand* empty = Make([&](RenderCommand* out, uint32_t room) { return WriteCallbackCommand(fn, nullptr, 0, out, room); });
    Context().ExecuteCommand(empty);
    EXPECT_EQ(seenPayload, "(null)");
}

TEST_F(RenderExecute, TargetsFollowThePresentCounterAndBindWhatTheTargetHas)
{
    FakeTarget even(64, 64, 2, true, true, 0, 1);
    FakeTarget odd(64, 64, 1, false, false, kTargetMultisample2, 2);
    TargetSetOf set({&even.target, &odd.target});
    alignas(8) uint8_t bytes[64] = {};
    auto* r = reinterpret_cast<RenderCommand*>(bytes);
    WriteSetRenderTargetsCommand(&set.set, r, sizeof bytes);
    DeviceCallRecorder& rec = Calls();
    Context().ExecuteCommand(r);
    EXPECT_EQ(set.set.current, 0);
    EXPECT_EQ(rec.calls, (std::vector<DeviceCall>{test_support::TargetCall(0, FakeSurface(10)),
                                                  test_support::TargetCall(1, FakeSurface(11)),
                                                  test_support::DepthSurfaceCall(FakeSurface(19))}));
    rec.Clear();
    Context().ExecuteCommand(r);
    EXPECT_TRUE(rec.calls.empty()) << "already bound";
    bkAdvanceFrameCounter();
    Context().ExecuteCommand(r);
    EXPECT_EQ(set.set.current, 1);
    // Multisampled: its multisample surface; no depth buffer: the depth surface stays.
    EXPECT_EQ(rec.calls, (std::vector<DeviceCall>{test_support::TargetCall(0, FakeSurface(25))}));
    EXPECT_EQ(Context().targets.sentTarget, &odd.target);
}

TEST_F(RenderExecute, ASetOfNoTargetsBindsNothing)
{
    TargetSetOf set({});
    alignas(8) uint8_t bytes[64] = {};
    auto* r = reinterpret_cast<RenderCommand*>(bytes);
    WriteSetRenderTargetsCommand(&set.set, r, sizeof bytes);
    DeviceCallRecorder& rec = Calls();
    EXPECT_EQ(Context().ExecuteCommand(r), RecordLayout::TargetsLength(kPointerWidth));
    EXPECT_TRUE(rec.calls.empty());
}

struct ResolveCase {
    const char* name;
    uint32_t flags;
    int surfaces;
    std::vector<DeviceCall> expected;
};
void PrintTo(const ResolveCase& c, std::ostream* out)
{
    *out << c.name;
}
class RenderExecuteResolve : public RenderExecute, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(RenderExecuteResolve, StretchesMultisampledSurfacesThenUnbindsTheExtraTargets)
{
    const ResolveCase& c = GetParam();
    FakeTarget target(64, 64, c.surfaces, false, false, c.flags, 3);
    Context().targets.sentTarget = &target.target;
    RenderCommand* r = Make([](RenderCommand* out, uint32_t room) { return WriteResolveCommand(1, out, room); });
    DeviceCallRecorder& rec = Calls();
    EXPECT_EQ(Context().ExecuteCommand(r), RecordLayout::ResolveLength(kPointerWidth));
    EXPECT_EQ(rec.calls, c.expected);
    EXPECT_EQ(Context().targets.sentTarget, &target.target);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RenderExecuteResolve,
    ::testing::Values(
        ResolveCase{"Multisampled",
                    kTargetMultisample4,
                    2,
                    {test_support::StretchCall(FakeSurface(35), FakeSurface(30)),
                     test_support::StretchCall(FakeSurface(36), FakeSurface(31)), test_support::TargetCall(1, nullptr)}},
        ResolveCase{"PlainThreeSurfaces",
                    0,
                    3,
                    {test_support::TargetCall(1, nullptr), test_support::TargetCall(2, nullptr)}},
        ResolveCase{"PlainOneSurface", 0, 1, {}}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return std::string(info.param.name); });

TEST_F(RenderExecute, AResolveOrClearWithoutABoundTargetDoesNothing)
{
    Context().targets.sentTarget = nullptr;
    RenderCommand* resolve = Make([](RenderCommand* out, uint32_t room) { return WriteResolveCommand(1, out, room); });
    RenderCommand* clear = Make([](RenderCommand* out, uint32_t room) {
        return WriteClearCommand(0, 0, 8, 8, 0, 1.0f, 0, 0x3F, out, room);
    });
    DeviceCallRecorder& rec = Calls();
    Context().ExecuteCommand(resolve);
    Context().ExecuteCommand(clear);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(RenderExecute, AClearWithoutScissorUnderAnEnabledScissorTestRestoresIt)
{
    FakeTarget target(1280, 720, 1, true, true, 0, 4);
    Context().targets.sentTarget = &target.target;
    const uint32_t flags = kClearColourBits | kClearDepthBit | kClearWithoutScissor;
    RenderCommand* clear = Make([&](RenderCommand* out, uint32_t room) {
        return WriteClearCommand(10, 20, 100, 50, 0xFF00FF00, 1.0f, 3, flags, out, room);
    });
    const DeviceCall cleared = test_support::ClearCall(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 10, 20, 110, 70,
                                                       0xFF00FF00, 1.0f, 3);
    {
        DeviceCallRecorder& rec = Calls();
        Context().ExecuteCommand(clear);
        EXPECT_EQ(rec.calls, std::vector<DeviceCall>{cleared}) << "scissor off: an ordinary clear";
    }
    Context().SetScissorEnable(true);
    const uint32_t rectBefore[4] = {Context().targets.requestedScissor[0], Context().targets.requestedScissor[1],
                                    Context().targets.requestedScissor[2], Context().targets.requestedScissor[3]};
    DeviceCallRecorder& rec = Calls();
    Context().ExecuteCommand(clear);
    EXPECT_EQ(rec.calls, (std::vector<DeviceCall>{test_support::StateCall(D3DRS_SCISSORTESTENABLE, FALSE), cleared,
                                                  test_support::StateCall(D3DRS_SCISSORTESTENABLE, TRUE)}));
    EXPECT_NE(Context().targets.sentScissor[3] & kScissorEnableBit, 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Context().targets.requestedScissor[i], rectBefore[i]);
}

TEST_F(RenderExecute, AClearOfNoBitsIssuesNothing)
{
    FakeTarget target(64, 64, 1, true, true, 0, 4);
    Context().targets.sentTarget = &target.target;
    RenderCommand* clear = Make([](RenderCommand* out, uint32_t room) {
        return WriteClearCommand(0, 0, 8, 8, 0, 1.0f, 0, 0x8000, out, room);
    });
    DeviceCallRecorder& rec = Calls();
    EXPECT_EQ(Context().ExecuteCommand(clear), RecordLayout::ClearLength(kPointerWidth));
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(RenderExecute, AViewportIsSentOnChangeAndOneRectangleBecomesTheScissor)
{
    RenderCommand* vp = Make([](RenderCommand* out, uint32_t room) { return WriteViewportCommand(0, 0, 1280, 720, out, room); });
    const ViewportRect left = {0.0f, 0.0f, 0.5f, 1.0f};
    PixelRect pixels[1];
    Context().viewportRects = &left;
    Context().pixelRects = pixels;
    Context().viewportRectCount = 1;
    Context().SetScissorEnable(true);
    DeviceCallRecorder& rec = Calls();
    Context().ExecuteCommand(vp);
    EXPECT_EQ(rec.calls, (std::vector<DeviceCall>{test_support::ViewportCall(0, 0, 1280, 720),
                                                  test_support::ScissorCall(0, 0, 640, 720)}));
    EXPECT_EQ(pixels[0].width, 640);
    EXPECT_EQ(pixels[0].height, 720);
    rec.Clear();
    Context().ExecuteCommand(vp);
    EXPECT_TRUE(rec.calls.empty()) << "nothing changed";
    EXPECT_EQ(Context().constants.targetSize[0], 1280.0f);
    EXPECT_EQ(Context().constants.targetSize[3], 1.0f / 720.0f);
}

TEST_F(RenderExecute, PixelRectanglesAreTruncatedNotOffsetByTheViewport)
{
    RenderCommand* vp = Make([](RenderCommand* out, uint32_t room) { return WriteViewportCommand(100, 50, 101, 33, out, room); });
    const ViewportRect rects[2] = {{0.25f, 0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.3f, 0.3f}};
    PixelRect pixels[2];
    Context().viewportRects = rects;
    Context().pixelRects = pixels;
    Context().viewportRectCount = 2;
    Context().ExecuteCommand(vp);
    // x = trunc(101 * 0.25) = 25, right = trunc(101 * 0.75) = 75; y = trunc(33 * 0.5) = 16, bottom 33.
    EXPECT_EQ(pixels[0].x, 25);
    EXPECT_EQ(pixels[0].width, 50);
    EXPECT_EQ(pixels[0].y, 16);
    EXPECT_EQ(pixels[0].height, 17);
    EXPECT_EQ(pixels[1].width, int32_t(101 * 0.3f));
}

TEST_F(RenderExecute, AZeroSizedViewportHasZeroReciprocals)
{
    RenderCommand* vp = Make([](RenderCommand* out, uint32_t room) { return WriteViewportCommand(0, 0, 0, 16, out, room); });
    Context().ExecuteCommand(vp);
    EXPECT_EQ(Context().constants.targetSize[2], 0.0f);
    EXPECT_EQ(Context().constants.targetSize[3], 1.0f / 16.0f);
}

// ---- Texture state records and state blocks ---------------------------------------------------

TEST_F(RenderExecute, TexturesWithoutTheSamplerBitLeaveSamplerStatesAlone)
{
    uint8_t stages[2] = {2, 5};
    void* textures[2] = {reinterpret_cast<void*>(0x1000), reinterpret_cast<void*>(0x2000)};
    TextureStateLists lists;
    lists.textureCount = 2;
    lists.textureStages = stages;
    lists.textures = textures;
    RenderCommand* r = Make([&](RenderCommand* out, uint32_t room) { return WriteTextureStatesCommand(lists, out, room); });
    ASSERT_EQ(RecordU8(r, 6) & kTextureStatesSamplers, 0);
    RenderStateCache& cache = Context().cache;
    cache.addressing.setMask = cache.filter.setMask = 0;
    cache.addressing.keptMask = cache.filter.keptMask = 0;
    Context().ExecuteCommand(r);
    EXPECT_EQ(cache.requestedTextures[2], reinterpret_cast<IDirect3DBaseTexture9*>(0x1000));
    EXPECT_EQ(cache.requestedTextures[5], reinterpret_cast<IDirect3DBaseTexture9*>(0x2000));
    EXPECT_EQ(cache.textureSetMask & 0x24u, 0x24u);
    EXPECT_EQ(cache.addressing.keptMask | cache.filter.keptMask | cache.addressing.setMask, 0u);
}

TEST_F(RenderExecute, AHeaderOnlyTextureRecordChangesNothing)
{
    TextureStateLists lists;
    RenderCommand* r = Make([&](RenderCommand* out, uint32_t room) { return WriteTextureStatesCommand(lists, out, room); });
    EXPECT_EQ(RecordU8(r, 7), RecordLayout::TexLength(kPointerWidth, 0, 0, 0, 0, 0, 0) / 4);
    EXPECT_EQ(RecordLayout::TexLength(4, 0, 0, 0, 0, 0, 0), 8u);
    RenderStateCache& cache = Context().cache;
    cache.textureSetMask = 0;
    auto marks = [&cache]() {
        return std::vector<uint32_t>{cache.textureSetMask,     cache.addressing.setMask, cache.addressing.keptMask,
                                     cache.filter.setMask,     cache.filter.keptMask,    cache.bias.setMask,
                                     cache.bias.keptMask,      cache.border.setMask,     cache.border.keptMask,
                                     cache.anisotropy.setMask, cache.anisotropy.keptMask};
    };
    const std::vector<uint32_t> before = marks();
    Context().ExecuteCommand(r);
    EXPECT_EQ(marks(), before);
}

TEST_F(RenderExecute, SamplerListsApplyInOrderAndAFilterEqualToTheSentOneClearsItsChange)
{
    const uint8_t fStages[1] = {4};
    const uint8_t point[1][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE}};
    const uint8_t aStages[2] = {1, 4};
    const uint8_t addresses[2] = {0x2A, 0x15};
    const uint8_t bStages[1] = {6};
    const uint32_t borders[1] = {0xFF123456};
    const uint8_t lStages[1] = {3};
    const uint32_t biases[1] = {0x3F800000};
    const uint8_t xStages[1] = {4};
    const uint8_t anisotropy[1] = {8};
    TextureStateLists lists;
    lists.filterCount = 1, lists.filterStages = fStages, lists.filters = point;
    lists.addressCount = 2, lists.addressStages = aStages, lists.addresses = addresses;
    lists.borderCount = 1, lists.borderStages = bStages, lists.borders = borders;
    lists.biasCount = 1, lists.biasStages = lStages, lists.biases = biases;
    lists.anisotropyCount = 1, lists.anisotropyStages = xStages, lists.anisotropies = anisotropy;
    RenderCommand* r = Make([&](RenderCommand* out, uint32_t room) { return WriteTextureStatesCommand(lists, out, room); });
    RenderStateCache& cache = Context().cache;
    Context().PlayTextureStates(r);
    EXPECT_EQ(cache.addressing.requested[1], 0x2A);
    EXPECT_EQ(cache.addressing.requested[4], 0x15);
    EXPECT_TRUE(cache.filter.requested[4] == (bdFilter{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE}));
    EXPECT_EQ(cache.border.requested[6], 0xFF123456u);
    EXPECT_EQ(cache.bias.requested[3], 0x3F800000u);
    EXPECT_EQ(cache.anisotropy.requested[4], 8);
    EXPECT_NE(cache.filter.setMask & (1u << 4), 0u);
    // Back to the filter the device holds: no change to send, still set for this draw.
    const uint8_t sent[1][3] = {{cache.filter.applied[4].minification, cache.filter.applied[4].magnification,
                                 cache.filter.applied[4].mip}};
    TextureStateLists back;
    back.filterCount = 1, back.filterStages = fStages, back.filters = sent;
    Context().PlayTextureStates(Make([&](RenderCommand* out, uint32_t room) { return WriteTextureStatesCommand(back, out, room); }));
    EXPECT_EQ(cache.filter.setMask & (1u << 4), 0u);
    EXPECT_NE(cache.filter.keptMask & (1u << 4), 0u);
}

TEST_F(RenderExecute, AStateBlockWithoutTexturesReadsItsVertexBlockFromTheHeaderEnd)
{
    float vertexData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float pixelData[4] = {9, 10, 11, 12};
    const StateBlockConstants vertex = {10, 2, vertexData};
    const StateBlockConstants pixel = {0, 1, pixelData};
    RenderCommand* block = Make([&](RenderCommand* out, uint32_t room) {
        return WriteStateBlockCommand(nullptr, 2, &vertex, &pixel, nullptr, 0, out, room);
    });
    EXPECT_EQ(RecordU8(block, 1), kStateBlockVertexConstants | kStateBlockPixelConstants);
    RenderStateCache& cache = Context().cache;
    EXPECT_EQ(Context().ExecuteCommand(block), 4u * RecordU16(block, 2));
    const uint8_t* start = RecordBytes(block) + RecordLayout::BlockHeader(kPointerWidth);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(cache.vertexBlocks.requested[2]), start);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(cache.pixelBlocks.requested[2]),
              start + RecordLayout::ConstLength(kPointerWidth, 2));
    EXPECT_EQ(cache.vertexBlocks.requested[2]->startRegister, 10);
    EXPECT_EQ(cache.vertexBlocks.requested[2]->data[1][3], 8.0f);
    EXPECT_EQ(cache.pixelBlocks.requested[2]->data[0][0], 9.0f);
    EXPECT_EQ(cache.vertexBlocks.setMask & 0x4, 0x4);
    EXPECT_EQ(cache.pixelBlocks.newShaderMask & 0x4, 0x4);
    DeviceCallRecorder& rec = Calls();
    Flush();
    EXPECT_EQ(rec.Count(CallKind::VertexConstants), 1u);
    EXPECT_EQ(rec.Count(CallKind::PixelConstants), 1u);
}

TEST_F(RenderExecute, AStateBlockWithTexturesReadsItsConstantsAfterThem)
{
    uint8_t stage[1] = {0};
    void* texture[1] = {reinterpret_cast<void*>(0x3000)};
    TextureStateLists lists;
    lists.textureCount = 1, lists.textureStages = stage, lists.textures = texture;
    RenderCommand* textures = Make([&](RenderCommand* out, uint32_t room) { return WriteTextureStatesCommand(lists, out, room); });
    const StateBlockConstants vertex = {0, 1, nullptr};
    RenderCommand* block = Make([&](RenderCommand* out, uint32_t room) {
        return WriteStateBlockCommand(textures, 1, &vertex, nullptr, nullptr, 0, out, room);
    });
    Context().PlayStateBlock(block);
    EXPECT_EQ(Context().cache.requestedTextures[0], reinterpret_cast<IDirect3DBaseTexture9*>(0x3000));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(Context().cache.vertexBlocks.requested[1]),
              RecordBytes(block) + RecordLayout::BlockHeader(kPointerWidth) + 4u * RecordU8(textures, 7));
}

TEST_F(RenderExecute, OfTwoStateBlocksBeforeAFlushTheLaterWinsAndTheFirstsOthersStay)
{
    const RenderStatePair first[2] = {{1, kSlotAlphaBlend}, {0, kSlotDepthWrite}};
    const RenderStatePair second[1] = {{0, kSlotAlphaBlend}};
    RenderCommand* a = Make([&](RenderCommand* out, uint32_t room) {
        return WriteStateBlockCommand(nullptr, 0, nullptr, nullptr, first, 2, out, room);
    });
    RenderCommand* b = Make([&](RenderCommand* out, uint32_t room) {
        return WriteStateBlockCommand(nullptr, 0, nullptr, nullptr, second, 1, out, room);
    });
    auto& s = Context().cache.states;
    s.forcedMask = 0;
    Context().PlayCommands(a, 1);
    Context().PlayCommands(b, 1);
    EXPECT_EQ(s.requested[kSlotAlphaBlend], 0u);
    EXPECT_EQ(s.requested[kSlotDepthWrite], 0u);
    DeviceCallRecorder& rec = Calls();
    Flush();
    EXPECT_EQ(StateCalls(rec, D3DRS_ZWRITEENABLE), std::vector<DeviceCall>{test_support::StateCall(D3DRS_ZWRITEENABLE, 0)});
    EXPECT_TRUE(StateCalls(rec, D3DRS_ALPHABLENDENABLE).empty()) << "back to what the device holds";
}

TEST_F(RenderExecute, StreamsAndIndicesMarkOnlySlotsThatDiffer)
{
    RenderStateCache& cache = Context().cache;
    cache.streamSetMask = 0;
    void* buffers[2] = {reinterpret_cast<void*>(0x40), reinterpret_cast<void*>(0x50)};
    RenderCommand* r = Make([&](RenderCommand* out, uint32_t room) {
        return WriteSetStreamsAndIndicesCommand(buffers, 1, 2, reinterpret_cast<void*>(0x80),
                                                reinterpret_cast<void*>(0x90), out, room);
    });
    // The writer refuses a null buffer; the executor still plays a record that holds one.
    PutPtr(r, RecordLayout::StreamsBuffer(kPointerWidth, 1), nullptr);
    EXPECT_EQ(Context().ExecuteCommand(r), RecordLayout::StreamsAndIndicesLength(kPointerWidth, 2));
    EXPECT_EQ(cache.streamSetMask, 0x2) << "slot 2 already holds none";
    EXPECT_EQ(cache.requestedStreams[1], reinterpret_cast<bdVertexBuffer*>(0x40));
    EXPECT_EQ(cache.requestedDeclaration, reinterpret_cast<bdVertexFormat*>(0x80));
    EXPECT_EQ(cache.requestedIndices, reinterpret_cast<bdIndexBuffer*>(0x90));
    RenderCommand* f = Make([](RenderCommand* out, uint32_t room) {
        return WriteSetVertexFormatCommand(7, reinterpret_cast<void*>(0xA0), out, room);
    });
    EXPECT_EQ(Context().ExecuteCommand(f), RecordLayout::VertexFormatLength(kPointerWidth));
    EXPECT_EQ(Context().targets.requestedInput, 7u);
    EXPECT_EQ(Context().targets.inputChanged, 1);
    EXPECT_EQ(cache.requestedDeclaration, reinterpret_cast<bdVertexFormat*>(0xA0));
}

} // namespace
