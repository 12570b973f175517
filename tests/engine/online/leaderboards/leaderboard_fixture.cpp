#include "leaderboard_fixture.h"

#include <cstdio>

#include "engine/online/menu/online_menu.h"
#include "engine/online/service/online_callbacks.h"
#include "engine/online/session/online_layer.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"

namespace leaderboard_test {

namespace {

void Nothing(uintptr_t) {}
void NoPause(int32_t) {}

// One post of another identity: the find's answer, then the upload's.
struct Poster {
    uint64_t board = 0;
    bool found = false;
    bool uploaded = false;
    OnlineCallResultRecord<Poster, OnlineLeaderboardFoundData> find{kOnlineLeaderboardFound,
                                                                    int(sizeof(OnlineLeaderboardFoundData))};
    OnlineCallResultRecord<Poster, OnlineLeaderboardUploadedData> upload{kOnlineLeaderboardUploaded,
                                                                         int(sizeof(OnlineLeaderboardUploadedData))};
};

void OnPosterFound(Poster* p, OnlineLeaderboardFoundData* data, bool ioFailure)
{
    p->found = !ioFailure && data->found != 0;
    p->board = data->board;
}

void OnPosterUploaded(Poster* p, OnlineLeaderboardUploadedData* data, bool ioFailure)
{
    p->uploaded = !ioFailure && data->success != 0;
}

} // namespace

test_support::OnlineDirectoryProcess* LeaderboardService::directory_ = nullptr;

BoardNames::BoardNames(const char* prefix, uint32_t flaggedMask) : names{}, specs{}
{
    for (int i = 0; i < kBoards; ++i) {
        std::snprintf(names[i], sizeof names[i], "%s%02d", prefix, i);
        specs[i] = OnlineLeaderboardSpec{names[i], (flaggedMask >> i) & 1u ? kOnlineBoardUnavailable : 0u};
    }
}

void LeaderboardService::SetUpTestSuite()
{
    directory_ = new test_support::OnlineDirectoryProcess;
    directory_->Start();
}

void LeaderboardService::TearDownTestSuite()
{
    delete directory_;
    directory_ = nullptr;
}

void LeaderboardService::SetUp()
{
    block_.OnlineStartCallback = Nothing;
    block_.OnlineEndCallback = Nothing;
    block_.maximumPlayerCount = 4;
    OnlineSetShutdownPause(NoPause);
}

void LeaderboardService::TearDown()
{
    OnlineLeaderboards_Destroy();
    OnlineShutdown();
    OnlineMenu_ResetButtons();
    OnlineSetShutdownPause(nullptr);
    service_.reset();
}

bool LeaderboardService::StartLayer(const char* name, int rowsPerPage)
{
    if (!directory_->Running())
        return false;
    service_ = std::make_unique<test_support::OnlineServiceScope>(directory_->Port(), name);
    if (!service_->Started())
        return false;
    block_.leaderboardRowsPerPage = rowsPerPage;
    if (!OnlineStart(&block_))
        return false;
    OnlineUpdate();
    return OnlineGetPlatformStatus() == kOnlinePlatformOnline;
}

bool LeaderboardService::RegisterBoards(const BoardNames& boards)
{
    if (!OnlineLeaderboards_Register(kBoards, boards.specs))
        return false;
    return UpdateUntil([] { return OnlineGetLeaderboardUploader()->allBoardsFound; });
}

bool LeaderboardService::PostAs(const char* who, const char* board, int32_t score)
{
    const int identity = service_->AddIdentity(who);
    if (identity < 0)
        return false;
    const int before = OnlineServiceSelectedIdentity();
    OnlineServiceSelectIdentity(identity);
    Poster poster;
    poster.find.Set(SteamUserStats()->FindLeaderboard(board), &poster, OnPosterFound);
    OnlineServiceSelectIdentity(before);
    test_support::PumpUntil(identity, [&] { return !poster.find.Pending(); });
    if (poster.found) {
        OnlineServiceSelectIdentity(identity);
        poster.upload.Set(SteamUserStats()->UploadLeaderboardScore(poster.board, kOnlineUploadKeepBest, score, nullptr, 0),
                          &poster, OnPosterUploaded);
        OnlineServiceSelectIdentity(before);
        test_support::PumpUntil(identity, [&] { return !poster.upload.Pending(); });
    }
    // The identity stays: its name is what the boards show.
    return poster.uploaded;
}

bool LeaderboardService::UpdateUntil(const std::function<bool()>& done)
{
    return test_support::PumpUntil(0, [&] {
        OnlineUpdate();
        return done();
    });
}

} // namespace leaderboard_test
