#include "framework/menu/camera_state.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/registry/value_layout.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_request_queue.h"
#include "framework/menu/menu_user_hooks.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::menu {

namespace {

constexpr uint32_t kCameraListenerHandlers = 8;
constexpr int32_t kCameraTween = 0;

} // namespace

MenuComponent_CameraState::MenuComponent_CameraState(CQWorldNode* node) : MenuComponent(node) {}

MenuComponent_CameraState::~MenuComponent_CameraState() = default;

uint32_t MenuComponent_CameraState::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_CameraState::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent::IsA(typeId);
}

void MenuComponent_CameraState::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                                     int32_t heapId)
{
    MenuComponent::Init(system, listRunner, source, heapId);
    CQEntityClass* data = Data();
    pictureOverlay_ = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kCameraPictureNodeKey, node));
    textOverlay_ = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kCameraTextNodeKey, node));
    if (textOverlay_ != nullptr)
        textOverlay_->AlterToAlpha(0.0f, 0.0f, kCameraTween, 0);
    listener_ = std::make_unique<CMessageDispatcher>(kCameraListenerHandlers, nullptr, 0);
    // The three item handlers tie items 5 to 7 to the device's settings: without a device
    // there is nothing to tie, so only the page's becoming current is heard.
    listener_->AddHandler(PageBecameCurrentMessage::TypeId(), &OnPageBecameCurrent, this);
    if (eventSource != nullptr)
        eventSource->AddListener(listener_.get(), 0);
    requests_ = std::make_unique<MenuRequestQueue>(heapId, 5, 5, 0);
}

void MenuComponent_CameraState::Shutdown()
{
    MenuComponent::Shutdown();
    if (listener_ != nullptr && eventSource != nullptr)
        eventSource->RemoveListener(listener_.get());
    listener_.reset();
    requests_.reset();
}

void MenuComponent_CameraState::Deactivate(uint8_t flags)
{
    MenuComponent::Deactivate(flags);
    if ((flags & 1) == 0 && requests_ != nullptr)
        requests_->Clear();
}

void MenuComponent_CameraState::OnPageBecameCurrent(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuComponent_CameraState*>(context);
    const auto* became = static_cast<const PageBecameCurrentMessage*>(message);
    if (became->page == nullptr || became->page != FindOwningMenuPage(self))
        return;
    if (CUser* user = GetMenuUserHooks().ValidOrNull(became->controller))
        self->user_ = user;
}

uint32_t MenuComponent_CameraState::Evaluate() const
{
    // Without a device every device test fails; the default switch alone decides.
    return GetFrameworkDefaults().enabled == 0 ? kCameraStatusNoCamera : kCameraStatusReady;
}

void MenuComponent_CameraState::OnSectorUpdate()
{
    MenuComponent::OnSectorUpdate();
    if (user_ == nullptr || requests_ == nullptr)
        return;
    requests_->Process();
    const uint32_t status = Evaluate();
    if (status == state_)
        return;
    state_ = status;
    if (textOverlay_ == nullptr)
        return;
    const auto text = FrameworkFieldOr<AssetAttributeValue>(Data(), kCameraTextKeys[status - 1], AssetAttributeValue{});
    requests_->QueueText(textOverlay_, GetMenuUserHooks().StringTable(text.assetHash), text.attributeHash,
                         kCameraTextFadeSeconds, kCameraTween, 0, kCameraTextAlpha);
}

} // namespace korvex::framework::menu
