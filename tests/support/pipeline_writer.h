#pragma once
// Post-processing pipeline blocks (resource type 19) in their stored 32-bit layout: the
// 524-byte head, then the target, node and loop records in that order, linked in list order
// through the heads, then each action node's stored data. Tests break a block afterwards with
// PutU32 at the offsets the writer reports.

#include "support/package_writer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct StoredPipeTarget {
    uint32_t flags = 0;
    uint32_t textureHash = 0;
    uint32_t targetHash = 0;
    int32_t ringLength = 0;
    int32_t ringIndex = 0;
    std::array<uint32_t, 4> ringHashes{};
};

struct StoredPipeNode {
    std::vector<int> inputs;              // target indices, one per input
    std::vector<uint32_t> inputWords;     // as many as inputs, or none (all 0)
    int output = -1;                      // target index, -1 none
    uint32_t materialHash = 0;
    std::array<uint8_t, 4> colour{};
    uint32_t flags = 0;
    std::string name;
    Bytes actions;                        // stored action data of an action node
};

struct StoredPipeLoop {
    int first = 0;  // node indices
    int last = 0;
    int32_t repeat = 1;
};

struct StoredPipeline {
    uint32_t flags = 0;
    float hdrFirst = 0.9f;
    float hdrSecond = 2.0f;
    std::vector<StoredPipeTarget> targets;
    std::vector<StoredPipeNode> nodes;
    std::vector<StoredPipeLoop> loops;
};

// Byte offsets of the records in a written block.
uint32_t PipeTargetOffset(const StoredPipeline& pipeline, int index);
uint32_t PipeNodeOffset(const StoredPipeline& pipeline, int index);
uint32_t PipeLoopOffset(const StoredPipeline& pipeline, int index);

Bytes PipelineRecord(const StoredPipeline& pipeline);

} // namespace test_support
