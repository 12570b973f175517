#pragma once
// Writes "SimulationData" blocks for tests: a header with the description type, flags, counts
// and table offsets, then the tables in order, and optionally a triangle list behind every
// triangle-kind shape record. Records are written field by field at their offsets; a table
// given as typed records takes its count from them.

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace test_support {

struct SimDataShape {
    uint32_t kind;
    uint32_t triangleBytes = 0;   // kinds 4 and 14: bytes of triangle list written after the tables
    float mass = 0.0f;
    uint32_t flags = 0;           // 0x1 chained, 0x2 sphere set, 0x4 absolute mass
    int32_t next = -1;
    uint32_t key = 0;
    float placement[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<float> data = {}; // the kind's data record from byte 48 (at most 44 floats)
};

struct SimDataNode {
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t firstShape = 0;
    uint32_t keyA = 0;
    uint32_t keyB = 0;
    int32_t material = -1;
    uint32_t partKey = 0;
    uint32_t nodeFlags = 0;
    uint8_t collisionBytes[6] = {};
    float centreOfMass[3] = {};
    int32_t parent = -1;
};

struct SimDataJoint {
    int32_t type = 0;
    int32_t bodyA = 0;
    int32_t bodyB = 0;
    int32_t solveOrder = 0;
    float anchorA[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float anchorB[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t key = 0;
    uint32_t flags = 0;           // 0x1 anchor A is a world point, 0x2 grouped
    float breakForce = 0.0f;
    std::vector<float> block = {}; // the type's parameter block from byte 80 (at most 20 floats)
};

struct SimDataController {
    int32_t type = 0;
    int32_t part = 0;
    uint32_t key = 0;
    // The type data as words from byte 16: (byte offset within the type data, word) pairs.
    std::vector<std::pair<uint32_t, uint32_t>> words = {};
};

struct SimDataNodePhysics {
    float first[4] = {};
    uint32_t word = 0;
    uint32_t nodeKey = 0;
    float second[4] = {};
};

struct SimDataContent {
    int32_t type = 0;
    uint32_t flags = 0;
    std::vector<SimDataShape> shapes;
    int32_t nodes = 0, joints = 0, controllers = 0, nodePhysics = 0;
    std::vector<SimDataNode> nodeRecords;
    std::vector<SimDataJoint> jointRecords;
    std::vector<SimDataController> controllerRecords;
    std::vector<SimDataNodePhysics> nodePhysicsRecords;
};

// The block, little-endian, with each table's offset and each triangle list's record offset.
std::vector<unsigned char> WriteSimData(const SimDataContent& content);

void PutWord(std::vector<unsigned char>& bytes, uint32_t at, uint32_t value);
void PutFloat(std::vector<unsigned char>& bytes, uint32_t at, float value);
uint32_t GetWord(const std::vector<unsigned char>& bytes, uint32_t at);
// A float's bits as a word (for controller type data).
uint32_t FloatWord(float value);

// A ragdoll description the builder accepts, for the bad-input tests and the fuzz program to
// damage: four parts in a row with two chained shapes on the first, three joints, a gearbox,
// steering and brakes, and a node-physics record.
SimDataContent DescriptionToDamage();
// A word to write over one of a description's: a small count or index, an extreme, a float
// that is negative, zero, huge, NaN or infinite, or any word.
uint32_t DamagingWord(std::mt19937& random);
// Writes one to four damaging words over words of the header from the type on, or of any
// record.
void DamageDescription(std::vector<unsigned char>* block, std::mt19937& random);

} // namespace test_support
