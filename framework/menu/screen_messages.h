#pragma once
// Screen messages: short notices shown for a while without taking input. Each text overlay
// under the messages root whose designer data is a Framework_ScreenMessageString defines one
// kind of message (its key), copied into as many slots as it asks for so that messages of a
// kind stack; the designer's lists animate a message in, push the older ones aside, react when
// its time is up and reset it when it is taken down. Built and updated by the screen dialog
// system; requests arrive on EventSourceDialogs.

#include "framework/base/framework_messages.h"
#include "framework/menu/dialog_text.h"
#include "framework/menu/screen_dialog_messages.h"
#include "maths/array.h"
#include "maths/typed_message.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CActionListRunner;
class CMessageDispatcher;
class CQActionListEntry;
class CQEntityClass;
class CQResource;
class CQWorldNode;
struct ConditionTreeValue;

namespace korvex::overlay {
class BehaviourStringOverlay;
}

namespace korvex::framework::menu {

constexpr uint32_t kScreenMessageStringClass = 0x642274d7;  // Framework_ScreenMessageString
constexpr uint32_t kScreenMessageKeyKey = 0x3b9eefe6;
constexpr uint32_t kScreenMessageDisplayTimeKey = 0xfea3a7b4;
constexpr uint32_t kScreenMessageConditionKey = 0xf6a43dd6;
constexpr uint32_t kScreenMessageCopiesKey = 0xfd840745;
constexpr uint32_t kScreenMessageResetListKey = 0xc3306ecd;
constexpr uint32_t kScreenMessageShowListKey = 0xc1c51177;
constexpr uint32_t kScreenMessageTimeOutListKey = 0x82dc1213;
constexpr uint32_t kScreenMessagePushedListKey = 0x5a7ca6ed;
constexpr uint32_t kScreenMessagePushedFurtherListKey = 0x1bf98588;

// At most this many designer overlays are collected; later ones are ignored.
constexpr uint32_t kScreenMessageOverlaysMax = 100;

// Shows a message of the key: the text from the given table and key when both are given, else
// from the reference's table.
class ShowScreenMessage : public TypedDelegate<ShowScreenMessage> {
public:
    ShowScreenMessage(int32_t k = 0, DialogTextRef t = {}, CQResource* table = nullptr, uint32_t key = 0,
                      ScreenDialogTextProvider f = nullptr, void* c = nullptr)
        : messageKey(k), text(t), stringTable(table), stringKey(key), formatter(f), formatterContext(c)
    {
    }
    int32_t messageKey;
    DialogTextRef text;
    CQResource* stringTable;
    uint32_t stringKey;
    ScreenDialogTextProvider formatter;
    void* formatterContext;
};

// Takes down every slot that shows through the overlay.
class ResetScreenMessage : public TypedDelegate<ResetScreenMessage> {
public:
    explicit ResetScreenMessage(korvex::overlay::BehaviourStringOverlay* o = nullptr) : overlay(o) {}
    korvex::overlay::BehaviourStringOverlay* overlay;
};

// The name a copy of a message node is given: "%d_%d" of the source's name hash read as signed
// and the copy's number, into a bounded buffer. Answers the characters written.
int32_t FormatScreenMessageCopyName(char* out, uint32_t capacity, uint32_t sourceHash, uint32_t copy);

class ScreenMessages {
public:
    static constexpr uint8_t kShown = 0x1;
    static constexpr uint8_t kTimedOut = 0x2;
    static constexpr uint32_t kHandlers = 16;

    struct Slot {
        CQWorldNode* node = nullptr;
        korvex::overlay::BehaviourStringOverlay* overlay = nullptr;
        CQEntityClass* data = nullptr;
        CStopwatch stopwatch;
        uint8_t flags = 0;
        DialogFormatterBinding formatter;
        // Where the data keeps its display time and condition, found once at build: the frame's
        // walk reads them without a field search.
        const uint8_t* displayTime = nullptr;
        ConditionTreeValue* condition = nullptr;
    };
    struct Group {
        int32_t key = 0;
        CQArray<Slot> slots;
    };

    // Builds the groups from the root's children (nothing without a root or children).
    explicit ScreenMessages(CQWorldNode* root);
    ~ScreenMessages();
    ScreenMessages(const ScreenMessages&) = delete;
    ScreenMessages& operator=(const ScreenMessages&) = delete;

    // The runner's pending lists and running set, with it current; then every shown slot
    // whose time is over and whose condition holds runs its time-out list once.
    void Update();
    void Show(const ShowScreenMessage& request);
    void Reset(const korvex::overlay::BehaviourStringOverlay* overlay);

    uint32_t GroupCount() const { return groups_.Count(); }
    const Group& GroupAt(uint32_t index) const { return groups_[index]; }
    const Group* FindGroup(int32_t key) const;
    CActionListRunner* Runner() const { return runner_; }

private:
    static void OnShow(const Delegate* message, void* context);
    static void OnReset(const Delegate* message, void* context);

    void Build(CQWorldNode* root);
    void RunList(Slot& slot, uint32_t listKey);
    bool ConditionHolds(Slot& slot);
    static void FindSlotFields(Slot& slot);

    CQArray<Group> groups_;
    CActionListRunner* runner_ = nullptr;
    CMessageDispatcher* listener_ = nullptr;
};

} // namespace korvex::framework::menu
