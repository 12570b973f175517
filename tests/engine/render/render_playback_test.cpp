// Frame playback through a render view: group order and sorting, what is flushed and drawn,
// the default matrix list, viewport rectangles with the scissor test, bone uploads, and a
// frame that records and plays without allocating.

#include "render_fixture.h"

#include "display/resources/buffers.h"
#include "maths/matrix.h"
#include "support/memory_system.h"

#include <algorithm>
#include <string>

namespace {

using namespace render_test;
using test_support::CallKind;
using test_support::DeviceCall;
using test_support::DeviceCallRecorder;

std::vector<int>* g_played = nullptr;
void NoteCallback(RenderStateCache*, const void* payload)
{
    if (g_played != nullptr)
        g_played->push_back(*static_cast<const int*>(payload));
}

class RenderPlayback : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        g_played = &played;
    }
    void TearDown() override
    {
        g_played = nullptr;
        RenderFixture::TearDown();
    }
    // A callback record that notes its number when played.
    RenderCommand* Note(int n)
    {
        return Make([n](RenderCommand* out, uint32_t room) { return WriteCallbackCommand(NoteCallback, &n, 4, out, room); });
    }
    RenderCommand* Draw(uint32_t start = 0, uint16_t primitives = 1)
    {
        return Make([=](RenderCommand* out, uint32_t room) { return WriteDrawCommand(3, start, primitives, out, room); });
    }
    // A group: a note, then a draw record unless told otherwise, with a key.
    void AddGroup(int n, uint32_t key, bool withDraw = true)
    {
        Context().AddItem(Note(n));
        Context().current->key = key;
        if (withDraw)
            Context().AddPostItem(Draw(uint32_t(n)));
    }
    std::vector<int> played;
};

TEST_F(RenderPlayback, UnsortedGroupsPlayInTheOrderOpened)
{
    AddGroup(1, 5);
    AddGroup(2, 9);
    AddGroup(3, 7);
    view->Render();
    EXPECT_EQ(played, (std::vector<int>{1, 2, 3}));
}

struct SortCase {
    const char* name;
    uint32_t flags;
    std::vector<uint32_t> keys;
    std::vector<int> expected;
};
void PrintTo(const SortCase& c, std::ostream* out)
{
    *out << c.name;
}
class RenderPlaybackSorting : public RenderPlayback, public ::testing::WithParamInterface<SortCase> {};

TEST_P(RenderPlaybackSorting, PlaysTheLargestKeyOfEachRunFirstAndKeepsBarriers)
{
    const SortCase& c = GetParam();
    Context().flags |= c.flags;
    for (size_t i = 0; i < c.keys.size(); ++i)
        AddGroup(int(i) + 1, c.keys[i]);
    view->Render();
    EXPECT_EQ(played, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RenderPlaybackSorting,
    ::testing::Values(
        SortCase{"ByKey", kContextSortByKey, {5, 9, 7}, {2, 3, 1}},
        SortCase{"BarrierStaysBetweenRuns", kContextSortByKey, {5, 9, 0, 3, 8}, {2, 1, 3, 5, 4}},
        SortCase{"EqualKeysKeepTheirOrder", kContextSortByKey, {4, 4, 4}, {1, 2, 3}},
        SortCase{"LayerOrdersBeforeTheLowBits", kContextSortByKey | kContextSortByLayer,
                 {0x01000009, 0x02000001, 0x01000005}, {2, 1, 3}},
        SortCase{"LayerAloneIgnoresTheLowBits", kContextSortByLayer, {0x01000009, 0x01000001, 0x02000005}, {3, 1, 2}}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

TEST_F(RenderPlayback, AGroupWithoutDrawRecordsIsSubmittedButNeitherFlushedNorDrawn)
{
    AddGroup(1, 1, false);
    DeviceCallRecorder& rec = Calls();
    Context().device = nullptr;
    RenderContext& c = Context();
    c.cache.states.forcedMask = 0;
    c.Render();
    EXPECT_EQ(played, std::vector<int>{1});
    EXPECT_EQ(rec.Count(CallKind::Draw), 0u);
    EXPECT_EQ(rec.Count(CallKind::Texture), 0u) << "no flush";
    EXPECT_EQ(rec.Count(CallKind::VertexConstants), 0u);
}

TEST_F(RenderPlayback, AGroupWithoutMatrixRecordsDrawsWithTheDefaultList)
{
    Matrix44 viewMatrix = kMatrixIdentity;
    viewMatrix.m[3][0] = 2.0f;
    Matrix44 projection = kMatrixIdentity;
    projection.m[0][0] = 3.0f;
    view->SetCamera(viewMatrix, projection, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0);
    AddGroup(1, 1);
    DeviceCallRecorder& rec = Calls();
    view->Render();
    std::vector<DeviceCall> uploads;
    for (const DeviceCall& c : rec.calls)
        if (c.kind == CallKind::VertexConstants && c.index == 0)
            uploads.push_back(c);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].type, 8u) << "both matrices of the default record";
    const float* data = reinterpret_cast<const float*>(uploads[0].value);
    // Registers 0-3: the transposed view-projection (view first: x scaled by 3 after moving by 2).
    EXPECT_EQ(data[0], 3.0f);
    EXPECT_EQ(data[3], 6.0f) << "row 0, column 3 of the transpose is the x translation";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(data[16 + i], (i % 5 == 0) ? 1.0f : 0.0f) << "identity object matrix, element " << i;
    EXPECT_EQ(rec.Count(CallKind::Draw), 1u);
}

TEST_F(RenderPlayback, ObjectMatrixRecordsUploadTheProductAndTheMatrixForEachDraw)
{
    Matrix44 object = kMatrixIdentity;
    object.m[3][1] = 4.0f;
    const uint32_t header = RecordLayout::MatrixHeader(kPointerWidth);
    std::vector<uint8_t> bytes(header + 64, 0);
    bytes[0] = RenderCmd_ObjectMatrix;
    bytes[1] = uint8_t((header + 64) / 4);
    bytes[2] = uint8_t(header);
    std::memcpy(bytes.data() + header, &object, 64);
    RenderCommand* matrix = Keep(bytes);
    Context().AddItem(Note(1));
    Context().AddPostItem(Draw(0));
    Context().AddPostItem(Draw(3));
    Context().AddPreItem(matrix);
    DeviceCallRecorder& rec = Calls();
    view->Render();
    std::vector<DeviceCall> seen;
    for (const DeviceCall& c : rec.calls)
        if (c.kind == CallKind::Draw || (c.kind == CallKind::VertexConstants && c.index < 8))
            seen.push_back(c);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].index, 0u);
    EXPECT_EQ(seen[1].index, 4u);
    EXPECT_EQ(reinterpret_cast<const float*>(seen[1].value)[13], 4.0f) << "the object matrix itself";
    EXPECT_EQ(seen[2], test_support::DrawCall(D3DPT_TRIANGLELIST, 0, 1));
    EXPECT_EQ(seen[3], test_support::DrawCall(D3DPT_TRIANGLELIST, 3, 1));
}

TEST_F(RenderPlayback, AnUnexpectedRecordAmongTheDrawsEndsTheGroupsDraw)
{
    Context().AddItem(Note(1));
    Context().AddPostItem(Draw(0));
    Context().AddPostItem(Keep({RenderCmd_UnderConstruction}));
    Context().AddPostItem(Draw(6));
    AddGroup(2, 1);
    DeviceCallRecorder& rec = Calls();
    view->Render();
    std::vector<DeviceCall> draws;
    for (const DeviceCall& c : rec.calls)
        if (c.kind == CallKind::Draw)
            draws.push_back(c);
    EXPECT_EQ(draws, (std::vector<DeviceCall>{test_support::DrawCall(D3DPT_TRIANGLELIST, 0, 1),
                                              test_support::DrawCall(D3DPT_TRIANGLELIST, 2, 1)}));
}

TEST_F(RenderPlayback, ADrawRecordThatOverflowedIntoTheScratchIsNotDrawn)
{
    Begin(4096, 0);  // no frame area: every frame record lands in the scratch
    RenderCommand* record = Context().AllocateFrameRecord(RecordLayout::DrawLength(kPointerWidth));
    ASSERT_NE(record, nullptr);
    WriteDrawCommand(3, 0, 1, record, RecordLayout::DrawLength(kPointerWidth));
    Context().AddItem(Note(1));
    Context().AddPostItem(record);
    DeviceCallRecorder& rec = Calls();
    view->Render();
    EXPECT_EQ(played, std::vector<int>{1});
    EXPECT_EQ(rec.Count(CallKind::Draw), 0u);
}

struct RectCase {
    const char* name;
    std::vector<ViewportRect> rects;
    size_t drawsPerDraw;        // 0: nothing renders
    std::vector<PixelRect> scissors;  // of a 200 x 100 viewport, in draw order
};
void PrintTo(const RectCase& c, std::ostream* out)
{
    *out << c.name;
}
class RenderPlaybackRects : public RenderPlayback, public ::testing::WithParamInterface<RectCase> {};

TEST_P(RenderPlaybackRects, DrawOncePerKeptRectangleUnderTheScissor)
{
    const RectCase& c = GetParam();
    view->viewportRects = c.rects.data();
    view->viewportRectCount = uint8_t(c.rects.size());
    Context().AddItem(Make([](RenderCommand* out, uint32_t room) { return WriteViewportCommand(0, 0, 200, 100, out, room); }));
    Context().AddItem(Note(1));
    Context().AddPostItem(Draw(0));
    DeviceCallRecorder& rec = Calls();
    view->Render();
    EXPECT_EQ(rec.Count(CallKind::Draw), c.drawsPerDraw);
    std::vector<DeviceCall> scissors;
    std::vector<DeviceCall> enables;
    for (const DeviceCall& call : rec.calls) {
        if (call.kind == CallKind::ScissorRect)
            scissors.push_back(call);
        if (call.kind == CallKind::RenderState && call.index == D3DRS_SCISSORTESTENABLE)
            enables.push_back(call);
    }
    std::vector<DeviceCall> expected;
    for (const PixelRect& p : c.scissors)
        expected.push_back(test_support::ScissorCall(p.x, p.y, p.x + p.width, p.y + p.height));
    EXPECT_EQ(scissors, expected);
    if (c.drawsPerDraw == 0 || c.scissors.empty()) {
        EXPECT_TRUE(enables.empty()) << "no scissor test without rectangles";
    } else {
        EXPECT_EQ(enables, (std::vector<DeviceCall>{test_support::StateCall(D3DRS_SCISSORTESTENABLE, TRUE),
                                                    test_support::StateCall(D3DRS_SCISSORTESTENABLE, FALSE)}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, RenderPlaybackRects,
    ::testing::Values(RectCase{"NoRectangles", {}, 1, {}},
                      RectCase{"OneWholeViewIsNone", {{0.0f, 0.0f, 1.0f, 1.0f}}, 1, {}},
                      RectCase{"OneLargerThanTheViewIsNone", {{-0.5f, -0.5f, 2.0f, 2.0f}}, 1, {}},
                      RectCase{"OneHalfIsTheScissor", {{0.5f, 0.0f, 0.5f, 1.0f}}, 1, {{100, 0, 100, 100}}},
                      RectCase{"TwoDrawTwice",
                               {{0.0f, 0.0f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}},
                               2,
                               {{0, 0, 100, 100}, {100, 50, 100, 50}}},
                      RectCase{"ClippedToTheView", {{0.75f, -1.0f, 1.0f, 1.5f}, {0.0f, 0.0f, 0.25f, 0.25f}}, 2,
                               {{150, 0, 50, 50}, {0, 0, 50, 25}}},
                      RectCase{"AllOutsideRenderNothing", {{1.5f, 0.0f, 1.0f, 1.0f}, {0.0f, -2.0f, 1.0f, 1.0f}}, 0, {}}),
    [](const ::testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

TEST_F(RenderPlayback, AHundredAndTwentyNinthRectangleIsDropped)
{
    std::vector<ViewportRect> rects(129, ViewportRect{0.0f, 0.0f, 0.5f, 0.5f});
    view->viewportRects = rects.data();
    view->viewportRectCount = 129;
    Context().AddItem(Note(1));
    Context().AddPostItem(Draw(0));
    DeviceCallRecorder& rec = Calls();
    view->Render();
    EXPECT_EQ(rec.Count(CallKind::Draw), 128u);
}

TEST_F(RenderPlayback, AContextWithoutMultiViewportDrawsOnceWithoutScissor)
{
    const ViewportRect rects[2] = {{0.0f, 0.0f, 0.5f, 1.0f}, {0.5f, 0.0f, 0.5f, 1.0f}};
    view->viewportRects = rects;
    view->viewportRectCount = 2;
    Context().flags &= ~kContextMultiViewport;
    AddGroup(1, 1);
    DeviceCallRecorder& rec = Calls();
    view->Render();
    EXPECT_EQ(rec.Count(CallKind::Draw), 1u);
    EXPECT_EQ(rec.Count(CallKind::ScissorRect), 0u);
}

class RenderPlaybackBones : public RenderPlayback {
protected:
    // A world-and-world-view-projection record with a palette.
    RenderCommand* MatrixWith(const float* palette)
    {
        return Make([palette](RenderCommand* out, uint32_t room) {
            RenderCommandWriter w{reinterpret_cast<uint8_t*>(out), room, 0, 4};
            if (out == nullptr) {
                RenderCommandWriter m;
                WriteDefaultMatrixRecord(&m, palette, nullptr);
                return m.position;
            }
            (void)room;
            WriteDefaultMatrixRecord(&w, palette, nullptr);
            return w.position;
        });
    }
    RenderCommand* Skinned(const uint8_t* list, uint16_t bones, int consecutive)
    {
        return Make([=](RenderCommand* out, uint32_t room) {
            return WriteDrawSkinnedCommand(bones, list, consecutive, 3, 0, 1, out, room);
        });
    }
    void AddSkinnedGroup(RenderCommand* matrix, RenderCommand* draw)
    {
        Context().AddItem(Note(0));
        Context().AddPostItem(draw);
        Context().AddPreItem(matrix);
    }
    std::vector<DeviceCall> BoneUploads(const DeviceCallRecorder& rec)
    {
        std::vector<DeviceCall> out;
        for (const DeviceCall& c : rec.calls)
            if (c.kind == CallKind::VertexConstants && c.index == 8)
                out.push_back(c);
        return out;
    }
    float paletteA[12 * 8] = {};
    float paletteB[12 * 8] = {};
};

TEST_F(RenderPlaybackBones, TheSameListPaletteAndCountUploadOnce)
{
    const uint8_t list[3] = {2, 0, 5};
    RenderCommand* draw = Skinned(list, 3, 0);
    AddSkinnedGroup(MatrixWith(paletteA), draw);
    AddSkinnedGroup(MatrixWith(paletteA), draw);
    DeviceCallRecorder& rec = Calls();
    view->Render();
    ASSERT_EQ(BoneUploads(rec).size(), 1u);
    EXPECT_EQ(BoneUploads(rec)[0].type, 9u) << "three registers a bone";
    EXPECT_EQ(rec.Count(CallKind::DrawIndexed), 2u);
}

TEST_F(RenderPlaybackBones, AnotherPaletteBetweenUploadsThreeTimes)
{
    const uint8_t list[2] = {1, 3};
    RenderCommand* draw = Skinned(list, 2, 0);
    AddSkinnedGroup(MatrixWith(paletteA), draw);
    AddSkinnedGroup(MatrixWith(paletteB), draw);
    AddSkinnedGroup(MatrixWith(paletteA), draw);
    DeviceCallRecorder& rec = Calls();
    view->Render();
    EXPECT_EQ(BoneUploads(rec).size(), 3u);
}

TEST_F(RenderPlaybackBones, ListedBonesAreGatheredAndConsecutiveOnesReadInPlace)
{
    for (int i = 0; i < 12 * 8; ++i)
        paletteA[i] = float(i);
    const uint8_t list[2] = {5, 2};
    AddSkinnedGroup(MatrixWith(paletteA), Skinned(list, 2, 0));
    const uint8_t first[1] = {3};
    AddSkinnedGroup(MatrixWith(paletteA), Skinned(first, 2, 1));
    DeviceCallRecorder& rec = Calls();
    view->Render();
    const std::vector<DeviceCall> uploads = BoneUploads(rec);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].type, 6u);
    const float* gathered = reinterpret_cast<const float*>(uploads[0].value);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(gathered[i], float(12 * 5 + i)) << "bone 5 first";
        EXPECT_EQ(gathered[12 + i], float(12 * 2 + i)) << "then bone 2";
    }
    EXPECT_EQ(uploads[1].value, reinterpret_cast<uintptr_t>(paletteA + 12 * 3)) << "consecutive: in place";
    EXPECT_EQ(uploads[1].type, 6u);
}

TEST_F(RenderPlaybackBones, ADrawOfMoreBonesThanTheDeviceTakesIsSkipped)
{
    std::vector<uint8_t> list(size_t(kMaxSkinnedBones) + 1, 0);
    std::vector<float> palette(size_t(kMaxSkinnedBones + 1) * 12, 0.0f);
    AddSkinnedGroup(MatrixWith(palette.data()), Skinned(list.data(), uint16_t(list.size()), 0));
    DeviceCallRecorder& rec = Calls();
    view->Render();
    EXPECT_TRUE(BoneUploads(rec).empty());
    EXPECT_EQ(rec.Count(CallKind::DrawIndexed), 0u);
    EXPECT_EQ(kMaxSkinnedBones, 82);
}

TEST_F(RenderPlayback, IndexedDrawsTakeTheVertexCountOfStreamZeroAtTheFlush)
{
    bdVertexBuffer buffer{};
    buffer.count = 70000;  // taken as 16 bits
    buffer.stride = 16;
    void* buffers[1] = {&buffer};
    RenderCommand* streams = Make([&](RenderCommand* out, uint32_t room) {
        return WriteSetStreamsCommand(buffers, 0, 1, &buffer, out, room);
    });
    PutPtr(streams, RecordLayout::StreamsFormat(kPointerWidth), nullptr);  // no vertex format to send
    Context().AddItem(streams);
    Context().AddPostItem(Make([](RenderCommand* out, uint32_t room) { return WriteDrawIndexedCommand(3, 12, 4, out, room); }));
    DeviceCallRecorder& rec = Calls();
    view->Render();
    std::vector<DeviceCall> draws;
    for (const DeviceCall& c : rec.calls)
        if (c.kind == CallKind::DrawIndexed)
            draws.push_back(c);
    EXPECT_EQ(draws, std::vector<DeviceCall>{test_support::DrawIndexedCall(D3DPT_TRIANGLELIST, 0, 70000 & 0xFFFF, 12, 4)});
}

TEST_F(RenderPlayback, RenderEndsWithTheDisplayDefaultsOnTheLastContext)
{
    AddGroup(1, 1);
    DeviceCallRecorder& rec = Calls();
    view->Render();
    ASSERT_FALSE(rec.calls.empty());
    // The last calls bind no shaders, streams, indices or declaration.
    EXPECT_EQ(rec.calls.back().kind, CallKind::Declaration);
    EXPECT_EQ(rec.calls.back().value, 0u);
    EXPECT_EQ(Context().cache.states.forcedMask, 0u);
    EXPECT_EQ(Context().cache.addressing.forcedMask, 0xFFFFu) << "sampler defaults forced again";
}

TEST_F(RenderPlayback, AFramePlaysThePreRenderListEvenWithoutGroups)
{
    FakeTarget target(64, 32, 1, false, false, 0, 7);
    TargetSetOf set({&target.target});
    Context().SetTargetsAndClear(&set.set, 0xF, 0xFF000000, 1.0f, 0, nullptr);
    DeviceCallRecorder& rec = Calls();
    view->Render();
    std::vector<DeviceCall> device;
    for (const DeviceCall& c : rec.calls)
        if (c.kind == CallKind::RenderTarget || c.kind == CallKind::Viewport || c.kind == CallKind::Clear)
            device.push_back(c);
    EXPECT_EQ(device, (std::vector<DeviceCall>{test_support::TargetCall(0, FakeSurface(70)),
                                               test_support::ViewportCall(0, 0, 64, 32),
                                               test_support::ClearCall(D3DCLEAR_TARGET, 0, 0, 64, 32, 0xFF000000, 1.0f,
                                                                       0)}));
}

TEST_F(RenderPlayback, AnEmptyFrameWithoutListsTouchesNothingButTheDefaults)
{
    DeviceCallRecorder& rec = Calls();
    Context().Render();
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(RenderPlayback, RecordingAndPlaybackAllocateNothing)
{
    std::vector<RenderCommand*> notes;
    for (int i = 0; i < 50; ++i)
        notes.push_back(Note(i));
    RenderCommand* draw = Draw(0);
    Context().flags |= kContextSortByKey;
    played.reserve(64);
    Calls().calls.reserve(4096);  // the recorder's own storage
    test_support::ScopedHeap heap(1 << 20);
    const uint32_t blocks = heap->blocksUsed;
    const uint32_t bytes = heap->bytesUsed;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        Context().Reset();
        for (int i = 0; i < 50; ++i) {
            Context().AddItem(notes[size_t(i)]);
            Context().current->key = uint32_t(100 - i);
            Context().AddPostItem(draw);
            Context().AllocateFrameRecord(64);
        }
        view->Render();
    }
    EXPECT_EQ(heap->blocksUsed, blocks);
    EXPECT_EQ(heap->bytesUsed, bytes);
    ASSERT_EQ(played.size(), 50u);
    EXPECT_EQ(played.front(), 0) << "key 100 plays first";
}

} // namespace
