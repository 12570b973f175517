#include "engine/overlays/string_overlay.h"

#include "engine/core/interface_variables.h"
#include "engine/core/settings.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "display/text/font.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace korvex::overlay {
namespace {

constexpr size_t kNameLength = 256;
constexpr int32_t kColourByteMax = 255;
constexpr int kWorldStageLoaded = 0;
constexpr uint32_t kRequestSectorBound = 0x100;
constexpr char16_t kLineFeed = 10;
constexpr char16_t kZeroWidth = 0x200B;

// The shared glyph-quad scratch and the string overlays alive to use it.
StringGlyphQuad* g_scratch = nullptr;
int g_scratchSize = 0;
int g_liveOverlays = 0;

StringInsertionCallback g_globalInsertion = &FormatInterfaceVariableText;
uintptr_t g_globalInsertionUser = 0;

// The formatter's shared output.
char16_t g_insertBuffer[kStringInsertUnits + 1];

uint8_t ColourByte(int32_t value)
{
    return uint8_t(value < 0 ? 0 : value > kColourByteMax ? kColourByteMax : value);
}

uint32_t Length(const char16_t* text)
{
    uint32_t n = 0;
    while (text != nullptr && text[n] != 0)
        ++n;
    return n;
}

bool SameText(const char16_t* a, const char16_t* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

void SetFlag(uint32_t* flags, uint32_t bit, bool on)
{
    *flags = on ? (*flags | bit) : (*flags & ~bit);
}

// The reader's next value as a name hash (0 for an empty name).
uint32_t ReadNameHash(CQDataReader& reader)
{
    char name[kNameLength];
    reader.ReadString(name, sizeof name);
    return name[0] != '\0' ? HashName(name) : 0;
}

} // namespace

void SetGlobalStringInsertion(StringInsertionCallback callback, uintptr_t user)
{
    g_globalInsertion = callback;
    g_globalInsertionUser = user;
}

const char16_t* FormatInterfaceVariableText(BehaviourStringOverlay*, uint32_t variableId, int maximum,
                                            const char16_t* argument, int argumentLength, uintptr_t)
{
    if (g_interfaceVariables == nullptr || maximum <= 0)
        return nullptr;
    InterfaceVariable entry{};
    entry.nameHash = variableId;
    if (g_interfaceVariables->Lookup(&entry) == 0)
        return nullptr;
    // The argument is a printf format of plain characters.
    char format[64];
    int n = 0;
    for (int i = 0; i < argumentLength && argument != nullptr && argument[i] != 0 && n < int(sizeof format) - 1; ++i)
        format[n++] = argument[i] < 0x80 ? char(argument[i]) : '?';
    format[n] = '\0';
    const int units = maximum < kStringInsertUnits ? maximum : kStringInsertUnits;
    wchar_t wide[kStringInsertUnits + 1];
    const int written = InterfaceVariableAsText(wide, &entry, units + 1, n > 0 ? format : nullptr);
    for (int i = 0; i < written && i < units; ++i)
        g_insertBuffer[i] = char16_t(wide[i]);
    g_insertBuffer[written < units ? written : units] = 0;
    return g_insertBuffer;
}

// Font handle.

StringFontResource::StringFontResource(int32_t packageId, uint32_t nameHash)
    : CQGenericResource(packageId, nameHash, kResourceTypeFont), serial(TakeResourceSerial())
{
    flags |= kResRunTime;
}

int StringFontResource::Fixup(Package* package)
{
    serial = TakeResourceSerial();
    return CQGenericResource::Fixup(package);
}

void StringFontResource::Unload()
{
    serial = TakeResourceSerial();
    CQGenericResource::Unload();
}

const bdFont* StringFontResource::Font() const
{
    return IsBound() ? static_cast<const bdFont*>(data) : nullptr;
}

// Object.

BehaviourStringOverlay::BehaviourStringOverlay(CQWorldNode* owner)
    : BehaviourOverlay(owner), seenTableSerial(TakeResourceSerial()), seenFontSerial(TakeResourceSerial())
{
    if (g_liveOverlays++ == 0) {
        const int wanted = GetSettingInt("maxglyphs", "mg", kStringDefaultScratchGlyphs);
        g_scratchSize = wanted > kStringMinScratchGlyphs ? wanted : kStringMinScratchGlyphs;
        g_scratch = static_cast<StringGlyphQuad*>(bkAlloc(size_t(g_scratchSize) * sizeof(StringGlyphQuad), nullptr,
                                                          kAllocKindRaw, alignof(StringGlyphQuad), __FILE__,
                                                          __LINE__));
        if (g_scratch == nullptr)
            g_scratchSize = 0;
    }
}

BehaviourStringOverlay::~BehaviourStringOverlay()
{
    if (block != nullptr)
        bkFree(block, 0);
    if (font != nullptr)
        font->Release();
    if (table != nullptr)
        reinterpret_cast<CQResource*>(table)->Release();
    if (material != nullptr)
        reinterpret_cast<CQResource*>(material)->Release();
    if (--g_liveOverlays == 0) {
        if (g_scratch != nullptr)
            bkFree(g_scratch, 0);
        g_scratch = nullptr;
        g_scratchSize = 0;
    }
}

uint32_t BehaviourStringOverlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourStringOverlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourOverlay::IsA(typeId);
}

StringGlyphQuad* BehaviourStringOverlay::GlyphQuads()
{
    return g_scratch;
}

int BehaviourStringOverlay::GlyphQuadCapacity()
{
    return g_scratchSize;
}

const bdFont* BehaviourStringOverlay::Font() const
{
    return font != nullptr ? font->Font() : nullptr;
}

const StringTableData* BehaviourStringOverlay::TableData() const
{
    return table != nullptr && table->IsBound() ? table->table : nullptr;
}

const uint8_t* BehaviourStringOverlay::EscapeOf(uint32_t character) const
{
    if (!IsStringEscape(character))
        return nullptr;
    return StringTableEscape(TableData(), entry, character - kStringEscapeFirst);
}

// Buffers.

void BehaviourStringOverlay::AllocateTextBuffers(const AllocParams* params)
{
    if (capacity == 0) {
        text = nullptr;
        block = nullptr;
        glyphs = nullptr;
        glyphCapacity = 0;
        return;
    }
    const int32_t records = (stringFlags & kStringOutline) != 0 ? 2 * int32_t(capacity) : int32_t(capacity);
    const size_t glyphBytes = size_t(records) * sizeof(StringGlyph);
    const size_t size = glyphBytes + (size_t(capacity) + 1) * sizeof(char16_t);
    block = bkAlloc(size, params, kAllocKindRaw, alignof(StringGlyph), __FILE__, __LINE__);
    if (block == nullptr) {
        text = nullptr;
        glyphs = nullptr;
        glyphCapacity = 0;
        return;
    }
    std::memset(block, 0, glyphBytes);
    glyphs = static_cast<StringGlyph*>(block);
    glyphCapacity = records;
    text = reinterpret_cast<char16_t*>(static_cast<uint8_t*>(block) + glyphBytes);
    text[0] = 0;
}

void BehaviourStringOverlay::FreeTextBuffers()
{
    if ((stringFlags & kStringPreallocate) != 0)
        return;
    if (block != nullptr)
        bkFree(block, 0);
    block = nullptr;
    glyphs = nullptr;
    glyphCapacity = 0;
    glyphCount = 0;
    text = nullptr;
    stringFlags |= kStringFetchText;
}

void BehaviourStringOverlay::EnsureCapacity(uint32_t length)
{
    const uint32_t wanted = uint32_t(insertLength) + length;
    // The capacity is a 16-bit count: longer text is cut to it.
    const uint32_t fitted = wanted > 0xFFFFu ? 0xFFFFu : wanted;
    if (capacity == 0)
        capacity = uint16_t(fitted);
    if (capacity < fitted) {
        if (block != nullptr)
            bkFree(block, 0);
        block = nullptr;
        glyphs = nullptr;
        text = nullptr;
        capacity = uint16_t(fitted);
    }
    if (block == nullptr)
        AllocateTextBuffers(nullptr);
}

void BehaviourStringOverlay::CopyText(const char16_t* source)
{
    if (text == nullptr)
        return;
    uint32_t n = 0;
    for (; source != nullptr && source[n] != 0 && n < capacity; ++n)
        text[n] = source[n];
    text[n] = 0;
}

// Text operations.

int BehaviourStringOverlay::SetText(const char16_t* newText)
{
    if (newText != nullptr) {
        if (text != nullptr && SameText(text, newText))
            return 0;
        const uint32_t length = Length(newText);
        if (capacity < length) {
            if (block != nullptr)
                bkFree(block, 0);
            block = nullptr;
            glyphs = nullptr;
            text = nullptr;
            capacity = 0;
        }
        if (block == nullptr) {
            if (capacity == 0)
                capacity = uint16_t(length > 0xFFFFu ? 0xFFFFu : length);
            AllocateTextBuffers(nullptr);
        }
        CopyText(newText);
    } else {
        if (text == nullptr || text[0] == 0)
            return 0;
        text[0] = 0;
    }
    insertLength = 0;
    stringFlags &= ~kStringFetchText;
    stringFlags |= kStringLiteral | kStringLayoutNeeded;
    stringId = 0;
    entry = nullptr;
    return 1;
}

void BehaviourStringOverlay::SetStringId(uint32_t id, uint16_t index)
{
    if (id == 0) {
        SetText(u"");
        return;
    }
    if (id == stringId && index == stringIndex)
        return;
    stringId = id;
    stringIndex = index;
    stringFlags |= kStringFetchText | kStringLayoutNeeded;
    stringFlags &= ~kStringLiteral;
}

void BehaviourStringOverlay::SetStringTable(StringTableResource* newTable, uint32_t id, uint16_t index)
{
    if (newTable != table) {
        if (table != nullptr)
            table->Release();
        table = newTable;
        if (table != nullptr) {
            table->AddRef();
            tableHash = table->nameHash;
        } else {
            tableHash = 0;
        }
        stringFlags |= kStringFetchText | kStringLayoutNeeded;
    }
    SetStringId(id, index);
}

int BehaviourStringOverlay::SetStringRef(uint32_t hash, uint32_t id)
{
    if (table != nullptr && table->nameHash == hash) {
        SetStringId(id, 0);
        return 1;
    }
    CQResource* found =
        g_resourceManager != nullptr ? g_resourceManager->FindResource(hash, kResourceTypeStringTable, 0) : nullptr;
    auto* typed = dynamic_cast<StringTableResource*>(found);
    if (typed == nullptr)
        return 0;
    SetStringTable(typed, id, 0);
    return 1;
}

void BehaviourStringOverlay::SetTextWithEntry(const char16_t* newText, const uint8_t* newEntry)
{
    if (newEntry == nullptr) {
        SetText(newText);
        return;
    }
    entry = newEntry;
    CountInsertLength();
    EnsureCapacity(Length(newText));
    if (newText != nullptr)
        CopyText(newText);
    else if (text != nullptr)
        text[0] = 0;
    stringFlags &= ~(kStringFetchText | kStringLiteral);
    stringFlags |= kStringLayoutNeeded;
    stringId = 0;
}

void BehaviourStringOverlay::SetNumberText(const char* printed)
{
    if (capacity < kStringNumberUnits) {
        if (block != nullptr)
            bkFree(block, 0);
        block = nullptr;
        glyphs = nullptr;
        text = nullptr;
        capacity = kStringNumberUnits;
    }
    if (block == nullptr)
        AllocateTextBuffers(nullptr);
    insertLength = 0;
    if (text != nullptr) {
        int n = 0;
        for (; printed[n] != '\0' && n < kStringNumberUnits; ++n)
            text[n] = char16_t(uint8_t(printed[n]));
        text[n] = 0;
    }
    stringFlags &= ~kStringFetchText;
    stringFlags |= kStringLayoutNeeded;
    stringId = 0;
    entry = nullptr;
}

void BehaviourStringOverlay::SetInt(int32_t value)
{
    char printed[32];
    std::snprintf(printed, sizeof printed, "%d", value);
    SetNumberText(printed);
}

void BehaviourStringOverlay::SetFloat(float value, int32_t decimals)
{
    char printed[64];
    if (decimals <= 0) {
        // Out of the integer range the value is clamped, never undefined.
        const float clamped = value != value ? 0.0f : value > 2147483520.0f ? 2147483520.0f
                                                    : value < -2147483648.0f ? -2147483648.0f
                                                                             : value;
        std::snprintf(printed, sizeof printed, "%d", int32_t(clamped));
    } else {
        char format[16];
        std::snprintf(format, sizeof format, "%%.%df", decimals > kStringNumberUnits ? kStringNumberUnits : decimals);
        std::snprintf(printed, sizeof printed, format, double(value));
    }
    SetNumberText(printed);
}

void BehaviourStringOverlay::CountInsertLength()
{
    insertLength = 0;
    const StringTableData* data = TableData();
    if (entry == nullptr || data == nullptr)
        return;
    uint32_t total = 0;
    for (const char16_t* at = StringTableText(data, entry); *at != 0; ++at) {
        const uint8_t* escape = EscapeOf(*at);
        if (escape != nullptr && escape[0] == kEscapeInsert)
            total += bkReadU16(escape, 4);
    }
    insertLength = uint16_t(total > 0xFFFFu ? 0xFFFFu : total);
}

const char16_t* BehaviourStringOverlay::InsertedText(const uint8_t* escape, uint32_t at, int* argumentLength)
{
    const uint32_t maximum = bkReadU16(escape, 4);
    uint32_t argument = bkReadU16(escape, 6);
    const uint32_t variable = bkReadU32(escape, 8);
    // The argument runs no further than the text.
    uint32_t available = 0;
    while (available < argument && text[at + 1 + available] != 0)
        ++available;
    argument = available;
    *argumentLength = int(argument);
    char16_t* args = text + at + 1;
    const char16_t kept = args[argument];
    args[argument] = 0;
    const char16_t* inserted = nullptr;
    if (insertionCallback != nullptr)
        inserted = insertionCallback(this, variable, int(maximum), args, int(argument), insertionUser);
    if (inserted == nullptr && g_globalInsertion != nullptr)
        inserted = g_globalInsertion(this, variable, int(maximum), args, int(argument), g_globalInsertionUser);
    args[argument] = kept;
    return inserted;
}

const char16_t* BehaviourStringOverlay::GetPlainText(char16_t* out, int maximum)
{
    if (out == nullptr || maximum < 0)
        return nullptr;
    out[0] = 0;
    if (text == nullptr)
        return nullptr;
    int written = 0;
    auto put = [&](char16_t c) {
        if (written >= maximum)
            return false;
        out[written++] = c;
        return true;
    };
    for (uint32_t at = 0; text[at] != 0; ++at) {
        const char16_t c = text[at];
        if (c == kZeroWidth)
            continue;
        if (!IsStringEscape(c)) {
            if (!put(c)) {
                out[written] = 0;
                return nullptr;
            }
            continue;
        }
        const uint8_t* escape = (stringFlags & kStringLiteral) == 0 ? EscapeOf(c) : nullptr;
        if (escape == nullptr)
            continue;
        bool fits = true;
        if (escape[0] == kEscapeLineBreak) {
            fits = put(kLineFeed);
        } else if (escape[0] == kEscapeInsert) {
            int argument = 0;
            const char16_t* inserted = InsertedText(escape, at, &argument);
            const uint32_t most = bkReadU16(escape, 4);
            for (uint32_t i = 0; fits && inserted != nullptr && inserted[i] != 0 && i < most; ++i)
                fits = put(inserted[i]);
            at += uint32_t(argument);
        }
        if (!fits) {
            out[written] = 0;
            return nullptr;
        }
    }
    out[written] = 0;
    return out;
}

void BehaviourStringOverlay::SetShowPlaceholderImages(bool on)
{
    SetFlag(&stringFlags, kStringShowPlaceholders, on);
    stringFlags |= kStringLayoutNeeded;
}

bool BehaviourStringOverlay::RefreshText()
{
    if (stringId != 0 && table != nullptr && table->stamp != seenTableSerial) {
        seenTableSerial = table->stamp;
        stringFlags |= kStringLayoutNeeded | kStringFetchText;
    }
    if (font != nullptr && font->serial != seenFontSerial) {
        seenFontSerial = font->serial;
        stringFlags |= kStringLayoutNeeded | kStringFetchText;
    }
    if ((stringFlags & kStringFetchText) != 0 && stringId != 0) {
        const StringTableData* data = TableData();
        if (data == nullptr)
            return false;
        const uint8_t* found = table->FindEntry(stringId, stringIndex);
        if (found == nullptr)
            return false;
        entry = found;
        CountInsertLength();
        EnsureCapacity(StringTableTextLength(data, found));
        CopyText(StringTableText(data, found));
        stringFlags &= ~kStringFetchText;
        stringFlags |= kStringLayoutNeeded;
    }
    if (textCallback != nullptr) {
        // Without a buffer the callback sees an empty text, which needs none.
        char16_t empty[1] = {0};
        textCallback(this, textUser, entry, text != nullptr ? text : empty);
        stringFlags |= kStringLayoutNeeded;
    }
    if (table != nullptr && !table->IsBound())
        entry = nullptr;
    return text != nullptr && text[0] != 0;
}

// Designer data and lifetime.

void BehaviourStringOverlay::ReadData(CQMode_World* world)
{
    BehaviourOverlay::ReadData(world);
    CQDataReader& reader = world->reader;
    for (uint8_t& byte : colour)
        byte = ColourByte(reader.ReadInt());
    ResetColourChannels();
    dirtyFlags |= kOverlayDirtyColourBytes;
    blendMode = uint16_t(reader.ReadInt());
    horizontalAlignment = reader.ReadInt();
    verticalAlignment = reader.ReadInt();
    SetFlag(&stringFlags, kStringWrap, (reader.ReadInt() & 1) != 0);
    SetFlag(&stringFlags, kStringPreallocate, (reader.ReadInt() & 1) != 0);
    SetFlag(&stringFlags, kStringShadow, (reader.ReadInt() & 1) != 0);
    lineSpacing = reader.ReadFloat();
    const int32_t designed = reader.ReadInt();
    capacity = (stringFlags & kStringPreallocate) != 0 && designed > 0
                   ? uint16_t(designed > 0xFFFF ? 0xFFFF : designed)
                   : 0;
    shadowOffset = reader.ReadFloat();
    scaleX = reader.ReadFloat();
    scaleY = reader.ReadFloat();
    characterSpacing = reader.ReadFloat();
    fontHash = ReadNameHash(reader);
    fontPackage = uint8_t(reader.ReadInt());
    tableHash = ReadNameHash(reader);
    tablePackage = uint8_t(reader.ReadInt());
    stringId = ReadNameHash(reader);
    stringIndex = 0;
    if (stringId != 0)
        stringFlags |= kStringFetchText;
    if (capacity != 0 && block == nullptr)
        AllocateTextBuffers(nullptr);
    for (uint8_t& byte : shadowColour)
        byte = ColourByte(reader.ReadInt());
    SetFlag(&stringFlags, kStringShadowAlphaFollows, (reader.ReadInt() & 1) != 0);
    SetFlag(&stringFlags, kStringLayoutEveryFrame, (reader.ReadInt() & 1) != 0);
    SetFlag(&stringFlags, kStringFreeOnUnbound, (reader.ReadInt() & 1) != 0);
    if ((stringFlags & kStringFreeOnUnbound) != 0)
        SetCallbackFlags(kRequestSectorBound, kRequestSectorBound, 0, 0, 0);
    SetFlag(&stringFlags, kStringOutline, (reader.ReadInt() & 1) != 0);
    if ((stringFlags & kStringOutline) != 0) {
        for (uint8_t& byte : outlineColour)
            byte = ColourByte(reader.ReadInt());
        SetFlag(&stringFlags, kStringOutlineAlphaFollows, (reader.ReadInt() & 1) != 0);
    }
    passMask = reader.ReadHash();
    materialHash = 0;
    if (fontHash != 0) {
        materialHash = reader.ReadHash();
        materialPackage = reader.ReadInt();
        if (materialHash != 0) {
            // The material's texture layers name a font texture nothing resolves: read and
            // dropped.
            const int32_t count = reader.ReadInt();
            for (int32_t i = 0; i < count && !reader.RanOut(); ++i) {
                const char* before = reader.cursor;
                reader.ReadHash();
                if (reader.cursor == before)
                    break;
            }
        }
    }
    stringFlags |= kStringLayoutNeeded;
}

void BehaviourStringOverlay::ReadEntityData(const NodeCreationRecord* base, int flag)
{
    BehaviourOverlay::ReadEntityData(base, flag);
    if (base == nullptr)
        return;
    const auto& record = *static_cast<const StringOverlayCreationRecord*>(base);
    for (int i = 0; i < 4; ++i)
        shadowColour[i] = record.shadowColour[i];
    lineSpacing = record.lineSpacing;
    characterSpacing = record.characterSpacing;
    shadowOffset = record.shadowOffset;
    scaleX = record.scaleX;
    scaleY = record.scaleY;
    stringId = record.stringId;
    fontHash = record.fontHash;
    tableHash = record.tableHash;
    stringFlags = record.stringFlags;
    horizontalAlignment = record.horizontalAlignment;
    verticalAlignment = record.verticalAlignment;
    blendMode = record.blendMode;
    fontPackage = record.fontPackage;
    tablePackage = record.tablePackage;
    capacity = (stringFlags & kStringPreallocate) != 0 ? record.capacity : 0;
    effectStrength = record.effectStrength;
    passMask = record.passMask;
    if (stringId != 0)
        stringFlags |= kStringFetchText;
    if (capacity > 0 && block == nullptr)
        AllocateTextBuffers(nullptr);
    stringFlags |= kStringLayoutNeeded;
    dirtyFlags |= kOverlayDirtyColourBytes;
}

void BehaviourStringOverlay::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    BehaviourOverlay::Activate(world, firstPackage, sectorPackage);
    // Our own handle kinds take serials at every load and unload; a handle of another kind
    // filed under the name would not, so one of ours is made.
    if (fontHash != 0 && (font == nullptr || font->nameHash != fontHash)) {
        if (font != nullptr)
            font->Release();
        // Font handles carry their data: a query without that mark never finds them, and every
        // overlay would file a handle of its own under the name.
        CQResource* found = g_resourceManager != nullptr
                                ? g_resourceManager->FindResource(fontHash, kResourceTypeFont, kQueryCarriesData)
                                : nullptr;
        font = dynamic_cast<StringFontResource*>(found);
        if (font != nullptr) {
            font->AddRef();
        } else if (auto* made = new (std::nothrow) StringFontResource(0, fontHash)) {
            // Filed shared (1), as the table is: lookups among shared handles find it.
            font = static_cast<StringFontResource*>(
                CQResource::Register(made, firstPackage, uint32_t(sectorPackage), fontPackage, 1, 0));
            // A handle no table would take is not kept.
            if (font == nullptr)
                delete made;
        }
    }
    if (tableHash != 0) {
        if (table == nullptr || table->nameHash != tableHash) {
            if (table != nullptr)
                table->Release();
            CQResource* found = g_resourceManager != nullptr
                                    ? g_resourceManager->FindResource(tableHash, kResourceTypeStringTable, 0)
                                    : nullptr;
            table = dynamic_cast<StringTableResource*>(found);
            if (table != nullptr) {
                table->AddRef();
            } else if (auto* made = new (std::nothrow) StringTableResource(0, tableHash)) {
                // Filed shared (1): the menus find a table by its name among the shared handles, so
                // a private one would leave every prompt naming the table without its words.
                table = static_cast<StringTableResource*>(CQResource::Register(
                    made, firstPackage, uint32_t(sectorPackage), tablePackage, 1, 0));
                if (table == nullptr)
                    delete made;
            }
            stringFlags |= kStringFetchText | kStringLayoutNeeded;
        }
    } else if (table != nullptr) {
        table->Release();
        table = nullptr;
    }
    if (materialHash != 0 && material == nullptr)
        material = static_cast<CQMaterialResource*>(
            HoldOverlayResource(materialHash, kResourceTypeMaterial, firstPackage, sectorPackage, materialPackage));
}

void BehaviourStringOverlay::Deactivate()
{
    if (font != nullptr)
        font->Release();
    font = nullptr;
    if (table != nullptr)
        table->Release();
    table = nullptr;
    entry = nullptr;
    if (material != nullptr)
        material->Release();
    material = nullptr;
    BehaviourOverlay::Deactivate();
}

void BehaviourStringOverlay::OnWorldStage(int stage)
{
    BehaviourOverlay::OnWorldStage(stage);
    if (stage != kWorldStageLoaded || (stringFlags & kStringPreallocate) == 0 || stringId == 0)
        return;
    const StringTableData* data = TableData();
    if (data == nullptr)
        return;
    const uint8_t* found = table->FindEntry(stringId, stringIndex);
    if (found == nullptr)
        return;
    const uint8_t* kept = entry;
    entry = found;
    CountInsertLength();
    entry = kept;
    const uint32_t wanted = uint32_t(insertLength) + StringTableTextLength(data, found);
    const uint16_t fitted = uint16_t(wanted > 0xFFFFu ? 0xFFFFu : wanted);
    if (capacity < fitted) {
        capacity = fitted;
        if (block != nullptr) {
            bkFree(block, 0);
            block = nullptr;
            glyphs = nullptr;
            text = nullptr;
            glyphCapacity = 0;
            stringFlags |= kStringLayoutNeeded | kStringFetchText;
        }
    }
    if (block == nullptr)
        AllocateTextBuffers(nullptr);
}

void BehaviourStringOverlay::OnSectorUnbound()
{
    BehaviourOverlay::OnSectorUnbound();
    if ((stringFlags & kStringFreeOnUnbound) != 0)
        FreeTextBuffers();
}

void BehaviourStringOverlay::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* toNode,
                                    const AllocParams* params)
{
    BehaviourOverlay::CopyTo(target, sector, toNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<BehaviourStringOverlay*>(target);
    copy->fontHash = fontHash;
    copy->fontPackage = fontPackage;
    copy->tableHash = tableHash;
    copy->tablePackage = tablePackage;
    copy->textCallback = textCallback;
    copy->textUser = textUser;
    copy->blendMode = blendMode;
    copy->horizontalAlignment = horizontalAlignment;
    copy->verticalAlignment = verticalAlignment;
    copy->stringFlags = stringFlags;
    copy->lineSpacing = lineSpacing;
    copy->characterSpacing = characterSpacing;
    copy->originX = originX;
    copy->originY = originY;
    copy->shadowOffset = shadowOffset;
    copy->scaleX = scaleX;
    copy->scaleY = scaleY;
    for (int i = 0; i < 4; ++i) {
        copy->shadowColour[i] = shadowColour[i];
        copy->outlineColour[i] = outlineColour[i];
    }
    copy->passMask = passMask;
    copy->materialHash = materialHash;
    copy->materialPackage = materialPackage;
    copy->seenTableSerial = TakeResourceSerial();
    copy->seenFontSerial = TakeResourceSerial();
    if (copy->block != nullptr)
        bkFree(copy->block, 0);
    copy->block = nullptr;
    copy->glyphs = nullptr;
    copy->text = nullptr;
    copy->capacity = capacity;
    copy->AllocateTextBuffers(params);
    if (stringId != 0) {
        copy->stringId = 0;
        copy->SetStringId(stringId, stringIndex);
    } else {
        copy->SetText(text != nullptr ? text : u"");
        // The copy's text keeps the original's literal setting.
        SetFlag(&copy->stringFlags, kStringLiteral, (stringFlags & kStringLiteral) != 0);
    }
    copy->effectStrength = effectStrength;
}

} // namespace korvex::overlay
