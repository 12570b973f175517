#include "support/world_writer.h"

#include "engine/behaviours/control_behaviours.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_base.h"
#include "engine/designer/feature_registry.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/asset_creators.h"
#include "engine/resources/resource.h"
#include "engine/world/behaviour.h"
#include "engine/world/state_machine.h"
#include "framework/base/framework_features.h"
#include "game/ai/fuzzy_names.h"
#include "platform/input/input_code.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"
#include "support/designer_stream_values.h"
#include "support/light_stream.h"
#include "support/simulation_data_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>

namespace test_support {

// Keywords whose name hashes select these sections; only the hashes are fixed.
const char* const kEntityInstanceListKey = "entityinstances_jpbjebk";
const char* const kWorldObjectsKey = "worldobjects_tvjhrwv";
const char* const kNodeReferencesKey = "nodereferences_blkdcleejm";

namespace {
// What the controller behaviour reads: four pads (or the device of every pad), two sticks, a
// channel's name in an input channel's room; input codes below the input layer's limit.
constexpr int32_t kControllerPads = CQBehaviourController::kPadCount;
constexpr int32_t kEveryPadDevice = CQBehaviourController::kAnyPadDevice;
constexpr int kControllerSticks = CQController::kStickCount;
constexpr int kChannelNameRoom = kInputChannelNameSize;
constexpr long long kInputCodes = kInputCodeLimit;
// Longer than any repeat a menu wants; the behaviour takes milliseconds in 32 bits.
constexpr float kLongestRepeatSeconds = 60.0f;
} // namespace

WorldWriter& WorldWriter::Header(const WorldHeaderRecord& header)
{
    data_.Int16(int16_t(header.version));
    data_.String(header.comment);
    data_.Int(header.format);
    if (header.format != 2)
        return *this;
    if (header.instance)
        header.instance(data_);
    else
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
    if (s.instance)
        s.instance(data_);
    else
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

void WriteConditionTree(DesignerDataWriter& data, const ConditionTreeRecord& tree)
{
    data.Int(tree.combinator).Int(tree.resultMode).Int(int32_t(tree.leaves.size()));
    for (const StoredTestRecord& leaf : tree.leaves) {
        data.Int(0).Hash(leaf.nameHash).Hash(leaf.moduleKey);  // a leaf
        data.Int(leaf.valueCount + 1).Hash(leaf.layoutId);
        if (leaf.values)
            leaf.values(data);
        data.Int(leaf.resultMode);
    }
}

void WriteConditionData(DesignerDataWriter& data, const ConditionBehaviourRecord& c)
{
    data.Int(c.passKey).Int(c.priority).Int(c.triggerMode);
    if (c.triggerMode == 1 || c.triggerMode == 2)
        data.Int(c.triggerValue);
    else if (c.triggerMode == 3)
        data.String(c.eventName);
    data.Int(c.afterMode);
    if (c.afterMode == 2)
        data.Int(c.repeatCount).Int(c.intervalUnit).Int(c.interval).Int(c.restartAfterRepeats);
    WriteConditionTree(data, c.tree);
    data.ActionList(c.trueList, 0, true);
    data.ActionList(c.falseList, 0, true);
    data.Int(int32_t(c.watches.size()));
    for (const auto& [hash, expected] : c.watches)
        data.Hash(hash).Int(expected);
    data.Int(c.initialEdge);
}

void WriteStateMachine(DesignerDataWriter& data, const StateMachineRecord& machine)
{
    data.Int(int32_t(machine.elements.size()));
    data.NoEntityInstance();
    data.Hash(HashName(machine.name.c_str()));
    for (const StateMachineElementRecord& e : machine.elements) {
        const std::string own = e.condition ? kStateMachineConditionClass : kStateMachineStateClass;
        data.Hash(HashName(e.id.c_str()));
        data.Hash(HashName((e.className.empty() ? own : e.className).c_str()));
        data.Hash(HashName((e.fallbackClass.empty() ? own : e.fallbackClass).c_str()));
        data.NoEntityInstance();
        if (!e.condition) {
            data.Int(0).Hash(e.target.empty() ? 0 : HashName(e.target.c_str()));
            data.Int(e.interruptible).Int(e.parallel).Int(int32_t(e.lists.size()));
            for (const std::vector<StoredActionRecord>& list : e.lists)
                data.ActionList(list, 0, true);
            continue;
        }
        data.Int(int32_t(e.targets.size()));
        for (const std::string& target : e.targets)
            data.Hash(HashName(target.c_str()));
        for (size_t i = 0; i < e.targets.size(); ++i)
            data.Int(i < e.keys.size() ? e.keys[i] : int32_t(i));
        WriteConditionTree(data, e.tree);
        data.Int(e.trigger);
        if (e.trigger == 1)
            data.Int(e.every);
        else if (e.trigger == 2)
            data.Float(float(e.every));
        else if (e.trigger == 3)
            data.String(e.event);
    }
}

void WriteTriggerData(DesignerDataWriter& data, const std::string& shape, const TriggerRecord& t)
{
    if (shape == "trigger_beam") {
        data.Float(t.end[0]).Float(t.end[1]).Float(t.end[2]).Float(t.radius);
    } else if (shape == "trigger_box") {
        for (float value : t.boxMin)
            data.Float(value);
        for (float value : t.boxMax)
            data.Float(value);
    } else if (shape == "trigger_plane") {
        data.Float(t.width).Float(t.height).Int(t.axis);
    } else if (shape == "trigger_sphere") {
        data.Float(t.radius);
    }
}

namespace {

void WriteRemap(DesignerDataWriter& data, int32_t pairs)
{
    data.Int(pairs != 0 ? 1 : 0);
    if (pairs == 0)
        return;
    data.Int(pairs);
    for (int32_t i = 0; i < pairs; ++i)
        data.Int(i).Int(i + 100);
    data.Int(0).Int(0);
}

} // namespace

void WriteOverlayData(DesignerDataWriter& w, const OverlayRecord& o)
{
    w.Int(o.ownPriority).Int(o.renderPriority).Hash(o.displayFlags).Float(o.animationSpeed);
    w.NoEntityInstance();  // render-state block
    w.Float(o.width).Float(o.height).Float(o.pivotX).Float(o.pivotY);
    w.Int(o.clipMode).Int(o.anchored);
    if (o.anchored != 0)
        w.Int(o.anchorKind);
    w.Int(o.spaceMode);
    if (!o.materialLists)
        return;
    w.Int(int32_t(o.materials3D.size())).Int(int32_t(o.materials2D.size()));
    for (const auto* list : {&o.materials3D, &o.materials2D})
        for (const auto& [hash, selector] : *list)
            w.Hash(hash).Int(selector);
}

void WriteOverlaySetData(DesignerDataWriter& w, const OverlayRecord& o)
{
    w.Float(o.width).Float(o.height).Float(o.pivotX).Float(o.pivotY);
    w.Int(o.clipMode).Int(o.anchored);
    if (o.anchored != 0)
        w.Int(o.anchorKind);
    w.Int(o.spaceMode);
}

void WriteTextureBoxOverlayData(DesignerDataWriter& w, const OverlayRecord& o, const TextureBoxOverlayRecord& b)
{
    WriteOverlayData(w, o);
    w.String(b.texture).Int(b.texturePackage);
    for (int32_t value : b.colour)
        w.Int(value);
    w.Int(b.blendMode).Float(b.borderSize).Float(b.uvBorder);
}

void WriteSplashData(DesignerDataWriter& w, const SplashScreenRecord& s)
{
    w.Hash(s.splash.empty() ? 0 : HashName(s.splash.c_str())).Int(s.packageSelector).Int(s.drawMode);
    for (int32_t value : s.tint)
        w.Int(value);
}

const char* const kPieChartOverlayClass = "korvex::overlay::BehaviourPieChartOverlay";
const char* const kScreenFadeClass = "korvex::framework::utils::CScreenFade_FullFade";
const char* const kCircularStringOverlayClass = "korvex::overlay::BehaviourCircularStringOverlay";
const char* const kScrollingStringOverlayClass = "korvex::overlay::BehaviourScrollingStringOverlay";

void WriteTextureOverlayData(DesignerDataWriter& w, const OverlayRecord& o, const TextureOverlayRecord& t)
{
    WriteOverlayData(w, o);
    w.String(t.texture).Int(t.texturePackage);
    if (!t.texture.empty()) {
        w.Hash(t.material).Int(t.materialPackage);
        if (t.material != 0) {
            w.Int(int32_t(t.layers.size()));
            for (uint32_t layer : t.layers)
                w.Hash(layer);
        }
    }
    for (int32_t value : t.colour)
        w.Int(value);
    w.Int(t.blendMode);
    for (float value : t.uv)
        w.Float(value);
}

void WriteStringOverlayData(DesignerDataWriter& w, const OverlayRecord& o, const StringOverlayRecord& t)
{
    WriteOverlayData(w, o);
    for (int32_t value : t.colour)
        w.Int(value);
    w.Int(t.blendMode).Int(t.horizontalAlignment).Int(t.verticalAlignment);
    w.Int(t.wrap).Int(t.preallocate).Int(t.shadow).Float(t.lineSpacing).Int(t.capacity);
    w.Float(t.shadowOffset).Float(t.scaleX).Float(t.scaleY).Float(t.characterSpacing);
    w.String(t.font).Int(t.fontPackage).String(t.table).Int(t.tablePackage).String(t.stringId);
    for (int32_t value : t.shadowColour)
        w.Int(value);
    w.Int(t.shadowAlphaFollows).Int(t.layoutEveryFrame).Int(t.freeOnUnbound).Int(t.outline);
    if (t.outline != 0) {
        for (int32_t value : t.outlineColour)
            w.Int(value);
        w.Int(t.outlineAlphaFollows);
    }
    w.Hash(t.passMask);
    if (!t.font.empty()) {
        w.Hash(t.material).Int(t.materialPackage);
        if (t.material != 0) {
            w.Int(int32_t(t.layers.size()));
            for (uint32_t layer : t.layers)
                w.Hash(layer);
        }
    }
}

void WriteSoundEmitterData(DesignerDataWriter& w, const SoundEmitterRecord& e)
{
    w.Int(e.volume).Float(e.levels[0]).Float(e.levels[1]).Float(e.distances[0]).Float(e.distances[1]);
    w.Float(e.startDelays[0]).Float(e.startDelays[1]).Float(e.pitches[0]).Float(e.pitches[1]);
    w.Int(e.repeatCount).String(e.sound).Int(e.placementMode).Int(e.voiceOption).Int(e.audibilityTest);
    w.Float(e.fadeIn).Float(e.fadeOut);
    // The other audio service's settings: option bytes, values, group, room and spline lists.
    w.Int(0).Int(0).Int(1).Float(0.0f).Float(0.0f).Float(0.0f).Hash(0).Float(1.0f).Int(0).Int(0).Hash(0).Int(0);
    w.Hash(0).Float(1.0f);
}

void WriteAudioStreamData(DesignerDataWriter& w, const AudioStreamRecord& s)
{
    w.Int(s.volume).Int(s.param).Float(s.distances[0]).Float(s.distances[1]).Float(0.0f).Float(0.0f);
    w.String(s.stream).String(s.group).Int(s.playMode);
    for (int32_t flag : s.flags)
        w.Int(flag);
}

void WriteAudioEffectData(DesignerDataWriter& w, const AudioEffectRecord& e)
{
    w.String(e.effect).String(e.bus).Int(e.index).Int(e.flag).Float(e.distances[0]).Float(e.distances[1]);
    w.String("");
    for (int i = 0; i < 11; ++i) {
        const bool enable = i == 0 || i == 3 || i == 6;
        if (enable)
            w.Int(int32_t(e.tuning[i]));
        else
            w.Float(e.tuning[i]);
    }
}

void WritePropData(DesignerDataWriter& w, const PropRecord& p)
{
    w.Int(p.instancing).Int(p.split).Int(p.modelKind).Int(p.slots).Int(p.drawDistance);
    if (p.drawDistance != 0)
        w.Float(float(p.drawDistance));
    w.Int(int32_t(p.meshes.size())).Int(p.modelMode).Float(p.fadeStart).Float(p.fadeEnd);
    for (const PropMeshRecord& m : p.meshes)
        w.String(m.name).Float(m.switchDistance).String("vbset");
    w.Int(p.declaredParts >= 0 ? p.declaredParts : int32_t(p.parts.size()));
    w.String(p.animData).Int(1).Hash(p.defaultAnimation).Int(1).Int(p.shadows).String(p.shadowModel).Int(2);
    w.String(p.animTree).Int(3).Int(p.lit).Int(p.lightCapacity).Int(p.ownLights).Int(0).Int(1).Int(p.modelFlag);
    WriteRemap(w, p.remapPairs);
    w.String(p.collision).Int(4).String(p.secondCollision);
    w.Int(int32_t(p.locators[0].size())).Int(int32_t(p.locators[1].size()));
    // Part records are stored only for a prop that has a model.
    bool hasModel = false;
    for (const PropMeshRecord& m : p.meshes)
        hasModel = hasModel || m.name != "<nomesh>";
    if (hasModel) {
        for (const PropPartRecord& part : p.parts) {
            w.String(part.node).String("dropped").String(part.second);
            w.Float(part.position[0]).Float(part.position[1]).Float(part.position[2]);
            w.Float(0).Float(0).Float(0).Float(1);
            w.Float(part.scale[0]).Float(part.scale[1]).Float(part.scale[2]);
            w.Int(part.declaredShapes >= 0 ? part.declaredShapes : part.shapeCount);
            for (int32_t f = 0; f < part.shapeCount * 12 + (part.shapeCount != 0 ? 6 : 0); ++f)
                w.Float(float(f));
            WriteRemap(w, 1);
        }
    }
    for (const auto& list : p.locators) {
        for (const PropLocatorRecord& l : list) {
            w.String(l.name).String(l.second);
            w.Float(l.position[0]).Float(l.position[1]).Float(l.position[2]);
            w.Float(0).Float(0).Float(0).Float(1);
        }
    }
}

void WorldWriter::Node(const NodeRecord& n)
{
    data_.String(n.kind).String(n.name).String(n.className);
    data_.Int(n.allocationFlag).Int(0);
    if (n.instance)
        n.instance(data_);
    else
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
        data_.ScriptControllerHead(0, n.machine.elements.empty() ? 0 : 1);  // kind 0: a state machine
        if (!n.machine.elements.empty())
            WriteStateMachine(data_, n.machine);
        data_.Int(n.withAttachment);
        if (n.withAttachment) {
            data_.String(n.attachmentParent).String(n.attachmentBone).Int(1).Int(0).Int(1).Int(n.attachmentPlacement);
            if (n.attachmentPlacement)
                for (int i = 0; i < 10; ++i)
                    data_.Float(float(i));
        }
        data_.Hash(0);  // observed node
        if (n.allocationFlag & 1) {
            for (int32_t layer : n.drawLayers)
                data_.Int(1).Int(layer);
            data_.Hash(0xffff).Hash(1).Hash(1);
            data_.Int(n.drawDistance > 0.0f ? 1 : 0).Float(n.drawDistance);
            data_.NoEntityInstance();
            data_.Int(0);
            data_.Int(n.poolSize).Int(n.poolMask).Hash(n.poolSource.empty() ? 0 : HashName(n.poolSource.c_str()));
            if (!n.poolSource.empty())
                data_.Int(n.poolCopyOrientation).Int(n.poolCopyScale);
            data_.Int(n.shadowCaster).Int(n.shadowReceiver);
            if (n.shadowReceiver)
                data_.Hash(n.shadowLight.empty() ? 0 : HashName(n.shadowLight.c_str()));
        }
        if (n.behaviourData)
            n.behaviourData(data_);
        // The extra behaviours, then the simulation kind.
        for (const auto& extra : n.extraBehaviours) {
            data_.Int(1);
            extra(data_);
        }
        data_.Int(0).Int(n.simulationKind);
        if (n.simulationKind != 0 && n.simulationData)
            n.simulationData(data_);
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
StringCountLookup g_stringCounts = nullptr;
} // namespace

void SetStringCountLookup(StringCountLookup lookup)
{
    g_stringCounts = lookup;
}

StringCountLookup CurrentStringCountLookup()
{
    return g_stringCounts;
}

namespace {
DesignerClassLookup g_outsideClasses = nullptr;
} // namespace

void SetDesignerClassLookup(DesignerClassLookup lookup)
{
    g_outsideClasses = lookup;
}

DesignerClassLookup CurrentDesignerClassLookup()
{
    return g_outsideClasses;
}

namespace {

// ---- designer records by field name ----------------------------------------------------------

struct TextRecord;

// One field of a record as the text gave it: its key, type and room from the class's
// descriptors, and its value's words (or a data table's rows).
struct TextField {
    std::string name;
    uint32_t key = 0;
    uint8_t typeIndex = 0;
    uint8_t count = 1;
    std::vector<std::string> words;
    std::vector<TextRecord> rows;
    std::vector<StoredActionRecord> actions;  // an action list's steps
    // An Asset's kind, when the text gives one: the resource type and the creator that makes
    // its handle.
    bool withCreator = false;
    uint32_t resourceType = 0;
    uint32_t creatorHash = 0;
};

struct TextRecord {
    std::string className;
    std::string resource;  // its entity-class resource's name, given when written
    std::vector<TextField> fields;
};

// The words of a line; a word opened by a double quote runs to the next one (without them).
std::vector<std::string> LineWords(const std::string& line)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[at]))) {
            ++at;
            continue;
        }
        if (line[at] == '#')
            break;
        if (line[at] == '"') {
            const size_t close = line.find('"', at + 1);
            const size_t end = close == std::string::npos ? line.size() : close;
            words.push_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
            continue;
        }
        size_t end = at;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
            ++end;
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

const char* TypeName(uint8_t typeIndex)
{
    static const char* const names[kPropertyTypeCount] = {
        "Float",         "ByteBool",     "Int8",          "UInt8",          "Int16",         "UInt16",
        "Int32",         "UInt32",       "Bitfield",      "BitfieldEntry",  "String",        "StringCrc",
        "ActionList",    "Colour",       "Vector3",       "Enum",           "EnumSet",       "EnumSetEntry",
        "Node",          "NodeCrc",      "NodeAttribute", "NodeAttributeStr", "EntityClass", "Asset",
        "AssetAttribute", "AssetAttributeStr", "AssetList", "ScriptContainer", "DataTable",   "Transform",
        "Quaternion",    "Sphere",       "Cylinder",      "Box",            "Plane",         "Expression",
        "Pointer",       "CurveValue"};
    return typeIndex < kPropertyTypeCount ? names[typeIndex] : "?";
}

// The words a value of the type takes; 0 for a type the text cannot give, -1 for a list
// (its count first).
int ValueWords(uint8_t typeIndex)
{
    switch (typeIndex) {
    case kPropFloat:
    case kPropSphere:
    case kPropByteBool:
    case kPropInt8:
    case kPropUInt8:
    case kPropInt16:
    case kPropUInt16:
    case kPropInt32:
    case kPropUInt32:
    case kPropEnum:
    case kPropStringCrc:
    case kPropString:
    case kPropNode:
    case kPropNodeCrc:
    case kPropAsset:
    case kPropBitfieldEntry:
        return 1;
    case kPropNodeAttribute:
    case kPropAssetAttribute:
        return 2;
    case kPropVector3:
        return 3;
    case kPropColour:
    case kPropQuaternion:
        return 4;
    case kPropAssetList:
        return -1;
    default:
        return 0;
    }
}

bool WholeNumber(const std::string& word, long long* out)
{
    if (word.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(word.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    *out = value;
    return true;
}

bool Number(const std::string& word, float* out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    const float value = std::strtof(word.c_str(), &end);
    if (*end != '\0' || !(value == value) || value > std::numeric_limits<float>::max() ||
        value < -std::numeric_limits<float>::max())
        return false;
    *out = value;
    return true;
}

uint32_t NameWord(const std::string& word)
{
    return word == "-" ? 0 : HashName(word.c_str());
}

// The package selector (the resource manager's mode) that finds a resource in any package: a
// selector of 0 leaves a handle unregistered, so that it never binds.
constexpr int32_t kTextAnyPackageSelector = 4;

// The word a Node parameter gives for the acting node itself.
constexpr char kTextOwnNodeWord[] = "self";

// An overlay set's draw layers as its designer class gives them (background, the second,
// foreground, the fourth).
constexpr int32_t kOverlaySetDrawLayers[4] = {-64, 0, 80, 96};

// "KIND:NAME" of an Asset: the kinds whose handles the world system's creators make.
struct AssetKind {
    const char* name;
    uint32_t resourceType;
    uint32_t creatorHash;
};
constexpr AssetKind kAssetKinds[] = {
    {"texture", uint32_t(kResourceTypeTexture), kAssetTypeTexture},
    {"material", uint32_t(kResourceTypeMaterial), kAssetTypeMaterial},
    {"stringtable", uint32_t(kResourceTypeStringTable), kAssetTypeStringTable},
};

// The asset's kind from the word; null for a word without one, and for an unknown kind (with
// `known` false).
const AssetKind* AssetKindOf(const std::string& word, bool* known)
{
    *known = true;
    const size_t colon = word.find(':');
    if (colon == std::string::npos)
        return nullptr;
    for (const AssetKind& kind : kAssetKinds)
        if (word.compare(0, colon, kind.name) == 0 && std::strlen(kind.name) == colon)
            return &kind;
    *known = false;
    return nullptr;
}

// The asset's name: the word after its kind.
std::string AssetName(const std::string& word)
{
    const size_t colon = word.find(':');
    return colon == std::string::npos ? word : word.substr(colon + 1);
}

// Why the word cannot be the field's value at its place `index`; empty when it can.
std::string CheckValueWord(const TextField& field, size_t index, const std::string& word)
{
    long long whole = 0;
    float number = 0.0f;
    const std::string what = "field " + field.name + " (" + TypeName(field.typeIndex) + ")";
    switch (field.typeIndex) {
    case kPropAsset: {
        bool known = true;
        AssetKindOf(word, &known);
        return known ? std::string()
                     : what + " wants NAME or KIND:NAME (texture, material, stringtable), not \"" + word + "\"";
    }
    case kPropFloat:
    case kPropSphere:
    case kPropVector3:
    case kPropQuaternion:
        return Number(word, &number) ? std::string() : what + " wants a number, not \"" + word + "\"";
    case kPropUInt32:
    case kPropStringCrc:
        if (!WholeNumber(word, &whole))
            return std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-'
                       ? what + " wants a whole number or a name, not \"" + word + "\""
                       : std::string();
        return whole >= 0 && whole <= 0xffffffffll ? std::string() : what + " holds 0 to 4294967295";
    case kPropNodeAttribute:
        if (index == 0)
            return {};
        [[fallthrough]];
    case kPropAssetList:
        if (field.typeIndex == kPropAssetList && index != 0)
            return {};
        [[fallthrough]];
    case kPropByteBool:
    case kPropBitfieldEntry:
    case kPropInt8:
    case kPropUInt8:
    case kPropInt16:
    case kPropUInt16:
    case kPropInt32:
    case kPropEnum:
    case kPropColour: {
        long long low = std::numeric_limits<int32_t>::min();
        long long high = std::numeric_limits<int32_t>::max();
        if (field.typeIndex == kPropByteBool || field.typeIndex == kPropBitfieldEntry)
            low = 0, high = 1;
        else if (field.typeIndex == kPropInt8)
            low = -128, high = 127;
        else if (field.typeIndex == kPropUInt8 || field.typeIndex == kPropColour)
            low = 0, high = 255;
        else if (field.typeIndex == kPropInt16)
            low = -32768, high = 32767;
        else if (field.typeIndex == kPropUInt16)
            low = 0, high = 65535;
        else if (field.typeIndex == kPropAssetList)
            low = 0, high = field.count;
        if (!WholeNumber(word, &whole))
            return what + " wants a whole number, not \"" + word + "\"";
        if (whole < low || whole > high)
            return what + " holds " + std::to_string(low) + " to " + std::to_string(high) + ", not " + word;
        return {};
    }
    default:
        return {};
    }
}

// The room of a field whose size its type does not fix (a String's characters, an AssetList's
// names): up to the next field of its class, or the end of the class's block.
uint32_t FieldRoom(const TypeDescriptor& owner, const FieldDescriptor* fields, const FieldDescriptor& field)
{
    uint32_t end = owner.size;
    for (uint32_t i = 0; i < owner.fieldCount; ++i) {
        const uint16_t at = fields[owner.firstField + i].offset;
        if (at > field.offset && at < end)
            end = at;
    }
    return end > field.offset ? end - field.offset : 0;
}

// A record's entry holds its element count in a byte.
constexpr uint32_t kLargestEntryCount = 255;

// A String value needs its characters and a terminator inside the field's count.
std::string CheckStringLength(const TextField& field, const char* what)
{
    if (field.typeIndex != kPropString || field.words.empty() || field.words[0].empty() ||
        field.words[0].size() < field.count)
        return {};
    const uint32_t most = field.count != 0 ? field.count - 1u : 0u;
    return std::string(what) + " " + field.name + " (String) holds at most " + std::to_string(most) +
           " characters, not " + std::to_string(field.words[0].size());
}

// The field `name` of the designer class (its own or a base's), from the registered type
// modules; a problem when there is none.
// A class of a registered type module, or one the outside lookup knows.
bool ClassRegistered(const std::string& className)
{
    return FindTypeDescriptor(HashName(className.c_str()), nullptr) != nullptr ||
           (g_outsideClasses != nullptr && g_outsideClasses(className.c_str(), nullptr, nullptr));
}

std::string FindRecordField(const std::string& className, const std::string& name, TextField* out)
{
    FieldDescriptor* fields = nullptr;
    const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(className.c_str()), &fields);
    if (descriptor == nullptr && g_outsideClasses != nullptr && g_outsideClasses(className.c_str(), nullptr, nullptr)) {
        uint8_t type = 0;
        if (!g_outsideClasses(className.c_str(), name.c_str(), &type))
            return "the designer class \"" + className + "\" has no field \"" + name + "\"";
        out->name = name;
        out->key = HashName(name.c_str());
        out->typeIndex = type;
        out->count = 1;
        if (ValueWords(type) == 0 && type != kPropDataTable && type != kPropActionList)
            return "field " + name + " of \"" + className + "\" is a " + TypeName(type) + ", which the text cannot give";
        return {};
    }
    if (descriptor == nullptr)
        return "no designer class \"" + className + "\" is registered";
    // A field the class knows by its key alone is named by the key.
    uint32_t key = HashName(name.c_str());
    if (name.size() == 10 && name.compare(0, 2, "0x") == 0 &&
        name.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos)
        key = uint32_t(std::strtoul(name.c_str() + 2, nullptr, 16));
    for (int depth = 0; descriptor != nullptr && depth < 32; ++depth) {
        for (uint32_t i = 0; fields != nullptr && i < descriptor->fieldCount; ++i) {
            const FieldDescriptor& field = fields[descriptor->firstField + i];
            if (field.nameHash != key)
                continue;
            out->name = name;
            out->key = key;
            out->typeIndex = uint8_t(field.typeIndex);
            out->count = 1;
            if (field.typeIndex == kPropString) {
                uint32_t count = FieldRoom(*descriptor, fields, field);
                if (const uint32_t sized = g_stringCounts != nullptr ? g_stringCounts(HashName(className.c_str()), key) : 0;
                    sized != 0)
                    count = std::min(count, sized);
                out->count = uint8_t(std::min(count, kLargestEntryCount));
            }
            else if (field.typeIndex == kPropAssetList)
                out->count = uint8_t(std::min<uint32_t>(FieldRoom(*descriptor, fields, field) / 4, 255));
            if (ValueWords(out->typeIndex) == 0 && out->typeIndex != kPropDataTable &&
                out->typeIndex != kPropActionList)
                return "field " + name + " of \"" + className + "\" is a " + TypeName(out->typeIndex) +
                       ", which the text cannot give";
            return {};
        }
        if (descriptor->parentHash == 0)
            break;
        descriptor = FindTypeDescriptor(descriptor->parentHash, &fields);
    }
    return "the designer class \"" + className + "\" has no field \"" + name + "\"";
}

// Reads "FIELD VALUE..." pairs from words[at] on into the record; a field given again takes
// its new value in its first place.
std::string ReadRecordFields(const std::vector<std::string>& words, size_t at, TextRecord* record)
{
    while (at < words.size()) {
        TextField field;
        if (std::string problem = FindRecordField(record->className, words[at], &field); !problem.empty())
            return problem;
        ++at;
        if (field.typeIndex == kPropDataTable)
            return "field " + field.name + " is a data table: its rows come from row statements";
        if (field.typeIndex == kPropActionList)
            return "field " + field.name + " is an action list: its steps come from list statements";
        int wanted = ValueWords(field.typeIndex);
        if (wanted < 0) {
            long long count = 0;
            if (at >= words.size() || !WholeNumber(words[at], &count))
                return "field " + field.name + " (AssetList) wants a count, then that many names";
            wanted = int(std::min<long long>(std::max<long long>(count, 0), 255)) + 1;
        }
        if (at + size_t(wanted) > words.size())
            return "field " + field.name + " (" + TypeName(field.typeIndex) + ") wants " + std::to_string(wanted) +
                   (wanted == 1 ? " value" : " values");
        for (int i = 0; i < wanted; ++i) {
            if (std::string problem = CheckValueWord(field, size_t(i), words[at + size_t(i)]); !problem.empty())
                return problem;
            field.words.push_back(words[at + size_t(i)]);
        }
        at += size_t(wanted);
        if (std::string problem = CheckStringLength(field, "field"); !problem.empty())
            return problem;
        if (field.typeIndex == kPropAsset) {
            bool known = true;
            if (const AssetKind* kind = AssetKindOf(field.words[0], &known)) {
                field.withCreator = true;
                field.resourceType = kind->resourceType;
                field.creatorHash = kind->creatorHash;
            }
            field.words[0] = AssetName(field.words[0]);
        }
        auto same = std::find_if(record->fields.begin(), record->fields.end(),
                                 [&](const TextField& known) { return known.key == field.key; });
        if (same != record->fields.end())
            *same = field;
        else
            record->fields.push_back(field);
    }
    return {};
}

// The values a reader meets in the field's value, for the record head's count.
int32_t ValuesIn(const TextField& field);

int32_t ValuesIn(const TextRecord& record)
{
    int32_t values = 0;
    for (const TextField& field : record.fields)
        values += ValuesIn(field);
    return values;
}

int32_t ValuesIn(const TextField& field)
{
    switch (field.typeIndex) {
    case kPropNode:
    case kPropNodeCrc:
    case kPropAsset:
        return 2;
    case kPropActionList:
        return 1;
    case kPropDataTable: {
        int32_t values = 1;
        for (const TextRecord& row : field.rows)
            values += 6 + ValuesIn(row);  // each row's head, then its values
        return values;
    }
    default:
        return int32_t(field.words.size());
    }
}

void WriteTextRecord(DesignerDataWriter& data, const TextRecord& record, uint32_t creationClass);

void WriteFieldValue(DesignerDataWriter& data, const TextField& field)
{
    const std::vector<std::string>& w = field.words;
    long long whole = 0;
    float number = 0.0f;
    switch (field.typeIndex) {
    case kPropFloat:
    case kPropSphere:
    case kPropVector3:
    case kPropQuaternion:
        for (const std::string& word : w)
            data.Float(Number(word, &number) ? number : 0.0f);
        break;
    case kPropUInt32:
    case kPropStringCrc:
        data.Hash(WholeNumber(w[0], &whole) ? uint32_t(whole) : NameWord(w[0]));
        break;
    case kPropString:
        data.String(w[0]);
        break;
    case kPropNode:
    case kPropNodeCrc:
        data.Hash(NameWord(w[0])).Int(0);
        break;
    case kPropNodeAttribute:
        data.Hash(NameWord(w[0])).Int(WholeNumber(w[1], &whole) ? int32_t(whole) : 0);
        break;
    case kPropAsset:
        data.Hash(NameWord(w[0])).Int(kTextAnyPackageSelector);
        break;
    case kPropAssetAttribute:
        // An entry's key is a table's id: a number as written, or a name for its hash.
        data.Hash(NameWord(w[0])).Hash(WholeNumber(w[1], &whole) ? uint32_t(whole) : NameWord(w[1]));
        break;
    case kPropAssetList:
        data.Int(int32_t(w.size()) - 1);
        for (size_t i = 1; i < w.size(); ++i)
            data.Hash(NameWord(w[i]));
        break;
    case kPropActionList:
        data.ActionList(field.actions, 0, true);
        break;
    case kPropDataTable:
        data.Int(int32_t(field.rows.size()));
        for (const TextRecord& row : field.rows)
            WriteTextRecord(data, row, 0);
        break;
    default:  // whole numbers
        for (const std::string& word : w)
            data.Int(WholeNumber(word, &whole) ? int32_t(whole) : 0);
        break;
    }
}

void WriteTextRecord(DesignerDataWriter& data, const TextRecord& record, uint32_t creationClass)
{
    constexpr int32_t kNewInstance = 1;
    data.EntityInstance(record.className, kNewInstance, creationClass, PackedNameHash(record.resource),
                        ValuesIn(record));
    for (const TextField& field : record.fields)
        WriteFieldValue(data, field);
}

// Names the record and its rows' records and builds their entity-class resources.
// The records' names carry their text's hash: every loaded reference package is searched by
// record name, so two worlds' "text record 3" would otherwise give one world the other's class.
std::string g_recordNameStem = "text record ";

void CollectRecords(TextRecord* record, std::vector<std::pair<std::string, std::vector<uint8_t>>>* out)
{
    record->resource = g_recordNameStem + std::to_string(out->size() + 1);
    const size_t place = out->size();
    out->push_back({record->resource, {}});
    uint32_t flags = 0;
    for (TextField& field : record->fields) {
        switch (field.typeIndex) {
        case kPropNode:
        case kPropNodeAttribute:
            flags |= kClassResolves;
            break;
        case kPropAsset:
        case kPropAssetAttribute:
        case kPropAssetList:
            flags |= kClassAcquires;
            break;
        case kPropDataTable:
            flags |= kClassResolves | kClassAcquires;
            for (TextRecord& row : field.rows)
                CollectRecords(&row, out);
            break;
        default:
            break;
        }
    }
    RefdWriter refd(HashName(record->className.c_str()), flags);
    for (const TextField& field : record->fields) {
        // An Asset named with its kind is made when its record is activated, sharing a handle
        // an earlier record made; without the flags its handle would stay null.
        const uint32_t fieldFlags = field.withCreator ? kAttrAcquire | kAttrLookupFirst : 0;
        refd.Field(field.key, field.typeIndex, field.count, fieldFlags);
        if (field.withCreator) {
            RefdCreator creator;
            creator.type = field.resourceType;
            creator.creatorHash = field.creatorHash;
            refd.Creator(creator);
        }
    }
    (*out)[place].second = refd.Build();
}

// ---- action lists of named features ------------------------------------------------------------

// One stored value of a feature's parameter block, as the reader meets it.
struct StoredValue {
    char kind;  // 'i' Int, 'h' Hash, 'f' Float, 's' String
    int32_t whole = 0;
    uint32_t hash = 0;
    float number = 0.0f;
    std::string text;
};

uint8_t TypeIndexOfHash(uint32_t typeHash)
{
    for (uint32_t i = 0; i < kPropertyTypeCount; ++i)
        if (PropertyTypes[i].typeHash == typeHash)
            return uint8_t(i);
    return uint8_t(kPropertyTypeCount);
}

// The value a parameter holds now (its default), as stored; false for a type or form this
// writer does not store.
bool StoreHeldValue(const PropertyRef& ref, uint8_t typeIndex, std::vector<StoredValue>* out)
{
    const auto* at = static_cast<const uint8_t*>(ref.address);
    auto word = [&](size_t offset) {
        uint32_t value = 0;
        std::memcpy(&value, at + offset, 4);
        return value;
    };
    auto number = [&](size_t offset) {
        float value = 0.0f;
        std::memcpy(&value, at + offset, 4);
        return value;
    };
    switch (typeIndex) {
    case kPropFloat:
    case kPropSphere:
        out->push_back({'f', 0, 0, number(0), {}});
        return true;
    case kPropByteBool:
    case kPropUInt8:
        out->push_back({'i', int32_t(at[0]), 0, 0.0f, {}});
        return true;
    case kPropInt8:
        out->push_back({'i', int32_t(int8_t(at[0])), 0, 0.0f, {}});
        return true;
    case kPropInt16:
    case kPropUInt16: {
        uint16_t half = 0;
        std::memcpy(&half, at, 2);
        out->push_back({'i', typeIndex == kPropInt16 ? int32_t(int16_t(half)) : int32_t(half), 0, 0.0f, {}});
        return true;
    }
    case kPropInt32:
    case kPropEnum:
        out->push_back({'i', int32_t(word(0)), 0, 0.0f, {}});
        return true;
    case kPropBitfield:
        return true;  // the reader clears the word; its entries follow, one value each
    case kPropBitfieldEntry:
        out->push_back({'i', (word(0) & ref.mask) != 0 ? 1 : 0, 0, 0.0f, {}});
        return true;
    case kPropUInt32:
    case kPropStringCrc:
        out->push_back({'h', 0, word(0), 0.0f, {}});
        return true;
    case kPropColour:
        for (int i = 0; i < 4; ++i)
            out->push_back({'i', int32_t(at[i]), 0, 0.0f, {}});
        return true;
    case kPropVector3:
    case kPropQuaternion:
        for (int i = 0; i < (typeIndex == kPropVector3 ? 3 : 4); ++i)
            out->push_back({'f', 0, 0, number(size_t(i) * 4), {}});
        return true;
    case kPropNode:
    case kPropNodeAttribute:
        out->push_back({'h', 0, word(0), 0.0f, {}});
        out->push_back({'i', int32_t(word(4)), 0, 0.0f, {}});
        return true;
    case kPropNodeCrc:
        out->push_back({'h', 0, word(0), 0.0f, {}});
        out->push_back({'i', 0, 0, 0.0f, {}});
        return true;
    case kPropAssetAttribute:
        out->push_back({'h', 0, word(0), 0.0f, {}});
        out->push_back({'h', 0, word(4), 0.0f, {}});
        return true;
    case kPropString:
        out->push_back({'s', 0, 0, 0.0f,
                        std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at),
                                                                                ref.count))});
        return true;
    case kPropAsset: {
        if ((ref.flags & (kAssetFlagLevels | kAssetFlagSecond)) != 0)
            return false;
        const auto* asset = static_cast<const AssetValue*>(ref.address);
        out->push_back({'h', 0, asset->nameHash, 0.0f, {}});
        if ((ref.flags & kAssetFlagName) != 0)
            out->push_back({'s', 0, 0, 0.0f, {}});
        out->push_back({'i', asset->mode, 0, 0.0f, {}});
        return true;
    }
    default:
        return false;
    }
}

// The text's words for a parameter, stored as its type reads them.
void StoreTextValue(const TextField& field, uint32_t flags, std::vector<StoredValue>* out)
{
    const std::vector<std::string>& w = field.words;
    long long whole = 0;
    float number = 0.0f;
    switch (field.typeIndex) {
    case kPropFloat:
    case kPropSphere:
    case kPropVector3:
    case kPropQuaternion:
        for (const std::string& word : w)
            out->push_back({'f', 0, 0, Number(word, &number) ? number : 0.0f, {}});
        break;
    case kPropUInt32:
    case kPropStringCrc:
        out->push_back({'h', 0, WholeNumber(w[0], &whole) ? uint32_t(whole) : NameWord(w[0]), 0.0f, {}});
        break;
    case kPropString:
        out->push_back({'s', 0, 0, 0.0f, w[0]});
        break;
    case kPropNode:
        // "self" is the acting node, whichever node runs a copy of the list (a menu set's
        // default lists act on each page that takes them).
        if (w[0] == kTextOwnNodeWord) {
            out->push_back({'h', 0, kOwnNodeNameHash, 0.0f, {}});
            out->push_back({'i', kOwnNodeScope, 0, 0.0f, {}});
            break;
        }
        out->push_back({'h', 0, NameWord(w[0]), 0.0f, {}});
        out->push_back({'i', 0, 0, 0.0f, {}});
        break;
    case kPropNodeCrc:
        out->push_back({'h', 0, NameWord(w[0]), 0.0f, {}});
        out->push_back({'i', 0, 0, 0.0f, {}});
        break;
    case kPropNodeAttribute:
        out->push_back({'h', 0, NameWord(w[0]), 0.0f, {}});
        out->push_back({'i', WholeNumber(w[1], &whole) ? int32_t(whole) : 0, 0, 0.0f, {}});
        break;
    case kPropAsset:
        out->push_back({'h', 0, NameWord(w[0]), 0.0f, {}});
        if ((flags & kAssetFlagName) != 0)
            out->push_back({'s', 0, 0, 0.0f, w[0] == "-" ? std::string() : w[0]});
        out->push_back({'i', 0, 0, 0.0f, {}});
        break;
    case kPropAssetAttribute:
        out->push_back({'h', 0, NameWord(w[0]), 0.0f, {}});
        out->push_back({'h', 0, NameWord(w[1]), 0.0f, {}});
        break;
    default:  // whole numbers
        for (const std::string& word : w)
            out->push_back({'i', WholeNumber(word, &whole) ? int32_t(whole) : 0, 0, 0.0f, {}});
        break;
    }
}

// The registered action of the name, with the key of the module whose table holds it; null
// for none.
const FeatureTableEntry* FindNamedAction(const std::string& name, uint32_t* moduleKey)
{
    const uint32_t hash = HashName(name.c_str());
    const FeatureTableEntry* found = FindFeatureAction(hash, 0);
    if (found == nullptr || FeatureActionRegistry() == nullptr)
        return nullptr;
    *moduleKey = 0;
    for (const FeatureRegistryNode* node = FeatureActionRegistry()->First(); node != nullptr; node = node->next)
        if (FindFeatureAction(hash, node->moduleKey) == found) {
            *moduleKey = node->moduleKey;
            break;
        }
    return found;
}

// "action NODE FEATURE [PARAM VALUE...]": the stored step, every parameter written in the
// feature's order, those the text names with its values and the others with their defaults.
std::string ReadActionStatement(const std::vector<std::string>& words, StoredActionRecord* out)
{
    uint32_t moduleKey = 0;
    const FeatureTableEntry* feature = FindNamedAction(words[2], &moduleKey);
    if (feature == nullptr || feature->create == nullptr)
        return "no feature action \"" + words[2] + "\" is registered";
    CQFunctionActionParms* instance = feature->create(nullptr);
    if (instance == nullptr)
        return "no memory for the feature action \"" + words[2] + "\"";
    instance->ResetParams();
    struct Param {
        PropertyRef ref;
        uint8_t typeIndex;
        TextField given;
        bool named = false;
    };
    std::vector<Param> params;
    PropertyRef ref = PropertyRef::Init();
    for (uint32_t position = 0;; ++position) {
        uint32_t index = position;
        if (instance->GetPropertyAt(&index, &ref) == 0)
            break;
        params.push_back({ref, TypeIndexOfHash(ref.type.typeHash), {}, false});
        ref = PropertyRef::Init();
    }
    std::string problem;
    for (size_t at = 3; at < words.size() && problem.empty();) {
        const std::string& name = words[at++];
        uint32_t key = HashName(name.c_str());
        if (name.size() == 10 && name.compare(0, 2, "0x") == 0 &&
            name.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos)
            key = uint32_t(std::strtoul(name.c_str() + 2, nullptr, 16));
        auto param = std::find_if(params.begin(), params.end(), [key](const Param& p) { return p.ref.nameHash == key; });
        if (param == params.end()) {
            problem = "the feature action \"" + words[2] + "\" has no parameter \"" + name + "\"";
            break;
        }
        TextField field;
        field.name = name;
        field.key = key;
        field.typeIndex = param->typeIndex;
        field.count = uint8_t(std::min<uint32_t>(param->ref.count, 255));
        const int wanted = ValueWords(field.typeIndex);
        if (wanted <= 0) {
            problem = "parameter " + name + " is a " + TypeName(field.typeIndex) + ", which the text cannot give";
            break;
        }
        if (at + size_t(wanted) > words.size()) {
            problem = "parameter " + name + " (" + TypeName(field.typeIndex) + ") wants " + std::to_string(wanted) +
                      (wanted == 1 ? " value" : " values");
            break;
        }
        for (int i = 0; i < wanted && problem.empty(); ++i) {
            problem = CheckValueWord(field, size_t(i), words[at + size_t(i)]);
            field.words.push_back(words[at + size_t(i)]);
        }
        at += size_t(wanted);
        if (problem.empty())
            problem = CheckStringLength(field, "parameter");
        if (!problem.empty())
            break;
        if (field.typeIndex == kPropAsset)
            field.words[0] = AssetName(field.words[0]);  // its feature knows how it is made
        param->given = field;
        param->named = true;
    }
    std::vector<StoredValue> values;
    for (const Param& param : params) {
        if (!problem.empty())
            break;
        if (param.named)
            StoreTextValue(param.given, param.ref.flags, &values);
        else if (!StoreHeldValue(param.ref, param.typeIndex, &values))
            problem = "the feature action \"" + words[2] + "\" has a parameter of type " +
                      TypeName(param.typeIndex) + " that the text cannot write";
    }
    out->nameHash = feature->nameHash;
    out->moduleKey = moduleKey;
    out->layoutId = instance->layoutId;
    delete instance;
    if (!problem.empty())
        return problem;
    out->valueCount = int32_t(values.size());
    out->values = [values](DesignerDataWriter& data) {
        for (const StoredValue& value : values) {
            if (value.kind == 'i')
                data.Int(value.whole);
            else if (value.kind == 'h')
                data.Hash(value.hash);
            else if (value.kind == 'f')
                data.Float(value.number);
            else
                data.String(value.text);
        }
    };
    return {};
}

// An overlay node's settings as the text gives them; which of them its data holds depends on
// its form.
enum class OverlayForm { kNone, kContainer, kTexture, kString, kBox, kSet, kMesh };
struct TextOverlay {
    OverlayForm form = OverlayForm::kNone;
    OverlayRecord overlay;
    TextureOverlayRecord texture;
    StringOverlayRecord text;
    TextureBoxOverlayRecord box;
    MeshOverlayRecord mesh;
};

// The node's behaviour data from its overlay settings.
void BindOverlayData(const TextOverlay& o, NodeRecord* node)
{
    switch (o.form) {
    case OverlayForm::kContainer:
        node->behaviourData = [o](DesignerDataWriter& data) { WriteOverlayData(data, o.overlay); };
        break;
    case OverlayForm::kTexture:
        node->behaviourData = [o](DesignerDataWriter& data) { WriteTextureOverlayData(data, o.overlay, o.texture); };
        break;
    case OverlayForm::kString:
        node->behaviourData = [o](DesignerDataWriter& data) { WriteStringOverlayData(data, o.overlay, o.text); };
        break;
    case OverlayForm::kBox:
        node->behaviourData = [o](DesignerDataWriter& data) { WriteTextureBoxOverlayData(data, o.overlay, o.box); };
        break;
    case OverlayForm::kSet:
        node->behaviourData = [o](DesignerDataWriter& data) { WriteOverlaySetData(data, o.overlay); };
        break;
    case OverlayForm::kMesh:
        node->behaviourData = [o](DesignerDataWriter& data) { WriteMeshOverlayData(data, o.overlay, o.mesh); };
        break;
    case OverlayForm::kNone:
        break;
    }
}

// A node read from the text with the index of its parent (-1: top level).
// A controller behaviour's channel: its name, its repeat and its binding rows (an input code
// and the code of its negative side, 0 for none).
struct TextChannel {
    std::string name;
    bool repeat = false;
    float repeatDelay = 0.0f;
    float repeatInterval = 0.0f;
    std::vector<std::pair<int32_t, int32_t>> rows;
};

// A controller node's behaviour data: its pad (or a controller for every pad) and its channels
// in the order they are numbered.
struct TextController {
    bool isController = false;
    int32_t pad = 0;
    bool everyPad = false;
    std::vector<TextChannel> channels;
};

struct TextNode {
    NodeRecord record;
    int parent = -1;
    bool hasRecord = false;
    TextRecord designer;
    TextOverlay overlay;
    std::vector<std::pair<std::string, TextRecord>> extras;  // behaviour class, its record
    TextController controller;
    bool isTable = false;
    std::vector<TextRecord> tableRows;  // a data-table node's rows
    bool isGroup = false;
    std::vector<std::string> groupMembers;  // a group node's members, by name
    int line = 0;  // the statement's line, for a fault found once the text is read
    bool isProp = false;
    PropRecord prop;  // a prop node's data, which a later "animated" changes
};

struct TextSector {
    SectorRecord record;
    std::vector<TextNode> nodes;
    // The sector's own designer record (a framework mode's settings are its main sector's).
    bool hasRecord = false;
    TextRecord designer;
};

// "MESH": a static model, lit, without parts.
// "SOUND MAXDIST", "STREAM GROUP VOLUME" or "EFFECT BUS" after an emitter's parent and name.
std::string ReadEmitterStatement(const std::string& statement, std::istringstream& words, NodeRecord* node)
{
    if (statement == "sound") {
        SoundEmitterRecord emitter;
        if (!(words >> emitter.sound >> emitter.distances[1]))
            return "a sound needs a sound name and a maximum distance";
        node->kind = "sound_emitter";
        node->behaviourData = [emitter](DesignerDataWriter& data) { WriteSoundEmitterData(data, emitter); };
        return {};
    }
    if (statement == "stream") {
        AudioStreamRecord stream;
        if (!(words >> stream.stream >> stream.group >> stream.volume))
            return "a stream needs a stream name, a group name and a volume";
        node->kind = "audiostream_emitter";
        node->behaviourData = [stream](DesignerDataWriter& data) { WriteAudioStreamData(data, stream); };
        return {};
    }
    AudioEffectRecord effect;
    if (!(words >> effect.effect >> effect.bus))
        return "an effect needs an effect name and a bus name";
    node->kind = "audioeffect_emitter";
    node->behaviourData = [effect](DesignerDataWriter& data) { WriteAudioEffectData(data, effect); };
    return {};
}

// "WIDTH HEIGHT" after an overlay's parent, kind and name.
std::string ReadOverlayStatement(std::istringstream& words, NodeRecord* node, TextOverlay* o)
{
    if (!(words >> o->overlay.width >> o->overlay.height))
        return "an overlay needs a width and a height";
    if (node->kind == "textureoverlay" || node->kind == "videotextureoverlay") {
        o->form = OverlayForm::kTexture;
    } else if (node->kind == "stringoverlay") {
        o->form = OverlayForm::kString;
    } else if (node->kind == "textureboxoverlay") {
        o->form = OverlayForm::kBox;
    } else if (node->kind == "piechartoverlay") {
        // The kinds without a short name of their own: a texture overlay's, a string overlay's
        // and a set's data under the class that reads it.
        node->kind = "textureoverlay";
        node->className = kPieChartOverlayClass;
        o->form = OverlayForm::kTexture;
    } else if (node->kind == "circularstringoverlay" || node->kind == "scrollingstringoverlay") {
        node->className =
            node->kind == "circularstringoverlay" ? kCircularStringOverlayClass : kScrollingStringOverlayClass;
        node->kind = "stringoverlay";
        o->form = OverlayForm::kString;
    } else if (node->kind == "screenfade" || node->kind == "overlayset") {
        if (node->kind == "screenfade")
            node->className = kScreenFadeClass;
        node->kind = "overlayset";
        node->allocationFlag = 1;  // registered as a class whose node carries render information
        // A set's designer class puts its foreground layer, which orders its overlays against
        // other sets', at 80: over the screen fade's ordinary layer, under its high one.
        std::copy(std::begin(kOverlaySetDrawLayers), std::end(kOverlaySetDrawLayers), node->drawLayers);
        o->form = OverlayForm::kSet;
    } else if (node->kind == "containeroverlay") {
        o->form = OverlayForm::kContainer;
    } else if (node->kind == "meshoverlay") {
        // No model until the look names one.
        o->form = OverlayForm::kMesh;
        o->mesh.hasModel = false;
    } else {
        return "unknown overlay kind \"" + node->kind + "\"";
    }
    // A world's text finds its fonts, tables, textures, materials and models in any loaded
    // package unless a look names another selector.
    o->texture.texturePackage = kTextAnyPackageSelector;
    o->texture.materialPackage = kTextAnyPackageSelector;
    o->text.fontPackage = kTextAnyPackageSelector;
    o->text.tablePackage = kTextAnyPackageSelector;
    o->text.materialPackage = kTextAnyPackageSelector;
    o->box.texturePackage = kTextAnyPackageSelector;
    o->mesh.packageSelector = kTextAnyPackageSelector;
    BindOverlayData(*o, node);
    return {};
}

// "look NODE SETTING VALUE...": an overlay's settings by name, each taking its values.
std::string ReadLookStatement(const std::vector<std::string>& words, TextOverlay* o)
{
    struct Reader {
        const std::vector<std::string>& words;
        size_t at;
        std::string problem;
        const std::string* setting = nullptr;
        bool More() const { return at < words.size(); }
        bool Take(std::string* out)
        {
            if (!problem.empty())
                return false;
            if (at >= words.size()) {
                problem = "the setting " + *setting + " wants more values";
                return false;
            }
            *out = words[at++];
            return true;
        }
        float Float()
        {
            std::string word;
            float value = 0.0f;
            if (Take(&word) && !Number(word, &value))
                problem = "the setting " + *setting + " wants a number, not \"" + word + "\"";
            return value;
        }
        int32_t Whole(long long low, long long high)
        {
            std::string word;
            long long value = 0;
            if (!Take(&word))
                return 0;
            if (!WholeNumber(word, &value))
                problem = "the setting " + *setting + " wants a whole number, not \"" + word + "\"";
            else if (value < low || value > high)
                problem = "the setting " + *setting + " holds " + std::to_string(low) + " to " + std::to_string(high) +
                          ", not " + word;
            return int32_t(value);
        }
        std::string Name()
        {
            std::string word;
            Take(&word);
            return word == "-" ? std::string() : word;
        }
        uint32_t Hash()
        {
            std::string word;
            return Take(&word) ? NameWord(word) : 0;
        }
        void Colour(int32_t* rgba)
        {
            for (int i = 0; i < 4; ++i)
                rgba[i] = Whole(0, 255);
        }
        void Layers(std::vector<uint32_t>* layers)
        {
            const int32_t count = Whole(0, 16);
            layers->clear();
            for (int32_t i = 0; i < count && problem.empty(); ++i)
                layers->push_back(Hash());
        }
    };
    constexpr long long kInt = 0x7fffffff;
    Reader r{words, 2, {}};
    const OverlayForm form = o->form;
    const bool texture = form == OverlayForm::kTexture;
    const bool text = form == OverlayForm::kString;
    const bool box = form == OverlayForm::kBox;
    const bool drawn = form != OverlayForm::kSet;
    const bool mesh = form == OverlayForm::kMesh;
    while (r.More() && r.problem.empty()) {
        const std::string setting = words[r.at++];
        r.setting = &setting;
        OverlayRecord& ov = o->overlay;
        if (setting == "size") {
            ov.width = r.Float();
            ov.height = r.Float();
        } else if (setting == "pivot") {
            ov.pivotX = r.Float();
            ov.pivotY = r.Float();
        } else if (setting == "clip") {
            ov.clipMode = r.Whole(0, kInt);
        } else if (setting == "anchor") {
            ov.anchored = 1;
            ov.anchorKind = r.Whole(0, kInt);
        } else if (setting == "space") {
            ov.spaceMode = r.Whole(0, kInt);
        } else if (drawn && setting == "priority") {
            ov.ownPriority = true;
            ov.renderPriority = r.Whole(-kInt, kInt);
        } else if (drawn && setting == "flags") {
            ov.displayFlags = uint32_t(r.Whole(0, kInt));
        } else if (drawn && setting == "speed") {
            ov.animationSpeed = r.Float();
        } else if ((texture || box) && setting == "texture") {
            (texture ? o->texture.texture : o->box.texture) = r.Name();
        } else if ((texture || box) && setting == "texturepackage") {
            (texture ? o->texture.texturePackage : o->box.texturePackage) = r.Whole(-kInt, kInt);
        } else if ((texture || box) && setting == "tint") {
            r.Colour(texture ? o->texture.colour : o->box.colour);
        } else if ((texture || box || text) && setting == "blend") {
            (texture ? o->texture.blendMode : box ? o->box.blendMode : o->text.blendMode) = r.Whole(0, kInt);
        } else if ((texture || text) && setting == "material") {
            (texture ? o->texture.material : o->text.material) = r.Hash();
        } else if ((texture || text) && setting == "materialpackage") {
            (texture ? o->texture.materialPackage : o->text.materialPackage) = r.Whole(-kInt, kInt);
        } else if ((texture || text) && setting == "layers") {
            r.Layers(texture ? &o->texture.layers : &o->text.layers);
        } else if (texture && setting == "uv") {
            for (float& value : o->texture.uv)
                value = r.Float();
        } else if (box && setting == "border") {
            o->box.borderSize = r.Float();
            o->box.uvBorder = r.Float();
        } else if (text && setting == "colour") {
            r.Colour(o->text.colour);
        } else if (text && setting == "align") {
            o->text.horizontalAlignment = r.Whole(0, kInt);
            o->text.verticalAlignment = r.Whole(0, kInt);
        } else if (text && setting == "wrap") {
            o->text.wrap = r.Whole(0, 1);
        } else if (text && setting == "preallocate") {
            o->text.preallocate = r.Whole(0, 1);
        } else if (text && setting == "linespacing") {
            o->text.lineSpacing = r.Float();
        } else if (text && setting == "capacity") {
            o->text.capacity = r.Whole(0, kInt);
        } else if (text && setting == "scale") {
            o->text.scaleX = r.Float();
            o->text.scaleY = r.Float();
        } else if (text && setting == "charspacing") {
            o->text.characterSpacing = r.Float();
        } else if (text && setting == "font") {
            o->text.font = r.Name();
        } else if (text && setting == "fontpackage") {
            o->text.fontPackage = r.Whole(-kInt, kInt);
        } else if (text && setting == "table") {
            o->text.table = r.Name();
        } else if (text && setting == "tablepackage") {
            o->text.tablePackage = r.Whole(-kInt, kInt);
        } else if (text && setting == "string") {
            o->text.stringId = r.Name();
        } else if (text && setting == "shadow") {
            o->text.shadow = 1;
            o->text.shadowOffset = r.Float();
            r.Colour(o->text.shadowColour);
        } else if (text && setting == "outline") {
            o->text.outline = 1;
            r.Colour(o->text.outlineColour);
        } else if (text && setting == "passmask") {
            o->text.passMask = uint32_t(r.Whole(0, kInt));
        } else if (text && setting == "everyframe") {
            o->text.layoutEveryFrame = r.Whole(0, 1);
        } else if (mesh && setting == "model") {
            o->mesh.hasModel = true;
            o->mesh.animationKind = 0;
            o->mesh.names = {{r.Name(), 0.0f}};
        } else if (mesh && setting == "animatedmodel") {
            // NAME KIND GRAPH ANIMATION: the animation kind, the anim-graph switch, the default.
            o->mesh.hasModel = true;
            o->mesh.names = {{r.Name(), 0.0f}};
            o->mesh.animationKind = r.Whole(1, 255);
            o->mesh.animGraph = r.Whole(0, 1);
            o->mesh.defaultAnimation = r.Hash();
        } else if (mesh && setting == "level") {
            const std::string name = r.Name();
            o->mesh.names.emplace_back(name, r.Float());
        } else if (mesh && setting == "modelpackage") {
            o->mesh.packageSelector = r.Whole(-kInt, kInt);
        } else if (mesh && setting == "view") {
            o->mesh.fieldOfView = r.Float();
            o->mesh.cameraDistance = r.Float();
            o->mesh.elevation = r.Float();
        } else if (mesh && setting == "lights") {
            o->mesh.lighting = 1;
            o->mesh.lightCapacity = r.Whole(1, 255);
            o->mesh.lightSelector = uint32_t(r.Whole(0, 0xFFFF));
        } else if (mesh && setting == "place") {
            o->mesh.cameraMode = r.Whole(0, 2);
            for (float& value : o->mesh.position)
                value = r.Float();
        } else {
            return "no overlay setting \"" + setting + "\" for this kind";
        }
    }
    return r.problem;
}

constexpr int32_t kPropModelFromAnyPackage = 4;

// In place of a position: the node moves with its parent, sharing the parent's transform
// (the loader's transform kind 3), as a player's coloured look rides on the player.
constexpr char kSharedParentTransformWord[] = "parent";
constexpr int32_t kTransformOfParent = 3;

// Whether the reader makes a node of this class with render information (its registration
// says so): the file then carries the render values, or the reader would take the next values
// for them.
bool ClassMakesRenderNodes(uint32_t classHash)
{
    uint32_t factoryFlags = 0;
    return LookUpBehaviourClass(classHash, &factoryFlags) && factoryFlags != 0;
}

// The reader makes a node as its class (when registered), else as its kind's class: whether
// that node has render information is the registration's.
bool NodeMadeWithRenderInfo(const NodeRecord& record)
{
    uint32_t factoryFlags = 0;
    if (!record.className.empty() && LookUpBehaviourClass(HashName(record.className.c_str()), &factoryFlags))
        return factoryFlags != 0;
    if (record.kind.empty() || record.kind == "dummy")
        return false;
    const BehaviourKindRecord* kind = FindBehaviourKindByName(record.kind.c_str());
    return kind != nullptr && kind->className != nullptr && ClassMakesRenderNodes(HashName(kind->className));
}

void BindPropData(TextNode* node)
{
    const PropRecord prop = node->prop;
    node->record.behaviourData = [prop](DesignerDataWriter& data) { WritePropData(data, prop); };
}

std::string ReadPropStatement(std::istringstream& words, TextNode* node)
{
    std::string mesh;
    if (!(words >> mesh) || mesh[0] == '#')
        return "a prop needs a mesh name";
    node->record.kind = "prop";
    node->isProp = true;
    node->prop = PropRecord{};
    node->prop.meshes = {{mesh, 0.0f}};
    // A text world's models are records of its reference package or of another content
    // package (the characters'), never of a sector package of its own: the model is bound from
    // whichever loaded package holds it.
    node->prop.modelMode = kPropModelFromAnyPackage;
    BindPropData(node);
    return {};
}

// "animated NODE SLOTS": the prop's model becomes one that plays animations, queued in that
// many slots; a static model (no slots) never plays one.
constexpr int32_t kAnimatedPropKind = 0;  // the animation-tree model
constexpr int32_t kMostPropAnimationSlots = 16;

std::string ReadAnimatedStatement(const std::vector<std::string>& words, TextNode* node)
{
    if (!node->isProp)
        return "the node \"" + words[1] + "\" is no prop";
    if (words.size() > 3)
        return "more than the statement takes: \"" + words[3] + "\"";
    long long slots = 0;
    if (!WholeNumber(words[2], &slots) || slots < 1 || slots > kMostPropAnimationSlots)
        return "the slots must be a whole number from 1 to " + std::to_string(kMostPropAnimationSlots);
    node->prop.modelKind = kAnimatedPropKind;
    node->prop.slots = int32_t(slots);
    BindPropData(node);
    return {};
}

// "FOV NEAR FAR": a camera's lens (the horizontal field of view in radians, the clip planes),
// kept inside what the camera can draw with: a field of view that is not between 0 and pi, or
// clip planes that are not 0 < near < far, would make a projection of nothing.
std::string ReadCameraStatement(std::istringstream& words, NodeRecord* node)
{
    constexpr float kMaxFieldOfView = 3.14159265f;
    float lens[3] = {};
    if (!(words >> lens[0] >> lens[1] >> lens[2]))
        return "a camera needs a field of view, a near and a far clip distance";
    if (!(lens[0] > 0.0f && lens[0] < kMaxFieldOfView))
        return "a camera's field of view is above 0 and below pi radians";
    if (!(lens[1] > 0.0f && lens[1] < lens[2]))
        return "a camera's clip distances are 0 < near < far";
    node->kind = "camera";
    node->allocationFlag = 1;  // a camera node carries render information
    node->behaviourData = [fov = lens[0], nearClip = lens[1], farClip = lens[2]](DesignerDataWriter& data) {
        data.Float(fov).Float(nearClip).Float(farClip).Int(0);  // lens flags: none
    };
    return {};
}

// "KIND R G B PARAMETERS...": a dynamic light of the kind, its colour and its kind's values.
std::string ReadLightStatement(std::istringstream& words, NodeRecord* node)
{
    std::string kind;
    if (!(words >> kind))
        return "a light needs a kind, a colour and its kind's values";
    StreamLight light;
    size_t count = 0;
    if (kind == "directional")
        light.kind = 1, count = 2;
    else if (kind == "point")
        light.kind = 2, count = 1;
    else if (kind == "spot")
        light.kind = 3, count = 3;
    else
        return "a light's kind is directional, point or spot, not \"" + kind + "\"";
    int32_t rgb[3] = {};
    if (!(words >> rgb[0] >> rgb[1] >> rgb[2]))
        return "a light needs a colour of three whole numbers";
    for (int i = 0; i < 3; ++i) {
        if (rgb[i] < 0 || rgb[i] > 255)
            return "a light's colour values are 0 to 255";
        light.rgb[i] = uint8_t(rgb[i]);
    }
    light.parameters.assign(count, 0.0f);
    for (float& value : light.parameters)
        if (!(words >> value) || !std::isfinite(value))
            return "a " + kind + " light needs " + std::to_string(count) + " finite values";
    // A point or spot light's reach is over its attenuation: none at 0 or below.
    if (light.kind != 1 && !(light.parameters[0] > 0.0f))
        return "a " + kind + " light's attenuation is above 0";
    node->kind = "dynamic_light";
    node->className = "CQBehaviourLight";
    uint32_t factoryFlags = 0;
    if (LookUpBehaviourClass(HashName(node->className.c_str()), &factoryFlags) && factoryFlags != 0)
        node->allocationFlag |= 1;
    node->behaviourData = [light](DesignerDataWriter& data) { WriteLightStream(data, light, false); };
    return {};
}

// "SHAPE VALUES...": the shape's values in the order the shape reads them.
std::string ReadTriggerStatement(std::istringstream& words, NodeRecord* node)
{
    std::string shape;
    if (!(words >> shape))
        return "a trigger needs a shape";
    TriggerRecord trigger;
    bool read = false;
    if (shape == "sphere")
        read = bool(words >> trigger.radius);
    else if (shape == "box")
        read = bool(words >> trigger.boxMin[0] >> trigger.boxMin[1] >> trigger.boxMin[2] >> trigger.boxMax[0] >>
                    trigger.boxMax[1] >> trigger.boxMax[2]);
    else if (shape == "plane")
        read = bool(words >> trigger.width >> trigger.height >> trigger.axis);
    else if (shape == "beam")
        read = bool(words >> trigger.end[0] >> trigger.end[1] >> trigger.end[2] >> trigger.radius);
    else
        return "unknown trigger shape \"" + shape + "\"";
    if (!read)
        return "a " + shape + " trigger needs its values";
    node->kind = "trigger_" + shape;
    const std::string kind = node->kind;
    node->behaviourData = [kind, trigger](DesignerDataWriter& data) { WriteTriggerData(data, kind, trigger); };
    return {};
}

// A simulation node whose bodies the game moves itself: no gravity of its own (the game's
// movement settings give the pull), one fixed step a frame.
void MakeSimulationNode(NodeRecord* node)
{
    SimulationDataRecord data;
    data.gravity[0] = data.gravity[1] = data.gravity[2] = 0.0f;
    data.adaptive = 0;
    data.type = 1;
    node->kind = "simulation";
    node->behaviourData = [data](DesignerDataWriter& out) { WriteSimulationData(out, data); };
}

// "body NODE SHAPE": the node's simulation object, a fresh description of the shape's class.
std::string ReadBodyStatement(const std::vector<std::string>& words, NodeRecord* node)
{
    if (words.size() > 3)
        return "more than the statement takes: \"" + words[3] + "\"";
    const char* className = words[2] == "sphere" ? "SimBodySphere" : words[2] == "box" ? "SimBodyBox" : nullptr;
    if (className == nullptr)
        return "unknown body shape \"" + words[2] + "\" (sphere or box)";
    if (node->simulationKind != 0)
        return "the node \"" + words[1] + "\" has a body already";
    node->simulationKind = 1;
    node->simulationData = [className](DesignerDataWriter& w) { w.EntityInstance(className, kModeNew, 0, 0, 0).Int(0); };
    return {};
}

// States that run in turn: each ends in the next, the last in none.
StateMachineRecord MachineOfStates(const std::vector<std::string>& states)
{
    StateMachineRecord machine;
    for (size_t i = 0; i < states.size(); ++i) {
        StateMachineElementRecord state;
        state.id = states[i];
        state.target = i + 1 < states.size() ? states[i + 1] : std::string();
        machine.elements.push_back(state);
    }
    return machine;
}

NodeRecord Assemble(const std::vector<TextNode>& nodes, int index)
{
    NodeRecord record = nodes[size_t(index)].record;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].parent == index)
            record.children.push_back(Assemble(nodes, int(i)));
    return record;
}

// The earlier node of the sector with the name; null for none.
TextNode* FindTextNode(std::vector<TextSector>& sectors, const std::string& name)
{
    if (sectors.empty())
        return nullptr;
    for (TextNode& known : sectors.back().nodes)
        if (known.record.name == name)
            return &known;
    return nullptr;
}

// "PAD" after a controller's parent and name: 0 to 3, or "every" for a controller per pad.
std::string ReadControllerNodeStatement(std::istringstream& words, TextNode* node)
{
    std::string pad;
    if (!(words >> pad))
        return "a controller needs a parent, a name and a pad";
    long long value = 0;
    if (pad == "every") {
        node->controller.everyPad = true;
        node->controller.pad = kEveryPadDevice;
    } else if (!WholeNumber(pad, &value) || value < 0 || value >= kControllerPads) {
        return "a controller's pad is 0 to " + std::to_string(kControllerPads - 1) + " or every, not \"" + pad + "\"";
    } else {
        node->controller.pad = int32_t(value);
    }
    node->controller.isController = true;
    node->record.kind = "controller";
    node->record.className = "CQBehaviourController";
    return {};
}

// An input code of a binding row: 1 to the last code the input layer reads (0 too where it
// stands for no negative side).
std::string ReadInputCode(const std::string& word, bool noneAllowed, int32_t* out)
{
    long long value = 0;
    const long long lowest = noneAllowed ? 0 : 1;
    if (!WholeNumber(word, &value) || value < lowest || value >= kInputCodes)
        return "an input code is " + std::to_string(lowest) + " to " + std::to_string(kInputCodes - 1) + ", not \"" +
               word + "\"";
    *out = int32_t(value);
    return {};
}

// "channel NODE NAME [repeat DELAY INTERVAL]", "bind NODE CHANNEL CODE [NEGATIVE]" and
// "tablerow NODE CLASS [FIELD VALUE...]".
std::string ReadControllerOrTableStatement(const std::string& line, std::vector<TextSector>& sectors)
{
    const std::vector<std::string> words = LineWords(line);
    const std::string& statement = words[0];
    if (words.size() < 3)
        return statement == "channel" ? "a channel needs a controller node and a name"
               : statement == "bind"  ? "a bind needs a controller node, a channel and an input code"
               : statement == "list"  ? "a list needs a node, an action-list field and a feature"
                                      : "a tablerow needs a datatable node and a designer class";
    TextNode* node = FindTextNode(sectors, words[1]);
    if (node == nullptr)
        return "no earlier node \"" + words[1] + "\" in this sector";
    if (statement == "list") {
        if (!node->hasRecord)
            return "the node \"" + words[1] + "\" has no record yet";
        TextField field;
        if (std::string problem = FindRecordField(node->designer.className, words[2], &field); !problem.empty())
            return problem;
        if (field.typeIndex != kPropActionList)
            return "field " + field.name + " (" + TypeName(field.typeIndex) + ") is not an action list";
        if (words.size() < 4)
            return "a list needs a node, an action-list field and a feature";
        // The step reads as an action statement of the node.
        std::vector<std::string> step(words);
        step.erase(step.begin() + 2);
        StoredActionRecord action;
        if (std::string problem = ReadActionStatement(step, &action); !problem.empty())
            return problem;
        auto known = std::find_if(node->designer.fields.begin(), node->designer.fields.end(),
                                  [&](const TextField& f) { return f.key == field.key; });
        if (known == node->designer.fields.end()) {
            node->designer.fields.push_back(field);
            known = node->designer.fields.end() - 1;
        }
        known->actions.push_back(action);
        return {};
    }
    if (statement == "tablerow") {
        if (!node->isTable)
            return "the node \"" + words[1] + "\" is no datatable";
        TextRecord row;
        row.className = words[2];
        if (!ClassRegistered(row.className))
            return "no designer class \"" + row.className + "\" is registered";
        if (std::string problem = ReadRecordFields(words, 3, &row); !problem.empty())
            return problem;
        node->tableRows.push_back(row);
        return {};
    }
    if (!node->controller.isController)
        return "the node \"" + words[1] + "\" is no controller";
    std::vector<TextChannel>& channels = node->controller.channels;
    const std::string& name = words[2];
    auto named = std::find_if(channels.begin(), channels.end(), [&](const TextChannel& c) { return c.name == name; });
    if (statement == "channel") {
        if (name.size() >= size_t(kChannelNameRoom))
            return "a channel's name holds at most " + std::to_string(kChannelNameRoom - 1) + " characters";
        if (named != channels.end())
            return "the controller \"" + words[1] + "\" has a channel \"" + name + "\" already";
        TextChannel channel;
        channel.name = name;
        if (words.size() > 3) {
            if (words[3] != "repeat" || words.size() < 6)
                return "a channel's only setting is repeat DELAY INTERVAL";
            if (!Number(words[4], &channel.repeatDelay) || !Number(words[5], &channel.repeatInterval))
                return "a repeat wants two numbers of seconds";
            for (float seconds : {channel.repeatDelay, channel.repeatInterval})
                if (!(seconds >= 0.0f && seconds <= kLongestRepeatSeconds))
                    return "a repeat's times are 0 to " + std::to_string(int(kLongestRepeatSeconds)) + " seconds";
            channel.repeat = true;
            if (words.size() > 6)
                return "more than the statement takes: \"" + words[6] + "\"";
        }
        channels.push_back(channel);
        return {};
    }
    if (named == channels.end())
        return "the controller \"" + words[1] + "\" has no channel \"" + name + "\"";
    if (words.size() < 4)
        return "a bind needs a controller node, a channel and an input code";
    int32_t code = 0;
    int32_t negative = 0;
    if (std::string problem = ReadInputCode(words[3], false, &code); !problem.empty())
        return problem;
    if (words.size() > 4)
        if (std::string problem = ReadInputCode(words[4], true, &negative); !problem.empty())
            return problem;
    if (words.size() > 5)
        return "more than the statement takes: \"" + words[5] + "\"";
    named->rows.push_back({code, negative});
    return {};
}

// A controller behaviour's data as the behaviour reads it: the pad, whether it keeps a
// controller per pad, the channels with their binding rows, then the sticks (none).
void WriteControllerData(DesignerDataWriter& data, const TextController& controller)
{
    data.Int(controller.pad).Int(controller.everyPad ? 1 : 0).Int(int32_t(controller.channels.size()));
    for (const TextChannel& channel : controller.channels) {
        data.String(channel.name).Int(channel.repeat ? 1 : 0).Float(channel.repeatDelay).Float(channel.repeatInterval);
        data.Int(0);  // the full input scale
        data.Int(int32_t(channel.rows.size()));
        for (const auto& [code, negative] : channel.rows)
            data.Int(code).Int(negative).Int(0).Int(0).Int(0);  // no modifier, neither flag
    }
    for (int stick = 0; stick < kControllerSticks; ++stick)
        data.Int(0).Int(0).Float(0.0f);
}

// "behaviour", "record", "field" and "row": what they say of an earlier node.
std::string ReadNodeDataStatement(const std::string& line, std::vector<TextSector>& sectors)
{
    const std::vector<std::string> words = LineWords(line);
    const std::string& statement = words[0];
    if (statement == "play") {
        if (words.size() != 2)
            return words.size() < 2 ? "play needs a node" : "more than the statement takes: \"" + words[2] + "\"";
        TextNode* node = FindTextNode(sectors, words[1]);
        if (node == nullptr)
            return "no earlier node \"" + words[1] + "\" in this sector";
        node->record.runActions = true;
        return {};
    }
    if (words.size() < 3)
        return statement == "extra"       ? "an extra needs a node, a behaviour class and a designer class"
               : statement == "look"      ? "a look needs an overlay node and its settings"
               : statement == "action"    ? "an action needs a node and a feature"
               : statement == "behaviour" ? "a behaviour needs a node and a class"
               : statement == "body"      ? "a body needs a node and a shape"
               : statement == "animated"  ? "animated needs a prop node and its slots"
               : statement == "record"  ? "a record needs a node and a designer class"
               : statement == "field"   ? "a field needs a node, a field name and its value"
                                        : "a row needs a node, a data-table field and a designer class";
    TextNode* node = FindTextNode(sectors, words[1]);
    if (node == nullptr)
        return "no earlier node \"" + words[1] + "\" in this sector";
    if (statement == "look") {
        if (node->overlay.form == OverlayForm::kNone)
            return "the node \"" + words[1] + "\" is no overlay";
        TextOverlay changed = node->overlay;
        if (std::string problem = ReadLookStatement(words, &changed); !problem.empty())
            return problem;
        node->overlay = changed;
        BindOverlayData(node->overlay, &node->record);
        return {};
    }
    if (statement == "action") {
        StoredActionRecord action;
        if (std::string problem = ReadActionStatement(words, &action); !problem.empty())
            return problem;
        node->record.actions.push_back(action);
        return {};
    }
    if (statement == "extra") {
        if (words.size() < 4)
            return "an extra needs a node, a behaviour class and a designer class";
        TextRecord record;
        record.className = words[3];
        if (!ClassRegistered(record.className))
            return "no designer class \"" + record.className + "\" is registered";
        if (std::string problem = ReadRecordFields(words, 4, &record); !problem.empty())
            return problem;
        node->extras.push_back({words[2], record});
        return {};
    }
    if (statement == "body")
        return ReadBodyStatement(words, &node->record);
    if (statement == "animated")
        return ReadAnimatedStatement(words, node);
    if (statement == "behaviour") {
        if (words.size() > 3)
            return "more than the statement takes: \"" + words[3] + "\"";
        node->record.className = words[2];
        if (ClassMakesRenderNodes(HashName(words[2].c_str())))
            node->record.allocationFlag |= 1;
        return {};
    }
    if (statement == "record") {
        TextRecord record;
        record.className = words[2];
        if (!ClassRegistered(record.className))
            return "no designer class \"" + record.className + "\" is registered";
        if (std::string problem = ReadRecordFields(words, 3, &record); !problem.empty())
            return problem;
        node->designer = record;
        node->hasRecord = true;
        return {};
    }
    if (!node->hasRecord)
        return "the node \"" + words[1] + "\" has no record yet";
    if (statement == "field")
        return ReadRecordFields(words, 2, &node->designer);
    // A row of a data table.
    if (words.size() < 4)
        return "a row needs a node, a data-table field and a designer class";
    TextField table;
    if (std::string problem = FindRecordField(node->designer.className, words[2], &table); !problem.empty())
        return problem;
    if (table.typeIndex != kPropDataTable)
        return "field " + table.name + " (" + TypeName(table.typeIndex) + ") is not a data table";
    TextRecord row;
    row.className = words[3];
    if (!ClassRegistered(row.className))
        return "no designer class \"" + row.className + "\" is registered";
    if (std::string problem = ReadRecordFields(words, 4, &row); !problem.empty())
        return problem;
    auto known = std::find_if(node->designer.fields.begin(), node->designer.fields.end(),
                              [&](const TextField& f) { return f.key == table.key; });
    if (known == node->designer.fields.end()) {
        node->designer.fields.push_back(table);
        known = node->designer.fields.end() - 1;
    }
    known->rows.push_back(row);
    return {};
}

// A fuzzy name given by name or by its place in the table; -1 when it is neither.
int32_t FuzzyNameIndex(const std::string& word, const char* (*name)(int32_t))
{
    for (int32_t i = 0; name(i) != nullptr; ++i)
        if (word == name(i))
            return i;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(word.c_str(), &end, 10);
    if (!word.empty() && *end == '\0' && errno == 0 && value >= 0 && value <= INT32_MAX && name(int32_t(value)) != nullptr)
        return int32_t(value);
    return -1;
}

// "rule NODE INPUT SET [INPUT SET [INPUT SET]] OUTPUT SET": a row of the node's rules table.
std::string ReadRuleStatement(const std::vector<std::string>& words, std::vector<TextSector>& sectors)
{
    if (words.size() < 2)
        return "a rule needs a node, its inputs and its output";
    TextNode* node = FindTextNode(sectors, words[1]);
    if (node == nullptr)
        return "no earlier node \"" + words[1] + "\" in this sector";
    if (!node->hasRecord)
        return "the node \"" + words[1] + "\" has no record yet";
    const std::string& tableClass = node->designer.className;
    int inputs = 0;
    for (int n = 1; n <= 3; ++n)
        if (tableClass == "FuzzyRulesTable" + std::to_string(n) + "Input")
            inputs = n;
    if (inputs == 0)
        return "the node \"" + words[1] + "\" holds a " + tableClass + ", not a rules table";
    const size_t given = words.size() - 2;
    if (given % 2 != 0 || given / 2 != size_t(inputs) + 1)
        return "a rule of a " + tableClass + " takes " + std::to_string(inputs) +
               " input and set pairs and an output and its set, not " + std::to_string(given) + " words";
    std::vector<std::string> row = {"row", words[1], "m_RulesTables", "FuzzyRule" + std::to_string(inputs) + "Input"};
    for (size_t pair = 0; pair < given / 2; ++pair) {
        const std::string& variable = words[2 + 2 * pair];
        const std::string& set = words[3 + 2 * pair];
        const int32_t variableIndex = FuzzyNameIndex(variable, &FuzzyVariableName);
        if (variableIndex < 0)
            return "\"" + variable + "\" is no fuzzy variable's name";
        const int32_t setIndex = FuzzyNameIndex(set, &FuzzySetName);
        if (setIndex < 0)
            return "\"" + set + "\" is no fuzzy set's name";
        const bool output = pair == given / 2 - 1;
        const std::string at = std::to_string(pair + 1);
        row.push_back(output ? "m_OutputVariable" : "m_Input" + at);
        row.push_back(std::to_string(variableIndex));
        row.push_back(output ? "m_OutputSet" : "m_InputSet" + at);
        row.push_back(std::to_string(setIndex));
    }
    std::string line;
    for (const std::string& word : row)
        line += (line.empty() ? "" : " ") + word;
    return ReadNodeDataStatement(line, sectors);
}

} // namespace

bool WriteWorldFromText(const std::string& text, bool binary, std::vector<uint8_t>* out, std::string* error)
{
    TextWorld world;
    if (!WriteWorldFromText(text, binary, &world, error))
        return false;
    if (!world.records.empty()) {
        if (error != nullptr)
            *error = "the text's designer records need its reference package: write it as a TextWorld";
        return false;
    }
    *out = world.world;
    return true;
}

void AddTextWorldReferences(const TextWorld& world, PackageWriter* package)
{
    for (const auto& [name, bytes] : world.records)
        package->Add(name, "REFD", bytes);
}

std::vector<uint8_t> TextWorldReferencePackage(const TextWorld& world)
{
    PackageWriter package;
    AddTextWorldReferences(world, &package);
    return package.Build();
}

bool WriteWorldFromText(const std::string& text, bool binary, TextWorld* out, std::string* error)
{
    char stem[32];
    std::snprintf(stem, sizeof stem, "text record %08x.", unsigned(HashName(text.c_str())));
    g_recordNameStem = stem;
    WorldSectionRecord section;
    std::vector<TextSector> sectors;
    std::vector<WorldObjectRecord> objects;
    std::vector<NodeReferenceOwner> references;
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
        } else if (statement == "node" || statement == "overlay" || statement == "prop" || statement == "trigger" ||
                   statement == "sound" || statement == "stream" || statement == "effect" ||
                   statement == "controller" || statement == "datatable" || statement == "simulation" ||
                   statement == "camera" || statement == "group" || statement == "light") {
            TextNode node;
            std::string parent;
            if (statement == "node" && line.find('"') != std::string::npos) {
                // A quoted name may hold blanks: the words are read again with the quotes.
                std::string joined;
                for (const std::string& word : LineWords(line)) {
                    std::string kept = word;
                    std::replace(kept.begin(), kept.end(), ' ', '\x01');
                    joined += (joined.empty() ? "" : " ") + kept;
                }
                words.str(joined);
                words.clear();
                words >> statement;
            }
            if (sectors.empty())
                problem = "a node before any sector";
            else if (statement == "node" && !(words >> parent >> node.record.kind >> node.record.name))
                problem = "a node needs a parent, a kind and a name";
            else if (statement == "controller" && !(words >> parent >> node.record.name))
                problem = "a controller needs a parent, a name and a pad";
            else if (statement == "datatable" && !(words >> parent >> node.record.name))
                problem = "a datatable needs a parent and a name";
            else if (statement == "overlay" && !(words >> parent >> node.record.kind >> node.record.name))
                problem = "an overlay needs a parent, a kind and a name";
            else if (statement != "node" && statement != "overlay" && statement != "controller" &&
                     statement != "datatable" && !(words >> parent >> node.record.name))
                problem = "a " + statement + " needs a parent and a name";
            std::replace(node.record.name.begin(), node.record.name.end(), '\x01', ' ');
            std::replace(parent.begin(), parent.end(), '\x01', ' ');
            if (problem.empty() && statement == "controller")
                problem = ReadControllerNodeStatement(words, &node);
            if (problem.empty() && statement == "datatable") {
                node.record.kind = "datatable";
                node.record.className = "CQBehaviourDataTable";
                node.isTable = true;
            }
            if (problem.empty() && statement == "overlay")
                problem = ReadOverlayStatement(words, &node.record, &node.overlay);
            if (problem.empty() && statement == "prop")
                problem = ReadPropStatement(words, &node);
            if (problem.empty() && statement == "simulation")
                MakeSimulationNode(&node.record);
            if (problem.empty() && statement == "camera")
                problem = ReadCameraStatement(words, &node.record);
            if (problem.empty() && statement == "light")
                problem = ReadLightStatement(words, &node.record);
            if (problem.empty() && statement == "group") {
                node.record.kind = "group";
                node.record.className = "CQBehaviourGroup";
                node.record.transformKind = 1;
                node.isGroup = true;
                for (std::string member; words >> member && member[0] != '#';)
                    node.groupMembers.push_back(member);
                if (node.groupMembers.empty())
                    problem = "a group needs at least one member";
            }
            if (problem.empty() && statement == "trigger")
                problem = ReadTriggerStatement(words, &node.record);
            if (problem.empty() && (statement == "sound" || statement == "stream" || statement == "effect"))
                problem = ReadEmitterStatement(statement, words, &node.record);
            if (problem.empty()) {
                std::string rest;
                std::getline(words, rest);
                std::istringstream place(rest);
                std::string first;
                float x = 0.0f;
                if (place >> first && first == kSharedParentTransformWord) {
                    if (parent == "-")
                        problem = "a top-level node has no parent whose transform it could share";
                    else if (node.record.kind == "dummy")
                        problem = "a dummy node has no transform to share";
                    node.record.transformKind = kTransformOfParent;
                } else if (std::istringstream numbers(rest); numbers >> x) {
                    node.record.transformKind = 1;
                    node.record.position[0] = x;
                    if (!(numbers >> node.record.position[1] >> node.record.position[2]))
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
            node.line = number;
            if (problem.empty() && NodeMadeWithRenderInfo(node.record))
                node.record.allocationFlag |= 1;
            if (problem.empty())
                sectors.back().nodes.push_back(node);
        } else if (statement == "machine") {
            std::string owner;
            std::vector<std::string> states;
            for (std::string state; words >> state && state[0] != '#';)
                states.push_back(state);
            if (sectors.empty() || states.empty()) {
                problem = "a machine needs an earlier node and at least one state";
            } else {
                owner = states.front();
                states.erase(states.begin());
                TextNode* found = nullptr;
                for (TextNode& known : sectors.back().nodes)
                    if (known.record.name == owner)
                        found = &known;
                if (found == nullptr)
                    problem = "no earlier node \"" + owner + "\" in this sector";
                else if (states.empty())
                    problem = "a machine needs at least one state";
                else
                    found->record.machine = MachineOfStates(states);
            }
        } else if (statement == "reference") {
            std::string owner;
            std::string target;
            std::string room;
            NodeReferenceRecord record;
            if (!(words >> owner >> target >> record.lowFlags >> room >> record.position[0] >> record.position[1] >>
                  record.position[2])) {
                problem = "a reference needs an owner, a target, group bits, a room and a position";
            } else {
                record.target = HashName(target.c_str());
                record.referenceHash = HashName(room.c_str());
                const uint32_t ownerHash = HashName(owner.c_str());
                auto it = std::find_if(references.begin(), references.end(),
                                       [ownerHash](const NodeReferenceOwner& o) { return o.ownerHash == ownerHash; });
                if (it == references.end()) {
                    references.push_back(NodeReferenceOwner{ownerHash, {}});
                    it = references.end() - 1;
                }
                it->records.push_back(record);
            }
        } else if (statement == "channel" || statement == "bind" || statement == "tablerow" || statement == "list") {
            problem = ReadControllerOrTableStatement(line, sectors);
            words.str(std::string());  // read whole by the statement
        } else if (statement == "rule") {
            problem = ReadRuleStatement(LineWords(line), sectors);
            words.str(std::string());  // read whole by the statement
        } else if (statement == "behaviour" || statement == "record" || statement == "field" || statement == "row" ||
                   statement == "action" || statement == "play" || statement == "look" || statement == "extra" ||
                   statement == "body" || statement == "animated") {
            problem = ReadNodeDataStatement(line, sectors);
            words.str(std::string());  // read whole by the statement
        } else if (statement == "sectorrecord") {
            const std::vector<std::string> all = LineWords(line);
            words.str(std::string());  // read whole here
            if (sectors.empty()) {
                problem = "sectorrecord before any sector";
            } else if (all.size() < 2) {
                problem = "a sectorrecord needs a designer class";
            } else {
                TextRecord record;
                record.className = all[1];
                if (!ClassRegistered(record.className))
                    problem = "no designer class \"" + record.className + "\" is registered";
                else
                    problem = ReadRecordFields(all, 2, &record);
                if (problem.empty()) {
                    sectors.back().designer = record;
                    sectors.back().hasRecord = true;
                }
            }
        } else if (statement == "active") {
            if (sectors.empty()) {
                problem = "active before any sector";
            } else {
                sectors.back().record.intFlags[0] = 1;  // 0x10: in the active-sector set
                sectors.back().record.intFlags[1] = 1;  // 0x20: active, drawn
            }
        } else if (statement == "attachments") {
            // Room for nodes attached to others as the world runs (a marker following its
            // player): without it every attach is refused.
            std::string word;
            char* end = nullptr;
            const long count = (words >> word) ? std::strtol(word.c_str(), &end, 10) : 0;
            if (word.empty() || *end != '\0' || count < 1 || count > INT16_MAX)
                problem = "attachments takes a count of 1 to 32767";
            else
                section.attachmentCount = int16_t(count);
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
    // A group's members may come after it, so they are looked for once the text is read.
    for (const TextSector& sector : sectors)
        for (const TextNode& node : sector.nodes)
            for (const std::string& member : node.groupMembers) {
                const bool found = member != node.record.name &&
                                   std::any_of(sector.nodes.begin(), sector.nodes.end(),
                                               [&](const TextNode& n) { return n.record.name == member; });
                if (!found) {
                    if (error != nullptr)
                        *error = "line " + std::to_string(node.line) + ": the group \"" + node.record.name +
                                 "\" lists \"" + member + "\", " +
                                 (member == node.record.name ? "itself" : "no node of its sector");
                    return false;
                }
            }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> records;
    for (TextSector& sector : sectors) {
        if (sector.hasRecord) {
            CollectRecords(&sector.designer, &records);
            sector.record.instance = [designer = sector.designer](DesignerDataWriter& data) {
                WriteTextRecord(data, designer, 0);
            };
        }
        for (TextNode& node : sector.nodes) {
            if (node.controller.isController)
                node.record.behaviourData = [controller = node.controller](DesignerDataWriter& data) {
                    WriteControllerData(data, controller);
                };
            if (node.isGroup)
                node.record.behaviourData = [members = node.groupMembers](DesignerDataWriter& data) {
                    data.Int(int32_t(members.size())).Int(int32_t(members.size()));
                    for (const std::string& member : members)
                        data.Hash(HashName(member.c_str()));
                };
            if (node.isTable) {
                for (TextRecord& row : node.tableRows)
                    CollectRecords(&row, &records);
                node.record.behaviourData = [rows = node.tableRows](DesignerDataWriter& data) {
                    data.Int(int32_t(rows.size()));
                    for (const TextRecord& row : rows)
                        WriteTextRecord(data, row, 0);
                };
            }
            for (auto& [behaviourClass, record] : node.extras) {
                CollectRecords(&record, &records);
                node.record.extraBehaviours.push_back(
                    [record = record, creationClass = HashName(behaviourClass.c_str())](DesignerDataWriter& data) {
                        WriteTextRecord(data, record, creationClass);
                        data.String("refpoint").String("");  // a reference point's kind reads no data
                    });
            }
            if (!node.hasRecord)
                continue;
            CollectRecords(&node.designer, &records);
            const uint32_t creationClass =
                node.record.className.empty() ? 0 : HashName(node.record.className.c_str());
            node.record.instance = [designer = node.designer, creationClass](DesignerDataWriter& data) {
                WriteTextRecord(data, designer, creationClass);
            };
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
    if (!references.empty())
        writer.NodeReferences(references);
    writer.End();
    out->world = writer.Bytes();
    out->records = std::move(records);
    return true;
}

void WriteMeshOverlayData(DesignerDataWriter& w, const OverlayRecord& o, const MeshOverlayRecord& m)
{
    WriteOverlayData(w, o);
    w.Int(m.hasModel ? 1 : 0);
    if (m.hasModel) {
        w.Int(m.animationKind);
        if (m.animationKind != 0)
            w.Int(m.animGraph).Hash(m.defaultAnimation);
        w.Int(int32_t(m.names.size())).Int(m.packageSelector);
        for (const auto& [name, value] : m.names)
            w.String(name).Float(value);
    }
    w.Float(m.fieldOfView).Float(m.cameraDistance).Float(m.elevation).Int(m.lighting);
    if (m.lighting != 0)
        w.Int(m.lightCapacity).Hash(m.lightSelector);
    w.Int(m.cameraMode).Float(m.position[0]).Float(m.position[1]).Float(m.position[2]);
}

} // namespace test_support
