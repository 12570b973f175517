#pragma once
// A fade leaderboard display on a menu scene, for the display's tests, benchmark and fuzz case:
// boards of cloned entries (a rank, a name and a score column and a picture each), a count
// label, the boards registered with the leaderboards and offered by the online layer, the
// display's requests recorded through the leaderboard port, the overlays' tweens moved on by
// each frame, and the record scripted with a page of rows kept by the scene.

#include "engine/online/state/leaderboard_query.h"
#include "framework/users/leaderboard_display.h"
#include "support/menu_fixture.h"
#include "support/online_layer_recorder.h"

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace korvex::overlay {
class BehaviourStringOverlay;
}

namespace test_support {

// The online layer with the boards it marks unavailable.
class LeaderboardBoardsOnline : public OnlineLayerRecorder {
public:
    bool IsBoardUnavailable(int32_t board) override { return unavailable.count(board) != 0; }
    std::set<int32_t> unavailable;
};

// The leaderboard requests a display makes.
class RecordingLeaderboardPort : public OnlineLeaderboardPort {
public:
    struct Request {
        int32_t board, kind, firstRank;
        bool operator==(const Request&) const = default;
    };
    int32_t RequestRows(const void*, int32_t board, int32_t kind, int32_t firstRank) override;
    void CancelRequest() override { ++cancels; }
    std::vector<Request> requests;
    int cancels = 0;
};

class LeaderboardDisplayScene {
public:
    // Leaderboards on, the port and the engine's overlay calls installed, the sources made, the
    // entry count set; everything is put back as it was when the scene goes.
    explicit LeaderboardDisplayScene(uint8_t entryCount);
    ~LeaderboardDisplayScene();
    LeaderboardDisplayScene(const LeaderboardDisplayScene&) = delete;
    LeaderboardDisplayScene& operator=(const LeaderboardDisplayScene&) = delete;

    // Makes the display of a class derived from the fade display on its node.
    using DisplayMaker = korvex::framework::menu::MenuComponent_LeaderboardDisplay_FadeDisplay* (*)(CQWorldNode*);

    // The display (under the parent, else at the top) with one board node per key (registered as
    // the boards), showing the designer board, initialised. A maker gives the display's class and
    // a record its designer data (the scene's nodes own it), else the fade display's are used.
    korvex::framework::menu::MenuComponent_LeaderboardDisplay_FadeDisplay*
    Build(uint32_t designerBoard, const std::vector<uint32_t>& boardKeys, const std::vector<uint32_t>& registered,
          CQWorldNode* parent = nullptr, DisplayMaker maker = nullptr, CQEntityClass* record = nullptr);
    // A page of rows in the display's record, "P<rank>" scoring rank x 100; its counts as given.
    void Script(int32_t firstRank, int32_t pageRows, int32_t total, int32_t pageSize);
    // The scene's rows: 150 rows' room, ending at a page that may not be touched when it could be
    // had (else in plain memory).
    uint8_t* Rows() const { return rows_; }
    void Frame(float seconds);
    // Frames until no request is pending and the rows are shown, at most two seconds.
    bool Settle();

    korvex::overlay::BehaviourStringOverlay* CountLabel() const { return count_; }

    LeaderboardBoardsOnline online;
    MenuScene scene;
    RecordingLeaderboardPort port;
    korvex::framework::menu::MenuComponent_LeaderboardDisplay_FadeDisplay* display = nullptr;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
    CQWorldNode* displayNode_ = nullptr;
    korvex::overlay::BehaviourStringOverlay* count_ = nullptr;
    uint8_t* rows_ = nullptr;
};

// One case of hostile leaderboard records: a display of random boards and entry counts fed
// pages whose counts, ranks, page sizes and names (full, unterminated) are hostile, under
// random inputs and operations. The fault is empty when no entry past the readable rows was
// filled, the cursor stayed within its page and every request asked from rank 1 or later.
struct LeaderboardDisplayCaseResult {
    std::string fault;
    bool rowsShown = false;
};
LeaderboardDisplayCaseResult RunLeaderboardDisplayCase(std::mt19937& random);

} // namespace test_support
