#include "tests/support/anim_graph_data_writer.h"

#include "platform/kernel/base/byte_order.h"
#include "tests/support/anim_graph_writer.h"

#include "platform/kernel/files/resource_registry.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace test_support {

namespace {

constexpr uint32_t kChunkBytes = 520;
constexpr uint32_t kChunkText = 512;
constexpr uint32_t kChunkTextAt = 8;

uint32_t Grow(std::vector<uint8_t>& bytes, size_t count)
{
    const uint32_t at = uint32_t(bytes.size());
    bytes.resize(bytes.size() + count, 0);
    return at;
}

uint32_t AddBlob(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& text)
{
    const size_t chunks = text.size() / kChunkText + 1;  // room for the terminating zero
    const uint32_t at = Grow(bytes, chunks * kChunkBytes);
    for (size_t c = 0; c < chunks; ++c) {
        const uint32_t chunk = at + uint32_t(c * kChunkBytes);
        bkWriteU32(bytes.data(), chunk, c + 1 == chunks ? 1 : 0);
        const size_t from = c * kChunkText;
        const size_t n = from < text.size() ? std::min<size_t>(kChunkText, text.size() - from) : 0;
        if (n != 0)
            std::memcpy(&bytes[chunk + kChunkTextAt], text.data() + from, n);
    }
    return at;
}

} // namespace

AnimGraphDataWriter& AnimGraphDataWriter::ResourceId(uint32_t id)
{
    resourceId_ = id;
    return *this;
}

AnimGraphDataWriter& AnimGraphDataWriter::Node(const GraphNodeDesc& node)
{
    nodes_.push_back(node);
    return *this;
}

AnimGraphDataWriter& AnimGraphDataWriter::Layer(uint32_t resourceNameHash)
{
    graphData_ = true;
    layers_.push_back(resourceNameHash);
    return *this;
}

AnimGraphDataWriter& AnimGraphDataWriter::Instance(uint32_t id, uint32_t layerResourceId, uint32_t key)
{
    graphData_ = true;
    instances_.insert(instances_.end(), {id, layerResourceId, key});
    return *this;
}

AnimGraphDataWriter& AnimGraphDataWriter::Group(uint32_t first, uint32_t instanceId, int32_t capacity)
{
    graphData_ = true;
    groups_.insert(groups_.end(), {first, instanceId, uint32_t(capacity)});
    return *this;
}

AnimGraphDataWriter& AnimGraphDataWriter::Reference(uint32_t instanceId, uint32_t groupFirst,
                                                    uint32_t groupInstanceId)
{
    graphData_ = true;
    references_.insert(references_.end(), {instanceId, groupFirst, groupInstanceId});
    return *this;
}

AnimGraphDataWriter& AnimGraphDataWriter::Override(uint32_t layerHash)
{
    overrides_.push_back(layerHash);
    return *this;
}

AnimGraphDataWriter& AnimGraphDataWriter::Flagged(const GraphFlaggedDesc& record)
{
    flagged_.push_back(record);
    return *this;
}

AnimGraphDataWriter& AnimGraphDataWriter::EmptyGraphData()
{
    graphData_ = true;
    return *this;
}

std::vector<uint8_t> AnimGraphDataWriter::Bytes() const
{
    layout_ = Layout{};
    std::vector<uint8_t> bytes(kAnimGraphHeaderBytes, 0);
    bkWriteU32(bytes.data(), kAnimGraphResourceIdOffset, resourceId_);

    // Designer node records, then their child entries, then the blobs.
    bkWriteU32(bytes.data(), kAnimGraphNodeCountOffset, uint32_t(nodes_.size()));
    if (!nodes_.empty()) {
        layout_.nodes = Grow(bytes, nodes_.size() * kDesignerNodeRecordBytes);
        bkWriteU32(bytes.data(), kAnimGraphNodesOffset, layout_.nodes);
    }
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const GraphNodeDesc& node = nodes_[i];
        const uint32_t record = layout_.nodes + uint32_t(i) * kDesignerNodeRecordBytes;
        bkWriteU32(bytes.data(), record + kDesignerNodeId, node.id);
        bkWriteU32(bytes.data(), record + kDesignerNodeChildCount, uint32_t(node.children.size()));
        if (!node.children.empty()) {
            const uint32_t entries = Grow(bytes, node.children.size() * kDesignerChildEntryBytes);
            bkWriteU32(bytes.data(), record + kDesignerNodeChildren, entries);
            for (size_t k = 0; k < node.children.size(); ++k) {
                const int32_t child = node.children[k];
                const uint32_t entry = entries + uint32_t(k) * kDesignerChildEntryBytes;
                if (child >= 0)
                    bkWriteU32(bytes.data(), entry + kDesignerChildNode, layout_.nodes + uint32_t(child) * kDesignerNodeRecordBytes);
                if (child >= 0 && k < node.childBlobs.size() && node.childBlobs[k]) {
                    const GraphNodeDesc& target = nodes_[size_t(child)];
                    const uint32_t blob = AddBlob(bytes, DesignerNodeText(target.typeHash, target.name));
                    layout_.blobs.push_back(blob);
                    bkWriteU32(bytes.data(), entry + kDesignerChildBlob, blob);
                }
            }
        }
        if (node.hasBlob) {
            const uint32_t blob = AddBlob(bytes, DesignerNodeText(node.typeHash, node.name));
            layout_.blobs.push_back(blob);
            bkWriteU32(bytes.data(), record + kDesignerNodeBlob, blob);
        }
    }

    if (graphData_) {
        layout_.graphData = Grow(bytes, kGraphDataBytes);
        bkWriteU32(bytes.data(), kAnimGraphDataOffset, layout_.graphData);
        struct Array {
            uint32_t countAt;
            uint32_t offsetAt;
            uint32_t stride;
            size_t count;
            uint32_t* where;
        };
        const Array arrays[] = {
            {kGraphDataLayerCount, kGraphDataLayers, kGraphLayerRecordBytes, layers_.size(), &layout_.layers},
            {kGraphDataInstanceCount, kGraphDataInstances, kGraphInstanceRecordBytes, instances_.size() / 3,
             &layout_.instances},
            {kGraphDataGroupCount, kGraphDataGroups, kGraphGroupRecordBytes, groups_.size() / 3, &layout_.groups},
            {kGraphDataReferenceCount, kGraphDataReferences, kGraphReferenceRecordBytes, references_.size() / 3,
             &layout_.references},
        };
        for (const Array& array : arrays) {
            bkWriteU32(bytes.data(), layout_.graphData + array.countAt, uint32_t(array.count));
            if (array.count == 0)
                continue;
            *array.where = Grow(bytes, array.count * array.stride);
            bkWriteU32(bytes.data(), layout_.graphData + array.offsetAt, *array.where);
        }
        for (size_t i = 0; i < layers_.size(); ++i)
            bkWriteU32(bytes.data(), layout_.layers + uint32_t(i) * kGraphLayerRecordBytes + kGraphLayerNameHash, layers_[i]);
        for (size_t i = 0; i < instances_.size() / 3; ++i) {
            const uint32_t record = layout_.instances + uint32_t(i) * kGraphInstanceRecordBytes;
            bkWriteU32(bytes.data(), record + kGraphInstanceId, instances_[3 * i]);
            bkWriteU32(bytes.data(), record + kGraphInstanceLayerId, instances_[3 * i + 1]);
            bkWriteU32(bytes.data(), record + kGraphInstanceKey, instances_[3 * i + 2]);
        }
        for (size_t i = 0; i < groups_.size() / 3; ++i) {
            const uint32_t record = layout_.groups + uint32_t(i) * kGraphGroupRecordBytes;
            bkWriteU32(bytes.data(), record + kGraphGroupFirst, groups_[3 * i]);
            bkWriteU32(bytes.data(), record + kGraphGroupInstanceId, groups_[3 * i + 1]);
            bkWriteU32(bytes.data(), record + kGraphGroupCapacity, groups_[3 * i + 2]);
        }
        for (size_t i = 0; i < references_.size() / 3; ++i) {
            const uint32_t record = layout_.references + uint32_t(i) * kGraphReferenceRecordBytes;
            bkWriteU32(bytes.data(), record + kGraphReferenceInstanceId, references_[3 * i]);
            bkWriteU32(bytes.data(), record + kGraphReferenceGroupFirst, references_[3 * i + 1]);
            bkWriteU32(bytes.data(), record + kGraphReferenceGroupInstanceId, references_[3 * i + 2]);
        }
    }

    if (!overrides_.empty()) {
        layout_.overrideBlock = Grow(bytes, 8);
        bkWriteU32(bytes.data(), kAnimGraphOverrideBlockOffset, layout_.overrideBlock);
        const uint32_t entries = Grow(bytes, overrides_.size() * kOverrideEntryBytes);
        bkWriteU32(bytes.data(), layout_.overrideBlock, uint32_t(overrides_.size()));
        bkWriteU32(bytes.data(), layout_.overrideBlock + 4, entries);
        for (size_t i = 0; i < overrides_.size(); ++i)
            bkWriteU32(bytes.data(), entries + uint32_t(i) * kOverrideEntryBytes + kOverrideEntryLayerHash, overrides_[i]);
    }

    if (!flagged_.empty()) {
        layout_.flaggedList = Grow(bytes, 8);
        bkWriteU32(bytes.data(), kAnimGraphFlaggedListOffset, layout_.flaggedList);
        const uint32_t records = Grow(bytes, flagged_.size() * kFlaggedRecordBytes);
        bkWriteU32(bytes.data(), layout_.flaggedList, uint32_t(flagged_.size()));
        bkWriteU32(bytes.data(), layout_.flaggedList + 4, records);
        for (size_t i = 0; i < flagged_.size(); ++i) {
            const GraphFlaggedDesc& flagged = flagged_[i];
            const uint32_t record = records + uint32_t(i) * kFlaggedRecordBytes;
            bkWriteU32(bytes.data(), record + kFlaggedInstanceKey, flagged.instanceKey);
            bkWriteU32(bytes.data(), record + kFlaggedNodeId, flagged.nodeId);
            bkWriteU32(bytes.data(), record + kFlaggedValueCount, uint32_t(flagged.values.size()));
            const uint32_t value = AddBlob(bytes, DesignerNodeText(flagged.typeHash, flagged.name));
            layout_.blobs.push_back(value);
            bkWriteU32(bytes.data(), record + kFlaggedValue, value);
            if (!flagged.values.empty()) {
                const uint32_t array = Grow(bytes, flagged.values.size() * 4);
                bkWriteU32(bytes.data(), record + kFlaggedValues, array);
                for (size_t k = 0; k < flagged.values.size(); ++k) {
                    const uint32_t blob =
                        AddBlob(bytes, DesignerNodeText(flagged.values[k].first, flagged.values[k].second));
                    layout_.blobs.push_back(blob);
                    bkWriteU32(bytes.data(), array + uint32_t(k) * 4, blob);
                }
            }
        }
    }
    return bytes;
}

struct AnimGraphResourceSet::Entry {
    bkResource* resource = nullptr;
    std::vector<uint8_t> owned;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    bool parse = true;
    // Designer data records by blob offset, made on first request and kept while the set lives.
    std::map<uint32_t, std::vector<uint32_t>> records;
};

namespace {

AnimGraphResourceSet* gActiveSet = nullptr;

} // namespace

// The port's calls find their entry through the set that installed them.
struct AnimGraphResourceSetAccess {
    static AnimGraphResourceSet::Entry* Find(const bkResource* resource)
    {
        if (gActiveSet == nullptr)
            return nullptr;
        for (auto& entry : gActiveSet->entries_)
            if (entry->resource == resource)
                return entry.get();
        return nullptr;
    }
};

namespace {

int PortPayload(const bkResource* resource, const uint8_t** bytes, uint32_t* size)
{
    AnimGraphResourceSet::Entry* entry = AnimGraphResourceSetAccess::Find(resource);
    if (entry == nullptr)
        return 0;
    *bytes = entry->bytes;
    *size = entry->size;
    return 1;
}

// Reads the blob's text the way the package layer's reader would: chunks up to the one with
// the last flag, never past the payload; "<hash> <name>" gives the record.
const void* PortBlobResult(const bkResource* resource, uint32_t blobOffset)
{
    AnimGraphResourceSet::Entry* entry = AnimGraphResourceSetAccess::Find(resource);
    if (entry == nullptr || !entry->parse || blobOffset == 0)
        return nullptr;
    auto found = entry->records.find(blobOffset);
    if (found != entry->records.end())
        return found->second.data();
    std::vector<uint8_t> text;
    bool ended = false;
    for (uint64_t chunk = blobOffset; chunk + kChunkBytes <= entry->size; chunk += kChunkBytes) {
        const uint8_t* characters = entry->bytes + chunk + kChunkTextAt;
        text.insert(text.end(), characters, characters + kChunkText);
        if (bkReadU32(entry->bytes, uint32_t(chunk)) != 0) {
            ended = true;
            break;
        }
    }
    // {version 1, flag word, type hash, name}: anything else is no designer node.
    if (!ended || bkReadU32(text.data(), 0) != 1)
        return nullptr;
    const uint32_t hash = bkReadU32(text.data(), 8);
    const char* nameStart = reinterpret_cast<const char*>(text.data() + 12);
    const std::string name(nameStart, strnlen(nameStart, text.size() - 12));
    std::vector<uint32_t> record(2 + name.size() / 4 + 1, 0);
    record[0] = hash;
    std::memcpy(reinterpret_cast<char*>(record.data()) + kDesignerDataNameOffset, name.c_str(), name.size());
    auto inserted = entry->records.emplace(blobOffset, std::move(record));
    return inserted.first->second.data();
}

} // namespace

AnimGraphResourceSet::AnimGraphResourceSet()
    : previous_(gAnimGraphResourcePort), previousSet_(gActiveSet)
{
    gActiveSet = this;
    gAnimGraphResourcePort = AnimGraphResourcePort{&PortPayload, &PortBlobResult};
}

AnimGraphResourceSet::~AnimGraphResourceSet()
{
    for (auto& entry : entries_)
        bkReleaseResource(entry->resource);
    entries_.clear();
    gAnimGraphResourcePort = previous_;
    gActiveSet = previousSet_;
}

bkResource* AnimGraphResourceSet::Add(uint32_t nameHash, const std::vector<uint8_t>& payload, bool parse)
{
    auto entry = std::make_unique<Entry>();
    entry->owned = payload;
    bkResource* resource = AddExternal(nameHash, entry->owned.data(), uint32_t(entry->owned.size()), parse);
    Entry* added = entries_.back().get();
    added->owned.swap(entry->owned);
    added->bytes = added->owned.data();
    return resource;
}

bkResource* AnimGraphResourceSet::AddExternal(uint32_t nameHash, const uint8_t* bytes, uint32_t size, bool parse)
{
    auto entry = std::make_unique<Entry>();
    // A resource record of the type with only its payload set, as a fix-up that resolved
    // nothing would leave it: the type's release handler, when one is installed, finds nothing.
    bkResource* record = bkAllocateResource(sizeof(AnimGraphResource));
    auto* graph = reinterpret_cast<AnimGraphResource*>(record);
    graph->payload = bytes;
    graph->size = size;
    entry->resource = record;
    entry->resource->nameHash = nameHash;
    entry->resource->typeIndex = uint8_t(kResourceANMG);
    entry->resource->language = 0;
    bkAddResource(entry->resource);
    entry->bytes = bytes;
    entry->size = size;
    entry->parse = parse;
    bkResource* resource = entry->resource;
    entries_.push_back(std::move(entry));
    return resource;
}

const uint8_t* AnimGraphResourceSet::Payload(const bkResource* resource) const
{
    for (const auto& entry : entries_)
        if (entry->resource == resource)
            return entry->bytes;
    return nullptr;
}

} // namespace test_support
