#include "support/leaderboard_display_scene.h"

#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_calls.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/users/leaderboards.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/framework_data_record.h"
#include "support/guard_page_bytes.h"
#include "support/test_ticks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace test_support {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;

namespace {

constexpr size_t kSceneRowBytes = size_t(kOnlineResultMaxRows) * kOnlineResultRowBytes;

} // namespace

int32_t RecordingLeaderboardPort::RequestRows(const void*, int32_t board, int32_t kind, int32_t firstRank)
{
    requests.push_back({board, kind, firstRank});
    return 1;
}

struct LeaderboardDisplayScene::Saved {
    OnlineLeaderboardPort* port = nullptr;
    OverlayCallsPort* calls = nullptr;
    EngineOverlayCalls engineCalls;
    std::vector<int32_t> made;
    uint8_t entries = 10;
    std::unique_ptr<GuardPageBytes> guarded;
    std::vector<uint8_t> plain;
};

LeaderboardDisplayScene::LeaderboardDisplayScene(uint8_t entryCount) : saved_(std::make_unique<Saved>())
{
    g_testTicks = 1000;
    bSetTickSource(&TestTicks, 1000);
    online.SetLeaderboardsEnabled(true);
    saved_->port = SetOnlineLeaderboardPort(&port);
    saved_->calls = SetOverlayCallsPort(&saved_->engineCalls);
    for (int32_t source : {EventSourceColours, EventSourceUsers, EventSourceSignIn, EventSourceOnline})
        if (GetFrameworkEventSource(source) == nullptr) {
            CreateFrameworkEventSource(source);
            saved_->made.push_back(source);
        }
    // The scene's own class table: the clones' behaviours are made by class.
    RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
    RegisterBehaviourClass<BehaviourTextureOverlay>(BehaviourTextureOverlay::kClassName, 0);
    saved_->entries = LeaderboardEntryCount();
    LeaderboardEntryCount() = entryCount;
    saved_->guarded = std::make_unique<GuardPageBytes>(std::vector<uint8_t>(kSceneRowBytes, 0));
    rows_ = saved_->guarded->data();
    if (rows_ == nullptr) {
        saved_->plain.assign(kSceneRowBytes, 0);
        rows_ = saved_->plain.data();
    }
}

LeaderboardDisplayScene::~LeaderboardDisplayScene()
{
    if (display != nullptr)
        display->Shutdown();
    for (int32_t source : saved_->made)
        DestroyFrameworkEventSource(source);
    FreeBoardTable();
    LeaderboardEntryCount() = saved_->entries;
    SetOverlayCallsPort(saved_->calls);
    SetOnlineLeaderboardPort(saved_->port);
    bSetTickSource(nullptr, 0);
}

MenuComponent_LeaderboardDisplay_FadeDisplay*
LeaderboardDisplayScene::Build(uint32_t designerBoard, const std::vector<uint32_t>& boardKeys,
                               const std::vector<uint32_t>& registered, CQWorldNode* parent, DisplayMaker maker,
                               CQEntityClass* record)
{
    displayNode_ = scene.Node(parent, "Display", 0.0f, 0.0f, "Framework_MenuComponent_LeaderboardDisplay_FadeDisplay");
    if (record != nullptr) {
        displayNode_->EntityInstance()->Release();
        displayNode_->EntityInstance() = record;
    }
    display = maker != nullptr ? maker(displayNode_) : new MenuComponent_LeaderboardDisplay_FadeDisplay(displayNode_);
    displayNode_->AddBehaviour(display);
    for (size_t b = 0; b < boardKeys.size(); ++b) {
        const std::string name = "Board" + std::to_string(b);
        CQWorldNode* board =
            scene.Node(displayNode_, name.c_str(), 0.0f, 0.0f, "Framework_MenuComponent_LeaderboardDisplay_Board");
        board->AddBehaviour(new BehaviourTextureOverlay(board));
        MenuScene::Set<int32_t>(board->EntityInstance(), kBoardIdKey, int32_t(boardKeys[b]));
        MenuScene::Set<float>(board->EntityInstance(), kBoardRowGapKey, 5.0f);
        BehaviourStringOverlay* entries = scene.StringOverlay(board, (name + "Entries").c_str());
        // Clones make their behaviours again by the class they were made from.
        entries->creationHash = HashName(BehaviourStringOverlay::kClassName);
        // Rows of 8 units, the first at y 12, centred.
        entries->SetSize(60.0f, 8.0f);
        entries->SetPivot(4, nullptr);
        entries->AlterToPosition(0.0f, 12.0f, 0.0f, 0, 0);
        MenuScene::SetNode(board->EntityInstance(), kBoardEntriesKey, entries->node);
        for (int32_t kind = 0; kind < 3; ++kind) {
            BehaviourStringOverlay* column = scene.StringOverlay(entries->node, (name + "Column" + std::to_string(kind)).c_str());
            column->creationHash = HashName(BehaviourStringOverlay::kClassName);
            column->SetSize(60.0f, 8.0f);
            column->SetPivot(4, nullptr);
            column->node->EntityInstance() =
                NewFrameworkDataRecord("Framework_MenuComponent_LeaderboardDisplay_Board_Entry");
            MenuScene::Set<int32_t>(column->node->EntityInstance(), kBoardEntryColumnKindKey, kind);
            // Shared as a world's reference data shares a class's record: the clones keep its kind.
            column->node->EntityInstance()->flags |= CQEntityClass::kFlagShared | CQEntityClass::kFlagSharedPair;
        }
        scene.TextureOverlay(entries->node, (name + "Picture").c_str())->creationHash =
            HashName(BehaviourTextureOverlay::kClassName);
        BehaviourTextureOverlay* cursor = scene.TextureOverlay(board, (name + "Cursor").c_str());
        MenuScene::SetNode(board->EntityInstance(), kBoardRowCursorKey, cursor->node);
    }
    count_ = scene.StringOverlay(displayNode_, "Count");
    MenuScene::SetNode(display->Data(), kDisplayCountLabelKey, count_->node);
    MenuScene::Set<int32_t>(display->Data(), kDisplayBoardIdKey, int32_t(designerBoard));
    for (uint32_t key : registered)
        RegisterLeaderboard(uint32_t(registered.size()), key, 0, nullptr);
    display->Init(nullptr, &scene.runner, &scene.eventSource, 8);
    return display;
}

void LeaderboardDisplayScene::Script(int32_t firstRank, int32_t pageRows, int32_t total, int32_t pageSize)
{
    OnlineLeaderboardRecord& r = display->Record();
    r.state = kLeaderboardRowsReady;
    r.firstRank = firstRank;
    r.pageRows = pageRows;
    r.totalRows = total;
    r.pageSize = pageSize;
    r.countValue = total;
    std::memset(rows_, 0, kSceneRowBytes);
    for (int32_t i = 0; i < pageRows && i < kOnlineResultMaxRows; ++i) {
        uint8_t* row = rows_ + size_t(i) * kOnlineResultRowBytes;
        const int32_t rank = firstRank + i;
        const int32_t score = rank * 100;
        std::snprintf(reinterpret_cast<char*>(row), kOnlineResultNameBytes, "P%d", int(rank));
        std::memcpy(row + kOnlineResultRankAt, &rank, sizeof rank);
        std::memcpy(row + kOnlineResultScoreAt, &score, sizeof score);
    }
    r.rows = rows_;
}

void LeaderboardDisplayScene::Frame(float seconds)
{
    g_testTicks += uint64_t(seconds * 1000.0f);
    for (uint32_t b = 0; b < display->BoardCount(); ++b) {
        MenuComponent_LeaderboardDisplay::Board* board = display->BoardAt(b);
        for (BehaviourOverlay* o : {board->overlay, board->rowCursor})
            if (o != nullptr)
                AdvanceOverlayChannels(&o->channels, seconds);
        for (uint32_t e = 0; e < board->entryCount; ++e)
            AdvanceOverlayChannels(&board->entries[e].overlay->channels, seconds);
    }
    AdvanceOverlayChannels(&count_->channels, seconds);
    display->OnSectorUpdate();
}

bool LeaderboardDisplayScene::Settle()
{
    for (int i = 0; i < 40; ++i) {
        Frame(0.05f);
        if ((display->Busy() & kLeaderboardBusyRows) == 0 &&
            (display->Flags() & MenuComponent_LeaderboardDisplay::kFlagPending) == 0)
            return true;
    }
    return false;
}

LeaderboardDisplayCaseResult RunLeaderboardDisplayCase(std::mt19937& random)
{
    LeaderboardDisplayCaseResult result;
    const auto pick = [&random](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    const int32_t hostile[] = {0, 1, -1, 9, 10, 11, 149, 150, 151, 100000, INT32_MAX, INT32_MIN, -100000};
    const auto any = [&] { return pick(0, 2) == 0 ? hostile[pick(0, 12)] : pick(-20, 200); };
    LeaderboardDisplayScene s(uint8_t(pick(0, 70)));
    std::vector<uint32_t> keys;
    for (int32_t b = pick(0, 3); b > 0; --b)
        keys.push_back(0x70u + uint32_t(b));
    std::vector<uint32_t> registered = keys;
    if (pick(0, 3) == 0)
        registered.push_back(0x90);
    for (size_t i = 0; i < registered.size(); ++i)
        if (pick(0, 4) == 0)
            s.online.unavailable.insert(int32_t(i));
    const uint32_t designer = keys.empty() || pick(0, 5) == 0 ? 0x99u : keys[size_t(pick(0, int32_t(keys.size()) - 1))];
    MenuComponent_LeaderboardDisplay_FadeDisplay* display = s.Build(designer, keys, registered);
    display->Activate(0);
    for (int step = 0; step < 12; ++step) {
        s.Script(any(), any(), any(), any());
        OnlineLeaderboardRecord& r = display->Record();
        r.state = pick(1, 5);
        r.secondState = pick(0, 1);
        r.userPlace = any();
        r.titleStringId = uint32_t(pick(0, 3));
        // Names that fill their field, with no terminator.
        for (int32_t i = 0; i < kOnlineResultMaxRows; ++i)
            if (pick(0, 3) == 0)
                std::memset(s.Rows() + size_t(i) * kOnlineResultRowBytes, 'N', kOnlineResultNameBytes);
        const size_t asked = s.port.requests.size();
        for (int k = pick(1, 6); k > 0; --k) {
            s.Frame(float(pick(0, 900)) / 1000.0f);
            const int32_t input = pick(0, 12);
            const float value = float(pick(-1, 1));
            switch (pick(0, 5)) {
            case 0: display->ChangePage(pick(0, 1)); break;
            case 1: display->ChangeBoard(pick(0, 1)); break;
            case 2: display->ChangeFilter(pick(0, 1)); break;
            default: display->HandleInput(nullptr, input, value); break;
            }
        }
        // Rows asked for in this step and shown are this record's: they are checked against it.
        const bool shownNow = s.Settle() && s.port.requests.size() > asked && (r.state == 3 || r.state == 4);
        const int32_t readable = std::clamp(r.pageRows, 0, kOnlineResultMaxRows);
        const int32_t row = display->Cursor().Row();
        if (row < 1 || row > kOnlineResultMaxRows)
            return {"the cursor left the rows the query keeps: row " + std::to_string(row), false};
        if (!shownNow)
            continue;
        if (row > std::max(readable, 1))
            return {"the cursor left its page: row " + std::to_string(row), false};
        if (MenuComponent_LeaderboardDisplay::Board* board = display->CurrentBoard())
            for (uint32_t e = 0; e < board->entryCount; ++e)
                if (board->entries[e].row.used != 0 && int32_t(e) >= readable)
                    return {"entry " + std::to_string(e) + " filled past the " + std::to_string(readable) +
                                " readable rows",
                            false};
        result.rowsShown = result.rowsShown || display->Cursor().HasRows();
    }
    for (const RecordingLeaderboardPort::Request& q : s.port.requests)
        if (q.firstRank < 1)
            return {"a request from rank " + std::to_string(q.firstRank), false};
    if (pick(0, 1) == 0)
        display->Deactivate(0);
    return result;
}

} // namespace test_support
