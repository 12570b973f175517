#pragma once
// The designer description of a system object (`SimSystem` and its ragdoll classes) as the
// parts and joints of a live system take it: the settings read by field key, the body flags the
// body option bits give, and the bone groups of the ragdoll classes' per-bone settings.

#include "maths/maths_types.h"

#include <cstdint>

class CQEntityClass;
struct NodeValue;

// SimSystem's fields.
constexpr uint32_t kKeySimSystemOptionBits = 0x829749c5;       // m_systemflags
constexpr uint32_t kKeySimSystemMode = 0x1ead4c1b;             // m_animtype
constexpr uint32_t kKeySimSystemCollisionParent = 0x68e7a722;  // m_collisionnode
constexpr uint32_t kKeySimSystemAttachment = 0xab808cb0;       // m_attachedbody
constexpr uint32_t kKeySimSystemCollisionClass = 0x0890154c;   // m_collisionmode
constexpr uint32_t kKeySimSystemGroupOption = 0xbbf76e6c;      // m_systemmode1
constexpr uint32_t kKeySimSystemOffset = 0xd6e39b25;           // m_offset
constexpr uint32_t kKeySimSystemAngles = 0xb4831939;           // m_angle
constexpr uint32_t kKeySimSystemPartMaterial = 0x5fbf1999;     // m_material
constexpr uint32_t kKeySimSystemMassMultiplier = 0xe9dbc85c;   // m_mass
constexpr uint32_t kKeySimSystemBodyOptions = 0x741f97ab;      // m_systembodyflags
constexpr uint32_t kKeySimSystemInertiaScale = 0x8681ca23;     // m_uniformscale
constexpr uint32_t kKeySimSystemPartValue = 0xc4e91d01;        // m_gravitymultiplier
constexpr uint32_t kKeySimSystemMassFactor = 0xbcd5031e;       // m_animmassmultiplier
constexpr uint32_t kKeySimSystemJointFriction = 0xa26f832e;    // m_jointfriction
constexpr uint32_t kKeySimSystemJointScale = 0x7659f0cb;       // m_jointsize
constexpr uint32_t kKeySimSystemJointDamping = 0x19c914cc;     // m_jointdamping
constexpr uint32_t kKeySimSystemJointStiffness = 0xf9153572;   // m_jointspring
constexpr uint32_t kKeySimSystemLeverStiffness = 0x24c098ef;   // m_systemvalue1

// The ragdoll classes' per-bone settings: seven part groups of {mass, friction override,
// inertia scale}, then six joint groups of {friction scale, drive weight}.
constexpr int kSimRagdollPartGroups = 7;
constexpr int kSimRagdollJointGroups = 6;
constexpr int kSimRagdollBoneFloats = kSimRagdollPartGroups * 3 + kSimRagdollJointGroups * 2;  // 33
extern const uint32_t kSimRagdollBoneKeys[kSimRagdollBoneFloats];   // m_ragdollvalue1 .. 33

// Body option bits.
constexpr uint32_t kSimBodyOptionDynamic = 0x1;          // clear: the bodies become static
constexpr uint32_t kSimBodyOptionUniformInertia = 0x40;  // parts only
constexpr uint32_t kSimBodyOptionClearUserBits = 0x80;   // parts only

// Group option: which of the system's group nodes get kind flag 0x200.
constexpr uint32_t kSimGroupNodeKindFlag = 0x200;

// What a system object applies of its description.
struct SimSystemSettings {
    const NodeValue* collisionParent;  // in the description's block; null without the field
    uint32_t groupOption;
    Vector3 offset;
    Vector3 angles;                    // degrees
    uint32_t bodyOptions;
    float inertiaScale;
    float partValue;
    float massFactor;
    float jointDamping;
    float jointStiffness;
    float leverStiffness;
};

// The description's settings (the class defaults for fields it lacks).
SimSystemSettings simReadSystemSettings(CQEntityClass* description);

// The body flag mask and values the body option bits give every part and the single body.
void simSystemBodyOptionFlags(uint32_t options, uint32_t* mask, uint32_t* values);

// The part group (0-6) and joint group (0-5) of a bone by its name hash; 0 for any bone not listed.
int simRagdollPartGroup(uint32_t boneKey);
int simRagdollJointGroup(uint32_t boneKey);

// A part group's three floats and a joint group's two, read from a ragdoll description; false
// when the description has no such fields.
struct SimRagdollPartSettings {
    float mass;
    float frictionOverride;
    float inertiaScale;
};
struct SimRagdollJointSettings {
    float frictionScale;
    float driveWeight;
};
bool simReadRagdollPartGroup(CQEntityClass* description, int group, SimRagdollPartSettings* out);
bool simReadRagdollJointGroup(CQEntityClass* description, int group, SimRagdollJointSettings* out);

// Copies a field's value from one description into another of a class with the same field;
// false when either lacks it.
bool simCopyDescriptionField(CQEntityClass* to, CQEntityClass* from, uint32_t key, uint32_t bytes);
