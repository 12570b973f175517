#pragma once
// The lists that list-type menu items hand to overlays entry by entry: strings (a localised
// string by table and id, or literal text) and textures (a texture resource, or a display
// texture). An entry goes to an overlay only when the overlay accepts the list's kind. The
// populators build them from their rows; an entry of a row that could not be read is empty.

#include "maths/array.h"

#include <cstdint>

class CQBehaviour;
class CQResource;
struct bdTexture;

struct StringListEntry {
    uint32_t stringId;  // 0: the literal text (empty without one)
    uint32_t value;     // the string table's name hash
    const char16_t* text;
};

struct TextureListEntry {
    CQResource* texture;       // not held: the populator's rows hold it
    bdTexture* displayTexture;  // drawn instead of the resource's when set
};

class StringListSource {
public:
    explicit StringListSource(int32_t heapId);
    ~StringListSource();
    StringListSource(const StringListSource&) = delete;
    StringListSource& operator=(const StringListSource&) = delete;

    void Reserve(uint32_t count);
    void AddString(uint32_t stringId, uint32_t value);
    void AddText(const char16_t* text);
    // False (and nothing done) past the end or for an overlay that does not accept strings.
    bool Apply(CQBehaviour* overlay, uint32_t index) const;
    uint32_t Count() const { return entries_.Count(); }
    const StringListEntry& EntryAt(uint32_t index) const { return entries_[index]; }

private:
    CQArray<StringListEntry> entries_;
};

class TextureListSource {
public:
    explicit TextureListSource(int32_t heapId);
    ~TextureListSource();
    TextureListSource(const TextureListSource&) = delete;
    TextureListSource& operator=(const TextureListSource&) = delete;

    void Reserve(uint32_t count);
    void AddTexture(CQResource* texture);
    void AddDisplayTexture(bdTexture* texture);
    // False (and nothing done) past the end or for an overlay that does not accept textures.
    bool Apply(CQBehaviour* overlay, uint32_t index) const;
    uint32_t Count() const { return entries_.Count(); }
    const TextureListEntry& EntryAt(uint32_t index) const { return entries_[index]; }

private:
    CQArray<TextureListEntry> entries_;
};
