#include "support/anim_graph_writer.h"

#include <algorithm>
#include <cstring>

#include "engine/animation/anim_graph_resources.h"
#include "platform/kernel/base/byte_order.h"
#include "support/package_writer.h"

namespace test_support {

namespace {

constexpr uint32_t kUserDataVersion = 1;

void AppendU32(std::vector<uint8_t>* bytes, uint32_t value)
{
    const size_t at = bytes->size();
    bytes->resize(at + 4);
    bkWriteU32(bytes->data(), at, value);
}

uint32_t ChunksOf(const AnimGraphBlobDesc& blob)
{
    if (blob.chunks != 0)
        return blob.chunks;
    const size_t size = blob.text.size();
    const uint32_t needed = uint32_t((size + kActionListChunkTextBytes - 1) / kActionListChunkTextBytes);
    return needed != 0 ? needed : 1;
}

// A blob waiting for its place, and the field that will hold its offset.
struct PendingBlob {
    const AnimGraphBlobDesc* blob;
    uint32_t field;
};

int32_t Pick(std::mt19937& random, int32_t below)
{
    return int32_t(random() % uint32_t(below));
}

AnimGraphBlobDesc RandomBlob(std::mt19937& random)
{
    switch (Pick(random, 6)) {
    case 0:
        return AnimGraphBlobDesc{};
    case 1: {
        AnimGraphBlobDesc blob = test_support::FillerBlob(uint32_t(Pick(random, 3 * 512)));
        blob.lastFlag = Pick(random, 3) != 0;
        return blob;
    }
    default:
        return test_support::NodeBlob(random(), "node" + std::to_string(Pick(random, 100)));
    }
}

int g_alive = 0;
int g_reads = 0;

void* ReadNode(const uint8_t* data, uint32_t size, int)
{
    ++g_reads;
    if (data == nullptr || size < 4)
        return nullptr;
    uint32_t length = 0;
    while (4 + length < size && data[4 + length] != 0)
        ++length;
    auto* record = new uint8_t[kTestDesignerNodeName + length + 1]();
    std::memcpy(record + kTestDesignerNodeHash, data, 4);
    std::memcpy(record + kTestDesignerNodeName, data + 4, length);
    ++g_alive;
    return record;
}

void ReleaseNode(void* record)
{
    if (record == nullptr)
        return;
    delete[] static_cast<uint8_t*>(record);
    --g_alive;
}

} // namespace

std::vector<uint8_t> DesignerNodeText(uint32_t typeHash, const std::string& name)
{
    std::vector<uint8_t> text;
    AppendU32(&text, kUserDataVersion);
    AppendU32(&text, 0);
    AppendU32(&text, typeHash);
    text.insert(text.end(), name.begin(), name.end());
    text.push_back(0);
    return text;
}

AnimGraphBlobDesc NodeBlob(uint32_t typeHash, const std::string& name)
{
    AnimGraphBlobDesc blob;
    blob.present = true;
    blob.text = DesignerNodeText(typeHash, name);
    return blob;
}

AnimGraphBlobDesc FillerBlob(uint32_t characters)
{
    AnimGraphBlobDesc blob;
    blob.present = true;
    AppendU32(&blob.text, kUserDataVersion);
    AppendU32(&blob.text, 0);
    blob.text.insert(blob.text.end(), characters, uint8_t('x'));
    return blob;
}

std::vector<uint8_t> WriteAnimGraph(const AnimGraphDesc& desc, AnimGraphLayout* layout)
{
    AnimGraphLayout placed;
    std::vector<PendingBlob> pending;
    uint32_t at = kAnimGraphHeaderBytes;

    placed.primaries = desc.primaries.empty() ? 0 : at;
    at += uint32_t(desc.primaries.size()) * kAnimGraphPrimaryBytes;
    for (const AnimGraphPrimaryDesc& primary : desc.primaries) {
        placed.subEntries.push_back(primary.subs.empty() ? 0 : at);
        at += uint32_t(primary.subs.size()) * kAnimGraphSubBytes;
    }
    if (desc.fixedBlock) {
        placed.fixedBlock = at;
        at += kAnimGraphFixedBytes;
    }
    if (desc.actionListTable) {
        placed.actionListTable = at;
        at += kAnimGraphTableHeaderBytes;
        placed.actionListEntries = desc.actionLists.empty() ? 0 : at;
        at += uint32_t(desc.actionLists.size()) * kAnimGraphActionListBytes;
        for (const AnimGraphActionListDesc& list : desc.actionLists) {
            placed.extraArrays.push_back(list.extras.empty() ? 0 : at);
            at += uint32_t(list.extras.size()) * 4;
        }
    }
    if (desc.referenceTable) {
        placed.referenceTable = at;
        at += kAnimGraphTableHeaderBytes;
        placed.referenceEntries = desc.references.empty() ? 0 : at;
        at += uint32_t(desc.references.size()) * kAnimGraphReferenceBytes;
    }

    std::vector<uint8_t> bytes(at, 0);
    auto field = [&](uint32_t offset, uint32_t value) {
        PutU32(bytes, offset, value);
        placed.wordFields.push_back(offset);
    };
    auto primaryAt = [&](int32_t index) -> uint32_t {
        if (index < 0 || size_t(index) >= desc.primaries.size())
            return 0;
        return placed.primaries + uint32_t(index) * kAnimGraphPrimaryBytes;
    };
    auto blobField = [&](uint32_t offset, const AnimGraphBlobDesc& blob) {
        placed.wordFields.push_back(offset);
        if (blob.present)
            pending.push_back(PendingBlob{&blob, offset});
    };

    for (uint32_t i = 0; i < kAnimGraphPrimaryCount / 4; ++i)
        PutU32(bytes, 4 * i, desc.lead[i]);
    field(kAnimGraphPrimaryCount, uint32_t(desc.primaries.size()));
    field(kAnimGraphPrimaryEntries, placed.primaries);
    field(kAnimGraphFixedBlock, placed.fixedBlock);
    field(kAnimGraphActionListTable, placed.actionListTable);
    field(kAnimGraphReferenceTable, placed.referenceTable);

    for (size_t i = 0; i < desc.primaries.size(); ++i) {
        const AnimGraphPrimaryDesc& primary = desc.primaries[i];
        const uint32_t entry = primaryAt(int32_t(i));
        PutU32(bytes, entry + kAnimGraphPrimaryId, primary.id);
        blobField(entry + kAnimGraphPrimaryBlob, primary.blob);
        field(entry + kAnimGraphPrimarySubCount, uint32_t(primary.subs.size()));
        field(entry + kAnimGraphPrimarySubEntries, primary.subs.empty() ? primary.emptySubOffset : placed.subEntries[i]);
        for (size_t k = 0; k < primary.subs.size(); ++k) {
            const AnimGraphSubDesc& sub = primary.subs[k];
            const uint32_t s = placed.subEntries[i] + uint32_t(k) * kAnimGraphSubBytes;
            field(s + kAnimGraphSubRecord, primaryAt(sub.child));
            blobField(s + kAnimGraphSubBlob, sub.blob);
            PutU32(bytes, s + 8, sub.words[0]);
            PutU32(bytes, s + 12, sub.words[1]);
            field(s + kAnimGraphSubSecond, primaryAt(sub.second));
        }
    }
    if (desc.fixedBlock) {
        for (uint32_t k = 0; k < kAnimGraphFixedFirstOffset; ++k)
            bytes[placed.fixedBlock + k] = uint8_t(0xF0 + k % 16);
        for (int k = 0; k < kAnimGraphFixedOffsets; ++k)
            field(placed.fixedBlock + kAnimGraphFixedFirstOffset + 4u * uint32_t(k), primaryAt(desc.fixedTargets[k]));
    }
    if (desc.actionListTable) {
        field(placed.actionListTable + kAnimGraphTableCount, uint32_t(desc.actionLists.size()));
        field(placed.actionListTable + kAnimGraphTableEntries, placed.actionListEntries);
        for (size_t i = 0; i < desc.actionLists.size(); ++i) {
            const AnimGraphActionListDesc& list = desc.actionLists[i];
            const uint32_t entry = placed.actionListEntries + uint32_t(i) * kAnimGraphActionListBytes;
            PutU32(bytes, entry, list.words[0]);
            PutU32(bytes, entry + 4, list.words[1]);
            field(entry + kAnimGraphActionListExtraCount, uint32_t(list.extras.size()));
            blobField(entry + kAnimGraphActionListBlob, list.blob);
            field(entry + kAnimGraphActionListExtras, placed.extraArrays[i]);
            for (size_t k = 0; k < list.extras.size(); ++k)
                blobField(placed.extraArrays[i] + 4 * uint32_t(k), list.extras[k]);
        }
    }
    if (desc.referenceTable) {
        field(placed.referenceTable + kAnimGraphTableCount, uint32_t(desc.references.size()));
        field(placed.referenceTable + kAnimGraphTableEntries, placed.referenceEntries);
        for (size_t i = 0; i < desc.references.size(); ++i) {
            const uint32_t entry = placed.referenceEntries + uint32_t(i) * kAnimGraphReferenceBytes;
            PutU32(bytes, entry, uint32_t(i));
            field(entry + kAnimGraphReferenceRecord, primaryAt(desc.references[i]));
        }
    }

    // The blobs follow everything else, each a whole number of chunks.
    for (const PendingBlob& blob : pending) {
        const uint32_t start = uint32_t(bytes.size());
        const uint32_t chunks = ChunksOf(*blob.blob);
        bytes.resize(bytes.size() + size_t(chunks) * kActionListChunkBytes, 0);
        for (uint32_t c = 0; c < chunks; ++c) {
            const uint32_t chunk = start + c * kActionListChunkBytes;
            PutU32(bytes, chunk + kActionListChunkLast, blob.blob->lastFlag && c + 1 == chunks ? 1 : 0);
            const size_t from = size_t(c) * kActionListChunkTextBytes;
            for (size_t k = 0; k < kActionListChunkTextBytes && from + k < blob.blob->text.size(); ++k)
                bytes[chunk + kActionListChunkText + k] = blob.blob->text[from + k];
        }
        PutU32(bytes, blob.field, start);
        placed.blobs.push_back(start);
    }
    placed.size = uint32_t(bytes.size());
    if (layout != nullptr)
        *layout = placed;
    return bytes;
}

AnimGraphDesc RandomAnimGraph(std::mt19937& random)
{
    AnimGraphDesc desc;
    const int32_t nodes = Pick(random, 6);
    for (int32_t i = 0; i < nodes; ++i) {
        test_support::AnimGraphPrimaryDesc node;
        node.id = uint32_t(i + 1);
        node.blob = RandomBlob(random);
        node.emptySubOffset = Pick(random, 2) == 0 ? 0 : random();
        const int32_t subs = Pick(random, 4);
        for (int32_t k = 0; k < subs; ++k) {
            test_support::AnimGraphSubDesc sub;
            sub.child = Pick(random, nodes + 1) - 1;
            sub.second = Pick(random, nodes + 1) - 1;
            sub.blob = RandomBlob(random);
            node.subs.push_back(sub);
        }
        desc.primaries.push_back(node);
    }
    desc.fixedBlock = Pick(random, 2) == 0;
    for (int32_t& target : desc.fixedTargets)
        target = Pick(random, nodes + 1) - 1;
    desc.actionListTable = Pick(random, 2) == 0;
    if (desc.actionListTable) {
        const int32_t lists = Pick(random, 4);
        for (int32_t i = 0; i < lists; ++i) {
            test_support::AnimGraphActionListDesc list;
            list.blob = RandomBlob(random);
            const int32_t extras = Pick(random, 3);
            for (int32_t k = 0; k < extras; ++k)
                list.extras.push_back(RandomBlob(random));
            desc.actionLists.push_back(list);
        }
    }
    desc.referenceTable = Pick(random, 2) == 0;
    if (desc.referenceTable) {
        const int32_t references = Pick(random, 4);
        for (int32_t i = 0; i < references; ++i)
            desc.references.push_back(Pick(random, nodes + 1) - 1);
    }
    return desc;
}

// One damage: a stored offset or count set to a value near the end, far out, wrapping or
// random; a few bytes changed anywhere; or the end cut off.
void DamagePayload(std::vector<uint8_t>* bytes, const std::vector<uint32_t>& fields, std::mt19937& random)
{
    const uint32_t size = uint32_t(bytes->size());
    const int32_t kind = Pick(random, 5);
    if (kind == 0 && size > 1) {
        bytes->resize(size - 1 - uint32_t(Pick(random, int32_t(std::min<uint32_t>(size - 1, 600)))));
        return;
    }
    if (kind == 1 || fields.empty()) {
        for (int32_t i = 0, n = 1 + Pick(random, 4); i < n && size != 0; ++i)
            (*bytes)[uint32_t(Pick(random, int32_t(size)))] = uint8_t(random());
        return;
    }
    const uint32_t field = fields[uint32_t(Pick(random, int32_t(fields.size())))];
    const uint32_t values[] = {size - uint32_t(Pick(random, 24)), size + uint32_t(Pick(random, 24)),
                               0x80000000u | random(), 0x10000000u + uint32_t(Pick(random, 4)), random() % 64,
                               0xFFFFFFFFu - uint32_t(Pick(random, 8)), 0};
    test_support::PutU32(*bytes, field, values[Pick(random, int32_t(sizeof(values) / sizeof(values[0])))]);
}

ScopedDesignerNodeReader::ScopedDesignerNodeReader()
{
    PackageUserDataHooks hooks = GetPackageUserDataHooks();
    hooks.readEntityInstance = ReadNode;
    hooks.releaseEntityInstance = ReleaseNode;
    previous_ = SetPackageUserDataHooks(hooks);
    g_alive = 0;
    g_reads = 0;
}

ScopedDesignerNodeReader::~ScopedDesignerNodeReader()
{
    SetPackageUserDataHooks(previous_);
}

int ScopedDesignerNodeReader::Alive()
{
    return g_alive;
}

int ScopedDesignerNodeReader::Reads()
{
    return g_reads;
}

uint32_t DesignerNodeHashOf(const void* record)
{
    if (record == nullptr)
        return 0;
    uint32_t hash = 0;
    std::memcpy(&hash, static_cast<const uint8_t*>(record) + kTestDesignerNodeHash, 4);
    return hash;
}

const char* DesignerNodeNameOf(const void* record)
{
    if (record == nullptr)
        return "";
    return reinterpret_cast<const char*>(static_cast<const uint8_t*>(record) + kTestDesignerNodeName);
}

} // namespace test_support
