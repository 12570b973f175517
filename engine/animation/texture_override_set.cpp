#include "engine/animation/texture_override_set.h"

#include "engine/animation/actor_library_seam.h"
#include "engine/core/ref_counted.h"
#include "engine/resources/small_resources.h"
#include "maths/transform.h"
#include "platform/kernel/base/frame_state.h"

TextureOverrideSet::TextureOverrideSet() : changeSerial(bTakeChangeSerial()) {}

TextureOverrideSet::~TextureOverrideSet()
{
    for (int i = 0; i < kMaxEntries; ++i) {
        if (companions[i] != nullptr) {
            companions[i]->Release();
            companions[i] = nullptr;
        }
        if (textures[i] != nullptr) {
            textures[i]->Release();
            textures[i] = nullptr;
        }
    }
}

TextureOverrideSet* TextureOverrideSet::AddRef()
{
    ++referenceCount;
    return this;
}

int32_t TextureOverrideSet::Release()
{
    const int32_t count = --referenceCount;
    if (count == 0)
        delete this;
    return count;
}

void TextureOverrideSet::ApplyToActor(bActor* actor)
{
    if (actor == nullptr)
        return;
    ActorLibrary& library = GetActorLibrary();
    int slot = 0;
    for (; slot < entryCount && slot < kMaxEntries; ++slot)
        library.SetActorCallback(actor, slot, modes[slot], blocks[slot]);
    for (; slot < kActorSlots; ++slot)
        library.SetActorCallback(actor, slot, 0, nullptr);
}

void TextureOverrideSet::Refresh()
{
    if (refresh == 0)
        return;
    const uint32_t frame = bkGetFrameCounter();
    if (frame == refreshFrame)
        return;
    refreshFrame = frame;
    for (int i = 0; i < entryCount && i < kMaxEntries; ++i) {
        if (textures[i] != nullptr)
            blocks[i][0] = reinterpret_cast<uintptr_t>(textures[i]->GetTexture());
    }
}

void TextureOverrideSet::MarkChanged()
{
    changeSerial = bTakeChangeSerial();
}
