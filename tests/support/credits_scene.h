#pragma once
// Scrolling credits on a menu scene, for the component's tests, its device test and the fuzz
// case: a string table of credits lines found through the menus' hooks, a styles node whose
// populator holds two styles ("Heading" and "Person", each with a template string overlay), the
// start and end markers, and the component with its designer fields set. Each frame moves the
// lines' tweens on by the frame time before the component's update, as an overlay set's refresh
// does before the sector's behaviours.

#include "engine/resources/small_resources.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/menu/scrolling_credits.h"
#include "support/menu_fixture.h"
#include "support/package_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct bkResource;

namespace korvex::overlay {
class BehaviourOverlaySet;
class BehaviourStringOverlay;
} // namespace korvex::overlay

namespace test_support {

constexpr uint32_t kCreditsSceneTable = 0x5153;
constexpr uint32_t kCreditsSceneOtherTable = 0x5154;

// The table's lines: before the roll, the roll's four (the last without a style), one after.
struct CreditsSceneLine {
    uint32_t id;
    const char16_t* text;
    const char* label;
};
constexpr CreditsSceneLine kCreditsSceneLines[] = {
    {100, u"Before", "Person"}, {101, u"CAST", "Heading"}, {102, u"Ann", "Person"},
    {103, u"Bob", "Person"},    {104, u"-", "Unstyled"},   {105, u"After", "Person"},
};
constexpr uint32_t kCreditsSceneFirst = 101;
constexpr uint32_t kCreditsSceneLast = 104;

// A style's designer values.
struct CreditsSceneStyle {
    const char* id;
    float height;
    float scale;
    uint8_t colour[4];
    float spaceBefore;
    float spaceAfter;
};
constexpr CreditsSceneStyle kCreditsSceneHeading = {"Heading", 10.0f, 2.0f, {127, 64, 0, 127}, 0.5f, 0.5f};
constexpr CreditsSceneStyle kCreditsScenePerson = {"Person", 6.0f, 1.0f, {0, 127, 100, 127}, 0.0f, 1.0f};
constexpr float kCreditsSceneStartY = -40.0f;
constexpr float kCreditsSceneEndY = 40.0f;
constexpr float kCreditsSceneStartX = 30.0f;

// Answers the scene's table (and an empty second table) by name hash.
class CreditsTableHooks : public MenuUserHooks {
public:
    // `cutBytes` leaves that many bytes off the end of the table's record (a damaged table).
    explicit CreditsTableHooks(const std::vector<StoredStringEntry>& entries, size_t cutBytes = 0);
    ~CreditsTableHooks() override;
    CreditsTableHooks(const CreditsTableHooks&) = delete;
    CreditsTableHooks& operator=(const CreditsTableHooks&) = delete;
    CQResource* StringTable(uint32_t nameHash) override;

    StringTableResource* table;
    StringTableResource* other;

private:
    Bytes bytes_;
    bkResource* made_ = nullptr;
    MenuUserHooks* previous_;
};

std::vector<StoredStringEntry> CreditsSceneEntries();

class CreditsScene {
public:
    // With `overlaySet` the page node carries an overlay set that the lines join, for drawing.
    explicit CreditsScene(const std::vector<StoredStringEntry>& entries = CreditsSceneEntries(),
                          bool overlaySet = false, size_t cutBytes = 0);
    ~CreditsScene();
    CreditsScene(const CreditsScene&) = delete;
    CreditsScene& operator=(const CreditsScene&) = delete;

    CQEntityClass* Data() const;
    // Init with the fields as set (the main menu heap).
    void Start();
    // One frame of `seconds`: the lines' tweens, then the component's update, then the runner.
    void Frame(float seconds);
    // The text a line's overlay shows from its table.
    std::u16string TextOf(uint32_t line) const;

    CreditsTableHooks hooks;
    MenuScene scene;
    CQWorldNode* page = nullptr;
    korvex::overlay::BehaviourOverlaySet* set = nullptr;
    CQWorldNode* stylesNode = nullptr;
    korvex::overlay::BehaviourStringOverlay* headingTemplate = nullptr;
    korvex::overlay::BehaviourStringOverlay* personTemplate = nullptr;
    korvex::overlay::BehaviourOverlay* startMarker = nullptr;
    korvex::overlay::BehaviourOverlay* endMarker = nullptr;
    korvex::framework::menu::MenuComponent_ScrollingCredits* credits = nullptr;
    CQActionListEntry* finishedList = nullptr;

private:
    float savedDelta_;
};

} // namespace test_support
