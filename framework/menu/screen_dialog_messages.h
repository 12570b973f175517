#pragma once
// The screen dialogs' own requests on EventSourceDialogs, beside the ones every layer posts
// (ScreenDialogRequestMessage, DialogButtonSelected, ShowConfirmationRequest,
// CancelScreenDialogMessage) and the closing and answer notices. A text reference is {string-table name hash, string key hash};
// owner keys are pointer-wide, as callers hand their own addresses.

#include "engine/registry/value_layout.h"
#include "framework/base/framework_messages.h"
#include "maths/typed_message.h"

#include <cstdint>

class CUser;

namespace korvex::framework::menu {

using DialogTextRef = AssetAttributeValue;

// Title, body and the four buttons, in that order.
constexpr uint32_t kDialogTextCount = 6;
constexpr uint32_t kDialogButtonCount = 4;
struct DialogContents {
    DialogTextRef title{};
    DialogTextRef body{};
    DialogTextRef buttons[kDialogButtonCount]{};
};

// A dialog whose texts the caller gives; the entry with key 2 supplies its page and results.
class ShowCustomDialogRequest : public TypedDelegate<ShowCustomDialogRequest> {
public:
    ShowCustomDialogRequest() = default;
    DialogContents contents;
    CUser* user = nullptr;
    ScreenDialogTextProvider formatter = nullptr;
    void* formatterContext = nullptr;
    void* owner = nullptr;
    int32_t priority = 2;
    int32_t defaultButton = 0;
    int32_t customId = 0;
};

// The cancellations. CancelScreenDialogMessage cancels by key.
class CancelAllDialogs : public TypedDelegate<CancelAllDialogs> {};
// A second message with the same effect as CancelAllDialogs.
class ClearScreenDialogs : public TypedDelegate<ClearScreenDialogs> {};
class CancelDialogsUpToPriority : public TypedDelegate<CancelDialogsUpToPriority> {
public:
    explicit CancelDialogsUpToPriority(int32_t p = 0) : priority(p) {}
    int32_t priority;
};
class CancelOwnerDialogsOfKey : public TypedDelegate<CancelOwnerDialogsOfKey> {
public:
    CancelOwnerDialogsOfKey(int32_t k = 0, void* o = nullptr) : key(k), owner(o) {}
    int32_t key;
    void* owner;
};
class CancelOwnerDialogs : public TypedDelegate<CancelOwnerDialogs> {
public:
    explicit CancelOwnerDialogs(void* o = nullptr) : owner(o) {}
    void* owner;
};
class CancelOwnerDialogsUpToPriority : public TypedDelegate<CancelOwnerDialogsUpToPriority> {
public:
    CancelOwnerDialogsUpToPriority(int32_t p = 0, void* o = nullptr) : priority(p), owner(o) {}
    int32_t priority;
    void* owner;
};
class CancelCustomDialog : public TypedDelegate<CancelCustomDialog> {
public:
    explicit CancelCustomDialog(int32_t id = 0) : customId(id) {}
    int32_t customId;
};
class CancelCustomDialogUpToPriority : public TypedDelegate<CancelCustomDialogUpToPriority> {
public:
    CancelCustomDialogUpToPriority(int32_t id = 0, int32_t p = 0) : customId(id), priority(p) {}
    int32_t customId;
    int32_t priority;
};
class CancelOwnerCustomDialog : public TypedDelegate<CancelOwnerCustomDialog> {
public:
    CancelOwnerCustomDialog(int32_t id = 0, void* o = nullptr) : customId(id), owner(o) {}
    int32_t customId;
    void* owner;
};

} // namespace korvex::framework::menu
