#pragma once
// Writes AnimGraph ("ANMG") payloads from a description: primary entries with their blobs and
// sub-entries, the optional fixed block, action-list table and reference table, and the
// action-list blobs as runs of 520-byte chunks. Also the designer-node text that the test
// designer-data reader answers with {type hash, name}, and that reader itself.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/animation/package_user_data.h"

namespace test_support {

// One ActionListBlob. Absent blobs are written as offset 0.
struct AnimGraphBlobDesc {
    bool present = false;
    std::vector<uint8_t> text;  // the run's characters (padded with zeros to whole chunks)
    uint32_t chunks = 0;        // chunks to write; 0: as many as the text needs (at least 1)
    bool lastFlag = true;       // false: no chunk of the run carries the last flag
};
// A blob of designer-node text (see DesignerNodeText).
AnimGraphBlobDesc NodeBlob(uint32_t typeHash, const std::string& name);
// A blob whose text is `characters` bytes of 'x' after the header words.
AnimGraphBlobDesc FillerBlob(uint32_t characters);

constexpr int32_t kNoRecord = -1;

struct AnimGraphSubDesc {
    int32_t child = kNoRecord;   // +0: the primary entry it points at, or none
    int32_t second = kNoRecord;  // +16: the primary entry it points at, or none
    AnimGraphBlobDesc blob;
    uint32_t words[2] = {0, 0};  // +8, +12
};

struct AnimGraphPrimaryDesc {
    uint32_t id = 0;
    AnimGraphBlobDesc blob;
    std::vector<AnimGraphSubDesc> subs;
    // Stored at +12 when there are no sub-entries (a reader must take 0 whatever it holds).
    uint32_t emptySubOffset = 0;
};

struct AnimGraphActionListDesc {
    AnimGraphBlobDesc blob;
    std::vector<AnimGraphBlobDesc> extras;
    uint32_t words[2] = {0, 0};  // +0, +4
};

struct AnimGraphDesc {
    uint32_t lead[13] = {};  // the first 52 bytes
    std::vector<AnimGraphPrimaryDesc> primaries;
    bool fixedBlock = false;
    // Each of the fixed block's four offsets points at the primary entry named, or is 0.
    int32_t fixedTargets[4] = {kNoRecord, kNoRecord, kNoRecord, kNoRecord};
    bool actionListTable = false;
    std::vector<AnimGraphActionListDesc> actionLists;
    bool referenceTable = false;
    std::vector<int32_t> references;  // each entry's +12: a primary entry, or none
};

// Offsets of what was written, for tests that look at or damage one field.
struct AnimGraphLayout {
    uint32_t size = 0;
    uint32_t primaries = 0;
    uint32_t fixedBlock = 0;
    uint32_t actionListTable = 0;
    uint32_t actionListEntries = 0;
    uint32_t referenceTable = 0;
    uint32_t referenceEntries = 0;
    std::vector<uint32_t> subEntries;     // per primary entry, 0 without sub-entries
    std::vector<uint32_t> extraArrays;    // per action list, 0 without extras
    std::vector<uint32_t> blobs;          // every blob written, in payload order
    std::vector<uint32_t> wordFields;     // every offset and count field, for damage
};

std::vector<uint8_t> WriteAnimGraph(const AnimGraphDesc& desc, AnimGraphLayout* layout = nullptr);

// A random description for the bad-input tests: up to five nodes with up to three children,
// node, filler and absent blobs (some runs without a last flag), optional tables.
AnimGraphDesc RandomAnimGraph(std::mt19937& random);
// One damage for the bad-input tests: one of the stored word `fields` set near or past the
// end, wrapping or at random; or a few bytes changed anywhere; or the end cut off.
void DamagePayload(std::vector<uint8_t>* bytes, const std::vector<uint32_t>& fields, std::mt19937& random);

// Designer-node text: the user-data header {version 1, flag word 0}, the type hash, then the
// node's name with its terminating zero.
std::vector<uint8_t> DesignerNodeText(uint32_t typeHash, const std::string& name);

// What the test designer-data reader makes of designer-node text: the type hash, a spare word
// and the name inline two words after the hash.
constexpr uint32_t kTestDesignerNodeHash = 0;
constexpr uint32_t kTestDesignerNodeName = 8;

// Installs the reader (and its release) as the package layer's designer-data hooks; counts
// the records alive; restores the previous hooks when it goes.
class ScopedDesignerNodeReader {
public:
    ScopedDesignerNodeReader();
    ~ScopedDesignerNodeReader();
    ScopedDesignerNodeReader(const ScopedDesignerNodeReader&) = delete;
    ScopedDesignerNodeReader& operator=(const ScopedDesignerNodeReader&) = delete;

    static int Alive();
    static int Reads();

private:
    PackageUserDataHooks previous_;
};

// Type hash and name of a record the reader made (0 and "" for null).
uint32_t DesignerNodeHashOf(const void* record);
const char* DesignerNodeNameOf(const void* record);

} // namespace test_support
