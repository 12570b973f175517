#include "framework/menu/menu_request_queue.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/menu/menu_page.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

namespace {

constexpr const char* kAllocFile = "Unknown";
constexpr float kFadedOut = 0.0f;

BehaviourStringOverlay* AsStringOverlay(BehaviourOverlay* overlay)
{
    // A class that accepts strings without being of the string family has no text to read.
    if (overlay == nullptr || !overlay->AcceptsKind(korvex::overlay::kOverlayKindString) ||
        !overlay->IsA(BehaviourStringOverlay::GetTypeId()))
        return nullptr;
    return static_cast<BehaviourStringOverlay*>(overlay);
}

BehaviourTextureOverlay* AsTextureOverlay(BehaviourOverlay* overlay)
{
    if (overlay == nullptr || !overlay->AcceptsKind(korvex::overlay::kOverlayKindTexture) ||
        !overlay->IsA(BehaviourTextureOverlay::GetTypeId()))
        return nullptr;
    return static_cast<BehaviourTextureOverlay*>(overlay);
}

bool IsStringOverlay(const BehaviourOverlay* overlay)
{
    return AsStringOverlay(const_cast<BehaviourOverlay*>(overlay)) != nullptr;
}

bool IsTextureOverlay(const BehaviourOverlay* overlay)
{
    return AsTextureOverlay(const_cast<BehaviourOverlay*>(overlay)) != nullptr;
}

bool SameText(const char16_t* a, const char16_t* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool LiesBelow(const BehaviourOverlay* overlay, const CQWorldNode* ancestor)
{
    return overlay != nullptr && overlay->node != nullptr && ancestor != nullptr &&
           overlay->node->IsDescendantOf(ancestor);
}

// The request's overlay is the one given, or, widened, one whose node lies below its node.
bool Matches(const BehaviourOverlay* requester, const BehaviourOverlay* overlay, bool widened)
{
    return requester == overlay || (widened && overlay != nullptr && LiesBelow(requester, overlay->node));
}

template <class Request, class Test, class Drop>
void RemoveWhere(CQArray<Request>& array, Test matches, Drop drop)
{
    for (uint32_t i = 0; i < array.Count();) {
        if (matches(array[i].overlay)) {
            drop(array[i]);
            array.EraseRange(&array[i], &array[i]);
        } else {
            ++i;
        }
    }
}

// Fades and texture requests own nothing.
constexpr auto kOwnsNothing = [](auto&) {};

} // namespace

bool korvex::framework::menu::IsOverlayFading(const BehaviourOverlay* overlay)
{
    return overlay != nullptr && overlay->channels.channel[kOverlayAlpha].interpolator != kNoInterpolator;
}

MenuRequestQueue::MenuRequestQueue(int32_t heapId, uint32_t fades, uint32_t texts, uint32_t textures)
    : params_(GetFrameworkAllocParams(GetFrameworkAllocIndex(heapId))),
      fades_(*params_),
      texts_(*params_),
      textures_(*params_)
{
    if (fades != 0)
        fades_.Reserve(fades);
    if (texts != 0)
        texts_.Reserve(texts);
    if (textures != 0)
        textures_.Reserve(textures);
}

MenuRequestQueue::~MenuRequestQueue()
{
    Clear();
    fades_.Reserve(0);
    texts_.Reserve(0);
    textures_.Reserve(0);
}

char16_t* MenuRequestQueue::CopyLiteral(const char16_t* literal)
{
    if (literal == nullptr)
        return nullptr;
    uint32_t length = 0;
    while (length < kMaxLiteral && literal[length] != 0)
        ++length;
    auto* copy = static_cast<char16_t*>(
        bkAlloc((length + 1) * sizeof(char16_t), params_, kAllocKindRaw, alignof(char16_t), kAllocFile, 0));
    if (copy != nullptr) {
        std::memcpy(copy, literal, length * sizeof(char16_t));
        copy[length] = 0;
    }
    return copy;
}

void MenuRequestQueue::FreeLiteral(char16_t* literal)
{
    if (literal != nullptr)
        bkFree(literal, 1);
}

bool MenuRequestQueue::HasFade(const BehaviourOverlay* overlay) const
{
    for (uint32_t i = 0; i < fades_.Count(); ++i)
        if (fades_[i].overlay == overlay)
            return true;
    return false;
}

void MenuRequestQueue::StartFade(BehaviourOverlay* overlay, float fadeTime, int32_t tweenMode, uint8_t finalAlpha,
                                 bool staysOut)
{
    fades_.PushBack(MenuFadeEntry{overlay, tweenMode, fadeTime, finalAlpha, staysOut ? kFadeStaysOut : uint8_t(0)});
    overlay->AlterToAlpha(kFadedOut, fadeTime, tweenMode, 0);
}

int MenuRequestQueue::Queue(BehaviourOverlay* overlay, CQResource* table, uint32_t entry, const char16_t* literal,
                            float fadeTime, int32_t tweenMode, int force, uint8_t finalAlpha)
{
    BehaviourStringOverlay* text = AsStringOverlay(overlay);
    if (text == nullptr)
        return 0;
    const bool fromTable = table != nullptr && entry != 0;
    const bool hasLiteral = literal != nullptr && !fromTable;
    if (force == 0 && !HasFade(overlay)) {
        bool changes = !fromTable && !hasLiteral;
        if (fromTable)
            changes = table != text->table || entry != text->stringId;
        else if (hasLiteral)
            changes = text->Text() == nullptr || !SameText(literal, text->Text());
        if (!changes)
            return 0;
    }
    RemoveRequestsFor(overlay, 0);
    StartFade(overlay, fadeTime, tweenMode, finalAlpha, !fromTable && !hasLiteral);
    texts_.PushBack(MenuTextRequest{overlay, fromTable ? table : nullptr, fromTable ? entry : 0,
                                    hasLiteral ? CopyLiteral(literal) : nullptr});
    return 1;
}

int MenuRequestQueue::QueueText(BehaviourOverlay* overlay, CQResource* table, uint32_t entry, float fadeTime,
                                int32_t tweenMode, int force, uint8_t finalAlpha)
{
    return Queue(overlay, table, entry, nullptr, fadeTime, tweenMode, force, finalAlpha);
}

int MenuRequestQueue::QueueLiteralText(BehaviourOverlay* overlay, const char16_t* literal, float fadeTime,
                                       int32_t tweenMode, int force, uint8_t finalAlpha)
{
    return Queue(overlay, nullptr, 0, literal, fadeTime, tweenMode, force, finalAlpha);
}

int MenuRequestQueue::QueueTexture(BehaviourOverlay* overlay, CQResource* texture, float fadeTime, int32_t tweenMode,
                                   int force, uint8_t finalAlpha, bdTexture* displayTexture)
{
    BehaviourTextureOverlay* picture = AsTextureOverlay(overlay);
    if (picture == nullptr)
        return 0;
    const bool none = texture == nullptr && displayTexture == nullptr;
    if (force == 0 && !HasFade(overlay) && !none) {
        const bool changes = displayTexture != nullptr ? displayTexture != picture->displayTexture
                                                       : texture != picture->texture || picture->displayTexture != nullptr;
        if (!changes)
            return 0;
    }
    RemoveRequestsFor(overlay, 0);
    StartFade(overlay, fadeTime, tweenMode, finalAlpha, none);
    textures_.PushBack(MenuTextureRequest{overlay, displayTexture, texture});
    return 1;
}

void MenuRequestQueue::Process()
{
    for (uint32_t i = 0; i < fades_.Count();) {
        MenuFadeEntry& fade = fades_[i];
        if ((fade.flags & kFadeOutFinished) != 0) {
            if ((fade.flags & kFadeStaysOut) == 0)
                fade.overlay->AlterToAlpha(float(fade.finalAlpha), fade.fadeTime, fade.tweenMode, 0);
            fades_.EraseRange(&fade, &fade);
            continue;
        }
        if (!korvex::framework::menu::IsOverlayFading(fade.overlay))
            fade.flags |= kFadeOutFinished;
        ++i;
    }
    for (uint32_t i = 0; i < texts_.Count();) {
        MenuTextRequest& request = texts_[i];
        if (korvex::framework::menu::IsOverlayFading(request.overlay)) {
            ++i;
            continue;
        }
        if (BehaviourStringOverlay* text = AsStringOverlay(request.overlay)) {
            if (request.literal != nullptr)
                text->SetText(request.literal);
            else if (auto* table = dynamic_cast<StringTableResource*>(request.table))
                text->SetStringTable(table, request.entry, 0);
            else
                text->SetText(nullptr);
        }
        FreeLiteral(request.literal);
        texts_.EraseRange(&request, &request);
    }
    for (uint32_t i = 0; i < textures_.Count();) {
        MenuTextureRequest& request = textures_[i];
        if (korvex::framework::menu::IsOverlayFading(request.overlay)) {
            ++i;
            continue;
        }
        if (BehaviourTextureOverlay* picture = AsTextureOverlay(request.overlay)) {
            if (request.displayTexture != nullptr) {
                picture->SetDisplayTexture(request.displayTexture);
            } else {
                picture->SetDisplayTexture(nullptr);
                picture->SetTexture(request.texture);
            }
        }
        textures_.EraseRange(&request, &request);
    }
}

void MenuRequestQueue::RemoveRequestsFor(const BehaviourOverlay* overlay, int all)
{
    if (overlay == nullptr)
        return;
    const bool widened = all == kAllRequests;
    const bool texts = widened || IsStringOverlay(overlay);
    const bool textures = widened || IsTextureOverlay(overlay);
    if (!texts && !textures)
        return;
    auto matches = [overlay, widened](const BehaviourOverlay* requester) {
        return Matches(requester, overlay, widened);
    };
    RemoveWhere(fades_, matches, kOwnsNothing);
    if (texts)
        RemoveWhere(texts_, matches, [this](MenuTextRequest& r) { FreeLiteral(r.literal); });
    if (textures)
        RemoveWhere(textures_, matches, kOwnsNothing);
}

void MenuRequestQueue::RemovePageRequests(const korvex::framework::menu::MenuPage* page)
{
    if (page == nullptr || page->node == nullptr)
        return;
    // Every overlay below the page goes with it, also those under a child that is no overlay.
    const CQWorldNode* pageNode = page->node;
    auto below = [pageNode](const BehaviourOverlay* requester) { return LiesBelow(requester, pageNode); };
    RemoveWhere(fades_, below, kOwnsNothing);
    RemoveWhere(texts_, below, [this](MenuTextRequest& r) { FreeLiteral(r.literal); });
    RemoveWhere(textures_, below, kOwnsNothing);
}

void MenuRequestQueue::Clear()
{
    fades_.Clear();
    for (uint32_t i = 0; i < texts_.Count(); ++i)
        FreeLiteral(texts_[i].literal);
    texts_.Clear();
    textures_.Clear();
}
