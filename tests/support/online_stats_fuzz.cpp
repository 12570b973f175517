#include "support/online_stats_fuzz.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/online/achievements/online_achievements.h"
#include "engine/online/leaderboards/online_leaderboard_viewer.h"
#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/state/online_state.h"
#include "platform/kernel/base/modules.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"
#include "support/guard_page_bytes.h"

namespace test_support {

namespace {

constexpr int kStatsFrames = 40;

void Append(std::vector<uint8_t>* input, const void* bytes, size_t size)
{
    const auto* at = static_cast<const uint8_t*>(bytes);
    input->insert(input->end(), at, at + size);
}

// A name of `length` bytes, unterminated, ending where a guarded page begins.
std::vector<uint8_t> NameBytes(std::mt19937& random, size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes)
        b = uint8_t('A' + random() % 26);
    return bytes;
}

template <typename Data>
void Forge(std::mt19937& random, int callbackId, bool isResult, uint64_t handle, Data data,
           std::vector<uint8_t>* input)
{
    const bool ioFailure = isResult && random() % 4 == 0;
    // A cut-short answer is what a damaged record would leave.
    const int size = random() % 5 == 0 ? int(random() % sizeof data) : int(sizeof data);
    OnlineServiceInjectEvent(callbackId, isResult, handle, ioFailure, &data, size);
    Append(input, &data, sizeof data);
}

std::string CheckViewer()
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    // The rows per page are the viewer's to bound, from its creation on.
    if (block == nullptr || OnlineGetLeaderboardViewer() == nullptr)
        return "";
    if (block->leaderboardRowsPerPage < 1 || block->leaderboardRowsPerPage > 100)
        return "rows per page " + std::to_string(block->leaderboardRowsPerPage);
    const OnlineLeaderboardTable* table = block->leaderboardTable;
    if (table == nullptr)
        return "";
    if (table->count < 1 || table->count > kOnlineLeaderboardMaxEntries || table->count > block->leaderboardRowsPerPage)
        return "a table of " + std::to_string(table->count) + " entries";
    if (block->leaderboardEntryCount > table->count)
        return "entry count past the table";
    for (int32_t i = 0; i < table->count; ++i) {
        const OnlineLeaderboardEntry& e = table->entries[i];
        if (strnlen(e.name, sizeof e.name) >= sizeof e.name)
            return "an unterminated entry name";
        if (e.wideName[kOnlineLeaderboardNameSize - 1] != 0 || e.extraData != nullptr)
            return "an entry's wide name or extra data";
    }
    return "";
}

std::string CheckAchievements()
{
    const OnlineAchievements* a = OnlineGetAchievements();
    if (a == nullptr)
        return "";
    for (const OnlineAchievementRequest& p : a->pending)
        if (p.state > kAchievementRequestNoStats || (p.state != kAchievementRequestFree &&
                                                     p.state != kAchievementRequestFailed &&
                                                     p.state != kAchievementRequestNoStats && p.recordIndex >= uint32_t(a->count)))
            return "a pending request out of its states or records";
    for (int32_t i = 0; i < a->count; ++i) {
        const OnlineAchievementRecord& r = a->records[i];
        if (strnlen(r.internalName, sizeof r.internalName) >= sizeof r.internalName ||
            strnlen(r.displayName, sizeof r.displayName) >= sizeof r.displayName ||
            strnlen(r.description, sizeof r.description) >= sizeof r.description)
            return "an unterminated achievement text";
        const int32_t state = OnlineAchievements_GetState(0, r.id);
        if (state < kAchievementStateLocked || state > kAchievementStateNoObject)
            return "an achievement state of " + std::to_string(state);
    }
    return "";
}

} // namespace

std::string OnlineStatsFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (block == nullptr || OnlineGetSession() == nullptr || OnlineGetPlatformStatus() != kOnlinePlatformOnline)
        return "the case needs the online layer started with the platform up";

    // The game's tables: names at and past their bounds, the last one unterminated at a guard.
    const int boards = 1 + int(random() % 12);
    std::vector<std::vector<uint8_t>> nameStore;
    std::vector<std::unique_ptr<GuardPageBytes>> guarded;
    std::vector<OnlineLeaderboardSpec> specs;
    std::vector<OnlineAchievementSpec> achievements;
    for (int i = 0; i < boards; ++i) {
        const size_t length = random() % 3 == 0 ? 127 + random() % 200 : 1 + random() % 20;
        std::vector<uint8_t> bytes = NameBytes(random, length);
        // An unterminated name is read no further than the 127 characters a record keeps.
        if (length >= 127 && random() % 2 == 0) {
            guarded.push_back(std::make_unique<GuardPageBytes>(bytes));
            if (guarded.back()->data() == nullptr)
                return "no guarded pages";
            specs.push_back(OnlineLeaderboardSpec{reinterpret_cast<const char*>(guarded.back()->data()), uint32_t(random() % 2)});
        } else {
            bytes.push_back(0);
            nameStore.push_back(bytes);
            specs.push_back(OnlineLeaderboardSpec{reinterpret_cast<const char*>(nameStore.back().data()), 0});
        }
        achievements.push_back(OnlineAchievementSpec{uint32_t(random() % 16), 0, specs.back().name});
    }
    block->leaderboardRowsPerPage = int32_t(random() % 300) - 50;
    if (!OnlineLeaderboards_Register(uint32_t(boards), specs.data()))
        return "the boards were not registered";
    if (!OnlineAchievements_Init(achievements.data(), uint32_t(achievements.size())))
        return "no achievements object";
    const int user = 1;
    std::string fault;
    int forged = 0;
    for (int frame = 0; frame < kStatsFrames && fault.empty(); ++frame) {
        switch (random() % 6) {
        case 0:
            OnlineLeaderboard_Request(&user, int32_t(random() % (boards + 2)) - 1, int32_t(random() % 5),
                                      int32_t(random() % 400) - 100);
            break;
        case 1:
            OnlineAchievements_Unlock(0, uint32_t(random() % 20));
            break;
        case 2:
            OnlineLeaderboards_SetScore(int32_t(random() % (boards + 1)), int32_t(random() % 6) - 1, int32_t(random()));
            if (random() % 3 == 0)
                OnlineLeaderboards_BeginUploadSession();
            break;
        default:
            break;
        }
        // Answers to whatever is pending, forged in place of the service's.
        if (OnlineLeaderboardViewer* v = OnlineGetLeaderboardViewer()) {
            if (v->entries.Pending()) {
                OnlineLeaderboardDownloadedData data{uint64_t(random()), uint64_t(random()),
                                                     int32_t(random() % 1200) - 100};
                Forge(random, kOnlineLeaderboardDownloaded, true, v->entries.Handle(), data, input);
                ++forged;
            }
            if (v->boardFound.Pending()) {
                OnlineLeaderboardFoundData data{random() % 4 == 0 ? 0 : uint64_t(random()) | 1, uint8_t(random() % 2)};
                Forge(random, kOnlineLeaderboardFound, true, v->boardFound.Handle(), data, input);
                ++forged;
            }
        }
        if (OnlineLeaderboardUploader* u = OnlineGetLeaderboardUploader()) {
            if (u->upload.Pending()) {
                OnlineLeaderboardUploadedData data{uint8_t(random() % 2), uint64_t(random()), int32_t(random()),
                                                   uint8_t(random() % 2), int32_t(random()), int32_t(random())};
                Forge(random, kOnlineLeaderboardUploaded, true, u->upload.Handle(), data, input);
                ++forged;
            }
            if (u->uploadFind.Pending()) {
                OnlineLeaderboardFoundData data{uint64_t(random()), uint8_t(random() % 2)};
                Forge(random, kOnlineLeaderboardFound, true, u->uploadFind.Handle(), data, input);
                ++forged;
            }
        }
        if (const OnlineAchievements* a = OnlineGetAchievements()) {
            const uint64_t game = random() % 4 == 0 ? uint64_t(random()) : a->gameId;
            switch (random() % 4) {
            case 0:
                Forge(random, kOnlineUserStatsReceived, false, 0,
                      OnlineUserStatsReceivedData{game, uint32_t(random() % 5), uint64_t(random())}, input);
                ++forged;
                break;
            case 1:
                Forge(random, kOnlineUserStatsStored, false, 0, OnlineUserStatsStoredData{game, uint32_t(random() % 5)},
                      input);
                ++forged;
                break;
            case 2: {
                OnlineAchievementStoredData data{};
                data.gameId = game;
                const std::vector<uint8_t> name = NameBytes(random, sizeof data.name);
                std::memcpy(data.name, name.data(), sizeof data.name);
                if (random() % 2 == 0 && a->count > 0)
                    std::snprintf(data.name, sizeof data.name, "%s", a->records[random() % a->count].internalName);
                Forge(random, kOnlineAchievementStored, false, 0, data, input);
                ++forged;
                break;
            }
            default:
                break;
            }
        }
        OnlineUpdate();
        bkCallModules(kModuleKeyAchievements, kModuleSlotAfterUpdate);
        fault = CheckViewer();
        if (fault.empty())
            fault = CheckAchievements();
    }
    OnlineLeaderboard_Cancel();
    OnlineLeaderboards_Destroy();
    block->leaderboardBoardCount = block->leaderboardBoardCapacity = 0;
    bkUnregisterModule(kModuleKeyAchievements);
    // The case's requests and forged answers still queued go with it.
    SteamAPI_RunCallbacks();
    *outcome = forged > 0 ? "answers forged" : "nothing to answer";
    if (OnlineGetSession() != nullptr && OnlineGetSession()->mode == kOnlineModeUploadSession)
        OnlineMenu_PostEvent(kOnlineStateIdle, kOnlineModeIdle, 0);
    return fault;
}

} // namespace test_support
