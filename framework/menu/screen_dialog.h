#pragma once
// The screen dialogs: modal questions of up to four buttons over whatever else is on screen.
// Requests arrive on EventSourceDialogs and wait in one queue ordered by priority; the top one
// is shown on a dialog page of the menu set "Dialog Box Menus", which the screen dialog owns
// and talks to through a channel of its own; a picked button or a cancellation closes it with
// ScreenDialogClosedMessage (and, for a confirmation, ConfirmationAnsweredNotice). The Global
// mode's ScreenDialogSystem builds the screen dialog and the screen messages from the
// Framework_ScreenDialog_Properties node of its world.

#include "engine/behaviours/data_table_behaviour.h"
#include "framework/base/framework_system.h"
#include "framework/menu/screen_dialog_messages.h"
#include "maths/array.h"

#include <cstdint>

class CMessageBroadcaster;
class CMessageDispatcher;
class CQEntityClass;
class CUser;
class FrameworkMode;
class MenuSystem;

namespace korvex::framework::menu {

class ScreenMessages;

// Designer classes and fields.
constexpr uint32_t kScreenDialogPropertiesClass = 0xdf3623e9;  // Framework_ScreenDialog_Properties
constexpr uint32_t kDialogPageClass = 0xe8ab0564;              // Framework_MenuPage_DialogPage
constexpr uint32_t kPropertiesMessagesNodeKey = 0x0270a10c;
constexpr uint32_t kPropertiesDialogListKey = 0x7336703b;
constexpr uint32_t kPropertiesConfirmationListKey = 0x2920f67e;
constexpr uint32_t kPropertiesExtraDialogListKey = 0x270f8926;
constexpr uint32_t kPropertiesExtraConfirmationListKey = 0x9b318f6f;
// Framework_DialogBoxEntry.
constexpr uint32_t kDialogEntryKeyKey = 0xdf6db9ad;
constexpr uint32_t kDialogEntryPriorityKey = 0x550dff5d;
constexpr uint32_t kDialogEntryPageKey = 0xc9601229;
constexpr uint32_t kDialogEntryTitleKey = 0x052ccdde;
constexpr uint32_t kDialogEntryBodyKey = 0xde2fca87;
constexpr uint32_t kDialogEntryButtonTextKeys[kDialogButtonCount] = {0xecc1f0ac, 0x3d38489f, 0x726f208e,
                                                                     0x9a0a254e};
constexpr uint32_t kDialogEntryButtonResultKeys[kDialogButtonCount] = {0x8c372c91, 0x9ef7cf8c, 0x6cf765ea,
                                                                       0xbb7609b6};
constexpr uint32_t kDialogDefaultButtonKey = 0xfad0acc5;  // in both entry classes
// Framework_ConfirmationEntry.
constexpr uint32_t kConfirmationKeyKey = 0x491c7f59;
constexpr uint32_t kConfirmationButtonSetKey = 0xe1d08d24;
constexpr uint32_t kConfirmationTitleKey = 0x197769b5;
constexpr uint32_t kConfirmationBodyKey = 0xb30db542;

// The button texts of the four confirmation button sets: keys of the table Framework_Strings.
constexpr uint32_t kConfirmationButtonSets = 4;
extern const uint32_t kConfirmationButtonTexts[kConfirmationButtonSets][kDialogButtonCount];

constexpr int32_t kDialogKeyConfirmation = 1;
constexpr int32_t kDialogKeyCustom = 2;
constexpr int32_t kDialogKeyUnset = 37;
constexpr int32_t kDialogPriorityUnset = 2;
// A confirmation asked with this key is shown at this priority, whatever its entry says.
constexpr int32_t kUrgentConfirmationKey = 4;
constexpr int32_t kUrgentConfirmationPriority = 4;
// The page input modes a shown dialog asks for: with a user, and for anyone.
constexpr int32_t kDialogInputModeUser = 5;
constexpr int32_t kDialogInputModeAnyone = 1;

constexpr int32_t kDialogMenuHeap = 10;
constexpr int32_t kDialogMenuPriority = 100;
constexpr const char* kDialogMenuSetName = "Dialog Box Menus";

// One queued or shown dialog. The owner is the caller's own value, compared by address.
struct DialogRequest {
    uint16_t id = 0;
    CQEntityClass* entry = nullptr;
    int32_t key = kDialogKeyUnset;
    int32_t customId = 0;
    int32_t priority = kDialogPriorityUnset;
    DialogContents contents;
    ScreenDialogTextProvider formatter = nullptr;
    void* formatterContext = nullptr;
    void* owner = nullptr;
    CUser* user = nullptr;
    int32_t defaultButton = -1;
    int32_t confirmationKey = 0;
    int32_t buttonSet = 2;
};

// The four entry lists of the properties record; the extra lists may be missing.
struct ScreenDialogLists {
    CQBehaviourDataTable* dialogs = nullptr;
    CQBehaviourDataTable* confirmations = nullptr;
    CQBehaviourDataTable* extraDialogs = nullptr;
    CQBehaviourDataTable* extraConfirmations = nullptr;
};

// The answer a confirmation's result gives: 1 confirms (0), 3 gives 2, 4 gives 3, anything
// else 1.
int32_t ConfirmationAnswerOf(int32_t result);

class ScreenDialog {
public:
    static constexpr uint32_t kMainHandlers = 16;
    static constexpr int32_t kMainListenerPriority = 1;
    static constexpr int32_t kPageListenerPriority = 3;

    // Builds the menu set "Dialog Box Menus" from the sectors through the menu core's port.
    ScreenDialog(const ScreenDialogLists& lists, FrameworkMode* owner, FrameworkSectorList* sectors);
    // Leaves its channels. A started menu set must have gone before (DestroyMenus, the shutdown
    // notice); one that declined to start goes here.
    ~ScreenDialog();
    ScreenDialog(const ScreenDialog&) = delete;
    ScreenDialog& operator=(const ScreenDialog&) = delete;

    // The one screen dialog while it lives.
    static ScreenDialog* Instance();

    // The menu set with the local users and input allowed; nothing once it is gone.
    void Update();
    // The menu set goes (what the shutdown notice does); requests still queue.
    void DestroyMenus();
    // Busy while the menu set runs or has not settled.
    bool IsBusy() const;

    CQEntityClass* FindDialogEntry(int32_t key) const;
    CQEntityClass* FindConfirmationEntry(int32_t key) const;

    uint32_t QueueCount() const { return queue_.Count(); }
    const DialogRequest& QueueAt(uint32_t index) const { return queue_[index]; }
    const DialogRequest& Current() const { return current_; }
    MenuSystem* Menus() const { return menus_; }
    CMessageBroadcaster* Channel() const { return channel_; }
    bool IsCancelling() const { return cancelling_; }

    // The 16-bit serial counter the ids come from (shared by every screen dialog).
    static uint16_t LastSerial();
    static void SetLastSerial(uint16_t value);

private:
    // A cancellation's test of one request.
    struct CancelFilter {
        bool anyKey = true;
        int32_t key = 0;
        bool byOwner = false;
        void* owner = nullptr;
        bool custom = false;
        int32_t customId = 0;
        bool byPriority = false;
        int32_t priority = 0;
        bool Matches(const DialogRequest& request) const;
    };

    static void OnShowDialog(const Delegate* message, void* context);
    static void OnShowCustomDialog(const Delegate* message, void* context);
    static void OnShowConfirmation(const Delegate* message, void* context);
    static void OnButtonSelected(const Delegate* message, void* context);
    static void OnCancelOfKey(const Delegate* message, void* context);
    static void OnCancelAll(const Delegate* message, void* context);
    static void OnCancelUpToPriority(const Delegate* message, void* context);
    static void OnCancelOwnerOfKey(const Delegate* message, void* context);
    static void OnCancelOwner(const Delegate* message, void* context);
    static void OnCancelOwnerUpToPriority(const Delegate* message, void* context);
    static void OnCancelCustom(const Delegate* message, void* context);
    static void OnCancelCustomUpToPriority(const Delegate* message, void* context);
    static void OnCancelOwnerCustom(const Delegate* message, void* context);
    static void OnPlatformOverlay(const Delegate* message, void* context);
    static void OnShutdown(const Delegate* message, void* context);
    static void OnPageBecameCurrent(const Delegate* message, void* context);
    static void OnDialogClosed(const Delegate* message, void* context);

    CQEntityClass* FindEntry(CQBehaviourDataTable* first, CQBehaviourDataTable* extra, uint32_t keyField,
                             int32_t key) const;
    uint16_t NextSerial() const;
    void Insert(const DialogRequest& request);
    void ShowTop();
    void CloseCurrent(int32_t result);
    // Every matching request after the first goes, each announced with result 0; then the
    // shown one is closed with 0 when it matches.
    void Cancel(const CancelFilter& filter, bool underFlag);
    void Announce(const DialogRequest& request, int32_t result);
    void PostLocal(const Delegate& message);

    CQArray<DialogRequest> queue_;
    DialogRequest current_;
    MenuSystem* menus_ = nullptr;
    CMessageBroadcaster* channel_ = nullptr;
    CMessageDispatcher* listener_ = nullptr;
    CMessageDispatcher* pageListener_ = nullptr;
    ScreenDialogLists lists_;
    bool cancelling_ = false;
    // The request whose closing is being announced, for the confirmation's answer.
    const DialogRequest* announcing_ = nullptr;
};

// False without a screen dialog or its menu set, and while the set is stopped and settled.
// Framework and game code wait on it before their own menu work.
bool IsScreenDialogBusy();
// For tests of code that waits on the dialogs: while set, IsScreenDialogBusy answers it.
using ScreenDialogBusyTest = int (*)();
ScreenDialogBusyTest SetScreenDialogBusyTest(ScreenDialogBusyTest test);

} // namespace korvex::framework::menu

// The Global mode's framework system of the screen dialog and the screen messages.
class ScreenDialogSystem : public FrameworkSystem {
public:
    explicit ScreenDialogSystem(FrameworkMode* owner) : FrameworkSystem(owner) {}
    // The screen dialog first, then the screen messages.
    ~ScreenDialogSystem() override;

    // Ready; the first Framework_ScreenDialog_Properties node below the main sector gives the
    // lists (kind-10 list behaviours of the nodes it names) and the screen messages' root.
    void Initialise(CQSector* mainSector, FrameworkSectorList* sectorList) override;
    // The screen dialog, then the screen messages.
    void Update() override;

    korvex::framework::menu::ScreenDialog* Dialog() const { return dialog_; }
    korvex::framework::menu::ScreenMessages* Messages() const { return messages_; }

private:
    korvex::framework::menu::ScreenDialog* dialog_ = nullptr;
    korvex::framework::menu::ScreenMessages* messages_ = nullptr;
};
