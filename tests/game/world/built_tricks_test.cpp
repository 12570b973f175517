// The trick table as the build writes it, loaded through the real mode stack beside the common
// game world and the default arena: the Global world's "TricksParameters EC" holds one row for
// each of the fifteen tricks, whose name and description the built "Trick_Strings" table holds;
// the arena's players take each trick's points and gauge from it, player 0's HUD shows the name
// of each trick worth showing, and the trick information page lists every row's name. The words
// are found as the program finds them: the HUD's trick popups name the table, which files its
// handle where the menus' string-table lookup searches.

#include "built_worlds.h"

#include "engine/designer/entity_class.h"
#include "engine/resources/small_resources.h"
#include "framework/base/alloc_table.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/overlays/list_sources.h"
#include "framework/registration/menu_ports.h"
#include "game/hud/player_hud.h"
#include "game/menu/trick_information_page.h"
#include "game/modes/game_start.h"
#include "game/player/trick.h"
#include "game/player/trick_definition.h"
#include "game/player/trick_table.h"
#include "game/startup/game_project_settings.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace resource_tests {
namespace default_arena {
namespace {

constexpr char kBuiltTrickStrings[] = "Trick_Strings";

// Each trick's row as content/worlds/w_Global.world gives it, and its words in Trick_Strings.
struct BuiltTrickRow {
    const TrickDefinition* definition;
    int16_t points;
    float gauge;
    const char* picture;  // its texture in the Global world's package
    const char16_t* name;
    const char16_t* about;
    const char* video = "";  // its video's file name in the program folder
};
const BuiltTrickRow kBuiltTrickRows[] = {
    {&TrickHit, 2, 0.02f, "trick_hit", u"Hit", u"Ram a rival whose trick gauge is lower than yours.",
     "videos\\trick_hit.bik"},
    {&TrickGetIt, 11, 0.04f, "trick_getit", u"Get it", u"Catch a point flying in at right angles to the rope."},
    {&TrickCut, 13, 0.05f, "trick_cut", u"Cut", u"Fly through a rival's rope."},
    {&TrickRisky, 30, 0.08f, "trick_risky", u"Risky", u"Catch a point at speed just above the death zone."},
    {&TrickShowOff, 50, 0.1f, "trick_showoff", u"Show off", u"Stand on top of your point."},
    {&TrickBounce, 60, 0.1f, "trick_bounce", u"Bounce", u"Bounce off a wall and catch a point."},
    {&TrickBig0, 200, 0.2f, "trick_bigo", u"Big O", u"Loop round two points and back to where you began."},
    {&TrickWendral, 250, 0.25f, "trick_wendral", u"Wendral", u"Swing round three points, one after another."},
    {&TrickRopeBridge, 300, 0.25f, "trick_ropebridge", u"Rope bridge", u"Swing along a row of points, each from below."},
    {&TrickPancake, 375, 0.3f, "trick_pancake", u"Pancake", u"Let go and fly on straight and flat."},
    {&TrickTriangle, 390, 0.3f, "trick_triangle", u"Triangle", u"Loop round three points and back to where you began."},
    {&TrickSquare, 400, 0.35f, "trick_square", u"Square", u"Loop round four points and back to where you began."},
    {&TrickSponge, 450, 0.4f, "trick_sponge", u"Sponge", u"Loop round four points set out unevenly."},
    {&TrickCentipede, 650, 0.5f, "trick_centipede", u"Centipede", u"Swing along a row of points, under and over in turn."},
    {&TrickMShape, 700, 0.5f, "trick_mshape", u"M shape", u"Trace an M over three points."},
};

// The program's menu ports over the test, so that the HUD and the pages find their string
// tables as the program does (among the handles the loaded worlds filed), in the game's
// language; made before the worlds open, whose overlays bind their tables in that language.
class ProgramStringTables {
public:
    ProgramStringTables() : savedLanguage_(bkGetLanguage())
    {
        bkSetLanguage(kGameDefaultLanguage);
        InstallMenuPorts();
    }
    ~ProgramStringTables()
    {
        RemoveMenuPorts();
        bkSetLanguage(savedLanguage_);
    }
    ProgramStringTables(const ProgramStringTables&) = delete;
    ProgramStringTables& operator=(const ProgramStringTables&) = delete;

private:
    int savedLanguage_;
};

std::u16string BuiltTrickText(uint32_t table, uint32_t id)
{
    auto* strings = dynamic_cast<StringTableResource*>(GetMenuUserHooks().StringTable(table));
    const char16_t* text = strings != nullptr ? strings->FindString(id, 0) : nullptr;
    return text != nullptr ? std::u16string(text) : std::u16string(u"(none)");
}

class BuiltTricks : public BuiltWorldsTest {};

TEST_F(BuiltTricks, TheGlobalTableGivesEachTrickOneRowWithItsPointsGaugeNameAndDescription)
{
    ProgramStringTables strings;
    OpenAll();
    ASSERT_FALSE(HasFatalFailure());
    const CQEntityClassList* table = FindTrickParameterTable();
    ASSERT_NE(table, nullptr) << "no trick table in the Global world";
    EXPECT_EQ(table->count, std::size(kBuiltTrickRows));
    CTrickList* list = TrickListOf(ArenaPlayer(0));
    ASSERT_NE(list, nullptr);
    for (const BuiltTrickRow& expected : kBuiltTrickRows) {
        SCOPED_TRACE("trick " + std::to_string(expected.definition->id));
        int found = 0;
        TrickTableRow row;
        for (uint32_t i = 0; i < table->count; ++i) {
            TrickTableRow candidate;
            ASSERT_TRUE(ReadTrickTableRow(table, int32_t(i), &candidate)) << "row " << i;
            if (candidate.hasId && candidate.id == expected.definition->id) {
                row = candidate;
                ++found;
            }
        }
        ASSERT_EQ(found, 1) << "rows of the trick's id";
        EXPECT_EQ(row.points, expected.points);
        EXPECT_FLOAT_EQ(row.gauge, expected.gauge);
        EXPECT_EQ(row.nameTable, HashName(kBuiltTrickStrings));
        EXPECT_EQ(row.descriptionTable, HashName(kBuiltTrickStrings));
        EXPECT_EQ(BuiltTrickText(row.nameTable, row.nameId), expected.name);
        EXPECT_EQ(BuiltTrickText(row.descriptionTable, row.descriptionId), expected.about);
        // The picture's handle, made as the row's record was activated, names the trick's texture.
        ASSERT_NE(row.picture, nullptr);
        EXPECT_EQ(row.picture->nameHash, HashName(expected.picture));
        EXPECT_EQ(row.picture->type, kResourceTypeTexture);
        EXPECT_STREQ(row.video, expected.video);
        // The player's detector took the row's points and gauge.
        CTrick* detector = list->FindById(expected.definition->id);
        ASSERT_NE(detector, nullptr);
        EXPECT_EQ(detector->points, expected.points);
        EXPECT_FLOAT_EQ(detector->Gauge(), expected.gauge);
    }
}

// Each trick player 0 performs reaches its HUD: those worth showing push their name from the
// table onto the ring, the others (Hit, worth 2) show nothing.
TEST_F(BuiltTricks, PlayerZerosHudShowsTheNameOfEachTrickWorthShowing)
{
    ProgramStringTables strings;
    OpenAll();
    ASSERT_FALSE(HasFatalFailure());
    GameStartRecord start;
    ASSERT_TRUE(FillGameStartRecord(world_, &start));
    PostGameEvent("OnGameStart", nullptr, &start);
    CPlayerHud* hud = FirstBehaviour<CPlayerHud>(world_, "Hud0");
    ASSERT_NE(hud, nullptr);
    CTrickList* list = TrickListOf(ArenaPlayer(0));
    ASSERT_NE(list, nullptr);
    int shown = 0;
    for (const BuiltTrickRow& expected : kBuiltTrickRows) {
        SCOPED_TRACE("trick " + std::to_string(expected.definition->id));
        CTrick* detector = list->FindById(expected.definition->id);
        ASSERT_NE(detector, nullptr);
        const int before = hud->ringCount;
        const std::u16string newest = before > 0 ? std::u16string(hud->ring[0].text) : u"";
        detector->OnPerformed();
        if (expected.definition->value < kHudShownTrickValue) {
            EXPECT_EQ(hud->ringCount, before);
            EXPECT_EQ(before > 0 ? std::u16string(hud->ring[0].text) : u"", newest);
            continue;
        }
        ++shown;
        ASSERT_GE(hud->ringCount, 1);
        EXPECT_EQ(std::u16string(hud->ring[0].text), expected.name);
    }
    EXPECT_EQ(shown, 14);
}

// The trick information page over the Global world's table (no table of its own given): its list
// holds every row's name, in the table's order, each naming its trick's words.
TEST_F(BuiltTricks, TheTrickInformationPageListsTheNameOfEveryRow)
{
    ProgramStringTables strings;
    OpenAll();
    ASSERT_FALSE(HasFatalFailure());
    CQWorldNode* node = global_->FindNodeByHash(HashName("TricksParameters EC"));
    ASSERT_NE(node, nullptr);
    // The node owns the page from here on and ends it with the world.
    auto* page = new CWendral_MenuPage_TrickInformation(node);
    node->AddBehaviour(page);
    page->SetParts(TrickInformationParts{});
    page->Init(nullptr, nullptr, nullptr, nullptr, kFrameworkAllocMainMenu);
    ASSERT_EQ(page->Table(), FindTrickParameterTable());
    page->Enter(0);
    const StringListSource* list = page->ListSource();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), std::size(kBuiltTrickRows));
    for (const BuiltTrickRow& expected : kBuiltTrickRows) {
        SCOPED_TRACE("trick " + std::to_string(expected.definition->id));
        int named = 0;
        for (uint32_t i = 0; i < list->Count(); ++i) {
            TrickTableRow row;
            ASSERT_TRUE(ReadTrickTableRow(page->Table(), int32_t(i), &row));
            if (row.id != expected.definition->id)
                continue;
            ++named;
            EXPECT_EQ(BuiltTrickText(list->EntryAt(i).value, list->EntryAt(i).stringId), expected.name);
        }
        EXPECT_EQ(named, 1);
    }
    page->Exit(0);
    page->Shutdown();
}

} // namespace
} // namespace default_arena
} // namespace resource_tests
