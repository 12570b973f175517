#include "support/string_overlay_case.h"

#include "display/text/font.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/designer_data_writer.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/test_world.h"
#include "support/world_writer.h"

#include <vector>

namespace test_support {
namespace {

using korvex::overlay::BehaviourStringOverlay;

StoredFont CaseFont()
{
    StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 9.0f;
    uint16_t x = 0;
    for (uint16_t c = 32; c < 128; ++c, x = uint16_t(x + 7))
        f.searched.push_back({c, x, 0, 7, 9});
    return f;
}

// The scene of one case: a world with a sector, the pools the overlays use and a loaded font
// with an outline.
class StringCaseScene {
public:
    StringCaseScene()
    {
        fontBytes_ = FontRecord(CaseFont());
        int flag = 1;
        font = reinterpret_cast<bdFont*>(
            bdFixupFontResource(nullptr, "", 1, &flag, fontBytes_.data(), uint32_t(fontBytes_.size())));
        if (font != nullptr) {
            font->outlineSize = 1.0f;
            font->outlineIndexOffset = 3;
        }
    }
    ~StringCaseScene()
    {
        if (font != nullptr)
            bdReleaseFontResource(&font->header);
    }
    StringCaseScene(const StringCaseScene&) = delete;
    StringCaseScene& operator=(const StringCaseScene&) = delete;

    CQWorldNode* Node()
    {
        CQWorldNode* node = AddTopLevelNode(sector, kNodeShown | kNodeEnabled, 1);
        auto* transform = new Transform(0);
        transform->AddRef(0);
        node->TransformField() = transform;
        return node;
    }
    void GiveFont(BehaviourStringOverlay* o) const
    {
        auto* handle = new korvex::overlay::StringFontResource(0, 1);
        handle->data = font;
        handle->flags |= kResBound;
        o->font = handle;
    }

    ScopedInterpolatorPool pool{64};
    ScopedTimeDelta step{0.1f};
    BehaviourFixture fixture{64};
    MessageCapture quiet;
    TestWorld world{"StringCase"};
    CQSector* sector = world.MakeSector("World", 7);
    bdFont* font = nullptr;

private:
    Bytes fontBytes_;
};

// The layout and quads of whatever text the overlay holds, checked against its buffers.
std::string LayOutAndCheck(BehaviourStringOverlay* o)
{
    if (!o->RefreshText())
        return {};
    if (o->Text() != nullptr) {
        size_t length = 0;
        while (o->Text()[length] != 0)
            ++length;
        if (length > size_t(o->capacity))
            return "a text of " + std::to_string(length) + " units in a capacity of " + std::to_string(o->capacity);
    }
    o->LayoutText();
    const int records = (o->stringFlags & korvex::overlay::kStringOutline) != 0 ? 2 * o->capacity : o->capacity;
    if (o->GlyphCount() > records)
        return std::to_string(o->GlyphCount()) + " glyphs in " + std::to_string(records) + " records";
    const int quads = o->BuildGlyphQuads();
    if (quads > BehaviourStringOverlay::GlyphQuadCapacity())
        return std::to_string(quads) + " quads past \"maxglyphs\"";
    char16_t plain[64];
    (void)o->GetPlainText(plain, 63);
    return {};
}

// A unit for a damaged text: plain, any escape code, a lone surrogate, a break or a space.
char16_t DamagedUnit(std::mt19937& random)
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

} // namespace

StringOverlayCaseResult RunStringOverlayStreamCase(std::mt19937& random)
{
    StringOverlayCaseResult result;
    result.kind = "string stream";
    StringCaseScene scene;
    if (scene.font == nullptr) {
        result.fault = "the case's font did not load";
        return result;
    }
    DesignerDataWriter w(true);
    OverlayRecord o;
    o.width = 80.0f;
    o.height = 20.0f;
    StringOverlayRecord t;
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
    WriteStringOverlayData(w, o, t);
    std::vector<uint8_t> bytes = w.Bytes();
    const int flips = int(random() % 8);
    for (int f = 0; f < flips && !bytes.empty(); ++f)
        bytes[random() % bytes.size()] = uint8_t(random());
    if (random() % 2 == 0)
        bytes.resize(random() % (bytes.size() + 1));
    // The reader is handed exactly the damaged bytes: anything past them is out of reach.
    std::vector<uint8_t> held(bytes);
    scene.world.reader.StartStream(held.data(), held.size());
    const char* const end = reinterpret_cast<const char*>(held.data()) + held.size();

    CQWorldNode* node = scene.Node();
    auto* overlay = new BehaviourStringOverlay(node);
    node->AddBehaviour(overlay);
    overlay->ReadData(&scene.world);
    if (scene.world.reader.cursor > end)
        result.fault = "read past the stream";
    else if ((overlay->stringFlags & korvex::overlay::kStringPreallocate) == 0 && overlay->capacity != 0)
        result.fault = "a capacity without preallocation or text";
    if (result.fault.empty()) {
        scene.GiveFont(overlay);
        overlay->stringId = 0;
        std::u16string text;
        const int length = int(random() % 80);
        for (int i = 0; i < length; ++i)
            text.push_back(char16_t(32 + random() % 96));
        overlay->SetText(text.c_str());
        result.fault = LayOutAndCheck(overlay);
    }
    node->Release();
    return result;
}

StringOverlayCaseResult RunStringOverlayTableCase(std::mt19937& random)
{
    StringOverlayCaseResult result;
    result.kind = "string table";
    StringCaseScene scene;
    if (scene.font == nullptr) {
        result.fault = "the case's font did not load";
        return result;
    }
    StoredStringEntry entry;
    entry.id = 1;
    entry.label = "fuzz";
    const int length = int(random() % 48);
    for (int i = 0; i < length; ++i)
        entry.text.push_back(DamagedUnit(random));
    const int escapes = int(random() % 8);
    for (int i = 0; i < escapes; ++i) {
        StoredStringEscape e;
        for (uint8_t& b : e.bytes)
            b = uint8_t(random());
        e.bytes[0] = uint8_t(random() % 14);
        entry.escapes.push_back(e);
    }
    if (random() % 4 == 0)
        entry.escapeOffset = int64_t(random() % 512);
    if (random() % 4 == 0)
        entry.escapeCount = int64_t(random() % 300);
    Bytes bytes = StringTableRecord({entry});
    const int flips = int(random() % 4);
    for (int f = 0; f < flips; ++f)
        bytes[4 + random() % (bytes.size() - 4)] = uint8_t(random());
    bkResource* made = FixupStringTableResource(nullptr, "", 9, nullptr, bytes.data(), uint32_t(bytes.size()));
    if (made == nullptr)
        return result;  // refused whole: nothing to lay out
    auto* table = new StringTableResource(0, 9);
    table->table = reinterpret_cast<StringTableData*>(made);
    table->flags |= kResBound;

    CQWorldNode* node = scene.Node();
    auto* overlay = new BehaviourStringOverlay(node);
    node->AddBehaviour(overlay);
    overlay->SetSize(60.0f, 20.0f);
    scene.GiveFont(overlay);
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
    result.fault = LayOutAndCheck(overlay);
    node->Release();
    bkFreeResource(made);
    return result;
}

StringOverlayCaseResult RunStringOverlayCase(std::mt19937& random)
{
    return random() % 2 == 0 ? RunStringOverlayStreamCase(random) : RunStringOverlayTableCase(random);
}

} // namespace test_support
