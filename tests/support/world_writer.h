#pragma once
// Writes world files in either encoding of designer data: the header, then keyed sections
// ("World", "Sector" with its node tree, the entity-instance list), then the end key. Values
// are written in the order the world reads them.

#include "support/designer_data_writer.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct WorldHeaderRecord {
    int32_t version = 220;
    std::string comment = "world";
    int32_t format = 2;
    int32_t poolThousands = 0;
    int32_t poolSize = -1;
    float widthHint = 640.0f;
    float heightHint = 480.0f;
};

struct WorldSectionRecord {
    bool ownPool = false;
    bool packagesMarked = false;
    bool perSectorPackages = false;
    bool languageVariants = false;
    int32_t slotKinds[2] = {0, 0};
    std::string slotNames[2];
    int32_t secondSlotCount = 0;
    int32_t slotSizesKiB[2] = {0, 0};
    int16_t attachmentCount = 0;
    int32_t spriteTables[3] = {0, 0, 0};
    float worldFloat = 0.0f;
    int32_t secondDisplay = 0;
    int32_t vertexArraySizes[2] = {0, 0};
    int32_t lightSetSize = 0;
    std::string extraPackages;
    int32_t audio = 0;  // 0 none, 2 named after the world, 3 named here
    int32_t audioSlotCount = 0;
    int32_t audioSlotSizeKiB = 0;
    std::string audioName;
    int32_t shadowBuffers = 0;
    uint32_t shadowTarget = 0;
    float worldFloats[6] = {};
    int32_t sectorCount = 0;
};

// A sprite of a sprite batch: its values as written.
struct SpriteRecord {
    float position[3] = {};
    float second[3] = {};
    int32_t bytes[6] = {};
    float value = 0.0f;
    uint32_t hash = 0;
};

// A batch's sprite count as written: the number of its sprites unless a test gives another.
constexpr int32_t kSpritesAsListed = INT32_MIN;

struct SpriteBatchRecord {
    uint32_t hash = 0;
    int32_t values[2] = {0, 0};
    std::vector<SpriteRecord> sprites;
    int32_t declaredSprites = kSpritesAsListed;
};

struct NodeRecord {
    std::string kind = "dummy";  // a behaviour kind's short name, or "dummy"
    std::string name;
    std::string className;
    int32_t allocationFlag = 0;
    int32_t transformKind = 0;
    float position[3] = {};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float boxMin[3] = {-1.0f, -1.0f, -1.0f};
    float boxMax[3] = {1.0f, 1.0f, 1.0f};
    bool enabled = true;
    bool shown = true;
    bool isStatic = false;
    uint32_t userFlags = 0;
    int32_t roomTracking = -1;  // -1: no tracking, else its mode
    bool withAttachment = false;
    bool attachmentPlacement = false;
    std::string attachmentParent = "parent";
    std::string attachmentBone = "bone";
    int32_t simulationKind = 0;
    // The node's action list, and whether it plays from the start.
    std::vector<StoredActionRecord> actions;
    bool runActions = false;
    // The record of the node's first behaviour (rooms, portals), written after the node's.
    std::function<void(DesignerDataWriter&)> behaviourData;
    std::vector<NodeRecord> children;
};

struct SectorRecord {
    std::string name;
    std::string className;
    std::string packageName;
    uint8_t ambient[3] = {};
    bool ownAmbient = false;
    bool fog = false;
    uint8_t fogColour[3] = {};
    float fog3[3] = {};
    bool ownEnvironment = false;
    int32_t clearColour[4] = {0, 0, 0, 255};
    int16_t spareSlots = 0;
    uint32_t intFlags[7] = {};  // the seven single-int flags, as 0 or 1
    int32_t marked = 0;         // 0, 1 or 2 (as the world's mark)
    bool reservedGroup = false;
    bool ownGroup = false;
    uint32_t groupHash = 0;
    uint32_t heapHash = 0;
    uint32_t slotHeapHashes[2] = {};
    float boundsMin[3] = {};
    float boundsMax[3] = {};
    std::vector<SpriteBatchRecord> batches;
    bool withNodes = true;
    std::vector<NodeRecord> nodes;
};

// A world object: with an instance record of `className` (none: "<noentclass>"), whose
// `values` text values follow, then the name hash of its node.
struct WorldObjectRecord {
    std::string name;
    std::string className;
    int32_t mode = 1;
    uint32_t dataHash = 0;
    std::vector<std::string> values;
    uint32_t nodeHash = 0;
};

// A node-reference record of an owner node's referencing behaviour.
struct NodeReferenceRecord {
    uint32_t target = 0;
    bool anchored = false;
    float position[3] = {};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t referenceHash = 0;
    uint32_t lowFlags = 0;
    std::string name;
};

// The records of one owner node.
struct NodeReferenceOwner {
    uint32_t ownerHash = 0;
    std::vector<NodeReferenceRecord> records;
};

class WorldWriter {
public:
    explicit WorldWriter(bool binary) : data_(binary) {}
    bool Binary() const { return data_.Binary(); }

    // The file header: version, comment and format; the rest only in format 2, with no
    // world instance.
    WorldWriter& Header(const WorldHeaderRecord& header = {});
    WorldWriter& World(const WorldSectionRecord& world);
    WorldWriter& Sector(const SectorRecord& sector);
    // The entity-instance list of names without instances, ended by the empty instance.
    WorldWriter& EntityInstanceList(int32_t entries);
    // The world-object section: the count, then each object.
    WorldWriter& WorldObjects(const std::vector<WorldObjectRecord>& objects);
    // The node-reference section: the total record count, then each owner's head and records.
    WorldWriter& NodeReferences(const std::vector<NodeReferenceOwner>& owners);
    // A section key; the section's values follow through Data().
    WorldWriter& Key(const std::string& key);
    WorldWriter& End() { return Key("end"); }
    // The values of a section, written as they stand.
    DesignerDataWriter& Data() { return data_; }

    std::vector<uint8_t> Bytes() const { return data_.Bytes(); }

private:
    void Nodes(const std::vector<NodeRecord>& nodes);
    void Node(const NodeRecord& node);

    DesignerDataWriter data_;
};

// A section keyword whose name hash the world reads as the entity-instance list.
extern const char* const kEntityInstanceListKey;
extern const char* const kWorldObjectsKey;
extern const char* const kNodeReferencesKey;

// Builds a world file from the world writer's text form, one statement a line ("#" starts a
// comment):
//   world [extra package names...]      the "World" section (written with defaults otherwise)
//   sector NAME [PACKAGE]               a sector; the nodes after it are its own
//   node PARENT KIND NAME [X Y Z]       PARENT "-" for the top level, else an earlier node of
//                                       the sector; a position gives the node a transform
//   object NAME [CLASS]                 a world object (no class: none)
// False with "line N: ..." in *error on a statement it cannot read.
bool WriteWorldFromText(const std::string& text, bool binary, std::vector<uint8_t>* out, std::string* error);

// The package record name of a world's file and the file names of its two packages.
std::string WorldFileName(const std::string& world);
std::string WorldPackageName(const std::string& folder, const std::string& world);
std::string WorldReferencePackageName(const std::string& folder, const std::string& world);

} // namespace test_support
