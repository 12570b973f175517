#pragma once
// Writes actor data blocks ("ACTR") from a small description: nodes (a tree by parent index),
// animations with per-node key tracks and float tracks, event keys and their texts. Every
// actor-data fixture of the tests is made here; the layout map tells tests and the fuzz
// program where each record landed.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "maths/maths_types.h"

namespace test_support {

struct ActorVectorHeader {
    std::array<float, 3> offset = {0.0f, 0.0f, 0.0f};
    std::array<float, 3> scale = {1.0f, 1.0f, 1.0f};
    uint16_t flags = 0;  // 0x1: constant track (the offset is the value)
};

struct ActorQuatHeader {
    std::array<float, 4> offset = {0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 4> scale = {1.0f, 1.0f, 1.0f, 1.0f};
    uint16_t flags = 0;
};

struct ActorEventKeyDesc {
    int32_t frame = 0;          // whole frames
    uint8_t kind = 0;           // 0 named, 1 action key
    std::string text;           // the name, or the action data bytes
    uint8_t count = 0;          // the stored action count
};

struct ActorMorphKeyDesc {
    uint16_t time = 0;
    std::array<uint16_t, 3> weights = {0, 0, 0};
    std::array<uint8_t, 3> ids = {0, 0, 0};
};

struct ActorMorphTrackDesc {
    uint32_t targetCount = 3;   // the node's morph target count (the track's first word)
    uint32_t flags = 0;
    std::array<float, 3> offsets = {0.0f, 0.0f, 0.0f};
    std::array<float, 3> scales = {1.0f, 1.0f, 1.0f};
    std::vector<ActorMorphKeyDesc> keys;
};

struct ActorNodeDesc {
    std::string name;
    int parent = -1;            // index into the node list; roots share the root ring
    uint32_t flags = 0;         // 0x1, 0x2, 0x4, 0x8 key kinds, 0x20 excluded
    uint8_t kind = 3;
    float radius = 0.0f;
    int32_t paletteIndex = 0;
    int32_t floatGroup = -1;
    Matrix44 bind = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    ActorVectorHeader position;
    ActorQuatHeader orientation;
    ActorVectorHeader scale;
    std::vector<std::array<float, 2>> floatHeaders;  // offset, scale per float track
    std::vector<ActorEventKeyDesc> keys;
    bool hasMorph = false;
    ActorMorphTrackDesc morph;
    bool hasUserProperties = false;
};

struct ActorChannelDesc {
    std::vector<uint16_t> positionTimes;
    std::vector<std::array<uint16_t, 3>> positions;
    std::vector<uint16_t> scaleTimes;
    std::vector<std::array<uint16_t, 3>> scales;
    std::vector<uint16_t> orientTimes;
    std::vector<std::array<uint16_t, 4>> orients;
    uint8_t cubic = 0;
    Quaternion offset = {0.0f, 0.0f, 0.0f, 1.0f};
};

struct ActorFloatTrackDesc {
    std::vector<std::array<uint16_t, 2>> keys;  // time, value
};

struct ActorAnimDesc {
    std::string name;
    int32_t firstFrame = 0;     // KeyTime units (frame x 1024)
    int32_t lastFrame = 0;
    int32_t keyStep = 1024;
    std::string group;          // empty: a group of its own
    uint8_t groupIndex = 0;
    uint8_t groupCount = 1;
    uint16_t flags = 0;
    std::vector<int> channelNodes;           // node index of each channel below
    std::vector<ActorChannelDesc> channels;
    std::vector<std::vector<ActorFloatTrackDesc>> floatGroups;
};

// A flip-book animation: its frame count and its length in milliseconds.
struct ActorFlipBookDesc {
    uint8_t frames = 0;
    int32_t lengthMs = 0;
};

struct ActorDataDesc {
    uint8_t version = 1;
    uint32_t flags = 0;
    std::array<float, 6> bounds = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};  // min x, max x, min y, ...
    uint8_t paletteCount = 0;
    std::vector<ActorNodeDesc> nodes;
    std::vector<ActorAnimDesc> anims;
    // Per node: position offset, quaternion and scale factors; empty: no base table.
    std::vector<std::array<float, 12>> baseTable;
    // The flip-book table (header +124): a count, then one 8-byte record each; empty: none.
    std::vector<ActorFlipBookDesc> flipBooks;
};

// Where the writer put things (block offsets).
struct ActorDataLayout {
    std::vector<uint32_t> nodes;
    std::vector<uint32_t> anims;
    std::vector<uint32_t> channels;   // every channel written, in animation order
    std::vector<uint32_t> keyBlocks;  // every key block written
    std::vector<uint32_t> eventKeys;  // every event key written
    uint32_t stringArea = 0;
    uint32_t flipBooks = 0;
};

std::vector<uint8_t> WriteActorData(const ActorDataDesc& desc, ActorDataLayout* layout = nullptr);

// A short chain: "root" with "motion"-less children "a", "b" ... as bones, for tests that
// need some data without caring about its shape.
ActorDataDesc ChainActorDesc(int nodeCount, uint8_t paletteCount);

} // namespace test_support
