#pragma once
// The button bar of a menu set: up to eight button prompts (an image and a text each) that the
// current page declares in its button display record, each slot the highlighted item uses
// taking the item's prompt instead. A slot whose content changes fades out, changes and fades
// back in through the bar's own request queue; a slot whose content stays gets no request.

#include "framework/menu/menu_request_queue.h"
#include "maths/dispatcher.h"

#include <cstdint>

class CQBehaviour;
class CQBehaviourDataTable;
class CQEntityClass;
class CQResource;

namespace korvex::overlay {
class BehaviourOverlay;
class BehaviourOverlaySet;
}

namespace korvex::framework::menu {

class MenuPage;

constexpr uint32_t kMenuButtonClass = 0x2b2dd9ef;        // Framework_MenuButton
constexpr uint32_t kMenuButtonBannerClass = 0x25d810cc;  // Framework_MenuButton_Banner
constexpr uint32_t kMenuButtonSlotKey = 0x4cb3225d;
constexpr uint32_t kMenuButtonTextNodeKey = 0x2edfab38;
constexpr uint32_t kMenuButtonImageNodeKey = 0xe2633217;
constexpr uint32_t kMenuButtonImageIndexKey = 0x3815c244;
constexpr uint32_t kMenuButtonImageTextureKey = 0xb4469e50;
// The eight literal texts that follow the button display record of a page or an item.
constexpr uint32_t kButtonLiteralKeys[8] = {0x2f2a4eac, 0xf12201f1, 0x7009d5bb, 0x3f69b6c2,
                                            0x3a7a4336, 0xd93ee23d, 0x0bda6306, 0xc7f01567};

constexpr uint32_t kButtonBarSlots = 8;
constexpr uint32_t kButtonImageNone = 18;
constexpr float kButtonFadeSeconds = 0.2f;
constexpr int32_t kButtonFullAlpha = 127;
// The bar's own request queue holds this many fades, texts and textures.
constexpr uint32_t kButtonQueueFades = 16;
constexpr uint32_t kButtonQueueTexts = 8;
constexpr uint32_t kButtonQueueTextures = 8;

struct MenuButtonEntry {
    uint32_t tableHash = 0;
    uint32_t stringId = 0;
    uint32_t image = kButtonImageNone;
    const char* literal = nullptr;
    uint8_t flags = 0;  // bit 0: the item's
};

class MenuButtonBar {
public:
    static constexpr uint32_t kHandlerCapacity = 10;
    static constexpr uint8_t kFromItem = 0x1;

    struct Slot {
        korvex::overlay::BehaviourOverlay* text = nullptr;
        korvex::overlay::BehaviourOverlay* image = nullptr;
    };

    MenuButtonBar(korvex::overlay::BehaviourOverlaySet* set, CQBehaviourDataTable* imageList,
                  CMessageBroadcaster* eventSource, int32_t heapId);
    ~MenuButtonBar();
    MenuButtonBar(const MenuButtonBar&) = delete;
    MenuButtonBar& operator=(const MenuButtonBar&) = delete;

    void Update();
    void Refresh();
    void Apply();
    void Clear();

    const Slot& SlotAt(uint32_t index) const { return slots_[index]; }
    const MenuButtonEntry& EntryAt(uint32_t index) const { return entries_[index]; }
    korvex::overlay::BehaviourOverlay* Banner() const { return banner_; }
    MenuPage* CurrentPage() const { return page_; }
    // The image list's texture for an index; null for 18, an unknown index or a texture not
    // loaded.
    CQResource* ImageTexture(uint32_t index) const;
    const MenuRequestQueue& Requests() const { return requests_; }

private:
    static void OnPageBecameCurrent(const Delegate* message, void* context);
    static void OnChanged(const Delegate* message, void* context);
    static void OnStopped(const Delegate* message, void* context);

    void FillFrom(CQEntityClass* record, uint8_t flags);

    Slot slots_[kButtonBarSlots];
    MenuButtonEntry entries_[kButtonBarSlots];
    korvex::overlay::BehaviourOverlay* banner_ = nullptr;
    CQBehaviourDataTable* imageList_;
    MenuPage* page_ = nullptr;
    CMessageDispatcher* listener_ = nullptr;
    CMessageBroadcaster* eventSource_;
    MenuRequestQueue requests_;
};

} // namespace korvex::framework::menu
