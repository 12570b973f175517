// Fuzz program of AnimTree ("ANMT") and AnimGraph ("ANMG") payloads: payloads written by the
// tests' writers from random descriptions are damaged and copied to the end of a guarded
// buffer; each is fixed up with the package layer's own callbacks and released. A payload is
// resolved wholly inside its bytes or refused with its one message; the parsed designer data
// and the package memory return.

#include <cstring>
#include <random>
#include <string>

#include "engine/animation/anim_graph_resources.h"
#include "engine/animation/package_user_data.h"
#include "harness/fuzz_harness.h"
#include "support/anim_graph_writer.h"
#include "support/anim_tree_writer.h"
#include "support/memory_system.h"

namespace {

using fuzz::Bytes;

const fuzz::Program& ThisProgram();

bool Inside(const void* pointer, const uint8_t* payload, size_t size, uint32_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(pointer);
    return p == nullptr || (p >= payload && size_t(p - payload) + bytes <= size);
}

// The first address of the record that lies outside the payload, as a text; empty when none.
std::string GraphOutside(const AnimGraphResource* graph, const uint8_t* payload, size_t size)
{
    auto blobOutside = [&](const AnimGraphBlob& blob) { return !Inside(blob.chunks, payload, size, kActionListChunkBytes); };
    if (!Inside(graph->fixedBlock, payload, size, kAnimGraphFixedBytes))
        return "fixed block";
    for (const uint8_t* record : graph->fixedOffsets)
        if (!Inside(record, payload, size, kAnimGraphRecordMinBytes))
            return "fixed-block record";
    for (uint32_t i = 0; i < graph->actionListCount; ++i) {
        const AnimGraphActionList& list = graph->actionLists[i];
        if (!Inside(list.bytes, payload, size, kAnimGraphActionListBytes) || blobOutside(list.blob))
            return "action list";
        for (uint32_t k = 0; k < list.extraCount; ++k)
            if (blobOutside(list.extras[k]))
                return "extra action list";
    }
    for (uint32_t i = 0; i < graph->referenceCount; ++i)
        if (!Inside(graph->referenceRecords[i], payload, size, kAnimGraphRecordMinBytes))
            return "reference";
    for (uint32_t i = 0; i < graph->primaryCount; ++i) {
        const AnimGraphPrimary& primary = graph->primaries[i];
        if (!Inside(primary.bytes, payload, size, kAnimGraphPrimaryBytes) || blobOutside(primary.blob))
            return "primary entry";
        for (uint32_t k = 0; k < primary.subCount; ++k) {
            const AnimGraphSubEntry& sub = primary.subs[k];
            if (!Inside(sub.bytes, payload, size, kAnimGraphSubBytes) ||
                !Inside(sub.record, payload, size, kAnimGraphRecordMinBytes) ||
                !Inside(sub.second, payload, size, kAnimGraphRecordMinBytes) || blobOutside(sub.blob))
                return "sub-entry";
        }
    }
    return std::string();
}

bool SetUp()
{
    test_support::EnsureMemorySystem();
    bSetAnimGraphCallbacks(ReadAnimGraphUserData, ReleaseAnimGraphUserData);
    return true;
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    const bool graph = index % 2 == 0;
    Bytes bytes;
    std::vector<uint32_t> fields;
    if (graph) {
        test_support::AnimGraphLayout layout;
        bytes = test_support::WriteAnimGraph(test_support::RandomAnimGraph(random), &layout);
        fields = layout.wordFields;
    } else {
        bytes = test_support::WriteAnimTree(test_support::RandomAnimTree(random));
        fields = test_support::AnimTreeWordFields();
    }
    for (uint32_t i = 0, n = 1 + random() % 3; i < n; ++i)
        test_support::DamagePayload(&bytes, fields, random);
    const char* extension = graph ? "anmg" : "anmt";
    fuzz::SetCaseInput(&bytes, extension);
    auto fail = [&](const std::string& what) {
        fuzz::Fail(ThisProgram(), seed, index, what, bytes, extension);
        return false;
    };
    fuzz::GuardedBuffer buffer(bytes.size());
    if (!bytes.empty())
        std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    test_support::PackageTestHeap heap;
    test_support::ScopedDesignerNodeReader reader;
    const uint32_t before = heap.LiveBlocks();
    std::string what;
    {
        fuzz::MessageCounter messages;
        const uint64_t printed = messages.Count();
        int registerFlag = 1;
        bkResource* resource =
            graph ? bFixupAnimGraph(nullptr, nullptr, 1, &registerFlag, buffer.Data(), uint32_t(bytes.size()))
                  : bFixupAnimTree(nullptr, nullptr, 1, &registerFlag, buffer.Data(), uint32_t(bytes.size()));
        if (resource == nullptr) {
            ++tally->outcomes["refused"];
            if (messages.Count() - printed != 1)
                what = "a refused payload printed " + std::to_string(messages.Count() - printed) + " messages";
        } else {
            ++tally->outcomes["resolved"];
            if (graph) {
                const std::string outside = GraphOutside(AnimGraphOf(resource), buffer.Data(), bytes.size());
                if (!outside.empty())
                    what = "a resolved " + outside + " lies outside the payload";
                bDeleteAnimGraph(resource);
            } else {
                const AnimTreeResource* tree = AnimTreeOf(resource);
                for (int b = 0; b < kAnimTreeBlocks; ++b)
                    if (!Inside(tree->blocks[b].entries, buffer.Data(), bytes.size(),
                                tree->blocks[b].count * kAnimTreeEntryBytes[b]))
                        what = "a resolved block lies outside the payload";
                bDeleteAnimTree(resource);
            }
            bkFreeResource(resource);
        }
    }
    if (what.empty() && test_support::ScopedDesignerNodeReader::Alive() != 0)
        what = "parsed designer data was not released";
    if (what.empty() && heap.LiveBlocks() != before)
        what = "the package memory did not return";
    return what.empty() ? true : fail(what);
}

bool TearDown()
{
    bSetAnimGraphCallbacks(nullptr, nullptr);
    return true;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"anim_resources", 20000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
