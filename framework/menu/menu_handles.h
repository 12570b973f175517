#pragma once
// The pointer handles: menu components that a framework cursor drags by their grip, a child
// overlay that follows the holding cursor. The base holds and releases, hovers over its cursor
// regions, follows its linked item's hidden and locked states, returns its grip on reset and
// keeps its rest point when the page slides; its trigger timer runs a reached target's list on
// the menu's runner and may press a menu input for the holder. The subclasses decide what the
// grip does while held: slide towards up to four destinations (trigger, analogue with a
// repeating shot), stay put (fixed grip), roam within a circle (free form), slide along a row
// of slots (slot list) or flip between two ends (switch).

#include "framework/menu/menu_component.h"
#include "maths/typed_message.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CMessageDispatcher;
class CQActionListEntry;

namespace korvex::framework::menu {

class MenuItem;
class MenuPage;

// Designer classes.
constexpr uint32_t kHandleGripClass = 0x989f6c0a;           // Framework_MenuComponent_Handle_Grip
constexpr uint32_t kTriggerDestinationClass = 0x0409b50f;   // Framework_MenuComponent_Handle_TriggerDestination
constexpr uint32_t kAnalogueTriggerClass = 0xb3ed66a9;      // Framework_MenuComponent_Handle_AnalogueTrigger
constexpr uint32_t kHandleSlotClass = 0xf230838c;           // Framework_MenuComponent_Handle_Slot
constexpr uint32_t kTriggerHandleClass = 0xbefbde8a;        // Framework_MenuComponent_TriggerHandle
constexpr uint32_t kAnalogueHandleClass = 0x4e5241d9;       // Framework_MenuComponent_AnalogueHandle
constexpr uint32_t kFixedGripHandleClass = 0x5fd874ed;      // Framework_MenuComponent_FixedGripHandle
constexpr uint32_t kFreeFormHandleClass = 0x06b2a881;       // Framework_MenuComponent_FreeFormHandle
constexpr uint32_t kSlotListHandleClass = 0x7cfa79e1;       // Framework_MenuComponent_SlotListHandle
constexpr uint32_t kSwitchHandleClass = 0x9866e7e5;         // Framework_MenuComponent_SwitchHandle

// Handle fields.
constexpr uint32_t kHandleLinkedItemKey = 0x1c7b55f4;
constexpr uint32_t kHandleTriggerIntervalKey = 0x8f04deb4;
constexpr uint32_t kHandleDelayTriggerKey = 0x7208ed83;
constexpr uint32_t kGripRadiusKey = 0x97e029eb;
constexpr uint32_t kGripReturnTimeKey = 0xe2623b0b;
// The handle's nine lists, in the order of HandleList.
enum class HandleList : uint32_t {
    HoverStart,
    HoverEnd,
    Grab,
    Release,
    Reset,
    ItemShown,
    ItemHidden,
    ItemLocked,
    ItemUnlocked,
};
constexpr uint32_t kHandleListCount = 9;
constexpr uint32_t kHandleListKeys[kHandleListCount] = {0x1ea840c3, 0x8e30acc5, 0x972b7a78, 0x38cee60e, 0x7c1651f2,
                                                        0x76b41ae1, 0xa979397f, 0xc3d97054, 0xa5b119c1};

// Trigger destinations (and the slots and fixed grip that share their fields).
constexpr uint32_t kDestinationEnabledKey = 0x6b3780ff;
constexpr uint32_t kDestinationTriggerOnceKey = 0x318cf07b;
constexpr uint32_t kTriggerListKey = 0x7ea5d0f7;
constexpr uint32_t kTriggerInputKey = 0x781cfecc;
constexpr uint32_t kFireOnceKey = 0xfca763a2;
constexpr uint32_t kRepeatListKey = 0x0eec1a9a;
constexpr uint32_t kRepeatInputKey = 0xd1628e2b;
// Trigger and analogue handles.
constexpr uint32_t kDwellEnabledKey = 0x8d75568c;
constexpr uint32_t kDwellTimeKey = 0x7493bd31;
constexpr uint32_t kDwellRadiusKey = 0x9db81b2a;
constexpr uint32_t kDwellDestinationKey = 0x642f98b6;
constexpr uint32_t kRepeatScaleKey = 0xbaaa9606;
constexpr uint32_t kSingleDestinationRepeatsAtRestKey = 0x3d64532f;
// Free-form handle.
constexpr uint32_t kFreeFormBoundsKey = 0xc119d2ef;
constexpr uint32_t kFreeFormWidthNodeKey = 0x76cbc393;
constexpr uint32_t kFreeFormDestinationKeys[4] = {0x92e9944e, 0x9faab297, 0x9b6baf20, 0x852cff25};
// Slot-list handle and its slots.
constexpr uint32_t kSlotsFromPageItemsKey = 0xf087a077;
constexpr uint32_t kCloneSlotsKey = 0xb5d4f21e;
constexpr uint32_t kSlotCountKey = 0xff2b07c1;
constexpr uint32_t kAxisFromSlotsKey = 0x9f85fbe9;
constexpr uint32_t kAxisXKey = 0xf142ea53;
constexpr uint32_t kAxisYKey = 0xf583f7e4;
constexpr uint32_t kOwnSlotTriggerKey = 0x530a5836;
constexpr uint32_t kSlotTriggerIntervalKey = 0x12641802;
constexpr uint32_t kSlotDelayTriggerKey = 0xe08d25df;
constexpr uint32_t kSlotFollowerNodeKey = 0xdf2c3cd0;
constexpr uint32_t kSlotFollowerToSlotKey = 0xd27afeb8;
constexpr uint32_t kSlotItemIsFollowerKey = 0x2956d65c;
constexpr uint32_t kSlotItemNodeKey = 0xa5feecbc;
constexpr uint32_t kSlotDestinationNodeKey = 0xb4e6a652;
// Switch handle.
constexpr uint32_t kSwitchOnNodeKey = 0x2f2dea3f;
constexpr uint32_t kSwitchOffNodeKey = 0xc20a23e8;
constexpr uint32_t kSwitchPressItemKey = 0x3611dfac;
constexpr uint32_t kSwitchFollowStateItemKey = 0x49a4d965;

// A handle input index (1-16) as the menu input it presses: its channel and value; false for
// 0 and anything past the table.
bool HandleInputOf(int32_t index, int32_t* channel, float* value);

// Posted when a handle is reset.
class HandleResetMessage : public TypedDelegate<HandleResetMessage> {
public:
    explicit HandleResetMessage(CQBehaviour* h = nullptr) : handle(h) {}
    CQBehaviour* handle;
};

// A shot of a handle's target: the list joins the runner's pending queue with the owner's
// node and the user, the input is pressed for the user, and HandleTriggeredMessage announces
// the owner; once fires one shot per arming, else one every interval while armed.
class HandleTriggerTimer {
public:
    static constexpr uint8_t kArmed = 0x1;
    static constexpr uint8_t kOnce = 0x2;

    HandleTriggerTimer(float seconds, CActionListRunner* runner, CMessageBroadcaster* eventSource);

    // Stores the shot, armed; fires at once when immediate or when the interval has passed.
    void Arm(CQBehaviour* owner, CUser* user, CQActionListEntry* list, int32_t input, bool once, bool immediate);
    void SetShot(CQBehaviour* owner, CUser* user, CQActionListEntry* list, int32_t input, bool once);
    void Update();
    void Disarm() { flags &= uint8_t(~kArmed); }
    // Disarms and restarts the interval.
    void Stop();
    // The shot's list leaves the runner and the shot is forgotten (its owner goes).
    void Withdraw();

    bool IsArmed() const { return (flags & kArmed) != 0; }
    float ElapsedSeconds() const { return stopwatch.GetElapsedSeconds(); }

    uint8_t flags = 0;
    CUser* user = nullptr;
    CQActionListEntry* list = nullptr;
    int32_t input = 0;
    CQBehaviour* owner = nullptr;
    CStopwatch stopwatch;
    float interval;
    CActionListRunner* runner;
    CMessageBroadcaster* eventSource;

private:
    void Fire();
};

class MenuComponent_Handle : public MenuComponent {
public:
    static constexpr char kClassName[] = "MenuComponent_Handle";
    // State bits.
    static constexpr uint8_t kResetting = 0x01;
    static constexpr uint8_t kMoving = 0x02;
    static constexpr uint8_t kHovered = 0x04;
    static constexpr uint8_t kGrabbed = 0x08;
    static constexpr uint8_t kLocked = 0x10;
    static constexpr uint8_t kActive = 0x20;
    static constexpr uint8_t kBlocked = 0x40;
    // Status bits.
    static constexpr uint8_t kEnabled = 0x01;
    static constexpr uint8_t kItemHidden = 0x02;
    static constexpr uint8_t kItemLocked = 0x04;
    static constexpr uint32_t kListenerHandlers = 5;

    explicit MenuComponent_Handle(CQWorldNode* node);
    ~MenuComponent_Handle() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    void OnSectorUpdate() override;
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    // The component's, then the listener leaves its sources.
    void Shutdown() override;
    void HandleCursors(CUser* user, korvex::framework::cursor::CCursor* cursor) override;
    void Activate(uint8_t flags) override;
    void Deactivate(uint8_t flags) override;
    // The component's four lists, the nine handle lists and the timers' shots.
    void StopActionLists(CActionListRunner* releaser) override;
    void SetBlocked(int blocked) override;

    // Kind 0 locks the handle to the user the argument points to (a CUser*; none there: the
    // current controller), kind 1 releases it; the subclasses add kinds.
    virtual void SetUserLock(int32_t kind, const void* argument);
    virtual void UpdateHold(korvex::framework::cursor::CCursor* cursor) = 0;
    virtual void UpdateReset() = 0;
    virtual void OnGrab(bool grabbed, korvex::framework::cursor::CCursor* cursor) = 0;
    virtual void OnHoverChanged(bool) {}
    virtual void OnReset() = 0;
    virtual void OnEnabledChanged(bool) {}
    virtual void OnItemHiddenChanged(bool) {}
    virtual void OnItemLockedChanged(bool) {}
    virtual void OnMoved(const float /*delta*/[2], bool /*moving*/) {}
    virtual void PublishLayout(int32_t) {}
    // The timers of the subclass besides the handle's own (their shots are withdrawn too).
    virtual void WithdrawShots();
    // Whether the designer data gives the handle what it needs to work (a grip); one that
    // cannot stays disabled.
    virtual bool CanWork() const { return grip != nullptr; }

    // Resetting from outside: the reset list, the grip back, disabled until it is.
    void Reset(bool fromAction, bool instant);
    void Grab(bool grabbed, korvex::framework::cursor::CCursor* cursor, bool instant);
    void UpdateEnabled(bool checkItem);
    // The grip within the radius of its rest point (0: the grip radius), edges counting.
    bool IsGripNear(float radius) const;
    void ReturnGrip();
    // Tweens the grip to the point (a screen point when screen); at once refreshes its place.
    void MoveGrip(const float point[2], float seconds, bool screen);
    void EndReset();

    bool IsEnabled() const { return (status & kEnabled) != 0; }
    bool IsHeld() const { return holder != nullptr; }
    float GripRadius() const { return gripRadius_; }
    float GripReturnTime() const { return gripReturnTime_; }
    CQActionListEntry* HandleListOf(HandleList which) const;
    // The grip's screen position (zero without a grip): where it last jumped to while held,
    // before its overlay set has placed it there, else where it was placed.
    void GripScreen(float out[2]) const;
    // The cursor's point in the grip's screen units.
    void CursorScreenPoint(const korvex::framework::cursor::CCursor* cursor, float out[2]) const;
    bool DelayTrigger() const { return delayTrigger_; }

    float gripRestScreen[2] = {};
    float gripRestLocal[2] = {};
    korvex::overlay::BehaviourOverlay* grip = nullptr;
    CQEntityClass* gripData = nullptr;
    korvex::framework::cursor::CCursor* holder = nullptr;
    CUser* holderUser = nullptr;
    float homeScreen[2] = {};
    uint8_t handleState = 0;
    uint8_t status = 0;
    MenuItem* linkedItem = nullptr;
    HandleTriggerTimer* timer = nullptr;
    CMessageDispatcher* listener = nullptr;
    uint32_t nodeName = 0;
    CUser* lockUser = nullptr;

protected:
    int RunHandleList(HandleList which, bool withBehaviour);
    // Whether a position channel of the handle or an overlay above it is tweening.
    bool IsMoving() const;
    // Puts the grip on the screen point at once and takes it as the new rest.
    void PlaceGripAtRest(const float screen[2]);
    // Makes one of the subclass's timers in the menu heap.
    HandleTriggerTimer* NewTimer(float seconds);
    void DeleteTimer(HandleTriggerTimer*& held);

    int32_t heapId_ = 0;
    MenuPage* page_ = nullptr;
    float gripRadius_ = 10.0f;
    float gripReturnTime_ = 0.25f;
    bool delayTrigger_ = false;
    bool gripJumped_ = false;
    float gripJump_[2] = {};
    // The grip's display context (0: the reference screen) and the set units of a display
    // pixel, taken when a frame first needs a cursor's point.
    mutable float contextSize_[2] = {};
    mutable float unitsPerPixel_[2] = {1.0f, 1.0f};
    mutable bool contextTaken_ = false;
    // The last cursor's point, kept from the frame's cursor test to its sector update.
    mutable const korvex::framework::cursor::CCursor* pointCursor_ = nullptr;
    mutable float point_[2] = {};
    // While held, screen points to the grip's parent space as the affine map the grip's
    // ScreenToLocal gave at the grab (a slide of the parent disables and so releases the handle).
    float toLocal_[6] = {};
    bool toLocalValid_ = false;

private:
    void TakeContextSize() const;
    void TakeLocalMap();
    CMessageBroadcaster* servicesSource_ = nullptr;
    bool warnedNoGrip_ = false;
};

// One destination of a trigger or free-form handle.
struct TriggerDestinationEntry {
    uint8_t flags = 0;  // bit 0 enabled
    float direction[2] = {};
    korvex::overlay::BehaviourOverlay* overlay = nullptr;
    CQEntityClass* data = nullptr;

    bool Enabled() const { return (flags & 1) != 0; }
};

// The destinations below a handle node, at most `limit` (the first ones in node order).
class HandleDestinations {
public:
    static constexpr uint32_t kMaxTrigger = 4;

    uint32_t Count() const { return count_; }
    TriggerDestinationEntry& At(uint32_t i) { return entries_[i]; }
    const TriggerDestinationEntry& At(uint32_t i) const { return entries_[i]; }
    // Appended when there is room; a disabled one's node is hidden.
    bool Add(korvex::overlay::BehaviourOverlay* overlay);
    // Name 0: the first; null without a match.
    TriggerDestinationEntry* Find(uint32_t nodeName);
    // Sets the enabled bit and shows or hides the destination's node; false when not found.
    bool Enable(korvex::overlay::BehaviourOverlay* overlay, bool enable);
    bool IsEnabled(korvex::overlay::BehaviourOverlay* overlay);
    void SetCapacity(uint32_t capacity) { capacity_ = capacity < kMaxEntries ? capacity : kMaxEntries; }

private:
    // Four below the handle and four named for the free-form handle.
    static constexpr uint32_t kMaxEntries = 8;
    TriggerDestinationEntry entries_[kMaxEntries];
    uint32_t count_ = 0;
    uint32_t capacity_ = kMaxTrigger;
};

class MenuComponent_TriggerHandle : public MenuComponent_Handle {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_TriggerHandle";
    static constexpr uint8_t kChosenFromOutside = 0x01;
    static constexpr uint8_t kDwelling = 0x02;
    static constexpr uint8_t kFired = 0x04;

    explicit MenuComponent_TriggerHandle(CQWorldNode* node) : MenuComponent_Handle(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    // Kind 2 steers to the destination named by the word, kind 3 lets go of it.
    void SetUserLock(int32_t kind, const void* argument) override;
    void UpdateHold(korvex::framework::cursor::CCursor* cursor) override;
    void UpdateReset() override;
    void OnGrab(bool grabbed, korvex::framework::cursor::CCursor* cursor) override;
    void OnReset() override;

    void CollectDestinations();
    TriggerDestinationEntry* FindDestination(uint32_t nodeName) { return destinations.Find(nodeName); }
    void EnableTrigger(korvex::overlay::BehaviourOverlay* destination, bool enable);
    bool IsTriggerEnabled(korvex::overlay::BehaviourOverlay* destination);
    TriggerDestinationEntry* Choose(korvex::framework::cursor::CCursor* cursor);

    HandleDestinations destinations;
    TriggerDestinationEntry* current = nullptr;
    CStopwatch dwellTimer;
    TriggerDestinationEntry* dwellTarget = nullptr;
    float progress = 0.0f;
    uint8_t triggerFlags = 0;

protected:
    float dwellTime_ = 2.0f;
    float dwellRadius_ = 25.0f;
};

class MenuComponent_AnalogueHandle : public MenuComponent_TriggerHandle {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_AnalogueHandle";

    explicit MenuComponent_AnalogueHandle(CQWorldNode* node) : MenuComponent_TriggerHandle(node) {}
    ~MenuComponent_AnalogueHandle() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    void UpdateHold(korvex::framework::cursor::CCursor* cursor) override;
    void OnGrab(bool grabbed, korvex::framework::cursor::CCursor* cursor) override;
    void WithdrawShots() override;

    HandleTriggerTimer* repeatTimer = nullptr;

private:
    float interval_ = 0.5f;
    float repeatScale_ = 4.0f;
    bool repeatsAtRest_ = true;
};

class MenuComponent_FixedGripHandle : public MenuComponent_Handle {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_FixedGripHandle";

    explicit MenuComponent_FixedGripHandle(CQWorldNode* node) : MenuComponent_Handle(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    void UpdateHold(korvex::framework::cursor::CCursor* cursor) override;
    void UpdateReset() override {}
    void OnGrab(bool grabbed, korvex::framework::cursor::CCursor* cursor) override;
    void OnReset() override { EndReset(); }
};

class MenuComponent_FreeFormHandle : public MenuComponent_Handle {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_FreeFormHandle";

    explicit MenuComponent_FreeFormHandle(CQWorldNode* node) : MenuComponent_Handle(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    void UpdateHold(korvex::framework::cursor::CCursor* cursor) override;
    void UpdateReset() override;
    void OnGrab(bool grabbed, korvex::framework::cursor::CCursor* cursor) override;
    void OnReset() override {}

    void CollectFreeFormDestinations();
    void EnableTrigger(korvex::overlay::BehaviourOverlay* destination, bool enable);
    bool IsTriggerEnabled(korvex::overlay::BehaviourOverlay* destination);

    float widthHalf = 0.0f;
    float boundsRadius = 0.0f;
    HandleDestinations destinations;
    uint8_t inside = 0;
};

// One slot of a slot list.
struct SlotRecord {
    static constexpr uint8_t kShotArmed = 0x01;
    static constexpr uint8_t kDisabled = 0x02;
    static constexpr uint8_t kItemFollows = 0x04;
    static constexpr uint8_t kSelected = 0x08;
    static constexpr uint8_t kDelayed = 0x10;

    bool dwellEnabled = false;
    bool dwellRunning = false;
    float dwellTime = 0.0f;
    float dwellRadius = 0.0f;
    korvex::overlay::BehaviourOverlay* follower = nullptr;
    float anchor[2] = {};
    float position[2] = {};
    float spacing = 0.0f;
    float direction[2] = {};
    float tweenTime = 0.0f;
    CStopwatch stopwatch;
    float progress = 0.0f;
    uint8_t flags = 0;
    korvex::overlay::BehaviourOverlay* overlay = nullptr;
    CQEntityClass* data = nullptr;
    korvex::overlay::BehaviourOverlay* destination = nullptr;
    HandleTriggerTimer* timer = nullptr;  // owned, only with a destination
    MenuItem* item = nullptr;
    CMessageBroadcaster* eventSource = nullptr;
    // The slot's and its destination's lists; a clone's copies are the record's to destroy.
    CQActionListEntry* list = nullptr;
    CQActionListEntry* destinationList = nullptr;
    bool ownsList = false;
    bool ownsDestinationList = false;

    bool Enabled() const { return (flags & kDisabled) == 0; }
};

class MenuComponent_SlotListHandle : public MenuComponent_Handle {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_SlotListHandle";
    static constexpr uint8_t kHandleShotArmed = 0x01;
    static constexpr uint8_t kLayoutPending = 0x02;
    static constexpr uint8_t kFromPageItems = 0x04;
    static constexpr uint8_t kAxisKnown = 0x08;
    static constexpr uint32_t kMaxSlots = 1000;

    explicit MenuComponent_SlotListHandle(CQWorldNode* node) : MenuComponent_Handle(node) {}
    ~MenuComponent_SlotListHandle() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    // Kinds 2 and 3 with a non-zero first word take the second word as the slots' progress.
    void SetUserLock(int32_t kind, const void* argument) override;
    void UpdateHold(korvex::framework::cursor::CCursor* cursor) override;
    void UpdateReset() override;
    void OnGrab(bool grabbed, korvex::framework::cursor::CCursor* cursor) override;
    void OnReset() override;
    void OnMoved(const float delta[2], bool moving) override;
    void WithdrawShots() override;

    void SetSlotEnabled(uint32_t index, bool enable);
    void SetSlotEnabledByNode(korvex::overlay::BehaviourOverlay* slotOverlay, bool enable);
    void Relayout(bool keepState);

    uint32_t SlotCount() const { return slots_.Count(); }
    SlotRecord* Slot(uint32_t i) const { return i < slots_.Count() ? slots_[i] : nullptr; }
    // The index of the selected slot, -1 for none.
    int32_t CurrentIndex() const;

    float firstPos[2] = {};
    float lastPos[2] = {};
    float axis[2] = {};
    float spacing = 0.0f;
    SlotRecord* current = nullptr;
    uint8_t slotFlags = 0;
    float progress = 0.0f;
    float externalProgress = 0.0f;

private:
    static void OnItemVisibility(const Delegate* message, void* context);
    void CollectSlots();
    void ComputeAxis();
    void ComputeDirections();
    void PlaceSlot(SlotRecord* slot, const float screen[2]);
    void Select(const float point[2]);
    void ChangeSelection(SlotRecord* slot, bool selected);
    void UpdateSlot(SlotRecord* slot, float x);
    void ClearSlots();
    void ShowSlot(SlotRecord* slot, bool show);

    CQArray<SlotRecord*> slots_;
    float axisPoints_[4] = {};
    bool warnedNoDestination_ = false;
};

class MenuComponent_SwitchHandle : public MenuComponent_Handle {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_SwitchHandle";
    static constexpr uint8_t kOn = 0x01;
    static constexpr uint8_t kShotArmed = 0x02;

    explicit MenuComponent_SwitchHandle(CQWorldNode* node) : MenuComponent_Handle(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    void UpdateHold(korvex::framework::cursor::CCursor* cursor) override;
    void UpdateReset() override;
    void OnGrab(bool, korvex::framework::cursor::CCursor*) override {}
    void OnReset() override {}
    virtual void OnSwitched(bool on);
    // A grip and both ends.
    bool CanWork() const override { return grip != nullptr && HasEnds(); }

    bool IsOn() const { return (switchFlags & kOn) != 0; }
    bool HasEnds() const { return onTarget != nullptr && offTarget != nullptr; }

    korvex::overlay::BehaviourOverlay* onTarget = nullptr;
    korvex::overlay::BehaviourOverlay* offTarget = nullptr;
    float progress = 0.0f;
    uint8_t switchFlags = 0;

private:
    struct Shot {
        bool valid = false;
        CQActionListEntry* list = nullptr;
        int32_t input = 0;
        bool once = false;
        bool immediate = false;
    };
    static void OnStateChanged(const Delegate* message, void* context);
    void SetState(Shot* shot, bool on);
    MenuItem* LinkedStateItem() const;
};

} // namespace korvex::framework::menu
