#include "game/player/trick_component.h"

#include "game/player/player_messages.h"

const PlayerComponentType kPlayerTrickComponentType = {&kPlayerComponentType, player_component_ids::kTrick};

void PlayerTrickComponent::Init()
{
    dispatcher.AddHandler(PlayerMessage_Died::TypeId(), &PlayerTrickComponent::OnDied, this);
    dispatcher.AddHandler(PlayerMessage_ReverseRequested::TypeId(), &PlayerTrickComponent::OnReverse, this);
}

void PlayerTrickComponent::OnAttached()
{
    enabled = 1;
    list.Build(player);
    ListenOnHub();
}

void PlayerTrickComponent::OnDetached()
{
    StopListeningOnHub();
    list.Clear();
    enabled = 0;
}

void PlayerTrickComponent::OnDied(const Delegate*, void* context)
{
    static_cast<PlayerTrickComponent*>(context)->list.ResetAll();
}

void PlayerTrickComponent::OnReverse(const Delegate*, void* context)
{
    static_cast<PlayerTrickComponent*>(context)->list.ResetIdle();
}
