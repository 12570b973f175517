#pragma once
// The online message page: the online layer's current message of one of the online mode's two
// message menus (page 11 the first, page 12 the second) in a text overlay, and the legends of
// that menu's buttons of kinds 13 to 20 in the page's button-legend slots. When the message
// changes the text fades out, takes the new message and fades back in, 0.2 s each way.

#include "framework/menu/online_page.h"

#include <cstdint>

struct OnlineMessageMenu;
namespace korvex::overlay {
class BehaviourStringOverlay;
}

namespace korvex::framework::menu {

class MenuPage_OnlineMessage : public MenuPage_OnlinePage {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_OnlineMessage";
    // Designer field of Framework_MenuPage_OnlineMessage: the text overlay's node.
    static constexpr uint32_t kTextOverlayKey = 0x5ec825b1;
    static constexpr int32_t kFirstMessagePage = 11;
    static constexpr int32_t kSecondMessagePage = 12;
    // Button kinds 13 to 20 give legend slots 0 to 7.
    static constexpr int32_t kFirstLegendKind = 13;
    static constexpr int32_t kLastLegendKind = 20;
    static constexpr float kChangeFadeSeconds = 0.2f;
    static constexpr float kSuspendFadeSeconds = 0.3f;
    static constexpr float kShownAlpha = 127.0f;
    // Texts from the layer are copied up to this many characters.
    static constexpr uint32_t kTextLength = 64;
    static constexpr uint8_t kFadedOutForChange = 0x1;
    static constexpr uint8_t kFadingIn = 0x2;

    explicit MenuPage_OnlineMessage(CQWorldNode* node);
    ~MenuPage_OnlineMessage() override = default;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The online page's set-up, the legend slots cleared and the text overlay found.
    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    void Shutdown() override;
    // Takes its menu once (by the page id), then shows its message and legends.
    void Enter(int flags) override;
    // The legend slots are cleared.
    void Exit(int flags) override;
    // The text fades out over 0.3 s and a change under way is forgotten.
    void Suspend(int keep, int refresh) override;
    // While current: a changed message fades out, is replaced and fades back in.
    void OnSectorUpdate() override;

    const OnlineMessageMenu* Menu() const { return menu_; }
    uint8_t MessageFlags() const { return messageFlags_; }

private:
    // The layer's text of the menu's message, copied bounded into the buffer; false when the
    // menu, its message or the text is missing.
    bool CurrentText(char16_t (&text)[kTextLength + 1]) const;
    void SetText();
    // Frees every unlocked legend slot; true when one changed.
    bool ClearLegends();
    void BuildLegends();

    const OnlineMessageMenu* menu_ = nullptr;
    korvex::overlay::BehaviourStringOverlay* text_ = nullptr;
    uint8_t messageFlags_ = 0;
};

} // namespace korvex::framework::menu
