// The string overlay without a display: its text operations (literal text, numbers, table
// entries and their reload), escape tables read through checked offsets, plain text with
// insertions, the layout (alignments, wrapping, break-anywhere, zero-width breaks, no-break
// runs, literal text), the effects of the escape stack on the glyph quads, the passes drawn
// by mask and flags, and the layout skipped while nothing changes.

#include "engine/overlays/string_overlay.h"

#include "engine/core/frame_loop.h"
#include "engine/core/interface_variables.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "engine/core/current_world.h"
#include "display/text/font.h"
#include "maths/animated_float.h"
#include "maths/transform.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::StringGlyphQuad;
using test_support::Bytes;
using test_support::EffectEscape;
using test_support::StoredStringEntry;
using test_support::StoredStringEscape;

constexpr float kGlyphWidth = 10.0f;
constexpr float kSpaceWidth = 4.0f;
constexpr float kGlyphHigh = 8.0f;
constexpr float kFontLineHeight = 12.0f;
constexpr float kOutlineSize = 2.0f;
constexpr uint16_t kOutlineCodeBase = 0xF000;

// Searched glyphs: the space 4 wide, 'a'-'z' and '0'-'9', '.' and '-' 10 wide and 8 high, side by
// side; then the outlined shape of each, after all of them.
test_support::StoredFont TextFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = kFontLineHeight;
    std::vector<uint16_t> codes = {32, '-', '.'};
    for (uint16_t c = '0'; c <= '9'; ++c)
        codes.push_back(c);
    for (uint16_t c = 'a'; c <= 'z'; ++c)
        codes.push_back(c);
    const size_t plain = codes.size();
    for (size_t i = 0; i < plain; ++i)
        codes.push_back(uint16_t(kOutlineCodeBase + i));
    uint16_t x = 0;
    for (uint16_t code : codes) {
        const uint8_t w = code == 32 ? uint8_t(kSpaceWidth) : code >= kOutlineCodeBase ? 14 : uint8_t(kGlyphWidth);
        f.searched.push_back({code, x, 0, w, uint8_t(kGlyphHigh)});
        x = uint16_t(x + w);
    }
    return f;
}

// A font and string table held for one test; overlays made on nodes of one sector.
class StringOverlayRig : public testing::Test {
protected:
    StringOverlayRig()
    {
        test_support::EnsureMemorySystem();
        fontBytes_ = test_support::FontRecord(TextFont());
        int registerFlag = 1;
        font_ = reinterpret_cast<bdFont*>(bdFixupFontResource(nullptr, "", HashName("rig font"), &registerFlag,
                                                              fontBytes_.data(), uint32_t(fontBytes_.size())));
        font_->outlineSize = kOutlineSize;
        font_->outlineIndexOffset = uint16_t(font_->entries / 2);
        language_ = bkGetLanguage();
        elapsed_ = g_elapsedGameTime;
    }
    ~StringOverlayRig() override
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        for (StringTableResource* t : tables_)
            t->Release();
        for (bkResource* r : tableData_)
            bkFreeResource(r);
        bdReleaseFontResource(&font_->header);
        bkSetLanguage(language_);
        g_elapsedGameTime = elapsed_;
    }
    // An overlay of the size, pivot centred, with the rig's font.
    BehaviourStringOverlay* Overlay(float w = 100.0f, float h = 40.0f)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, 0, 1);
        node->Flags() |= kNodeShown | kNodeEnabled;
        auto* transform = new Transform(0);
        transform->AddRef(0);
        node->TransformField() = transform;
        nodes_.push_back(node);
        auto* o = new BehaviourStringOverlay(node);
        node->AddBehaviour(o);
        o->SetSize(w, h);
        o->SetPivot(4, nullptr);
        auto* handle = new korvex::overlay::StringFontResource(0, HashName("rig font"));
        handle->data = font_;
        handle->flags |= kResBound;
        o->font = handle;
        return o;
    }
    // A bound table handle over the entries (the rig keeps one reference).
    StringTableResource* Table(const std::vector<StoredStringEntry>& entries, uint32_t name = 0x5AB1E)
    {
        auto* table = new StringTableResource(0, name);
        Rebind(table, entries);
        tables_.push_back(table);
        return table;
    }
    // The table's data replaced, as a reload does (a new serial).
    void Rebind(StringTableResource* table, const std::vector<StoredStringEntry>& entries)
    {
        Bytes bytes = test_support::StringTableRecord(entries);
        bkResource* made = FixupStringTableResource(nullptr, "", table->nameHash, nullptr, bytes.data(),
                                                    uint32_t(bytes.size()));
        ASSERT_NE(made, nullptr);
        tableData_.push_back(made);
        table->table = reinterpret_cast<StringTableData*>(made);
        table->flags |= kResBound;
        table->stamp = TakeResourceSerial();
    }
    // An overlay showing entry 1 of a table of one entry.
    BehaviourStringOverlay* TableText(const std::u16string& text, std::vector<StoredStringEscape> escapes,
                                      float w = 100.0f)
    {
        BehaviourStringOverlay* o = Overlay(w);
        StoredStringEntry entry;
        entry.id = 1;
        entry.text = text;
        entry.label = "text";
        entry.escapes = std::move(escapes);
        o->SetStringTable(Table({entry}), 1, 0);
        EXPECT_TRUE(o->RefreshText());
        return o;
    }
    const StringGlyphQuad& Quad(int i) const { return BehaviourStringOverlay::GlyphQuads()[i]; }

    test_support::ScopedInterpolatorPool pool_{64};
    test_support::BehaviourFixture fixture_{64};
    test_support::TestWorld world_{"StringRig"};
    CQSector* sector_ = world_.MakeSector("World", 7);
    test_support::ScopedTimeDelta step_{0.0f};
    Bytes fontBytes_;
    bdFont* font_ = nullptr;

private:
    std::vector<CQWorldNode*> nodes_;
    std::vector<StringTableResource*> tables_;
    std::vector<bkResource*> tableData_;
    int language_ = 0;
    double elapsed_ = 0.0;
};

std::u16string TextOf(const BehaviourStringOverlay* o)
{
    return o->Text() != nullptr ? std::u16string(o->Text()) : std::u16string();
}

TEST_F(StringOverlayRig, TextOperationsSetWhatTheySayAndOnlyWhenItChanges)
{
    BehaviourStringOverlay* o = Overlay();
    EXPECT_EQ(o->SetText(u"abc"), 1);
    EXPECT_EQ(TextOf(o), u"abc");
    EXPECT_NE(o->stringFlags & korvex::overlay::kStringLiteral, 0u);
    o->stringFlags &= ~korvex::overlay::kStringLayoutNeeded;
    EXPECT_EQ(o->SetText(u"abc"), 0) << "the same text twice changes nothing";
    EXPECT_EQ(o->stringFlags & korvex::overlay::kStringLayoutNeeded, 0u);
    EXPECT_EQ(o->SetText(u"a longer text than before"), 1) << "the capacity grows";
    EXPECT_EQ(TextOf(o), u"a longer text than before");

    struct Number {
        float value;
        int decimals;
        const char16_t* shown;
    };
    const Number numbers[] = {{2.5f, 0, u"2"}, {2.5f, 2, u"2.50"}, {-7.75f, 2, u"-7.75"}, {1125899906842624.0f, 2, u"112589990684"}};
    for (const Number& n : numbers) {
        o->SetFloat(n.value, n.decimals);
        EXPECT_EQ(TextOf(o), n.shown) << n.value << " with " << n.decimals;
    }
    o->SetInt(-2147483647 - 1);
    EXPECT_EQ(TextOf(o), u"-2147483648");

    o->SetStringId(0, 0);
    EXPECT_EQ(TextOf(o), u"") << "id 0 empties the text";
    StringTableResource* table = Table({{5, u"five", "five", {}, -1, -1}, {6, u"six", "six", {}, -1, -1}});
    o->SetStringTable(table, 5, 1);
    ASSERT_TRUE(o->RefreshText());
    EXPECT_EQ(TextOf(o), u"six") << "index 1 is the entry after the id's";
    o->stringFlags &= ~(korvex::overlay::kStringLayoutNeeded | korvex::overlay::kStringFetchText);
    o->SetStringId(5, 1);
    EXPECT_EQ(o->stringFlags & (korvex::overlay::kStringLayoutNeeded | korvex::overlay::kStringFetchText), 0u)
        << "the current id and index again do nothing";
    o->SetStringId(99, 0);
    EXPECT_FALSE(o->RefreshText()) << "a missing id shows nothing";
    EXPECT_EQ(TextOf(o), u"six") << "and the previous text stays";
}

TEST_F(StringOverlayRig, AReloadedTableOrFontIsFetchedAndLaidOutAgain)
{
    BehaviourStringOverlay* o = Overlay();
    StringTableResource* table = Table({{3, u"old", "x", {}, -1, -1}});
    o->SetStringTable(table, 3, 0);
    ASSERT_TRUE(o->RefreshText());
    o->LayoutText();
    EXPECT_EQ(o->stringFlags & korvex::overlay::kStringLayoutNeeded, 0u);
    Rebind(table, {{3, u"renewed", "x", {}, -1, -1}});
    ASSERT_TRUE(o->RefreshText());
    EXPECT_EQ(TextOf(o), u"renewed");
    EXPECT_NE(o->stringFlags & korvex::overlay::kStringLayoutNeeded, 0u);
    o->LayoutText();
    o->font->serial = TakeResourceSerial();
    ASSERT_TRUE(o->RefreshText());
    EXPECT_NE(o->stringFlags & korvex::overlay::kStringLayoutNeeded, 0u) << "a reloaded font is laid out again";
}

TEST_F(StringOverlayRig, EscapeTablesAreReadOnlyInsideTheirRecord)
{
    StoredStringEntry good{1, u"a\uE001", "good", {EffectEscape(5), EffectEscape(3)}, -1, -1};
    StoredStringEntry outside{2, u"b", "outside", {EffectEscape(5)}, 4000, -1};
    StoredStringEntry tooLong{3, u"c", "long", {EffectEscape(5)}, -1, 1000};
    StoredStringEntry none{4, u"d\uE000", "none", {}, -1, -1};
    StringTableResource* table = Table({good, outside, tooLong, none});
    const StringTableData* data = table->table;
    const uint8_t* entries[4];
    for (uint32_t id = 1; id <= 4; ++id)
        entries[id - 1] = table->FindEntry(id, 0);
    ASSERT_NE(StringTableEscape(data, entries[0], 1), nullptr);
    EXPECT_EQ(StringTableEscape(data, entries[0], 1)[0], 3);
    EXPECT_EQ(StringTableEscape(data, entries[0], 2), nullptr) << "past the entry's table";
    EXPECT_EQ(StringTableEscape(data, entries[1], 0), nullptr) << "a table offset past the record";
    EXPECT_EQ(StringTableEscape(data, entries[2], 0), nullptr) << "a count running past the record";
    EXPECT_EQ(StringTableEscape(data, entries[3], 0), nullptr) << "no table";
}

// Escapes index 257 records: 0xE100 reads the last, not the first.
TEST_F(StringOverlayRig, EscapesPastTheEntrysTableAreSkippedAndTheLastIndexReadsItsOwnRecord)
{
    std::vector<StoredStringEscape> escapes(257, EffectEscape(12));
    escapes[256] = EffectEscape(5);  // a line break
    BehaviourStringOverlay* o = TableText(u"a\uE100b", escapes);
    char16_t plain[16];
    ASSERT_NE(o->GetPlainText(plain, 15), nullptr);
    EXPECT_EQ(std::u16string(plain), u"a\nb");

    BehaviourStringOverlay* slanted = TableText(u"\uE100a", [] {
        std::vector<StoredStringEscape> e(257, EffectEscape(3, {0, 0, 0, 0}));
        e[256] = EffectEscape(2, {30});
        return e;
    }());
    slanted->LayoutText();
    ASSERT_EQ(slanted->BuildGlyphQuads(), 1);
    EXPECT_FLOAT_EQ(Quad(0).x[2] - Quad(0).x[0], 3.0f) << "the slant of record 256";
    EXPECT_EQ(Quad(0).main[3], 127) << "not the colour of record 0";

    BehaviourStringOverlay* past = TableText(u"a\uE003b\uE0FFc", {EffectEscape(12)});
    past->LayoutText();
    EXPECT_EQ(past->GlyphCount(), 3) << "escapes without a record add nothing";
}

TEST_F(StringOverlayRig, PlainTextTakesInsertionsAndLineBreaksAndDropsTheRest)
{
    const uint32_t score = HashName("score");
    BehaviourStringOverlay* o =
        TableText(u"a\uE000b\uE001%dx c\u200B\uE002",
                  {EffectEscape(5), test_support::InsertEscape(score, 5, 2), EffectEscape(1, {1, 1, 1, 1})});
    EXPECT_EQ(o->insertLength, 5);
    std::u16string argumentSeen;
    o->insertionCallback = [](BehaviourStringOverlay*, uint32_t id, int maximum, const char16_t* argument, int length,
                              uintptr_t user) -> const char16_t* {
        *reinterpret_cast<std::u16string*>(user) = std::u16string(argument, size_t(length));
        return id == HashName("score") && maximum == 5 ? u"42" : nullptr;
    };
    o->insertionUser = reinterpret_cast<uintptr_t>(&argumentSeen);
    char16_t plain[32];
    ASSERT_NE(o->GetPlainText(plain, 31), nullptr);
    EXPECT_EQ(std::u16string(plain), u"a\nb42x c");
    EXPECT_EQ(argumentSeen, u"%d");
    EXPECT_EQ(TextOf(o)[4], u'%') << "the argument's text is given back whole";
    EXPECT_EQ(o->GetPlainText(plain, 4), nullptr) << "more than the maximum";
}

struct LayoutCase {
    const char* name;
    std::u16string text;
    std::vector<StoredStringEscape> escapes;  // none: literal text
    float width;
    int32_t align;
    float spacing;
    bool wrap;
    int language;
    int probe;          // the glyph whose place is checked
    int line;           // its line
    float x;            // its left edge from the overlay's left edge
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c)
{
    return out << c.name;
}

class StringOverlayLayout : public StringOverlayRig, public testing::WithParamInterface<LayoutCase> {};

TEST_P(StringOverlayLayout, GlyphsLandOnTheirLineAndPlace)
{
    const LayoutCase& c = GetParam();
    bkSetLanguage(c.language);
    BehaviourStringOverlay* o = nullptr;
    if (c.escapes.empty()) {
        o = Overlay(c.width);
        o->SetText(c.text.c_str());
    } else {
        o = TableText(c.text, c.escapes, c.width);
    }
    o->horizontalAlignment = c.align;
    o->characterSpacing = c.spacing;
    if (c.wrap)
        o->stringFlags |= korvex::overlay::kStringWrap;
    o->LayoutText();
    ASSERT_GT(o->GlyphCount(), c.probe);
    const korvex::overlay::StringGlyph& g = o->Glyphs()[c.probe];
    EXPECT_EQ(g.line, c.line);
    EXPECT_FLOAT_EQ(o->originX + g.x + c.width * 0.5f, c.x);
}

const StoredStringEscape kNoBreak = EffectEscape(9);
const StoredStringEscape kEndNoBreak = EffectEscape(4);

INSTANTIATE_TEST_SUITE_P(
    Cases, StringOverlayLayout,
    testing::Values(
        LayoutCase{"LeftAligned", u"abc", {}, 100, 0, 0, false, 1, 2, 0, 20},
        // The pen ends at the right edge, trailing spacing included: 3 x 11 = 33.
        LayoutCase{"RightAlignedEndsAtTheEdge", u"abc", {}, 100, 2, 1, false, 1, 2, 0, 100 - 33 + 22},
        LayoutCase{"Centred", u"abc", {}, 100, 1, 0, false, 1, 0, 0, 35},
        LayoutCase{"LongWordStartsANewLine", u"aa bbbbbb", {}, 50, 0, 0, true, 1, 3, 1, 0},
        LayoutCase{"TrailingSpaceLeavesTheLineWidth", u"aaa bbbbb", {}, 60, 2, 0, true, 1, 0, 0, 30},
        LayoutCase{"JapaneseBreaksAnywhere", u"abcd", {}, 25, 0, 0, true, 12, 2, 1, 0},
        LayoutCase{"WordsKeepTogetherOtherwise", u"ab cdef", {}, 50, 0, 0, true, 1, 3, 1, 0},
        LayoutCase{"BreakAnywhereSwitchedOn", u"\uE000abcd", {EffectEscape(10)}, 25, 0, 0, true, 1, 2, 1, 0},
        LayoutCase{"JapaneseFillsTheLine", u"ab cdef", {}, 50, 0, 0, true, 12, 3, 0, 24},
        LayoutCase{"BreakAnywhereSwitchedOff", u"\uE000ab cdef", {EffectEscape(11)}, 50, 0, 0, true, 12, 3, 1, 0},
        LayoutCase{"ZeroWidthSpaceBreaksWithoutWidth", u"abc\u200Bdef", {}, 45, 0, 0, true, 1, 3, 1, 0},
        LayoutCase{"ZeroWidthSpaceAddsNoWidth", u"abc\u200Bdef", {}, 100, 0, 0, true, 1, 3, 0, 30},
        LayoutCase{"NoBreakKeepsARunTogether", u"ab \uE000cd ef\uE001 gh", {kNoBreak, kEndNoBreak}, 60, 0, 0, true, 1,
                   3, 1, 0},
        LayoutCase{"WithoutNoBreakTheRunSplits", u"ab cd ef gh", {}, 60, 0, 0, true, 1, 3, 0, 24},
        LayoutCase{"LiteralTextSkipsEscapes", u"a\uE000b", {}, 100, 0, 0, false, 1, 1, 0, 10},
        LayoutCase{"ALineBreakEscapeEndsTheLine", u"ab\uE000cd", {EffectEscape(5)}, 100, 0, 0, true, 1, 3, 1, 0}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(StringOverlayRig, LayoutOfWrappedLinesMeasuresLinesWithoutTheirEndSpaces)
{
    BehaviourStringOverlay* o = Overlay(60.0f);
    o->SetText(u"aaa bbbbb cc");
    o->stringFlags |= korvex::overlay::kStringWrap;
    o->LayoutText();
    EXPECT_EQ(o->lineCount, 3);
    EXPECT_FLOAT_EQ(o->lineWidths[0], 30.0f);
    EXPECT_FLOAT_EQ(o->lineWidths[1], 50.0f);
    EXPECT_FLOAT_EQ(o->lineWidths[2], 20.0f);
    EXPECT_FLOAT_EQ(o->textWidth, 50.0f);
    EXPECT_FLOAT_EQ(o->textHeight, 3 * kGlyphHigh);
    EXPECT_FLOAT_EQ(o->Glyphs()[10].y, 2 * kGlyphHigh);
}

TEST_F(StringOverlayRig, WrappingStopsBreakingAfterTheLastLine)
{
    BehaviourStringOverlay* o = Overlay(10.0f);
    std::u16string many(40, u'a');
    o->SetText(many.c_str());
    o->stringFlags |= korvex::overlay::kStringWrap;
    o->LayoutText();
    EXPECT_EQ(o->lineCount, korvex::overlay::kStringMaxLines);
    EXPECT_EQ(o->Glyphs()[39].line, korvex::overlay::kStringMaxLines - 1);
}

TEST_F(StringOverlayRig, WaveSlantAndColourEffectsMoveAndTintTheirGlyphs)
{
    g_elapsedGameTime = 0.0;
    // Phase 1.57 a glyph: sin is 1 one glyph on, 0 at the first.
    BehaviourStringOverlay* wave =
        TableText(u"\uE000ab", {EffectEscape(1, {1, 157, 20, 1, 1, 157, 20})});
    wave->LayoutText();
    ASSERT_EQ(wave->BuildGlyphQuads(), 2);
    const float left = wave->originX;
    EXPECT_NEAR(Quad(0).x[0], left, 1e-4);
    EXPECT_NEAR(Quad(0).x[1], left + 10.0f + 2.0f, 1e-4);
    EXPECT_NEAR(Quad(1).x[0], left + 10.0f + 2.0f, 1e-4);
    EXPECT_NEAR(Quad(1).x[1], left + 20.0f, 0.01);
    EXPECT_FLOAT_EQ(Quad(1).y[0], wave->originY) << "bit 1 clear: y stays";

    BehaviourStringOverlay* still = TableText(u"\uE000ab", {EffectEscape(1, {0, 157, 20, 3, 0, 157, 20})});
    still->LayoutText();
    still->BuildGlyphQuads();
    EXPECT_FLOAT_EQ(Quad(1).x[1], still->originX + 20.0f) << "a period of 0 is no wave";

    BehaviourStringOverlay* slant = TableText(u"\uE000a", {EffectEscape(2, {30})});
    slant->effectStrength = 0.5f;
    slant->LayoutText();
    slant->BuildGlyphQuads();
    EXPECT_FLOAT_EQ(Quad(0).x[2] - Quad(0).x[0], 1.5f);
    EXPECT_FLOAT_EQ(Quad(0).x[3] - Quad(0).x[1], 1.5f);
    EXPECT_FLOAT_EQ(Quad(0).x[1] - Quad(0).x[0], 10.0f);

    BehaviourStringOverlay* tint = TableText(u"\uE000a", {EffectEscape(3, {64, 127, 0, 32})});
    tint->LayoutText();
    tint->BuildGlyphQuads();
    EXPECT_EQ(std::vector<int>(Quad(0).main, Quad(0).main + 4), (std::vector<int>{63, 126, 0, 31}));
}

TEST_F(StringOverlayRig, TheEffectStackHoldsFourAndIgnoresAPopWhenEmpty)
{
    // Each push halves the alpha; five pushes, six pops.
    BehaviourStringOverlay* o = TableText(u"\uE000\uE000\uE000\uE000\uE000a\uE001\uE001\uE001\uE001\uE001\uE001b",
                                          {EffectEscape(3, {127, 127, 127, 64}), EffectEscape(4)});
    o->LayoutText();
    const int count = o->BuildGlyphQuads();
    int a = -1, b = -1;
    for (int i = 0; i < count; ++i) {
        if (o->Glyphs()[i].width > 0.0f)
            (a < 0 ? a : b) = i;
    }
    ASSERT_GE(b, 0);
    EXPECT_EQ(Quad(a).main[3], 7) << "127 halved four times; the fifth push is ignored";
    EXPECT_EQ(Quad(b).main[3], 127) << "the pop on an empty stack does nothing";
}

TEST_F(StringOverlayRig, OutlineAndShadowAlphaFollowTheOverlaysAlphaWhenAsked)
{
    BehaviourStringOverlay* o = Overlay();
    o->SetText(u"a");
    o->colour[3] = 64;
    o->outlineColour[3] = 100;
    o->shadowColour[3] = 127;
    o->stringFlags |= korvex::overlay::kStringOutlineAlphaFollows;
    o->stringFlags &= ~korvex::overlay::kStringShadowAlphaFollows;
    o->LayoutText();
    o->BuildGlyphQuads();
    EXPECT_EQ(Quad(0).outline[3], 100 * 64 / 127);
    EXPECT_EQ(Quad(0).shadow[3], 127);
}

TEST_F(StringOverlayRig, GlyphQuadsNeverExceedTheSharedScratch)
{
    BehaviourStringOverlay* o = Overlay();
    std::u16string longText(700, u'a');
    o->SetText(longText.c_str());
    o->LayoutText();
    EXPECT_EQ(o->GlyphCount(), 700);
    EXPECT_EQ(o->BuildGlyphQuads(), BehaviourStringOverlay::GlyphQuadCapacity());
    EXPECT_EQ(BehaviourStringOverlay::GlyphQuadCapacity(), korvex::overlay::kStringDefaultScratchGlyphs);
}

// The batches drawn: their vertex count and the colour of their first vertex.
struct Batch {
    int vertices;
    uint32_t colour;
};

struct PassCase {
    const char* name;
    uint32_t mask;
    uint32_t flags;
    std::vector<Batch> batches;
};

std::ostream& operator<<(std::ostream& out, const PassCase& c)
{
    return out << c.name;
}

constexpr uint32_t kShadowRed = 0xFFFF0000u, kOutlineGreen = 0xFF00FF00u, kMainBlue = 0xFF0000FFu;

class StringOverlayPasses : public StringOverlayRig, public testing::WithParamInterface<PassCase> {};

TEST_P(StringOverlayPasses, MaskAndFlagsChooseThePasses)
{
    const PassCase& c = GetParam();
    world_.vertexArrays[1].Init(0, 256);
    world_.currentVertexArray = &world_.vertexArrays[1];
    PushCurrentWorld(&world_);
    BehaviourStringOverlay* o = Overlay();
    o->stringFlags = (o->stringFlags & ~(korvex::overlay::kStringShadow | korvex::overlay::kStringOutline)) | c.flags;
    o->SetText(u"ab");
    o->passMask = c.mask;
    o->shadowOffset = 1.0f;
    const uint8_t red[4] = {127, 0, 0, 127}, green[4] = {0, 127, 0, 127}, blue[4] = {0, 0, 127, 127};
    for (int i = 0; i < 4; ++i) {
        o->shadowColour[i] = red[i];
        o->outlineColour[i] = green[i];
        o->colour[i] = blue[i];
    }
    std::vector<Batch> seen;
    o->vertexCallback = [](BehaviourStringOverlay*, uintptr_t user, OverlayVertex* v, int count) {
        reinterpret_cast<std::vector<Batch>*>(user)->push_back({count, v[0].colour});
    };
    o->vertexUser = reinterpret_cast<uintptr_t>(&seen);
    o->Render2D();
    PopCurrentWorld();
    world_.vertexArrays[1].Release();
    world_.currentVertexArray = nullptr;
    ASSERT_EQ(seen.size(), c.batches.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].vertices, c.batches[i].vertices) << "batch " << i;
        EXPECT_EQ(seen[i].colour, c.batches[i].colour) << "batch " << i;
    }
}

constexpr uint32_t kShadowAndOutline = korvex::overlay::kStringShadow | korvex::overlay::kStringOutline;

INSTANTIATE_TEST_SUITE_P(
    Cases, StringOverlayPasses,
    testing::Values(
        // Outlined shadows carry the outline's shape as well: 16 vertices for two glyphs.
        PassCase{"AllThree", 7, kShadowAndOutline, {{16, kShadowRed}, {8, kOutlineGreen}, {8, kMainBlue}}},
        PassCase{"MainOnly", 4, kShadowAndOutline, {{8, kMainBlue}}},
        PassCase{"ShadowWithoutItsFlag", 7, korvex::overlay::kStringOutline, {{8, kOutlineGreen}, {8, kMainBlue}}},
        PassCase{"NoOutlineFlag", 7, korvex::overlay::kStringShadow, {{8, kShadowRed}, {8, kMainBlue}}},
        PassCase{"ShadowAlone", 1, kShadowAndOutline, {{16, kShadowRed}}},
        PassCase{"OutlineMaskedOff", 5, kShadowAndOutline, {{16, kShadowRed}, {8, kMainBlue}}},
        PassCase{"NothingMasked", 0, kShadowAndOutline, {}}),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

// Counts its layouts.
class CountingStringOverlay : public BehaviourStringOverlay {
public:
    using BehaviourStringOverlay::BehaviourStringOverlay;
    void LayoutText() override
    {
        ++layouts;
        BehaviourStringOverlay::LayoutText();
    }
    int layouts = 0;
};

TEST_F(StringOverlayRig, AFrameThatChangesNoTextRunsNoLayout)
{
    CQWorldNode* node = test_support::AddTopLevelNode(sector_, 0, 1);
    auto* o = new CountingStringOverlay(node);
    node->AddBehaviour(o);
    auto* handle = new korvex::overlay::StringFontResource(0, HashName("rig font"));
    handle->data = font_;
    handle->flags |= kResBound;
    o->font = handle;
    o->SetSize(100.0f, 20.0f);
    o->SetText(u"steady");
    o->Render2D();
    o->Render2D();
    EXPECT_EQ(o->layouts, 1);
    o->SetText(u"changed");
    o->Render2D();
    EXPECT_EQ(o->layouts, 2);
    node->Release();
}

TEST_F(StringOverlayRig, MissingImagesShowOnlyAsPlaceholdersWhenAskedAndThenInWhite)
{
    BehaviourStringOverlay* o = TableText(u"a\uE000b", {test_support::ImageEscape(HashName("no such image"))});
    o->colour[0] = o->colour[1] = o->colour[2] = 10;
    EXPECT_NE(o->stringFlags & korvex::overlay::kStringShowPlaceholders, 0u) << "on from construction";
    o->SetShowPlaceholderImages(false);
    o->LayoutText();
    EXPECT_EQ(o->GlyphCount(), 2) << "a missing image lays out nothing";
    EXPECT_FLOAT_EQ(o->Glyphs()[1].x, kGlyphWidth);
    o->SetShowPlaceholderImages(true);
    o->LayoutText();
    ASSERT_EQ(o->GlyphCount(), 3);
    const korvex::overlay::StringGlyph& image = o->Glyphs()[1];
    EXPECT_NE(image.flags & korvex::overlay::kGlyphImage, 0);
    EXPECT_FLOAT_EQ(image.height, kFontLineHeight);
    EXPECT_FLOAT_EQ(image.width, kFontLineHeight) << "square without an image of its own";
    EXPECT_FLOAT_EQ(o->Glyphs()[2].x, kGlyphWidth + kFontLineHeight);
    ASSERT_EQ(o->BuildGlyphQuads(), 3);
    EXPECT_EQ(Quad(1).main[0], 127) << "image glyphs are drawn white";
    EXPECT_EQ(Quad(1).outline[2], 127);
    EXPECT_EQ(Quad(0).main[0], 10);
}

TEST_F(StringOverlayRig, InsertionsFallBackToTheEngineVariablesWithinTheirMaximum)
{
    CQInterfaceVariables variables;
    CQInterfaceVariables* previous = g_interfaceVariables;
    g_interfaceVariables = &variables;
    int32_t score = 4217;
    ASSERT_EQ(variables.RegisterInt("score", &score, 0, 100000, 0, 1), 1);
    BehaviourStringOverlay* wide =
        TableText(u"a\uE000%db", {test_support::InsertEscape(HashName("score"), 8, 2)});
    BehaviourStringOverlay* cut =
        TableText(u"a\uE000%db", {test_support::InsertEscape(HashName("score"), 2, 2)});
    BehaviourStringOverlay* unknown =
        TableText(u"a\uE000%db", {test_support::InsertEscape(HashName("no such"), 8, 2)});
    char16_t plain[32];
    const std::u16string shown[3] = {wide->GetPlainText(plain, 31) != nullptr ? plain : u"?",
                                     cut->GetPlainText(plain, 31) != nullptr ? plain : u"?",
                                     unknown->GetPlainText(plain, 31) != nullptr ? plain : u"?"};
    g_interfaceVariables = previous;
    EXPECT_EQ(shown[0], u"a4217b");
    EXPECT_EQ(shown[1], u"a42b") << "at most the escape's maximum";
    EXPECT_EQ(shown[2], u"ab") << "a variable nobody registered inserts nothing";
}

TEST_F(StringOverlayRig, ACopyTakesTheTextAndSettingsWithTwoFreshSerials)
{
    BehaviourStringOverlay* source = Overlay();
    source->SetText(u"copied text");
    source->shadowColour[0] = 99;
    source->passMask = 5;
    source->effectStrength = 0.25f;
    source->horizontalAlignment = 2;
    BehaviourStringOverlay* copy = Overlay();
    const uint32_t before = TakeResourceSerial();
    source->CopyTo(copy, sector_, copy->node, nullptr);
    EXPECT_EQ(TextOf(copy), u"copied text");
    EXPECT_NE(copy->Text(), source->Text()) << "a buffer of its own";
    EXPECT_EQ(copy->shadowColour[0], 99);
    EXPECT_EQ(copy->passMask, 5u);
    EXPECT_FLOAT_EQ(copy->effectStrength, 0.25f);
    EXPECT_EQ(copy->horizontalAlignment, 2);
    EXPECT_GT(copy->seenTableSerial, before);
    EXPECT_GT(copy->seenFontSerial, before);
    EXPECT_NE(copy->seenTableSerial, copy->seenFontSerial);
}

TEST_F(StringOverlayRig, APreallocatedOverlayMakesRoomForItsEntryWhenTheWorldLoads)
{
    BehaviourStringOverlay* o = Overlay();
    o->stringFlags |= korvex::overlay::kStringPreallocate;
    o->SetStringTable(Table({{4, u"\uE000 points", "points", {test_support::InsertEscape(1, 6, 0)}, -1, -1}}), 4, 0);
    ASSERT_EQ(o->Text(), nullptr);
    o->OnWorldStage(0);
    EXPECT_EQ(o->capacity, 6 + 8) << "the insertion's maximum and the entry's length";
    ASSERT_NE(o->Text(), nullptr);
    o->FreeTextBuffers();
    EXPECT_NE(o->Text(), nullptr) << "a preallocated block stays";
    o->stringFlags &= ~korvex::overlay::kStringPreallocate;
    o->FreeTextBuffers();
    EXPECT_EQ(o->Text(), nullptr);
    EXPECT_NE(o->stringFlags & korvex::overlay::kStringFetchText, 0u) << "fetched again when shown";
}

TEST(StringOverlayScratch, TheSharedScratchLivesWithTheStringOverlays)
{
    test_support::EnsureMemorySystem();
    test_support::ScopedInterpolatorPool pool{8};
    EXPECT_EQ(BehaviourStringOverlay::GlyphQuads(), nullptr);
    {
        BehaviourStringOverlay first(nullptr);
        EXPECT_NE(BehaviourStringOverlay::GlyphQuads(), nullptr);
        {
            BehaviourStringOverlay second(nullptr);
            EXPECT_NE(BehaviourStringOverlay::GlyphQuads(), nullptr);
        }
        EXPECT_NE(BehaviourStringOverlay::GlyphQuads(), nullptr) << "kept while one is alive";
    }
    EXPECT_EQ(BehaviourStringOverlay::GlyphQuads(), nullptr) << "freed with the last";
}

} // namespace
