#include "framework/users/leaderboards.h"

#include "engine/online/state/online_state.h"
#include "framework/base/alloc_table.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "maths/array.h"
#include "maths/dispatcher.h"
#include "platform/kernel/log/messages.h"

#include <cstdint>

namespace {

// Never destroyed at exit: FreeBoardTable gives its storage back while the heaps still run.
CQArray<LeaderboardBoard>& Table()
{
    static auto* table = new CQArray<LeaderboardBoard>();
    return *table;
}

UserList* LocalUsers()
{
    return UserManager::GetLocalUsers(static_cast<UserSystem*>(GetFrameworkSystem(kSystemUser)));
}

} // namespace

void RegisterLeaderboard(uint32_t count, uint32_t key, uint32_t columnCount, const LeaderboardColumn* columns)
{
    if (!AreLeaderboardsEnabled())
        return;
    CQArray<LeaderboardBoard>& table = Table();
    if (table.Capacity() == 0 && count != 0)
        table.Reserve(count);
    LeaderboardBoard board;
    board.key = key;
    board.columnCount = columns != nullptr ? (columnCount < kBoardColumnLimit ? columnCount : kBoardColumnLimit) : 0;
    for (uint32_t c = 0; c < board.columnCount; ++c)
        board.columns[c] = columns[c];
    table.PushBack(board);
}

int32_t BoardIndexOfKey(uint32_t key)
{
    const CQArray<LeaderboardBoard>& table = Table();
    for (uint32_t i = 0; i < table.Count(); ++i) {
        if (table[i].key == key)
            return int32_t(i);
    }
    return -1;
}

uint32_t BoardKeyAt(int32_t index)
{
    const LeaderboardBoard* board = BoardAt(index);
    return board != nullptr ? board->key : 0;
}

uint32_t RegisteredBoardCount() { return Table().Count(); }

const LeaderboardBoard* BoardAt(int32_t index)
{
    const CQArray<LeaderboardBoard>& table = Table();
    return index >= 0 && uint32_t(index) < table.Count() ? &table[uint32_t(index)] : nullptr;
}

void FreeBoardTable()
{
    Table().Clear();
    Table().Reserve(0);
}

int32_t CountBoards(int32_t availableOnly)
{
    OnlineLayerPort& online = GetOnlineLayerPort();
    if (!AreLeaderboardsEnabled() || !online.HasStatsObject())
        return 0;
    const int32_t known = online.StatsBoardCount();
    if (availableOnly != 1)
        return known;
    int32_t available = 0;
    for (int32_t board = 0; board < known; ++board) {
        if (!online.IsBoardUnavailable(board))
            ++available;
    }
    return available;
}

UserProfile* FirstOnlineProfile()
{
    UserList* users = LocalUsers();
    if (users == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < users->Count(); ++i) {
        CUser* user = (*users)[i];
        if (user != nullptr && user->profile != nullptr && user->profile->SignInState() == kSignInOnline)
            return user->profile;
    }
    return nullptr;
}

int32_t AreStatsAvailable()
{
    return AreLeaderboardsEnabled() && GetOnlineLayerPort().AreStatsAvailable() ? 1 : 0;
}

// ---- Statistics component ----

StatisticsComponent::StatisticsComponent()
{
    listener_ = new CMessageDispatcher(5, GetFrameworkAllocParams(kFrameworkAllocFlow), 0);
    AddFrameworkEventListener(EventSourceOnline, listener_, 0);
    AddFrameworkEventListener(EventSourceSuspend, listener_, 0);
    AddFrameworkEventListener(EventSourceModeChanges, listener_, 0);
    listener_->AddHandler(ModeStepMessage::TypeId(), &OnStep, this);
    listener_->AddHandler(PostScoreRequest::TypeId(), &OnPostScore, this);
    listener_->AddHandler(SuspendRecording::TypeId(), &OnSuspend, this);
    if (FrameworkStatsHooks().init != nullptr)
        FrameworkStatsHooks().init();
}

StatisticsComponent::~StatisticsComponent()
{
    GetOnlineLayerPort().ShutdownStats();
    if (FrameworkStatsHooks().shutdown != nullptr)
        FrameworkStatsHooks().shutdown();
    RemoveFrameworkEventListener(EventSourceOnline, listener_);
    RemoveFrameworkEventListener(EventSourceSuspend, listener_);
    RemoveFrameworkEventListener(EventSourceModeChanges, listener_);
    delete listener_;
    listener_ = nullptr;
    FreeBoardTable();
}

void StatisticsComponent::PostScore(CUser* user, uint32_t key, const ScoreRecord* record)
{
    if ((flags_ & kFlagRecordingSuspended) != 0 || user == nullptr || record == nullptr)
        return;
    if (user->profile == nullptr || user->profile->SignInState() != kSignInOnline)
        return;
    const int32_t board = BoardIndexOfKey(key);
    // No board has the key: posting to board -1 would reach past the online layer's table.
    if (board < 0) {
        bkMessage("StatisticsComponent::PostScore: no board has the key 0x%08x, the score is dropped\n",
                  unsigned(key));
        return;
    }
    OnlinePostScore(user->profile->PadKey(), board, int64_t(record->score), 0);
}

void StatisticsComponent::OnStep(const Delegate* message, void* /*context*/)
{
    const auto* step = static_cast<const ModeStepMessage*>(message);
    if (step->target == 4 && step->step == 3 && FrameworkStatsHooks().stepHandler != nullptr)
        FrameworkStatsHooks().stepHandler(step);
}

void StatisticsComponent::OnPostScore(const Delegate* message, void* context)
{
    const auto* post = static_cast<const PostScoreRequest*>(message);
    static_cast<StatisticsComponent*>(context)->PostScore(post->user, post->key, post->record);
}

void StatisticsComponent::OnSuspend(const Delegate* message, void* context)
{
    auto* self = static_cast<StatisticsComponent*>(context);
    if (static_cast<const SuspendRecording*>(message)->flag == 1)
        self->flags_ |= kFlagRecordingSuspended;
    else
        self->flags_ &= uint8_t(~kFlagRecordingSuspended);
}

// ---- Selection ----

int32_t LeaderboardSelection::NextFilter()
{
    previousFilter = filter;
    if (filter == 1)
        filter = 0;
    else if (filter == 0)
        filter = 2;
    else if (filter == 2)
        filter = 1;
    return filter;
}

int32_t LeaderboardSelection::PreviousFilter()
{
    previousFilter = filter;
    if (filter == 1)
        filter = 2;
    else if (filter == 2)
        filter = 0;
    else if (filter == 0)
        filter = 1;
    return filter;
}

int32_t LeaderboardSelection::Step(int32_t direction)
{
    const int32_t count = int32_t(RegisteredBoardCount());
    if (!AreLeaderboardsEnabled() || count <= 0)
        return 0;
    previousBoard = board;
    OnlineLayerPort& online = GetOnlineLayerPort();
    int32_t candidate = board;
    // One full cycle at most: with every board unavailable the board stays where it was.
    for (int32_t tried = 0; tried < count; ++tried) {
        candidate = (candidate + direction + count) % count;
        if (!online.IsBoardUnavailable(candidate)) {
            board = candidate;
            return board;
        }
    }
    return board;
}

int32_t LeaderboardSelection::NextBoard() { return Step(1); }
int32_t LeaderboardSelection::PreviousBoard() { return Step(-1); }
