#pragma once
// The character port answered by the simulation objects: a node's object gives its mode and
// bodies, its walker controller is the character, and the character calls steer the walker.
// The body values are the port's own. The engine's start-up installs it.

#include "engine/physics/character_hooks.h"

class CharacterPhysics : public CharacterPort {
public:
    // Physics exists while a body object has its body or a system object its system.
    bool HasPhysics(SimulationObjectBase* object) override;
    // The object's kind; none for an object that is not a simulation object.
    int Mode(SimulationObjectBase* object) override;
    SimActor* Body(SimulationObjectBase* object) override;
    // The system's reference body, else its first part.
    SimActor* MainBody(SimulationObjectBase* object) override;
    SimActor* FirstBody(SimulationObjectBase* object) override;
    // Makes the walker controller (create 0: removes the object's listener); a, b, c are the
    // walker's stay-down, take-ground-velocity and ground-handling options.
    SimCharacter* CreateCharacter(SimulationObjectBase* object, int create, int a, int b, int c) override;
    // The object's walker controller, or none when its listener is something else.
    SimCharacter* Character(SimulationObjectBase* object) override;
    CharacterContactFunction ContactCallback(SimulationObjectBase* object) override;
    void SetContactCallback(SimulationObjectBase* object, CharacterContactFunction function) override;

    // The support contact's normal, pointing away from the ground towards the body.
    bool SupportNormal(SimActor* body, Vector3* normal) override;

    void SetVelocity(SimCharacter* character, const Vector3& velocity, int add, int store) override;
    void SetMoveVelocity(SimCharacter* character, const Vector3& velocity, int flag) override;
    // The walker's option and state word (a launch answers the jumping bit).
    uint32_t Flags(SimCharacter* character) override;
    // 1 while the walker counts as on the ground.
    int32_t OnGround(SimCharacter* character) override;
    // The walker's foot placement module is the character's leg IK record.
    SimLegIK* LegIK(SimCharacter* character) override;
    SimLegIK* SetupLegIK(SimCharacter* character, int enable, uint32_t skeletonKind, const uint32_t* feet,
                         const uint32_t* knees, const uint32_t* hips, int count, int a, int b) override;
    void SetLegIKRequestSource(SimLegIK* record, FootPlacementPoseSource* source) override;
};

// The handles the port passes for the walker and its foot placement module.
inline SimCharacter* AsSimCharacter(SimulationObjectController* walker)
{
    return reinterpret_cast<SimCharacter*>(walker);
}
inline SimulationObjectController* AsWalker(SimCharacter* character)
{
    return reinterpret_cast<SimulationObjectController*>(character);
}
inline SimLegIK* AsSimLegIK(FootPlacement* module)
{
    return reinterpret_cast<SimLegIK*>(module);
}
inline FootPlacement* AsFootPlacement(SimLegIK* record)
{
    return reinterpret_cast<FootPlacement*>(record);
}

