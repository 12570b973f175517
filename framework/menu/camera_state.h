#pragma once
// A menu component that shows the state of its page user's camera device: a picture of what
// the device sees and one of eight status texts. This system has no such device, so once its
// page became current with a valid user the component reports status 7 while the framework's
// camera default setting is off and 8 otherwise, shows no picture, and ties no menu item to a
// device setting.

#include "framework/menu/menu_component.h"

#include <cstdint>
#include <memory>

class CMessageDispatcher;
class Delegate;
class MenuRequestQueue;

namespace korvex::overlay {
class BehaviourOverlay;
}

namespace korvex::framework::menu {

// Designer fields of Framework_MenuComponent_CameraState.
constexpr uint32_t kCameraPictureNodeKey = 0x611faa4c;
constexpr uint32_t kCameraTextNodeKey = 0x366310e2;
// The status texts 1 to 8.
constexpr uint32_t kCameraTextKeys[8] = {0x0dae5853, 0x444a3dee, 0x6aeb0170, 0xde1064c3,
                                         0x7f9ca1fd, 0x32be6b6b, 0xf3b41f50, 0xe8f2e5ad};
constexpr float kCameraTextFadeSeconds = 0.4f;
constexpr uint8_t kCameraTextAlpha = 127;
constexpr uint32_t kCameraStatusNoCamera = 7;
constexpr uint32_t kCameraStatusReady = 8;

class MenuComponent_CameraState : public MenuComponent {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuComponent_CameraState";

    explicit MenuComponent_CameraState(CQWorldNode* node);
    ~MenuComponent_CameraState() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The base update; with the page's user, its own text requests and the status.
    void OnSectorUpdate() override;
    // The two overlays (the text faded out at once), the listener for the page becoming
    // current and the component's own request queue.
    void Init(MenuSystem* menuSystem, CActionListRunner* runner, CMessageBroadcaster* eventSource,
              int32_t heapId) override;
    void Shutdown() override;
    // Unless flags bit 0 (the alternate leave), the pending text requests go.
    void Deactivate(uint8_t flags) override;

    // The last status shown (0 before the first) and the page's user (null until then).
    uint32_t State() const { return state_; }
    CUser* User() const { return user_; }
    const MenuRequestQueue* Requests() const { return requests_.get(); }

private:
    static void OnPageBecameCurrent(const Delegate* message, void* context);
    uint32_t Evaluate() const;

    CUser* user_ = nullptr;
    korvex::overlay::BehaviourOverlay* pictureOverlay_ = nullptr;
    korvex::overlay::BehaviourOverlay* textOverlay_ = nullptr;
    std::unique_ptr<CMessageDispatcher> listener_;
    std::unique_ptr<MenuRequestQueue> requests_;
    uint32_t state_ = 0;
};

} // namespace korvex::framework::menu
