#pragma once
// Contact listeners of game objects: the bodies an object touched during the step before the
// current one, during the latest step and since the last shift, and the records a player's
// listener buffers of a frame's contacts. The physics step may run on the world's own thread,
// so a listener's step-side half only writes its buffer; its frame-side half reads it once
// the step that wrote it has completed.

#include "engine/objects/simulation_object.h"
#include "maths/maths_types.h"

#include <cstdint>

struct ContactSummary;
struct SimWorld;

// The body's surface material word carries this flag above its table index (which the
// physics reads from the low byte only) when the surface is solid.
constexpr uint32_t kSolidMaterialFlag = 0x400000;
// Each set and a player's buffer keep at most this many entries.
constexpr int32_t kContactSetCapacity = 16;

// One buffered contact of a player.
struct ContactRecord {
    void* context = nullptr;         // the simulation world that reported it
    SimActor* ownBody = nullptr;
    SimActor* otherBody = nullptr;   // its node is the touched world node
    Vector4 normal = {0.0f, 0.0f, 0.0f, 0.0f};  // from the touched body towards the player
    Vector4 point = {0.0f, 0.0f, 0.0f, 0.0f};
    float pathPoint[3] = {0.0f, 0.0f, 0.0f};    // node position + fraction x velocity
    float depth = 0.0f;
    float fraction = 0.0f;
    uint8_t swapped = 0;             // the physics gave the pair with the player second
    uint8_t contactFlag = 0;         // the physics contact's flag word was not 0
    uint8_t isNew = 0;               // set by the analysis
    ContactSummary* summary = nullptr;
};

// What the analysis of a frame's records found.
struct ContactSummary {
    uint8_t wedged = 0;
    Vector4 normalSum = {0.0f, 0.0f, 0.0f, 0.0f};
    float maxDepth = 0.0f;
    float depthSum = 0.0f;
    float maxWallDepth = 0.0f;
    SimActor* chosenWall = nullptr;
    ContactRecord* firstRecord = nullptr;
    uint8_t recordCount = 0;
    uint8_t wallContacts = 0;
    uint8_t nonBouncingWallContacts = 0;
};

// A fixed set of touched bodies; a body past the capacity is dropped.
struct ContactSet {
    SimActor* bodies[kContactSetCapacity] = {};
    SimActor** end = bodies;

    int32_t Count() const { return int32_t(end - bodies); }
    bool Contains(const SimActor* body) const;
    void Add(SimActor* body);
    void Clear() { end = bodies; }
    void CopyFrom(const ContactSet& other);
};

class ContactTrackingListener : public SimulationObjectListener {
public:
    // The step's call: answers what OnContact answers (1 keeps the contact).
    bool Contact(SimWorld* world, SimActor* body, SimActor* other, void* pairRecord, intptr_t pairValue,
                 int32_t side) override;
    // (context, own body, other body, the step's contact events, their count, swapped).
    virtual int OnContact(SimWorld* world, SimActor* own, SimActor* other, const void* contacts, int32_t count,
                          int32_t swapped);
    // Set 2 over set 1, set 3 over set 2, set 3 emptied.
    virtual void ShiftContactSets();

    void AddArriving(SimActor* body) { arriving.Add(body); }
    void AddToCurrent(SimActor* body) { current.Add(body); }

    // True while a step of the object's world, or of the world that last reported, runs on its
    // thread or waits to: the buffer is the step's until then.
    bool StepInProgress() const;

    ContactSet previous;
    ContactSet current;
    ContactSet arriving;
    // The world of the latest report (written by the step, read once it has completed).
    SimWorld* reportingWorld = nullptr;
};

// True while a step of the world runs on its own thread or waits to: its bodies are the
// step's until then.
bool WorldStepInProgress(const SimWorld* world);
// The node a body belongs to, or null.
CQWorldNode* NodeOfBody(const SimActor* body);
// Whether both bodies belong to enabled nodes (flag 0x200).
bool BodiesOnEnabledNodes(const SimActor* own, const SimActor* other);
