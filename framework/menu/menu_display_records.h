#pragma once
// The button display and menu flow records that pages and menu items carry in their designer
// data: which button prompts show while the page or item is current, and which page each of
// the four flow slots leads to. Designer actions and components copy, merge and remove prompt
// slots at run time and announce the change on the menu system's event source.

#include "engine/registry/value_layout.h"
#include "maths/dispatcher.h"
#include "maths/typed_message.h"

#include <cstddef>
#include <cstdint>

class CQBehaviour;
class CQEntityClass;
class CUser;

namespace korvex::framework::menu {

constexpr uint32_t kButtonDisplaySlots = 8;
// A free slot's value word.
constexpr uint32_t kButtonValueFree = 2;
// The key of the first slot's used flag, where the record starts (offset 192 of the designer
// fields at width 4) in a page's, an item's and a button mapping's data.
constexpr uint32_t kButtonDisplayFirstKey = 0x3775a1c8;
constexpr uint32_t kButtonDisplayOffset4 = 192;
// The key of the first flow word, the first designer field of a page, an item and a flow
// mapping.
constexpr uint32_t kMenuFlowFirstKey = 0xa0135320;
constexpr uint32_t kMenuFlowSlots = 4;

// No field holds a pointer: the record is the same 112 bytes at both widths.
struct ButtonDisplayRecord {
    uint8_t used[kButtonDisplaySlots];
    AssetAttributeValue prompt[kButtonDisplaySlots];  // string table, string id
    uint32_t value[kButtonDisplaySlots];
    uint8_t locked[kButtonDisplaySlots];
};
static_assert(offsetof(ButtonDisplayRecord, prompt) == 8);
static_assert(offsetof(ButtonDisplayRecord, value) == 72);
static_assert(offsetof(ButtonDisplayRecord, locked) == 104);
static_assert(sizeof(ButtonDisplayRecord) == 112);

struct MenuFlowRecord {
    int32_t target[kMenuFlowSlots];  // page ids; 1 leads nowhere
};
static_assert(sizeof(MenuFlowRecord) == 16);

// On a menu system's event source when a page's or item's button display changed.
class ButtonDisplayChangedMessage : public TypedDelegate<ButtonDisplayChangedMessage> {};

// The records in a designer record (the behaviour's own data, else its node's); null without
// data or without the fields.
ButtonDisplayRecord* FindButtonDisplayRecord(CQEntityClass* record);
ButtonDisplayRecord* FindButtonDisplayRecord(CQBehaviour* target);
MenuFlowRecord* FindMenuFlowRecord(CQEntityClass* record);
MenuFlowRecord* FindMenuFlowRecord(CQBehaviour* target);

// The record operations on every slot.
// Copies used flag, prompt, value and lock of each slot, but a locked target slot stays when
// keepLocked is 1.
void CopyButtonDisplaySlots(ButtonDisplayRecord* target, const ButtonDisplayRecord& source, int32_t keepLocked);
// A slot free in the target and used in the source takes the source's slot.
void MergeButtonDisplaySlots(ButtonDisplayRecord* target, const ButtonDisplayRecord& source);
// A slot used in both, with the source's prompt and value, is freed.
void RemoveButtonDisplaySlots(ButtonDisplayRecord* target, const ButtonDisplayRecord& source);

// The same on a page's or item's data; with notify set, ButtonDisplayChangedMessage then goes
// to the event source (the target's menu system's). A null target, or one without the record,
// does nothing.
void CopyOverlayStyleSlots(CQBehaviour* target, const ButtonDisplayRecord* source, int32_t notify,
                           CMessageBroadcaster* eventSource, int32_t keepLocked);
void MergeOverlayStyleSlots(CQBehaviour* target, const ButtonDisplayRecord* source, int32_t notify,
                            CMessageBroadcaster* eventSource);
void RemoveOverlayStyleSlots(CQBehaviour* target, const ButtonDisplayRecord* source, int32_t notify,
                             CMessageBroadcaster* eventSource);

// What a page does when its flow words changed (the page base does nothing).
class MenuFlowChangeHandler {
public:
    virtual ~MenuFlowChangeHandler() = default;
    virtual void OnMenuFlowChanged() = 0;
};

// Copies the four flow words into the data (the item form; a page also hears of the change).
// 1 when the data has the record.
int SetMenuFlow(CQEntityClass* record, const int32_t (&targets)[kMenuFlowSlots]);
int SetMenuFlow(CQBehaviour* item, const int32_t (&targets)[kMenuFlowSlots]);
// The page form: the words go into the page's data, then the page's handler hears of it (not
// when the data has no flow record).
int SetMenuFlow(CQBehaviour* page, MenuFlowChangeHandler* handler, const int32_t (&targets)[kMenuFlowSlots]);

// The menus keep every controller's state in one slot: 0, whatever the controller.
int32_t GetControllerSlot(const CUser* controller);

} // namespace korvex::framework::menu
