#pragma once
// The lists that list-type menu items hand to overlays entry by entry: strings (a localised
// string by table and id, or literal text) and textures (a texture resource, or a display
// texture). An entry goes to an overlay only when the overlay accepts the list's kind. The
// populators build them from their rows; an entry of a row that could not be read is empty.

#include "maths/array.h"

#include <cstdint>

struct AllocParams;
class CQBehaviour;
class CQResource;
struct bdTexture;

struct StringListEntry {
    uint32_t stringId;  // 0: the literal text (empty without one)
    uint32_t value;     // the string table's name hash
    char* literal;      // the source's own copy, at most kMaxLiteral characters
};

struct TextureListEntry {
    CQResource* texture;       // not held: the populator's rows hold it
    bdTexture* displayTexture;  // drawn instead of the resource's when set
};

class StringListSource {
public:
    // A literal longer than this is cut: Apply widens it into a buffer of this many characters
    // and the terminator.
    static constexpr uint32_t kMaxLiteral = 1023;

    explicit StringListSource(int32_t heapId);
    ~StringListSource();
    StringListSource(const StringListSource&) = delete;
    StringListSource& operator=(const StringListSource&) = delete;

    void Reserve(uint32_t count);
    void AddString(uint32_t stringId, uint32_t value);
    // The text is copied (cut at kMaxLiteral): callers hand in lines they reuse. A null text
    // gives an empty entry.
    void AddLiteral(const char* text);
    // Every entry goes, with its copy.
    void Clear();
    // False (and nothing done) past the end or for an overlay that does not accept strings.
    bool Apply(CQBehaviour* overlay, uint32_t index) const;
    uint32_t Count() const { return entries_.Count(); }
    const StringListEntry& EntryAt(uint32_t index) const { return entries_[index]; }

private:
    CQArray<StringListEntry> entries_;
    const AllocParams* params_;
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
    void Clear() { entries_.Clear(); }
    // False (and nothing done) past the end or for an overlay that does not accept textures.
    bool Apply(CQBehaviour* overlay, uint32_t index) const;
    uint32_t Count() const { return entries_.Count(); }
    const TextureListEntry& EntryAt(uint32_t index) const { return entries_[index]; }

private:
    CQArray<TextureListEntry> entries_;
};
