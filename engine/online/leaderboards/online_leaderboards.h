#pragma once
// The leaderboard uploader: the table of the game's registered boards, a score per board and
// player with the marks of the scores still to upload, the run that uploads the marked scores
// when a game ends (one platform request at a time, each board's platform handle found first),
// and the upload session (mode 24) the front end starts. The leaderboard viewer finds boards in
// the same table. Main thread; the call results run in SteamAPI_RunCallbacks.

#include <cstdint>

#include "engine/online/leaderboards/online_leaderboards_destroy.h"
#include "engine/online/service/online_callbacks.h"

struct OnlineMenuPage;

constexpr int kOnlineBoardNameSize = 128;
// Board flag bit 0: the board is unavailable (the viewer turns it down, the front end skips it).
constexpr uint32_t kOnlineBoardUnavailable = 0x1;

struct OnlineLeaderboardBoard {
    uint32_t index;
    uint32_t flags;
    uint64_t handle;  // 0 until found
    char name[kOnlineBoardNameSize];
};

static_assert(sizeof(OnlineLeaderboardBoard) == 144);

// A registration entry as the game hands it in.
struct OnlineLeaderboardSpec {
    const char* name;
    uint32_t flags;
};

// Step status of a run.
constexpr int32_t kBoardStepUploading = 1;
constexpr int32_t kBoardStepFailed = 2;
constexpr int32_t kBoardStepFinding = 3;
constexpr int32_t kBoardStepFound = 4;

// Upload-session status word of the state block.
constexpr int32_t kUploadSessionEnded = 0;
constexpr int32_t kUploadSessionRuns = 1;
constexpr int32_t kUploadSessionStarting = 2;

// Session mode and states of the upload session.
constexpr int32_t kOnlineModeUploadSession = 24;
constexpr int32_t kUploadStateBegin = 233;
constexpr int32_t kUploadStateStart = 66;
constexpr int32_t kUploadStateRun = 216;
constexpr int32_t kUploadStateReturn = 235;

struct OnlineLeaderboardUploader {
    OnlineLeaderboardBoard* boards = nullptr;
    bool inProgress = false;
    bool runActive = false;
    bool setUp = false;
    bool releasePending = false;
    bool firstPlayerOnly = false;
    bool allBoardsFound = false;
    int32_t playersToUpload = 0;
    int32_t uploadsThisStep = 0;
    int32_t uploadsIssued = 0;
    int32_t savedState = 0;
    int32_t savedMode = 0;
    OnlineMenuPage* savedPage = nullptr;
    int32_t boardCount = 0;
    int32_t* scores = nullptr;  // boardCount x players, row-major by board
    int32_t players = 0;
    uint8_t* marks = nullptr;   // boardCount x players; 1 = to upload
    // A word per board: the players (bit p) whose score failed to go up in this run; their
    // marks are set again when the run finishes.
    uint32_t* boardWords = nullptr;
    int32_t currentPlayer = 0;
    int32_t findPosition = 0;
    OnlineLeaderboardBoard* findRecord = nullptr;
    int32_t stepStatus = 0;
    OnlineLeaderboardBoard* uploadRecord = nullptr;
    int32_t uploadRow = -1;     // row and player of the request in flight
    int32_t uploadPlayer = -1;
    OnlineCallResultRecord<OnlineLeaderboardUploader, OnlineLeaderboardFoundData> setupFind{
        kOnlineLeaderboardFound, int(sizeof(OnlineLeaderboardFoundData))};
    OnlineCallResultRecord<OnlineLeaderboardUploader, OnlineLeaderboardFoundData> uploadFind{
        kOnlineLeaderboardFound, int(sizeof(OnlineLeaderboardFoundData))};
    OnlineCallResultRecord<OnlineLeaderboardUploader, OnlineLeaderboardUploadedData> upload{
        kOnlineLeaderboardUploaded, int(sizeof(OnlineLeaderboardUploadedData))};
};

// The memory the leaderboards need for `boardCount` boards, rounded up to 1 KB.
uint32_t OnlineLeaderboards_MemorySize(uint32_t boardCount);
bool OnlineLeaderboards_Register(uint32_t boardCount, const OnlineLeaderboardSpec* entries);
bool OnlineLeaderboards_AddBoard(const OnlineLeaderboardSpec* entry);
// 0 stored, 1 not stored.
int32_t OnlineLeaderboards_SetScore(int32_t board, int32_t player, int32_t score);
uint32_t OnlineLeaderboards_GetBoardFlags(int32_t board);
void OnlineLeaderboards_ClearMarks();
int32_t OnlineLeaderboards_StartRun();
int32_t OnlineLeaderboards_Step();
int OnlineLeaderboards_FinishRun();
bool OnlineLeaderboards_BeginUploadSession();
int32_t OnlineLeaderboards_UploadSessionStep();
void OnlineLeaderboards_Unregister();

// The uploader, or null; the board record with that index among the registered ones, or null.
OnlineLeaderboardUploader* OnlineGetLeaderboardUploader();
OnlineLeaderboardBoard* OnlineLeaderboards_Board(int32_t index);
