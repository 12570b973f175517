#pragma once
// Writes anim graph payloads as the graph code reads them: a layer resource's designer node
// records (16 bytes) with their child entries (20 bytes) and action-list blobs, and the graph
// data block with its layer, instance, group and reference records, the override block and
// the flagged record list. Stored offsets are from the payload's start; the blobs hold the
// text "<type hash, 8 hex digits> <name>" in 520-byte chunks whose result word stays 0.
//
// AnimGraphResourceSet registers such payloads as loaded type-22 resources and answers the
// graph code's resource port with the payload and, for each blob, a designer data record
// {type hash, 0, name} as the package layer's reader would leave it.

#include "engine/animation/playback/anim_graph_tables.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct bkResource;

namespace test_support {

struct AnimGraphResourceSetAccess;

// A child entry naming no node record is written with a record offset of 0.
constexpr int32_t kNoChildNode = -1;

struct GraphNodeDesc {
    uint32_t id = 0;
    uint32_t typeHash = 0;
    std::string name;
    bool hasBlob = true;        // false: blob offset 0 (no designer data)
    std::vector<int32_t> children;  // node indices in the same payload, or kNoChildNode
    std::vector<bool> childBlobs;   // per child entry: give it a blob (its child's data); default none
};

struct GraphFlaggedDesc {
    uint32_t instanceKey = 0;
    uint32_t nodeId = 0;
    uint32_t typeHash = 0;  // of the value record
    std::string name;
    // Child value records {type hash, name}; written as the value array.
    std::vector<std::pair<uint32_t, std::string>> values;
};

class AnimGraphDataWriter {
public:
    AnimGraphDataWriter& ResourceId(uint32_t id);
    AnimGraphDataWriter& Node(const GraphNodeDesc& node);
    // Graph data records; a payload with graph data gets its block only when one is added.
    AnimGraphDataWriter& Layer(uint32_t resourceNameHash);
    AnimGraphDataWriter& Instance(uint32_t id, uint32_t layerResourceId, uint32_t key);
    AnimGraphDataWriter& Group(uint32_t first, uint32_t instanceId, int32_t capacity);
    AnimGraphDataWriter& Reference(uint32_t instanceId, uint32_t groupFirst, uint32_t groupInstanceId);
    AnimGraphDataWriter& Override(uint32_t layerHash);
    AnimGraphDataWriter& Flagged(const GraphFlaggedDesc& record);
    // Writes the graph data block even without records (all counts 0).
    AnimGraphDataWriter& EmptyGraphData();

    std::vector<uint8_t> Bytes() const;

    // Where the writer put things in the last Bytes() (for tests that damage a payload).
    struct Layout {
        uint32_t graphData = 0;
        uint32_t nodes = 0;
        uint32_t layers = 0;
        uint32_t instances = 0;
        uint32_t groups = 0;
        uint32_t references = 0;
        uint32_t overrideBlock = 0;
        uint32_t flaggedList = 0;
        std::vector<uint32_t> blobs;
    };
    const Layout& LastLayout() const { return layout_; }

private:
    uint32_t resourceId_ = 0;
    std::vector<GraphNodeDesc> nodes_;
    std::vector<uint32_t> layers_;
    std::vector<uint32_t> instances_;  // triples
    std::vector<uint32_t> groups_;     // triples
    std::vector<uint32_t> references_; // triples
    std::vector<uint32_t> overrides_;
    std::vector<GraphFlaggedDesc> flagged_;
    bool graphData_ = false;
    mutable Layout layout_;
};

// Loaded anim graph resources for one test: added to the kernel's registry under their name
// hashes (language 0), answered through the resource port; everything is put back on
// destruction. The kernel's resources must be initialised while the set lives. Sets nest: the
// newest answers the port until it goes.
class AnimGraphResourceSet {
public:
    AnimGraphResourceSet();
    ~AnimGraphResourceSet();
    AnimGraphResourceSet(const AnimGraphResourceSet&) = delete;
    AnimGraphResourceSet& operator=(const AnimGraphResourceSet&) = delete;

    // Registers a copy of the payload; `parse` false leaves its blobs unparsed (no designer
    // data). The bytes live at `Payload(resource)` until the set goes.
    bkResource* Add(uint32_t nameHash, const std::vector<uint8_t>& payload, bool parse = true);
    // Registers bytes the caller keeps alive (a guarded copy); blobs parsed when readable.
    bkResource* AddExternal(uint32_t nameHash, const uint8_t* bytes, uint32_t size, bool parse = true);
    const uint8_t* Payload(const bkResource* resource) const;

    struct Entry;

private:
    friend struct AnimGraphResourceSetAccess;
    std::vector<std::unique_ptr<Entry>> entries_;
    AnimGraphResourcePort previous_;
    AnimGraphResourceSet* previousSet_;
};

} // namespace test_support
