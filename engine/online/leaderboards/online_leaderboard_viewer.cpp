#include "engine/online/leaderboards/online_leaderboard_viewer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/state/leaderboard_query.h"
#include "engine/online/state/online_state.h"
#include "platform/kernel/base/string_lib.h"

namespace {

constexpr int32_t kModeNoViewerA = 22;
constexpr int32_t kModeNoViewerB = 28;

OnlineLeaderboardViewer* g_viewer = nullptr;
int32_t g_state = kViewerIdle;
const void* g_requestingUser = nullptr;

bool PlatformUp()
{
    return OnlineGetPlatformStatus() == kOnlinePlatformOnline;
}

void FreeTable(OnlineLeaderboardViewer& v)
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    // The block must never keep a table that is gone.
    if (block != nullptr && block->leaderboardTable == v.table) {
        block->leaderboardTable = nullptr;
        block->leaderboardEntryCount = 0;
    }
    if (v.table != nullptr) {
        for (int32_t i = 0; i < v.table->count; ++i)
            delete[] v.table->entries[i].extraData;
        v.table->~OnlineLeaderboardTable();
        ::operator delete(static_cast<void*>(v.table));
    }
    v.table = nullptr;
    v.entryCount = 0;
}

OnlineLeaderboardTable* AllocateTable(int32_t count)
{
    const size_t bytes = sizeof(OnlineLeaderboardTable) + sizeof(OnlineLeaderboardEntry) * size_t(count) +
                         sizeof(uint64_t) * size_t(count);
    void* block = ::operator new(bytes, std::nothrow);
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, bytes);
    auto* table = new (block) OnlineLeaderboardTable{};
    auto* entries = reinterpret_cast<OnlineLeaderboardEntry*>(table + 1);
    table->count = count;
    table->entries = entries;
    table->platformIds = reinterpret_cast<uint64_t*>(entries + count);
    return table;
}

int32_t Unavailable()
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (block == nullptr)
        return 1;
    if (PlatformUp()) {
        block->leaderboardPlatformStatus = 2;
        block->leaderboardMessageId = kViewerTextUnavailableRunning;
    } else {
        block->leaderboardPlatformStatus = 1;
        block->leaderboardMessageId = kViewerTextUnavailableStopped;
    }
    block->leaderboardDisplayState = kLeaderboardDisplayUnavailable;
    return 1;
}

void OnFound(OnlineLeaderboardViewer* v, OnlineLeaderboardFoundData* data, bool ioFailure)
{
    // The record is looked up again: the table may have been registered anew meanwhile.
    OnlineLeaderboardBoard* record = OnlineLeaderboards_Board(v->currentBoardIndex);
    v->currentBoard = record;
    if (!ioFailure && data != nullptr && data->found != 0 && data->board != 0 && record != nullptr) {
        record->handle = data->board;
        v->downloadState = kViewerDownloadBoardKnown;
        return;
    }
    if (record != nullptr)
        record->handle = 0;
    v->downloadState = kViewerDownloadFailed;
}

void OnEntries(OnlineLeaderboardViewer* v, OnlineLeaderboardDownloadedData* data, bool ioFailure)
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    // A failed download is no empty board: it ends as a failed find does.
    if (ioFailure || data == nullptr || block == nullptr) {
        v->downloadState = kViewerDownloadFailed;
        return;
    }
    int32_t count = std::min(block->leaderboardRowsPerPage, data->count);
    count = std::clamp(count, 0, kOnlineLeaderboardMaxEntries);
    FreeTable(*v);
    OnlineLeaderboardTable* table = count > 0 ? AllocateTable(count) : nullptr;
    if (table != nullptr) {
        OnlineUserStatsInterface* stats = SteamUserStats();
        OnlineFriendsInterface* friends = SteamFriends();
        for (int32_t i = 0; i < count; ++i) {
            OnlineLeaderboardRow row{};
            if (stats != nullptr)
                stats->GetDownloadedLeaderboardEntry(data->entries, i, &row, nullptr, 0);
            table->platformIds[i] = row.user;
            OnlineLeaderboardEntry& e = table->entries[i];
            const char* name = friends != nullptr ? friends->FriendPersonaName(row.user) : "";
            bkStrCopyN(e.name, name != nullptr ? name : "", sizeof e.name);
            int n = 0;
            for (; n < kOnlineLeaderboardNameSize - 1 && e.name[n] != '\0'; ++n)
                e.wideName[n] = uint8_t(e.name[n]);
            e.wideName[n] = 0;
            e.rank = row.globalRank;
            e.score = row.score;
            e.extraData = nullptr;
        }
    }
    v->table = table;
    v->entryCount = table != nullptr ? count : 0;
    block->leaderboardTable = table;
    v->downloadState = kViewerDownloadReady;
}

void FindBoard(OnlineLeaderboardViewer& v, int32_t index)
{
    v.currentBoardIndex = index;
    v.currentBoard = OnlineLeaderboards_Board(index);
    if (v.currentBoard == nullptr) {
        v.downloadState = kViewerDownloadFailed;
        return;
    }
    if (v.currentBoard->handle != 0) {
        v.downloadState = kViewerDownloadBoardKnown;
        return;
    }
    OnlineUserStatsInterface* stats = SteamUserStats();
    const uint64_t handle = stats != nullptr ? stats->FindLeaderboard(v.currentBoard->name) : 0;
    if (handle == 0) {
        v.currentBoard->handle = 0;
        v.downloadState = kViewerDownloadFailed;
        return;
    }
    v.boardFound.Set(handle, &v, OnFound);
    v.downloadState = kViewerDownloadFinding;
}

void Fetch(OnlineLeaderboardViewer& v)
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    FreeTable(v);
    v.total = 0;
    v.published = false;
    v.entryCount = 0;
    v.failed = false;
    if (block != nullptr)
        block->leaderboardBoardIndex = v.boardIndex;
    FindBoard(v, v.boardIndex);
    v.inFlight = true;
    if (block != nullptr)
        block->leaderboardDisplayState = kLeaderboardDisplayLoading;
}

void Download(OnlineLeaderboardViewer& v)
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    const int32_t n = (block != nullptr ? block->leaderboardRowsPerPage : kViewerRowsPerPageDefault) - 1;
    const int32_t h = n / 2;
    v.downloadState = 0;
    int kind = 0;
    int32_t first = 0;
    int32_t last = 0;
    if (v.kind == kViewerKindGlobal && v.aroundUser) {
        kind = kOnlineDownloadAroundUser;
        first = 1 - h;
        last = h;
    } else if (v.kind == kViewerKindGlobal || v.kind == kViewerKindPage) {
        kind = kOnlineDownloadGlobal;
        first = v.pendingStart;
        last = v.pendingStart + n;
    } else if (v.kind == kViewerKindFriends) {
        kind = kOnlineDownloadFriends;
        first = 0;
        last = n;
    } else {
        v.downloadState = kViewerDownloadReady;
        return;
    }
    OnlineUserStatsInterface* stats = SteamUserStats();
    const uint64_t board = v.currentBoard != nullptr ? v.currentBoard->handle : 0;
    const uint64_t handle = stats != nullptr ? stats->DownloadLeaderboardEntries(board, kind, first, last) : 0;
    // A download that could not be asked would otherwise be waited for forever.
    if (handle == 0) {
        v.downloadState = kViewerDownloadFailed;
        return;
    }
    v.entries.Set(handle, &v, OnEntries);
}

int32_t DownloadStep(OnlineLeaderboardViewer& v)
{
    switch (v.downloadState) {
    case kViewerDownloadBoardKnown:
        Download(v);
        return 0;
    case kViewerDownloadReady:
        v.inFlight = false;
        return kViewerEntriesReady;
    case kViewerDownloadFailed:
        v.inFlight = false;
        v.failed = true;
        return Unavailable();
    default:
        return 0;
    }
}

void SearchOwnEntry(OnlineLeaderboardViewer& v, OnlineStateBlock& block)
{
    uint64_t own = 0;
    if (SteamAPI_IsSteamRunning())
        if (const OnlineUserInterface* user = SteamUser())
            own = user->OwnId();
    block.leaderboardOwnRank = 0;
    block.leaderboardOwnIndex = 0;
    if (v.table != nullptr && v.entryCount > 0) {
        v.firstRank = v.table->entries[0].rank;
        const OnlineUserStatsInterface* stats = SteamUserStats();
        block.leaderboardTotal = stats != nullptr && v.currentBoard != nullptr
                                     ? stats->GetLeaderboardEntryCount(v.currentBoard->handle)
                                     : 0;
    } else {
        v.firstRank = 0;
    }
    if (v.kind == kViewerKindFriends) {
        v.total = v.entryCount;
        v.firstRank = v.start;
    } else {
        v.total = block.leaderboardTotal;
    }
    if (v.table != nullptr && own != 0)
        for (int32_t i = 0; i < v.entryCount; ++i)
            if (v.table->platformIds[i] == own) {
                v.ownRank = block.leaderboardOwnRank = v.table->entries[i].rank;
                block.leaderboardOwnIndex = i;
                break;
            }
    block.leaderboardFirstRank = v.firstRank;
}

void Publish(OnlineLeaderboardViewer& v)
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (block == nullptr)
        return;
    if (v.inFlight) {
        block->leaderboardDisplayState = kLeaderboardDisplayLoading;
        block->leaderboardMessageId = kViewerTextLoading;
        return;
    }
    // A failed answer stays shown as unavailable, never as an empty board.
    block->leaderboardDisplayState = v.failed            ? kLeaderboardDisplayUnavailable
                                     : v.table != nullptr ? kLeaderboardDisplayReady
                                                          : kLeaderboardDisplayIdle;
    if (v.published) {
        if (g_requestingUser != v.requestingUser) {
            g_state = kViewerCreate;
            block->leaderboardDisplayState = kLeaderboardDisplayIdle;
        } else if (v.pendingFlag) {
            v.pendingFlag = false;
            v.messagePending = true;
            switch (v.pendingKind) {
            case kViewerKindGlobal:
                OnlineLeaderboardViewer_RequestGlobal(v.pendingBoard, v.pendingStart);
                break;
            case kViewerKindFriends:
                OnlineLeaderboardViewer_RequestFriends(v.pendingBoard, v.pendingStart);
                break;
            case kViewerKindPage:
                OnlineLeaderboardViewer_RequestPage(v.pendingBoard, v.pendingStart);
                break;
            default:
                break;
            }
        } else if (v.messagePending && v.failed) {
            v.messagePending = false;
        } else if (v.messagePending) {
            const int32_t k = block->leaderboardRequestKind;
            if (k == kViewerKindGlobal || (k != kViewerKindFriends && k != kViewerKindPage) || v.entryCount != 0)
                block->leaderboardMessageId =
                    k == kViewerKindGlobal && block->leaderboardOwnRank == 0 ? kViewerTextNoOwnEntry : 0;
            else
                block->leaderboardMessageId = k == kViewerKindFriends ? kViewerTextNoFriends : kViewerTextEmptyPage;
            v.messagePending = false;
        }
        return;
    }
    v.published = true;
    v.total = 0;
    block->leaderboardBoardIndex = v.boardIndex;
    block->leaderboardRequestKind = v.kind;
    block->leaderboardTable = v.table;
    block->leaderboardEntryCount = v.entryCount;
    block->leaderboardPublished = 1;
    block->leaderboardFirstRank = v.firstRank;
    v.publishedKind = v.kind;
    SearchOwnEntry(v, *block);
    block->leaderboardTotal = v.total;
}

bool Init()
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    auto* v = new (std::nothrow) OnlineLeaderboardViewer();
    if (v == nullptr || block == nullptr) {
        delete v;
        return false;
    }
    v->pendingKind = kViewerKindNone;
    block->leaderboardDisplayState = kLeaderboardDisplayIdle;
    if (block->leaderboardRowsPerPage < 1 || block->leaderboardRowsPerPage > kViewerRowsPerPageDefault)
        block->leaderboardRowsPerPage = kViewerRowsPerPageDefault;
    block->leaderboardMessageId = 0;
    g_viewer = v;
    return true;
}

void Teardown()
{
    OnlineLeaderboardViewer* v = g_viewer;
    if (v == nullptr)
        return;
    FreeTable(*v);
    if (OnlineStateBlock* block = OnlineGetStateBlock())
        if (block->leaderboardDisplayState != kLeaderboardDisplayUnavailable) {
            block->leaderboardMessageId = 0;
            block->leaderboardDisplayState = kLeaderboardDisplayNone;
        }
    g_viewer = nullptr;
    v->boardFound.Cancel();
    v->uploaded.Cancel();
    v->entries.Cancel();
    delete v;
}

bool BoardUsable(int32_t board)
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    if (block == nullptr || board < 0 || board >= block->leaderboardBoardCount)
        return false;
    const OnlineLeaderboardBoard* record = OnlineLeaderboards_Board(board);
    return record != nullptr && (record->flags & kOnlineBoardUnavailable) == 0;
}

class ViewerPort final : public OnlineLeaderboardPort {
public:
    int32_t RequestRows(const void* user, int32_t board, int32_t kind, int32_t firstRank) override
    {
        return OnlineLeaderboard_Request(user, board, kind, firstRank) ? 1 : 0;
    }
    void CancelRequest() override { OnlineLeaderboard_Cancel(); }
};

ViewerPort g_port;
OnlineLeaderboardPort* g_previousPort = nullptr;
bool g_portInstalled = false;

} // namespace

OnlineLeaderboardViewer* OnlineGetLeaderboardViewer()
{
    return g_viewer;
}

int32_t OnlineLeaderboardViewer_State()
{
    return g_state;
}

void OnlineLeaderboardViewer_Step()
{
    if (g_state != kViewerCreate && g_viewer == nullptr)
        return;
    OnlineStateBlock* block = OnlineGetStateBlock();
    switch (g_state) {
    case kViewerCreate:
        if (PlatformUp()) {
            if (g_viewer == nullptr)
                Init();
            if (g_viewer != nullptr && block != nullptr) {
                block->leaderboardMessageId = 0;
                g_viewer->requestingUser = g_requestingUser;
                g_viewer->kind = kViewerKindNone;
                block->leaderboardRequestKind = kViewerKindNone;
                g_state = kViewerPublish;
            }
        } else {
            g_state = kViewerDestroy;
            if (block != nullptr) {
                block->leaderboardPlatformStatus = 3;
                block->leaderboardDisplayState = kLeaderboardDisplayUnavailable;
                block->leaderboardMessageId = kViewerTextNotConnected;
            }
            // Nothing to destroy when no viewer was made: back to idle at once.
            if (g_viewer == nullptr)
                g_state = kViewerIdle;
        }
        return;
    case kViewerFind:
        Fetch(*g_viewer);
        if (block != nullptr)
            block->leaderboardMessageId = kViewerTextLoading;
        g_state = kViewerWaitEntries;
        return;
    case kViewerWaitEntries: {
        const int32_t result = DownloadStep(*g_viewer);
        if (result == kViewerEntriesReady || result == kViewerDownloadError)
            g_state = kViewerPublish;
        return;
    }
    case kViewerPublish:
        if (!PlatformUp()) {
            g_state = kViewerDestroy;
            Unavailable();
        } else {
            Publish(*g_viewer);
        }
        return;
    case kViewerDestroy:
        Teardown();
        g_state = kViewerIdle;
        return;
    default:
        return;
    }
}

bool OnlineLeaderboard_EnsureViewer()
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    const OnlineSession* session = OnlineGetSession();
    if (block == nullptr)
        return false;
    if (session != nullptr && (session->mode == kModeNoViewerA || session->mode == kModeNoViewerB))
        return false;
    if (g_viewer != nullptr)
        return true;
    g_state = kViewerCreate;
    OnlineLeaderboardViewer_Step();
    return g_viewer != nullptr;
}

bool OnlineLeaderboard_Request(const void* user, int32_t board, int32_t kind, int32_t start)
{
    g_requestingUser = user;
    if (!OnlineLeaderboard_EnsureViewer() || g_viewer == nullptr)
        return false;
    if (kind < kViewerKindGlobal || kind > kViewerKindPage)
        return false;
    OnlineLeaderboardViewer& v = *g_viewer;
    v.pendingBoard = board;
    v.pendingKind = kind;
    v.pendingStart = std::max(start, 1);
    v.published = false;
    v.pendingFlag = true;
    OnlineLeaderboardViewer_Step();
    return true;
}

int32_t OnlineLeaderboard_Cancel()
{
    if (g_viewer == nullptr)
        return 0;
    g_state = kViewerDestroy;
    OnlineLeaderboardViewer_Step();
    return 1;
}

bool OnlineLeaderboardViewer_RequestGlobal(int32_t board, int32_t start)
{
    OnlineLeaderboardViewer* v = g_viewer;
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (v == nullptr || block == nullptr || !BoardUsable(board))
        return false;
    if (v->inFlight) {
        v->inFlight = false;
        block->leaderboardDisplayState = kLeaderboardDisplayIdle;
    }
    if (block->leaderboardRequestKind != kViewerKindGlobal)
        block->leaderboardTotal = 0;
    bool page = false;
    if (board == v->boardIndex && block->leaderboardRequestKind == kViewerKindGlobal) {
        if (v->ownRank == 0)
            return true;
        page = true;
    }
    v->boardIndex = board;
    if (page) {
        if (block->leaderboardTotal < start)
            return false;
        v->start = start;
        Fetch(*v);
        v->aroundUser = false;
    } else {
        v->aroundUser = true;
        v->ownRank = 0;
        v->start = start;
        block->leaderboardOwnRank = 0;
        Fetch(*v);
    }
    v->inFlight = true;
    v->published = false;
    v->kind = kViewerKindGlobal;
    block->leaderboardRequestKind = kViewerKindGlobal;
    block->leaderboardMessageId = kViewerTextLoading;
    g_state = kViewerWaitEntries;
    return true;
}

bool OnlineLeaderboardViewer_RequestFriends(int32_t board, int32_t start)
{
    OnlineLeaderboardViewer* v = g_viewer;
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (v == nullptr || block == nullptr || !BoardUsable(board))
        return false;
    block->leaderboardTotal = 0;
    block->leaderboardDisplayState = kLeaderboardDisplayIdle;
    v->kind = kViewerKindFriends;
    block->leaderboardRequestKind = kViewerKindFriends;
    v->boardIndex = board;
    v->start = start;
    v->published = false;
    g_state = kViewerFind;
    return true;
}

bool OnlineLeaderboardViewer_RequestPage(int32_t board, int32_t start)
{
    OnlineLeaderboardViewer* v = g_viewer;
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (v == nullptr || block == nullptr || !BoardUsable(board))
        return false;
    if (block->leaderboardRequestKind != kViewerKindPage)
        block->leaderboardTotal = 0;
    int32_t first = 1;
    if (board != block->leaderboardBoardIndex) {
        block->leaderboardTotal = 0;
    } else if (block->leaderboardTotal != 0) {
        if (block->leaderboardTotal < start)
            return false;
        first = start <= 0 ? 1 : start;
    }
    v->kind = kViewerKindPage;
    block->leaderboardRequestKind = kViewerKindPage;
    block->leaderboardDisplayState = kLeaderboardDisplayIdle;
    v->boardIndex = board;
    v->start = first;
    v->published = false;
    g_state = kViewerFind;
    return true;
}

void OnlineLeaderboardViewer_InstallPort(bool install)
{
    if (install == g_portInstalled)
        return;
    if (install)
        g_previousPort = SetOnlineLeaderboardPort(&g_port);
    else
        SetOnlineLeaderboardPort(g_previousPort);
    g_portInstalled = install;
}
