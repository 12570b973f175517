#pragma once
// The scrolling credits: a menu component that rolls the lines of a string table, from a first
// to a last line, between two marker overlays. Each line is a clone of the template of its style
// (the style whose id is the hash of the line's label), waits its turn, glides from the start
// marker past the end marker, fades in once it has entered and out as it leaves; when the last
// line is gone the roll starts again and the designer's finished list runs.

#include "framework/menu/menu_component.h"
#include "maths/array.h"

#include <cstdint>

namespace korvex::framework::menu {

// Designer fields of Framework_MenuComponent_ScrollingCredits.
constexpr uint32_t kCreditsStylesKey = 0xF37EDE69;
constexpr uint32_t kCreditsFirstLineKey = 0x82E8FE41;
constexpr uint32_t kCreditsLastLineKey = 0xC6000360;
constexpr uint32_t kCreditsSpeedKey = 0x13D83F36;
constexpr uint32_t kCreditsStartMarkerKey = 0x0E56782B;
constexpr uint32_t kCreditsEndMarkerKey = 0x96C6FE11;
constexpr uint32_t kCreditsFinishedListKey = 0x0D4A9FB4;
// The style rows (Framework_MenuPage_ScrollingCredits_Style) and their fields.
constexpr uint32_t kCreditsStyleClass = 0x6a9ade41;
constexpr uint32_t kCreditsStyleIdKey = 0x1A283B19;
constexpr uint32_t kCreditsStyleTemplateKey = 0xB33A264F;
constexpr uint32_t kCreditsStyleScaleKey = 0xA1D12853;
constexpr uint32_t kCreditsStyleColourKey = 0x30EDDDA8;
constexpr uint32_t kCreditsStyleSpaceBeforeKey = 0x90B9BE1F;
constexpr uint32_t kCreditsStyleSpaceAfterKey = 0x13957E94;

// How far past the end marker a line travels, and the alpha it fades in to.
constexpr float kCreditsOvershoot = 50.0f;
constexpr float kCreditsShownAlpha = 127.0f;
// A line's travel lasts this many fade times.
constexpr float kCreditsMoveFades = 7.0f;

// A line's flags.
constexpr uint8_t kCreditsMoving = 0x1;
constexpr uint8_t kCreditsFadedIn = 0x2;
constexpr uint8_t kCreditsFadingOut = 0x4;
constexpr uint8_t kCreditsDone = 0x8;

struct ScrollingCreditsEntry {
    korvex::overlay::BehaviourOverlay* overlay = nullptr;  // the line's clone
    float wait = 0.0f;                                     // left before the line moves
    float start[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float end[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t flags = 0;
};

class MenuComponent_ScrollingCredits : public MenuComponent {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_ScrollingCredits";

    struct Line {
        CQEntityClass* style = nullptr;  // a row of the styles node's table; not owned
        ScrollingCreditsEntry entry;
    };

    explicit MenuComponent_ScrollingCredits(CQWorldNode* node) : MenuComponent(node) {}
    ~MenuComponent_ScrollingCredits() override = default;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The base update; while active every line advances by the frame time, and the roll starts
    // again once the last line is done.
    void OnSectorUpdate() override;
    // The speed, the lines (nothing for a failed set-up check or a speed that is not above 0),
    // and their layout without counting a roll.
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    // Unless flags bit 0 (the page's alternate enter), the roll starts from the beginning.
    void Activate(uint8_t flags) override;

    uint32_t LineCount() const { return lines_.Count(); }
    const Line& LineAt(uint32_t index) const { return lines_[index]; }
    float Speed() const { return speed_; }
    int32_t FinishedRolls() const { return finishedRolls_; }

private:
    void Build(int32_t heapId);
    // Every line back at the start, invisible, waiting by the spaces of the styles before it;
    // a restart counts a roll and runs the finished list.
    void Layout(bool restart);
    void Advance(ScrollingCreditsEntry& entry, float step, float fadeTime, float moveTime);

    CQArray<Line> lines_;
    float speed_ = 0.0f;
    float inverseSpeed_ = 0.0f;
    int32_t finishedRolls_ = 0;
};

} // namespace korvex::framework::menu
