#include "support/world_writer.h"

#include <cctype>
#include <map>
#include <sstream>

namespace test_support {

// Keywords whose name hashes select these sections; only the hashes are fixed.
const char* const kEntityInstanceListKey = "entityinstances_jpbjebk";
const char* const kWorldObjectsKey = "worldobjects_tvjhrwv";
const char* const kNodeReferencesKey = "nodereferences_blkdcleejm";

WorldWriter& WorldWriter::Header(const WorldHeaderRecord& header)
{
    data_.Int16(int16_t(header.version));
    data_.String(header.comment);
    data_.Int(header.format);
    if (header.format != 2)
        return *this;
    data_.NoEntityInstance();
    data_.Int(header.poolThousands);
    data_.Int(header.poolSize);
    data_.Float(header.widthHint);
    data_.Float(header.heightHint);
    return *this;
}

WorldWriter& WorldWriter::World(const WorldSectionRecord& w)
{
    Key("World");
    data_.Int(w.ownPool).Int(w.packagesMarked).Int(w.perSectorPackages).Int(w.languageVariants);
    data_.Int(w.slotKinds[0]).Int(w.slotKinds[1]);
    for (int i = 0; i < 2; ++i) {
        if (w.slotKinds[i] == 3)
            data_.String(w.slotNames[i]);
        else
            data_.Int(0);
    }
    data_.Int(w.secondSlotCount).Int(w.slotSizesKiB[0]).Int(w.slotSizesKiB[1]);
    data_.Int16(w.attachmentCount);
    data_.Int(w.spriteTables[0]).Int(w.spriteTables[1]).Int(w.spriteTables[2]);
    data_.Float(w.worldFloat).Int(w.secondDisplay);
    data_.Int(w.vertexArraySizes[0]).Int(w.vertexArraySizes[1]).Int(w.lightSetSize);
    data_.String(w.extraPackages);
    data_.Int(w.audio != 0);
    if (w.audio == 2)
        data_.Int(1).Int(w.audioSlotCount).Int(w.audioSlotSizeKiB);
    else if (w.audio != 0)
        data_.Int(0).String(w.audioName);
    data_.Int(0);  // render callbacks
    data_.Int(w.shadowBuffers);
    if (w.shadowBuffers != 0)
        data_.Hash(w.shadowTarget);
    for (float value : w.worldFloats)
        data_.Float(value);
    data_.Int(w.sectorCount);
    return *this;
}

WorldWriter& WorldWriter::Sector(const SectorRecord& s)
{
    Key("Sector");
    data_.String(s.name);
    data_.NoEntityInstance();
    data_.String(s.className);
    data_.String(s.packageName);
    for (uint8_t byte : s.ambient)
        data_.Int(byte);
    data_.Int(s.ownAmbient).Int(s.fog);
    for (uint8_t byte : s.fogColour)
        data_.Int(byte);
    for (float value : s.fog3)
        data_.Float(value);
    data_.Int(s.ownEnvironment);
    for (int32_t value : s.clearColour)
        data_.Int(value);
    data_.Int16(s.spareSlots);
    for (uint32_t value : s.intFlags)
        data_.Int(int32_t(value));
    data_.Int(s.marked).Int(s.reservedGroup).Int(s.ownGroup);
    if (s.ownGroup)
        data_.Hash(s.groupHash);
    data_.Hash(s.heapHash).Hash(s.slotHeapHashes[0]).Hash(s.slotHeapHashes[1]);
    for (float value : s.boundsMin)
        data_.Float(value);
    for (float value : s.boundsMax)
        data_.Float(value);
    data_.Int(int32_t(s.batches.size()));
    for (const SpriteBatchRecord& batch : s.batches) {
        data_.Int(batch.declaredSprites != kSpritesAsListed ? batch.declaredSprites : int32_t(batch.sprites.size()));
        data_.Hash(batch.hash);
        if (batch.hash != 0)
            data_.Int(batch.values[0]);
        data_.Int(batch.values[1]);
        for (const SpriteRecord& sprite : batch.sprites) {
            for (float value : sprite.position)
                data_.Float(value);
            for (float value : sprite.second)
                data_.Float(value);
            for (int32_t value : sprite.bytes)
                data_.Int(value);
            data_.Float(sprite.value).Hash(sprite.hash);
        }
    }
    data_.Int(s.withNodes);
    if (s.withNodes)
        Nodes(s.nodes);
    return *this;
}

void WorldWriter::Nodes(const std::vector<NodeRecord>& nodes)
{
    data_.Int(int32_t(nodes.size()));
    for (const NodeRecord& node : nodes)
        Node(node);
}

void WorldWriter::Node(const NodeRecord& n)
{
    data_.String(n.kind).String(n.name).String(n.className);
    data_.Int(n.allocationFlag).Int(0);
    data_.NoEntityInstance();
    if (n.kind != "dummy") {
        data_.Int(n.transformKind);
        if (n.transformKind == 1) {
            for (float value : n.position)
                data_.Float(value);
            for (float value : n.scale)
                data_.Float(value);
            for (float value : n.orientation)
                data_.Float(value);
        } else if (n.transformKind == 2) {
            data_.Hash(0).Float(0.0f);
        }
        data_.Int(0);  // fixed bounds
        for (float value : n.boxMin)
            data_.Float(value);
        for (float value : n.boxMax)
            data_.Float(value);
        data_.Int(n.enabled).Int(n.shown).Int(n.isStatic).Int(n.runActions);
        data_.Hash(n.userFlags);
        data_.Int(0).Float(0.0f).Int(0);  // timer running, timer, counter
        data_.Int(n.roomTracking >= 0);
        if (n.roomTracking >= 0)
            data_.Int(n.roomTracking);
        data_.Hash(0);  // render room
        for (int i = 0; i < 6; ++i)
            data_.Int(0);
        data_.Int(0);                     // state flag 0x200
        data_.ActionList(n.actions, 0, true);
        data_.ScriptControllerHead(0, 0);  // no script
        data_.Int(n.withAttachment);
        if (n.withAttachment) {
            data_.String(n.attachmentParent).String(n.attachmentBone).Int(1).Int(0).Int(1).Int(n.attachmentPlacement);
            if (n.attachmentPlacement)
                for (int i = 0; i < 10; ++i)
                    data_.Float(float(i));
        }
        data_.Hash(0);  // observed node
        if (n.allocationFlag & 1) {
            for (int i = 0; i < 4; ++i)
                data_.Int(1).Int(i);
            data_.Hash(0xffff).Hash(1).Hash(1);
            data_.Int(1).Float(100.0f);
            data_.NoEntityInstance();
            data_.Int(0);
            data_.Int(0).Int(0).Hash(0);
            data_.Int(0).Int(0);
        }
        if (n.behaviourData)
            n.behaviourData(data_);
        // Extra behaviours: none, then the simulation kind.
        data_.Int(0).Int(n.simulationKind);
    }
    data_.Int(!n.children.empty());
    if (!n.children.empty())
        Nodes(n.children);
}

WorldWriter& WorldWriter::EntityInstanceList(int32_t entries)
{
    Key(kEntityInstanceListKey);
    for (int32_t i = 0; i < entries; ++i)
        data_.NoEntityInstance();
    return *this;
}

WorldWriter& WorldWriter::WorldObjects(const std::vector<WorldObjectRecord>& objects)
{
    Key(kWorldObjectsKey);
    data_.Int(int32_t(objects.size()));
    for (const WorldObjectRecord& object : objects) {
        data_.String(object.name);
        if (object.className.empty()) {
            data_.NoEntityInstance();
            continue;
        }
        // The instance record carries no values of its own; the object's follow it.
        data_.EntityInstance(object.className, object.mode, 0, object.dataHash, 0);
        data_.Hash(0).Hash(object.dataHash).Int(int32_t(object.values.size()));
        for (const std::string& value : object.values)
            data_.String(value);
        data_.Hash(object.nodeHash);
    }
    return *this;
}

WorldWriter& WorldWriter::NodeReferences(const std::vector<NodeReferenceOwner>& owners)
{
    Key(kNodeReferencesKey);
    int32_t total = 0;
    for (const NodeReferenceOwner& owner : owners)
        total += int32_t(owner.records.size());
    data_.Int(total);
    for (const NodeReferenceOwner& owner : owners) {
        data_.Hash(owner.ownerHash).Int(int32_t(owner.records.size()));
        for (const NodeReferenceRecord& record : owner.records) {
            data_.Hash(record.target).Int(record.anchored);
            for (float value : record.position)
                data_.Float(value);
            for (float value : record.scale)
                data_.Float(value);
            for (float value : record.orientation)
                data_.Float(value);
            data_.Hash(record.referenceHash).Hash(record.lowFlags).String(record.name);
            data_.NoEntityInstance();
        }
    }
    return *this;
}

WorldWriter& WorldWriter::Key(const std::string& key)
{
    data_.String(key);
    return *this;
}

std::string WorldFileName(const std::string& world)
{
    return world + ".zvtm";
}

namespace {

// Package files are asked for by lower-case name.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string WorldPackageName(const std::string& folder, const std::string& world)
{
    return Lower(folder + world + "_zvtm");
}

std::string WorldReferencePackageName(const std::string& folder, const std::string& world)
{
    return Lower(folder + world + "_refm");
}

namespace {

// A node read from the text with the index of its parent (-1: top level).
struct TextNode {
    NodeRecord record;
    int parent = -1;
};

struct TextSector {
    SectorRecord record;
    std::vector<TextNode> nodes;
};

NodeRecord Assemble(const std::vector<TextNode>& nodes, int index)
{
    NodeRecord record = nodes[size_t(index)].record;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].parent == index)
            record.children.push_back(Assemble(nodes, int(i)));
    return record;
}

} // namespace

bool WriteWorldFromText(const std::string& text, bool binary, std::vector<uint8_t>* out, std::string* error)
{
    WorldSectionRecord section;
    std::vector<TextSector> sectors;
    std::vector<WorldObjectRecord> objects;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::string statement;
        if (!(words >> statement) || statement[0] == '#')
            continue;
        std::string problem;
        if (statement == "world") {
            std::string name;
            section.extraPackages.clear();
            while (words >> name)
                section.extraPackages += (section.extraPackages.empty() ? "" : " ") + name;
        } else if (statement == "sector") {
            TextSector sector;
            if (!(words >> sector.record.name))
                problem = "a sector needs a name";
            words >> sector.record.packageName;
            sectors.push_back(sector);
        } else if (statement == "node") {
            TextNode node;
            std::string parent;
            if (sectors.empty())
                problem = "a node before any sector";
            else if (!(words >> parent >> node.record.kind >> node.record.name))
                problem = "a node needs a parent, a kind and a name";
            if (problem.empty()) {
                float x = 0.0f;
                if (words >> x) {
                    node.record.transformKind = 1;
                    node.record.position[0] = x;
                    if (!(words >> node.record.position[1] >> node.record.position[2]))
                        problem = "a position needs three numbers";
                }
            }
            if (problem.empty() && parent != "-") {
                const std::vector<TextNode>& known = sectors.back().nodes;
                for (size_t i = 0; i < known.size() && node.parent < 0; ++i)
                    if (known[i].record.name == parent)
                        node.parent = int(i);
                if (node.parent < 0)
                    problem = "no earlier node \"" + parent + "\" in this sector";
            }
            if (problem.empty())
                sectors.back().nodes.push_back(node);
        } else if (statement == "object") {
            WorldObjectRecord object;
            if (!(words >> object.name))
                problem = "an object needs a name";
            words >> object.className;
            objects.push_back(object);
        } else {
            problem = "unknown statement \"" + statement + "\"";
        }
        std::string rest;
        if (problem.empty() && (words >> rest) && rest[0] != '#')
            problem = "more than the statement takes: \"" + rest + "\"";
        if (!problem.empty()) {
            if (error != nullptr)
                *error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    section.sectorCount = int32_t(sectors.size());
    WorldWriter writer(binary);
    writer.Header().World(section);
    for (const TextSector& sector : sectors) {
        SectorRecord record = sector.record;
        for (size_t i = 0; i < sector.nodes.size(); ++i)
            if (sector.nodes[i].parent < 0)
                record.nodes.push_back(Assemble(sector.nodes, int(i)));
        writer.Sector(record);
    }
    if (!objects.empty())
        writer.WorldObjects(objects);
    writer.End();
    *out = writer.Bytes();
    return true;
}

} // namespace test_support
