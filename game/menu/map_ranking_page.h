#pragma once
// The map ranking page: the end-of-round screen of a local multiplayer match. Its four rows, one
// per player slot, are ordered by the round's ranking criterion (asked of the running game mode
// with "OnGameEnd"), each with the player's avatar, name and value, under a title naming the
// criterion; then it opens the in-game page 46. The page owns the interface variables its texts
// show: the objective value ("OBJ_VAL_PICK", "OBJ_VAL_PTS", "OBJ_VAL_FRG", "OBJ_VAL_TIME") and,
// by the multiplayer mode kind, the ranked values of rows 0 to 3 ("P1_MAXFRAGS".., "P1_POINTS".. or
// "P1_MAXPICKUPTAKEN"..).

#include "framework/menu/menu_page.h"
#include "game/world/game_records.h"

#include <cstdint>

class CQEntityClass;
class CQEntityClassList;

constexpr int32_t kRankingRows = 4;
constexpr int32_t kRankingEmpty = -1;
// The announcer's call and the music stream of a match's end.
constexpr int32_t kRankingSpeakerId = 23;
constexpr int32_t kRankingStreamId = 3;
// The in-game page the ranking opens, with its options.
constexpr int32_t kRankingOpensPage = 46;
constexpr uint32_t kRankingOpenOptions = 1;
// The framework string of a computer player's name, formatted with its player number.
constexpr uint32_t kComputerNameString = 0xa347d225;
constexpr int32_t kRankingModeKinds = 4;
// Title keys by mode kind, and the value keys: kinds 0 and 1 by row from the first table, kind 2
// by row from the third, kind 3 by the row's player slot from the second.
constexpr uint32_t kRankingTitleKeys[kRankingModeKinds] = {0xba9a4b06, 0xc30d71b2, 0x19007a6e, 0xece86149};
constexpr uint32_t kRankingValueKeys[3][kRankingRows] = {
    {0x94c7b561, 0x453e0d52, 0x0a696543, 0xe20c6083},
    {0xadf9849c, 0xbf396781, 0x4d39cde7, 0x9ab8a1bb},
    {0x9a103190, 0x76f254ce, 0x2d538804, 0xabf783c5},
};
constexpr int32_t kRankingVariableLength = 24;
constexpr int32_t kRankingObjectiveNames = 4;

// The order of the rows (player slot per row) and their values for a filled results record:
// a slot that takes part ranks by its column, one that does not is empty (-1). Descending puts
// higher values first, ascending lower; equal values keep their slot order; direction 0 keeps
// the slot order.
struct RankingOrder {
    int32_t slot[kRankingRows] = {0, 1, 2, 3};
    int32_t value[kRankingRows] = {kRankingEmpty, kRankingEmpty, kRankingEmpty, kRankingEmpty};
};
RankingOrder OrderRanking(const GameEndResultsRecord& results, const bool takesPart[kRankingRows]);

// What the page's designer data names, resolved: per row the avatar overlay, name text and value
// text, the two avatar tables (rows 0 to 2 from the first, row 3 from the second), the title text
// and the text whose string table the page uses.
struct MapRankingParts {
    CQWorldNode* avatars[kRankingRows] = {};
    CQWorldNode* names[kRankingRows] = {};
    const CQEntityClassList* avatarTables[2] = {};
    CQWorldNode* values[kRankingRows] = {};
    CQWorldNode* title = nullptr;
    CQWorldNode* tableText = nullptr;
};
MapRankingParts MapRankingPartsFromData(CQEntityClass* data, CQWorldNode* context);

class CWendral_MenuPage_MapRanking : public korvex::framework::menu::MenuPage {
public:
    static constexpr char kClassName[] = "CWendral_MenuPage_MapRanking";

    explicit CWendral_MenuPage_MapRanking(CQWorldNode* node) : MenuPage(node) {}
    // Removes the interface variables it registered.
    ~CWendral_MenuPage_MapRanking() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void Enter(int flags) override;

    void SetParts(const MapRankingParts& parts)
    {
        parts_ = parts;
        partsGiven_ = true;
    }

    // The rows' variable names of a mode kind (0 to 3); false for another kind.
    static bool RowVariableName(int32_t modeKind, int32_t row, char out[kRankingVariableLength]);

    const GameEndResultsRecord& Results() const { return results_; }
    const RankingOrder& Order() const { return order_; }
    int32_t ObjectiveValue() const { return objective_; }

private:
    void Show();
    void Publish(int32_t modeKind);
    void Unpublish();

    MapRankingParts parts_;
    bool partsGiven_ = false;
    GameEndResultsRecord results_;
    RankingOrder order_;
    int32_t objective_ = 0;
    bool objectiveRegistered_[kRankingObjectiveNames] = {};
    // The kind whose row names are registered; -1 none.
    int32_t publishedKind_ = -1;
    bool rowRegistered_[kRankingRows] = {};
};
