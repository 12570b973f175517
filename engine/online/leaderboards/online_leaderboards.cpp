#include "engine/online/leaderboards/online_leaderboards.h"

#include <cstring>
#include <new>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/state/online_state.h"
#include "engine/online/transport/net_transport.h"
#include "platform/app/platform_startup_record.h"
#include "platform/kernel/base/string_lib.h"

namespace {

OnlineLeaderboardUploader* g_uploader = nullptr;

int32_t Cell(const OnlineLeaderboardUploader& u, int32_t row, int32_t player)
{
    return row * u.players + player;
}

bool HasMatrices(const OnlineLeaderboardUploader& u)
{
    return u.scores != nullptr && u.marks != nullptr && u.boardWords != nullptr;
}

void FreeMatrices(OnlineLeaderboardUploader& u)
{
    delete[] u.scores;
    delete[] u.marks;
    delete[] u.boardWords;
    u.scores = nullptr;
    u.marks = nullptr;
    u.boardWords = nullptr;
    u.boardCount = 0;
    u.players = 0;
    u.currentPlayer = 0;
    u.setUp = false;
    u.releasePending = false;
}

// 1 when it must wait (asked not to) while a request is in progress.
int32_t ReleaseMatrices(OnlineLeaderboardUploader& u, bool wait)
{
    if (u.inProgress) {
        if (wait)
            u.releasePending = true;
        return wait ? 0 : 1;
    }
    FreeMatrices(u);
    return 0;
}

void Teardown(OnlineLeaderboardUploader* u)
{
    u->setupFind.Cancel();
    u->uploadFind.Cancel();
    u->upload.Cancel();
    u->inProgress = false;
    FreeMatrices(*u);
    delete[] u->boards;
    delete u;
}

// The score of (row, player) did not reach the board: it goes up with a later run.
void KeepForNextRun(OnlineLeaderboardUploader& u, int32_t row, int32_t player)
{
    if (!HasMatrices(u) || row < 0 || row >= u.boardCount || player < 0 || player >= u.players)
        return;
    if (u.runActive && player < 32)
        u.boardWords[row] |= 1u << player;
    else
        u.marks[Cell(u, row, player)] = 1;
}

void SearchBoards(OnlineLeaderboardUploader& u);

void OnSetupFound(OnlineLeaderboardUploader* u, OnlineLeaderboardFoundData* data, bool ioFailure)
{
    if (u->findRecord == nullptr)
        return;
    if (!ioFailure && data != nullptr && data->found != 0 && data->board != 0) {
        u->findRecord->handle = data->board;
    } else {
        u->findRecord->handle = 0;
        ++u->findPosition;
    }
    SearchBoards(*u);
}

void SearchBoards(OnlineLeaderboardUploader& u)
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    const int32_t count = block != nullptr ? block->leaderboardBoardCount : 0;
    OnlineUserStatsInterface* stats = SteamUserStats();
    while (u.findPosition < count) {
        OnlineLeaderboardBoard& record = u.boards[u.findPosition];
        if (record.handle != 0 || stats == nullptr) {
            ++u.findPosition;
            continue;
        }
        const uint64_t handle = stats->FindLeaderboard(record.name);
        if (handle == 0) {
            ++u.findPosition;
            continue;
        }
        u.findRecord = &record;
        u.setupFind.Set(handle, &u, OnSetupFound);
        return;
    }
    u.findRecord = nullptr;
    u.allBoardsFound = true;
}

bool Setup(OnlineLeaderboardUploader& u)
{
    const OnlineSession* session = OnlineGetSession();
    if (session == nullptr || u.setUp)
        return true;
    if (u.boards == nullptr)
        return false;
    u.boardCount = session->leaderboardCount;
    u.players = u.playersToUpload = session->maximumPlayers;
    if (u.boardCount > 0 && u.players > 0) {
        const size_t cells = size_t(u.boardCount) * size_t(u.players);
        u.scores = new (std::nothrow) int32_t[cells]();
        u.marks = new (std::nothrow) uint8_t[cells]();
        u.boardWords = new (std::nothrow) uint32_t[size_t(u.boardCount)]();
    }
    if (!HasMatrices(u)) {
        FreeMatrices(u);
        return true;
    }
    u.setUp = true;
    u.releasePending = false;
    u.stepStatus = 0;
    u.allBoardsFound = false;
    u.findPosition = 0;
    SearchBoards(u);
    return true;
}

void OnFound(OnlineLeaderboardUploader* u, OnlineLeaderboardFoundData* data, bool ioFailure)
{
    OnlineLeaderboardBoard* record = u->uploadRecord;
    if (!ioFailure && data != nullptr && data->found != 0 && data->board != 0 && record != nullptr) {
        record->handle = data->board;
        u->stepStatus = kBoardStepFound;
        return;
    }
    if (record != nullptr)
        record->handle = 0;
    u->stepStatus = kBoardStepFailed;
    // The mark set again for the find is taken back so that the run moves on, and the score
    // waits for the next run instead of being looked up over and over.
    if (HasMatrices(*u) && u->uploadRow >= 0 && u->uploadPlayer >= 0 && u->uploadRow < u->boardCount &&
        u->uploadPlayer < u->players) {
        u->marks[Cell(*u, u->uploadRow, u->uploadPlayer)] = 0;
        KeepForNextRun(*u, u->uploadRow, u->uploadPlayer);
    }
}

void OnUploaded(OnlineLeaderboardUploader* u, OnlineLeaderboardUploadedData* data, bool ioFailure)
{
    if (ioFailure || data == nullptr || data->success == 0)
        KeepForNextRun(*u, u->uploadRow, u->uploadPlayer);
}

// 0 while a request went out, 1 when the player has nothing more (or an error).
int32_t UploadNext(OnlineLeaderboardUploader& u, int32_t player)
{
    int32_t row = 0;
    while (row < u.boardCount && u.marks[Cell(u, row, player)] == 0)
        ++row;
    if (row >= u.boardCount)
        return 1;
    u.marks[Cell(u, row, player)] = 0;
    const int32_t score = u.scores[Cell(u, row, player)];
    u.uploadRecord = OnlineLeaderboards_Board(int32_t(u.boards[row].index));
    u.uploadRow = row;
    u.uploadPlayer = player;
    OnlineUserStatsInterface* stats = SteamUserStats();
    if (u.uploadRecord != nullptr && u.uploadRecord->handle != 0) {
        const uint64_t handle =
            stats != nullptr ? stats->UploadLeaderboardScore(u.uploadRecord->handle, kOnlineUploadKeepBest, score,
                                                             nullptr, 0)
                             : 0;
        if (handle == 0)
            KeepForNextRun(u, row, player);
        u.upload.Set(handle, &u, OnUploaded);
        u.stepStatus = kBoardStepUploading;
        ++u.uploadsThisStep;
        ++u.uploadsIssued;
        return 0;
    }
    if (OnlineGetPlatformStatus() != kOnlinePlatformOnline || stats == nullptr || u.uploadRecord == nullptr) {
        u.stepStatus = kBoardStepFailed;
        u.uploadsIssued = 0;
        KeepForNextRun(u, row, player);
        return 1;
    }
    const uint64_t handle = stats->FindLeaderboard(u.uploadRecord->name);
    if (handle == 0) {
        u.stepStatus = kBoardStepFailed;
        KeepForNextRun(u, row, player);
        return 1;
    }
    u.uploadFind.Set(handle, &u, OnFound);
    u.stepStatus = kBoardStepFinding;
    u.marks[Cell(u, row, player)] = 1;
    return 0;
}

int32_t ThisMachine()
{
    const OnlineSession* session = OnlineGetSession();
    if (session == nullptr || session->transportContext == nullptr)
        return -1;
    return NetOwnIndex(session->transportContext);
}

int32_t PlayerStep(OnlineLeaderboardUploader& u)
{
    const int32_t p = u.currentPlayer;
    u.uploadsThisStep = 0;
    if (p >= u.playersToUpload) {
        OnlineLeaderboards_FinishRun();
        return 0;
    }
    if (!HasMatrices(u) || p >= u.players)
        return 1;
    if (!u.firstPlayerOnly) {
        const OnlineSession* session = OnlineGetSession();
        if (session == nullptr || p >= kOnlineUserRecords || int32_t(session->tableA[p].transportIndex) != ThisMachine())
            return 1;
    } else if (p > 0) {
        OnlineLeaderboards_FinishRun();
        return 0;
    }
    const int32_t result = UploadNext(u, p);
    u.inProgress = result == 0;
    return result;
}

} // namespace

OnlineLeaderboardUploader* OnlineGetLeaderboardUploader()
{
    return g_uploader;
}

OnlineLeaderboardBoard* OnlineLeaderboards_Board(int32_t index)
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    if (g_uploader == nullptr || g_uploader->boards == nullptr || block == nullptr)
        return nullptr;
    for (int32_t i = 0; i < block->leaderboardBoardCount && i < block->leaderboardBoardCapacity; ++i)
        if (int32_t(g_uploader->boards[i].index) == index)
            return &g_uploader->boards[i];
    return nullptr;
}

uint32_t OnlineLeaderboards_MemorySize(uint32_t boardCount)
{
    const size_t players = size_t(bGetPlatformStartupRecord().maxPlayers);
    size_t total = OnlineMemorySize(sizeof(OnlineLeaderboardBoard) * boardCount);
    total += OnlineMemorySize(sizeof(OnlineLeaderboardUploader));
    total += OnlineMemorySize(size_t(boardCount) * players * sizeof(int32_t));
    total += OnlineMemorySize(size_t(boardCount) * players);
    total += OnlineMemorySize(size_t(boardCount) * sizeof(uint32_t));
    return uint32_t((total + 1023) & ~size_t(1023));
}

bool OnlineLeaderboards_Register(uint32_t boardCount, const OnlineLeaderboardSpec* entries)
{
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr || block == nullptr)
        return false;
    if (g_uploader != nullptr && g_uploader->runActive)
        return false;
    OnlineLeaderboards_Destroy();
    g_uploader = new (std::nothrow) OnlineLeaderboardUploader();
    if (g_uploader == nullptr)
        return false;
    block->leaderboardBoardCount = 0;
    session->leaderboardSpecs = nullptr;
    session->leaderboardCount = 0;
    if (boardCount > 0 && entries != nullptr)
        g_uploader->boards = new (std::nothrow) OnlineLeaderboardBoard[boardCount]();
    if (g_uploader->boards == nullptr) {
        OnlineLeaderboards_Unregister();
        return false;
    }
    block->leaderboardBoardCapacity = int32_t(boardCount);
    for (uint32_t i = 0; i < boardCount; ++i)
        if (!OnlineLeaderboards_AddBoard(&entries[i])) {
            block->leaderboardBoardCount = 0;
            OnlineLeaderboards_Unregister();
            return false;
        }
    session->leaderboardSpecs = entries;
    session->leaderboardCount = int32_t(boardCount);
    if (Setup(*g_uploader))
        return true;
    OnlineLeaderboards_Unregister();
    return false;
}

bool OnlineLeaderboards_AddBoard(const OnlineLeaderboardSpec* entry)
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (g_uploader == nullptr || g_uploader->boards == nullptr || block == nullptr || entry == nullptr ||
        block->leaderboardBoardCount >= block->leaderboardBoardCapacity)
        return false;
    const int32_t n = block->leaderboardBoardCount;
    OnlineLeaderboardBoard& record = g_uploader->boards[n];
    record.index = uint32_t(n);
    record.flags = entry->flags;
    record.handle = 0;
    bkStrCopyN(record.name, entry->name != nullptr ? entry->name : "", sizeof record.name);
    block->leaderboardBoardCount = n + 1;
    return true;
}

int32_t OnlineLeaderboards_SetScore(int32_t board, int32_t player, int32_t score)
{
    OnlineLeaderboardUploader* u = g_uploader;
    if (u == nullptr || !HasMatrices(*u) || player < 0 || player >= u->players)
        return 1;
    for (int32_t row = 0; row < u->boardCount; ++row)
        if (int32_t(u->boards[row].index) == board) {
            u->scores[Cell(*u, row, player)] = score;
            u->marks[Cell(*u, row, player)] = 1;
            return 0;
        }
    return 1;
}

uint32_t OnlineLeaderboards_GetBoardFlags(int32_t board)
{
    const OnlineSession* session = OnlineGetSession();
    if (session == nullptr || board < 0 || board >= session->leaderboardCount || g_uploader == nullptr ||
        g_uploader->boards == nullptr)
        return kOnlineBoardUnavailable;
    return g_uploader->boards[board].flags;
}

void OnlineLeaderboards_ClearMarks()
{
    OnlineLeaderboardUploader* u = g_uploader;
    if (u == nullptr)
        return;
    u->runActive = false;
    if (HasMatrices(*u)) {
        std::memset(u->marks, 0, size_t(u->boardCount) * size_t(u->players));
        std::memset(u->boardWords, 0, size_t(u->boardCount) * sizeof(uint32_t));
    }
}

int32_t OnlineLeaderboards_StartRun()
{
    OnlineLeaderboardUploader* u = g_uploader;
    if (u == nullptr)
        return 0;
    if (u->runActive)
        return 1;
    u->runActive = true;
    u->currentPlayer = 0;
    u->uploadsIssued = 0;
    return 0;
}

int32_t OnlineLeaderboards_Step()
{
    OnlineLeaderboardUploader* u = g_uploader;
    if (u == nullptr)
        return 0;
    if (u->runActive) {
        if (u->inProgress) {
            switch (u->stepStatus) {
            case kBoardStepFinding:
                return 0;
            case kBoardStepFound:
                if (UploadNext(*u, u->currentPlayer) != 0)
                    u->inProgress = false;
                return 0;
            default:
                if (u->stepStatus == kBoardStepFailed && OnlineGetPlatformStatus() != kOnlinePlatformOnline) {
                    OnlineLeaderboards_FinishRun();
                    return 1;
                }
                // One request at a time: the upload's answer is looked at before the next one.
                if (u->stepStatus == kBoardStepUploading && u->upload.Pending())
                    return 0;
                u->inProgress = false;
                return 0;
            }
        }
        if (PlayerStep(*u) != 0)
            ++u->currentPlayer;
    }
    if (!u->runActive && u->releasePending)
        ReleaseMatrices(*u, false);
    return 0;
}

int OnlineLeaderboards_FinishRun()
{
    if (OnlineLeaderboardUploader* u = g_uploader) {
        u->runActive = false;
        u->inProgress = false;
        u->currentPlayer = 0;
        if (HasMatrices(*u))
            for (int32_t row = 0; row < u->boardCount; ++row) {
                u->marks[Cell(*u, row, 0)] = 0;
                // What failed in this run goes up with the next one.
                for (int32_t p = 0; p < u->players && p < 32; ++p)
                    if ((u->boardWords[row] & (1u << p)) != 0)
                        u->marks[Cell(*u, row, p)] = 1;
                u->boardWords[row] = 0;
            }
    }
    return OnlineLobby_ClearRunning();
}

bool OnlineLeaderboards_BeginUploadSession()
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    OnlineSession* session = OnlineGetSession();
    if (block == nullptr || block->leaderboardUploadStatus == kUploadSessionRuns)
        return false;
    if (session == nullptr || session->mode != kOnlineModeIdle || g_uploader == nullptr)
        return false;
    block->leaderboardUploadStatus = kUploadSessionStarting;
    if (OnlineGetLobby() != nullptr)
        return false;
    g_uploader->savedState = session->state;
    g_uploader->savedMode = session->mode;
    g_uploader->savedPage = OnlineMenu_CurrentPage();
    OnlineMenu_PostEvent(kUploadStateBegin, kOnlineModeUploadSession, 0);
    block->leaderboardUploadStatus = kUploadSessionRuns;
    return true;
}

int32_t OnlineLeaderboards_UploadSessionStep()
{
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr || block == nullptr)
        return 0;
    // The lobby's own step; the run is stepped by the session's states below.
    if (OnlineLobbyObject* lobby = OnlineGetLobby())
        lobby->resultCode = OnlineLobby_Step(lobby);
    OnlineLeaderboardUploader* u = g_uploader;
    switch (session->state) {
    case kUploadStateBegin:
        session->statusLine.textId = 0;
        block->refresh = 0;
        OnlineLocalUser_Refresh();
        if (session->localUserCount > 0 && u != nullptr) {
            OnlineMenu_PostEvent(kUploadStateStart, 0, 0);
        } else {
            OnlineLeaderboards_ClearMarks();
            block->leaderboardUploadStatus = kUploadSessionStarting;
            OnlineMenu_PostEvent(kUploadStateReturn, 0, 0);
        }
        return 1;
    case kUploadStateStart:
        if (u != nullptr) {
            u->firstPlayerOnly = true;
            u->playersToUpload = block->maximumPlayerCount;
        }
        OnlineLeaderboards_StartRun();
        OnlineMenu_PostEvent(kUploadStateRun, 0, 0);
        return 1;
    case kUploadStateRun:
        if (u != nullptr && u->runActive) {
            OnlineLeaderboards_Step();
            return 1;
        }
        if (u != nullptr) {
            u->firstPlayerOnly = false;
            u->playersToUpload = session->maximumPlayers;
        }
        block->leaderboardUploadStatus = kUploadSessionEnded;
        OnlineMenu_PostEvent(kUploadStateReturn, 0, 0);
        return 1;
    case kUploadStateReturn:
        block->refresh = 1;
        if (u != nullptr) {
            OnlineMenu_PostEvent(u->savedState, u->savedMode, 0);
            OnlineMenu_SetPage(u->savedPage);
        } else {
            OnlineMenu_PostEvent(kOnlineStateIdle, kOnlineModeIdle, 0);
        }
        return 0;
    default:
        return 1;
    }
}

void OnlineLeaderboards_Destroy()
{
    if (g_uploader == nullptr)
        return;
    OnlineLeaderboardUploader* u = g_uploader;
    g_uploader = nullptr;
    Teardown(u);
}

void OnlineLeaderboards_Unregister()
{
    OnlineLeaderboards_Destroy();
    if (OnlineStateBlock* block = OnlineGetStateBlock())
        block->leaderboardBoardCapacity = 0;
}
