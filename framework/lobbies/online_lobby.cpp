#include "framework/lobbies/online_lobby.h"

#include "engine/designer/entity_class.h"
#include "engine/online/state/online_state.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/lobbies/latency_display.h"
#include "framework/lobbies/lobby_messages.h"
#include "framework/lobbies/local_lobby.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_value_items.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_messages.h"
#include "framework/users/player_overlay.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::menu {

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::framework::overlays::CPlayerOverlay;

constexpr int kLinear = 0;
constexpr float kAtOnce = 0.0f;
constexpr float kShown = 127.0f;
constexpr int32_t kFirstTable = 0;
constexpr int32_t kPads = 4;
constexpr int kChildLimit = 4096;
constexpr uint8_t kHostTransportIndex = 0;

constexpr int32_t kOnlineLobbySources[] = {EventSourceSpare, EventSourcePads, EventSourceDialogs};

BehaviourOverlay* OverlayOf(CQWorldNode* node)
{
    return node != nullptr ? korvex::overlay::NodeOverlay(node) : nullptr;
}

bool IsOfClass(CQWorldNode* node, uint32_t classHash)
{
    BehaviourOverlay* overlay = OverlayOf(node);
    CQEntityClass* record = overlay != nullptr ? overlay->GetEntityInstance(true) : nullptr;
    return record != nullptr && record->IsKindOf(classHash);
}

// The first node below the node (depth first, bounded) whose record is of the class.
CQWorldNode* FindClassBelow(CQWorldNode* node, uint32_t classHash, int* budget)
{
    if (node == nullptr)
        return nullptr;
    CQWorldNode* first = node->FirstChild().Resolve();
    for (CQWorldNode* at = first; at != nullptr && --*budget > 0;) {
        if (IsOfClass(at, classHash))
            return at;
        if (CQWorldNode* deeper = FindClassBelow(at, classHash, budget))
            return deeper;
        at = at->NextSibling().Resolve();
        if (at == first)
            break;
    }
    return nullptr;
}

BehaviourOverlay* WidgetBelow(CQWorldNode* node, uint32_t classHash)
{
    int budget = kChildLimit;
    return OverlayOf(FindClassBelow(node, classHash, &budget));
}

// The node's children (bounded) that hold a state item, in sibling order, up to the count.
template <class Visit>
void ForEachStateItem(CQWorldNode* node, uint32_t limit, Visit visit)
{
    if (node == nullptr)
        return;
    CQWorldNode* first = node->FirstChild().Resolve();
    uint32_t found = 0;
    int budget = kChildLimit;
    for (CQWorldNode* at = first; at != nullptr && found < limit && budget-- > 0;) {
        BehaviourOverlay* overlay = OverlayOf(at);
        if (IsOfClass(at, kStateItemClass) && overlay != nullptr && overlay->IsA(MenuItem_StateItem::GetTypeId())) {
            visit(at, static_cast<MenuItem_StateItem*>(overlay));
            ++found;
        }
        at = at->NextSibling().Resolve();
        if (at == first)
            break;
    }
}

void Fade(BehaviourOverlay* overlay, float alpha, float seconds)
{
    if (overlay != nullptr)
        overlay->AlterToAlpha(alpha, seconds, kLinear, 0);
}

bool Fading(const BehaviourOverlay* overlay)
{
    return overlay != nullptr && overlay->channels.channel[kOverlayAlpha].interpolator != kNoInterpolator;
}

CPlayerOverlay* AsPlayerOverlay(BehaviourOverlay* overlay)
{
    return overlay != nullptr && overlay->IsA(CPlayerOverlay::GetTypeId()) ? static_cast<CPlayerOverlay*>(overlay)
                                                                            : nullptr;
}

uint32_t MaskBit(const OnlineStateBlock* block, int mask, int32_t index)
{
    if (block == nullptr || index < 0 || index >= 32)
        return 0;
    return (block->playerMasks[mask] >> index) & 1u;
}

} // namespace

uint32_t WaitForPlayerClassHash()
{
    static const uint32_t hash = HashName("Framework_OnlineLobby_WaitForPlayer_String");
    return hash;
}

uint32_t HeadsetIconClassHash()
{
    static const uint32_t hash = HashName("Framework_OnlineLobby_Headset_Icon");
    return hash;
}

uint32_t SpeakingIconClassHash()
{
    static const uint32_t hash = HashName("Framework_OnlineLobby_Speaking_Icon");
    return hash;
}

uint32_t PlayerOverlayClassHash()
{
    static const uint32_t hash = HashName("Framework_PlayerOverlay");
    return hash;
}

uint32_t LatencyDisplayClassHash()
{
    return kLatencyDisplayClass;
}

// ---- MenuPage_OnlineLobby ----

MenuPage_OnlineLobby::MenuPage_OnlineLobby(CQWorldNode* owner) : MenuPage_OnlinePage(owner) {}

MenuPage_OnlineLobby::~MenuPage_OnlineLobby()
{
    Unsubscribe();
    DeleteFromFrameworkHeap(lobbyListener_);
    lobbyListener_ = nullptr;
    slots_.Clear();
}

uint32_t MenuPage_OnlineLobby::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_OnlineLobby::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage_OnlinePage::IsA(typeId);
}

void MenuPage_OnlineLobby::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                                CQWorldNode* commonItems, int32_t heapId)
{
    MenuPage_OnlinePage::Init(system, listRunner, source, commonItems, heapId);
    minimum_ = FrameworkFieldOr<uint8_t>(Data(), kOnlineLobbyMinimumReadyKey, 0);
    const Slot empty{nullptr, 0, 0};
    slots_.Clear();
    slots_.Resize(GetFrameworkProjectValues().onlineUserCount, &empty);
    if (lobbyListener_ == nullptr)
        lobbyListener_ = NewInFrameworkHeap<CMessageDispatcher>(allocId, kHandlers, GetFrameworkAllocParams(allocId), 0);
    if (lobbyListener_ == nullptr)
        return;
    lobbyListener_->AddHandler(OnlinePlayerPresenceMessage::TypeId(), &OnPresence, this);
    lobbyListener_->AddHandler(KickUserMessage::TypeId(), &OnKickUser, this);
    lobbyListener_->AddHandler(PadStatesMessage::TypeId(), &OnPadStates, this);
    lobbyListener_->AddHandler(ConfirmationAnsweredNotice::TypeId(), &OnConfirmationAnswered, this);
    Subscribe();
}

void MenuPage_OnlineLobby::Subscribe()
{
    if (lobbyListener_ == nullptr)
        return;
    for (int32_t id : kOnlineLobbySources)
        AddFrameworkEventListener(id, lobbyListener_, 0);
    if (eventSource != nullptr)
        eventSource->AddListener(lobbyListener_, 0);
}

void MenuPage_OnlineLobby::Unsubscribe()
{
    if (lobbyListener_ == nullptr)
        return;
    for (int32_t id : kOnlineLobbySources)
        RemoveFrameworkEventListener(id, lobbyListener_);
    if (eventSource != nullptr)
        eventSource->RemoveListener(lobbyListener_);
}

void MenuPage_OnlineLobby::Shutdown()
{
    Unsubscribe();
    DeleteFromFrameworkHeap(lobbyListener_);
    lobbyListener_ = nullptr;
    MenuPage_OnlinePage::Shutdown();
}

int MenuPage_OnlineLobby::RunList(uint32_t key)
{
    CQActionListEntry* list = FrameworkFieldOr<CQActionListEntry*>(Data(), key, nullptr);
    if (list == nullptr || runner == nullptr)
        return 0;
    const CQFrameworkActionContext context(runner, nullptr, node, this, nullptr);
    return runner->Run(list, context, 0);
}

void MenuPage_OnlineLobby::WithdrawActionLists(CActionListRunner* releaser)
{
    MenuPage_OnlinePage::WithdrawActionLists(releaser);
    if (releaser == nullptr)
        return;
    for (uint32_t key : {kOnlineLobbyHostAcceptKey, kOnlineLobbyGuestAcceptKey, kOnlineLobbyHostReadyKey,
                         kOnlineLobbyGuestReadyKey, kOnlineLobbyHostNotReadyKey, kOnlineLobbyGuestNotReadyKey})
        if (CQActionListEntry* list = FrameworkFieldOr<CQActionListEntry*>(Data(), key, nullptr))
            releaser->Withdraw(list);
    for (uint32_t key : kOnlineLobbyStyleListKeys)
        if (CQActionListEntry* list = FrameworkFieldOr<CQActionListEntry*>(Data(), key, nullptr))
            releaser->Withdraw(list);
}

const OnlineUserRecord* MenuPage_OnlineLobby::PlayerRecord(const CUser* user)
{
    return MenuComponent_LatencyDisplay::ConnectionRecord(user);
}

bool MenuPage_OnlineLobby::IsRemote(const CUser* user)
{
    return user != nullptr && user->type == kUserTypeOnline;
}

uint32_t MenuPage_OnlineLobby::SlotOf(const CUser* user) const
{
    if (user == nullptr)
        return kNoSlot;
    for (uint32_t s = 0; s < slots_.Count(); ++s)
        if (slots_[s].user == user)
            return s;
    return kNoSlot;
}

void MenuPage_OnlineLobby::AddPlayer(CUser* user)
{
    if (user == nullptr)
        return;
    const int32_t index = user->sessionId;
    if (index < 0 || uint32_t(index) >= slots_.Count()) {
        const uint32_t held = SlotOf(user);
        if (held != kNoSlot)
            slots_[held] = Slot{nullptr, 0, 0};
        bkMessage("MenuPage_OnlineLobby: the player of session index %d lies beyond the %u slots; it is ignored\n",
                  int(index), unsigned(slots_.Count()));
        return;
    }
    // A player the layer hands a new index leaves the slot of its old one.
    const uint32_t held = SlotOf(user);
    if (held != kNoSlot && held != uint32_t(index))
        slots_[held] = Slot{nullptr, 0, 0};
    slots_[uint32_t(index)] = Slot{user, 0, 0};
    const OnlineUserRecord* record = PlayerRecord(user);
    if (record != nullptr && record->transportIndex == kHostTransportIndex)
        SendFrameworkEvent(EventSourceUsers, SetUserControllingMessage(user, 1));
    OnUserJoined(user, uint32_t(index));
}

void MenuPage_OnlineLobby::RemovePlayer(CUser* user)
{
    const uint32_t slot = SlotOf(user);
    if (slot == kNoSlot)
        return;
    SendFrameworkEvent(EventSourceUsers, SetUserActiveMessage(user, 0));
    OnUserLeft(user, slot);
    if (slots_[slot].ready != 0) {
        slots_[slot].ready = 0;
        OnReadyChanged(user, slot);
    }
    SendFrameworkEvent(EventSourceUsers, SetUserControllingMessage(user, 0));
    slots_[slot] = Slot{nullptr, 0, 0};
}

void MenuPage_OnlineLobby::AddUsers()
{
    FlowUserHooks& users = GetFlowUserHooks();
    const uint32_t count = users.Count(FlowUserList::kAll);
    for (uint32_t i = 0; i < count; ++i) {
        CUser* user = users.At(FlowUserList::kAll, i);
        if (user != nullptr && user->profile != nullptr && SlotOf(user) == kNoSlot)
            AddPlayer(user);
    }
}

void MenuPage_OnlineLobby::OnUserJoined(CUser*, uint32_t) {}
void MenuPage_OnlineLobby::OnUserLeft(CUser*, uint32_t) {}
void MenuPage_OnlineLobby::OnHeadsetChanged(CUser*, uint32_t, int32_t) {}
void MenuPage_OnlineLobby::OnSpeakingChanged(CUser*, uint32_t, int32_t) {}
void MenuPage_OnlineLobby::OnReadyChanged(CUser*, uint32_t) {}
void MenuPage_OnlineLobby::OnPadLost(CUser*) {}

void MenuPage_OnlineLobby::OnAllReadyChanged(int32_t flag)
{
    const bool host = (lobbyFlags_ & kHosts) != 0;
    if (flag != 0) {
        RunList(host ? kOnlineLobbyHostReadyKey : kOnlineLobbyGuestReadyKey);
        lobbyFlags_ |= kReadyListRan;
    } else {
        RunList(host ? kOnlineLobbyHostNotReadyKey : kOnlineLobbyGuestNotReadyKey);
        lobbyFlags_ &= uint8_t(~kReadyListRan);
    }
}

void MenuPage_OnlineLobby::ConfirmKick(CUser* user)
{
    // The session system hears the index and removes nobody: the online layer has no kick.
    SendFrameworkEvent(EventSourceSpare, KickConfirmedMessage(user != nullptr ? user->sessionId : -1));
}

void MenuPage_OnlineLobby::ResetActionLists()
{
    RunList(kOnlineLobbyHostNotReadyKey);
    RunList(kOnlineLobbyGuestNotReadyKey);
}

void MenuPage_OnlineLobby::HostAccept()
{
    RunList(kOnlineLobbyHostAcceptKey);
}

void MenuPage_OnlineLobby::GuestAccept()
{
    RunList(kOnlineLobbyGuestAcceptKey);
}

void MenuPage_OnlineLobby::ClearSlots()
{
    for (uint32_t s = 0; s < slots_.Count(); ++s) {
        CUser* user = slots_[s].user;
        if (user != nullptr && user->HasFlag(CUser::kFlagActive))
            SendFrameworkEvent(EventSourceUsers, SetUserActiveMessage(user, 0));
        slots_[s] = Slot{nullptr, 0, 0};
    }
    lobbyFlags_ &= uint8_t(~(kAllReady | kReadyListRan));
    ResetActionLists();
}

void MenuPage_OnlineLobby::RequestKick(int32_t slot)
{
    if ((lobbyFlags_ & kHosts) == 0 || slot < 0 || uint32_t(slot) >= slots_.Count())
        return;
    if (!IsRemote(slots_[uint32_t(slot)].user))
        return;
    CUser* asker = slots_.Count() != 0 ? slots_[0].user : nullptr;
    SendFrameworkEvent(EventSourceDialogs,
                       ScreenDialogRequestMessage(asker, kKickDialogKey, nullptr, nullptr, this, 0));
    kickSlot_ = uint32_t(slot);
    lobbyFlags_ |= kKickAsked;
}

int MenuPage_OnlineLobby::HandleInput(CUser* controller, int32_t input, float value)
{
    if (input == kLobbyInputAccept && (lobbyFlags_ & kReadyListRan) != 0) {
        if ((lobbyFlags_ & kHosts) != 0)
            HostAccept();
        else
            GuestAccept();
        return 1;
    }
    if (input == kLobbyInputBack || input == kLobbyInputCancel) {
        const uint32_t slot = SlotOf(controller);
        if (slot != kNoSlot)
            GetOnlineLayerPort().SetPlayerNotReady(int32_t(slot));
    }
    return MenuPage_OnlinePage::HandleInput(controller, input, value);
}

void MenuPage_OnlineLobby::UpdatePlayers()
{
    uint32_t joined = 0;
    uint32_t ready = 0;
    for (uint32_t s = 0; s < slots_.Count(); ++s) {
        CUser* user = slots_[s].user;
        if (user == nullptr)
            continue;
        if (const OnlineUserRecord* record = PlayerRecord(user)) {
            const uint32_t word = record->ready != 0 ? 1u : 0u;
            if (word != slots_[s].ready) {
                slots_[s].ready = word;
                OnReadyChanged(user, s);
            }
        }
        ++joined;
        if (slots_[s].ready != 0)
            ++ready;
    }
    const bool allReady = ready == joined && joined >= minimum_;
    if ((lobbyFlags_ & kAllReady) == 0 && allReady) {
        OnAllReadyChanged(1);
        lobbyFlags_ |= kAllReady;
    } else if ((lobbyFlags_ & kAllReady) != 0 && !allReady) {
        OnAllReadyChanged(0);
        lobbyFlags_ &= uint8_t(~kAllReady);
    }
    const OnlineStateBlock* block = GetOnlineLayerPort().GetStateBlock();
    for (uint32_t s = 0; s < slots_.Count(); ++s) {
        CUser* user = slots_[s].user;
        if (user == nullptr)
            continue;
        const bool bound = user->sessionRecord != nullptr;
        const uint8_t headset = bound && MaskBit(block, kOnlineMaskHeadset, user->sessionId) ? kSlotHeadset : 0;
        const uint8_t speaking = bound && MaskBit(block, kOnlineMaskSpeaking, user->sessionId) ? kSlotSpeaking : 0;
        if ((slots_[s].flags & kSlotHeadset) != headset) {
            slots_[s].flags = uint8_t((slots_[s].flags & ~kSlotHeadset) | headset);
            OnHeadsetChanged(user, s, headset != 0 ? 1 : 0);
        }
        if ((slots_[s].flags & kSlotSpeaking) != speaking) {
            slots_[s].flags = uint8_t((slots_[s].flags & ~kSlotSpeaking) | speaking);
            OnSpeakingChanged(user, s, speaking != 0 ? 1 : 0);
        }
    }
}

void MenuPage_OnlineLobby::OnSectorUpdate()
{
    MenuPage_OnlinePage::OnSectorUpdate();
    if ((state == kStateCurrent || state == kStateSuspended) && IsOnlineSessionActive()) {
        UpdatePlayers();
        UpdateRows();
    }
}

void MenuPage_OnlineLobby::Enter(int flags)
{
    MenuPage_OnlinePage::Enter(flags);
    AddUsers();
    if (GetOnlineLayerPort().IsHost())
        lobbyFlags_ |= kHosts;
    else
        lobbyFlags_ &= uint8_t(~kHosts);
}

void MenuPage_OnlineLobby::Suspend(int keep, int refresh)
{
    MenuPage_OnlinePage::Suspend(keep, refresh);
    if (refresh == 1)
        ClearSlots();
}

void MenuPage_OnlineLobby::OnPresence(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage_OnlineLobby*>(context);
    const auto* presence = static_cast<const OnlinePlayerPresenceMessage*>(message);
    if (presence->flag != 0)
        self->AddPlayer(presence->user);
    else
        self->RemovePlayer(presence->user);
}

void MenuPage_OnlineLobby::OnKickUser(const Delegate* message, void* context)
{
    static_cast<MenuPage_OnlineLobby*>(context)->RequestKick(static_cast<const KickUserMessage*>(message)->lobbySlot);
}

void MenuPage_OnlineLobby::OnPadStates(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage_OnlineLobby*>(context);
    const int32_t* states = static_cast<const PadStatesMessage*>(message)->states;
    if (states == nullptr)
        return;
    for (uint32_t s = 0; s < self->slots_.Count(); ++s) {
        CUser* user = self->slots_[s].user;
        if (user == nullptr || IsRemote(user) || user->index < 0 || user->index >= kPads)
            continue;
        if (states[user->index] == 0)
            self->OnPadLost(user);
    }
}

void MenuPage_OnlineLobby::OnConfirmationAnswered(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage_OnlineLobby*>(context);
    if ((self->lobbyFlags_ & kKickAsked) == 0)
        return;
    const auto* answered = static_cast<const ConfirmationAnsweredNotice*>(message);
    if (answered->answer == 0 && self->kickSlot_ < self->slots_.Count() &&
        self->slots_[self->kickSlot_].user != nullptr)
        self->ConfirmKick(self->slots_[self->kickSlot_].user);
    self->lobbyFlags_ &= uint8_t(~kKickAsked);
}

// ---- MenuPage_OnlineLobby_SimpleUserList ----

MenuPage_OnlineLobby_SimpleUserList::MenuPage_OnlineLobby_SimpleUserList(CQWorldNode* owner)
    : MenuPage_OnlineLobby(owner)
{
}

MenuPage_OnlineLobby_SimpleUserList::~MenuPage_OnlineLobby_SimpleUserList()
{
    rows_.Clear();
}

uint32_t MenuPage_OnlineLobby_SimpleUserList::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_OnlineLobby_SimpleUserList::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage_OnlineLobby::IsA(typeId);
}

void MenuPage_OnlineLobby_SimpleUserList::Init(MenuSystem* system, CActionListRunner* listRunner,
                                               CMessageBroadcaster* source, CQWorldNode* commonItems, int32_t heapId)
{
    MenuPage_OnlineLobby::Init(system, listRunner, source, commonItems, heapId);
    rows_.Clear();
    ForEachStateItem(node, slots_.Count(), [&](CQWorldNode* itemNode, MenuItem_StateItem* item) {
        Row row{item, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
        BehaviourOverlay* latency = WidgetBelow(itemNode, LatencyDisplayClassHash());
        if (latency != nullptr && latency->IsA(MenuComponent_LatencyDisplay::GetTypeId())) {
            row.latency = static_cast<MenuComponent_LatencyDisplay*>(latency);
            row.latency->Init(system, listRunner, source, heapId);
        }
        row.waiting = WidgetBelow(itemNode, WaitForPlayerClassHash());
        row.player = WidgetBelow(itemNode, PlayerOverlayClassHash());
        row.headset = WidgetBelow(itemNode, HeadsetIconClassHash());
        row.speaking = WidgetBelow(itemNode, SpeakingIconClassHash());
        rows_.PushBack(row);
    });
    for (uint32_t r = 0; r < rows_.Count(); ++r) {
        Row& row = rows_[r];
        if (CPlayerOverlay* player = AsPlayerOverlay(row.player))
            player->SetProfile(nullptr, false);
        if (row.item != nullptr)
            row.item->SetState(false, true);
        for (BehaviourOverlay* widget : {row.waiting, row.player, row.headset, row.speaking})
            Fade(widget, 0.0f, kFadeSeconds);
    }
    if (lobbyListener_ != nullptr) {
        lobbyListener_->AddHandler(MenuItemStateChangedMessage::TypeId(), &OnItemState, this);
        lobbyListener_->AddHandler(MenuSelectionChangedMessage::TypeId(), &OnSelection, this);
    }
}

uint32_t MenuPage_OnlineLobby_SimpleUserList::RowOfItem(const MenuItem* item) const
{
    for (uint32_t r = 0; r < rows_.Count(); ++r)
        if (item != nullptr && rows_[r].item == item)
            return r;
    return kNoSlot;
}

void MenuPage_OnlineLobby_SimpleUserList::OnUserJoined(CUser* user, uint32_t slot)
{
    MenuPage_OnlineLobby::OnUserJoined(user, slot);
    if (slot >= rows_.Count())
        return;
    Row& row = rows_[slot];
    row.flags |= kRowRefresh | kRowWaitingShown;
    Fade(row.waiting, 0.0f, kFadeSeconds);
    if (!IsRemote(user) && row.item != nullptr)
        SetHighlightedItem(row.item, user, 0);
    if (row.latency != nullptr)
        row.latency->SetUser(user);
}

void MenuPage_OnlineLobby_SimpleUserList::OnUserLeft(CUser* user, uint32_t slot)
{
    MenuPage_OnlineLobby::OnUserLeft(user, slot);
    if (slot >= rows_.Count())
        return;
    Row& row = rows_[slot];
    Fade(row.speaking, 0.0f, kFadeSeconds);
    Fade(row.headset, 0.0f, kFadeSeconds);
    row.flags = uint8_t((row.flags | kRowRefresh) & ~kRowWaitingShown);
    Fade(row.waiting, 0.0f, kFadeSeconds);
    Fade(row.player, 0.0f, kFadeSeconds);
    if (row.latency != nullptr)
        row.latency->SetUser(nullptr);
}

void MenuPage_OnlineLobby_SimpleUserList::OnHeadsetChanged(CUser* user, uint32_t slot, int32_t flag)
{
    MenuPage_OnlineLobby::OnHeadsetChanged(user, slot, flag);
    if (slot < rows_.Count())
        Fade(rows_[slot].headset, flag != 0 ? kShown : 0.0f, kFadeSeconds);
}

void MenuPage_OnlineLobby_SimpleUserList::OnSpeakingChanged(CUser* user, uint32_t slot, int32_t flag)
{
    MenuPage_OnlineLobby::OnSpeakingChanged(user, slot, flag);
    if (slot < rows_.Count())
        Fade(rows_[slot].speaking, flag != 0 ? kShown : 0.0f, kFadeSeconds);
}

void MenuPage_OnlineLobby_SimpleUserList::OnReadyChanged(CUser* user, uint32_t slot)
{
    MenuPage_OnlineLobby::OnReadyChanged(user, slot);
    if (slot < rows_.Count() && slot < slots_.Count() && rows_[slot].item != nullptr)
        rows_[slot].item->SetState(slots_[slot].ready != 0, false);
}

void MenuPage_OnlineLobby_SimpleUserList::OnPadLost(CUser* user)
{
    MenuPage_OnlineLobby::OnPadLost(user);
    const uint32_t slot = SlotOf(user);
    if (slot < rows_.Count() && rows_[slot].item != nullptr)
        rows_[slot].item->SetState(false, false);
}

void MenuPage_OnlineLobby_SimpleUserList::RefreshRows()
{
    for (uint32_t r = 0; r < rows_.Count() && r < slots_.Count(); ++r) {
        Row& row = rows_[r];
        if ((row.flags & kRowRefresh) == 0)
            continue;
        const bool waitsForText = (row.flags & kRowWaitingShown) == 0;
        if (Fading(row.player) || (waitsForText && Fading(row.waiting)))
            continue;
        CUser* user = slots_[r].user;
        if (user != nullptr) {
            if (CPlayerOverlay* player = AsPlayerOverlay(row.player))
                player->SetProfile(user, false);
            Fade(row.player, kShown, kFadeSeconds);
            if (row.item != nullptr) {
                row.item->SetLockedState(0);
                if (!IsRemote(user))
                    SetHighlightedItem(row.item, user, 0);
            }
        } else {
            Fade(row.waiting, kShown, kFadeSeconds);
            if (CPlayerOverlay* player = AsPlayerOverlay(row.player))
                player->SetProfile(nullptr, false);
            if (row.item != nullptr)
                row.item->SetLockedState(1);
        }
        row.flags &= uint8_t(~(kRowRefresh | kRowWaitingShown));
    }
}


void MenuPage_OnlineLobby_SimpleUserList::Enter(int flags)
{
    MenuPage_OnlineLobby::Enter(flags);
    for (uint32_t r = 0; r < rows_.Count() && r < slots_.Count(); ++r)
        if (slots_[r].user == nullptr)
            Fade(rows_[r].waiting, kShown, kAtOnce);
}

void MenuPage_OnlineLobby_SimpleUserList::OnItemState(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage_OnlineLobby_SimpleUserList*>(context);
    const MenuItem* item = static_cast<const MenuItemStateChangedMessage*>(message)->item;
    const uint32_t r = self->RowOfItem(item);
    if (r == kNoSlot || r >= self->slots_.Count())
        return;
    CUser* user = self->slots_[r].user;
    if (user == nullptr || IsRemote(user))
        return;
    if (self->rows_[r].item->GetState())
        GetOnlineLayerPort().SetPlayerReady(int32_t(r));
    else
        GetOnlineLayerPort().SetPlayerNotReady(int32_t(r));
}

void MenuPage_OnlineLobby_SimpleUserList::OnSelection(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuPage_OnlineLobby_SimpleUserList*>(context);
    const MenuItem* item = static_cast<const MenuSelectionChangedMessage*>(message)->item;
    const uint32_t r = self->RowOfItem(item);
    if (r == kNoSlot || r >= self->slots_.Count() || self->slots_[r].user == nullptr)
        return;
    const uint32_t style = ((self->lobbyFlags_ & kHosts) != 0 ? 2u : 0u) + (IsRemote(self->slots_[r].user) ? 1u : 0u);
    self->RunList(kOnlineLobbyStyleListKeys[style]);
}

// ---- MenuPage_OnlinePostLobby ----

MenuPage_OnlinePostLobby::MenuPage_OnlinePostLobby(CQWorldNode* owner) : MenuPage_OnlinePage(owner) {}

MenuPage_OnlinePostLobby::~MenuPage_OnlinePostLobby()
{
    slots_.Clear();
}

uint32_t MenuPage_OnlinePostLobby::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_OnlinePostLobby::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage_OnlinePage::IsA(typeId);
}

void MenuPage_OnlinePostLobby::Enter(int flags)
{
    MenuPage_OnlinePage::Enter(flags);
    const OnlineStateBlock* block = GetOnlineLayerPort().GetStateBlock();
    int32_t slotCount = block != nullptr ? block->maximumPlayerCount : 0;
    if (slotCount < 0 || slotCount > kOnlineUserRecords)
        slotCount = slotCount < 0 ? 0 : kOnlineUserRecords;
    uint32_t occupied = 0;
    for (int32_t i = 0; i < slotCount; ++i)
        if (GetOnlineLayerPort().GetUserRecord(i, kSecondTable) != nullptr)
            ++occupied;
    SetRowCount(occupied);
    slots_.Clear();
    const uint32_t limit = RowLimit();
    for (int32_t i = 0; i < slotCount; ++i) {
        const OnlineUserRecord* record = GetOnlineLayerPort().GetUserRecord(i, kSecondTable);
        if (record == nullptr)
            continue;
        if (slots_.Count() >= limit) {
            bkMessage("MenuPage_OnlinePostLobby: the player of session index %d finds no row among %u; it is "
                      "ignored\n",
                      int(i), unsigned(limit));
            continue;
        }
        slots_.PushBack(Slot{record, i, 0});
        OnPlayerShown(record, slots_.Count() - 1);
    }
}

void MenuPage_OnlinePostLobby::UpdateVoice()
{
    const OnlineStateBlock* block = GetOnlineLayerPort().GetStateBlock();
    for (uint32_t s = 0; s < slots_.Count(); ++s) {
        Slot& slot = slots_[s];
        const uint8_t headset = MaskBit(block, kOnlineMaskHeadset, slot.sessionIndex) != 0 ? 0x1 : 0;
        const uint8_t speaking = MaskBit(block, kOnlineMaskSpeaking, slot.sessionIndex) != 0 ? 0x2 : 0;
        if ((slot.flags & 0x1) != headset) {
            slot.flags = uint8_t((slot.flags & ~0x1) | headset);
            OnHeadsetChanged(slot.record, s, headset != 0 ? 1 : 0);
        }
        if ((slot.flags & 0x2) != speaking) {
            slot.flags = uint8_t((slot.flags & ~0x2) | speaking);
            OnSpeakingChanged(slot.record, s, speaking != 0 ? 1 : 0);
        }
    }
}

void MenuPage_OnlinePostLobby::OnSectorUpdate()
{
    MenuPage_OnlinePage::OnSectorUpdate();
    if (IsOnlineSessionActive())
        UpdateVoice();
}

void MenuPage_OnlinePostLobby::OnPlayerShown(const OnlineUserRecord*, uint32_t) {}
void MenuPage_OnlinePostLobby::OnHeadsetChanged(const OnlineUserRecord*, uint32_t, int32_t) {}
void MenuPage_OnlinePostLobby::OnSpeakingChanged(const OnlineUserRecord*, uint32_t, int32_t) {}
void MenuPage_OnlinePostLobby::SetRowCount(uint32_t) {}

// ---- MenuPage_OnlinePostLobby_SimpleUserList ----

MenuPage_OnlinePostLobby_SimpleUserList::MenuPage_OnlinePostLobby_SimpleUserList(CQWorldNode* owner)
    : MenuPage_OnlinePostLobby(owner)
{
}

MenuPage_OnlinePostLobby_SimpleUserList::~MenuPage_OnlinePostLobby_SimpleUserList()
{
    rows_.Clear();
}

uint32_t MenuPage_OnlinePostLobby_SimpleUserList::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_OnlinePostLobby_SimpleUserList::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage_OnlinePostLobby::IsA(typeId);
}

void MenuPage_OnlinePostLobby_SimpleUserList::SetRowCount(uint32_t count)
{
    rows_.Clear();
    ForEachStateItem(node, count, [&](CQWorldNode* itemNode, MenuItem_StateItem* item) {
        Row row{item, nullptr, nullptr, nullptr, nullptr, 0.0f};
        BehaviourOverlay* name = WidgetBelow(itemNode, GamerNameClassHash());
        if (name != nullptr && name->AcceptsKind(korvex::overlay::kOverlayKindString))
            row.name = static_cast<BehaviourStringOverlay*>(name);
        row.picture = WidgetBelow(itemNode, GamerPicClassHash());
        row.headset = WidgetBelow(itemNode, HeadsetIconClassHash());
        row.speaking = WidgetBelow(itemNode, SpeakingIconClassHash());
        for (BehaviourOverlay* widget : {static_cast<BehaviourOverlay*>(row.name), row.picture, row.headset,
                                         row.speaking})
            Fade(widget, 0.0f, kAtOnce);
        rows_.PushBack(row);
    });
    itemCount_ = rows_.Count();
}

void MenuPage_OnlinePostLobby_SimpleUserList::OnPlayerShown(const OnlineUserRecord* record, uint32_t slot)
{
    if (slot >= rows_.Count() || record == nullptr)
        return;
    Row& row = rows_[slot];
    if (row.name != nullptr) {
        // The record's name, bounded by its own length and terminated.
        char16_t name[kOnlineNameLength + 1];
        uint32_t n = 0;
        for (; n < uint32_t(kOnlineNameLength) && record->wideName[n] != 0; ++n)
            name[n] = char16_t(record->wideName[n]);
        name[n] = 0;
        row.name->SetText(name);
        Fade(row.name, kShown, kFadeSeconds);
    }
    if (CPlayerOverlay* player = AsPlayerOverlay(row.picture))
        player->SetProfile(nullptr, false);
}

void MenuPage_OnlinePostLobby_SimpleUserList::OnHeadsetChanged(const OnlineUserRecord*, uint32_t slot, int32_t flag)
{
    if (slot < rows_.Count())
        Fade(rows_[slot].headset, flag != 0 ? kShown : 0.0f, kFadeSeconds);
}

void MenuPage_OnlinePostLobby_SimpleUserList::OnSpeakingChanged(const OnlineUserRecord*, uint32_t slot, int32_t flag)
{
    if (slot < rows_.Count())
        Fade(rows_[slot].speaking, flag != 0 ? kShown : 0.0f, kFadeSeconds);
}

void MenuPage_OnlinePostLobby_SimpleUserList::Exit(int flags)
{
    MenuPage_OnlinePostLobby::Exit(flags);
    SendFrameworkEvent(EventSourceSignIn, LeaderboardRequestNotice());
}

} // namespace korvex::framework::menu
