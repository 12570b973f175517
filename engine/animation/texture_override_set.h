#pragma once
// A small shared record through which a model instance replaces up to three textures of its
// actor. Each entry hands the actor library a mode word and a parameter block for one of the
// actor's texture slots; word 0 of the block is the texture, taken once per display frame
// from a texture resource. Instances apply the set again when its change serial moves.

#include <cstdint>

struct bActor;
class CQRefCounted;
class CQTextureResource;

class TextureOverrideSet {
public:
    static constexpr int kMaxEntries = 3;
    static constexpr int kBlockWords = 7;
    // The actor's texture slots an applied set fills or clears.
    static constexpr int kActorSlots = 3;

    // One reference, no entries, a fresh change serial.
    TextureOverrideSet();
    TextureOverrideSet(const TextureOverrideSet&) = delete;
    TextureOverrideSet& operator=(const TextureOverrideSet&) = delete;

    TextureOverrideSet* AddRef();
    // At 0 the set releases its companions and texture resources and is freed.
    int32_t Release();

    // Entries below the count go to the actor's slots of the same index; the other slots up
    // to 3 get mode 0 and no block. Nothing for a null actor.
    void ApplyToActor(bActor* actor);
    // With refresh on, once per display frame: word 0 of each entry's block becomes its
    // texture resource's texture.
    void Refresh();
    // A new change serial: holders apply the set again.
    void MarkChanged();

    int32_t referenceCount = 1;
    uint32_t changeSerial;
    int8_t entryCount = 0;
    uint8_t refresh = 0;
    // No frame yet: the first refresh always takes the textures.
    uint32_t refreshFrame = UINT32_MAX;
    uint32_t modes[kMaxEntries] = {};
    // Word 0 holds a texture's address.
    uintptr_t blocks[kMaxEntries][kBlockWords] = {};
    CQRefCounted* companions[kMaxEntries] = {};
    CQTextureResource* textures[kMaxEntries] = {};

private:
    ~TextureOverrideSet();
};
static_assert(sizeof(TextureOverrideSet::blocks[0][0]) == sizeof(void*),
              "word 0 of a block holds a texture's address");
