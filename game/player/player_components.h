#pragma once
// A player's components: small objects that each own one concern of the player (input,
// movement, triggers, ...) and hear each other only through the player's messages. Each
// class has a static type record {parent, id}; the player's list finds a component by its
// exact id or by a kind anywhere along its records' parents.

#include "maths/dispatcher.h"

#include <cstdint>

class CQWorldNode;
class CWendralPlayer;

struct PlayerComponentType {
    const PlayerComponentType* parent;
    uint32_t id;
};

// The kinds of the player's components.
namespace player_component_ids {
constexpr uint32_t kRoot = 0x9cfe992b;
constexpr uint32_t kMovement = 0x6cc6b9bb;
constexpr uint32_t kWallHandling = 0x5783752a;
constexpr uint32_t kTrigger = 0xd9168664;
constexpr uint32_t kStatistics = 0x51b1e251;
constexpr uint32_t kTrick = 0xe40e8f3a;
constexpr uint32_t kEventRelay = 0x798fa1be;
constexpr uint32_t kControl = 0xd47fc179;
constexpr uint32_t kInput = 0x7ae2e2fb;
constexpr uint32_t kHumanInput = 0x209712d7;
constexpr uint32_t kAIInput = 0x68ed9a3b;
} // namespace player_component_ids

extern const PlayerComponentType kPlayerComponentType;
extern const PlayerComponentType kPlayerControlComponentType;
extern const PlayerComponentType kPlayerInputComponentType;
extern const PlayerComponentType kHumanInputComponentType;
extern const PlayerComponentType kAIInputComponentType;

// True when the record or one of its parents has the id.
bool PlayerComponentTypeIsKind(const PlayerComponentType* type, uint32_t id);

class PlayerComponent {
public:
    PlayerComponent();
    virtual ~PlayerComponent();
    PlayerComponent(const PlayerComponent&) = delete;
    PlayerComponent& operator=(const PlayerComponent&) = delete;

    virtual const PlayerComponentType* GetTypeRecord() const = 0;
    // Stores the player and its node, then OnAttached.
    virtual void Attach(CWendralPlayer* owner);
    // OnDetached, then forgets the player and its node.
    virtual void Detach();
    // Registers the component's message handlers.
    virtual void Init() {}
    virtual void PassA() {}
    virtual void PassB() {}
    virtual void PassC() {}
    virtual void PassD() {}
    virtual void SpareHook() {}
    // A concrete component also listens on the player's hub here (and stops in OnDetached).
    virtual void OnAttached() { enabled = 1; }
    virtual void OnDetached() { enabled = 0; }

    // Its dispatcher on the player's hub, when enabled.
    void ListenOnHub();
    void StopListeningOnHub();

    CWendralPlayer* player = nullptr;
    CQWorldNode* playerNode = nullptr;
    CMessageDispatcher dispatcher;
    uint32_t enabled = 0;
};

// The player's components in the order they were appended. The list owns its nodes; the
// components only through DeleteAll.
class PlayerComponentList {
public:
    PlayerComponentList() = default;
    ~PlayerComponentList() { Clear(); }
    PlayerComponentList(const PlayerComponentList&) = delete;
    PlayerComponentList& operator=(const PlayerComponentList&) = delete;

    // False (with a message) when no node could be allocated; the component is then not listed.
    bool Append(PlayerComponent* component);
    // Unlinks the first node that holds the component; not in the list: nothing.
    void Remove(PlayerComponent* component);
    PlayerComponent* FindById(uint32_t id) const;
    PlayerComponent* FindByKind(uint32_t id) const;
    PlayerComponent* FindById(const PlayerComponentType& type) const { return FindById(type.id); }
    PlayerComponent* FindByKind(const PlayerComponentType& type) const { return FindByKind(type.id); }
    void ForEachPassA();
    void ForEachPassB();
    void ForEachPassC();
    void ForEachPassD();
    // Deletes every component in list order, then the nodes.
    void DeleteAll();
    // Frees the nodes only.
    void Clear();

    int32_t Count() const;
    PlayerComponent* At(int32_t index) const;

private:
    struct Node {
        PlayerComponent* component;
        Node* next;
    };
    Node* first_ = nullptr;
    Node* last_ = nullptr;
};
