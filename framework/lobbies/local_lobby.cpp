#include "framework/lobbies/local_lobby.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/lobbies/lobby_messages.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_request_queue.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_value_items.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/online/online_messages.h"
#include "framework/users/game_save_system.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::menu {

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

constexpr int32_t kSignInPadNone = -1;
constexpr int32_t kPads = 4;
constexpr int32_t kLeavingNo = 0;
constexpr int32_t kLeavingYes = 1;
constexpr int32_t kLoadWordLobby = 1;
constexpr int32_t kInGameStage = 2;
constexpr int kLinear = 0;
constexpr float kAtOnce = 0.0f;
constexpr float kShown = 127.0f;
// A damaged tree never holds a walk over children longer than this.
constexpr int kChildLimit = 4096;

constexpr int32_t kLobbySources[] = {EventSourcePads, EventSourceSignIn, EventSourceDialogs, EventSourceMenuPages,
                                     EventSourceFlow};

bool IsLead(const CUser* user)
{
    return user != nullptr && user->HasFlag(CUser::kFlagControlling);
}

CQEntityClass* NodeRecord(CQWorldNode* node)
{
    BehaviourOverlay* overlay = node != nullptr ? korvex::overlay::NodeOverlay(node) : nullptr;
    return overlay != nullptr ? overlay->GetEntityInstance(true) : nullptr;
}

bool NodeIsOf(CQWorldNode* node, uint32_t classHash)
{
    CQEntityClass* record = NodeRecord(node);
    return record != nullptr && record->IsKindOf(classHash);
}

// Visits the node's children in sibling order until the visitor answers false.
template <class Visit>
void ForEachChild(CQWorldNode* node, Visit visit)
{
    if (node == nullptr)
        return;
    CQWorldNode* first = node->FirstChild().Resolve();
    int budget = kChildLimit;
    for (CQWorldNode* at = first; at != nullptr && budget-- > 0;) {
        if (!visit(at))
            return;
        at = at->NextSibling().Resolve();
        if (at == first)
            return;
    }
}

// The first node below (depth first) whose record is of the class.
CQWorldNode* FindBelow(CQWorldNode* node, uint32_t classHash, int* budget)
{
    CQWorldNode* found = nullptr;
    ForEachChild(node, [&](CQWorldNode* child) {
        if (--*budget <= 0)
            return false;
        if (NodeIsOf(child, classHash)) {
            found = child;
            return false;
        }
        found = FindBelow(child, classHash, budget);
        return found == nullptr;
    });
    return found;
}

CQWorldNode* FindBelow(CQWorldNode* node, uint32_t classHash)
{
    int budget = kChildLimit;
    return FindBelow(node, classHash, &budget);
}

} // namespace

uint32_t GamerNameClassHash()
{
    static const uint32_t hash = HashName("Framework_OnlineLobby_GamerName_String");
    return hash;
}

uint32_t GamerPicClassHash()
{
    static const uint32_t hash = HashName("Framework_OnlineLobby_GamerPic_Icon");
    return hash;
}

// ---- MenuPage_LocalLobby ----

MenuPage_LocalLobby::MenuPage_LocalLobby(CQWorldNode* owner) : MenuPage(owner)
{
    slotCount_ = GetFrameworkProjectValues().localLobbyFullCount;
    if (slotCount_ == LocalUserCount() && (GetFrameworkProjectFlags() & kProjectFlagFullLobbyNotMarked) == 0)
        lobbyFlags_ |= kFollowsPads;
}

MenuPage_LocalLobby::~MenuPage_LocalLobby()
{
    Unsubscribe();
    DeleteFromFrameworkHeap(lobbyListener_);
    lobbyListener_ = nullptr;
    slots_.Clear();
    lobbyFlags_ = 0;
}

uint32_t MenuPage_LocalLobby::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_LocalLobby::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

uint32_t MenuPage_LocalLobby::LocalUserCount() const
{
    return GetFlowUserHooks().Count(FlowUserList::kLocal);
}

CUser* MenuPage_LocalLobby::LocalUser(uint32_t index) const
{
    return GetFlowUserHooks().At(FlowUserList::kLocal, index);
}

bool MenuPage_LocalLobby::SignedIn(const CUser* user)
{
    return user != nullptr && user->profile != nullptr && user->profile->IsSignedIn();
}

void MenuPage_LocalLobby::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                               CQWorldNode* commonItems, int32_t heapId)
{
    MenuPage::Init(system, listRunner, source, commonItems, heapId);
    const Slot empty{nullptr, 0};
    slots_.Clear();
    slots_.Resize(slotCount_, &empty);
    if (lobbyListener_ == nullptr)
        lobbyListener_ = NewInFrameworkHeap<CMessageDispatcher>(allocId, kHandlers, GetFrameworkAllocParams(allocId), 0);
    if (lobbyListener_ == nullptr)
        return;
    lobbyListener_->AddHandler(PageBecameCurrentMessage::TypeId(), &OnPageBecameCurrent, this);
    lobbyListener_->AddHandler(ConfirmationAnsweredNotice::TypeId(), &OnConfirmationAnswered, this);
    lobbyListener_->AddHandler(GameStartingNotice::TypeId(), &OnGameStarting, this);
    lobbyListener_->AddHandler(PadStatesMessage::TypeId(), &OnPadStates, this);
    lobbyListener_->AddHandler(ProfilesChangedMessage::TypeId(), &OnProfilesChanged, this);
    lobbyListener_->AddHandler(OnlineUserEvent1Message::TypeId(), &OnOnlineUserEvent, this);
    lobbyListener_->AddHandler(FrameworkStageMessage::TypeId(), &OnStage, this);
    Subscribe();
}

void MenuPage_LocalLobby::Subscribe()
{
    if (lobbyListener_ == nullptr)
        return;
    for (int32_t id : kLobbySources)
        AddFrameworkEventListener(id, lobbyListener_, 0);
    if (eventSource != nullptr)
        eventSource->AddListener(lobbyListener_, 0);
}

void MenuPage_LocalLobby::Unsubscribe()
{
    if (lobbyListener_ == nullptr)
        return;
    for (int32_t id : kLobbySources)
        RemoveFrameworkEventListener(id, lobbyListener_);
    if (eventSource != nullptr)
        eventSource->RemoveListener(lobbyListener_);
}

void MenuPage_LocalLobby::Shutdown()
{
    Unsubscribe();
    DeleteFromFrameworkHeap(lobbyListener_);
    lobbyListener_ = nullptr;
    MenuPage::Shutdown();
}

int MenuPage_LocalLobby::RunList(uint32_t key)
{
    CQActionListEntry* list = FrameworkFieldOr<CQActionListEntry*>(Data(), key, nullptr);
    if (list == nullptr || runner == nullptr)
        return 0;
    const CQFrameworkActionContext context(runner, nullptr, node, this, nullptr);
    return runner->Run(list, context, 0);
}

void MenuPage_LocalLobby::WithdrawActionLists(CActionListRunner* releaser)
{
    MenuPage::WithdrawActionLists(releaser);
    if (releaser == nullptr)
        return;
    for (uint32_t key : {kLocalLobbyStartListKey, kLocalLobbyBackListKey, kLocalLobbyReadyListKey,
                         kLocalLobbyNotReadyListKey})
        if (CQActionListEntry* list = FrameworkFieldOr<CQActionListEntry*>(Data(), key, nullptr))
            releaser->Withdraw(list);
}

uint32_t MenuPage_LocalLobby::SlotOf(const CUser* user) const
{
    if (user == nullptr)
        return kNoSlot;
    for (uint32_t s = 0; s < slots_.Count(); ++s)
        if (slots_[s].user == user)
            return s;
    return kNoSlot;
}

uint32_t MenuPage_LocalLobby::FindSlot(CUser* user) const
{
    if (user == nullptr)
        return kNoSlot;
    if ((lobbyFlags_ & kFollowsPads) != 0) {
        // A user the manager numbered outside the slots has none.
        return user->index >= 0 && uint32_t(user->index) < slots_.Count() ? uint32_t(user->index) : kNoSlot;
    }
    const uint32_t held = SlotOf(user);
    if (held != kNoSlot)
        return held;
    for (uint32_t s = 0; s < slots_.Count(); ++s)
        if (slots_[s].user == nullptr)
            return s;
    return kNoSlot;
}

void MenuPage_LocalLobby::Join(CUser* user)
{
    const uint32_t slot = FindSlot(user);
    if (slot == kNoSlot)
        return;
    slots_[slot] = Slot{user, 0};
    SendFrameworkEvent(EventSourceUsers, SetUserActiveMessage(user, 1));
    OnUserJoined(user, slot);
}

void MenuPage_LocalLobby::Leave(CUser* user)
{
    const uint32_t slot = SlotOf(user);
    if (slot == kNoSlot)
        return;
    OnUserLeft(user, slot);
    if (slots_[slot].ready != 0) {
        slots_[slot].ready = 0;
        OnReadyChanged(user, slot);
    }
    if ((lobbyFlags_ & kKeepUsers) == 0)
        SendFrameworkEvent(EventSourceUsers, SetUserActiveMessage(user, 0));
    slots_[slot] = Slot{nullptr, 0};
}

void MenuPage_LocalLobby::OnUserJoined(CUser* user, uint32_t)
{
    SendFrameworkEvent(EventSourceMainMenus, LoadGameRequest(user, kLoadWordLobby, kLeavingNo));
}

void MenuPage_LocalLobby::OnUserLeft(CUser* user, uint32_t)
{
    if (!IsLead(user))
        SendFrameworkEvent(EventSourceMainMenus, LoadGameRequest(user, kLoadWordLobby, kLeavingYes));
}

void MenuPage_LocalLobby::OnReadyChanged(CUser*, uint32_t) {}

void MenuPage_LocalLobby::OnAllReadyChanged(int32_t flag)
{
    if (flag != 0) {
        RunList(kLocalLobbyReadyListKey);
        lobbyFlags_ |= kReadyListRan;
    } else {
        RunList(kLocalLobbyNotReadyListKey);
        lobbyFlags_ &= uint8_t(~kReadyListRan);
    }
}

void MenuPage_LocalLobby::OnUserChanged(CUser* user, uint32_t slot)
{
    if (slot < slots_.Count() && slots_[slot].ready != 0) {
        slots_[slot].ready = 0;
        OnReadyChanged(user, slot);
    }
    const bool bound = user != nullptr && user->profile != nullptr && user->profile->SignInState() != 0;
    SendFrameworkEvent(EventSourceMainMenus, LoadGameRequest(user, kLoadWordLobby, bound ? kLeavingNo : kLeavingYes));
}

void MenuPage_LocalLobby::OnUserUpdated(CUser*, uint32_t) {}

void MenuPage_LocalLobby::Start()
{
    RunList(kLocalLobbyStartListKey);
    lobbyFlags_ |= kStarting | kStartBusy | kKeepUsers;
}

void MenuPage_LocalLobby::Back()
{
    RunList(kLocalLobbyBackListKey);
}

bool MenuPage_LocalLobby::ToggleReady(CUser* user)
{
    const uint32_t slot = SlotOf(user);
    if (slot == kNoSlot)
        return false;
    slots_[slot].ready = slots_[slot].ready != 0 ? 0 : 1;
    OnReadyChanged(user, slot);
    return true;
}

void MenuPage_LocalLobby::RequestSignIn(CUser* user)
{
    requestedUser_ = user;
    signInUser_ = user;
    request_.results[0] = (lobbyFlags_ & kFollowsPads) != 0 ? kModeFollowsPads : 0;
    request_.results[1] = 0;
    request_.controllerSlot = &signInUser_;
    request_.answer = nullptr;
    lobbyFlags_ |= kSignInPending;
    SendFrameworkEvent(EventSourceSignIn, UserRequestMessage(0, &request_, kSignInPadNone));
}

int MenuPage_LocalLobby::HandleInput(CUser* controller, int32_t input, float value)
{
    if ((lobbyFlags_ & kSignInPending) != 0 || MenuPage::HandleInput(controller, input, value) != 0)
        return 1;
    if ((lobbyFlags_ & kStartBusy) != 0)
        return 1;
    if (controller == nullptr)
        return 0;
    if (input == kLobbyInputAccept && (lobbyFlags_ & kReadyListRan) != 0) {
        if (IsLead(controller))
            Start();
        else
            Back();
        return 1;
    }
    if (input == kLobbyInputBack || input == kLobbyInputCancel) {
        const bool lead = IsLead(controller);
        if (!lead)
            Leave(controller);
        return lead ? 0 : 1;
    }
    if (input == kLobbyInputJoin) {
        const uint32_t slot = FindSlot(controller);
        if (slot == kNoSlot)
            return 0;
        if (slots_[slot].user == nullptr) {
            if ((GetFrameworkProjectFlags() & kProjectFlagSignedInUsersOnly) != 0 && !SignedIn(controller))
                RequestSignIn(controller);
            else
                Join(controller);
        }
        return 1;
    }
    return 0;
}

void MenuPage_LocalLobby::UpdateReadiness()
{
    uint32_t joined = 0;
    uint32_t ready = 0;
    for (uint32_t s = 0; s < slots_.Count(); ++s) {
        if (slots_[s].user == nullptr)
            continue;
        ++joined;
        if (slots_[s].ready != 0)
            ++ready;
    }
    const uint32_t minimum = FrameworkFieldOr<uint8_t>(Data(), kLobbyMinimumReadyKey, 0);
    const bool allReady = ready == joined && joined >= minimum;
    if ((lobbyFlags_ & kAllReady) == 0 && allReady) {
        OnAllReadyChanged(1);
        lobbyFlags_ |= kAllReady;
    } else if ((lobbyFlags_ & kAllReady) != 0 && !allReady) {
        OnAllReadyChanged(0);
        lobbyFlags_ &= uint8_t(~kAllReady);
    }
}

void MenuPage_LocalLobby::OnSectorUpdate()
{
    MenuPage::OnSectorUpdate();
    if ((lobbyFlags_ & kSignInPending) != 0 && request_.answer != nullptr) {
        lobbyFlags_ &= uint8_t(~kSignInPending);
        if ((lobbyFlags_ & kFollowsPads) != 0) {
            const uint32_t count = LocalUserCount();
            for (uint32_t i = 0; i < count; ++i) {
                CUser* user = LocalUser(i);
                if (user != nullptr && SignedIn(user) && SlotOf(user) == kNoSlot)
                    Join(user);
            }
        }
    }
    UpdateReadiness();
}

void MenuPage_LocalLobby::Enter(int flags)
{
    MenuPage::Enter(flags);
    lobbyFlags_ &= uint8_t(~(kStarting | kStartBusy));
}

void MenuPage_LocalLobby::Exit(int flags)
{
    MenuPage::Exit(flags);
    lobbyFlags_ &= uint8_t(~(kStarting | kStartBusy));
}

void MenuPage_LocalLobby::Suspend(int keep, int refresh)
{
    MenuPage::Suspend(keep, refresh);
    if (refresh == 1) {
        for (uint32_t s = 0; s < slots_.Count(); ++s)
            if (slots_[s].user != nullptr)
                Leave(slots_[s].user);
        lobbyFlags_ &= uint8_t(~(kAllReady | kReadyListRan));
    }
    if ((lobbyFlags_ & kGameStarting) == 0) {
        const uint32_t count = LocalUserCount();
        for (uint32_t i = 0; i < count; ++i) {
            CUser* user = LocalUser(i);
            if (user == nullptr)
                continue;
            SendFrameworkEvent(EventSourceUsers, SetUserControllingMessage(user, 0));
            if (user->HasFlag(CUser::kFlagEngaged))
                SendFrameworkEvent(EventSourceUsers, SetUserActiveMessage(user, 0));
        }
    }
    lobbyFlags_ &= uint8_t(~kKeepUsers);
}

void MenuPage_LocalLobby::OnPageBecameCurrent(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage_LocalLobby*>(context);
    const auto* current = static_cast<const PageBecameCurrentMessage*>(message);
    if (current->page != self)
        return;
    const uint32_t count = self->LocalUserCount();
    for (uint32_t i = 0; i < count; ++i)
        if (IsLead(self->LocalUser(i)))
            return;
    CUser* user = current->controller;
    if (user == nullptr)
        return;
    SendFrameworkEvent(EventSourceUsers, SetUserControllingMessage(user, 1));
    self->Join(user);
}

void MenuPage_LocalLobby::OnConfirmationAnswered(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage_LocalLobby*>(context);
    const auto* answered = static_cast<const ConfirmationAnsweredNotice*>(message);
    if ((self->lobbyFlags_ & kStarting) == 0 || answered->answer == 0)
        return;
    for (int32_t key : kLobbyAbandonKeys)
        if (answered->key == key) {
            self->lobbyFlags_ &= uint8_t(~(kStarting | kStartBusy | kKeepUsers));
            return;
        }
}

void MenuPage_LocalLobby::OnGameStarting(const Delegate*, void* context)
{
    static_cast<MenuPage_LocalLobby*>(context)->lobbyFlags_ |= kGameStarting;
}

void MenuPage_LocalLobby::OnStage(const Delegate* message, void* context)
{
    if (static_cast<const FrameworkStageMessage*>(message)->stage == kInGameStage)
        static_cast<MenuPage_LocalLobby*>(context)->lobbyFlags_ &= uint8_t(~kGameStarting);
}

void MenuPage_LocalLobby::OnPadStates(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage_LocalLobby*>(context);
    const int32_t* states = static_cast<const PadStatesMessage*>(message)->states;
    if (states == nullptr)
        return;
    for (uint32_t s = 0; s < self->slots_.Count(); ++s) {
        CUser* user = self->slots_[s].user;
        if (user == nullptr || user->index < 0 || user->index >= kPads || states[user->index] != 0)
            continue;
        if (self->slots_[s].ready != 0) {
            self->slots_[s].ready = 0;
            self->OnReadyChanged(user, s);
        }
    }
}

void MenuPage_LocalLobby::OnProfilesChanged(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage_LocalLobby*>(context);
    const auto* changed = static_cast<const ProfilesChangedMessage*>(message);
    if (changed->entries == nullptr)
        return;
    const bool signInOnly = (GetFrameworkProjectFlags() & kProjectFlagSignedInUsersOnly) != 0;
    for (uint32_t e = 0; e < changed->count; ++e) {
        CUser* user = changed->entries[e].user;
        if (user == nullptr || user->profile == nullptr)
            continue;
        bool held = false;
        for (uint32_t s = 0; s < self->slots_.Count(); ++s) {
            if (self->slots_[s].user != user)
                continue;
            held = true;
            if (signInOnly && !SignedIn(user))
                self->Leave(user);
            else
                self->OnUserChanged(user, s);
        }
        if (!held && (self->lobbyFlags_ & kSignInPending) != 0 && SignedIn(user))
            self->Join(user);
    }
}

void MenuPage_LocalLobby::OnOnlineUserEvent(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage_LocalLobby*>(context);
    CUser* user = static_cast<const OnlineUserEvent1Message*>(message)->user;
    const uint32_t slot = self->SlotOf(user);
    if (slot != kNoSlot)
        self->OnUserUpdated(user, slot);
}

// ---- MenuPage_LocalLobby_SimpleUserList ----

MenuPage_LocalLobby_SimpleUserList::MenuPage_LocalLobby_SimpleUserList(CQWorldNode* owner)
    : MenuPage_LocalLobby(owner)
{
}

MenuPage_LocalLobby_SimpleUserList::~MenuPage_LocalLobby_SimpleUserList()
{
    DeleteFromFrameworkHeap(requests_);
    requests_ = nullptr;
}

uint32_t MenuPage_LocalLobby_SimpleUserList::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_LocalLobby_SimpleUserList::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage_LocalLobby::IsA(typeId);
}

void MenuPage_LocalLobby_SimpleUserList::Init(MenuSystem* system, CActionListRunner* listRunner,
                                              CMessageBroadcaster* source, CQWorldNode* commonItems, int32_t heapId)
{
    MenuPage_LocalLobby::Init(system, listRunner, source, commonItems, heapId);
    if (requests_ == nullptr)
        requests_ = NewInFrameworkHeap<MenuRequestQueue>(allocId, allocId, kQueueRequests, kQueueRequests,
                                                         kQueueRequests);
    rows_.Clear();
    CQEntityClass* data = Data();
    CQWorldNode* itemsNode = ResolveFrameworkNodeField(data, kLocalLobbySlotNodeKey, node);
    ForEachChild(itemsNode, [&](CQWorldNode* child) {
        if (rows_.Count() >= slotCount_)
            return false;
        if (!NodeIsOf(child, kStateItemClass))
            return true;
        BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(child);
        MenuItem_StateItem* item = overlay != nullptr && overlay->IsA(MenuItem_StateItem::GetTypeId())
                                       ? static_cast<MenuItem_StateItem*>(overlay)
                                       : nullptr;
        Row row{item, nullptr, nullptr, nullptr};
        if (CQWorldNode* name = FindBelow(child, GamerNameClassHash())) {
            BehaviourOverlay* text = korvex::overlay::NodeOverlay(name);
            if (text != nullptr && text->AcceptsKind(korvex::overlay::kOverlayKindString))
                row.name = static_cast<BehaviourStringOverlay*>(text);
        }
        if (CQWorldNode* pic = FindBelow(child, GamerPicClassHash())) {
            BehaviourOverlay* picture = korvex::overlay::NodeOverlay(pic);
            if (picture != nullptr && picture->AcceptsKind(korvex::overlay::kOverlayKindTexture))
                row.picture = static_cast<BehaviourTextureOverlay*>(picture);
        }
        rows_.PushBack(row);
        return true;
    });
    uint32_t marker = 0;
    ForEachChild(ResolveFrameworkNodeField(data, kLocalLobbyMarkerNodeKey, node), [&](CQWorldNode* child) {
        if (marker >= rows_.Count())
            return false;
        rows_[marker++].marker = korvex::overlay::NodeOverlay(child);
        return true;
    });
    for (uint32_t r = 0; r < rows_.Count(); ++r) {
        ShowEmpty(r, true);
        if (rows_[r].name != nullptr)
            rows_[r].name->AlterToAlpha(0.0f, kAtOnce, kLinear, 0);
    }
}

void MenuPage_LocalLobby_SimpleUserList::Shutdown()
{
    if (requests_ != nullptr)
        requests_->Clear();
    MenuPage_LocalLobby::Shutdown();
}

void MenuPage_LocalLobby_SimpleUserList::ShowEmpty(uint32_t slot, bool atOnce)
{
    if (slot >= rows_.Count() || rows_[slot].name == nullptr || requests_ == nullptr)
        return;
    const AssetAttributeValue text =
        FrameworkFieldOr<AssetAttributeValue>(Data(), kLocalLobbyEmptyTextKey, AssetAttributeValue{0, 0});
    // Without its table the row shows nothing rather than a stale name.
    CQResource* table = GetMenuUserHooks().StringTable(text.assetHash);
    requests_->QueueText(rows_[slot].name, table, text.attributeHash, atOnce ? kAtOnce : kPictureFadeSeconds,
                         kLinear, 1, uint8_t(kShown));
}

void MenuPage_LocalLobby_SimpleUserList::ShowUser(uint32_t slot, CUser* user)
{
    if (slot >= rows_.Count())
        return;
    Row& row = rows_[slot];
    const UserProfile* profile = user != nullptr ? user->profile : nullptr;
    if (row.name != nullptr) {
        const char16_t* name = profile == nullptr ? u"" : IsLead(user) ? profile->GetShortName() : profile->GetName(0);
        if (requests_ != nullptr)
            requests_->QueueLiteralText(row.name, name, kAtOnce, kLinear, 1, uint8_t(kShown));
        else
            row.name->SetText(name);
    }
    if (row.picture != nullptr) {
        bdTexture* picture = profile != nullptr ? profile->GetPicture(UserProfile::kPictureOrdinary) : nullptr;
        if (picture != nullptr) {
            row.picture->SetDisplayTexture(picture);
            row.picture->AlterToAlpha(kShown, kPictureFadeSeconds, kLinear, 0);
        } else {
            row.picture->AlterToAlpha(0.0f, kPictureFadeSeconds, kLinear, 0);
        }
    }
}

void MenuPage_LocalLobby_SimpleUserList::OnUserJoined(CUser* user, uint32_t slot)
{
    MenuPage_LocalLobby::OnUserJoined(user, slot);
    ShowUser(slot, user);
}

void MenuPage_LocalLobby_SimpleUserList::OnUserChanged(CUser* user, uint32_t slot)
{
    MenuPage_LocalLobby::OnUserChanged(user, slot);
    ShowUser(slot, user);
}

void MenuPage_LocalLobby_SimpleUserList::OnUserUpdated(CUser* user, uint32_t slot)
{
    MenuPage_LocalLobby::OnUserUpdated(user, slot);
    ShowUser(slot, user);
}

void MenuPage_LocalLobby_SimpleUserList::OnUserLeft(CUser* user, uint32_t slot)
{
    MenuPage_LocalLobby::OnUserLeft(user, slot);
    ShowEmpty(slot, false);
    if (slot < rows_.Count() && rows_[slot].name != nullptr)
        rows_[slot].name->AlterToAlpha(0.0f, kPictureFadeSeconds, kLinear, 0);
    if (slot < rows_.Count() && rows_[slot].picture != nullptr)
        rows_[slot].picture->AlterToAlpha(0.0f, kPictureFadeSeconds, kLinear, 0);
}

void MenuPage_LocalLobby_SimpleUserList::OnReadyChanged(CUser* user, uint32_t slot)
{
    MenuPage_LocalLobby::OnReadyChanged(user, slot);
    if (slot < rows_.Count() && slot < slots_.Count()) {
        if (rows_[slot].item != nullptr)
            rows_[slot].item->SetState(slots_[slot].ready != 0, false);
        if (rows_[slot].marker != nullptr)
            rows_[slot].marker->AlterToAlpha(slots_[slot].ready != 0 ? kShown : 0.0f, kPictureFadeSeconds, kLinear, 0);
    }
}

int MenuPage_LocalLobby_SimpleUserList::HandleInput(CUser* controller, int32_t input, float value)
{
    if (input == kLobbyInputJoin && (lobbyFlags_ & (kSignInPending | kStartBusy)) == 0 && SlotOf(controller) != kNoSlot)
        return ToggleReady(controller) ? 1 : 0;
    return MenuPage_LocalLobby::HandleInput(controller, input, value);
}

void MenuPage_LocalLobby_SimpleUserList::Enter(int flags)
{
    MenuPage_LocalLobby::Enter(flags);
    if ((flags & 2) == 0)
        return;
    for (uint32_t s = 0; s < rows_.Count() && s < slots_.Count(); ++s) {
        CUser* user = slots_[s].user;
        if (user == nullptr || !user->HasFlag(CUser::kFlagControlling))
            ShowEmpty(s, true);
    }
}

void MenuPage_LocalLobby_SimpleUserList::Exit(int flags)
{
    MenuPage_LocalLobby::Exit(flags);
    if (requests_ != nullptr)
        requests_->Clear();
}

void MenuPage_LocalLobby_SimpleUserList::OnSectorUpdate()
{
    MenuPage_LocalLobby::OnSectorUpdate();
    if (requests_ != nullptr)
        requests_->Process();
}

} // namespace korvex::framework::menu
