#include "framework/overlays/list_sources.h"

#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "framework/base/alloc_table.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

namespace {

constexpr const char* kAllocFile = "Unknown";

const AllocParams& HeapParams(int32_t heapId)
{
    return *GetFrameworkAllocParams(GetFrameworkAllocIndex(heapId));
}

} // namespace

StringListSource::StringListSource(int32_t heapId) : entries_(HeapParams(heapId)), params_(&HeapParams(heapId)) {}

StringListSource::~StringListSource()
{
    Clear();
    entries_.Reserve(0);
}

void StringListSource::Clear()
{
    for (uint32_t i = 0; i < entries_.Count(); ++i)
        if (entries_[i].literal != nullptr)
            bkFree(entries_[i].literal, 1);
    entries_.Clear();
}

void StringListSource::Reserve(uint32_t count)
{
    entries_.Reserve(count);
}

void StringListSource::AddString(uint32_t stringId, uint32_t value)
{
    entries_.PushBack(StringListEntry{stringId, value, nullptr});
}

void StringListSource::AddLiteral(const char* text)
{
    char* copy = nullptr;
    if (text != nullptr) {
        const size_t length = strnlen(text, kMaxLiteral);
        copy = static_cast<char*>(bkAlloc(length + 1, params_, kAllocKindRaw, 1, kAllocFile, 0));
        if (copy != nullptr) {
            std::memcpy(copy, text, length);
            copy[length] = 0;
        }
    }
    entries_.PushBack(StringListEntry{0, 0, copy});
}

bool StringListSource::Apply(CQBehaviour* overlay, uint32_t index) const
{
    BehaviourOverlay* target = korvex::overlay::OverlayOf(overlay);
    // A class that accepts strings without being of the string family is left alone.
    if (target == nullptr || index >= entries_.Count() || !target->AcceptsKind(korvex::overlay::kOverlayKindString) ||
        !target->IsA(BehaviourStringOverlay::GetTypeId()))
        return false;
    auto* text = static_cast<BehaviourStringOverlay*>(target);
    const StringListEntry& entry = entries_[index];
    if (entry.stringId != 0) {
        text->SetStringRef(entry.value, entry.stringId);
        return true;
    }
    char16_t wide[kMaxLiteral + 1];
    uint32_t n = 0;
    // Each byte is one character: the 8-bit text is widened, not decoded.
    for (const char* at = entry.literal; at != nullptr && *at != 0 && n < kMaxLiteral; ++at)
        wide[n++] = char16_t(static_cast<unsigned char>(*at));
    wide[n] = 0;
    text->SetText(wide);
    return true;
}

TextureListSource::TextureListSource(int32_t heapId) : entries_(HeapParams(heapId)) {}

TextureListSource::~TextureListSource()
{
    entries_.Clear();
    entries_.Reserve(0);
}

void TextureListSource::Reserve(uint32_t count)
{
    entries_.Reserve(count);
}

void TextureListSource::AddTexture(CQResource* texture)
{
    entries_.PushBack(TextureListEntry{texture, nullptr});
}

void TextureListSource::AddDisplayTexture(bdTexture* texture)
{
    entries_.PushBack(TextureListEntry{nullptr, texture});
}

bool TextureListSource::Apply(CQBehaviour* overlay, uint32_t index) const
{
    BehaviourOverlay* target = korvex::overlay::OverlayOf(overlay);
    if (target == nullptr || index >= entries_.Count() || !target->AcceptsKind(korvex::overlay::kOverlayKindTexture) ||
        !target->IsA(BehaviourTextureOverlay::GetTypeId()))
        return false;
    auto* picture = static_cast<BehaviourTextureOverlay*>(target);
    const TextureListEntry& entry = entries_[index];
    if (entry.displayTexture != nullptr) {
        picture->SetDisplayTexture(entry.displayTexture);
    } else {
        picture->SetDisplayTexture(nullptr);
        picture->SetTexture(entry.texture);
    }
    return true;
}
