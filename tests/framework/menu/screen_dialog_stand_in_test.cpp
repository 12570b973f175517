// The screen dialog's stand-in: until the menu pages install their port, it answers that no
// dialog is up and each of its calls says so once, and only once, in the debug log; and the busy
// test over whatever port is installed.

#include "framework/menu/screen_dialog_stand_in.h"

#include "support/case_names.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

TEST(ScreenDialogStandIn, EachCallSaysOnceThatTheScreenDialogIsNotBuilt)
{
    ScreenDialogPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(standIn.HasMenuSystem());
        EXPECT_EQ(standIn.PageStackState(), 1);
        EXPECT_TRUE(standIn.CanNavigate());
    }
    EXPECT_EQ(messages.Messages(),
              (std::vector<std::string>{
                  "ScreenDialogPort::HasMenuSystem: the screen dialog is not built; no dialog is up\n",
                  "ScreenDialogPort::PageStackState: the screen dialog is not built; its pages count as settled\n",
                  "ScreenDialogPort::CanNavigate: the screen dialog is not built; its menus count as navigable\n",
              }));
}

struct BusyCase {
    const char* name;
    bool installed;
    bool menus;
    int32_t pageState;
    bool canNavigate;
    bool busy;
};

void PrintTo(const BusyCase& c, std::ostream* os)
{
    *os << c.name;
}

class FixedDialog : public ScreenDialogPort {
public:
    explicit FixedDialog(const BusyCase& c) : c_(c) {}
    bool HasMenuSystem() override { return c_.menus; }
    int32_t PageStackState() override { return c_.pageState; }
    bool CanNavigate() override { return c_.canNavigate; }

private:
    BusyCase c_;
};

class ScreenDialogBusy : public ::testing::TestWithParam<BusyCase> {};

TEST_P(ScreenDialogBusy, BusyUnlessSettledAndNavigable)
{
    const BusyCase& c = GetParam();
    FixedDialog dialog(c);
    ScreenDialogPort* before = c.installed ? SetScreenDialogPort(&dialog) : nullptr;
    EXPECT_EQ(IsScreenDialogBusy(), c.busy);
    if (c.installed)
        SetScreenDialogPort(before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenDialogBusy,
                         ::testing::Values(BusyCase{"NoDialog", false, false, 0, false, false},
                                           BusyCase{"NoMenuSystem", true, false, 0, false, false},
                                           BusyCase{"SettledAndNavigable", true, true, 1, true, false},
                                           BusyCase{"Moving", true, true, 2, true, true},
                                           BusyCase{"SettledButLocked", true, true, 1, false, true},
                                           BusyCase{"MovingAndLocked", true, true, 0, false, true}),
                         test_support::CaseNameFrom(&BusyCase::name));

} // namespace
