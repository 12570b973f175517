// String overlays drawn through recorded render commands on Wine's Direct3D 9: the overlay's
// render item hands it the sprite batch of the pass; table text is written into the sprite slot
// with the shaders of the space mode's material, and the overlay's matrix follows as the group's
// object-matrix record. The recorded items and vertices are checked case by case, then played
// frames are read back: screen text at and away from the origin, turned, scaled and under a set
// scale, against the immediate path's drawing of the same text, and 3-D text under a perspective
// camera.

#include "engine/render/record_layout_shorthand.h"
#include "engine/render/render_fixture.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/materials/material.h"
#include "display/resources/render_target.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_state_names.h"
#include "display/text/font.h"
#include "engine/core/current_world.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/render/overlay_draw_data.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/sprite_batch.h"
#include "engine/render/texture_state_block.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/animated_float.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/material_packages.h"
#include "support/package_writer.h"
#include "support/shader_calls.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourStringOverlay;
using test_support::CentredColumn;
using test_support::CentredRow;
using test_support::PixelNear;

constexpr int kTextSide = 64;
constexpr uint32_t kTextTable = 7;
constexpr float kGlyphSide = 8.0f;

// One 8 x 8 glyph 'A' over an 8 x 8 opaque white texture.
test_support::StoredFont CommandTextFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = kGlyphSide;
    f.searched = {{'A', 0, 0, 8, 8}};
    f.texture.width = 8;
    f.texture.height = 8;
    f.texture.pixels.assign(8 * 8 * 4, 0xFF);
    return f;
}

// A pass placing the sprite layout (position, colour, texture coordinate) by the object matrix
// and tinting the font texture by the vertex colour doubled: the colour bytes reach the vertices
// as they are, 127 for full. The screen's text samples stage 0, the 3-D modes' stage 2.
struct TextCommandMaterial {
    test_support::DisplayPackages packages;
    bdMaterial* material = nullptr;

    explicit TextCommandMaterial(int stage = 0)
    {
        const std::string s = std::to_string(stage);
        const std::vector<bdShader*> shaders = test_support::LoadShaders(
            packages,
            {test_support::AssembledShader(true,
                                           "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
                                           "m4x4 oPos, v0, c0\nmov oD0, v1\nmov oT0, v2\n",
                                           ("text command vs " + s).c_str()),
             test_support::AssembledShader(false,
                                           ("ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s" + s + "\ntexld r0, t0, s" + s +
                                            "\nmul r0, r0, v0\nadd r0, r0, r0\nmov oC0, r0\n")
                                               .c_str(),
                                           ("text command ps " + s).c_str())},
            "text command shaders " + s + ".pc");
        if (shaders.size() != 2 || shaders[0] == nullptr || shaders[1] == nullptr)
            return;
        test_support::StoredMaterial stored;
        stored.techniques.emplace_back();
        test_support::StoredMaterialPass pass;
        pass.vertexShader = shaders[0]->header.nameHash;
        pass.pixelShader = shaders[1]->header.nameHash;
        pass.states = {{kRsCullMode, 0, 0}, {kRsDepthCompare, kCompareAlways, 0}, {kRsDepthWrite, 0, 0}};
        stored.techniques.back().passes.push_back(pass);
        material = test_support::LoadMaterial(packages, stored, "text command material " + s);
    }
};

// A set of string overlays in a command-buffer world of the display's size (a pixel a unit), all
// showing entry 7 of one table in the project font; the material sits in the first 2-D slot and
// in the 3-D slots of both 3-D modes.
class TextCommandScene {
public:
    TextCommandScene(bdMaterial* material, bdFont* font, const std::u16string& entryText) : material_(material)
    {
        world.headerFloats[0] = float(kTextSide);
        world.headerFloats[1] = float(kTextSide);
        world.worldFlags |= kWorldRendersThroughCommands;
        sector_->sectorFlags |= kSectorActive;
        world.vertexArrays[1].Init(0, 1024);
        world.currentVertexArray = &world.vertexArrays[1];
        CQWorldNode* node = Node(nullptr);
        set = new BehaviourOverlaySet(node);
        node->AddBehaviour(set);
        test_support::StoredStringEntry entry;
        entry.id = kTextTable;
        entry.text = entryText;
        entry.label = "command";
        tableBytes_ = test_support::StringTableRecord({entry});
        tableData_ = FixupStringTableResource(nullptr, "", 1, nullptr, tableBytes_.data(), uint32_t(tableBytes_.size()));
        table_ = new StringTableResource(0, 1);
        table_->table = reinterpret_cast<StringTableData*>(tableData_);
        table_->flags |= kResBound;
        font_ = font;
        materialHandle_ = new CQMaterialResource(0, HashName("text command material"));
        materialHandle_->data = material_;
    }
    ~TextCommandScene()
    {
        for (BehaviourStringOverlay* t : texts)
            t->Deactivate();
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        if (table_ != nullptr)
            table_->Release();
        if (materialHandle_ != nullptr)
            materialHandle_->Release();
        world.vertexArrays[1].Release();
        world.currentVertexArray = nullptr;
        if (tableData_ != nullptr)
            bkFreeResource(tableData_);
    }
    CQWorldNode* Node(CQWorldNode* parent)
    {
        CQWorldNode* node = parent == nullptr ? test_support::AddTopLevelNode(sector_, 0, 1) : AllocWorldNode(1);
        if (parent != nullptr)
            sector_->AddNodeUnder(node, parent);
        node->Flags() |= kNodeShown | kNodeEnabled;
        auto* transform = new Transform(0);
        transform->AddRef(0);
        node->TransformField() = transform;
        nodes_.push_back(node);
        return node;
    }
    void Hold(korvex::overlay::OverlayMaterialSlot& slot)
    {
        materialHandle_->AddRef();
        slot = {HashName("text command material"), materialHandle_, 0};
    }
    BehaviourStringOverlay* Text(float x, float y, int pivot)
    {
        auto* t = new BehaviourStringOverlay(Node(set->node));
        t->node->AddBehaviour(t);
        t->SetDisplayFlags(0xffffffffu, 0);
        t->SetSize(32.0f, 16.0f);
        t->SetPivot(pivot, nullptr);
        SetAnimatedFloat(&t->channels.channel[kOverlayPositionX], x, 0);
        SetAnimatedFloat(&t->channels.channel[kOverlayPositionY], y, 0);
        Hold(t->materials2D[0]);
        t->materialCount2D = 1;
        Hold(t->materials3D[1]);
        Hold(t->materials3D[2]);
        t->materialCount3D = 3;
        t->Notify(&world, 9);
        auto* handle = new korvex::overlay::StringFontResource(0, test_support::PackedNameHash("command font"));
        handle->data = font_;
        handle->flags |= kResBound;
        t->font = handle;
        t->SetStringTable(table_, kTextTable, 0);
        texts.push_back(t);
        return t;
    }
    void Ready()
    {
        set->Notify(&world, 0);
        set->Notify(&world, 2);
        set->OnSectorRefresh();
    }

    test_support::ScopedInterpolatorPool pool_{64};
    test_support::ScopedTimeDelta step_{0.0f};
    test_support::BehaviourFixture fixture_{64};
    test_support::TestWorld world{"TextCommandScene"};
    BehaviourOverlaySet* set = nullptr;
    std::vector<BehaviourStringOverlay*> texts;

private:
    bdMaterial* material_;
    CQSector* sector_ = world.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    test_support::Bytes tableBytes_;
    bkResource* tableData_ = nullptr;
    StringTableResource* table_ = nullptr;
    CQMaterialResource* materialHandle_ = nullptr;
    bdFont* font_ = nullptr;
};

struct SpriteSlotVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(SpriteSlotVertex) == kSpriteVertexStride, "the sprite layout");

SpriteSlotVertex SpriteVertexAt(uint32_t index)
{
    SpriteSlotVertex v;
    std::memcpy(&v, ContainerBuffers::Slot(kSpriteContainerSlot).locked[0] + size_t(index) * sizeof v, sizeof v);
    return v;
}

class StringCommandPath : public render_test::RenderFixture {
protected:
    std::vector<const RenderCommand*> RecordedItems()
    {
        std::vector<const RenderCommand*> items;
        for (uint32_t at = 0; at + render_test::P <= Context().writePosition; at += render_test::P) {
            const RenderCommand* r;
            std::memcpy(&r, Context().buffer + at, render_test::P);
            items.push_back(r);
        }
        return items;
    }
    static uint32_t DrawText(BehaviourStringOverlay* t, RenderContext* context, uint16_t pass)
    {
        const RenderDrawRequest request{context, pass};
        return t->renderItem != nullptr ? t->renderItem->Draw(&request) : 0;
    }
    // Inside a display of kTextSide x kTextSide with the material and the project font loaded.
    template <typename Body>
    void OnTextDevice(Body body, int stage = 0)
    {
        test_support::RunWithDisplay([&](HWND) {
            test_support::DisplayResourceHandlers handlers;
            ASSERT_EQ(bdOpenDisplay(kTextSide, kTextSide, 32, 24, kDisplayFlagWindowed), 1);
            {
                TextCommandMaterial m(stage);
                ASSERT_NE(m.material, nullptr);
                test_support::DisplayPackages packages;
                test_support::PackageWriter writer;
                writer.Add("command font", "FONT", test_support::FontRecord(CommandTextFont()));
                packages.Load(writer.Build(), "command font.pc");
                auto* font = reinterpret_cast<bdFont*>(
                    bkFindResource(test_support::PackedNameHash("command font"), kResourceFONT, 0));
                ASSERT_NE(font, nullptr);
                ASSERT_NE(font->texture, nullptr);
                Begin(8192, 2048);
                body(m.material, font);
            }
            bkFlushDelayedFrees(1);
        });
    }
};

// What one draw of an overlay records, by its text and space mode: literal text, and a 3-D mode
// whose material slot is missing, add nothing; table text writes its glyph into the sprite slot
// (in clip space on the screen, at layout position (1, 1) and depth 1 in 3-D) and adds the
// batch's list, its draw and the matrix record, in 3-D shifted by the pivot while the overlay's
// own matrix stays as it was in both 3-D modes.
struct TextCommandCase {
    const char* name;
    bool literal;
    int32_t spaceMode;
    uint8_t materialCount3D;
    uint32_t result;
    uint32_t stage;
};
void PrintTo(const TextCommandCase& c, std::ostream* out)
{
    *out << c.name;
}
class StringCommandCases : public StringCommandPath, public ::testing::WithParamInterface<TextCommandCase> {};

TEST_P(StringCommandCases, RecordWhatTheTextAndSpaceModeAsk)
{
    const TextCommandCase& c = GetParam();
    OnTextDevice([&](bdMaterial* material, bdFont* font) {
        TextCommandScene scene(material, font, u"A");
        BehaviourStringOverlay* t = scene.Text(7.0f, -4.0f, 4);
        scene.Ready();
        ASSERT_NE(t->renderItem, nullptr);
        if (c.literal)
            t->SetText(u"A");
        t->spaceMode = c.spaceMode;
        t->materialCount3D = c.materialCount3D;
        t->characterSpacing = 2.0f;
        t->scaleX = 2.0f;
        t->scaleY = 3.0f;
        const uint8_t shade[4] = {127, 64, 32, 100};
        std::memcpy(t->colour, shade, sizeof shade);
        Matrix44 placed = kMatrixIdentity;
        placed.m[0][0] = 2.0f;
        placed.m[3][0] = 3.0f;
        placed.m[3][1] = 4.0f;
        placed.m[3][2] = 5.0f;
        t->matrix = placed;

        LockSharedGeometry();
        ContainerSlot& slot = ContainerBuffers::Slot(kSpriteContainerSlot);
        ASSERT_NE(slot.locked[0], nullptr);
        slot.used = 0;
        const uint8_t* cursor = Context().frameCursor;
        EXPECT_EQ(DrawText(t, &Context(), 0), c.result);
        // Deactivation gives back the handles of every slot.
        t->materialCount3D = 3;
        EXPECT_EQ(std::memcmp(&t->matrix, &placed, sizeof placed), 0) << "the overlay's matrix is as it was";
        if (c.result == 0) {
            EXPECT_EQ(Context().writePosition, 0u) << "no item";
            EXPECT_EQ(Context().frameCursor, cursor) << "no frame record";
            EXPECT_EQ(slot.used, 0u) << "no vertex";
            UnlockSharedGeometry();
            return;
        }
        SpriteBatch* batch = t->renderItem->batchA;
        const std::vector<const RenderCommand*> items = RecordedItems();
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0], batch->commandList);
        EXPECT_EQ(RecordOpcode(items[1]), RenderCmd_DrawIndexed);
        ASSERT_EQ(RecordOpcode(items[2]), RenderCmd_ObjectMatrix);

        // The list's shaders are the first pass's; the font texture sits on the mode's stage.
        const bdMaterialPass& pass = material->techniques[0].passes[0];
        const RenderCommand* streams = RecordAt(batch->commandList, RecordLength(4, render_test::P));
        const RenderCommand* shaders = RecordAt(streams, RecordLayout::StreamsAndIndicesLength(render_test::P, 1));
        ASSERT_EQ(RecordOpcode(shaders), RenderCmd_SetShaders);
        EXPECT_EQ(RecordPtr(shaders, RecordLayout::ShadersVertex(render_test::P)),
                  static_cast<const void*>(pass.vertexShader));
        EXPECT_EQ(RecordPtr(shaders, RecordLayout::ShadersPixel(render_test::P)),
                  static_cast<const void*>(pass.pixelShader));
        const TextureStatesView states(batch->textureStates);
        ASSERT_EQ(states.t, 1u);
        EXPECT_EQ(states.stagesT[0], c.stage);

        // At glyph scale (2, 3) the text is 8 x 2 + one spacing of 2 = 18 wide and 8 x 3 = 24
        // high, centred on its pivot: its top-left corner is at the pivot's share, x = -9,
        // y = 12, in pixels on the screen (the matrix holds the position), at (1, 1) in 3-D; the
        // 16 x 24 glyph hangs from there.
        ASSERT_EQ(slot.used, 4u);
        const bool threeD = c.spaceMode != korvex::overlay::kOverlaySpaceScreen;
        const float left = threeD ? 1.0f : -9.0f;
        const float bottom = (threeD ? 1.0f : 12.0f) - 24.0f;
        const float corners[4][2] = {{left, bottom + 24}, {left + 16, bottom + 24}, {left + 16, bottom}, {left, bottom}};
        for (uint32_t i = 0; i < 4; ++i) {
            const SpriteSlotVertex v = SpriteVertexAt(i);
            EXPECT_FLOAT_EQ(v.x, corners[i][0]) << i;
            EXPECT_FLOAT_EQ(v.y, corners[i][1]) << i;
            EXPECT_EQ(v.z, 1.0f) << i;
            EXPECT_EQ(v.colour, 0x647F4020u) << "A, R, G, B bytes unscaled";
        }

        // The matrix transposed after a header of the record's own size; 3-D moves it by the
        // pivot's share of the text at its glyph scale: (-18 x 0.5, 24 x 0.5).
        const RenderCommand* record = items[2];
        EXPECT_EQ(4u * RecordU8(record, 1), RecordU8(record, 2) + 64u);
        Matrix44 stored;
        std::memcpy(&stored, RecordBytes(record) + RecordU8(record, 2), sizeof stored);
        // On the screen the matrix carries pixels into clip space (2 / 64 a pixel, the set
        // scale being 1 in a world of the display's size), and its z row is left out: the glyphs'
        // depth 1 is the batch's pixel layout, not the text's.
        const float clip = 2.0f / float(kTextSide);
        EXPECT_FLOAT_EQ(stored.m[0][0], threeD ? 2.0f : 2.0f * clip);
        EXPECT_FLOAT_EQ(stored.m[1][1], threeD ? 1.0f : clip);
        EXPECT_EQ(stored.m[2][2], threeD ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(stored.m[0][3], threeD ? -6.0f : 3.0f * clip);
        EXPECT_FLOAT_EQ(stored.m[1][3], threeD ? 16.0f : 4.0f * clip);
        EXPECT_EQ(stored.m[2][3], 5.0f);
        EXPECT_EQ(stored.m[3][3], 1.0f);

        // Twice in a row (as every frame): the same record, never a shift piled on a shift.
        Begin(8192, 2048);
        slot.used = 0;
        EXPECT_EQ(DrawText(t, &Context(), 0), 1u);
        const std::vector<const RenderCommand*> again = RecordedItems();
        ASSERT_EQ(again.size(), 3u);
        Matrix44 second;
        std::memcpy(&second, RecordBytes(again[2]) + RecordU8(again[2], 2), sizeof second);
        EXPECT_EQ(std::memcmp(&second, &stored, sizeof stored), 0);
        slot.used = 0;
        UnlockSharedGeometry();
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, StringCommandCases,
                         ::testing::Values(TextCommandCase{"LiteralTextAddsNothing", true, 0, 3, 0, 0},
                                           TextCommandCase{"ScreenTextOnStageZero", false, 0, 3, 1, 0},
                                           TextCommandCase{"WorldTextOnStageTwo", false, 1, 3, 1, 2},
                                           TextCommandCase{"CameraFacingTextOnStageTwo", false, 2, 3, 1, 2},
                                           TextCommandCase{"CameraFacingWithoutItsSlot", false, 2, 2, 0, 0}),
                         test_support::CaseNameFrom(&TextCommandCase::name));

uint32_t TextPixel(const test_support::BackBufferPixels& p, float x, float y)
{
    return p.At(CentredColumn(x, kTextSide), CentredRow(y, kTextSide)) & 0xFFFFFF;
}

// Table text on the screen, played from the recorded items, lands where and as the immediate
// path draws it: three glyphs from the top-left pivot, 2 units apart, in the overlay's colour.
TEST_F(StringCommandPath, APlayedFrameShowsTheTextAsTheImmediatePathDoes)
{
    OnTextDevice([&](bdMaterial* material, bdFont* font) {
        TextCommandScene scene(material, font, u"AAA");
        BehaviourStringOverlay* t = scene.Text(0.0f, 0.0f, 0);
        t->characterSpacing = 2.0f;
        scene.Ready();
        const uint8_t green[4] = {0, 127, 0, 127};
        std::memcpy(t->colour, green, sizeof green);

        LockSharedGeometry();
        ContainerSlot& slot = ContainerBuffers::Slot(kSpriteContainerSlot);
        ASSERT_NE(slot.locked[0], nullptr);
        slot.used = 0;
        render_test::TargetSetOf set({bdGetBackBufferTarget()});
        Context().SetTargetsAndClear(&set.set, kClearColourBits | kClearDepthBit, 0xFF000000, 1.0f, 0, nullptr);
        ASSERT_EQ(DrawText(t, &Context(), 0), 1u);
        EXPECT_EQ(slot.used, 12u) << "three glyphs";
        UnlockSharedGeometry();
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        view->Render();
        device->EndScene();
        Context().SetTargetsAndClear(nullptr, 0, 0, 1.0f, 0, nullptr);
        const test_support::BackBufferPixels recorded = test_support::ReadBackBuffer();
        ASSERT_EQ(recorded.width, kTextSide);

        struct Probe {
            const char* what;
            float x, y;
            uint32_t expected;
        };
        const Probe probes[] = {
            {"first glyph", 4, -4, 0x00FF00},
            {"gap after the first glyph", 9, -4, 0x000000},
            {"third glyph", 24, -4, 0x00FF00},
            {"past the third glyph", 29, -4, 0x000000},
            {"above the text", 4, 2, 0x000000},
            {"below the text", 4, -10, 0x000000},
            {"left of the pivot", -2, -4, 0x000000},
        };
        for (const Probe& probe : probes)
            EXPECT_TRUE(PixelNear(TextPixel(recorded, probe.x, probe.y), probe.expected)) << probe.what;

        LockSharedGeometry();
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        PushCurrentWorld(&scene.world);
        scene.world.DrawOverlaySets();
        PopCurrentWorld();
        bdEndFrame();
        UnlockSharedGeometry();
        const test_support::BackBufferPixels immediate = test_support::ReadBackBuffer();
        ASSERT_EQ(immediate.pixels.size(), recorded.pixels.size());
        int differ = 0;
        for (int y = 1; y < kTextSide - 1; ++y)
            for (int x = 1; x < kTextSide - 1; ++x)
                if (!PixelNear(recorded.At(x, y) & 0xFFFFFF, immediate.At(x, y) & 0xFFFFFF) && ++differ <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") recorded " << std::hex << recorded.At(x, y)
                                  << ", immediate " << immediate.At(x, y);
        EXPECT_EQ(differ, 0);
        slot.used = 0;
    });
}

// Clears the back buffer, draws the overlay through its render item, plays the view and reads
// the frame back.
test_support::BackBufferPixels PlayTextFrame(RenderView& view, RenderContext& context, BehaviourStringOverlay* t,
                                             uint32_t vertices)
{
    LockSharedGeometry();
    ContainerSlot& slot = ContainerBuffers::Slot(kSpriteContainerSlot);
    EXPECT_NE(slot.locked[0], nullptr);
    slot.used = 0;
    render_test::TargetSetOf set({bdGetBackBufferTarget()});
    context.SetTargetsAndClear(&set.set, kClearColourBits | kClearDepthBit, 0xFF000000, 1.0f, 0, nullptr);
    const RenderDrawRequest request{&context, 0};
    EXPECT_EQ(t->renderItem != nullptr ? t->renderItem->Draw(&request) : 0u, 1u);
    EXPECT_EQ(slot.used, vertices);
    UnlockSharedGeometry();
    IDirect3DDevice9* device = bdGetDevice();
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    view.Render();
    device->EndScene();
    context.SetTargetsAndClear(nullptr, 0, 0, 1.0f, 0, nullptr);
    slot.used = 0;
    return test_support::ReadBackBuffer();
}

struct TextProbe {
    const char* what;
    float x, y;
    uint32_t expected;
};

// Screen text away from the origin, from its top-left pivot, plain, half turned, scaled by its
// scale channels or by its set, and with glyph scales from the top-left or the centred pivot:
// the glyphs stand where the position, turn and scales put them about the position, once, and
// the played frame matches the immediate path's pixel by pixel.
struct OffOriginCase {
    const char* name;
    float x, y;
    bool halfTurn;   // orientation 180 degrees: local (x, y) lands at (-x, -y)
    float scale;     // both scale channels
    float setScale;  // the world drawn at 64 / setScale units a side
    float glyphX = 1.0f, glyphY = 1.0f;  // the overlay's glyph scale
    bool centred = false;                // pivot 4, the box the text's size, else pivot 0
};
void PrintTo(const OffOriginCase& c, std::ostream* out)
{
    *out << c.name;
}
class StringCommandOffOrigin : public StringCommandPath, public ::testing::WithParamInterface<OffOriginCase> {};

TEST_P(StringCommandOffOrigin, BothPathsShowTheTextAtItsPosition)
{
    const OffOriginCase& c = GetParam();
    OnTextDevice([&](bdMaterial* material, bdFont* font) {
        TextCommandScene scene(material, font, u"AAA");
        scene.world.headerFloats[0] = float(kTextSide) / c.setScale;
        scene.world.headerFloats[1] = float(kTextSide) / c.setScale;
        BehaviourStringOverlay* t = scene.Text(c.x, c.y, c.centred ? 4 : 0);
        t->characterSpacing = 2.0f;
        t->scaleX = c.glyphX;
        t->scaleY = c.glyphY;
        // Three glyphs of 8 x glyph scale, each followed by the spacing of 2, a glyph scale high.
        const float textWidth = 3.0f * (kGlyphSide * c.glyphX + 2.0f);
        const float textHeight = kGlyphSide * c.glyphY;
        // Centred, the immediate path centres the box on the position, and the command path
        // the measured text: the two agree when the box is the text's size.
        if (c.centred)
            t->SetSize(textWidth, textHeight);
        SetAnimatedFloat(&t->channels.channel[kOverlayOrientationZ], c.halfTurn ? 180.0f : 0.0f, 0);
        SetAnimatedFloat(&t->channels.channel[kOverlayScaleX], c.scale, 0);
        SetAnimatedFloat(&t->channels.channel[kOverlayScaleY], c.scale, 0);
        scene.Ready();
        const uint8_t green[4] = {0, 127, 0, 127};
        std::memcpy(t->colour, green, sizeof green);
        // The case only means something when the matrix carries the position, turn and scale.
        ASSERT_EQ(t->matrix.m[3][0], c.x);
        ASSERT_EQ(t->matrix.m[3][1], c.y);
        ASSERT_NEAR(t->matrix.m[0][0], c.halfTurn ? -c.scale : c.scale, 1e-5f);

        const test_support::BackBufferPixels recorded = PlayTextFrame(*view, Context(), t, 12);
        ASSERT_EQ(recorded.width, kTextSide);
        // Glyphs 8 x the glyph scale wide, 2 apart, hanging from the text's top-left corner (the
        // position, or half the text left of and above it when centred) before the turn and the
        // scales.
        const float turn = c.halfTurn ? -1.0f : 1.0f;
        const float left = c.centred ? -textWidth * 0.5f : 0.0f;
        const float top = c.centred ? textHeight * 0.5f : 0.0f;
        const auto at = [&](const char* what, float lx, float ly, uint32_t expected) {
            return TextProbe{what, c.setScale * (c.x + turn * c.scale * (left + lx)),
                             c.setScale * (c.y + turn * c.scale * (top + ly)), expected};
        };
        const float glyph = kGlyphSide * c.glyphX;
        const float middle = -textHeight * 0.5f;
        const TextProbe probes[] = {
            at("first glyph", glyph * 0.5f, middle, 0x00FF00),
            at("gap after the first glyph", glyph + 1.0f, middle, 0x000000),
            at("third glyph", 2.0f * (glyph + 2.0f) + glyph * 0.5f, middle, 0x00FF00),
            at("past the third glyph", 3.0f * glyph + 5.0f, middle, 0x000000),
            at("left of the text", -1, middle, 0x000000),
            at("above the text", glyph * 0.5f, 2, 0x000000),
            at("near the top of the text", glyph * 0.5f, -1, 0x00FF00),
            at("near the bottom of the text", glyph * 0.5f, 1.0f - textHeight, 0x00FF00),
            at("below the text", glyph * 0.5f, -textHeight - 2.0f, 0x000000),
        };
        for (const TextProbe& probe : probes)
            EXPECT_TRUE(PixelNear(TextPixel(recorded, probe.x, probe.y), probe.expected))
                << probe.what << " at (" << probe.x << ", " << probe.y << ")";

        LockSharedGeometry();
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        PushCurrentWorld(&scene.world);
        scene.world.DrawOverlaySets();
        PopCurrentWorld();
        bdEndFrame();
        UnlockSharedGeometry();
        const test_support::BackBufferPixels immediate = test_support::ReadBackBuffer();
        ASSERT_EQ(immediate.pixels.size(), recorded.pixels.size());
        int differ = 0;
        for (int y = 1; y < kTextSide - 1; ++y)
            for (int x = 1; x < kTextSide - 1; ++x)
                if (!PixelNear(recorded.At(x, y) & 0xFFFFFF, immediate.At(x, y) & 0xFFFFFF) && ++differ <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") recorded " << std::hex << recorded.At(x, y)
                                  << ", immediate " << immediate.At(x, y);
        EXPECT_EQ(differ, 0);
        ContainerBuffers::Slot(kSpriteContainerSlot).used = 0;
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, StringCommandOffOrigin,
                         ::testing::Values(OffOriginCase{"LeftAndUp", -20.0f, 12.0f, false, 1.0f, 1.0f},
                                           OffOriginCase{"RightAndDown", 2.0f, -6.0f, false, 1.0f, 1.0f},
                                           OffOriginCase{"HalfTurned", 12.0f, 8.0f, true, 1.0f, 1.0f},
                                           OffOriginCase{"ScaledTwice", -28.0f, 10.0f, false, 2.0f, 1.0f},
                                           OffOriginCase{"UnderASetScaleOfTwo", -14.0f, 6.0f, false, 1.0f, 2.0f},
                                           OffOriginCase{"HalfGlyphsFromTheCentre", -6.0f, 4.0f, false, 1.0f, 1.0f,
                                                         0.5f, 0.5f, true},
                                           OffOriginCase{"DoubleGlyphsFromTheCentre", 2.0f, -4.0f, false, 1.0f, 1.0f,
                                                         2.0f, 2.0f, true},
                                           OffOriginCase{"WideShortGlyphsFromTheCentre", 4.0f, 8.0f, false, 1.0f,
                                                         1.0f, 1.5f, 0.5f, true},
                                           OffOriginCase{"NarrowTallGlyphsFromTheTopLeft", -20.0f, 12.0f, false, 1.0f,
                                                         1.0f, 0.5f, 2.0f, false},
                                           OffOriginCase{"DoubleGlyphsTurnedFromTheCentre", -4.0f, 2.0f, true, 1.0f,
                                                         1.0f, 2.0f, 2.0f, true}),
                         test_support::CaseNameFrom(&OffOriginCase::name));

// A 3-D overlay's table text played under a camera: the glyph is laid out at (1, 1) and depth 1,
// moved by the pivot's share of the text and the overlay's matrix, then seen through the view.
struct CameraTextCase {
    const char* name;
    int32_t spaceMode;
};
void PrintTo(const CameraTextCase& c, std::ostream* out)
{
    *out << c.name;
}
class StringCommandCamera : public StringCommandPath, public ::testing::WithParamInterface<CameraTextCase> {};

TEST_P(StringCommandCamera, TheCameraSeesTheGlyphWhereTheMatrixPutsIt)
{
    const CameraTextCase& c = GetParam();
    OnTextDevice(
        [&](bdMaterial* material, bdFont* font) {
            TextCommandScene scene(material, font, u"A");
            BehaviourStringOverlay* t = scene.Text(0.0f, 0.0f, 4);
            scene.Ready();
            t->spaceMode = c.spaceMode;
            const uint8_t green[4] = {0, 127, 0, 127};
            std::memcpy(t->colour, green, sizeof green);
            t->matrix = kMatrixIdentity;
            t->matrix.m[3][0] = 6.0f;
            t->matrix.m[3][1] = 2.0f;
            t->matrix.m[3][2] = 3.0f;

            // The camera 2 right of the world's origin and 4 behind it; a perspective of focal
            // 0.5, w the view depth, depth halved.
            Matrix44 camera = kMatrixIdentity;
            camera.m[3][0] = -2.0f;
            camera.m[3][2] = 4.0f;
            Matrix44 projection = kMatrixIdentity;
            projection.m[0][0] = 0.5f;
            projection.m[1][1] = 0.5f;
            projection.m[2][2] = 0.5f;
            projection.m[2][3] = 1.0f;
            projection.m[3][3] = 0.0f;
            view->SetCamera(camera, projection, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0);

            const test_support::BackBufferPixels seen = PlayTextFrame(*view, Context(), t, 4);
            ASSERT_EQ(seen.width, kTextSide);
            // The glyph spans x 1..9, y -7..1; the centred pivot takes (-4, +4) of the 8 x 8
            // text: x -3..5, y -3..5; the matrix moves it to x 3..11, y -1..7, depth 4; the
            // camera to x 1..9, y -1..7, depth 8. At depth 8, one unit is 0.5 / 8 of half the
            // 64-pixel view: 2 pixels. On the screen: x 2..18, y -2..14 from the centre.
            const TextProbe probes[] = {
                {"the glyph", 10, 6, 0x00FF00},
                {"near its left edge", 3, 6, 0x00FF00},
                {"near its top edge", 10, 13, 0x00FF00},
                {"left of it", 0, 6, 0x000000},
                {"right of it, where the camera's shift would leave it", 20, 6, 0x000000},
                {"above it", 10, 16, 0x000000},
                {"below it", 10, -4, 0x000000},
                {"the view's centre", 0, 0, 0x000000},
            };
            for (const TextProbe& probe : probes)
                EXPECT_TRUE(PixelNear(TextPixel(seen, probe.x, probe.y), probe.expected)) << probe.what;
        },
        2);
}

INSTANTIATE_TEST_SUITE_P(Cases, StringCommandCamera,
                         ::testing::Values(CameraTextCase{"World", 1}, CameraTextCase{"FacingTheCamera", 2}),
                         test_support::CaseNameFrom(&CameraTextCase::name));


} // namespace
