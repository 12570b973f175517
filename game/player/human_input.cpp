#include "game/player/human_input.h"

#include "framework/input/controllers.h"
#include "framework/menu/screen_dialog.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "game/player/player_messages.h"
#include "game/player/wendral_player.h"
#include "game/world/user_lookups.h"
#include "platform/input/input_devices.h"
#include "platform/kernel/log/messages.h"

#include <new>

using korvex::framework::controller::CController;

HumanInputComponent::~HumanInputComponent()
{
    while (InputBinding* binding = bindings_) {
        bindings_ = binding->next;
        delete binding;
    }
}

bool HumanInputComponent::AddBinding(int32_t action, int32_t button)
{
    auto* binding = new (std::nothrow) InputBinding{action, button, nullptr, bindings_};
    if (binding == nullptr) {
        bkMessage("HumanInputComponent::RegisterHandlers: no room for a binding\n");
        return false;
    }
    if (bindings_ != nullptr)
        bindings_->previous = binding;
    bindings_ = binding;
    return true;
}

void HumanInputComponent::RegisterHandlers()
{
    dispatcher.AddHandler(PlayerMessage_Rumble::TypeId(), &HumanInputComponent::OnRumble, this);
    dispatcher.AddHandler(PlayerMessage_StopRumble::TypeId(), &HumanInputComponent::OnStopRumble, this);
    AddBinding(kActionAttach, 0);
    AddBinding(kActionReverse, 1);
}

CController* PlayerController(const CWendralPlayer* player)
{
    if (player == nullptr)
        return nullptr;
    // The user the player was bound to, while it plays; otherwise the controller of the local
    // user numbered like the player.
    if (auto* user = AsLocalUser(player->localUser); user != nullptr && user->HasFlag(CUser::kFlagActive) &&
                                                     user->controllerA != nullptr)
        return user->controllerA;
    return GetLocalUserController(player->fields.m_PlayerIndex);
}

CController* HumanInputComponent::SelectDevice() const
{
    return PlayerController(player);
}

void HumanInputComponent::Update()
{
    ClearEdges();
    if (GlobalMonitor_IsBusy() != 0 || korvex::framework::menu::IsScreenDialogBusy())
        return;
    device = SelectDevice();
    for (const InputBinding* binding = bindings_; binding != nullptr; binding = binding->next) {
        if (device != nullptr && device->IsChannelActive(binding->button, 0))
            SetActionDown(binding->action);
        else
            SetActionUp(binding->action);
    }
}

void HumanInputComponent::OnRumble(const Delegate* message, void* context)
{
    auto* self = static_cast<HumanInputComponent*>(context);
    const auto* rumble = static_cast<const PlayerMessage_Rumble*>(message);
    // Looked up again rather than kept from the update: a controller may go between frames.
    CController* target = self->SelectDevice();
    if (target == nullptr)
        return;
    const PlayerRumbleDescriptor* descriptor = rumble->descriptor;
    const VibrationRequest request = {0,
                                      descriptor != nullptr ? descriptor->strength : kRumbleDefaultStrength,
                                      rumble->durationMs,
                                      kRumbleFirstShare,
                                      kRumbleSecondShare,
                                      0,
                                      descriptor != nullptr ? descriptor->mode : 0u};
    target->Rumble(&request, 1);
}

void HumanInputComponent::OnStopRumble(const Delegate*, void* context)
{
    auto* self = static_cast<HumanInputComponent*>(context);
    if (CController* target = self->SelectDevice())
        target->StopRumble();
}

namespace {

AIInputComponentMaker g_aiInputMaker = nullptr;

} // namespace

AIInputComponentMaker SetAIInputComponentMaker(AIInputComponentMaker maker)
{
    const AIInputComponentMaker previous = g_aiInputMaker;
    g_aiInputMaker = maker;
    return previous;
}

bool CreateAIInputComponent(CWendralPlayer* player)
{
    if (player == nullptr)
        return false;
    if (PlayerComponent* old = player->components.FindByKind(player_component_ids::kControl)) {
        player->components.Remove(old);
        old->Detach();
        delete old;
    }
    PlayerInputComponent* input =
        g_aiInputMaker != nullptr ? g_aiInputMaker() : new (std::nothrow) IdleAIInputComponent();
    if (input == nullptr) {
        bkMessage("CreateAIInputComponent: player %d: the input could not be allocated\n",
                  int(player->fields.m_PlayerIndex));
        return false;
    }
    if (!player->components.Append(input)) {
        delete input;
        return false;
    }
    input->Attach(player);
    input->Init();
    return true;
}
