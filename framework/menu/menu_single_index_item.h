#pragma once
// Items whose value is one index into a list of choices: the index model (next and previous
// with wrapping or stopping at the ends, skipping disabled entries), the single-index item that
// runs its designer lists and announces each change, and the single-display slider that shows
// the chosen entry in one display and slides it out sideways, with the neighbouring entries
// ready in two cloned displays left and right. The choices come from a populator's list source.

#include "framework/menu/menu_item.h"
#include "maths/array.h"

#include <cstdint>

class StringListSource;
class TextureListSource;

namespace korvex::framework::menu {

// Designer classes and fields.
constexpr uint32_t kSingleIndexItemClass = 0x54f8a501;     // Framework_MenuItem_SingleIndexItem
constexpr uint32_t kSingleDisplaySliderClass = 0xd3cc6dcb;  // Framework_MenuItem_SingleDisplaySlider
constexpr uint32_t kSingleIndexInitialIndexKey = 0x7ace3d72;
constexpr uint32_t kSingleIndexChangedListKey = 0x41276930;
constexpr uint32_t kSingleIndexIncrementedListKey = 0xe9b8072b;
constexpr uint32_t kSingleIndexDecrementedListKey = 0x68d59959;
constexpr uint32_t kSliderDisplayKey = 0xb39ee95c;
constexpr uint32_t kSliderSourceKey = 0xf9cd0bf1;
constexpr uint32_t kSliderKeepMovingKey = 0xc9affba8;
constexpr uint32_t kSliderDisabledMarkerKey = 0x44221308;
// The six display lists, in the order the slider keeps their copies.
enum SliderList : uint32_t {
    kSliderRightPlacement = 0,
    kSliderLeftPlacement = 1,
    kSliderRightEnters = 2,
    kSliderLeftEnters = 3,
    kSliderCentreLeavesBackwards = 4,
    kSliderCentreLeavesForwards = 5,
};
constexpr uint32_t kSliderListCount = 6;
constexpr uint32_t kSliderListKeys[kSliderListCount] = {0x58b0ca3c, 0xc4f1a8ec, 0xef3899e9,
                                                        0x7379fb39, 0xa201bc3d, 0x3e40deed};

// The state of the single-index items: how many entries, the current one, which are disabled.
class MenuIndexModel : public MenuItemState {
public:
    static constexpr uint8_t kSkipDisabled = 0x1;
    static constexpr uint8_t kStopAtEnds = 0x2;
    static constexpr uint8_t kEntryDisabled = 0x1;

    explicit MenuIndexModel(int32_t allocId);

    uint32_t Next(uint32_t i) const;
    uint32_t Prev(uint32_t i) const;
    // Next (Prev) n times, then Validate towards the move; whether the index changed.
    bool Increment(uint32_t n);
    bool Decrement(uint32_t n);
    // The entry |k| mod count steps after (k > 0) or before the index; 0 without entries.
    uint32_t Offset(int32_t k) const;
    // The flag array follows the count (entries past the old count start enabled).
    void SetCount(uint32_t n);
    // Keeps the index on an entry: 0 without entries, the last past the end, and with skipping
    // on the nearest enabled entry in the direction (1 forward), at most count + 1 steps.
    void Validate(int direction);
    void SetSkipDisabled(bool on);
    void SetStopAtEnds(bool on);
    void SetEntryDisabled(uint32_t entry, bool disabled);
    // False past the entries.
    bool IsEntryDisabled(uint32_t entry) const;

    uint32_t count = 0;
    uint32_t index = 0;
    CQArray<uint8_t> entryFlags;
    uint8_t modelFlags = kSkipDisabled;
};

// Where the entries come from: a populator's string or texture list (neither: no source).
struct MenuIndexSource {
    const StringListSource* strings = nullptr;
    const TextureListSource* textures = nullptr;

    bool IsSet() const { return strings != nullptr || textures != nullptr; }
    uint32_t GetRowCount() const;
    // The row's entry onto the overlay; false when it could not be shown there.
    bool Populate(CQBehaviour* overlay, uint32_t row) const;
    bool operator==(const MenuIndexSource& other) const
    {
        return strings == other.strings && textures == other.textures;
    }
};

class MenuItem_SingleIndexItem : public MenuItem {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuItem_SingleIndexItem";

    explicit MenuItem_SingleIndexItem(CQWorldNode* node) : MenuItem(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // The index model (count 0, skipping disabled entries), then the item's own Init.
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    void CollectActionLists(CActionListRunner* releaser) override;

    // Each posts MenuItemIndexChangedMessage; the moves run their own list before the changed one.
    virtual void OnIndexChanged();
    virtual void OnIncremented(uint32_t n);
    virtual void OnDecremented(uint32_t n);
    virtual void OnSourceChanged() {}
    virtual void RefreshDisplay(int /*argument*/) {}

    // 0 before Init.
    uint32_t GetIndex() const;
    MenuIndexModel* Model() const { return static_cast<MenuIndexModel*>(state); }
    void SetIndex(uint32_t i);
    // n = 0 does nothing; otherwise the move and its announcement, even when the index stayed.
    void IncrementIndex(uint32_t n);
    void DecrementIndex(uint32_t n);
    void SetSource(const MenuIndexSource& source);
    // The list of the node's populator when the node is a Framework_PopulatorNode carrying one.
    void BindSource(CQWorldNode* node);
    const MenuIndexSource& Source() const { return source_; }

protected:
    // The list of a designer ActionList field on the item's runner for the node (0 without).
    int RunList(CQActionListEntry* list, CQWorldNode* on);
    CQActionListEntry* FieldList(uint32_t key) const;

private:
    MenuIndexSource source_;
};

class MenuItem_SingleDisplaySlider : public MenuItem_SingleIndexItem {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuItem_SingleDisplaySlider";
    static constexpr uint8_t kMovingNext = 0x1;
    static constexpr uint8_t kMovingPrev = 0x2;
    static constexpr float kMarkerFadeSeconds = 0.3f;

    // A display: its overlay and its own copies of the six lists.
    struct Display {
        korvex::overlay::BehaviourOverlay* overlay = nullptr;
        CQActionListEntry* lists[kSliderListCount] = {};
    };

    explicit MenuItem_SingleDisplaySlider(CQWorldNode* node) : MenuItem_SingleIndexItem(node) {}
    ~MenuItem_SingleDisplaySlider() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;

    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    void Shutdown() override;
    // Input 3 with a value moves back (below 0) or forward, and so does a pointer press (4) on
    // the item's left or right half; nothing while animating. Answers 0.
    int HandleInput(CUser* controller, int32_t input, float value) override;
    // Keeps the cursor it is offered (the one a press of its controller comes from).
    int HandleCursors(CUser* controller, korvex::framework::cursor::CCursor* cursor) override;
    void CollectActionLists(CActionListRunner* releaser) override;
    void OnIndexChanged() override;
    void OnIncremented(uint32_t n) override;
    void OnDecremented(uint32_t n) override;
    void OnSourceChanged() override;
    void RefreshDisplay(int argument) override;

    bool HasDisplays() const { return displays_[0].overlay != nullptr; }
    const Display& Centre() const { return displays_[0]; }
    const Display& Left() const { return displays_[1]; }
    const Display& Right() const { return displays_[2]; }
    uint8_t Animation() const { return animation_; }
    korvex::overlay::BehaviourOverlay* Marker() const { return marker_; }

private:
    void BuildSideDisplays(int32_t heapId);
    void PlaceDisplays();
    void FillDisplays();
    void SetMarker();
    void RunDisplayList(Display& display, uint32_t list);
    void CheckAnimation();
    void ReleaseDisplayLists();
    // -1 for a press on the item's left half, 1 on its right half, 0 off the item (or in the
    // 3-D scene, where it has no sides).
    int32_t PressedSide(const korvex::framework::cursor::CCursor* cursor) const;

    Display displays_[3];  // centre, left, right
    korvex::overlay::BehaviourOverlay* marker_ = nullptr;
    uint8_t animation_ = 0;
    float home_[4] = {};
    korvex::framework::cursor::CCursor* pointer_ = nullptr;  // the cursor last offered
};

MenuItem_SingleIndexItem* AsSingleIndexItem(CQBehaviour* behaviour);

} // namespace korvex::framework::menu
