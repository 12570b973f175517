#pragma once
// Text and texture changes of menu overlays that fade: a queued change starts the overlay's
// fade-out at once, is applied on the first frame the overlay is no longer fading, and the
// overlay fades back in on the frame after. The main menu system owns one queue; the button
// bar, some components and pages own their own.

#include "maths/array.h"

#include <cstdint>

class CQResource;
struct bdTexture;

namespace korvex::overlay {
class BehaviourOverlay;
}

namespace korvex::framework::menu {
class MenuPage;

// An overlay is fading while its alpha channel is being tweened (a missing one is not).
bool IsOverlayFading(const korvex::overlay::BehaviourOverlay* overlay);
}

struct MenuFadeEntry {
    korvex::overlay::BehaviourOverlay* overlay;
    int32_t tweenMode;
    float fadeTime;     // seconds
    uint8_t finalAlpha;  // the alpha it fades back in to, 0 to 127
    uint8_t flags;       // kFadeOutFinished, kFadeStaysOut
};

struct MenuTextRequest {
    korvex::overlay::BehaviourOverlay* overlay;
    CQResource* table;  // a string table; the entry is a string id in it
    uint32_t entry;
    char16_t* literal;  // the queue's own copy, or null
};

struct MenuTextureRequest {
    korvex::overlay::BehaviourOverlay* overlay;
    bdTexture* displayTexture;  // drawn in place of the resource when set
    CQResource* texture;
};

class MenuRequestQueue {
public:
    static constexpr uint8_t kFadeOutFinished = 0x2;
    // The change leaves the overlay empty: it stays faded out.
    static constexpr uint8_t kFadeStaysOut = 0x4;
    // A literal longer than this is cut when queued.
    static constexpr uint32_t kMaxLiteral = 1023;
    static constexpr int kAllRequests = 1;

    // The arrays live in the heap of the id; a capacity of 0 reserves nothing.
    MenuRequestQueue(int32_t heapId, uint32_t fades, uint32_t texts, uint32_t textures);
    virtual ~MenuRequestQueue();
    MenuRequestQueue(const MenuRequestQueue&) = delete;
    MenuRequestQueue& operator=(const MenuRequestQueue&) = delete;

    // 1 when accepted. Unless forced, a change must change something: the overlay already
    // fades in this queue, or the table and entry, or a literal alone, differ from what it
    // shows, or the request carries no text at all (the overlay fades out and stays so).
    // Only string overlays take text.
    int QueueText(korvex::overlay::BehaviourOverlay* overlay, CQResource* table, uint32_t entry, float fadeTime,
                  int32_t tweenMode, int force, uint8_t finalAlpha);
    // The literal is copied: callers may hand in a line they reuse.
    int QueueLiteralText(korvex::overlay::BehaviourOverlay* overlay, const char16_t* literal, float fadeTime,
                         int32_t tweenMode, int force, uint8_t finalAlpha);
    // The same rules for a texture overlay's texture (the display texture, when given, is
    // drawn in place of the resource); no texture leaves it faded out.
    int QueueTexture(korvex::overlay::BehaviourOverlay* overlay, CQResource* texture, float fadeTime,
                     int32_t tweenMode, int force, uint8_t finalAlpha, bdTexture* displayTexture = nullptr);
    // Once a frame: fades whose fade-out ended start fading back in, then the changes of
    // overlays no longer fading are applied.
    void Process();
    // Every pending change and fade of the overlay of its own kind; with all, of both kinds and
    // those of the overlays below it too, so that nothing is left for an overlay that goes.
    void RemoveRequestsFor(const korvex::overlay::BehaviourOverlay* overlay, int all);
    // Every request of the overlays below the page node.
    void RemovePageRequests(const korvex::framework::menu::MenuPage* page);
    void Clear();

    bool HasFade(const korvex::overlay::BehaviourOverlay* overlay) const;
    const CQArray<MenuFadeEntry>& Fades() const { return fades_; }
    const CQArray<MenuTextRequest>& TextRequests() const { return texts_; }
    const CQArray<MenuTextureRequest>& TextureRequests() const { return textures_; }

private:
    void StartFade(korvex::overlay::BehaviourOverlay* overlay, float fadeTime, int32_t tweenMode, uint8_t finalAlpha,
                   bool staysOut);
    int Queue(korvex::overlay::BehaviourOverlay* overlay, CQResource* table, uint32_t entry, const char16_t* literal,
              float fadeTime, int32_t tweenMode, int force, uint8_t finalAlpha);
    char16_t* CopyLiteral(const char16_t* literal);
    void FreeLiteral(char16_t* literal);

    const AllocParams* params_;
    CQArray<MenuFadeEntry> fades_;
    CQArray<MenuTextRequest> texts_;
    CQArray<MenuTextureRequest> textures_;
};

// Each record is led by an 8-byte overlay pointer.
static_assert(sizeof(MenuFadeEntry) == 24 && sizeof(MenuTextRequest) == 32 && sizeof(MenuTextureRequest) == 24);
