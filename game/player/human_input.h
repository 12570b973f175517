#pragma once
// The human player's input: two buttons of the player's controller become the action states
// of the frame, and the controller rumbles when the player asks. A computer player's input
// component takes the control component's place instead (CreateAIInputComponent).

#include "game/player/player_input.h"

#include <cstdint>

namespace korvex::framework::controller {
class CController;
}

// The rumble request's fixed words, as the controller's vibration queue reads them.
constexpr uint32_t kRumbleDefaultStrength = 8191;
constexpr int32_t kRumbleFirstShare = 20;
constexpr int32_t kRumbleSecondShare = 60;

class HumanInputComponent : public PlayerInputComponent {
public:
    // One button of the controller feeding one action (the platform's input map has a binding
    // record of its own under the same name, so this one lives in the component's scope).
    struct InputBinding {
        int32_t action;
        int32_t button;
        InputBinding* previous;
        InputBinding* next;
    };

    HumanInputComponent() = default;
    ~HumanInputComponent() override;

    const PlayerComponentType* GetTypeRecord() const override { return &kHumanInputComponentType; }
    // Registers the rumble handlers and binds button 0 to action 0 and button 1 to action 1.
    void Init() override { RegisterHandlers(); }
    void PassA() override { Update(); }
    void OnAttached() override { ListenOnHub(); }
    void OnDetached() override { StopListeningOnHub(); }

    void RegisterHandlers();
    // Clears the edges, then, unless a menu or dialog holds the input, writes every binding's
    // action from its button.
    void Update();
    // The controller the frame reads: the player's active user's, else the player's own.
    korvex::framework::controller::CController* SelectDevice() const;

    // Puts a binding at the head of the list (false when no node could be allocated).
    bool AddBinding(int32_t action, int32_t button);
    const InputBinding* FirstBinding() const { return bindings_; }

    // The controller the last update read (null before one, or without a controller); the
    // rumbles look theirs up when they come.
    korvex::framework::controller::CController* device = nullptr;

private:
    static void OnRumble(const Delegate* message, void* context);
    static void OnStopRumble(const Delegate* message, void* context);
    InputBinding* bindings_ = nullptr;
};

// The controller a player's input reads: its active local user's, else the controller of the
// local user numbered like the player; null without either.
korvex::framework::controller::CController* PlayerController(const CWendralPlayer* player);

// A computer player's input kind without the AI installed: it writes nothing, so its actions
// stay 0.
class IdleAIInputComponent : public PlayerInputComponent {
public:
    const PlayerComponentType* GetTypeRecord() const override { return &kAIInputComponentType; }
};

// Makes a computer player's input component; the AI installs its own, and without one the
// idle kind is made.
using AIInputComponentMaker = PlayerInputComponent* (*)();
// Installs the maker (null: the idle kind); answers the one it replaces.
AIInputComponentMaker SetAIInputComponentMaker(AIInputComponentMaker maker);

// Replaces whatever control component the player has by a new computer input, attached and
// registered. False (with a message) when it could not be allocated or listed; the old one is
// gone in any case.
bool CreateAIInputComponent(CWendralPlayer* player);
