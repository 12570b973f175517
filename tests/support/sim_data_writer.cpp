#include "support/sim_data_writer.h"

#include "engine/collision/shape.h"
#include "engine/physics/dynamics/sim_build.h"
#include "platform/kernel/base/byte_order.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace test_support {

namespace {

constexpr uint32_t kHeader = 96;
constexpr uint32_t kSizes[5] = {224, 96, 160, 160, 112};

void PutFloats(std::vector<unsigned char>& bytes, uint32_t at, const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        PutFloat(bytes, at + 4 * uint32_t(i), values[i]);
}

void PutShape(std::vector<unsigned char>& bytes, uint32_t at, const SimDataShape& s)
{
    PutWord(bytes, at, s.kind);
    PutFloat(bytes, at + 4, s.mass);
    PutWord(bytes, at + 8, s.flags);
    PutWord(bytes, at + 12, uint32_t(s.next));
    PutWord(bytes, at + 16, s.key);
    PutFloats(bytes, at + 32, s.placement, 4);
    PutFloats(bytes, at + 48, s.data.data(), std::min<size_t>(s.data.size(), 44));
}

void PutNode(std::vector<unsigned char>& bytes, uint32_t at, const SimDataNode& n)
{
    PutFloats(bytes, at, n.position, 4);
    PutFloats(bytes, at + 16, n.orientation, 4);
    PutWord(bytes, at + 32, uint32_t(n.firstShape));
    PutWord(bytes, at + 36, n.keyA);
    PutWord(bytes, at + 40, n.keyB);
    PutWord(bytes, at + 44, uint32_t(n.material));
    PutWord(bytes, at + 48, n.partKey);
    PutWord(bytes, at + 52, n.nodeFlags);
    for (int k = 0; k < 6; ++k)
        bytes[at + 56 + k] = n.collisionBytes[k];
    PutFloats(bytes, at + 64, n.centreOfMass, 3);
    PutWord(bytes, at + 80, uint32_t(n.parent));
}

void PutJoint(std::vector<unsigned char>& bytes, uint32_t at, const SimDataJoint& j)
{
    PutWord(bytes, at, uint32_t(j.type));
    PutWord(bytes, at + 4, uint32_t(j.bodyA));
    PutWord(bytes, at + 8, uint32_t(j.bodyB));
    PutWord(bytes, at + 12, uint32_t(j.solveOrder));
    PutFloats(bytes, at + 16, j.anchorA, 4);
    PutFloats(bytes, at + 32, j.anchorB, 4);
    PutWord(bytes, at + 64, j.key);
    PutWord(bytes, at + 68, j.flags);
    PutFloat(bytes, at + 72, j.breakForce);
    PutFloats(bytes, at + 80, j.block.data(), std::min<size_t>(j.block.size(), 20));
}

void PutController(std::vector<unsigned char>& bytes, uint32_t at, const SimDataController& c)
{
    PutWord(bytes, at, uint32_t(c.type));
    PutWord(bytes, at + 4, uint32_t(c.part));
    PutWord(bytes, at + 8, c.key);
    for (const auto& [offset, word] : c.words)
        if (offset + 4 <= 144)
            PutWord(bytes, at + 16 + offset, word);
}

void PutNodePhysics(std::vector<unsigned char>& bytes, uint32_t at, const SimDataNodePhysics& p)
{
    PutFloats(bytes, at + 64, p.first, 4);
    PutWord(bytes, at + 80, p.word);
    PutWord(bytes, at + 84, p.nodeKey);
    PutFloats(bytes, at + 88, p.second, 4);
}

} // namespace

void PutWord(std::vector<unsigned char>& bytes, uint32_t at, uint32_t value)
{
    bkWriteU32(bytes.data(), at, value);
}

void PutFloat(std::vector<unsigned char>& bytes, uint32_t at, float value)
{
    bkWriteF32(bytes.data(), at, value);
}

uint32_t FloatWord(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

uint32_t GetWord(const std::vector<unsigned char>& bytes, uint32_t at)
{
    return bkReadU32(bytes.data(), at);
}

std::vector<unsigned char> WriteSimData(const SimDataContent& content)
{
    const int32_t counts[5] = {int32_t(content.shapes.size()),
                               std::max(content.nodes, int32_t(content.nodeRecords.size())),
                               std::max(content.joints, int32_t(content.jointRecords.size())),
                               std::max(content.controllers, int32_t(content.controllerRecords.size())),
                               std::max(content.nodePhysics, int32_t(content.nodePhysicsRecords.size()))};
    uint32_t at = kHeader;
    uint32_t offsets[5] = {};
    for (int t = 0; t < 5; ++t) {
        if (counts[t] == 0)
            continue;
        offsets[t] = at;
        at += uint32_t(counts[t]) * kSizes[t];
    }
    uint32_t total = at;
    for (const SimDataShape& shape : content.shapes)
        total += shape.triangleBytes;
    std::vector<unsigned char> bytes(total, 0);
    PutWord(bytes, 48, uint32_t(content.type));
    PutWord(bytes, 52, content.flags);
    for (int t = 0; t < 5; ++t) {
        PutWord(bytes, 56 + 4 * t, uint32_t(counts[t]));
        PutWord(bytes, 76 + 4 * t, offsets[t]);
    }
    uint32_t list = at;
    for (size_t i = 0; i < content.shapes.size(); ++i) {
        const uint32_t record = offsets[0] + uint32_t(i) * kSizes[0];
        PutShape(bytes, record, content.shapes[i]);
        if (content.shapes[i].triangleBytes) {
            PutWord(bytes, record + 84, list - record);
            bytes[list] = static_cast<unsigned char>(0xA0 + i);  // marks whose list it is
            list += content.shapes[i].triangleBytes;
        }
    }
    for (size_t i = 0; i < content.nodeRecords.size(); ++i)
        PutNode(bytes, offsets[1] + uint32_t(i) * kSizes[1], content.nodeRecords[i]);
    for (size_t i = 0; i < content.jointRecords.size(); ++i)
        PutJoint(bytes, offsets[2] + uint32_t(i) * kSizes[2], content.jointRecords[i]);
    for (size_t i = 0; i < content.controllerRecords.size(); ++i)
        PutController(bytes, offsets[3] + uint32_t(i) * kSizes[3], content.controllerRecords[i]);
    for (size_t i = 0; i < content.nodePhysicsRecords.size(); ++i)
        PutNodePhysics(bytes, offsets[4] + uint32_t(i) * kSizes[4], content.nodePhysicsRecords[i]);
    return bytes;
}

SimDataContent DescriptionToDamage()
{
    SimDataContent c;
    c.type = kSimDescriptionRagdoll;
    c.flags = kSimDescriptionOneNodeParts;
    for (int i = 0; i < 5; ++i) {
        test_support::SimDataShape s{uint32_t(i == 4 ? kCollKindCapsule : kCollKindSphere)};
        s.mass = 1.0f + float(i);
        s.data = {0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 1.0f};
        c.shapes.push_back(s);
    }
    c.shapes[0].flags = kSimShapeRecordChained;
    c.shapes[0].next = 4;
    c.shapes[4].flags = kSimShapeRecordSphereSet;
    for (int i = 0; i < 4; ++i) {
        test_support::SimDataNode n;
        n.firstShape = i;
        n.position[0] = 2.0f * float(i);
        n.keyA = 10 + uint32_t(i);
        n.keyB = 20 + uint32_t(i);
        n.partKey = 30 + uint32_t(i);
        n.parent = i - 1;
        n.collisionBytes[i] = 1;
        c.nodeRecords.push_back(n);
    }
    for (int i = 0; i < 3; ++i) {
        test_support::SimDataJoint j;
        j.bodyA = i;
        j.bodyB = i + 1;
        j.key = 40 + uint32_t(i);
        j.breakForce = i == 1 ? 100.0f : 0.0f;
        c.jointRecords.push_back(j);
    }
    test_support::SimDataController gearbox;
    gearbox.type = 4;
    gearbox.part = 0;
    gearbox.words = {{64, 3}, {84, FloatWord(550.0f)}, {92, 2}, {96, 1}, {100, 2}};
    test_support::SimDataController steering;
    steering.type = 5;
    steering.part = 1;
    steering.words = {{4, 2}, {32, 0}, {36, 1}};
    test_support::SimDataController brakes;
    brakes.type = 6;
    brakes.part = 2;
    brakes.words = {{92, 2}, {64, 2}, {68, 3}, {80, 1}};
    c.controllerRecords = {gearbox, steering, brakes};
    c.nodePhysicsRecords.resize(1);
    return c;
}

uint32_t DamagingWord(std::mt19937& random)
{
    static const uint32_t kWords[] = {0u,
                                      1u,
                                      2u,
                                      3u,
                                      4u,
                                      5u,
                                      7u,
                                      9u,
                                      10u,
                                      11u,
                                      20u,
                                      33u,
                                      0xFFFFFFFFu,
                                      0xFFFFFFFEu,
                                      0x80000000u,
                                      0x7FFFFFFFu,
                                      FloatWord(-1.0f),
                                      FloatWord(0.0f),
                                      FloatWord(1e30f),
                                      FloatWord(std::numeric_limits<float>::quiet_NaN()),
                                      FloatWord(std::numeric_limits<float>::infinity())};
    const size_t pick = std::uniform_int_distribution<size_t>(0, std::size(kWords))(random);
    return pick == std::size(kWords) ? uint32_t(random()) : kWords[pick];
}

void DamageDescription(std::vector<unsigned char>* block, std::mt19937& random)
{
    const int changes = std::uniform_int_distribution<int>(1, 4)(random);
    for (int k = 0; k < changes; ++k) {
        const uint32_t word = std::uniform_int_distribution<uint32_t>(12, uint32_t(block->size() / 4) - 1)(random);
        PutWord(*block, word * 4, DamagingWord(random));
    }
}

} // namespace test_support
