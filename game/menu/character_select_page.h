#pragma once
// The solo player's character choice: a grid of 4 x 4 cells (column = character, row = skin)
// whose cells unlock as the player finishes solo levels. The cursor skips locked cells, and
// each move writes the choice into player 0's character and skin at once and shows the cell's
// picture in the preview. Accepting posts "OnCharacterSelect" for the sound managers.

#include "framework/menu/menu_page.h"

#include <cstdint>

class CQResource;

namespace korvex::overlay {
class BehaviourOverlay;
}

constexpr int32_t kCharacterGridSide = 4;
constexpr int32_t kCharacterCellCount = kCharacterGridSide * kCharacterGridSide;
// The character code of each column.
constexpr int32_t kCharacterOfColumn[kCharacterGridSide] = {1, 0, 2, 3};

enum CharacterCellState : uint8_t { kCellNormal = 0, kCellSelected = 2, kCellLocked = 3 };

// The grid's moves, over the cells' locked marks (cell 0 is taken as open whatever the mark):
// horizontal steps through the cells in order, wrapping, past locked ones; vertical steps down
// (up) the column, and when the column has no other open cell goes on from the next (previous)
// cell. Each answers where the cursor lands.
int32_t CharacterGridHorizontal(const bool locked[kCharacterCellCount], int32_t from, bool forward);
int32_t CharacterGridVertical(const bool locked[kCharacterCellCount], int32_t from, bool down);

class CWendral_MenuPage_SP_CharacterSelect : public korvex::framework::menu::MenuPage {
public:
    static constexpr char kClassName[] = "CWendral_MenuPage_SP_CharacterSelect";

    explicit CWendral_MenuPage_SP_CharacterSelect(CQWorldNode* node) : MenuPage(node) {}
    ~CWendral_MenuPage_SP_CharacterSelect() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    void Shutdown() override;
    void Enter(int flags) override;
    int HandleInput(CUser* controller, int32_t input, float value) override;

    // Player 0's choice from the cursor cell, the states, the pictures and the cursor overlay.
    void Select();

    int32_t Cursor() const { return cursor_; }
    void SetCursor(int32_t cell) { cursor_ = cell >= 0 && cell < kCharacterCellCount ? cell : 0; }
    CharacterCellState CellState(int32_t cell) const
    {
        return cell >= 0 && cell < kCharacterCellCount ? CharacterCellState(states_[cell]) : kCellLocked;
    }
    korvex::overlay::BehaviourOverlay* Cell(int32_t cell) const
    {
        return cell >= 0 && cell < kCharacterCellCount ? cells_[cell] : nullptr;
    }
    korvex::overlay::BehaviourOverlay* Preview() const { return preview_; }
    korvex::overlay::BehaviourOverlay* CursorOverlay() const { return cursorOverlay_; }
    bool IsSetUp() const { return setUp_; }

private:
    void SetUp();
    void ReadCellStates();
    void ShowPlayerName(int32_t user);
    void ReleasePictures();
    bool Locked(int32_t cell) const { return states_[cell] == kCellLocked; }

    uint8_t states_[kCharacterCellCount] = {};
    korvex::overlay::BehaviourOverlay* cells_[kCharacterCellCount] = {};
    CQResource* designerTextures_[kCharacterCellCount] = {};
    CQResource* pictures_[kCharacterCellCount] = {};
    CQResource* lockedPictures_[kCharacterGridSide] = {};
    korvex::overlay::BehaviourOverlay* preview_ = nullptr;
    korvex::overlay::BehaviourOverlay* cursorOverlay_ = nullptr;
    int32_t cursor_ = 0;
    int32_t previous_ = 0;
    bool setUp_ = false;
};
