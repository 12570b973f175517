#pragma once
// The page a transition shows while it runs: each of the transition's six steps runs one of the
// page's six designer lists, when the step's transition shows this page.

#include "framework/menu/menu_page.h"

#include <cstdint>

namespace korvex::framework::transition {
class CTransition;
}

namespace korvex::framework::menu {

// The six lists of Framework_MenuPage_TransitionPage, list 0 to list 5.
constexpr uint32_t kTransitionPageListKeys[6] = {0x0383c4ea, 0x09c99de5, 0xf9f7e653,
                                                 0xf3de11d7, 0x4bfc15b0, 0x9630eb86};
// The list each step runs: started, displayed, ready, leaving, hidden, finished.
constexpr uint32_t kTransitionListStarted = 0;
constexpr uint32_t kTransitionListDisplayed = 2;
constexpr uint32_t kTransitionListReady = 4;
constexpr uint32_t kTransitionListLeaving = 5;
constexpr uint32_t kTransitionListHidden = 3;
constexpr uint32_t kTransitionListFinished = 1;

class MenuPage_TransitionPage : public MenuPage {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_TransitionPage";

    explicit MenuPage_TransitionPage(CQWorldNode* node);
    ~MenuPage_TransitionPage() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The base's listener, which also hears the transitions' steps.
    void RegisterEventListener() override;
    // Leaves the transitions' source, then the base's shutdown.
    void Shutdown() override;
    // The base's lists, then the six.
    void WithdrawActionLists(CActionListRunner* releaser) override;

    // The designer list (0 to 5), null when unset or out of range.
    CQActionListEntry* StepList(uint32_t index) const;

private:
    template <class Step>
    static void OnStep(const Delegate* message, void* context);
    void RunStep(const korvex::framework::transition::CTransition* transition, uint32_t list);
    void LeaveTransitions();

    bool joined_ = false;
};

} // namespace korvex::framework::menu
