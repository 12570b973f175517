#pragma once
// The debug menus of development worlds. `CDebugMenuAccessor` only marks its node (it attaches
// the game's block and does nothing each frame). `CDebugWorldSelectionMenu` lists the world
// names of its designer string (separated by single blanks) as clones of its template text,
// lets the first local user move a red highlight through them with the vertical axis, and on
// the accept button loads the chosen world as the game level. It waits while a framework
// transition runs or a mode change is pending.

#include "game/world/game_behaviours.h"

#include <cstdint>
#include <string>
#include <vector>

class CQEntityClass;
namespace korvex::framework::controller {
class CController;
}
namespace korvex::overlay {
class BehaviourStringOverlay;
} // namespace korvex::overlay

// The designer string's length: longer strings are cut there.
constexpr int32_t kDebugWorldListLength = 512;
// The designer field holding the names; the menu reads the record's first String, whatever its key.
constexpr char kDebugWorldListField[] = "m_Worlds";
// The title, with the number of entries.
constexpr char kDebugMenuTitleFormat[] = "Debug Menu : World Choice\n%d world(s)";
constexpr char kDebugEntryNamePattern[] = "%s-Copy";
constexpr float kDebugEntryOffsetX = -200.0f;
constexpr float kDebugEntryStepY = 50.0f;
constexpr float kDebugHighlightTime = 0.5f;
// The menu's input channels: the vertical axis and the accept button.
constexpr int kDebugMenuVerticalChannel = 2;
constexpr int kDebugMenuAcceptChannel = 4;

// The world names of a designer string: split at every blank, the last one ending at the
// string's end (so two blanks in a row give an empty name and an empty string none).
std::vector<std::u16string> SplitDebugWorldNames(const char* text);
// The record's first String value into out, read up to its own length and at most
// kDebugWorldListLength characters, always terminated; the characters kept.
int32_t ReadDebugWorldList(CQEntityClass* record, char out[kDebugWorldListLength + 1]);

class CDebugMenuAccessor : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CDebugMenuAccessor";
    explicit CDebugMenuAccessor(CQWorldNode* node) : CWendralBehaviour(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override {}
};

class CDebugWorldSelectionMenu : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CDebugWorldSelectionMenu";
    explicit CDebugWorldSelectionMenu(CQWorldNode* node) : CWendralBehaviour(node) {}
    // Frees the entries (their clones stay with the world).
    ~CDebugWorldSelectionMenu() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 2 builds the entries once.
    int Notify(CQMode_World* world, int stage) override;
    // The first local user's input, unless the framework is between modes.
    void OnSectorUpdate() override;

    // One frame of input from the controller (null: none).
    void ReadInput(const korvex::framework::controller::CController* controller);
    // Whether a transition runs or a mode change is pending.
    static bool FrameworkBusy();
    // The chosen world into the next level; nothing outside the list.
    void Start();

    struct Entry {
        korvex::overlay::BehaviourStringOverlay* text = nullptr;
        CQWorldNode* node = nullptr;
        std::u16string name;
    };
    // From the list's head: the entry made last first.
    const std::vector<Entry>& Entries() const { return entries_; }
    int32_t Selected() const { return selected_; }
    korvex::overlay::BehaviourStringOverlay* Title() const { return title_; }

private:
    void Build();
    void Highlight();

    std::vector<Entry> entries_;
    int32_t selected_ = 0;
    int32_t previous_ = 0;
    korvex::overlay::BehaviourStringOverlay* title_ = nullptr;
    bool built_ = false;
};
