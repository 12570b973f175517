#include "game/player/player_components.h"

#include "game/player/wendral_player.h"
#include "platform/kernel/log/messages.h"

#include <new>

const PlayerComponentType kPlayerComponentType = {nullptr, player_component_ids::kRoot};
const PlayerComponentType kPlayerControlComponentType = {&kPlayerComponentType, player_component_ids::kControl};
const PlayerComponentType kPlayerInputComponentType = {&kPlayerControlComponentType, player_component_ids::kInput};
const PlayerComponentType kHumanInputComponentType = {&kPlayerInputComponentType, player_component_ids::kHumanInput};
const PlayerComponentType kAIInputComponentType = {&kPlayerInputComponentType, player_component_ids::kAIInput};

bool PlayerComponentTypeIsKind(const PlayerComponentType* type, uint32_t id)
{
    // The kinds form a shallow tree; the bound keeps a record chained onto itself finite.
    for (int depth = 0; type != nullptr && depth < 16; type = type->parent, ++depth)
        if (type->id == id)
            return true;
    return false;
}

PlayerComponent::PlayerComponent() : dispatcher(nullptr, 1) {}

PlayerComponent::~PlayerComponent() = default;

void PlayerComponent::Attach(CWendralPlayer* owner)
{
    player = owner;
    playerNode = owner != nullptr ? owner->node : nullptr;
    OnAttached();
}

void PlayerComponent::Detach()
{
    OnDetached();
    player = nullptr;
    playerNode = nullptr;
}

void PlayerComponent::ListenOnHub()
{
    enabled = 1;
    if (player != nullptr && player->hub != nullptr)
        player->hub->AddListener(&dispatcher, 0);
}

void PlayerComponent::StopListeningOnHub()
{
    if (enabled != 0 && player != nullptr && player->hub != nullptr)
        player->hub->RemoveListener(&dispatcher);
    enabled = 0;
}

bool PlayerComponentList::Append(PlayerComponent* component)
{
    Node* node = new (std::nothrow) Node{component, nullptr};
    if (node == nullptr) {
        bkMessage("PlayerComponentList::Append: no room for a list node\n");
        return false;
    }
    if (last_ != nullptr)
        last_->next = node;
    else
        first_ = node;
    last_ = node;
    return true;
}

void PlayerComponentList::Remove(PlayerComponent* component)
{
    Node* previous = nullptr;
    for (Node* node = first_; node != nullptr; previous = node, node = node->next) {
        if (node->component != component)
            continue;
        if (previous != nullptr)
            previous->next = node->next;
        else
            first_ = node->next;
        if (last_ == node)
            last_ = previous;
        delete node;
        return;
    }
}

PlayerComponent* PlayerComponentList::FindById(uint32_t id) const
{
    for (Node* node = first_; node != nullptr; node = node->next) {
        const PlayerComponentType* type = node->component != nullptr ? node->component->GetTypeRecord() : nullptr;
        if (type != nullptr && type->id == id)
            return node->component;
    }
    return nullptr;
}

PlayerComponent* PlayerComponentList::FindByKind(uint32_t id) const
{
    for (Node* node = first_; node != nullptr; node = node->next)
        if (node->component != nullptr && PlayerComponentTypeIsKind(node->component->GetTypeRecord(), id))
            return node->component;
    return nullptr;
}

void PlayerComponentList::ForEachPassA()
{
    for (Node* node = first_; node != nullptr; node = node->next)
        node->component->PassA();
}

void PlayerComponentList::ForEachPassB()
{
    for (Node* node = first_; node != nullptr; node = node->next)
        node->component->PassB();
}

void PlayerComponentList::ForEachPassC()
{
    for (Node* node = first_; node != nullptr; node = node->next)
        node->component->PassC();
}

void PlayerComponentList::ForEachPassD()
{
    for (Node* node = first_; node != nullptr; node = node->next)
        node->component->PassD();
}

void PlayerComponentList::DeleteAll()
{
    for (Node* node = first_; node != nullptr; node = node->next)
        delete node->component;
    Clear();
}

void PlayerComponentList::Clear()
{
    Node* node = first_;
    while (node != nullptr) {
        Node* next = node->next;
        delete node;
        node = next;
    }
    first_ = last_ = nullptr;
}

int32_t PlayerComponentList::Count() const
{
    int32_t count = 0;
    for (Node* node = first_; node != nullptr; node = node->next)
        ++count;
    return count;
}

PlayerComponent* PlayerComponentList::At(int32_t index) const
{
    int32_t i = 0;
    for (Node* node = first_; node != nullptr; node = node->next, ++i)
        if (i == index)
            return node->component;
    return nullptr;
}
