// Sprite text without a device: the command list Begin records, the vertices AddText lays for
// both font forms (line feeds, ignored characters, spacing and scale, clip space), runs merged
// and flushed, strings dropped for want of room (never written past the buffer), glyph codes
// that no table holds, and random UTF-16 text through both fonts with exact vertex counts.

#include "render_fixture.h"

#include "display/device/display_record.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/text/font.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/sprite_batch.h"
#include "engine/render/texture_state_block.h"
#include "platform/kernel/base/name_hash.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/render_target.h"
#include "engine/render/render_buffer.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/material_packages.h"
#include "engine/render/record_layout_shorthand.h"
#include "support/shader_calls.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/target_readback.h"

#include <gtest/gtest.h>

using test_support::AssembledShader;
using test_support::ReadRenderTarget;

#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using render_test::P;
using test_support::RunWithDisplay;

constexpr float kLineHeight = 10.0f;
constexpr uint16_t kTextureWidth = 256;
constexpr uint16_t kTextureHeight = 16;
constexpr uint32_t kSlotVertices = 400;
constexpr uint32_t kGuardBytes = 256;
constexpr uint8_t kGuard = 0xA5;

// Fixed glyphs for codes 27 to 126: code c at x = c - 27, 4 + (c mod 5) wide and 6 + (c mod
// 3) high, so that every glyph tells its code by its rectangle. Code 'Z' (90) has width 0.
test_support::StoredFont FixedFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeFixed;
    f.lineHeight = kLineHeight;
    for (int c = 27; c <= 126; ++c)
        f.fixed.push_back({uint8_t(c - 27), uint8_t(c % 4), uint8_t(c == 'Z' ? 0 : 4 + c % 5), uint8_t(6 + c % 3)});
    return f;
}

// Searched glyphs: code 27 (unless left out), 'A' to 'Z' and a few past 255, placed the same
// way, by position in the table.
test_support::StoredFont SearchedFont(bool withFallback)
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = kLineHeight;
    std::vector<uint16_t> codes;
    if (withFallback)
        codes.push_back(27);
    for (uint16_t c = 'A'; c <= 'Z'; ++c)
        codes.push_back(c);
    codes.insert(codes.end(), {0x3042, 0x4E00, 0xFFFD});
    for (size_t i = 0; i < codes.size(); ++i)
        f.searched.push_back({codes[i], uint16_t(3 * i), uint16_t(i % 4), uint8_t(4 + codes[i] % 5),
                              uint8_t(6 + codes[i] % 3)});
    return f;
}

// The glyph rectangle a test expects for a code, from the stored table (independent of the
// display's lookups).
struct Rect {
    float x, y, w, h;
};
Rect Expected(const test_support::StoredFont& f, uint16_t code)
{
    if (f.type == kFontTypeFixed) {
        uint32_t i = code >= 27 && code - 27u < f.fixed.size() ? code - 27u : 0;
        if (f.fixed[i].width == 0)
            i = 0;
        const test_support::StoredFixedGlyph& g = f.fixed[i];
        return {float(g.x), float(g.y), float(g.width), float(g.height)};
    }
    for (uint16_t want : {code, uint16_t(27)})
        for (const test_support::StoredSearchedGlyph& g : f.searched)
            if (g.code == want)
                return {float(g.x), float(g.y), float(g.width), float(g.height)};
    return {0, 0, 0, 0};
}

// A font fixed up from its stored block, its texture a stand-in of the test's size.
class TestFont {
public:
    explicit TestFont(const test_support::StoredFont& stored) : stored_(stored), bytes_(test_support::FontRecord(stored))
    {
        int registerFlag = 1;
        font_ = reinterpret_cast<bdFont*>(bdFixupFontResource(nullptr, "", HashName("sprite test font"), &registerFlag,
                                                              bytes_.data(), uint32_t(bytes_.size())));
        texture_.width = kTextureWidth;
        texture_.height = kTextureHeight;
        if (font_ != nullptr)
            font_->texture = &texture_;
    }
    ~TestFont()
    {
        if (font_ != nullptr) {
            font_->texture = nullptr;
            bdReleaseFontResource(&font_->header);
        }
    }
    TestFont(const TestFont&) = delete;
    TestFont& operator=(const TestFont&) = delete;
    bdFont* get() const { return font_; }
    const test_support::StoredFont& stored() const { return stored_; }

private:
    test_support::StoredFont stored_;
    test_support::Bytes bytes_;
    bdFont* font_ = nullptr;
    bdTexture texture_{};
};

struct SpriteVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

std::u16string Text(const char* ascii)
{
    std::u16string s;
    for (const char* p = ascii; *p != 0; ++p)
        s.push_back(char16_t(uint8_t(*p)));
    return s;
}
const uint16_t* Chars(const std::u16string& s)
{
    return reinterpret_cast<const uint16_t*>(s.data());
}

// A batch over stand-in sprite and quad-index buffers: the sprite slot writes into the test's
// own memory, followed by guard bytes that must stay untouched.
class SpriteText : public render_test::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        batch = std::make_unique<SpriteBatch>();
        savedSlot_ = ContainerBuffers::Slot(kSpriteContainerSlot);
        savedIndices_ = ImmediateIndexBuffers::Slot(kSpriteIndexSlot);
        memory_.assign(kSlotVertices * kSpriteVertexStride + kGuardBytes, kGuard);
        ContainerSlot& slot = ContainerBuffers::Slot(kSpriteContainerSlot);
        slot.created = kSlotVertices;
        slot.used = 0;
        slot.streams[0] = &vertexBuffer_;
        slot.locked[0] = memory_.data();
        ImmediateIndexSlot& quads = ImmediateIndexBuffers::Slot(kSpriteIndexSlot);
        quads.buffer = &indexBuffer_;
        quads.created = 3000;
        batch->SetContext(&Context());
        const uint32_t white = 0xFFFFFFFF;
        batch->SetColour(&white);
        savedTarget_ = bdDisplay().currentTarget;
    }
    void TearDown() override
    {
        bdDisplay().currentTarget = savedTarget_;
        ContainerBuffers::Slot(kSpriteContainerSlot) = savedSlot_;
        ImmediateIndexBuffers::Slot(kSpriteIndexSlot) = savedIndices_;
        batch.reset();
        RenderFixture::TearDown();
    }
    // Begin, and without a device a stand-in command list in place of the one it cannot
    // record (the device tests check the real list).
    void Begin(const bdFont* font, uint16_t stage = 0)
    {
        batch->Begin(font, &vertexShader_, &pixelShader_, stage);
        if (batch->commandList == nullptr && batch->font == font)
            batch->commandList = Keep({RenderCmd_InlineList, 0, 0, 0});
    }
    uint32_t Used() const { return ContainerBuffers::Slot(kSpriteContainerSlot).used; }
    void SetUsed(uint32_t used) { ContainerBuffers::Slot(kSpriteContainerSlot).used = used; }
    SpriteVertex At(uint32_t i) const
    {
        SpriteVertex v;
        std::memcpy(&v, memory_.data() + size_t(i) * kSpriteVertexStride, sizeof v);
        return v;
    }
    bool GuardIntact() const
    {
        for (size_t i = kSlotVertices * kSpriteVertexStride; i < memory_.size(); ++i)
            if (memory_[i] != kGuard)
                return false;
        return true;
    }
    // The recorded items in order.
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
    // Four vertices of a glyph laid at pen (px, py) in layout units, as the quad order says:
    // top left, top right, bottom right, bottom left.
    void ExpectGlyph(uint32_t first, float px, float py, const Rect& g, float scaleX = 1.0f, float scaleY = 1.0f)
    {
        const float tw = 1.0f / kTextureWidth, th = 1.0f / kTextureHeight;
        const float uL = g.x * tw + tw * 0.5f, vT = g.y * th + th * 0.5f;
        const float uR = uL + g.w * tw, vB = vT + g.h * th;
        const float w = g.w * scaleX, h = g.h * scaleY;
        const SpriteVertex want[4] = {{px, py + h, 1.0f, 0xFFFFFFFF, uL, vT},
                                {px + w, py + h, 1.0f, 0xFFFFFFFF, uR, vT},
                                {px + w, py, 1.0f, 0xFFFFFFFF, uR, vB},
                                {px, py, 1.0f, 0xFFFFFFFF, uL, vB}};
        for (uint32_t k = 0; k < 4; ++k) {
            const SpriteVertex v = At(first + k);
            EXPECT_FLOAT_EQ(v.x, want[k].x) << "vertex " << first + k;
            EXPECT_FLOAT_EQ(v.y, want[k].y) << "vertex " << first + k;
            EXPECT_EQ(v.z, 1.0f) << "vertex " << first + k;
            EXPECT_EQ(v.colour, want[k].colour) << "vertex " << first + k;
            EXPECT_FLOAT_EQ(v.u, want[k].u) << "vertex " << first + k;
            EXPECT_FLOAT_EQ(v.v, want[k].v) << "vertex " << first + k;
        }
    }

    std::unique_ptr<SpriteBatch> batch;

private:
    ContainerSlot savedSlot_{};
    ImmediateIndexSlot savedIndices_{};
    bdRenderTarget* savedTarget_ = nullptr;
    std::vector<uint8_t> memory_;
    bdVertexBuffer vertexBuffer_{};
    bdIndexBuffer indexBuffer_{};

protected:
    bdShader vertexShader_{};
    bdShader pixelShader_{};
};

TEST_F(SpriteText, ConstructionTakesTheSpriteSlotsAndDefaults)
{
    EXPECT_EQ(batch->containerSlot, 5);
    EXPECT_EQ(batch->indexSlot, 1);
    EXPECT_EQ(batch->runCount, 0);
    EXPECT_EQ(batch->font, nullptr);
    EXPECT_EQ(batch->characterSpacing, 0.0f);
    EXPECT_EQ(batch->glyphScaleX, 1.0f);
    EXPECT_EQ(batch->glyphScaleY, 1.0f);
    EXPECT_EQ(batch->commandMemory, nullptr);
    EXPECT_GE(ContainerBuffers::References(), 1);
    EXPECT_GE(ImmediateIndexBuffers::References(), 1);
}

TEST_F(SpriteText, TextBeforeBeginHasNoFontAndDrawsNothing)
{
    EXPECT_EQ(batch->AddText(0, 0, Chars(Text("A\nB")), 3, 0), 0);
    EXPECT_EQ(Used(), 0u);
    EXPECT_EQ(batch->runCount, 0);
}

TEST(SpriteBatchShared, EachBatchHoldsTheSharedBuffersUntilItGoes)
{
    test_support::EnsureMemorySystem();
    const int containers = ContainerBuffers::References();
    const int indices = ImmediateIndexBuffers::References();
    {
        SpriteBatch a;
        SpriteBatch b;
        EXPECT_EQ(ContainerBuffers::References(), containers + 2);
        EXPECT_EQ(ImmediateIndexBuffers::References(), indices + 2);
    }
    EXPECT_EQ(ContainerBuffers::References(), containers);
    EXPECT_EQ(ImmediateIndexBuffers::References(), indices);
}

TEST_F(SpriteText, WithoutTheSpriteBuffersBeginKeepsNoListAndFlushesDrawNothing)
{
    // No device: the sprite layout has no vertex format, so no streams record can be written.
    ASSERT_EQ(ContainerBuffers::Format(kSpriteContainerSlot), nullptr);
    TestFont font(FixedFont());
    test_support::MessageCapture messages;
    batch->Begin(font.get(), &vertexShader_, &pixelShader_, 0);
    EXPECT_EQ(messages.CountStartingWith("SpriteBatch::Begin:"), 1);
    EXPECT_EQ(batch->font, font.get()) << "the font is taken";
    EXPECT_EQ(batch->commandList, nullptr);
    EXPECT_EQ(batch->textureStates, nullptr);
    EXPECT_EQ(batch->commandMemory, nullptr);
    EXPECT_EQ(batch->AddText(0, 0, Chars(Text("AB")), 2, 0), 0);
    EXPECT_EQ(Used(), 8u) << "text is still laid out";
    batch->Flush();
    EXPECT_EQ(batch->runCount, 0);
    EXPECT_TRUE(Items().empty()) << "no draws without their streams";
}

struct BeginRefusal {
    const char* name;
    bool font, texture, vertexShader, pixelShader;
};
void PrintTo(const BeginRefusal& c, std::ostream* out)
{
    *out << c.name;
}
class SpriteBegin : public SpriteText, public ::testing::WithParamInterface<BeginRefusal> {};

TEST_P(SpriteBegin, LeavesTheBatchAsItWasWithoutFontTextureOrShaders)
{
    const BeginRefusal& c = GetParam();
    TestFont first(FixedFont());
    TestFont second(SearchedFont(true));
    Begin(first.get());
    const RenderCommand* list = batch->commandList;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(batch->AddText(0, 0, Chars(Text("AB")), 2, 0), 0);
    if (!c.texture)
        second.get()->texture = nullptr;
    bdShader shader{};
    batch->Begin(c.font ? second.get() : nullptr, c.vertexShader ? &shader : nullptr,
                 c.pixelShader ? &shader : nullptr, 0);
    EXPECT_EQ(batch->font, first.get());
    EXPECT_EQ(batch->commandList, list);
    EXPECT_FLOAT_EQ(batch->texelWidth, 1.0f / kTextureWidth);
    EXPECT_EQ(batch->runCount, 1) << "nothing flushed";
    EXPECT_TRUE(Items().empty());
}

INSTANTIATE_TEST_SUITE_P(Refused, SpriteBegin,
                         ::testing::Values(BeginRefusal{"NoFont", false, true, true, true},
                                           BeginRefusal{"NoTexture", true, false, true, true},
                                           BeginRefusal{"NoVertexShader", true, true, false, true},
                                           BeginRefusal{"NoPixelShader", true, true, true, false}),
                         test_support::CaseNameFrom(&BeginRefusal::name));

TEST_F(SpriteText, LineFeedsCountAndStartTheNextLineAtTheStartX)
{
    TestFont font(FixedFont());
    Begin(font.get());
    const std::u16string s = u"AB\nC";
    EXPECT_EQ(batch->AddText(20.0f, 100.0f, Chars(s), 4, 0), 1);
    ASSERT_EQ(Used(), 12u);
    const Rect a = Expected(font.stored(), 'A'), b = Expected(font.stored(), 'B'), c = Expected(font.stored(), 'C');
    ExpectGlyph(0, 20.0f, 100.0f - kLineHeight, a);
    ExpectGlyph(4, 20.0f + a.w, 100.0f - kLineHeight, b);
    ExpectGlyph(8, 20.0f, 100.0f - 2 * kLineHeight, c);
    EXPECT_TRUE(GuardIntact());
}

struct CountCase {
    const char* name;
    std::u16string text;
    int count;  // characters passed
    int lines;
    uint32_t vertices;
};
void PrintTo(const CountCase& c, std::ostream* out)
{
    *out << c.name;
}
class SpriteCounts : public SpriteText, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SpriteCounts, ReturnLineFeedsAndWriteFourVerticesAGlyph)
{
    const CountCase& c = GetParam();
    for (bool searched : {false, true}) {
        SCOPED_TRACE(searched ? "searched font" : "fixed font");
        TestFont font(searched ? SearchedFont(true) : FixedFont());
        Begin(font.get());
        SetUsed(0);
        batch->runCount = 0;
        EXPECT_EQ(batch->AddText(0, 0, Chars(c.text), c.count, 0), c.lines);
        EXPECT_EQ(Used(), c.vertices);
        EXPECT_EQ(batch->runCount, c.vertices == 0 ? 0 : 1);
        if (c.vertices != 0) {
            EXPECT_EQ(batch->runs[0].count, c.vertices);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strings, SpriteCounts,
    ::testing::Values(CountCase{"OnlyLineFeeds", u"\n\n\n", 3, 3, 0},
                      CountCase{"Empty", u"", 0, 0, 0},
                      CountCase{"NegativeCount", u"AB\n", -1, 0, 0},
                      CountCase{"CountShorterThanText", u"AB\nCD", 3, 1, 8},
                      CountCase{"IgnoredOnly", u"\u200B\uE000\uE100", 3, 0, 0},
                      CountCase{"IgnoredBesideGlyphs", u"A\u200BB\uE050\n", 5, 1, 8},
                      CountCase{"PastPrivateRangeAndALoneSurrogateAreGlyphs", std::u16string{u'\uE101', char16_t(0xDFFF)}, 2, 0, 8},
                      CountCase{"CarriageReturnIsAGlyph", u"A\r\n", 3, 1, 8}),
    test_support::CaseNameFrom(&CountCase::name));

TEST_F(SpriteText, IgnoredCharactersNeitherDrawNorAdvanceThePen)
{
    TestFont font(SearchedFont(true));
    Begin(font.get());
    const std::u16string s = u"A\u200B\uE000B\uE100";
    EXPECT_EQ(batch->AddText(5.0f, 50.0f, Chars(s), int(s.size()), 0), 0);
    ASSERT_EQ(Used(), 8u);
    const Rect a = Expected(font.stored(), 'A'), b = Expected(font.stored(), 'B');
    ExpectGlyph(0, 5.0f, 40.0f, a);
    ExpectGlyph(4, 5.0f + a.w, 40.0f, b);
}

TEST_F(SpriteText, SpacingAndGlyphScaleSizeTheQuadsAndTheAdvance)
{
    TestFont font(FixedFont());
    Begin(font.get());
    batch->SetCharacterSpacing(1.5f);
    batch->SetGlyphScale(2.0f, 0.5f);
    EXPECT_EQ(batch->AddText(0.0f, 30.0f, Chars(Text("DEF")), 3, 0), 0);
    const Rect d = Expected(font.stored(), 'D'), e = Expected(font.stored(), 'E'), f = Expected(font.stored(), 'F');
    ExpectGlyph(0, 0.0f, 20.0f, d, 2.0f, 0.5f);
    ExpectGlyph(4, 2.0f * d.w + 1.5f, 20.0f, e, 2.0f, 0.5f);
    ExpectGlyph(8, 2.0f * d.w + 1.5f + 2.0f * e.w + 1.5f, 20.0f, f, 2.0f, 0.5f);
}

TEST_F(SpriteText, ClipSpaceScalesByTheCurrentTargetAndDrawsAtDepthZero)
{
    // A fixed font whose glyph for 'A' is 8 texels wide and 4 high.
    test_support::StoredFont stored = FixedFont();
    stored.fixed['A' - 27] = {0, 0, 8, 4};
    TestFont font(stored);
    Begin(font.get());
    render_test::FakeTarget target(640, 480, 1, false, false, 0, 1);
    bdDisplay().currentTarget = &target.target;
    EXPECT_EQ(batch->AddText(64.0f, 48.0f + kLineHeight, Chars(Text("A")), 1, 1), 0);
    const SpriteVertex tl = At(0), tr = At(1), br = At(2), bl = At(3);
    EXPECT_FLOAT_EQ(tr.x - tl.x, 0.025f) << "8 x 2 / 640";
    EXPECT_FLOAT_EQ(tl.y - bl.y, 4.0f * 2.0f / 480.0f);
    EXPECT_FLOAT_EQ(bl.x, 64.0f * 2.0f / 640.0f);
    EXPECT_FLOAT_EQ(bl.y, 48.0f * 2.0f / 480.0f);
    for (const SpriteVertex& v : {tl, tr, br, bl})
        EXPECT_EQ(v.z, 0.0f);
    // Without the flag: layout units at depth 1.
    batch->AddText(64.0f, 48.0f + kLineHeight, Chars(Text("A")), 1, 0);
    EXPECT_FLOAT_EQ(At(5).x - At(4).x, 8.0f);
    EXPECT_EQ(At(4).z, 1.0f);
}

TEST_F(SpriteText, ConsecutiveStringsShareOneRunAndOneDraw)
{
    TestFont font(FixedFont());
    Begin(font.get());
    batch->AddText(0, 0, Chars(Text("ABC")), 3, 0);
    batch->AddText(0, 20, Chars(Text("DE\nF")), 4, 0);
    ASSERT_EQ(batch->runCount, 1);
    EXPECT_EQ(batch->runs[0].first, 0u);
    EXPECT_EQ(batch->runs[0].count, 24u);
    batch->Flush();
    EXPECT_EQ(batch->runCount, 0);
    const std::vector<const RenderCommand*> items = Items();
    ASSERT_EQ(items.size(), 2u) << "the command list and one indexed draw";
    EXPECT_EQ(items[0], batch->commandList);
    EXPECT_EQ(RecordOpcode(items[1]), RenderCmd_DrawIndexed);
    EXPECT_EQ(RecordU16(items[1], 4), 12u) << "two triangles a glyph";
    EXPECT_EQ(RecordU16(items[1], 2), 0u) << "from vertex 0";
}

TEST_F(SpriteText, TheSeventeenthSeparateRunFlushesTheFirstSixteen)
{
    TestFont font(FixedFont());
    Begin(font.get());
    for (uint32_t i = 0; i < 17; ++i) {
        // Another producer's vertex between strings keeps the runs apart.
        batch->AddText(0, 0, Chars(Text("AB")), 2, 0);
        SetUsed(Used() + 1);
        EXPECT_EQ(batch->runCount, i < 16 ? i + 1 : 1) << "after string " << i;
    }
    const std::vector<const RenderCommand*> items = Items();
    ASSERT_EQ(items.size(), 17u) << "the command list and sixteen draws";
    EXPECT_EQ(items[0], batch->commandList);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(RecordOpcode(items[1 + i]), RenderCmd_DrawIndexed);
        EXPECT_EQ(RecordU16(items[1 + i], 2), i * 9) << "run " << i << " starts past the other producer's vertex";
        EXPECT_EQ(RecordU16(items[1 + i], 4), 4u);
    }
    EXPECT_EQ(batch->runs[0].first, 16u * 9u);
}

TEST_F(SpriteText, BeginFlushesWhatIsPendingUnderTheOldFont)
{
    TestFont first(FixedFont());
    TestFont second(SearchedFont(true));
    Begin(first.get());
    batch->AddText(0, 0, Chars(Text("AB")), 2, 0);
    const RenderCommand* oldList = batch->commandList;
    Begin(second.get());
    EXPECT_EQ(batch->runCount, 0);
    const std::vector<const RenderCommand*> items = Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], oldList);
    EXPECT_NE(batch->commandList, nullptr);
    EXPECT_EQ(batch->font, second.get());
}

TEST_F(SpriteText, AStringWithoutRoomIsDroppedWholeAndEarlierStringsStay)
{
    TestFont font(FixedFont());
    Begin(font.get());
    batch->AddText(0, 0, Chars(Text("AB")), 2, 0);
    const SpriteVertex before = At(0);
    SetUsed(kSlotVertices - 8);
    const std::u16string three = u"CD\nE";
    EXPECT_EQ(batch->AddText(0, 0, Chars(three), 4, 0), 1) << "the line count still answers";
    EXPECT_EQ(Used(), kSlotVertices - 8);
    EXPECT_EQ(batch->runCount, 1);
    EXPECT_EQ(batch->runs[0].count, 8u);
    const SpriteVertex after = At(0);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // Exactly the room left fits.
    EXPECT_EQ(batch->AddText(0, 0, Chars(Text("CD")), 2, 0), 0);
    EXPECT_EQ(Used(), kSlotVertices);
    EXPECT_TRUE(GuardIntact());
}

TEST_F(SpriteText, AStringWhoseVertexCountPassesSixteenBitsIsDroppedNotWrapped)
{
    TestFont font(FixedFont());
    Begin(font.get());
    // 16385 glyphs are 65540 vertices: cut to 16 bits that would reserve 4 and write them all.
    const std::u16string lng(16385, u'A');
    ContainerBuffers::Slot(kSpriteContainerSlot).created = 100000;
    EXPECT_EQ(batch->AddText(0, 0, Chars(lng), int(lng.size()), 0), 0);
    EXPECT_EQ(Used(), 0u);
    EXPECT_EQ(batch->runCount, 0);
    ContainerBuffers::Slot(kSpriteContainerSlot).created = kSlotVertices;
    EXPECT_EQ(batch->AddText(0, 0, Chars(lng), int(lng.size()), 0), 0);
    EXPECT_EQ(Used(), 0u);
    EXPECT_TRUE(GuardIntact());
}

TEST_F(SpriteText, ARunStopsMergingBeforeItsSixteenBitCountWouldWrap)
{
    TestFont font(FixedFont());
    Begin(font.get());
    // A slot of its own, large enough for the runs (the fixture puts its own back).
    std::vector<uint8_t> large(size_t(70000) * kSpriteVertexStride, 0);
    ContainerSlot& slot = ContainerBuffers::Slot(kSpriteContainerSlot);
    slot.created = 70000;
    slot.locked[0] = large.data();
    const std::u16string first(16383, u'A');  // 65532 vertices
    batch->AddText(0, 0, Chars(first), int(first.size()), 0);
    batch->AddText(0, 0, Chars(Text("BC")), 2, 0);
    EXPECT_EQ(Used(), 65540u);
    ASSERT_EQ(batch->runCount, 2) << "65540 vertices do not fit one run's count";
    EXPECT_EQ(batch->runs[0].first, 0u);
    EXPECT_EQ(batch->runs[0].count, 65532u);
    EXPECT_EQ(batch->runs[1].first, 65532u);
    EXPECT_EQ(batch->runs[1].count, 8u);
    // One more glyph still merges into the second run.
    batch->AddText(0, 0, Chars(Text("D")), 1, 0);
    EXPECT_EQ(batch->runCount, 2);
    EXPECT_EQ(batch->runs[1].count, 12u);
}

struct GlyphCase {
    const char* name;
    bool searched;
    bool withFallback;
    uint16_t code;
    uint16_t drawnAs;  // 0: an empty quad
};
void PrintTo(const GlyphCase& c, std::ostream* out)
{
    *out << c.name;
}
class SpriteGlyphs : public SpriteText, public ::testing::WithParamInterface<GlyphCase> {};

TEST_P(SpriteGlyphs, CodesWithoutAnEntryTakeTheDefaultGlyph)
{
    const GlyphCase& c = GetParam();
    TestFont font(c.searched ? SearchedFont(c.withFallback) : FixedFont());
    Begin(font.get());
    const uint16_t text[1] = {c.code};
    EXPECT_EQ(batch->AddText(0, kLineHeight, text, 1, 0), 0);
    ASSERT_EQ(Used(), 4u) << "four vertices whatever the glyph";
    Rect want{0, 0, 0, 0};
    if (c.drawnAs != 0)
        want = Expected(font.stored(), c.drawnAs);
    ExpectGlyph(0, 0.0f, 0.0f, want);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SpriteGlyphs,
    ::testing::Values(GlyphCase{"FixedOwnEntry", false, true, 'Q', 'Q'},
                      GlyphCase{"FixedLastEntry", false, true, 126, 126},
                      GlyphCase{"FixedPastTheTable", false, true, 127, 27},
                      GlyphCase{"FixedFarPastTheTable", false, true, 0xFFFF, 27},
                      GlyphCase{"FixedBelowTheTable", false, true, 9, 27},
                      GlyphCase{"FixedCodeZero", false, true, 0, 27},
                      GlyphCase{"FixedZeroWidthEntry", false, true, 'Z', 27},
                      GlyphCase{"SearchedOwnEntry", true, true, 'M', 'M'},
                      GlyphCase{"SearchedPastByteRange", true, true, 0x4E00, 0x4E00},
                      GlyphCase{"SearchedMissing", true, true, 'a', 27},
                      GlyphCase{"SearchedLoneSurrogate", true, true, 0xD800, 27},
                      GlyphCase{"SearchedMissingWithoutFallback", true, false, 'a', 0},
                      GlyphCase{"SearchedPresentWithoutFallback", true, false, 'B', 'B'}),
    test_support::CaseNameFrom(&GlyphCase::name));

// Random UTF-16: every code unit (surrogates, private use, controls) through both font forms.
// Expected counts come from classifying the characters here; every quad must carry a
// rectangle of its font's table (or the empty one), so nothing was read past a table.
TEST_F(SpriteText, RandomTextGivesExactVertexCountsAndOnlyTableGlyphs)
{
    std::mt19937 random(20261214u);
    for (int form = 0; form < 3; ++form) {
        const test_support::StoredFont stored = form == 0 ? FixedFont() : SearchedFont(form == 1);
        TestFont font(stored);
        Begin(font.get());
        std::set<std::pair<float, float>> allowed;  // (left u, top v) of every table entry
        const float tw = 1.0f / kTextureWidth, th = 1.0f / kTextureHeight;
        auto allow = [&](float x, float y) { allowed.insert({x * tw + tw * 0.5f, y * th + th * 0.5f}); };
        allow(0, 0);  // the empty quad
        for (const auto& g : stored.fixed)
            allow(g.x, g.y);
        for (const auto& g : stored.searched)
            allow(g.x, g.y);
        for (int round = 0; round < 200; ++round) {
            SetUsed(0);
            batch->runCount = 0;
            std::u16string s;
            const int kind = round % 4;
            const size_t length = kind == 3 ? 1 + random() % 99 : random() % 40;  // 99 glyphs fill 396 of 400
            for (size_t i = 0; i < length; ++i) {
                uint16_t c;
                switch (kind) {
                case 0: c = uint16_t(random()); break;                              // anything
                case 1: c = uint16_t(0xD800 + random() % 0x800); break;             // surrogates
                case 2: c = uint16_t(std::vector<uint16_t>{10, 0x200B, 0xE000, 0xE100, 0xE101, 26, 27, 'A'}[random() % 8]); break;
                default: c = uint16_t(random() % 2 ? 'A' + random() % 26 : random()); break;  // long mixed runs
                }
                s.push_back(char16_t(c));
            }
            int lines = 0;
            uint32_t glyphs = 0;
            for (char16_t c : s) {
                if (c == 0x200B || (c >= 0xE000 && c <= 0xE100))
                    continue;
                c == 10 ? ++lines : ++glyphs;
            }
            ASSERT_EQ(batch->AddText(0, 0, Chars(s), int(s.size()), 0), lines) << "form " << form << " round " << round;
            ASSERT_EQ(Used(), glyphs * 4) << "form " << form << " round " << round;
            for (uint32_t q = 0; q < glyphs; ++q) {
                const SpriteVertex v = At(q * 4);
                ASSERT_TRUE(allowed.count({v.u, v.v}) == 1) << "form " << form << " round " << round << " glyph " << q;
            }
        }
        EXPECT_TRUE(GuardIntact());
    }
}

} // namespace

// ---- On Wine's Direct3D 9 ----------------------------------------------------------------------

// A 16 x 16 font texture: white on the left half, blue on the right.
constexpr uint32_t kTexelWhite = 0xFFFFFFFF;
constexpr uint32_t kTexelBlue = 0xFF0000FF;
constexpr int kTargetSize = 64;
test_support::StoredTexture HalvesTexture()
{
    test_support::StoredTexture t;
    t.width = 16;
    t.height = 16;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t c = x < 8 ? kTexelWhite : kTexelBlue;
            for (int b = 0; b < 4; ++b)
                t.pixels.push_back(uint8_t(c >> (8 * b)));
        }
    return t;
}

class SpriteTextOnDevice : public render_test::RenderFixture {};

// Both font forms draw "AB" in clip space into a 64 x 64 colour buffer: A's glyph lies in the
// texture's white half, B's in its blue half, each 8 texels square, scaled by 2 to 16 pixels.
TEST_F(SpriteTextOnDevice, BothFontFormsDrawTheirGlyphsIntoATargetReadBack)
{
    RunWithDisplay([this](HWND) {
        ASSERT_EQ(bdOpenDisplay(kTargetSize, kTargetSize, 32, 24, kDisplayFlagWindowed), 1);
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        test_support::DisplayPackages packages;
        const std::vector<bdShader*> shaders = test_support::LoadShaders(
            packages,
            {AssembledShader(true,
                          "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
                          "mov oPos, v0\nmov oD0, v1\nmov oT0, v2\n",
                          "sprite vs"),
             AssembledShader(false, "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n",
                          "sprite ps")},
            "sprite shaders.pc");
        ASSERT_EQ(shaders.size(), 2u);
        ASSERT_NE(shaders[0], nullptr);
        ASSERT_NE(shaders[1], nullptr);

        test_support::StoredFont fixed;
        fixed.type = kFontTypeFixed;
        fixed.lineHeight = 8.0f;
        fixed.fixed.assign('B' - 27 + 1, {0, 0, 8, 8});
        fixed.fixed['B' - 27] = {8, 8, 8, 8};
        fixed.texture = HalvesTexture();
        test_support::StoredFont searched;
        searched.type = kFontTypeSearched;
        searched.lineHeight = 8.0f;
        searched.searched = {{27, 0, 0, 8, 8}, {'A', 0, 8, 8, 8}, {'B', 8, 0, 8, 8}};
        searched.texture = HalvesTexture();

        std::unique_ptr<RenderBuffer> buffer(RenderBuffer::CreateColourBuffer(kTargetSize, kTargetSize, nullptr));
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(buffer->target, nullptr);
        std::vector<bdFont*> fonts;
        std::vector<test_support::Bytes> blocks;  // the fonts' blocks live as long as the fonts
        blocks.reserve(2);
        // One batch for both fonts, as a string overlay changes fonts between frames.
        SpriteBatch batch;
        LockSharedGeometry();
        batch.SetContext(&Context());
        const uint32_t white = 0xFFFFFFFF;
        batch.SetColour(&white);
        batch.SetGlyphScale(2.0f, 2.0f);
        for (const test_support::StoredFont* stored : {&fixed, &searched}) {
            SCOPED_TRACE(stored->type == kFontTypeFixed ? "fixed font" : "searched font");
            blocks.push_back(test_support::FontRecord(*stored));
            test_support::Bytes& bytes = blocks.back();
            int registerFlag = 1;
            auto* font = reinterpret_cast<bdFont*>(bdFixupFontResource(
                nullptr, "", HashName("sprite device font"), &registerFlag, bytes.data(), uint32_t(bytes.size())));
            ASSERT_NE(font, nullptr);
            fonts.push_back(font);
            ASSERT_NE(font->texture, nullptr);
            {
                batch.Begin(font, shaders[0], shaders[1], 0);

                // The list: streams of the sprite slot with the quad indices, the shaders, and
                // the font texture on the stage (its wrapping sampler lists no border).
                const RenderCommand* list = batch.commandList;
                ASSERT_NE(list, nullptr);
                EXPECT_EQ(RecordOpcode(list), RenderCmd_InlineList);
                EXPECT_EQ(RecordU16(list, 2), 3u);
                const RenderCommand* streams = RecordAt(list, RecordLength(4, P));
                ASSERT_EQ(RecordOpcode(streams), RenderCmd_SetStreamsAndIndices);
                EXPECT_EQ(RecordPtr(streams, RecordLayout::StreamsBuffer(P, 0)),
                          static_cast<const void*>(ContainerBuffers::Slot(kSpriteContainerSlot).streams[0]));
                EXPECT_EQ(RecordPtr(streams, RecordLayout::StreamsIndices(P, 1)),
                          static_cast<const void*>(ImmediateIndexBuffers::Slot(kSpriteIndexSlot).buffer));
                const RenderCommand* shaderRecord = RecordAt(streams, RecordLayout::StreamsAndIndicesLength(P, 1));
                ASSERT_EQ(RecordOpcode(shaderRecord), RenderCmd_SetShaders);
                const RenderCommand* states = RecordAt(shaderRecord, RecordLayout::ShadersLength(P));
                EXPECT_EQ(states, batch.textureStates);
                ASSERT_EQ(RecordOpcode(states), RenderCmd_TextureStates);
                const TextureStatesView v(states);
                ASSERT_EQ(v.t, 1u);
                EXPECT_EQ(v.stagesT[0], 0u);
                EXPECT_EQ(RecordPtr(states, v.words), static_cast<const void*>(font->texture->current));

                Begin(4096, 1024);
                render_test::TargetSetOf set({buffer->target});
                Context().SetTargetsAndClear(&set.set, kClearColourBits, 0xFF000000, 1.0f, 0, nullptr);
                // Clip space: pen (-16, 16 + line height) in pixels of the 64-wide target.
                bdDisplay().currentTarget = buffer->target;
                EXPECT_EQ(batch.AddText(-16.0f, 16.0f + 8.0f, Chars(Text("AB")), 2, 1), 0);
                batch.Flush();
                UnlockSharedGeometry();
                test_support::DeviceCallRecorder& calls = Calls();
                ASSERT_EQ(device->BeginScene(), D3D_OK);
                // The colour buffer has no depth of its own: the display's stays bound, and the
                // previous frame's glyphs at depth 0 would hide these.
                device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
                view->Render();
                device->EndScene();
                EXPECT_EQ(calls.Count(test_support::CallKind::DrawIndexed), 1u) << "one draw for both glyphs";
                // The frame's end as the engine runs it: presented with the buffers unlocked.
                bdPresentFrame(0, 0, 0, 0, kPresentSkipClear);
                LockSharedGeometry();
                const std::vector<uint32_t> texels = ReadRenderTarget(buffer->target);
                ASSERT_EQ(texels.size(), size_t(kTargetSize * kTargetSize));
                auto at = [&](int x, int y) { return texels[size_t(y * kTargetSize + x)]; };
                // Each glyph is 8 texels scaled by 2: 16 pixels, 0.5 in clip units. A spans clip
                // x -0.5 .. 0 (columns 16 to 31), B 0 .. 0.5 (32 to 47); both stand on clip y 0.5
                // and reach the top (rows 0 to 15).
                for (int y : {1, 8, 14}) {
                    EXPECT_TRUE(test_support::PixelNear(at(20, y), kTexelWhite, 8)) << "A at row " << y;
                    EXPECT_TRUE(test_support::PixelNear(at(40, y), kTexelBlue, 8)) << "B at row " << y;
                    EXPECT_TRUE(test_support::PixelNear(at(10, y), 0xFF000000, 8)) << "left of the text";
                    EXPECT_TRUE(test_support::PixelNear(at(52, y), 0xFF000000, 8)) << "right of the text";
                }
                EXPECT_TRUE(test_support::PixelNear(at(20, 20), 0xFF000000, 8)) << "below the line";
            }
            bdDisplay().currentTarget = nullptr;
        }
        UnlockSharedGeometry();
        for (bdFont* font : fonts)
            bdReleaseFontResource(&font->header);
        buffer.reset();
        bkFlushDelayedFrees(1);
    });
}
