#include "framework/overlays/list_sources.h"

#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "framework/base/alloc_table.h"

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

namespace {

const AllocParams& HeapParams(int32_t heapId)
{
    return *GetFrameworkAllocParams(GetFrameworkAllocIndex(heapId));
}

} // namespace

StringListSource::StringListSource(int32_t heapId) : entries_(HeapParams(heapId)) {}

StringListSource::~StringListSource()
{
    entries_.Clear();
    entries_.Reserve(0);
}

void StringListSource::Reserve(uint32_t count)
{
    entries_.Reserve(count);
}

void StringListSource::AddString(uint32_t stringId, uint32_t value)
{
    entries_.PushBack(StringListEntry{stringId, value, nullptr});
}

void StringListSource::AddText(const char16_t* text)
{
    entries_.PushBack(StringListEntry{0, 0, text});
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
    if (entry.stringId != 0)
        text->SetStringRef(entry.value, entry.stringId);
    else
        text->SetText(entry.text != nullptr ? entry.text : u"");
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
