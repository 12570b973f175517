#pragma once
// The level selection page (page id 54): the chosen world's levels as a grid of up to ten icons
// with a lock or the best score and the helmets earned, an objective panel naming the next
// threshold, and the friends' scores on the selected level read from the online boards.
// Accepting an open level stores its world for loading and asks the front end to start the
// game; the running game asks the page for the level played, its helmets and the next level.

#include "engine/online/state/leaderboard_query.h"
#include "framework/menu/menu_page.h"
#include "game/menu/solo_progress.h"

#include <cstddef>
#include <cstdint>

class CQEntityClass;
class CQResource;
class GameSaveBlock;

namespace korvex::overlay {
class BehaviourOverlay;
}

constexpr uint32_t kLevelSelectionPageId = 54;
constexpr uint32_t kWorldSelectionPageId = 43;
constexpr int32_t kLevelIconColumnStep = 330;
constexpr int32_t kLevelIconRowStep = -260;
constexpr float kSelectedIconScale = 1.15f;
constexpr float kIconScaleSeconds = 0.15f;
constexpr int32_t kFriendsRowsShown = 5;

// What the page's designer data names, resolved: the icon template, the two cursors, the four
// helmet images, the friends-list template (its parent is the friends panel) with its row step,
// the objective panel's four markers, its two target-points overlays and its all-earned,
// no-score and no-diamond overlays.
struct LevelSelectionParts {
    CQWorldNode* iconTemplate = nullptr;
    CQWorldNode* cursors[2] = {};
    CQResource* helmetImages[kHelmetKinds] = {};
    CQWorldNode* friendsTemplate = nullptr;
    float friendsStep = 0.0f;
    CQWorldNode* panelMarkers[kHelmetKinds] = {};
    CQWorldNode* pointsOverlays[2] = {};
    CQWorldNode* allEarnedOverlay = nullptr;
    CQWorldNode* noScoreOverlay = nullptr;
    CQWorldNode* noDiamondOverlay = nullptr;
};

// The parts a Wendral_MenuPage_LevelSelection record names, its nodes found from the context
// node; empty for a record of another class.
LevelSelectionParts LevelSelectionPartsFromData(CQEntityClass* data, CQWorldNode* context);

// The order in which a friends board's rows are placed: at most five rows in board order, the
// local user's row among them by its rank (before the first other row ranked below it), else
// after the last. The local row is the one at `localPlace` when that lies on the page, else the
// first row whose name is the local user's.
struct FriendsOrder {
    int32_t count = 0;
    int32_t rows[kFriendsRowsShown] = {};
    int32_t localRow = -1;
};
FriendsOrder OrderFriendsRows(const OnlineLeaderboardRecord& record, const char16_t* localName);

class CWendral_MenuPage_LevelSelection : public korvex::framework::menu::MenuPage {
public:
    static constexpr char kClassName[] = "CWendral_MenuPage_LevelSelection";

    explicit CWendral_MenuPage_LevelSelection(CQWorldNode* node);
    ~CWendral_MenuPage_LevelSelection() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;

    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    int HandleInput(CUser* controller, int32_t input, float value) override;
    void Enter(int flags) override;
    void Exit(int flags) override;

    // Before Init: what the designer data names (without, Init reads it from the page's data).
    void SetParts(const LevelSelectionParts& parts)
    {
        parts_ = parts;
        partsGiven_ = true;
    }
    // The online layer's record the friends boards are read from.
    void SetBoardRecord(OnlineLeaderboardRecord* record) { query_.SetBoard(record); }

    // Queries of the other pages and the running game.
    int32_t LevelHelmetForScore(int32_t level, uint32_t score) const;
    int32_t LevelHelmetIcon(int32_t level, uint32_t score) const;
    CQResource* HelmetImage(int32_t helmet) const;
    int32_t CurrentLevelIndex() const;
    int32_t CurrentLeaderboardId() const;
    int32_t FindLevelIndex(const uint8_t* levelRow) const;
    void UnlockNextLevel();
    void StartSelectedLevel();
    void StartNextLevel();

    const WorldLevels& Levels() const { return list_; }
    int32_t Selected() const { return selected_; }
    void SetSelected(int32_t index) { selected_ = index; }
    int32_t SaveSlot() const { return saveSlot_; }
    korvex::overlay::BehaviourOverlay* Icon(int32_t i) const { return i >= 0 && i < kWorldLevelSlots ? icons_[i] : nullptr; }
    int32_t ObjectivePoints() const { return objectivePoints_; }
    CQWorldNode* FriendsContainer(int32_t master) const;
    korvex::overlay::BehaviourOverlay* TitleText() const { return titleText_; }
    const CLeaderboardQuery& Query() const { return query_; }

private:
    GameSaveBlock* Save() const;
    int32_t SelectedMaster() const;
    void BuildLevelList();
    void FillLevelIcon(int32_t icon, int32_t master);
    void RefreshSelection(bool animate);
    void RefreshTitle(int32_t master);
    void UpdateObjectivePanel();
    void RequestFriends(int32_t position);
    void FillFriendsList(int32_t master);
    void ReleaseFriends();
    CUser* PageUser() const;
    void PostSpeaker(int32_t id);

    LevelSelectionParts parts_;
    bool partsGiven_ = false;
    korvex::overlay::BehaviourOverlay* icons_[kWorldLevelSlots] = {};
    static constexpr size_t kTitleLength = 128;
    korvex::overlay::BehaviourOverlay* titleText_ = nullptr;
    WorldLevels list_;
    int32_t selected_ = 0;
    int32_t userIndex_ = 0;
    int32_t saveSlot_ = 0;
    int32_t objectivePoints_ = 0;
    bool pointsRegistered_ = false;
    CLeaderboardQuery query_;
    CQWorldNode* friends_[128] = {};
    int32_t friendsPosition_ = 0;
};

// The level selection page of the main menus (page 54), or null.
CWendral_MenuPage_LevelSelection* FindLevelSelectionPage(MenuSystem* system);
