#include "framework/menu/screen_dialog.h"

#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/menu/dialog_page.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_system_stand_in.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/menu/screen_messages.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace korvex::framework::menu {

namespace {

constexpr int kNonExact = 0;
constexpr int kRecursive = 1;
constexpr uint32_t kChannelListeners = 8;
constexpr char kConfirmationStringsName[] = "Framework_Strings";

// The framework sources the main listener joins.
constexpr int32_t kListenedSources[] = {EventSourceDialogs, EventSourceUsers, EventSourceFlow, EventSourceOnline};

constinit ScreenDialog* g_screenDialog = nullptr;
constinit uint16_t g_lastSerial = 0;
constinit ScreenDialogBusyTest g_busyTest = nullptr;

DialogTextRef TextField(CQEntityClass* record, uint32_t key)
{
    return FrameworkFieldOr<DialogTextRef>(record, key, DialogTextRef{});
}

CUser* ValidUser(CUser* user)
{
    return user != nullptr ? GetMenuUserHooks().ValidOrNull(user) : nullptr;
}

} // namespace

const uint32_t kConfirmationButtonTexts[kConfirmationButtonSets][kDialogButtonCount] = {
    {0xd8b39be7, 0xf0b95282, 0, 0},
    {0x4930564e, 0xf0b95282, 0, 0},
    {0x5a6ccabd, 0x747610c8, 0, 0},
    {0xd8b39be7, 0xf0b95282, 0x79ebaca5, 0},
};

int32_t ConfirmationAnswerOf(int32_t result)
{
    switch (result) {
    case 1:
        return 0;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 1;
    }
}

bool ScreenDialog::CancelFilter::Matches(const DialogRequest& request) const
{
    if (!anyKey && request.key != key)
        return false;
    if (byOwner && request.owner != owner)
        return false;
    if (custom && (request.key != kDialogKeyCustom || request.customId != customId))
        return false;
    if (byPriority && request.priority > priority)
        return false;
    return true;
}

ScreenDialog* ScreenDialog::Instance()
{
    return g_screenDialog;
}

uint16_t ScreenDialog::LastSerial()
{
    return g_lastSerial;
}

void ScreenDialog::SetLastSerial(uint16_t value)
{
    g_lastSerial = value;
}

ScreenDialog::ScreenDialog(const ScreenDialogLists& lists, FrameworkMode* owner, FrameworkSectorList* sectors)
    : queue_(*GetFrameworkAllocParams(kFrameworkAllocDialogs)), lists_(lists)
{
    g_screenDialog = this;
    channel_ = NewInFrameworkHeap<CMessageBroadcaster>(kFrameworkAllocDialogs, kChannelListeners,
                                                       *GetFrameworkAllocParams(kFrameworkAllocDialogs));
    listener_ = NewInFrameworkHeap<CMessageDispatcher>(kFrameworkAllocDialogs, kMainHandlers,
                                                       GetFrameworkAllocParams(kFrameworkAllocDialogs),
                                                       kMainListenerPriority);
    pageListener_ = NewInFrameworkHeap<CMessageDispatcher>(kFrameworkAllocDialogs, 2u,
                                                           GetFrameworkAllocParams(kFrameworkAllocDialogs),
                                                           kPageListenerPriority);
    if (listener_ != nullptr) {
        listener_->AddHandler(ScreenDialogRequestMessage::TypeId(), &OnShowDialog, this);
        listener_->AddHandler(ShowCustomDialogRequest::TypeId(), &OnShowCustomDialog, this);
        listener_->AddHandler(ShowConfirmationRequest::TypeId(), &OnShowConfirmation, this);
        listener_->AddHandler(DialogButtonSelected::TypeId(), &OnButtonSelected, this);
        listener_->AddHandler(CancelScreenDialogMessage::TypeId(), &OnCancelOfKey, this);
        listener_->AddHandler(CancelAllDialogs::TypeId(), &OnCancelAll, this);
        listener_->AddHandler(ClearScreenDialogs::TypeId(), &OnCancelAll, this);
        listener_->AddHandler(CancelDialogsUpToPriority::TypeId(), &OnCancelUpToPriority, this);
        listener_->AddHandler(CancelOwnerDialogsOfKey::TypeId(), &OnCancelOwnerOfKey, this);
        listener_->AddHandler(CancelOwnerDialogs::TypeId(), &OnCancelOwner, this);
        listener_->AddHandler(CancelOwnerDialogsUpToPriority::TypeId(), &OnCancelOwnerUpToPriority, this);
        listener_->AddHandler(CancelCustomDialog::TypeId(), &OnCancelCustom, this);
        listener_->AddHandler(CancelCustomDialogUpToPriority::TypeId(), &OnCancelCustomUpToPriority, this);
        listener_->AddHandler(CancelOwnerCustomDialog::TypeId(), &OnCancelOwnerCustom, this);
        listener_->AddHandler(PlatformOverlayMessage::TypeId(), &OnPlatformOverlay, this);
        listener_->AddHandler(FrameworkShutdownMessage::TypeId(), &OnShutdown, this);
        listener_->AddHandler(ScreenDialogClosedMessage::TypeId(), &OnDialogClosed, this);
        for (int32_t source : kListenedSources)
            AddFrameworkEventListener(source, listener_, 0);
        if (channel_ != nullptr)
            channel_->AddListener(listener_, 0);
    }
    if (pageListener_ != nullptr) {
        pageListener_->AddHandler(PageBecameCurrentMessage::TypeId(), &OnPageBecameCurrent, this);
        if (channel_ != nullptr)
            channel_->AddListener(pageListener_, 0);
    }
    menus_ = GetMenuSystemPort().Create(owner, sectors, channel_, kDialogMenuHeap, kDialogMenuSetName,
                                        kDialogMenuPriority);
}

ScreenDialog::~ScreenDialog()
{
    // A started menu set is not touched: it goes with the shutdown notice, before its pages'
    // world, whose nodes may have gone by now. One that found no properties holds nothing of
    // the world and goes here.
    if (menus_ != nullptr && !menus_->IsStarted())
        DestroyMenus();
    if (listener_ != nullptr)
        for (int32_t source : kListenedSources)
            RemoveFrameworkEventListener(source, listener_);
    if (channel_ != nullptr) {
        channel_->RemoveListener(listener_);
        channel_->RemoveListener(pageListener_);
    }
    DeleteFromFrameworkHeap(channel_);
    DeleteFromFrameworkHeap(listener_);
    DeleteFromFrameworkHeap(pageListener_);
    if (g_screenDialog == this)
        g_screenDialog = nullptr;
    queue_.Clear();
    queue_.Reserve(0);
}

void ScreenDialog::Update()
{
    if (menus_ != nullptr)
        GetMenuSystemPort().Update(menus_);
}

void ScreenDialog::DestroyMenus()
{
    MenuSystem* menus = menus_;
    menus_ = nullptr;
    if (menus != nullptr)
        GetMenuSystemPort().Destroy(menus);
}

bool ScreenDialog::IsBusy() const
{
    // A set that found no properties has nothing to show and never holds anyone back.
    if (menus_ == nullptr || !menus_->IsStarted())
        return false;
    return !(menus_->IsStopped() && menus_->CanNavigate());
}

CQEntityClass* ScreenDialog::FindEntry(CQBehaviourDataTable* first, CQBehaviourDataTable* extra, uint32_t keyField,
                                       int32_t key) const
{
    for (CQBehaviourDataTable* list : {first, extra}) {
        const uint32_t rows = list != nullptr ? list->RowCount() : 0;
        for (uint32_t r = 0; r < rows; ++r) {
            CQEntityClass* row = list->RowAt(r);
            const uint8_t* field = row != nullptr ? FindFrameworkField(row, keyField) : nullptr;
            if (field == nullptr)
                continue;
            int32_t rowKey = 0;
            std::memcpy(&rowKey, field, sizeof rowKey);
            if (rowKey == key)
                return row;
        }
    }
    return nullptr;
}

CQEntityClass* ScreenDialog::FindDialogEntry(int32_t key) const
{
    return FindEntry(lists_.dialogs, lists_.extraDialogs, kDialogEntryKeyKey, key);
}

CQEntityClass* ScreenDialog::FindConfirmationEntry(int32_t key) const
{
    return FindEntry(lists_.confirmations, lists_.extraConfirmations, kConfirmationKeyKey, key);
}

uint16_t ScreenDialog::NextSerial() const
{
    // The counter wraps after 65,536 dialogs: an id still queued or shown is skipped, so that a
    // new request is never taken for the dialog on screen.
    for (uint32_t tries = 0; tries <= 0xFFFFu; ++tries) {
        const uint16_t id = ++g_lastSerial;
        bool used = id == current_.id && current_.entry != nullptr;
        for (uint32_t i = 0; i < queue_.Count() && !used; ++i)
            used = queue_[i].id == id;
        if (!used)
            return id;
    }
    return ++g_lastSerial;
}

void ScreenDialog::PostLocal(const Delegate& message)
{
    if (channel_ != nullptr)
        channel_->Broadcast(&message, 1);
}

void ScreenDialog::Insert(const DialogRequest& request)
{
    queue_.PushBack(request);
    // Bubble sort: neighbours swap only when the later one is strictly more urgent, so equal
    // priorities keep their arrival order.
    const uint32_t count = queue_.Count();
    for (uint32_t pass = 0; pass + 1 < count; ++pass) {
        bool swapped = false;
        for (uint32_t i = 0; i + 1 < count - pass; ++i)
            if (queue_[i + 1].priority > queue_[i].priority) {
                const DialogRequest held = queue_[i];
                queue_[i] = queue_[i + 1];
                queue_[i + 1] = held;
                swapped = true;
            }
        if (!swapped)
            break;
    }
    ShowTop();
}

void ScreenDialog::ShowTop()
{
    if (queue_.Count() == 0)
        return;
    const DialogRequest& top = queue_[0];
    if (IsBusy() && top.id == current_.id)
        return;
    current_ = top;
    const int32_t page = FrameworkFieldOr<int32_t>(current_.entry, kDialogEntryPageKey, 0);
    PostLocal(SetPageInputModeMessage(uint32_t(page),
                                      current_.user != nullptr ? kDialogInputModeUser : kDialogInputModeAnyone));
    PostLocal(MoveToPageMessage(page, current_.user, 1));
}

void ScreenDialog::Announce(const DialogRequest& request, int32_t result)
{
    const DialogRequest* outer = announcing_;
    announcing_ = &request;
    SendFrameworkEvent(EventSourceDialogs,
                       ScreenDialogClosedMessage(request.key, request.user, result, request.owner, request.customId));
    announcing_ = outer;
}

void ScreenDialog::CloseCurrent(int32_t result)
{
    // The closed dialog is found by its id afterwards: the notice's handlers may queue more
    // urgent dialogs, which then lead the queue.
    const DialogRequest closing = current_;
    Announce(closing, result);
    for (uint32_t i = 0; i < queue_.Count(); ++i)
        if (queue_[i].id == closing.id) {
            queue_.EraseRange(&queue_[i], &queue_[i]);
            break;
        }
    if (queue_.Count() != 0)
        ShowTop();
    else
        PostLocal(CloseMenusRequest(1));
}

void ScreenDialog::Cancel(const CancelFilter& filter, bool underFlag)
{
    if (queue_.Count() == 0)
        return;
    // The ids first: a handler of a notice may queue dialogs, which moves the queue.
    const uint16_t shownId = queue_[0].id;
    CQArray<uint16_t> matching(*GetFrameworkAllocParams(kFrameworkAllocDialogs));
    for (uint32_t i = 1; i < queue_.Count(); ++i)
        if (filter.Matches(queue_[i]))
            matching.PushBack(queue_[i].id);
    const bool wasCancelling = cancelling_;
    if (underFlag)
        cancelling_ = true;
    for (uint32_t m = 0; m < matching.Count(); ++m)
        for (uint32_t i = 0; i < queue_.Count(); ++i) {
            if (queue_[i].id != matching[m] || queue_[i].id == current_.id)
                continue;
            const DialogRequest removed = queue_[i];
            queue_.EraseRange(&queue_[i], &queue_[i]);
            Announce(removed, 0);
            break;
        }
    if (underFlag)
        cancelling_ = wasCancelling;
    if (queue_.Count() != 0 && queue_[0].id == shownId && current_.id == shownId && filter.Matches(queue_[0]))
        CloseCurrent(0);
}

void ScreenDialog::OnShowDialog(const Delegate* message, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    const auto* show = static_cast<const ScreenDialogRequestMessage*>(message);
    CQEntityClass* entry = self->FindDialogEntry(show->kind);
    if (entry == nullptr) {
        bkMessage("ScreenDialog: no dialog entry has the key %d; the request is dropped\n", int(show->kind));
        return;
    }
    DialogRequest request;
    request.id = self->NextSerial();
    request.entry = entry;
    request.key = FrameworkFieldOr<int32_t>(entry, kDialogEntryKeyKey, show->kind);
    request.customId = 0;
    request.priority = FrameworkFieldOr<int32_t>(entry, kDialogEntryPriorityKey, kDialogPriorityUnset);
    request.contents.title = TextField(entry, kDialogEntryTitleKey);
    request.contents.body = TextField(entry, kDialogEntryBodyKey);
    for (uint32_t b = 0; b < kDialogButtonCount; ++b)
        request.contents.buttons[b] = TextField(entry, kDialogEntryButtonTextKeys[b]);
    request.formatter = show->textProvider;
    request.formatterContext = show->textUser;
    request.owner = show->sender;
    request.user = ValidUser(show->user);
    request.defaultButton = FrameworkFieldOr<int32_t>(entry, kDialogDefaultButtonKey, 0) - 1;
    self->Insert(request);
}

void ScreenDialog::OnShowCustomDialog(const Delegate* message, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    const auto* show = static_cast<const ShowCustomDialogRequest*>(message);
    CQEntityClass* entry = self->FindDialogEntry(kDialogKeyCustom);
    if (entry == nullptr) {
        bkMessage("ScreenDialog: no dialog entry has the custom dialogs' key 2; the request is dropped\n");
        return;
    }
    DialogRequest request;
    request.id = self->NextSerial();
    request.entry = entry;
    request.key = kDialogKeyCustom;
    request.customId = show->customId;
    request.priority = show->priority;
    request.contents = show->contents;
    request.formatter = show->formatter;
    request.formatterContext = show->formatterContext;
    request.owner = show->owner;
    request.user = ValidUser(show->user);
    request.defaultButton = uint32_t(show->defaultButton) > 3u ? 0 : show->defaultButton;
    self->Insert(request);
}

void ScreenDialog::OnShowConfirmation(const Delegate* message, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    const auto* show = static_cast<const ShowConfirmationRequest*>(message);
    CQEntityClass* entry = self->FindDialogEntry(kDialogKeyConfirmation);
    CQEntityClass* confirmation = self->FindConfirmationEntry(show->key);
    if (entry == nullptr || confirmation == nullptr) {
        bkMessage("ScreenDialog: no %s for the confirmation key %d; the request is dropped\n",
                  entry == nullptr ? "dialog entry with key 1" : "confirmation entry", int(show->key));
        return;
    }
    const int32_t buttonSet = FrameworkFieldOr<int32_t>(confirmation, kConfirmationButtonSetKey, -1);
    if (uint32_t(buttonSet) >= kConfirmationButtonSets) {
        // There is no row of button texts for it: what it would show is undefined.
        bkMessage("ScreenDialog: the confirmation %d names the button set %d, outside 0 to 3; the request is "
                  "dropped\n",
                  int(show->key), int(buttonSet));
        return;
    }
    DialogRequest request;
    request.id = self->NextSerial();
    request.entry = entry;
    request.key = kDialogKeyConfirmation;
    request.customId = 0;
    request.priority = show->key == kUrgentConfirmationKey
                           ? kUrgentConfirmationPriority
                           : FrameworkFieldOr<int32_t>(entry, kDialogEntryPriorityKey, kDialogPriorityUnset);
    request.contents.title = TextField(confirmation, kConfirmationTitleKey);
    request.contents.body = TextField(confirmation, kConfirmationBodyKey);
    const uint32_t strings = HashName(kConfirmationStringsName);
    for (uint32_t b = 0; b < kDialogButtonCount; ++b)
        request.contents.buttons[b] = DialogTextRef{strings, kConfirmationButtonTexts[buttonSet][b]};
    request.owner = reinterpret_cast<void*>(intptr_t(show->word));
    request.formatter = nullptr;
    request.formatterContext = nullptr;
    request.user = ValidUser(show->controller);
    request.defaultButton = FrameworkFieldOr<int32_t>(confirmation, kDialogDefaultButtonKey, 0) - 1;
    request.confirmationKey = FrameworkFieldOr<int32_t>(confirmation, kConfirmationKeyKey, show->key);
    request.buttonSet = buttonSet;
    self->Insert(request);
}

void ScreenDialog::OnButtonSelected(const Delegate* message, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    const int32_t index = static_cast<const DialogButtonSelected*>(message)->index;
    if (self->menus_ == nullptr || uint32_t(index) >= kDialogButtonCount)
        return;
    MenuPage* page = self->menus_->GetCurrentPage();
    if (page == nullptr || page->node == nullptr || !page->node->IsOfClass(kDialogPageClass, kNonExact))
        return;
    MenuPage_DialogPage* dialogPage = AsDialogPage(page);
    if (dialogPage == nullptr || dialogPage->IsButtonShown(index) == 0)
        return;
    self->CloseCurrent(FrameworkFieldOr<int32_t>(self->current_.entry, kDialogEntryButtonResultKeys[index], 0));
}

void ScreenDialog::OnCancelOfKey(const Delegate* message, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    if (self->cancelling_)
        return;
    CancelFilter filter;
    filter.anyKey = false;
    filter.key = static_cast<const CancelScreenDialogMessage*>(message)->kind;
    self->Cancel(filter, false);
}

void ScreenDialog::OnCancelAll(const Delegate*, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    if (!self->cancelling_)
        self->Cancel(CancelFilter{}, true);
}

void ScreenDialog::OnCancelUpToPriority(const Delegate* message, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    if (self->cancelling_)
        return;
    CancelFilter filter;
    filter.byPriority = true;
    filter.priority = static_cast<const CancelDialogsUpToPriority*>(message)->priority;
    self->Cancel(filter, false);
}

void ScreenDialog::OnCancelOwnerOfKey(const Delegate* message, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    if (self->cancelling_)
        return;
    const auto* cancel = static_cast<const CancelOwnerDialogsOfKey*>(message);
    CancelFilter filter;
    filter.anyKey = false;
    filter.key = cancel->key;
    filter.byOwner = true;
    filter.owner = cancel->owner;
    self->Cancel(filter, false);
}

void ScreenDialog::OnCancelOwner(const Delegate* message, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    if (self->cancelling_)
        return;
    CancelFilter filter;
    filter.byOwner = true;
    filter.owner = static_cast<const CancelOwnerDialogs*>(message)->owner;
    self->Cancel(filter, true);
}

void ScreenDialog::OnCancelOwnerUpToPriority(const Delegate* message, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    if (self->cancelling_)
        return;
    const auto* cancel = static_cast<const CancelOwnerDialogsUpToPriority*>(message);
    CancelFilter filter;
    filter.byPriority = true;
    filter.priority = cancel->priority;
    filter.byOwner = true;
    filter.owner = cancel->owner;
    self->Cancel(filter, false);
}

void ScreenDialog::OnCancelCustom(const Delegate* message, void* context)
{
    CancelFilter filter;
    filter.custom = true;
    filter.customId = static_cast<const CancelCustomDialog*>(message)->customId;
    static_cast<ScreenDialog*>(context)->Cancel(filter, false);
}

void ScreenDialog::OnCancelCustomUpToPriority(const Delegate* message, void* context)
{
    const auto* cancel = static_cast<const CancelCustomDialogUpToPriority*>(message);
    CancelFilter filter;
    filter.custom = true;
    filter.customId = cancel->customId;
    filter.byPriority = true;
    filter.priority = cancel->priority;
    static_cast<ScreenDialog*>(context)->Cancel(filter, false);
}

void ScreenDialog::OnCancelOwnerCustom(const Delegate* message, void* context)
{
    const auto* cancel = static_cast<const CancelOwnerCustomDialog*>(message);
    CancelFilter filter;
    filter.custom = true;
    filter.customId = cancel->customId;
    filter.byOwner = true;
    filter.owner = cancel->owner;
    static_cast<ScreenDialog*>(context)->Cancel(filter, false);
}

void ScreenDialog::OnPlatformOverlay(const Delegate* message, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    if (static_cast<const PlatformOverlayMessage*>(message)->value != kPlatformOverlayOpened || self->cancelling_)
        return;
    CancelFilter filter;
    filter.anyKey = false;
    filter.key = kDialogKeyConfirmation;
    self->Cancel(filter, false);
}

void ScreenDialog::OnShutdown(const Delegate*, void* context)
{
    static_cast<ScreenDialog*>(context)->DestroyMenus();
}

void ScreenDialog::OnPageBecameCurrent(const Delegate* message, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    MenuPage* page = static_cast<const PageBecameCurrentMessage*>(message)->page;
    if (page == nullptr || page->node == nullptr || !page->node->IsOfClass(kDialogPageClass, kNonExact))
        return;
    MenuPage_DialogPage* dialogPage = AsDialogPage(page);
    if (dialogPage == nullptr)
        return;
    const DialogRequest& shown = self->current_;
    dialogPage->SetDialogKey(shown.key, shown.customId);
    dialogPage->SetContents(shown.contents, shown.formatter, shown.formatterContext, shown.defaultButton,
                            shown.user);
}

void ScreenDialog::OnDialogClosed(const Delegate* message, void* context)
{
    auto* self = static_cast<ScreenDialog*>(context);
    const auto* closed = static_cast<const ScreenDialogClosedMessage*>(message);
    // Only its own notices, and each with the request it closed: a confirmation cancelled in
    // the queue answers with its own key and user, not the shown dialog's.
    const DialogRequest* request = self->announcing_;
    if (request == nullptr || closed->kind != kDialogKeyConfirmation)
        return;
    SendFrameworkEvent(EventSourceDialogs,
                       ConfirmationAnsweredNotice(request->user, request->confirmationKey,
                                                  ConfirmationAnswerOf(closed->result), request->buttonSet,
                                                  request->owner));
}

bool IsScreenDialogBusy()
{
    if (g_busyTest != nullptr)
        return g_busyTest() != 0;
    return g_screenDialog != nullptr && g_screenDialog->IsBusy();
}

ScreenDialogBusyTest SetScreenDialogBusyTest(ScreenDialogBusyTest test)
{
    const ScreenDialogBusyTest previous = g_busyTest;
    g_busyTest = test;
    return previous;
}

} // namespace korvex::framework::menu

using korvex::framework::menu::ScreenDialog;
using korvex::framework::menu::ScreenDialogLists;
using korvex::framework::menu::ScreenMessages;

namespace {

CQBehaviourDataTable* ListOf(CQEntityClass* record, uint32_t key, CQWorldNode* context)
{
    CQWorldNode* node = ResolveFrameworkNodeField(record, key, context);
    return node != nullptr ? static_cast<CQBehaviourDataTable*>(node->GetBehaviour(kBehaviourKindDataTable)) : nullptr;
}

} // namespace

ScreenDialogSystem::~ScreenDialogSystem()
{
    DeleteFromFrameworkHeap(dialog_);
    DeleteFromFrameworkHeap(messages_);
}

void ScreenDialogSystem::Initialise(CQSector* mainSector, FrameworkSectorList* sectorList)
{
    FrameworkSystem::Initialise(mainSector, sectorList);
    CQWorldNode* properties =
        mainSector != nullptr
            ? FindNodeInSubtree(mainSector, nullptr, korvex::framework::menu::kScreenDialogPropertiesClass, 0, 1)
            : nullptr;
    CQEntityClass* record = properties != nullptr ? properties->EntityInstance() : nullptr;
    if (record == nullptr)
        bkMessage("ScreenDialogSystem::Initialise: no Framework_ScreenDialog_Properties node below the main sector; "
                  "every dialog request is dropped\n");
    ScreenDialogLists lists;
    lists.dialogs = ListOf(record, korvex::framework::menu::kPropertiesDialogListKey, properties);
    lists.confirmations = ListOf(record, korvex::framework::menu::kPropertiesConfirmationListKey, properties);
    lists.extraDialogs = ListOf(record, korvex::framework::menu::kPropertiesExtraDialogListKey, properties);
    lists.extraConfirmations = ListOf(record, korvex::framework::menu::kPropertiesExtraConfirmationListKey, properties);
    if (dialog_ == nullptr)
        dialog_ = NewInFrameworkHeap<ScreenDialog>(kFrameworkAllocDialogs, lists, Owner(), sectorList);
    if (messages_ == nullptr)
        messages_ = NewInFrameworkHeap<ScreenMessages>(
            kFrameworkAllocDialogs,
            ResolveFrameworkNodeField(record, korvex::framework::menu::kPropertiesMessagesNodeKey, properties));
}

void ScreenDialogSystem::Update()
{
    if (dialog_ != nullptr)
        dialog_->Update();
    if (messages_ != nullptr)
        messages_->Update();
}
