// The game's two settings pages: the local game settings page ends the objects it keeps (and
// only those), its first word starts at 2; both answer as menu pages under their own classes
// and do what the menu page base does.

#include "game/menu/settings_pages.h"
#include "settings_pages_fuzz.h"

#include "framework/base/alloc_table.h"
#include "support/menu_fixture.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace settings_pages_tests {
namespace {

using korvex::framework::menu::MenuPage;

// Counts its ends in the slot it was kept in.
class SettingsKeptObject : public LocalGameSettingsObject {
public:
    SettingsKeptObject(std::vector<int>* ended, int slot) : ended_(ended), slot_(slot) {}
    ~SettingsKeptObject() override { ended_->push_back(slot_); }

private:
    std::vector<int>* ended_;
    int slot_;
};

struct KeptCase {
    const char* name;
    std::vector<int> kept;  // slots given an object
};

void PrintTo(const KeptCase& c, std::ostream* os)
{
    *os << c.name;
}

const KeptCase kKeptCases[] = {
    {"NothingKeptEndsNothing", {}},
    {"OneKept", {3}},
    {"TheFirstAndTheLast", {0, 4}},
    {"AllFive", {0, 1, 2, 3, 4}},
};

class LocalSettingsObjects : public ::testing::TestWithParam<KeptCase> {};

TEST_P(LocalSettingsObjects, ThePageEndsEachObjectItKeepsOnceWhenItGoes)
{
    const KeptCase& c = GetParam();
    test_support::MenuScene scene;
    CQWorldNode* node = scene.Page("Settings");
    std::vector<int> ended;
    {
        CWendral_MenuPage_LocalGameSettings page(node);
        EXPECT_EQ(page.Word(), 2);
        for (int slot : c.kept)
            EXPECT_TRUE(page.Keep(slot, NewInFrameworkHeap<SettingsKeptObject>(kFrameworkAllocMainMenu, &ended, slot)));
        for (int slot = 0; slot < kLocalGameSettingsObjects; ++slot)
            EXPECT_EQ(page.Kept(slot) != nullptr,
                      std::find(c.kept.begin(), c.kept.end(), slot) != c.kept.end()) << slot;
        EXPECT_TRUE(ended.empty());
    }
    EXPECT_EQ(ended, c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalSettingsObjects, ::testing::ValuesIn(kKeptCases),
                         [](const ::testing::TestParamInfo<KeptCase>& info) { return info.param.name; });

TEST(LocalSettingsPage, AnObjectKeptInItsPlaceEndsTheOneBeforeAndASlotOutsideIsRefused)
{
    test_support::MenuScene scene;
    std::vector<int> ended;
    CWendral_MenuPage_LocalGameSettings page(scene.Page("Settings"));
    page.Keep(1, NewInFrameworkHeap<SettingsKeptObject>(kFrameworkAllocMainMenu, &ended, 10));
    page.Keep(1, NewInFrameworkHeap<SettingsKeptObject>(kFrameworkAllocMainMenu, &ended, 11));
    EXPECT_EQ(ended, std::vector<int>{10});
    LocalGameSettingsObject* outside = NewInFrameworkHeap<SettingsKeptObject>(kFrameworkAllocMainMenu, &ended, 12);
    test_support::MessageCapture messages;
    EXPECT_FALSE(page.Keep(5, outside));
    EXPECT_FALSE(page.Keep(-1, outside));
    EXPECT_EQ(messages.CountStartingWith("CWendral_MenuPage_LocalGameSettings::Keep:"), 2);
    EXPECT_EQ(page.Kept(5), nullptr);
    DeleteFromFrameworkHeap(outside);
    EXPECT_EQ(ended, (std::vector<int>{10, 12}));
}

TEST(SettingsPages, BothAnswerAsMenuPagesUnderTheirOwnClasses)
{
    test_support::MenuScene scene;
    CWendral_MenuPage_LocalGameSettings local(scene.Page("Local"));
    CWendral_MenuPage_VideoSettings video(scene.Page("Video"));
    EXPECT_TRUE(local.IsA(CWendral_MenuPage_LocalGameSettings::GetTypeId()));
    EXPECT_TRUE(local.IsA(MenuPage::GetTypeId()));
    EXPECT_FALSE(local.IsA(CWendral_MenuPage_VideoSettings::GetTypeId()));
    EXPECT_TRUE(video.IsA(CWendral_MenuPage_VideoSettings::GetTypeId()));
    EXPECT_TRUE(video.IsA(MenuPage::GetTypeId()));
    EXPECT_FALSE(video.IsA(CWendral_MenuPage_LocalGameSettings::GetTypeId()));
    // The base's steps: entered, left.
    video.Enter(0);
    EXPECT_EQ(video.State(), MenuPage::kStateEntered);
    video.Exit(0);
    EXPECT_EQ(video.State(), MenuPage::kStateExited);
}

// Kept objects as outside calls, from fixed seeds (settings_pages_fuzz.h): each slot holds the
// last object kept there, every object ends once, and slots outside the five take nothing.
class LocalSettingsHostile : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LocalSettingsHostile, EveryObjectEndsOnceWhateverTheSlots)
{
    std::mt19937 random(GetParam());
    EXPECT_EQ(settings_pages_fuzz::RunSettingsPagesCase(random, 200), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, LocalSettingsHostile, ::testing::Range(1u, 9u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

} // namespace
} // namespace settings_pages_tests
