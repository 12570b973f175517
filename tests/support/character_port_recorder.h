#pragma once
// A recording stand-in for the physics as the stock players and the roller ball reach it:
// simulation objects with or without physics, bodies and characters the test describes, and
// a log of the velocities, move velocities, forces, flags and leg set-ups they are handed,
// frame by frame. Installed while it lives; the previous port is put back after.

#include "engine/physics/character_hooks.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace test_support {

class RecordingCharacterPort : public CharacterPort {
public:
    struct ObjectRecord {
        bool physics = false;
        int mode = kSimObjectModeNone;
        SimActor* body = nullptr;
        SimActor* mainBody = nullptr;
        SimActor* firstBody = nullptr;
        bool makesCharacter = true;  // CreateCharacter gives one
        SimCharacter* character = nullptr;
        int characterCalls = 0;
        CharacterContactFunction contact = nullptr;
        int contactCalls = 0;
    };
    struct BodyRecord {
        bool inWorld = true;
        Vector3 gravity = {0.0f, -980.0f, 0.0f, 1.0f};
        float gravityFactor = 1.0f;
        uint32_t state = 0;
        bool hasSupport = false;
        Vector3 supportNormal = {0.0f, 1.0f, 0.0f, 1.0f};
        Vector3 gravityDirection = {0.0f, -1.0f, 0.0f, 1.0f};
        uint32_t flagMask = 0;    // the bits SetFlags touched, and their values
        uint32_t flagValues = 0;
        std::vector<Vector3> forces;
        CQWorldNode* node = nullptr;
        Vector3 velocity = {0.0f, 0.0f, 0.0f, 1.0f};
        std::vector<Vector3> velocitiesSet;  // SetBodyVelocity, in order
        CharacterIntegrateFunction integrate = nullptr;
        int integrateCalls = 0;
    };
    struct VelocityCall {
        Vector3 velocity;
        int add;
        int store;
    };
    struct CharacterRecord {
        std::vector<VelocityCall> velocities;
        std::vector<Vector3> moves;
        uint32_t flags = 0;
        int32_t onGround = 0;
        SimLegIK* legIK = nullptr;
        struct LegSetup {
            uint32_t skeletonKind;
            std::vector<uint32_t> feet, knees, hips;
        };
        std::vector<LegSetup> legSetups;
    };

    RecordingCharacterPort();
    ~RecordingCharacterPort() override;
    RecordingCharacterPort(const RecordingCharacterPort&) = delete;
    RecordingCharacterPort& operator=(const RecordingCharacterPort&) = delete;

    // A distinct body address, described by bodies[address].
    SimActor* NewBody();
    CharacterRecord& Of(SimCharacter* character) { return characters[character]; }
    CharacterRecord& CharacterOf(SimulationObjectBase* object) { return characters[objects[object].character]; }

    bool HasPhysics(SimulationObjectBase* object) override;
    int Mode(SimulationObjectBase* object) override;
    SimActor* Body(SimulationObjectBase* object) override;
    SimActor* MainBody(SimulationObjectBase* object) override;
    SimActor* FirstBody(SimulationObjectBase* object) override;
    SimCharacter* CreateCharacter(SimulationObjectBase* object, int create, int a, int b, int c) override;
    SimCharacter* Character(SimulationObjectBase* object) override;
    CharacterContactFunction ContactCallback(SimulationObjectBase* object) override;
    void SetContactCallback(SimulationObjectBase* object, CharacterContactFunction function) override;
    CQWorldNode* Node(SimActor* body) override;
    void SetNode(SimActor* body, CQWorldNode* node) override;
    Vector3 Velocity(SimActor* body) override;
    void SetBodyVelocity(SimActor* body, const Vector3& velocity) override;
    void SetIntegrateCallback(SimActor* body, CharacterIntegrateFunction function) override;
    bool InPhysicsWorld(SimActor* body) override;
    Vector3 WorldGravity(SimActor* body) override;
    float GravityFactor(SimActor* body) override;
    uint32_t State(SimActor* body) override;
    bool SupportNormal(SimActor* body, Vector3* normal) override;
    void GravityDirection(SimActor* body, Vector3* out) override;
    void SetFlags(SimActor* body, uint32_t mask, uint32_t values) override;
    void AddForceAtPoint(SimActor* body, const Vector3& force, const Vector3* point) override;
    void SetVelocity(SimCharacter* character, const Vector3& velocity, int add, int store) override;
    void SetMoveVelocity(SimCharacter* character, const Vector3& velocity, int flag) override;
    uint32_t Flags(SimCharacter* character) override;
    int32_t OnGround(SimCharacter* character) override;
    SimLegIK* LegIK(SimCharacter* character) override;
    void SetLegIKRequestSource(SimLegIK* record, FootPlacementPoseSource* source) override;
    SimLegIK* SetupLegIK(SimCharacter* character, int enable, uint32_t skeletonKind, const uint32_t* feet,
                         const uint32_t* knees, const uint32_t* hips, int count, int a, int b) override;

    std::map<SimulationObjectBase*, ObjectRecord> objects;
    std::map<SimActor*, BodyRecord> bodies;
    std::map<SimCharacter*, CharacterRecord> characters;
    // The request source each leg IK record was last given.
    std::map<SimLegIK*, FootPlacementPoseSource*> legIKSources;
    std::vector<std::string> calls;

private:
    CharacterPort* previous_;
    uintptr_t bodyCount_ = 0;
    uintptr_t characterCount_ = 0;
};

} // namespace test_support
