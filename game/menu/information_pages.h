#pragma once
// The how-to-play page (page id 23: a designer table of pictures with texts, paged through with
// wrapping; its table is also the game-mode information table) and the objective page (page id
// 44: the in-game panel that introduces a level's objective, filled by the game modes through
// the calls of game/modes/objective_page.h; accept once its first frame has passed closes the
// pause page 19).

#include "framework/menu/menu_page.h"
#include "game/menu/title_and_loading_pages.h"
#include "game/modes/objective_page.h"

#include <cstdint>

class CQEntityClass;
class CQEntityClassList;
class CQResource;

// The input kinds the pages read.
constexpr int32_t kInfoInputVertical = 2;
constexpr int32_t kInfoInputHorizontal = 3;
constexpr int32_t kInfoInputAccept = 4;
constexpr int32_t kInfoInputPrevious[2] = {8, 10};
constexpr int32_t kInfoInputNext[3] = {9, 11, kInfoInputAccept};

// The pause page the objective page's accept closes.
constexpr int32_t kObjectiveClosesPage = 19;
// The introduction's slide: the title from the left, the panel from the right, over 0.3 s.
constexpr float kObjectiveSlideFrom = 1980.0f;
constexpr float kObjectiveSlideSeconds = 0.3f;

// One row of a TextureAndMeshDataTable (the table's rows are read by field key); an empty row
// for a row that is missing or of another shape.
ModeInfoRow ReadModeInfoRow(const CQEntityClassList* table, int32_t row);
int32_t ModeInfoRowCount(const CQEntityClassList* table);

// What the how-to-play page's designer data names, resolved.
struct HowToPlayParts {
    const CQEntityClassList* table = nullptr;
    CQWorldNode* picture = nullptr;
    CQWorldNode* text = nullptr;
};
HowToPlayParts HowToPlayPartsFromData(CQEntityClass* data, CQWorldNode* context);

class CWendral_MenuPage_HowToPlay : public korvex::framework::menu::MenuPage {
public:
    static constexpr char kClassName[] = "CWendral_MenuPage_HowToPlay";

    explicit CWendral_MenuPage_HowToPlay(CQWorldNode* node) : MenuPage(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    int HandleInput(CUser* controller, int32_t input, float value) override;

    // Before Init: what the designer data names (without, Init reads it from the page's data).
    void SetParts(const HowToPlayParts& parts)
    {
        parts_ = parts;
        partsGiven_ = true;
    }

    const CQEntityClassList* Table() const { return parts_.table; }
    int32_t CurrentRow() const { return row_; }

private:
    void ShowRow(int32_t row);

    HowToPlayParts parts_;
    bool partsGiven_ = false;
    int32_t row_ = 0;
};

// What the objective page's designer data names, resolved: the panel (a text overlay the modes
// fill), the two picture overlays and the title text.
struct ObjectiveParts {
    CQWorldNode* panel = nullptr;
    CQWorldNode* pictures[2] = {};
    CQWorldNode* title = nullptr;
};
ObjectiveParts ObjectivePartsFromData(CQEntityClass* data, CQWorldNode* context);

class CWendral_MenuPage_ObjectifDescription : public korvex::framework::menu::MenuPage, public ObjectivePageCalls {
public:
    static constexpr char kClassName[] = "CWendral_MenuPage_ObjectifDescription";

    explicit CWendral_MenuPage_ObjectifDescription(CQWorldNode* node) : MenuPage(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;
    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    int HandleInput(CUser* controller, int32_t input, float value) override;
    void Enter(int flags) override;
    void Exit(int flags) override;

    // The modes' calls. The panel takes the text of the how-to-play row of the information
    // index (among its first sixteen rows); the target is kept for the page's texts.
    void FillObjective(int32_t modeInformation, int32_t target) override;
    void ShowObjectiveIntro(CQResource* picture) override;
    void ShowObjectivePanel() override;

    void SetParts(const ObjectiveParts& parts)
    {
        parts_ = parts;
        partsGiven_ = true;
    }

    float Countdown() const { return countdown_; }
    int32_t Target() const { return target_; }
    const CQEntityClassList* ModeTable() const { return modeTable_; }

private:
    ObjectiveParts parts_;
    bool partsGiven_ = false;
    const CQEntityClassList* modeTable_ = nullptr;
    float countdown_ = 0.0f;
    int32_t target_ = 0;
};
