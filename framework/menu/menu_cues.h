#pragma once
// Turns a menu system's events into numbered cues for the game's sound managers: a page change
// forward (0) or back (1), a highlight move (2, but not the first one after a forward change),
// a locked item pressed (3), the highlighted item's state, value or index changing (4, 5, 6)
// and a handle of the current page hovered, grabbed or triggered (11, 12, 13). Silent from a
// stop of the menu system until it starts again.

#include "maths/dispatcher.h"

#include <cstdint>

class CQBehaviour;
class CQWorldNode;

namespace korvex::framework::menu {

class MenuItem;
class MenuPage;

enum MenuCue : int32_t {
    kCuePageForward = 0,
    kCuePageBack = 1,
    kCueHighlightMoved = 2,
    kCueLockedPressed = 3,
    kCueStateChanged = 4,
    kCueValueChanged = 5,
    kCueIndexChanged = 6,
    kCueHandleHovered = 11,
    kCueHandleGrabbed = 12,
    kCueHandleTriggered = 13,
};

class MenuCueNotifier {
public:
    static constexpr uint32_t kHandlerCapacity = 10;
    static constexpr uint8_t kSilent = 0x1;
    static constexpr uint8_t kForwardChange = 0x2;

    // The event source must outlive the notifier; the listener lives in the heap of the id.
    MenuCueNotifier(CMessageBroadcaster* eventSource, int32_t heapId);
    ~MenuCueNotifier();
    MenuCueNotifier(const MenuCueNotifier&) = delete;
    MenuCueNotifier& operator=(const MenuCueNotifier&) = delete;

    uint8_t Flags() const { return flags_; }
    MenuPage* CurrentPage() const { return page_; }

private:
    static void OnPageChangeStarted(const Delegate* message, void* context);
    static void OnSelectionChanged(const Delegate* message, void* context);
    static void OnLockedPressed(const Delegate* message, void* context);
    static void OnStateChanged(const Delegate* message, void* context);
    static void OnValueChanged(const Delegate* message, void* context);
    static void OnIndexChanged(const Delegate* message, void* context);
    static void OnHandleHover(const Delegate* message, void* context);
    static void OnHandleGrab(const Delegate* message, void* context);
    static void OnHandleTriggered(const Delegate* message, void* context);
    static void OnPageBecameCurrent(const Delegate* message, void* context);
    static void OnStarted(const Delegate* message, void* context);
    static void OnStopped(const Delegate* message, void* context);

    bool Silent() const { return (flags_ & kSilent) != 0; }
    void Cue(int32_t cue, CQWorldNode* subject);
    void ItemCue(int32_t cue, MenuItem* item);
    void HandleCue(int32_t cue, CQBehaviour* handle);

    CMessageDispatcher* listener_ = nullptr;
    CMessageBroadcaster* eventSource_;
    MenuPage* page_ = nullptr;
    uint8_t flags_ = 0;
};

} // namespace korvex::framework::menu
