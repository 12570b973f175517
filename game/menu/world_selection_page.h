#pragma once
// The world selection page (page id 43): the worlds of solo levels in a single-index list item,
// the chosen world's picture, its helmet counters, the player's totals over every level, the
// global rank, and a lock with the helmets needed while the world is locked. It holds the level
// and world tables every solo page reads, and decides when a world unlocks.

#include "engine/online/state/leaderboard_query.h"
#include "framework/menu/menu_page.h"

#include <cstdint>

class CQEntityClass;
class CQEntityClassList;
class GameSaveBlock;
class StringListSource;

namespace korvex::framework::menu {
class MenuItem_SingleIndexItem;
}
namespace korvex::overlay {
class BehaviourOverlay;
}

constexpr int32_t kLockedWorldDialogKey = 38;
constexpr int32_t kGlobalBoard = 3;

// The world whose levels the level selection page lists; 1 until the world page chooses.
int32_t SelectedSoloWorld();
void SetSelectedSoloWorld(int32_t world);

// What the page's designer data names, resolved: the two tables, the world list item, the
// picture, the locked-world text, the lock overlay, the roots of the totals texts (any, silver,
// gold, diamond, total helmets, score sum), of the four helmet counters (diamond, gold, silver,
// bronze, each with its label after it) and of the rank display (text and frame).
struct WorldSelectionParts {
    const CQEntityClassList* levelTable = nullptr;
    const CQEntityClassList* worldTable = nullptr;
    korvex::framework::menu::MenuItem_SingleIndexItem* worldList = nullptr;
    CQWorldNode* picture = nullptr;
    CQWorldNode* lockedText = nullptr;
    CQWorldNode* lockOverlay = nullptr;
    CQWorldNode* totalsRoot = nullptr;
    CQWorldNode* countersRoot = nullptr;
    CQWorldNode* rankRoot = nullptr;
};

// The parts a Wendral_MenuPage_WorldLevelSelection record names, its nodes found from the
// context node; empty for a record of another class.
WorldSelectionParts WorldSelectionPartsFromData(CQEntityClass* data, CQWorldNode* context);

class CWendral_MenuPage_WorldLevelSelection : public korvex::framework::menu::MenuPage {
public:
    static constexpr char kClassName[] = "CWendral_MenuPage_WorldLevelSelection";

    explicit CWendral_MenuPage_WorldLevelSelection(CQWorldNode* node);
    ~CWendral_MenuPage_WorldLevelSelection() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;

    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    void Shutdown() override;
    int HandleInput(CUser* controller, int32_t input, float value) override;
    void Enter(int flags) override;
    void Exit(int flags) override;

    // Before Init: what the designer data names (without, Init reads it from the page's data).
    void SetParts(const WorldSelectionParts& parts)
    {
        parts_ = parts;
        partsGiven_ = true;
    }
    void SetBoardRecord(OnlineLeaderboardRecord* record) { query_.SetBoard(record); }

    // Run by the solo score page after a level: a world number or -1; `cell` gets a newly
    // unlocked character cell.
    int32_t CheckWorldUnlock(int32_t* cell);
    // The unlock animation of the lock overlay has played out (the mesh overlays that play it
    // are not built: the page takes it as played at the next frame).
    void SetUnlockAnimationDone(bool done) { unlockAnimationDone_ = done; }

    int32_t SelectedWorld() const { return SelectedSoloWorld(); }
    bool InputBlocked() const { return inputBlocked_; }
    int32_t HelmetsNeeded() const { return helmetsNeeded_; }
    const StringListSource* ListSource() const { return listSource_; }
    bool GlobalRankShown() const { return globalRankShown_; }

private:
    GameSaveBlock* Save() const;
    CUser* PageUser() const;
    void FillWorldList();
    void RefreshWorld();
    void RefreshTotals();
    static void OnListMessage(const Delegate* message, void* context);

    WorldSelectionParts parts_;
    bool partsGiven_ = false;
    StringListSource* listSource_ = nullptr;
    CMessageDispatcher* dispatcher_ = nullptr;
    CMessageBroadcaster* dispatcherSource_ = nullptr;
    int32_t userIndex_ = 0;
    int32_t saveSlot_ = 0;
    bool inputBlocked_ = false;
    bool unlockAnimationDone_ = true;
    bool globalRankShown_ = false;
    int32_t helmetsNeeded_ = 0;
    bool helmetsRegistered_ = false;
    uint64_t lastRefusal_ = 0;
    CLeaderboardQuery query_;
};

CWendral_MenuPage_WorldLevelSelection* FindWorldSelectionPage(MenuSystem* system);
