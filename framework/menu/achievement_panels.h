#pragma once
// The achievement display laid out in panels: the component's template panel (with its
// template entries) is cloned so that every achievement has an entry, each entry shows the
// achievement's title, description and picture (or the designer's defaults), and the menu's
// vertical input flips through the panels with cue 8. The panels are built and filled only
// while the main menus show the achievements page (30).

#include "framework/menu/achievement_display.h"

#include <cstdint>
#include <vector>

class CQActionListEntry;
namespace korvex::overlay {
class BehaviourOverlay;
}

namespace korvex::framework::menu {

// Designer classes of the panel's template nodes.
constexpr uint32_t kAchievementTemplatePanelClass = 0xbc7829ec;
constexpr uint32_t kAchievementTemplateEntryClass = 0xdf8f05bb;
constexpr uint32_t kAchievementEntryTitleClass = 0x303f84c2;
constexpr uint32_t kAchievementEntryBodyClass = 0x0bcb2177;
constexpr uint32_t kAchievementEntryImageClass = 0x049befa9;
// The template panel's lists, and the display's pictures and default texts.
constexpr uint32_t kAchievementPanelInitListKey = 0x4eb8e4ea;
constexpr uint32_t kAchievementPanelShowListKey = 0x99d2db31;
constexpr uint32_t kAchievementPanelHideListKey = 0x308d46e2;
constexpr uint32_t kAchievementLockedPictureKey = 0x5af6e6ec;
constexpr uint32_t kAchievementUnlockedPictureKey = 0x31b810cf;
constexpr uint32_t kAchievementDefaultTitleKey = 0x051c7ba4;
constexpr uint32_t kAchievementDefaultBodyKey = 0x50addee8;

class MenuComponent_AchievementDisplay_Panel : public MenuComponent_AchievementDisplay {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_AchievementDisplay_Panel";
    static constexpr uint32_t kAchievementsPage = 30;
    static constexpr int32_t kVerticalInput = 3;
    static constexpr int32_t kPanelCue = 8;

    explicit MenuComponent_AchievementDisplay_Panel(CQWorldNode* node);
    ~MenuComponent_AchievementDisplay_Panel() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The display's set-up; the heap is kept for the panels' clones.
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    // Unless flags bit 0 or built: the template panel is disabled and hidden.
    void Activate(uint8_t flags) override;
    // With the list received, input 3 shows the next panel (value above 0) or the previous.
    void HandleInput(CUser* controller, int32_t input, float value) override;
    void StopActionLists(CActionListRunner* releaser) override;
    void OnAchievements(const AchievementsMessage& list) override;
    void OnAchievementsCleared() override;
    void OnClosed() override;

    struct Panel {
        korvex::overlay::BehaviourOverlay* overlay = nullptr;
        // The template's own lists, or the clone's copies (owned).
        CQActionListEntry* lists[3] = {};
        bool ownsLists = false;
    };
    const std::vector<Panel>& Panels() const { return panels_; }
    const std::vector<korvex::overlay::BehaviourOverlay*>& Entries() const { return entries_; }
    bool IsBuilt() const { return built_; }
    uint32_t CurrentPanel() const { return current_; }

private:
    CQWorldNode* TemplatePanelNode() const;
    void Build(uint32_t count);
    void EmptyEntries();
    void Fill(const AchievementsMessage& list);
    void RunPanelList(uint32_t panel, int which);
    void ShowPanel(uint32_t index);
    void Step(bool forward);
    void ReleasePanels();

    std::vector<Panel> panels_;
    std::vector<korvex::overlay::BehaviourOverlay*> entries_;
    bool built_ = false;
    uint32_t current_ = 0;
    int32_t heapId_ = -1;
};

} // namespace korvex::framework::menu
