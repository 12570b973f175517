// Damaged string overlay input, as packages and world files might carry it: designer streams
// with values changed and cut short, and string tables whose escape tables (kinds, indices,
// offsets, counts) and texts (every escape code, lone surrogates, insertions longer than they
// claim) are changed at random. No read runs past the stream, the text never outgrows its
// capacity, the layout never writes past its glyph records and at most "maxglyphs" quads are
// built.

#include "engine/overlays/string_overlay.h"

#include "engine/registry/data_reader.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/world_node.h"
#include "display/text/font.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_random.h"
#include "support/designer_data_writer.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/test_world.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using korvex::overlay::BehaviourStringOverlay;

constexpr uint32_t kTextFuzzSeed = 0x0119;
constexpr int kStreamCases = 200;
constexpr int kTableCases = 200;

test_support::StoredFont FuzzFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 9.0f;
    uint16_t x = 0;
    for (uint16_t c = 32; c < 128; ++c, x = uint16_t(x + 7))
        f.searched.push_back({c, x, 0, 7, 9});
    return f;
}

void GiveFont(BehaviourStringOverlay* o, bdFont* font)
{
    auto* handle = new korvex::overlay::StringFontResource(0, 1);
    handle->data = font;
    handle->flags |= kResBound;
    o->font = handle;
}

// Layout and quads of whatever text the overlay holds, checked against its buffers.
void LayOutAndCheck(BehaviourStringOverlay* o)
{
    if (!o->RefreshText())
        return;
    if (o->Text() != nullptr) {
        size_t length = 0;
        while (o->Text()[length] != 0)
            ++length;
        EXPECT_LE(length, o->capacity);
    }
    o->LayoutText();
    const int records = (o->stringFlags & korvex::overlay::kStringOutline) != 0 ? 2 * o->capacity : o->capacity;
    EXPECT_LE(o->GlyphCount(), records);
    EXPECT_LE(o->BuildGlyphQuads(), BehaviourStringOverlay::GlyphQuadCapacity());
    char16_t plain[64];
    (void)o->GetPlainText(plain, 63);
}

class StringOverlayFuzz : public testing::Test {
protected:
    StringOverlayFuzz()
    {
        test_support::EnsureMemorySystem();
        fontBytes_ = test_support::FontRecord(FuzzFont());
        int flag = 1;
        font_ = reinterpret_cast<bdFont*>(
            bdFixupFontResource(nullptr, "", 1, &flag, fontBytes_.data(), uint32_t(fontBytes_.size())));
        font_->outlineSize = 1.0f;
        font_->outlineIndexOffset = 3;
    }
    ~StringOverlayFuzz() override { bdReleaseFontResource(&font_->header); }
    CQWorldNode* Node()
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, kNodeShown | kNodeEnabled, 1);
        auto* transform = new Transform(0);
        transform->AddRef(0);
        node->TransformField() = transform;
        return node;
    }

    test_support::ScopedInterpolatorPool pool_{64};
    test_support::ScopedTimeDelta step_{0.1f};
    test_support::BehaviourFixture fixture_{64};
    test_support::MessageCapture quiet_;
    test_support::TestWorld world_{"StringFuzz"};
    CQSector* sector_ = world_.MakeSector("World", 7);
    test_support::Bytes fontBytes_;
    bdFont* font_ = nullptr;
};

TEST_F(StringOverlayFuzz, DamagedDesignerStreamsReadWithinThemselves)
{
    for (int index = 0; index < kStreamCases; ++index) {
        SCOPED_TRACE(index);
        std::mt19937 random = test_support::CaseRandom(kTextFuzzSeed, uint64_t(index));
        test_support::DesignerDataWriter w(true);
        test_support::OverlayRecord o;
        o.width = 80.0f;
        o.height = 20.0f;
        test_support::StringOverlayRecord t;
        t.wrap = int32_t(random() % 2);
        t.preallocate = int32_t(random() % 2);
        t.capacity = int32_t(random() % 64);
        t.outline = int32_t(random() % 2);
        t.shadow = 1;
        t.font = "font";
        t.table = "table";
        t.stringId = "id";
        t.material = random() % 2 != 0 ? 0x77u : 0u;
        t.layers = {1, 2, 3};
        test_support::WriteStringOverlayData(w, o, t);
        std::vector<uint8_t> bytes = w.Bytes();
        const int flips = int(random() % 8);
        for (int f = 0; f < flips && !bytes.empty(); ++f)
            bytes[random() % bytes.size()] = uint8_t(random());
        if (random() % 2 == 0)
            bytes.resize(random() % (bytes.size() + 1));
        std::vector<uint8_t> held(bytes);
        world_.reader.StartStream(held.data(), held.size());
        const char* const end = reinterpret_cast<const char*>(held.data()) + held.size();

        CQWorldNode* node = Node();
        auto* overlay = new BehaviourStringOverlay(node);
        node->AddBehaviour(overlay);
        overlay->ReadData(&world_);
        EXPECT_LE(world_.reader.cursor, end);
        if ((overlay->stringFlags & korvex::overlay::kStringPreallocate) == 0)
            EXPECT_EQ(overlay->capacity, 0) << "without preallocation the capacity follows the text";
        GiveFont(overlay, font_);
        overlay->stringId = 0;
        std::u16string text;
        const int length = int(random() % 80);
        for (int i = 0; i < length; ++i)
            text.push_back(char16_t(32 + random() % 96));
        overlay->SetText(text.c_str());
        LayOutAndCheck(overlay);
        node->Release();
    }
}

// A unit for a damaged text: plain, any escape code, a lone surrogate, a break or a space.
char16_t FuzzUnit(std::mt19937& random)
{
    switch (random() % 6) {
    case 0:
        return char16_t(kStringEscapeFirst + random() % 0x101);
    case 1:
        return char16_t(kStringEscapeFirst + random() % 6);
    case 2:
        return char16_t(0xD800 + random() % 0x800);
    case 3:
        return random() % 2 != 0 ? u'\n' : char16_t(0x200B);
    case 4:
        return u' ';
    default:
        return char16_t(33 + random() % 94);
    }
}

TEST_F(StringOverlayFuzz, DamagedEscapeTablesAndTextsStayInsideTheirBuffers)
{
    for (int index = 0; index < kTableCases; ++index) {
        SCOPED_TRACE(index);
        std::mt19937 random = test_support::CaseRandom(kTextFuzzSeed + 1, uint64_t(index));
        test_support::StoredStringEntry entry;
        entry.id = 1;
        entry.label = "fuzz";
        const int length = int(random() % 48);
        for (int i = 0; i < length; ++i)
            entry.text.push_back(FuzzUnit(random));
        const int escapes = int(random() % 8);
        for (int i = 0; i < escapes; ++i) {
            test_support::StoredStringEscape e;
            for (uint8_t& b : e.bytes)
                b = uint8_t(random());
            e.bytes[0] = uint8_t(random() % 14);
            entry.escapes.push_back(e);
        }
        if (random() % 4 == 0)
            entry.escapeOffset = int64_t(random() % 512);
        if (random() % 4 == 0)
            entry.escapeCount = int64_t(random() % 300);
        test_support::Bytes bytes = test_support::StringTableRecord({entry});
        const int flips = int(random() % 4);
        for (int f = 0; f < flips; ++f)
            bytes[4 + random() % (bytes.size() - 4)] = uint8_t(random());
        bkResource* made =
            FixupStringTableResource(nullptr, "", 9, nullptr, bytes.data(), uint32_t(bytes.size()));
        if (made == nullptr)
            continue;
        auto* table = new StringTableResource(0, 9);
        table->table = reinterpret_cast<StringTableData*>(made);
        table->flags |= kResBound;

        CQWorldNode* node = Node();
        auto* overlay = new BehaviourStringOverlay(node);
        node->AddBehaviour(overlay);
        overlay->SetSize(60.0f, 20.0f);
        GiveFont(overlay, font_);
        if (random() % 2 != 0)
            overlay->stringFlags |= korvex::overlay::kStringWrap;
        if (random() % 2 != 0)
            overlay->stringFlags |= korvex::overlay::kStringOutline;
        // Insertions give more than they claim.
        overlay->insertionCallback = [](BehaviourStringOverlay*, uint32_t, int, const char16_t*, int,
                                        uintptr_t) -> const char16_t* {
            return u"an insertion far longer than any maximum the escapes claim, and then some more";
        };
        overlay->SetStringTable(table, 1, 0);
        table->Release();
        LayOutAndCheck(overlay);
        node->Release();
        bkFreeResource(made);
    }
}

} // namespace
