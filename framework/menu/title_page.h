#pragma once
// The press-start page: waits for a controller to press start or accept, makes sure that
// controller has a signed-in user (asking the user system, or confirming with the player when it
// cannot), then moves the menu flow on for that controller with an injected press.

#include "framework/base/title_messages.h"
#include "framework/menu/menu_page.h"

#include <cstdint>

namespace korvex::framework::menu {

// The confirmation asked when a controller has no signed-in user, and the screen message shown
// instead where the option word asks for it.
constexpr int32_t kTitleConfirmNoUser = 6;
constexpr int32_t kTitleScreenMessageNoUser = 19;
constexpr uint16_t kTitleOptionScreenMessage = 0x8;
// Input kinds the page takes itself.
constexpr int32_t kTitleInputStart = 0;
constexpr int32_t kTitleInputAccept = 4;

class MenuPage_TitlePage : public MenuPage {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_TitlePage";

    static constexpr uint8_t kWaitingForUser = 0x1;
    static constexpr uint8_t kWaitingForDialog = 0x2;
    static constexpr uint8_t kAcceptedWithoutUser = 0x4;
    static constexpr uint8_t kStartPressed = 0x8;
    static constexpr uint8_t kAcceptAfterStart = 0x10;
    static constexpr uint8_t kIgnoreStart = 0x20;

    explicit MenuPage_TitlePage(CQWorldNode* node);
    ~MenuPage_TitlePage() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;
    void Shutdown() override;
    int HandleInput(CUser* controller, int32_t input, float value) override;
    void Enter(int flags) override;
    void RegisterEventListener() override;

    int RequestUser(CUser* controller);
    bool IsReady(CUser* controller) const;

    uint8_t TitleFlags() const { return titleFlags_; }
    uint8_t& MutableTitleFlags() { return titleFlags_; }
    CUser* Controller() const { return controller_; }
    UserRequestRecord& Request() { return request_; }

private:
    static void OnConfirmationAnswered(const Delegate* message, void* context);
    static void OnDialogClosed(const Delegate* message, void* context);
    static void OnControllerStart(const Delegate* message, void* context);
    void Press(CUser* controller, int32_t mode);
    void AskAboutTheUser();
    void LeaveSources();

    uint8_t titleFlags_ = 0;
    UserRequestRecord request_;
    CUser* controller_ = nullptr;
    CUser* storedController_ = nullptr;
    bool joined_ = false;
};

} // namespace korvex::framework::menu
