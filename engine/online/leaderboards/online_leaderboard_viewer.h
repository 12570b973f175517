#pragma once
// The leaderboard viewer: finds a board of the uploader's table on the platform (caching its
// handle in the board record), downloads up to 150 of its entries around the local user, by
// rank or of the user's friends, turns them into display entries with the players' names,
// finds the local user's own entry and publishes the result and a message text id in the
// online state block's leaderboard fields. One viewer, made by the first request and gone with
// a cancel or the platform; its state machine steps once a frame from OnlineUpdate and at once
// from each request. Main thread.

#include <cstdint>

#include "engine/online/service/online_callbacks.h"
#include "engine/online/state/leaderboard_entries.h"

struct OnlineLeaderboardBoard;

// Viewer states (a global word).
constexpr int32_t kViewerIdle = 1;
constexpr int32_t kViewerCreate = 206;
constexpr int32_t kViewerFind = 207;
constexpr int32_t kViewerWaitEntries = 208;
constexpr int32_t kViewerPublish = 209;
constexpr int32_t kViewerDestroy = 210;

// Download states.
constexpr int32_t kViewerDownloadFinding = 2;
constexpr int32_t kViewerDownloadBoardKnown = 3;
constexpr int32_t kViewerDownloadReady = 4;
constexpr int32_t kViewerDownloadFailed = 5;

// Request kinds: global (first around the local user, then by rank), friends, by start rank.
constexpr int32_t kViewerKindGlobal = 1;
constexpr int32_t kViewerKindFriends = 2;
constexpr int32_t kViewerKindPage = 3;
constexpr int32_t kViewerKindNone = 4;

// Message text ids published with the board.
constexpr uint32_t kViewerTextLoading = 0x1BA45755;
constexpr uint32_t kViewerTextUnavailableRunning = 0xCBB284E9;
constexpr uint32_t kViewerTextUnavailableStopped = 0xCF73995E;
constexpr uint32_t kViewerTextNotConnected = 0xD780CBB8;
constexpr uint32_t kViewerTextNoOwnEntry = 0x30EF9C34;
constexpr uint32_t kViewerTextNoFriends = 0x65D47752;
constexpr uint32_t kViewerTextEmptyPage = 0x61156AE5;

constexpr int32_t kViewerRowsPerPageDefault = 100;
// Download-step results.
constexpr int32_t kViewerEntriesReady = 0x8000;
constexpr int32_t kViewerDownloadError = 1;

struct OnlineLeaderboardViewer {
    int32_t kind = kViewerKindNone;
    int32_t publishedKind = 0;
    int32_t pendingKind = kViewerKindNone;
    int32_t pendingBoard = 0;
    int32_t pendingStart = 1;
    bool pendingFlag = false;
    bool messagePending = false;
    int32_t ownRank = 0;
    bool aroundUser = false;
    const void* requestingUser = nullptr;
    OnlineLeaderboardTable* table = nullptr;
    int32_t firstRank = 0;
    int32_t boardIndex = 1;
    int32_t start = 1;
    bool inFlight = false;
    bool published = false;
    int32_t total = 0;
    int32_t downloadState = 0;
    int32_t currentBoardIndex = 0;
    OnlineLeaderboardBoard* currentBoard = nullptr;
    int32_t entryCount = 0;
    // The last find or download failed: its unavailable message stays up until the next fetch.
    bool failed = false;
    OnlineCallResultRecord<OnlineLeaderboardViewer, OnlineLeaderboardFoundData> boardFound{
        kOnlineLeaderboardFound, int(sizeof(OnlineLeaderboardFoundData))};
    OnlineCallResultRecord<OnlineLeaderboardViewer, OnlineLeaderboardUploadedData> uploaded{
        kOnlineLeaderboardUploaded, int(sizeof(OnlineLeaderboardUploadedData))};
    OnlineCallResultRecord<OnlineLeaderboardViewer, OnlineLeaderboardDownloadedData> entries{
        kOnlineLeaderboardDownloaded, int(sizeof(OnlineLeaderboardDownloadedData))};
};

bool OnlineLeaderboard_Request(const void* user, int32_t board, int32_t kind, int32_t start);
int32_t OnlineLeaderboard_Cancel();
bool OnlineLeaderboard_EnsureViewer();
void OnlineLeaderboardViewer_Step();

bool OnlineLeaderboardViewer_RequestGlobal(int32_t board, int32_t start);
bool OnlineLeaderboardViewer_RequestFriends(int32_t board, int32_t start);
bool OnlineLeaderboardViewer_RequestPage(int32_t board, int32_t start);

// The viewer (null when there is none) and its state word.
OnlineLeaderboardViewer* OnlineGetLeaderboardViewer();
int32_t OnlineLeaderboardViewer_State();

// Installs the viewer's requests as the leaderboard query's port (null puts the stand-in back).
void OnlineLeaderboardViewer_InstallPort(bool install);
