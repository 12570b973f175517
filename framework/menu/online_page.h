#pragma once
// The base of the pages that show online state: it listens on the online menus' source and
// fixes its flow targets (the first leads nowhere, the second to page 0) and its input mode (5)
// so that every online page behaves alike.

#include "framework/menu/menu_page.h"

#include <cstdint>

namespace korvex::framework::menu {

class MenuPage_OnlinePage : public MenuPage {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_OnlinePage";
    static constexpr int32_t kFirstFlowTarget = 1;
    static constexpr int32_t kSecondFlowTarget = 0;
    static constexpr int32_t kOnlineInputMode = 5;

    explicit MenuPage_OnlinePage(CQWorldNode* node);
    ~MenuPage_OnlinePage() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The page base's Init, the fixed settings, and the listener on the online menus' source.
    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    // Off the online menus' source, then the page base's shutdown (which deletes the listener).
    void Shutdown() override;
    // The flow targets are fixed again.
    void OnMenuFlowChanged() override;

protected:
    void FixSettings();

private:
    bool subscribed_ = false;
};

} // namespace korvex::framework::menu
