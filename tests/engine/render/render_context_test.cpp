// Recording into a render context: how items fall into groups, overflow, the pre- and
// post-render lists and the default states the context starts from.

#include "render_fixture.h"

#include "display/states/render_state_names.h"
#include "maths/matrix.h"
#include "platform/kernel/memory/memory.h"

#include <string>

namespace {

using namespace render_test;

class RenderContextRecording : public RenderFixture {
protected:
    RenderCommand* item = Keep({RenderCmd_SetPass, 1});
    RenderCommand* other = Keep({RenderCmd_SetPass, 2});
    RenderCommand* draw = Keep({RenderCmd_Draw});
    RenderCommand* matrix = Keep({RenderCmd_ObjectMatrix});
    RenderCommand* callback = Keep({RenderCmd_Callback});
};

TEST_F(RenderContextRecording, ConstructionForcesEveryStateAndTakesTranslatedDefaults)
{
    const RenderContext& c = Context();
    EXPECT_EQ(c.flags & kContextMultiViewport, kContextMultiViewport);
    EXPECT_EQ(c.passMask, 7);
    RenderView fresh;
    ASSERT_EQ(fresh.SetContextCount(1, nullptr), 1);
    const RenderStateCache& cache = fresh.contexts[0].cache;
    EXPECT_EQ(cache.states.forcedMask, 0x7FFFFFu);
    EXPECT_EQ(cache.addressing.forcedMask, 0xFFFFu);
    EXPECT_EQ(cache.anisotropy.defaults[3], 1);
    bdFilter linear{};
    RenderStateCache::SetFilterPreset(&linear, 5);
    EXPECT_TRUE(cache.filter.defaults[7] == linear);
    // Each default description's translation lands in the defaults.
    const int values[25] = {0, 1, 3, 1, 0, 0, 7, 1, 0, 3, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 1, 0};
    for (int kind = 0; kind < 25; ++kind) {
        const bdRenderStateDescription d = {values[kind], 0, kind};
        bdCacheSlotValue pairs[4];
        const int n = bdTranslateBlendMode(&d, pairs, 4);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(cache.states.defaults[pairs[i].slot], pairs[i].value) << "kind " << kind;
    }
    EXPECT_EQ(cache.states.defaults[kSlotCull], uint32_t(D3DCULL_CCW)) << "cull 1";
    EXPECT_EQ(cache.states.defaults[kSlotColourWrite], 0xFu) << "all channels";
}

TEST_F(RenderContextRecording, ADrawRecordThenAMainItemOpensAGroup)
{
    Context().AddItem(item);
    Context().AddPostItem(draw);
    Context().AddItem(other);
    ASSERT_EQ(Context().groupCount, 2u);
    EXPECT_EQ(Group(0).mainCount, 1);
    EXPECT_EQ(Group(0).drawCount, 1);
    EXPECT_EQ(Group(0).items[0], item);
    EXPECT_EQ(Group(0).items[1], draw);
    EXPECT_EQ(Group(1).mainCount, 1);
    EXPECT_EQ(Group(1).items[0], other);
}

TEST_F(RenderContextRecording, AMatrixRecordThenAMainItemEmptiesTheGroupWithItsMainItems)
{
    Context().AddItem(item);
    Context().AddPreItem(matrix);
    Context().AddItem(other);
    ASSERT_EQ(Context().groupCount, 1u);
    EXPECT_EQ(Group(0).mainCount, 1);
    EXPECT_EQ(Group(0).matrixCount, 0);
    EXPECT_EQ(Group(0).items[0], other);
}

TEST_F(RenderContextRecording, ACallbackStaysInTheStateGroupAnyOtherItemMakesItABarrier)
{
    Context().AddStateItem(item);
    Context().AddItem(callback);
    ASSERT_EQ(Context().groupCount, 1u);
    EXPECT_EQ(Group(0).mainCount, 2);
    Context().AddItem(other);
    ASSERT_EQ(Context().groupCount, 2u);
    EXPECT_EQ(Group(0).key, kBarrierKey);
    EXPECT_EQ(Group(1).key, kNewGroupKey);
    EXPECT_EQ(Group(1).items[0], other);
}

TEST_F(RenderContextRecording, AStateItemReusesAnEmptyGroupAndClosesOneWithDraws)
{
    Context().AddStateItem(item);
    EXPECT_EQ(Context().groupCount, 1u) << "the empty first group is reused";
    Context().AddItem(other);
    ASSERT_EQ(Context().groupCount, 2u);
    EXPECT_EQ(Group(0).key, kBarrierKey);
    Context().AddPostItem(draw);
    Context().AddStateItem(item);
    ASSERT_EQ(Context().groupCount, 3u) << "a group with draw records is closed";
    EXPECT_EQ(Group(2).items[0], item);
    // Draw records after a state item leave the state item's group open.
    Context().AddPostItem(draw);
    Context().AddStateItem(other);
    EXPECT_EQ(Context().groupCount, 3u);
    EXPECT_EQ(Group(2).mainCount, 2);
}

TEST_F(RenderContextRecording, SortingByItemGivesTheSameKeyToTheSameFirstRecord)
{
    Context().SetSortMode(false, false, false, true);
    EXPECT_EQ(Context().flags & kContextSortFlags, kContextSortByItem);
    Context().AddItem(item);
    Context().AddPostItem(draw);
    Context().AddItem(item);
    Context().AddPostItem(draw);
    ASSERT_EQ(Context().groupCount, 2u);
    EXPECT_EQ(Group(0).key, Group(1).key);
    EXPECT_EQ(Group(0).key & kKeyMask, uint32_t(reinterpret_cast<uintptr_t>(item) >> 3) & kKeyMask);
}

struct SortModeCase {
    const char* name;
    bool layer, reversed, key, byItem;
    uint32_t flags;
};
void PrintTo(const SortModeCase& c, std::ostream* out)
{
    *out << c.name;
}
class RenderContextSortModes : public RenderFixture, public ::testing::WithParamInterface<SortModeCase> {};
TEST_P(RenderContextSortModes, KeepOnlyTheModesThatAgree)
{
    const SortModeCase& c = GetParam();
    Context().SetSortMode(c.layer, c.reversed, c.key, c.byItem);
    EXPECT_EQ(Context().flags & kContextSortFlags, c.flags);
}
INSTANTIATE_TEST_SUITE_P(
    Modes, RenderContextSortModes,
    ::testing::Values(SortModeCase{"ReversedYieldsToKey", false, true, true, false, kContextSortByKey},
                      SortModeCase{"ItemYieldsToReversed", false, true, false, true, kContextSortReversed},
                      SortModeCase{"LayerWithItem", true, false, false, true, kContextSortByLayer | kContextSortByItem},
                      SortModeCase{"None", false, false, false, false, 0}),
    [](const ::testing::TestParamInfo<SortModeCase>& info) { return std::string(info.param.name); });

TEST_F(RenderContextRecording, ACapacityOfOneHeaderOpensNoGroup)
{
    Begin(RecordLayout::GroupHeaderSize(kPointerWidth), 0);
    Context().AddItem(item);
    Context().AddPostItem(draw);
    EXPECT_EQ(Context().groupCount, 0u);
    EXPECT_EQ(Context().current, &Context().spare);
    EXPECT_EQ(Context().BeginRender(), nullptr) << "nothing to play";
}

TEST_F(RenderContextRecording, OverflowDropsTheOpenGroupAndEverythingAfter)
{
    const uint32_t header = RecordLayout::GroupHeaderSize(kPointerWidth);
    // Room for two headers and three pointers.
    Begin(2 * header + 3 * kPointerWidth, 0);
    Context().AddItem(item);
    Context().AddPostItem(draw);  // group 1 full: 2 items
    Context().AddItem(other);     // opens group 2, stores its first item
    ASSERT_EQ(Context().groupCount, 2u);
    Context().AddItem(other);     // no room: group 2 is dropped
    EXPECT_EQ(Context().groupCount, 1u);
    EXPECT_EQ(Context().current, &Context().spare);
    Context().AddPostItem(draw);
    Context().AddItem(item);
    EXPECT_EQ(Context().groupCount, 1u) << "nothing more this frame";
    EXPECT_EQ(Group(0).mainCount, 1);
    EXPECT_EQ(Group(0).drawCount, 1);
    Begin(2 * header + 3 * kPointerWidth, 0);
    Context().AddItem(item);
    EXPECT_EQ(Context().groupCount, 1u) << "the next frame records again";
    EXPECT_EQ(Group(0).mainCount, 1);
}

TEST_F(RenderContextRecording, FrameRecordsThatDoNotFitGoToTheSharedScratch)
{
    Begin(4096, 64);
    RenderCommand* first = Context().AllocateFrameRecord(48);
    ASSERT_NE(first, nullptr);
    EXPECT_GE(RecordBytes(first), Context().frameStart);
    RenderCommand* second = Context().AllocateFrameRecord(48);
    ASSERT_NE(second, nullptr);
    EXPECT_GE(RecordBytes(second), RecordScratch());
    EXPECT_LT(RecordBytes(second), RecordScratch() + kRecordScratchSize);
    EXPECT_EQ(Context().AllocateFrameRecord(kRecordScratchSize + 1), nullptr);
}

class RenderContextTargets : public RenderFixture {};

struct ClearCase {
    const char* name;
    bool depth, stencil;
    bool set;
    uint32_t flags;
    float depthValue;
    uint32_t expectedFlags;  // 0: no clear record
    float expectedDepth;
};
void PrintTo(const ClearCase& c, std::ostream* out)
{
    *out << c.name;
}
class RenderContextClears : public RenderFixture, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(RenderContextClears, RecordTargetsViewportAndWhatRemainsOfTheClear)
{
    const ClearCase& c = GetParam();
    FakeTarget target(320, 200, 1, c.depth, c.stencil, 0, 1);
    TargetSetOf set({&target.target});
    Context().SetTargetsAndClear(c.set ? &set.set : nullptr, c.flags | 0x8000, 0xFF102030, c.depthValue, 7, nullptr);
    const auto* list = reinterpret_cast<const RenderCommand*>(Context().preRender);
    const uint16_t count = RecordU16(list, 2);
    if (!c.set) {
        EXPECT_EQ(count, 0);
        return;
    }
    ASSERT_EQ(count, c.expectedFlags != 0 ? 3 : 2);
    const RenderCommand* r = RecordPtr<const RenderCommand>(list, RecordLayout::CallListPointer(kPointerWidth));
    EXPECT_EQ(RecordOpcode(r), RenderCmd_SetRenderTargets);
    EXPECT_EQ(RecordPtr<RenderTargetSet>(r, RecordLayout::TargetsSet(kPointerWidth)), &set.set);
    r = RecordAt(r, RecordLayout::TargetsLength(kPointerWidth));
    EXPECT_EQ(RecordOpcode(r), RenderCmd_Viewport);
    EXPECT_EQ(RecordU32(r, 12), 320u);
    EXPECT_EQ(RecordU32(r, 16), 200u);
    if (count == 2)
        return;
    r = RecordAt(r, RecordLayout::ViewportLength(kPointerWidth));
    EXPECT_EQ(RecordOpcode(r), RenderCmd_Clear);
    EXPECT_EQ(RecordU32(r, RecordLayout::ClearFlags), c.expectedFlags | 0x8000);
    EXPECT_EQ(RecordF32(r, RecordLayout::ClearDepth), c.expectedDepth);
    EXPECT_EQ(RecordU32(r, RecordLayout::ClearWidth), 320u);
    EXPECT_EQ(RecordU32(r, RecordLayout::ClearColour), 0xFF102030u);
    EXPECT_EQ(RecordU32(r, RecordLayout::ClearStencil), 7u);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RenderContextClears,
    ::testing::Values(ClearCase{"AllBitsKept", true, true, true, 0x3F, 0.5f, 0x3F, 0.5f},
                      ClearCase{"NoDepthBufferKeepsColourOnly", false, false, true, 0x3F, 0.5f, 0x0F, 0.5f},
                      ClearCase{"NoStencilDropsStencil", true, false, true, 0x30, 0.5f, 0x10, 0.5f},
                      ClearCase{"DepthOnlyWithoutDepthBufferClearsNothing", false, false, true, 0x30, 0.5f, 0, 0.0f},
                      ClearCase{"NegativeDepthClampsToZero", true, true, true, 0x10, -0.5f, 0x10, 0.0f},
                      ClearCase{"LargeDepthClampsToOne", true, true, true, 0x10, 3.0f, 0x10, 1.0f},
                      ClearCase{"NoSetRecordsNothingEvenWithFlags", true, true, false, 0x3F, 0.5f, 0, 0.0f}),
    [](const ::testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

TEST_F(RenderContextTargets, NoSetAndNoFlagsLeaveThePreRenderListEmpty)
{
    Context().SetTargetsAndClear(nullptr, 0, 0, 1.0f, 0, nullptr);
    EXPECT_EQ(RecordU16(reinterpret_cast<const RenderCommand*>(Context().preRender), 2), 0);
}

TEST_F(RenderContextTargets, AResolveWithoutFlagsInItsLowByteRecordsNothing)
{
    Context().AllocateResolveCommand(0x300, nullptr);
    const auto* list = reinterpret_cast<const RenderCommand*>(Context().postRender);
    EXPECT_EQ(RecordU16(list, 2), 0);
    Context().AllocateResolveCommand(0x3, nullptr);
    ASSERT_EQ(RecordU16(list, 2), 1);
    const RenderCommand* r = RecordPtr<const RenderCommand>(list, RecordLayout::CallListPointer(kPointerWidth));
    EXPECT_EQ(RecordOpcode(r), RenderCmd_Resolve);
    EXPECT_EQ(RecordU8(r, 1), 3);
}

TEST_F(RenderContextTargets, PassRecordsSelectTheirPassAndStopAtThirty)
{
    for (int pass : {0, 3, 29}) {
        const RenderCommand* r = RenderContext::SetPassRecord(pass);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(RecordOpcode(r), RenderCmd_SetPass);
        EXPECT_EQ(RecordU8(r, 1), pass);
        Context().ExecuteCommand(r);
        EXPECT_EQ(Context().passIndex, pass);
    }
    EXPECT_EQ(RenderContext::SetPassRecord(30), nullptr);
    EXPECT_EQ(RenderContext::SetPassRecord(-1), nullptr);
}

TEST_F(RenderContextTargets, TheLastContextFreesTheSharedDefaultMatrixList)
{
    ASSERT_NE(RenderContext::DefaultMatrixRecord(), nullptr);
    {
        RenderView second;
        ASSERT_EQ(second.SetContextCount(2, nullptr), 1);
        EXPECT_NE(RenderContext::DefaultMatrixRecord(), nullptr);
    }
    EXPECT_NE(RenderContext::DefaultMatrixRecord(), nullptr) << "still held by the fixture's context";
    view->FreeContexts();
    EXPECT_EQ(RenderContext::DefaultMatrixRecord(), nullptr);
}

} // namespace

namespace {

using namespace render_test;

// A part set of one part with draw entries in passes 0 and 2, and an instance.
class RenderContextMeshParts : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        mainA = Keep({RenderCmd_SetPass, 0});
        drawA = Keep({RenderCmd_Draw});
        itemsA[0] = mainA, itemsA[1] = drawA;
        itemsB[0] = mainA, itemsB[1] = drawA;
        entries0[0] = MeshDrawEntry{itemsA, {0, 1, 1, 1}, 0x12345678};
        entries0[1] = MeshDrawEntry{itemsB, {0, 1, 1, 1}, 0x00000444};
        entries2[0] = MeshDrawEntry{itemsA, {0, 1, 1, 1}, 0x00000777};
        part.passMask = 0x5;
        part.entryCounts[0] = 2;
        part.entries[0] = entries0;
        part.entryCounts[2] = 1;
        part.entries[2] = entries2;
        set = MeshPartSet{0, 1, 1, &part};
        object = kMatrixIdentity;
        instance.objectMatrix = &object;
        instance.palette = &palette;
    }
    RenderCommand* mainA = nullptr;
    RenderCommand* drawA = nullptr;
    RenderCommand* itemsA[2];
    RenderCommand* itemsB[2];
    MeshDrawEntry entries0[2];
    MeshDrawEntry entries2[1];
    MeshPart part{};
    MeshPartSet set{};
    Matrix44 object;
    int palette = 0;
    MeshInstance instance{};
};

TEST_F(RenderContextMeshParts, EachEntryOfEachPassBecomesAGroupWithTheMatrixRecordLast)
{
    Context().AddMeshPart(&set, &instance, nullptr, 0, 0, 0, 0);
    // The empty first group was dropped; three groups in pass order, entries in order.
    ASSERT_EQ(Context().groupCount, 3u);
    EXPECT_EQ(Group(0).key, 0x12345678u) << "without sort flags the entry's key as it is";
    EXPECT_EQ(Group(1).key, 0x444u);
    EXPECT_EQ(Group(2).key, 0x777u);
    const RenderGroupHeader& g = Group(0);
    EXPECT_EQ(g.items, itemsA);
    ASSERT_NE(g.alternative, nullptr);
    const RenderCommand* matrix = g.alternative[0];
    EXPECT_EQ(RecordOpcode(matrix), RenderCmd_WorldViewProjection);
    EXPECT_EQ(RecordPtr<const Matrix44>(matrix, RecordLayout::MatrixPointer(kPointerWidth)), &object);
    EXPECT_EQ(RecordPtr<const int>(matrix, RecordLayout::MatrixPalette(kPointerWidth)), &palette);
    EXPECT_EQ(Group(2).alternative[0], matrix) << "one matrix record for all the part's groups";
    EXPECT_EQ(Context().current, &Group(2));
    EXPECT_EQ(Context().flags & kContextPendingMask, 3u);
}

TEST_F(RenderContextMeshParts, ThePassMaskOfTheContextSelectsThePasses)
{
    Context().passMask = 0x4;
    Context().AddMeshPart(&set, &instance, nullptr, 0, 0, 0, 0);
    ASSERT_EQ(Context().groupCount, 1u);
    EXPECT_EQ(Group(0).key, 0x777u);
    Context().passMask = 0x2;
    Context().AddMeshPart(&set, &instance, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(Context().groupCount, 1u) << "no pass in common: nothing added";
    Context().AddMeshPart(&set, &instance, nullptr, 0, 1, 0, 0);
    EXPECT_EQ(Context().groupCount, 1u) << "no such part";
}

struct MeshKeyCase {
    const char* name;
    uint32_t flags;
    uint32_t key;
    uint32_t expected;  // of the first entry, layer 3
};
void PrintTo(const MeshKeyCase& c, std::ostream* out)
{
    *out << c.name;
}
class RenderContextMeshKeys : public RenderContextMeshParts, public ::testing::WithParamInterface<MeshKeyCase> {};
TEST_P(RenderContextMeshKeys, CombineTheCallersKeyOrTheEntrysWithTheLayer)
{
    const MeshKeyCase& c = GetParam();
    Context().flags |= c.flags;
    Context().AddMeshPart(&set, &instance, nullptr, 0, 0, 3, c.key);
    ASSERT_GE(Context().groupCount, 1u);
    EXPECT_EQ(Group(0).key, c.expected);
}
INSTANTIATE_TEST_SUITE_P(
    Keys, RenderContextMeshKeys,
    ::testing::Values(MeshKeyCase{"Reversed", kContextSortReversed, 0x10, 0x03000000u | (0xFFFFFFu - 0x10) | 1},
                      MeshKeyCase{"ReversedClamps", kContextSortReversed, 0x7FFFFFFF, 0x03000001u},
                      MeshKeyCase{"ByKey", kContextSortByKey, 0x20, 0x03000021u},
                      MeshKeyCase{"ByKeyClamps", kContextSortByKey, 0x12345678, 0x03FFFFFFu},
                      MeshKeyCase{"ByLayerTakesTheEntrysLowBits", kContextSortByLayer, 0x99, 0x03345679u}),
    [](const ::testing::TestParamInfo<MeshKeyCase>& info) { return std::string(info.param.name); });

TEST_F(RenderContextMeshParts, APassSelectorComesFirstAmongTheExtraItems)
{
    RenderCommand* extraA = Keep({RenderCmd_Callback});
    RenderCommand* extraB = Keep({RenderCmd_Callback});
    const RenderCommand* extras[2] = {extraA, extraB};
    Context().AddMeshPartForPass(3, &set, &instance, extras, 2, 0, 0, 0);
    ASSERT_EQ(Context().groupCount, 3u);
    const RenderGroupHeader& g = Group(0);
    EXPECT_EQ(g.alternativeCount, 3);
    EXPECT_EQ(RecordOpcode(g.alternative[0]), RenderCmd_SetPass);
    EXPECT_EQ(RecordU8(g.alternative[0], 1), 3);
    EXPECT_EQ(g.alternative[1], extraA);
    EXPECT_EQ(g.alternative[2], extraB);
    EXPECT_EQ(RecordOpcode(g.alternative[3]), RenderCmd_WorldViewProjection);
}

TEST_F(RenderContextMeshParts, APassOfThirtyOrMoreIsRefused)
{
    Context().AddMeshPartForPass(30, &set, &instance, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(Context().groupCount, 1u) << "only the empty first group";
    Context().AddMeshPartForPass(29, &set, &instance, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(Context().groupCount, 3u);
}

TEST_F(RenderContextMeshParts, APartWithoutRoomForAPassStopsTheFrameButKeepsEarlierGroups)
{
    const uint32_t header = RecordLayout::GroupHeaderSize(kPointerWidth);
    // Room for pass 0's two groups and their lists, not for pass 2's.
    Begin(2 * (header + kPointerWidth) + (header + kPointerWidth) / 2, 256);
    Context().AddMeshPart(&set, &instance, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(Context().groupCount, 2u);
    EXPECT_EQ(Context().current, &Context().spare);
    Context().AddItem(mainA);
    Context().AddPostItem(drawA);
    EXPECT_EQ(Context().groupCount, 2u);
}

TEST_F(RenderContextMeshParts, WorldPartsTakeEachVisibleInstancesRowAndHaveAMatrixRecordEach)
{
    MeshPart parts[2] = {part, part};
    parts[1].passMask = 0x1;
    const MeshPartSet skinnedSet = {2, 2, 1, parts};
    MeshInstance second{};
    second.row = 1;
    MeshInstance hidden{};
    hidden.row = 0;
    hidden.flags = 0x2000;
    MeshInstance first{};
    first.row = 0;
    first.next = &hidden;
    hidden.next = &second;
    Matrix44 placed = kMatrixIdentity;
    placed.m[3][2] = 5.0f;
    Context().AddMeshPartWorld(&skinnedSet, placed, &first, nullptr, 0, 0, 2, 0);
    // First instance: row 0, passes 0 and 2 (3 groups); the hidden one none; second: row 1, pass 0 (2).
    ASSERT_EQ(Context().groupCount, 5u);
    const RenderCommand* a = Group(0).alternative[0];
    const RenderCommand* b = Group(3).alternative[0];
    EXPECT_NE(a, b);
    EXPECT_EQ(RecordOpcode(a), RenderCmd_WorldAndWorldViewProjection);
    EXPECT_EQ(Group(0).key, 0x02345679u) << "always the combined key";
    // The object matrix is stored transposed: its translation in column 3.
    const float* stored = reinterpret_cast<const float*>(RecordBytes(a) + RecordU8(a, 2) + 64);
    EXPECT_EQ(stored[2 * 4 + 3], 5.0f);
}

} // namespace

namespace {

// An owner's object-matrix command as a prop keeps it: the matrix held transposed.
struct HeldMatrixCommand {
    RenderCommandWriter writer;
    uint8_t* block = nullptr;
    RenderCommand* command = nullptr;
    explicit HeldMatrixCommand(const Matrix44& place)
    {
        writer.AppendObjectMatrix(nullptr, nullptr);
        block = writer.Allocate();
        command = block != nullptr ? writer.AppendObjectMatrix(nullptr, nullptr) : nullptr;
        if (command == nullptr)
            return;
        Matrix44 held;
        bMatrixTranspose(&held, place);
        std::memcpy(RecordBytes(command) + RecordU8(command, 2), &held, sizeof held);
    }
    ~HeldMatrixCommand() { bkFree(block, 0); }
    const Matrix44* Held() const
    {
        return reinterpret_cast<const Matrix44*>(RecordBytes(command) + RecordU8(command, 2));
    }
};

TEST_F(RenderContextMeshParts, ACommandsHeldMatrixPlacesARigidSetAndTheRowsOfASkinnedOneWhereItPuts)
{
    // Off the origin and stretched along x, so that a transposed placement shows.
    Matrix44 place = kMatrixIdentity;
    place.m[0][0] = 2.0f;
    place.m[3][0] = 3.0f;
    place.m[3][1] = -2.0f;
    place.m[3][2] = 7.0f;
    HeldMatrixCommand held(place);
    ASSERT_NE(held.command, nullptr);
    Context().AddMeshPartsOfCommand(&set, held.command, nullptr, nullptr, 0, 0, 0);
    ASSERT_EQ(Context().groupCount, 3u);
    const RenderCommand* rigid = Group(0).alternative[0];
    ASSERT_EQ(RecordOpcode(rigid), RenderCmd_WorldViewProjection);
    EXPECT_EQ(RecordPtr<const Matrix44>(rigid, RecordLayout::MatrixPointer(kPointerWidth)), held.Held())
        << "the rigid form multiplies the matrix as the command holds it";

    MeshInstance row{};
    row.row = 0;
    const MeshPartSet rows = {2, 1, 1, &part};
    Context().AddMeshPartsOfCommand(&rows, held.command, &row, nullptr, 0, 0, 0);
    ASSERT_EQ(Context().groupCount, 6u);
    const RenderCommand* world = Group(3).alternative[0];
    ASSERT_EQ(RecordOpcode(world), RenderCmd_WorldAndWorldViewProjection);
    // The record's object matrix is stored transposed: the placement's translation in column 3,
    // its stretch on the diagonal, and nothing in row 3 but the 1.
    const float* stored = reinterpret_cast<const float*>(RecordBytes(world) + RecordU8(world, 2) + 64);
    EXPECT_EQ(stored[0 * 4 + 3], 3.0f);
    EXPECT_EQ(stored[1 * 4 + 3], -2.0f);
    EXPECT_EQ(stored[2 * 4 + 3], 7.0f);
    EXPECT_EQ(stored[0], 2.0f);
    EXPECT_EQ(stored[3 * 4 + 0], 0.0f);
    EXPECT_EQ(stored[3 * 4 + 1], 0.0f);
    EXPECT_EQ(stored[3 * 4 + 2], 0.0f);
    EXPECT_EQ(stored[3 * 4 + 3], 1.0f);
    // Without an instance chain the rows have nothing to draw.
    Context().AddMeshPartsOfCommand(&rows, held.command, nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(Context().groupCount, 6u);
}

} // namespace
