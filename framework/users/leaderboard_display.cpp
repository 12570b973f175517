#include "framework/users/leaderboard_display.h"

#include "engine/designer/entity_class.h"
#include "engine/online/state/online_state.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/behaviour_entity_class.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_request_queue.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/modes/framework_strings.h"
#include "framework/modes/mode_systems.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

uint8_t& LeaderboardEntryCount()
{
    static uint8_t count = 10;
    return count;
}

namespace korvex::framework::menu {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

namespace {

constexpr int kLinear = 0;
constexpr float kAtOnce = 0.0f;
constexpr float kShown = 127.0f;
constexpr int32_t kInputVertical = 2;
constexpr int32_t kInputHorizontal = 3;
constexpr int32_t kInputFilter = 4;
constexpr int32_t kInputProfile = 6;
constexpr int32_t kInputPageBack = 10;
constexpr int32_t kInputPageForward = 11;
constexpr uint32_t kListenerHandlers = 2;

uint32_t OnlineStringsHash()
{
    static const uint32_t hash = HashName("OnlineStrings");
    return hash;
}

BehaviourStringOverlay* AsString(BehaviourOverlay* overlay)
{
    return overlay != nullptr && overlay->GetOverlayKind() == korvex::overlay::kOverlayKindString
               ? static_cast<BehaviourStringOverlay*>(overlay)
               : nullptr;
}

BehaviourOverlay* OverlayOfField(CQEntityClass* record, uint32_t key, CQWorldNode* context)
{
    CQWorldNode* node = ResolveFrameworkNodeField(record, key, context);
    return node != nullptr ? korvex::overlay::NodeOverlay(node) : nullptr;
}

// Each direct child of the node, in ring order (a damaged ring stops after 4096 nodes).
template <class Visit>
void ForEachChild(CQWorldNode* node, Visit visit)
{
    CQWorldNode* first = node != nullptr ? node->FirstChild().Resolve() : nullptr;
    CQWorldNode* at = first;
    for (int guard = 0; at != nullptr && guard < 4096; ++guard) {
        CQWorldNode* next = at->NextSibling().Resolve();
        visit(at);
        if (next == nullptr || next->Handle() == first->Handle())
            break;
        at = next;
    }
}

// The first overlay of the kind below the node (not the node), depth first; null when none.
BehaviourOverlay* FirstOverlayBelow(CQWorldNode* node, int kind, int depth = 0)
{
    BehaviourOverlay* found = nullptr;
    if (depth > 64)
        return nullptr;
    ForEachChild(node, [&found, kind, depth](CQWorldNode* child) {
        if (found != nullptr)
            return;
        BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(child);
        if (overlay != nullptr && overlay->GetOverlayKind() == kind)
            found = overlay;
        else
            found = FirstOverlayBelow(child, kind, depth + 1);
    });
    return found;
}

bool FadedOut(const BehaviourOverlay* overlay)
{
    return overlay == nullptr || (!IsOverlayFading(overlay) && overlay->channels.channel[kOverlayAlpha].value <= 0.0f);
}

void Fade(BehaviourOverlay* overlay, float alpha, float seconds)
{
    if (overlay != nullptr)
        overlay->AlterToAlpha(alpha, seconds, kLinear, 0);
}

CUser* FirstSignedInLocalUser()
{
    UserList* users = UserManager::GetLocalUsers(static_cast<UserSystem*>(GetFrameworkSystem(kSystemUser)));
    for (uint32_t i = 0; users != nullptr && i < users->Count(); ++i) {
        CUser* user = (*users)[i];
        if (GetMenuUserHooks().IsSignedIn(user))
            return user;
    }
    return nullptr;
}

} // namespace

// ---- The cursor ----

int32_t LeaderboardCursor::PageRows() const
{
    return record_ != nullptr ? std::clamp(record_->pageRows, 0, kOnlineResultMaxRows) : 0;
}

void LeaderboardCursor::SetRow(int first, int onUser)
{
    const int32_t rows = PageRows();
    row_ = first == 1 || rows < 1 ? 1 : rows;
    if (onUser == 0 || record_ == nullptr || record_->secondState != 1)
        return;
    const int32_t place = record_->userPlace;
    // The user's row counts only when it lies on the rows that were fetched.
    if (place >= 0 && place < record_->pageSize && place < rows)
        row_ = place + 1;
}

bool LeaderboardCursor::MoveRow(bool up)
{
    if (up) {
        if (row_ <= 1)
            return false;
        --row_;
        return true;
    }
    if (row_ >= PageRows())
        return false;
    ++row_;
    return true;
}

bool LeaderboardCursor::CanTurnPage(bool back) const
{
    if (record_ == nullptr || record_->pageSize <= 0)
        return false;
    const int64_t firstRank = std::max(record_->firstRank, 1);
    if (back)
        return firstRank != 1;
    return int64_t(record_->totalRows) >= firstRank + PageRows();
}

int32_t LeaderboardCursor::GetPageStart(bool back) const
{
    if (!CanTurnPage(back))
        return -1;
    const int64_t firstRank = std::max(record_->firstRank, 1);
    int64_t start = back ? firstRank - record_->pageSize : firstRank + record_->pageSize;
    start = std::min(std::max<int64_t>(start, 1), std::max<int64_t>(record_->totalRows, 1));
    return int32_t(start - 1);
}

bool LeaderboardCursor::HasRows() const
{
    return record_ != nullptr && record_->state == kLeaderboardRowsReady && PageRows() >= 1;
}

// ---- The display ----

int32_t MenuComponent_LeaderboardDisplay::Board::BoardId() const
{
    return FrameworkFieldOr<int32_t>(data, kBoardIdKey, -1);
}

MenuComponent_LeaderboardDisplay::MenuComponent_LeaderboardDisplay(CQWorldNode* owner)
    : LeaderboardDisplayControl(owner)
{
}

MenuComponent_LeaderboardDisplay::~MenuComponent_LeaderboardDisplay()
{
    if (listener_ != nullptr) {
        RemoveFrameworkEventListener(EventSourceOnline, listener_);
        RemoveFrameworkEventListener(EventSourceSignIn, listener_);
        delete listener_;
        listener_ = nullptr;
    }
}

bool MenuComponent_LeaderboardDisplay::Allowed(uint32_t key) const
{
    return FrameworkFieldOr<uint8_t>(Data(), key, 0) != 0;
}

void MenuComponent_LeaderboardDisplay::ReadBoard(Board& board, CQWorldNode* boardNode)
{
    board.overlay = korvex::overlay::NodeOverlay(boardNode);
    board.data = boardNode->EntityInstance();
    board.rowCursor = OverlayOfField(board.data, kBoardRowCursorKey, boardNode);
    if (FrameworkFieldOr<uint8_t>(board.data, kBoardWithoutEntriesKey, 0) == 0)
        board.entriesNode = ResolveFrameworkNodeField(board.data, kBoardEntriesKey, boardNode);
}

void MenuComponent_LeaderboardDisplay::BuildEntries(Board& board, int32_t heapId)
{
    CQWorldNode* entriesNode = board.entriesNode;
    BehaviourOverlay* first = entriesNode != nullptr ? korvex::overlay::NodeOverlay(entriesNode) : nullptr;
    const uint32_t count = std::min<uint32_t>(LeaderboardEntryCount(), kMaxEntries);
    if (first == nullptr || count == 0)
        return;
    board.entries.reset(new (std::nothrow) Entry[count]);
    if (board.entries == nullptr)
        return;
    const float gap = FrameworkFieldOr<float>(board.data, kBoardRowGapKey, 0.0f);
    const float step = first->height + (std::isfinite(gap) ? gap : 0.0f);
    const float firstY = first->channels.channel[kOverlayPositionY].value;
    const AllocParams* params = GetFrameworkAllocParams(heapId);
    char name[32];
    for (uint32_t i = 0; i < count; ++i) {
        BehaviourOverlay* overlay = first;
        if (i > 0) {
            std::snprintf(name, sizeof name, "BoardEntry%d", int(i));
            CQWorldNode* clone = entriesNode->Clone(entriesNode, entriesNode->Sector(), 1, name, 1, 0, 0, params);
            overlay = clone != nullptr ? korvex::overlay::NodeOverlay(clone) : nullptr;
            if (overlay == nullptr)
                break;
            overlay->AlterToPosition_Y(firstY - float(i) * step, kAtOnce, kLinear, 0);
        }
        Entry& entry = board.entries[board.entryCount++];
        entry.overlay = overlay;
        CQWorldNode* at = overlay->node;
        entry.picture = FirstOverlayBelow(at, korvex::overlay::kOverlayKindTexture);
        ForEachChild(at, [&entry](CQWorldNode* child) {
            if (!child->IsOfClass(kLeaderboardDisplayBoardEntryClass, 0))
                return;
            BehaviourStringOverlay* column = AsString(korvex::overlay::NodeOverlay(child));
            if (column == nullptr)
                return;
            const int32_t kind = FrameworkFieldOr<int32_t>(child->EntityInstance(), kBoardEntryColumnKindKey, 0);
            if (kind == 0)
                entry.row.rank = column;
            else if (kind == 1)
                entry.row.name = column;
            else if (entry.row.scores.Count() < kMaxFurtherColumns)
                entry.row.scores.PushBack(column);
        });
    }
}

void MenuComponent_LeaderboardDisplay::Init(MenuSystem* system, CActionListRunner* listRunner,
                                            CMessageBroadcaster* source, int32_t heapId)
{
    MenuComponent::Init(system, listRunner, source, heapId);
    CQEntityClass* data = Data();
    // Every node the display names is found before the entries are cloned: the clones join the
    // sector's names.
    for (int i = 0; i < 3; ++i)
        overlays_[kBoardText0 + i] = AsString(OverlayOfField(data, kDisplayBoardTextKeys[i], node));
    overlays_[kFilterLabel] = AsString(OverlayOfField(data, kDisplayFilterLabelKey, node));
    overlays_[kCountLabel] = AsString(OverlayOfField(data, kDisplayCountLabelKey, node));
    overlays_[kBackArrow] = OverlayOfField(data, kDisplayBackArrowKey, node);
    overlays_[kForwardArrow] = OverlayOfField(data, kDisplayForwardArrowKey, node);
    overlays_[kTitleFrame] = OverlayOfField(data, kDisplayTitleFrameKey, node);
    if (overlays_[kTitleFrame] != nullptr)
        overlays_[kTitleString] =
            AsString(FirstOverlayBelow(overlays_[kTitleFrame]->node, korvex::overlay::kOverlayKindString));
    for (int i = 0; i < 2; ++i)
        buttonMappings_[i] = ResolveFrameworkNodeField(data, kDisplayButtonMappingKeys[i], node);
    uint32_t found = 0;
    ForEachChild(node, [&found](CQWorldNode* child) {
        if (child->IsOfClass(kLeaderboardDisplayBoardClass, 0))
            ++found;
    });
    found = std::min(found, kMaxBoards);
    if (found > 0 && boards_ == nullptr) {
        boards_.reset(new (std::nothrow) Board[found]);
        if (boards_ != nullptr) {
            ForEachChild(node, [this, found](CQWorldNode* child) {
                if (boardCount_ < found && child->IsOfClass(kLeaderboardDisplayBoardClass, 0))
                    ReadBoard(boards_[boardCount_++], child);
            });
            for (uint32_t i = 0; i < boardCount_; ++i)
                BuildEntries(boards_[i], heapId);
        }
    }
    if (listener_ == nullptr) {
        listener_ = new CMessageDispatcher(kListenerHandlers, GetFrameworkAllocParams(heapId), 0);
        AddFrameworkEventListener(EventSourceOnline, listener_, 0);
        AddFrameworkEventListener(EventSourceSignIn, listener_, 0);
        listener_->AddHandler(LeaderboardRefreshMessage::TypeId(), &OnRefresh, this);
        listener_->AddHandler(LeaderboardUserMessage::TypeId(), &OnUser, this);
    }
    strings_ = GetMenuUserHooks().StringTable(OnlineStringsHash());
    enabled_ = AreLeaderboardsEnabled();
    if (enabled_) {
        query_.SetBoard(&record_);
        cursor_.SetRecord(&record_);
        const AssetValue table = FrameworkFieldOr<AssetValue>(data, kDisplayStringTableKey, AssetValue{});
        if (CQResource* designer = table.nameHash != 0 ? GetMenuUserHooks().StringTable(table.nameHash) : nullptr)
            strings_ = designer;
        flags_ |= kFlagCursorFirst;
    }
}

void MenuComponent_LeaderboardDisplay::Shutdown()
{
    MenuComponent::Shutdown();
    if (listener_ != nullptr) {
        RemoveFrameworkEventListener(EventSourceOnline, listener_);
        RemoveFrameworkEventListener(EventSourceSignIn, listener_);
        delete listener_;
        listener_ = nullptr;
    }
}

void MenuComponent_LeaderboardDisplay::OnRefresh(const Delegate*, void* context)
{
    auto* self = static_cast<MenuComponent_LeaderboardDisplay*>(context);
    if (self->runner == nullptr)
        return;
    const CQFrameworkActionContext run(self->runner, nullptr, self->node, self, nullptr);
    self->runner->Run(FrameworkFieldOr<CQActionListEntry*>(self->Data(), kDisplayRefreshListKey,
                                                          static_cast<CQActionListEntry*>(nullptr)),
                      run, 0);
}

void MenuComponent_LeaderboardDisplay::OnUser(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuComponent_LeaderboardDisplay*>(context);
    const auto* m = static_cast<const LeaderboardUserMessage*>(message);
    if (m->picture == nullptr)
        return;
    for (uint32_t b = 0; b < self->boardCount_; ++b)
        for (uint32_t e = 0; e < self->boards_[b].entryCount; ++e)
            if (self->boards_[b].entries[e].picture == m->picture)
                self->boards_[b].entries[e].user = m->user;
    self->OnUserUpdated(m->user, m->picture);
}

void MenuComponent_LeaderboardDisplay::StopActionLists(CActionListRunner* releaser)
{
    // The component's own lists go too: none may outlive the page.
    MenuComponent::StopActionLists(releaser);
    if (releaser == nullptr)
        return;
    if (auto* list = FrameworkFieldOr<CQActionListEntry*>(Data(), kDisplayRefreshListKey,
                                                          static_cast<CQActionListEntry*>(nullptr)))
        releaser->Withdraw(list);
}

MenuComponent_LeaderboardDisplay::Board* MenuComponent_LeaderboardDisplay::FindBoard(int32_t boardId)
{
    for (uint32_t i = 0; i < boardCount_; ++i)
        if (boards_[i].BoardId() == boardId)
            return &boards_[i];
    return nullptr;
}

void MenuComponent_LeaderboardDisplay::Cue(int32_t cue)
{
    SendFrameworkEvent(EventSourceColours, MenuCueMessage(cue, 0, node));
}

void MenuComponent_LeaderboardDisplay::Activate(uint8_t activateFlags)
{
    MenuComponent::Activate(activateFlags);
    busy_ = 0;
    CUser* user = nullptr;
    SendFrameworkEvent(EventSourceUsers, MenuUserQueryMessage(&user));
    menuUser_ = user;
    flags_ = uint8_t(user != nullptr ? flags_ | kFlagMenuUser : flags_ & ~kFlagMenuUser);
    const int32_t boardId = FrameworkFieldOr<int32_t>(Data(), kDisplayBoardIdKey, 0);
    Board* board = FindBoard(boardId);
    const int32_t index = BoardIndexOfKey(uint32_t(boardId));
    if (board == nullptr || index < 0)
        return;
    const int32_t filter = FrameworkFieldOr<int32_t>(Data(), kDisplayFilterKey, 1);
    selection_.filter = selection_.previousFilter = filter;
    selection_.board = selection_.previousBoard = index;
    current_ = nullptr;
    Select(true, true, 0);
    inputTimer_.Start(true);
    UpdateButtonMappings(true, cursor_.HasRows());
}

void MenuComponent_LeaderboardDisplay::Deactivate(uint8_t deactivateFlags)
{
    MenuComponent::Deactivate(deactivateFlags);
    flags_ &= uint8_t(~kFlagPending);
    SendFrameworkEvent(EventSourceSignIn, LeaderboardRequestNotice());
    query_.Cancel();
    current_ = nullptr;
    UpdateButtonMappings(true, false);
}

void MenuComponent_LeaderboardDisplay::Select(bool boardChanged, bool filterChanged, int32_t firstRow)
{
    if (boardChanged) {
        Board* previous = current_;
        current_ = FindBoard(int32_t(BoardKeyAt(selection_.board)));
        flags_ |= kFlagCursorOnUser;
        OnBoardChanged(previous);
    }
    if (filterChanged) {
        flags_ |= kFlagCursorOnUser;
        OnFilterChanged(selection_.previousFilter);
    }
    SendFrameworkEvent(EventSourceSignIn, LeaderboardRequestNotice());
    flags_ &= uint8_t(~kFlagPending);
    RequestRows(firstRow);
    UpdateButtonMappings(true, cursor_.HasRows());
    OnRequestStarted();
}

void MenuComponent_LeaderboardDisplay::RequestRows(int32_t firstRow)
{
    if (current_ == nullptr)
        return;
    CUser* user = (flags_ & kFlagMenuUser) != 0 ? menuUser_ : FirstSignedInLocalUser();
    const int32_t index = BoardIndexOfKey(uint32_t(current_->BoardId()));
    query_.Request(user, index, selection_.filter, firstRow + 1);
    flags_ |= kFlagPending;
    OnRowsRequested();
}

void MenuComponent_LeaderboardDisplay::Poll()
{
    if ((flags_ & kFlagPending) == 0)
        return;
    const int32_t status = query_.GetStatus();
    if (status != kLeaderboardRowsReady && status != kLeaderboardNoRows)
        return;
    flags_ &= uint8_t(~kFlagPending);
    cursor_.SetRow((flags_ & kFlagCursorFirst) != 0 ? 1 : 0, (flags_ & kFlagCursorOnUser) != 0 ? 1 : 0);
    flags_ &= uint8_t(~kFlagCursorOnUser);
    OnRowsReady();
    UpdateButtonMappings(true, cursor_.HasRows());
    SetPageArrows(cursor_.CanTurnPage(true), cursor_.CanTurnPage(false));
}

void MenuComponent_LeaderboardDisplay::OnSectorUpdate()
{
    MenuComponent::OnSectorUpdate();
    if (!enabled_ || !AreLeaderboardsEnabled())
        return;
    Poll();
    if (record_.titleStringId != shownTitle_) {
        shownTitle_ = record_.titleStringId;
        OnBoardTitleChanged();
    }
}

void MenuComponent_LeaderboardDisplay::HandleInput(CUser* controller, int32_t input, float value)
{
    MenuComponent::HandleInput(controller, input, value);
    if (!inputTimer_.IsRunning() || inputTimer_.GetElapsedSeconds() < kInputDelay)
        return;
    switch (input) {
    case kInputVertical: MoveRow(!(value > 0.0f)); break;
    case kInputHorizontal:
        ChangeBoard(value >= 0.0f ? 1 : 0);
        inputTimer_.Start(true);
        break;
    case kInputFilter:
        ChangeFilter(1);
        inputTimer_.Start(true);
        break;
    case kInputProfile: ShowSelectedGamerCard(controller); break;
    case kInputPageBack:
    case kInputPageForward: ChangePage(input == kInputPageForward ? 1 : 0); break;
    default: break;
    }
}

void MenuComponent_LeaderboardDisplay::MoveRow(bool up)
{
    if (!Allowed(kDisplayAllowRowKey) || (busy_ & kLeaderboardBusyRows) != 0 || !cursor_.HasRows())
        return;
    if (cursor_.MoveRow(up)) {
        OnRowMoved();
        Cue(kLeaderboardRowCue);
        return;
    }
    if (!Allowed(kDisplayAllowPageKey) || !cursor_.CanTurnPage(up))
        return;
    const int32_t start = cursor_.GetPageStart(up);
    if (up)
        flags_ &= uint8_t(~kFlagCursorFirst);
    else
        flags_ |= kFlagCursorFirst;
    Select(false, false, start);
    Cue(kLeaderboardChangeCue);
}

int32_t MenuComponent_LeaderboardDisplay::SetProperties(int32_t boardId, int32_t filter)
{
    if (CQEntityClass* data = Data()) {
        if (uint8_t* at = FindFrameworkField(data, kDisplayBoardIdKey))
            std::memcpy(at, &boardId, sizeof boardId);
        if (uint8_t* at = FindFrameworkField(data, kDisplayFilterKey))
            std::memcpy(at, &filter, sizeof filter);
    }
    return kLeaderboardDisplayDone;
}

int32_t MenuComponent_LeaderboardDisplay::ChangePage(int32_t forward)
{
    if ((busy_ & kLeaderboardBusyRows) != 0)
        return kLeaderboardDisplayBusy;
    const bool back = forward == 0;
    if (!Allowed(kDisplayAllowPageKey) || current_ == nullptr || !cursor_.CanTurnPage(back))
        return kLeaderboardDisplayDone;
    Select(false, false, cursor_.GetPageStart(back));
    flags_ |= kFlagCursorFirst;
    Cue(kLeaderboardChangeCue);
    return kLeaderboardDisplayDone;
}

int32_t MenuComponent_LeaderboardDisplay::ChangeBoard(int32_t forward)
{
    if ((busy_ & kLeaderboardBusyBoard) != 0)
        return kLeaderboardDisplayBusy;
    if (!Allowed(kDisplayAllowBoardKey))
        return kLeaderboardDisplayDone;
    if (forward != 0)
        selection_.NextBoard();
    else
        selection_.PreviousBoard();
    Board* selected = FindBoard(int32_t(BoardKeyAt(selection_.board)));
    if (selected == nullptr || selected == current_)
        return kLeaderboardDisplayDone;
    flags_ |= kFlagCursorFirst;
    Select(true, false, 0);
    Cue(kLeaderboardChangeCue);
    return kLeaderboardDisplayDone;
}

int32_t MenuComponent_LeaderboardDisplay::ChangeFilter(int32_t forward)
{
    if ((busy_ & kLeaderboardBusyFilter) != 0)
        return kLeaderboardDisplayBusy;
    if (!Allowed(kDisplayAllowFilterKey))
        return kLeaderboardDisplayDone;
    if (forward != 0)
        selection_.NextFilter();
    else
        selection_.PreviousFilter();
    flags_ |= kFlagCursorFirst;
    Select(false, true, 0);
    Cue(kLeaderboardChangeCue);
    return kLeaderboardDisplayDone;
}

int32_t MenuComponent_LeaderboardDisplay::ShowSelectedGamerCard(CUser* controller)
{
    if ((busy_ & kLeaderboardBusyRows) != 0)
        return kLeaderboardDisplayBusy;
    if (!Allowed(kDisplayAllowProfileKey) || !cursor_.HasRows() || !GetMenuUserHooks().IsSignedIn(controller))
        return kLeaderboardDisplayDone;
    Cue(kLeaderboardChangeCue);
    return kLeaderboardDisplayDone;
}

void MenuComponent_LeaderboardDisplay::UpdateButtonMappings(bool showBase, bool rowsPresent)
{
    CQWorldNode* pageNode = FindAncestorNode(node, kMenuPageClass, 0);
    CQBehaviour* page = pageNode != nullptr ? korvex::overlay::NodeOverlay(pageNode) : nullptr;
    if (page == nullptr)
        return;
    CQWorldNode* base = buttonMappings_[0];
    CQWorldNode* extra = buttonMappings_[1];
    if (showBase && base != nullptr)
        CopyOverlayStyleSlots(page, FindButtonDisplayRecord(base->EntityInstance()), 1, eventSource, 0);
    if (extra == nullptr)
        return;
    const ButtonDisplayRecord* record = FindButtonDisplayRecord(extra->EntityInstance());
    if (rowsPresent)
        MergeOverlayStyleSlots(page, record, 1, eventSource);
    else
        RemoveOverlayStyleSlots(page, record, 1, eventSource);
}

// ---- The fade display ----

uint32_t MenuComponent_LeaderboardDisplay_FadeDisplay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_LeaderboardDisplay_FadeDisplay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent_LeaderboardDisplay::IsA(typeId);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::HideAll()
{
    for (BehaviourOverlay* overlay : overlays_)
        Fade(overlay, 0.0f, kAtOnce);
    for (uint32_t b = 0; b < BoardCount(); ++b) {
        Board* board = BoardAt(b);
        Fade(board->overlay, 0.0f, kAtOnce);
        Fade(board->rowCursor, 0.0f, kAtOnce);
        for (uint32_t e = 0; e < board->entryCount; ++e)
            Fade(board->entries[e].overlay, 0.0f, kAtOnce);
    }
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::Init(MenuSystem* system, CActionListRunner* listRunner,
                                                        CMessageBroadcaster* source, int32_t heapId)
{
    MenuComponent_LeaderboardDisplay::Init(system, listRunner, source, heapId);
    HideAll();
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::Deactivate(uint8_t deactivateFlags)
{
    MenuComponent_LeaderboardDisplay::Deactivate(deactivateFlags);
    HideAll();
    pending_ = 0;
    rowsToShow_ = 0;
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnFilterChanged(int32_t)
{
    Fade(overlays_[kFilterLabel], 0.0f, kFadeSeconds);
    pending_ |= kRefreshFilter;
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnBoardChanged(Board* previous)
{
    Fade(overlays_[kBoardText0], 0.0f, kFadeSeconds);
    pending_ |= kRefreshBoardTexts;
    if (previous != nullptr) {
        Fade(previous->overlay, 0.0f, kFadeSeconds);
        Fade(previous->rowCursor, 0.0f, kFadeSeconds);
        for (uint32_t e = 0; e < previous->entryCount; ++e)
            Fade(previous->entries[e].overlay, 0.0f, kFadeSeconds);
    }
    if (Board* board = CurrentBoard())
        Fade(board->overlay, kShown, kFadeSeconds);
    Fade(overlays_[kCountLabel], 0.0f, kFadeSeconds);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnRequestStarted()
{
    Board* board = CurrentBoard();
    // Without a board nothing is touched.
    if (board == nullptr)
        return;
    Fade(overlays_[kBackArrow], 0.0f, kAtOnce);
    Fade(overlays_[kForwardArrow], 0.0f, kAtOnce);
    for (uint32_t e = 0; e < board->entryCount; ++e)
        Fade(board->entries[e].overlay, 0.0f, kFadeSeconds);
    Fade(board->rowCursor, 0.0f, kFadeSeconds);
    busy_ |= kLeaderboardBusyRows;
    pending_ |= kRefreshEntries;
    rowsToShow_ = 0;
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::SetPageArrows(bool back, bool forward)
{
    if (back)
        Fade(overlays_[kBackArrow], kShown, kFadeSeconds);
    if (forward)
        Fade(overlays_[kForwardArrow], kShown, kFadeSeconds);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnBoardTitleChanged()
{
    Fade(overlays_[kTitleFrame], 0.0f, kFadeSeconds);
    pending_ |= kRefreshTitle;
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnRowsRequested() {}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnRowsReady()
{
    rowsToShow_ |= 1;
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnUserUpdated(CUser*, BehaviourOverlay* picture)
{
    Fade(picture, kShown, kFadeSeconds);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnRowMoved()
{
    Board* board = CurrentBoard();
    const int32_t row = Cursor().GetRowIndex();
    if (board == nullptr || board->rowCursor == nullptr || row < 0 || uint32_t(row) >= board->entryCount)
        return;
    const BehaviourOverlay* entry = board->entries[row].overlay;
    board->rowCursor->AlterToPosition_Y(entry->channels.channel[kOverlayPositionY].value, kCursorSeconds, kLinear, 0);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::RefreshLabels()
{
    if ((pending_ & kRefreshBoardTexts) != 0 && FadedOut(overlays_[kBoardText0])) {
        pending_ &= uint8_t(~kRefreshBoardTexts);
        if (Board* board = CurrentBoard())
            for (int i = 0; i < 3; ++i)
                if (BehaviourStringOverlay* text = AsString(overlays_[kBoardText0 + i])) {
                    const auto ref = FrameworkFieldOr<AssetAttributeValue>(board->data, kBoardTextKeys[i],
                                                                           AssetAttributeValue{});
                    if (auto* table = dynamic_cast<StringTableResource*>(GetMenuUserHooks().StringTable(ref.assetHash)))
                        text->SetStringTable(table, ref.attributeHash, 0);
                    Fade(text, kShown, kFadeSeconds);
                }
    }
    if ((pending_ & kRefreshFilter) != 0 && FadedOut(overlays_[kFilterLabel])) {
        pending_ &= uint8_t(~kRefreshFilter);
        if (BehaviourStringOverlay* label = AsString(overlays_[kFilterLabel])) {
            const int32_t filter = Selection().filter;
            const uint32_t key = filter == 0 ? kFilterAroundUserText : filter == 2 ? kFilterTopText : kFilterFriendsText;
            if (auto* table = dynamic_cast<StringTableResource*>(GetMenuUserHooks().StringTable(GetFrameworkStringsHash())))
                label->SetStringTable(table, key, 0);
            Fade(label, kShown, kFadeSeconds);
        }
    }
    if ((pending_ & kRefreshTitle) != 0 && FadedOut(overlays_[kTitleFrame])) {
        pending_ &= uint8_t(~kRefreshTitle);
        if (BehaviourStringOverlay* title = AsString(overlays_[kTitleString]))
            if (auto* table = dynamic_cast<StringTableResource*>(StringTable()))
                title->SetStringTable(table, Record().titleStringId, 0);
        Fade(overlays_[kTitleFrame], kShown, kFadeSeconds);
    }
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::ShowRows()
{
    Board* board = CurrentBoard();
    const uint8_t labels = kRefreshBoardTexts | kRefreshFilter | kRefreshTitle;
    if (!RowsToShow() || (pending_ & labels) != 0)
        return;
    if (board != nullptr && board->entryCount > 0 && IsOverlayFading(board->entries[0].overlay))
        return;
    rowsToShow_ = 0;
    pending_ &= uint8_t(~kRefreshEntries);
    if (board != nullptr) {
        // No more rows are read than the page holds and the query keeps.
        LeaderboardResultPage page = LeaderboardPageOf(Query().GetResults());
        page.rowCount = std::min<uint32_t>(page.rowCount, uint32_t(Cursor().PageRows()));
        for (uint32_t e = 0; e < board->entryCount; ++e)
            board->entries[e].row.used = 0;
        for (uint32_t e = 0; e < board->entryCount; ++e)
            FillLeaderboardRows(0, &board->entries[e].row, 1, e, &page, nullptr);
        if (BehaviourStringOverlay* count = AsString(overlays_[kCountLabel])) {
            char16_t text[16];
            char narrow[16];
            std::snprintf(narrow, sizeof narrow, "%d", int(Record().countValue));
            size_t i = 0;
            for (; narrow[i] != 0; ++i)
                text[i] = char16_t(narrow[i]);
            text[i] = 0;
            count->SetText(text);
            Fade(count, kShown, kFadeSeconds);
        }
        if (board->rowCursor != nullptr) {
            Fade(board->rowCursor, kShown, kFadeSeconds);
            const int32_t row = Cursor().GetRowIndex();
            if (row >= 0 && uint32_t(row) < board->entryCount)
                board->rowCursor->AlterToPosition_Y(
                    board->entries[row].overlay->channels.channel[kOverlayPositionY].value, kAtOnce, kLinear, 0);
        }
        for (uint32_t e = 0; e < board->entryCount; ++e)
            if (board->entries[e].row.used != 0)
                Fade(board->entries[e].overlay, kShown, kFadeSeconds);
    }
    busy_ &= uint8_t(~kLeaderboardBusyRows);
}

void MenuComponent_LeaderboardDisplay_FadeDisplay::OnSectorUpdate()
{
    MenuComponent_LeaderboardDisplay::OnSectorUpdate();
    if (pending_ == 0 && rowsToShow_ == 0)
        return;
    RefreshLabels();
    ShowRows();
}

} // namespace korvex::framework::menu
