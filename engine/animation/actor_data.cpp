#include "engine/animation/actor_data.h"

#include <climits>
#include <cstring>
#include <vector>

#include "engine/animation/package_user_data.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

namespace {

int DefaultFixupMesh(ActorData*, ActorDataNode*)
{
    return 1;
}
void DefaultReleaseMesh(ActorData*, ActorDataNode*) {}
int DefaultFixupSoftSkin(ActorData*)
{
    return 1;
}
void DefaultReleaseSoftSkin(ActorData*) {}
int DefaultFixupUserProperties(ActorData*, ActorDataNode*)
{
    return 1;
}
void DefaultPrepareMorphTrack(ActorData*, ActorDataNode*) {}
void DefaultApplyMorphKeys(Actor*, int) {}
int DefaultDispatchEvents(Actor*)
{
    return 1;
}

constexpr ActorMeshServices kDefaultServices = {
    DefaultFixupMesh,         DefaultReleaseMesh,       DefaultFixupSoftSkin,  DefaultReleaseSoftSkin,
    DefaultFixupUserProperties, DefaultPrepareMorphTrack, DefaultApplyMorphKeys, DefaultDispatchEvents,
};

ActorMeshServices g_services = kDefaultServices;
ActorKeyFixupHook g_keyFixup = nullptr;
ActorKeyReleaseHook g_keyRelease = nullptr;
ActorKeyFireHook g_keyFire = nullptr;
uint8_t g_eventNodes[kEventNodeTableSize];

constexpr int kMaxNodes = 256;  // the node count is one byte
constexpr size_t kCopyAlignment = 16;

size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

bool IsMeshKind(uint8_t kind)
{
    return kind == kNodeKindMesh || kind == kNodeKindBatchSet || kind == kNodeKindMeshBatchSet;
}

// Everything the fix-up resolves, checked against the block before anything is made.
struct BlockCheck {
    const uint8_t* b = nullptr;
    uint32_t size = 0;
    uint32_t nameHash = 0;
    const char* fault = nullptr;
    // Ring walk order: block offsets of the nodes, parents before children.
    std::vector<uint32_t> order;
    size_t keyCount = 0;
    size_t channelSlots = 0;
    size_t floatGroupSlots = 0;

    bool Inside(uint64_t offset, uint64_t length) const
    {
        return offset <= size && length <= size - offset;
    }
    bool Fail(const char* why)
    {
        if (fault == nullptr)
            fault = why;
        return false;
    }
    uint32_t U32(size_t at) const { return bkReadU32(b, at); }
    uint16_t U16(size_t at) const { return bkReadU16(b, at); }
    // An offset that Part of the mesh step reads: none, or somewhere inside the block.
    bool OptionalOffset(uint32_t offset) const { return offset == 0 || offset < size; }

    // Key times of a track: strictly increasing, or with one repeat allowed in stepped data.
    bool Times(uint32_t at, uint32_t count, size_t stride, bool stepped)
    {
        for (uint32_t i = 1; i < count; ++i) {
            const uint16_t previous = U16(at + (i - 1) * stride);
            const uint16_t current = U16(at + i * stride);
            if (current > previous)
                continue;
            if (!stepped || current != previous)
                return Fail("key times do not increase");
            if (i >= 2 && U16(at + (i - 2) * stride) == current)
                return Fail("a key time repeats more than once");
        }
        return true;
    }

    bool Track(uint32_t block, uint32_t count, size_t valueBytes, bool stepped)
    {
        if (count == 0)
            return true;
        if (block == 0 || !Inside(block, uint64_t(count) * (2 + valueBytes)))
            return Fail("a key block lies outside the block");
        return Times(block, count, 2, stepped);
    }

    bool seen[kMaxNodes] = {};

    // Depth first: a node, its child ring, then its next sibling; the order actors copy.
    bool Ring(uint32_t start, int depth)
    {
        if (depth > kMaxNodes)
            return Fail("the node tree is too deep");
        const uint32_t nodeCount = b[kActrNodeCount];
        uint32_t at = start;
        do {
            if (!Inside(at, kNodeRecordSize))
                return Fail("a node lies outside the block");
            const uint32_t index = U32(at + kNodeIndex);
            if (index >= nodeCount)
                return Fail("a node index is not below the node count");
            if (seen[index])
                return Fail("a node is reached twice");
            seen[index] = true;
            order.push_back(at);
            if (!NodeFields(at))
                return false;
            if (U32(at + kNodeFirstChild) != 0 && !Ring(U32(at + kNodeFirstChild), depth + 1))
                return false;
            at = U32(at + kNodeNextSibling);
        } while (at != 0 && at != start);
        return true;
    }

    bool Nodes()
    {
        const uint32_t nodeCount = b[kActrNodeCount];
        const uint32_t root = U32(kActrRootNode);
        if (root == 0)
            return nodeCount == 0 ? true : Fail("nodes are counted but there is no root");
        if (!Ring(root, 0))
            return false;
        if (order.size() != nodeCount)
            return Fail("the node tree does not hold every node index");
        for (uint32_t node : order)
            if (!IsNode(U32(node + kNodePrevSibling)) || !IsNode(U32(node + kNodeParent)))
                return Fail("a sibling or parent link is not a node of the tree");
        return true;
    }

    // None, or one of the nodes the walk reached.
    bool IsNode(uint32_t offset) const
    {
        if (offset == 0)
            return true;
        for (uint32_t node : order)
            if (node == offset)
                return true;
        return false;
    }

    bool NodeFields(uint32_t at)
    {
        const uint8_t kind = b[at + kNodeKind];
        const int32_t keys = int32_t(U32(at + kNodeEventCount));
        if (keys < 0)
            return Fail("a negative event key count");
        if (keys > 0) {
            const uint32_t keyAt = U32(at + kNodeEventKeys);
            if (keyAt == 0 || !Inside(keyAt, uint64_t(keys) * kEventKeySize))
                return Fail("event keys lie outside the block");
            const uint32_t strings = U32(kActrStringArea);
            for (int32_t k = 0; k < keys; ++k) {
                const uint32_t key = keyAt + uint32_t(k) * kEventKeySize;
                const uint64_t text = uint64_t(strings) + U32(key + kEventKeyText);
                if (text >= size)
                    return Fail("an event key's text lies outside the block");
                if (b[key + kEventKeyKind] == kEventKeyNamed &&
                    std::memchr(b + text, 0, size - size_t(text)) == nullptr)
                    return Fail("an event key's name does not end inside the block");
            }
            keyCount += size_t(keys);
        }
        const uint32_t morph = U32(at + kNodeMorphTrack);
        if (morph != 0) {
            if (!Inside(morph, kMorphTrackSize))
                return Fail("a morph key track lies outside the block");
            const uint32_t count = U16(morph + kMorphKeyCount);
            const uint32_t keysAt = U32(morph + kMorphKeyBlock);
            if (count > 0 && (keysAt == 0 || !Inside(keysAt, uint64_t(count) * kMorphKeySize)))
                return Fail("morph keys lie outside the block");
            if (!Times(keysAt, count, kMorphKeySize, true))
                return false;
        }
        const uint32_t floatHeaders = U32(at + kNodeFloatHeaders);
        if (floatHeaders != 0 && !Inside(floatHeaders, 4))
            return Fail("a float track header link lies outside the block");
        if (kind == kNodeKindBone) {
            const int32_t palette = int32_t(U32(at + kNodePaletteIndex));
            if (b[kActrPaletteCount] != 0 && (palette < 0 || palette >= b[kActrPaletteCount]))
                return Fail("a palette index is not below the palette count");
        }
        const size_t blocks = IsMeshKind(kind) ? kNodeMeshBlocks : kind == kNodeKindFourBlocks ? kNodeFourBlocks : 0;
        for (size_t i = 0; blocks != 0 && i < 4; ++i)
            if (!OptionalOffset(U32(at + blocks + 4 * i)))
                return Fail("a mesh block lies outside the block");
        if (!OptionalOffset(U32(at + kNodeUserProperties)) || !OptionalOffset(U32(at + kNodeMeshWord)))
            return Fail("a node's property set lies outside the block");
        return true;
    }

    bool Anim(uint32_t at, uint32_t index, uint32_t animCount)
    {
        if (!Inside(at, kAnimRecordSize))
            return Fail("an animation lies outside the block");
        if (int32_t(U32(at + kAnimKeyStep)) <= 0)
            return Fail("an animation's key step is not above 0");
        // Loops wrap modulo the span plus one: it must be neither negative nor overflow.
        const int64_t span = int64_t(int32_t(U32(at + kAnimLastFrame))) - int32_t(U32(at + kAnimFirstFrame));
        if (span < 0 || span >= INT32_MAX)
            return Fail("an animation ends before it starts");
        const uint32_t groupIndex = b[at + kAnimGroupIndex];
        const uint32_t groupCount = b[at + kAnimGroupCount];
        if (groupCount == 0 || groupIndex >= groupCount || groupIndex > index ||
            index - groupIndex + groupCount > animCount)
            return Fail("a variant group lies outside the animation table");
        const bool stepped = (U16(at + kAnimFlags) & kAnimStepped) != 0;
        const uint32_t channels = U32(at + kAnimChannelCount);
        if (channels > 0) {
            const uint32_t table = U32(at + kAnimChannelTable);
            if (table == 0 || !Inside(table, uint64_t(channels) * 4))
                return Fail("a channel table lies outside the block");
            for (uint32_t c = 0; c < channels; ++c) {
                const uint32_t channel = U32(table + 4 * c);
                if (channel == 0)
                    continue;
                if (!Inside(channel, kAnimChannelSize))
                    return Fail("a channel lies outside the block");
                if (!Track(U32(channel + kChannelPositionKeys), U16(channel + kChannelPositionCount), 6, stepped) ||
                    !Track(U32(channel + kChannelScaleKeys), U16(channel + kChannelScaleCount), 6, stepped) ||
                    !Track(U32(channel + kChannelOrientKeys), U16(channel + kChannelOrientCount), 8, stepped))
                    return false;
            }
            channelSlots += channels;
        }
        const uint32_t groups = U32(at + kAnimFloatGroupCount);
        if (groups > 0) {
            const uint32_t table = U32(at + kAnimFloatGroupTable);
            if (table == 0 || !Inside(table, uint64_t(groups) * 4))
                return Fail("a float group table lies outside the block");
            for (uint32_t g = 0; g < groups; ++g) {
                const uint32_t group = U32(table + 4 * g);
                if (group == 0)
                    continue;
                if (!Inside(group, kFloatGroupSize))
                    return Fail("a float group lies outside the block");
                const uint32_t tracks = U16(group + 4);
                const uint32_t trackAt = U32(group);
                if (tracks > 0 && (trackAt == 0 || !Inside(trackAt, uint64_t(tracks) * kFloatTrackSize)))
                    return Fail("float tracks lie outside the block");
                for (uint32_t t = 0; t < tracks; ++t) {
                    const uint32_t track = trackAt + t * kFloatTrackSize;
                    const uint32_t keys = U16(track + 4);
                    const uint32_t keyAt = U32(track);
                    if (keys > 0 && (keyAt == 0 || !Inside(keyAt, uint64_t(keys) * kFloatKeySize)))
                        return Fail("float keys lie outside the block");
                    if (!Times(keyAt, keys, kFloatKeySize, stepped))
                        return false;
                }
            }
            floatGroupSlots += groups;
        }
        const uint32_t entries = U32(at + kAnimEntryCount);
        if (entries > 0) {
            const uint32_t table = U32(at + kAnimEntries);
            if (table == 0 || !Inside(table, uint64_t(entries) * 8))
                return Fail("an animation's entry table lies outside the block");
            for (uint32_t e = 0; e < entries; ++e)
                if (!OptionalOffset(U32(table + 8 * e)))
                    return Fail("an animation's entry lies outside the block");
        }
        if (!OptionalOffset(U32(at + kAnimPlaybackWord)))
            return Fail("an animation's playback data lies outside the block");
        return true;
    }

    // Float track headers must cover the tracks of the node's group in every animation.
    bool FloatHeaders(uint32_t node, uint32_t animTable, uint32_t animCount)
    {
        const int32_t group = int32_t(U32(node + kNodeFloatGroup));
        if (group < 0)
            return true;
        const uint32_t link = U32(node + kNodeFloatHeaders);
        for (uint32_t a = 0; a < animCount; ++a) {
            const uint32_t anim = U32(animTable + 4 * a);
            if (uint32_t(group) >= U32(anim + kAnimFloatGroupCount))
                continue;
            const uint32_t groupAt = U32(U32(anim + kAnimFloatGroupTable) + 4 * uint32_t(group));
            if (groupAt == 0)
                continue;
            const uint32_t tracks = U16(groupAt + 4);
            if (tracks == 0)
                continue;
            if (tracks > kNodeFloatValues)
                return Fail("a float group holds more tracks than a node keeps values");
            if (link == 0 || U32(link) == 0 || !Inside(U32(link), uint64_t(tracks) * kFloatHeaderSize))
                return Fail("float track headers lie outside the block");
        }
        return true;
    }

    bool All()
    {
        if (size < kActrHeaderSize)
            return Fail("the block is shorter than its header");
        if (b[kActrVersion] != kActrVersionValue)
            return Fail("the format version is not 1");
        const uint32_t strings = U32(kActrStringArea);
        if (!OptionalOffset(strings))
            return Fail("the string area lies outside the block");
        if (!Nodes())
            return false;
        const uint32_t nodeCount = b[kActrNodeCount];
        const uint32_t base = U32(kActrBaseTable);
        if (base != 0 && !Inside(base, uint64_t(nodeCount) * kActrBaseRecordSize))
            return Fail("the node base table lies outside the block");
        const uint32_t animCount = U32(kActrAnimCount);
        const uint32_t animTable = U32(kActrAnimTable);
        if (animCount > 0 && (animTable == 0 || !Inside(animTable, uint64_t(animCount) * 4)))
            return Fail("the animation table lies outside the block");
        for (uint32_t a = 0; a < animCount; ++a)
            if (!Anim(U32(animTable + 4 * a), a, animCount))
                return false;
        for (uint32_t node : order)
            if (!FloatHeaders(node, animTable, animCount))
                return false;
        if (!OptionalOffset(U32(kActrMeshWordA)))
            return Fail("a mesh table lies outside the block");
        const uint32_t flipBooks = U32(kActrFlipBooks);
        if (flipBooks != 0 && (!Inside(flipBooks, kFlipBookRecords) ||
                               !Inside(uint64_t(flipBooks) + kFlipBookRecords,
                                       uint64_t(U32(flipBooks + kFlipBookCount)) * kFlipBookRecordSize)))
            return Fail("the flip-book table lies outside the block");
        const uint32_t skins = U32(kActrSoftSkinList);
        if ((U32(kActrFlags) & kActorDataSoftSkin) != 0 && skins != 0 &&
            !Inside(skins, uint64_t(b[kActrPartCount]) * 4))
            return Fail("the soft-skin list lies outside the block");
        return true;
    }
};

// Releases the action keys of the first `keyedNodes` nodes (those the key hook has seen), the
// meshes of every node and the soft skin: a mesh or soft skin not made is released as nothing.
void ReleaseNodes(ActorData* data, size_t keyedNodes)
{
    for (int32_t i = 0; i < data->nodeCount; ++i) {
        ActorDataNode& node = data->nodes[i];
        for (int32_t k = 0; size_t(i) < keyedNodes && k < node.keyCount; ++k)
            if (node.keys[k].kind == kEventKeyAction && g_keyRelease != nullptr)
                g_keyRelease(data, &node, node.keys[k].item);
        if (IsMeshKind(node.kind))
            g_services.releaseMesh(data, &node);
    }
    if ((data->flags & kActorDataSoftSkin) != 0 && bkReadU32(data->bytes, kActrSoftSkinList) != 0)
        g_services.releaseSoftSkin(data);
}

} // namespace

ActorMeshServices bSetActorMeshServices(const ActorMeshServices* services)
{
    const ActorMeshServices previous = g_services;
    g_services = services != nullptr ? *services : kDefaultServices;
    return previous;
}

const ActorMeshServices& bGetActorMeshServices()
{
    return g_services;
}

void bSetActorLibraryHooks(ActorKeyFixupHook fixup, ActorKeyReleaseHook release, ActorKeyFireHook fire)
{
    g_keyFixup = fixup;
    g_keyRelease = release;
    g_keyFire = fire;
}

ActorKeyFireHook bGetActorKeyFireHook()
{
    return g_keyFire;
}

const uint8_t* bGetEventNodeTable()
{
    return g_eventNodes;
}

void bClearEventNodeTable()
{
    std::memset(g_eventNodes, 0, sizeof(g_eventNodes));
}

bkResource* bFixupActor(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    if (data == nullptr) {
        bkMessage("bFixupActor: %08x has no data\n", nameHash);
        return nullptr;
    }
    BlockCheck check;
    check.b = static_cast<const uint8_t*>(data);
    check.size = dataSize;
    check.nameHash = nameHash;
    if (!check.All()) {
        bkMessage("bFixupActor: %08x refused: %s\n", nameHash, check.fault);
        return nullptr;
    }
    const uint32_t nodeCount = check.b[kActrNodeCount];
    const uint32_t animCount = check.U32(kActrAnimCount);

    // One record: the data, its nodes, node table, animations, their tables, keys, then the copy.
    size_t at = AlignUp(sizeof(ActorData), alignof(void*));
    const size_t nodesAt = at;
    at = AlignUp(at + nodeCount * sizeof(ActorDataNode), alignof(void*));
    const size_t tableAt = at;
    at += nodeCount * sizeof(ActorDataNode*);
    const size_t animsAt = AlignUp(at, alignof(void*));
    at = animsAt + animCount * sizeof(ActorAnim);
    const size_t channelsAt = at;
    at += check.channelSlots * sizeof(const uint8_t*);
    const size_t groupsAt = at;
    at += check.floatGroupSlots * sizeof(const uint8_t*);
    const size_t keysAt = AlignUp(at, alignof(void*));
    at = keysAt + check.keyCount * sizeof(AnimEventKey);
    const size_t itemsAt = AlignUp(at, alignof(void*));
    at = itemsAt + check.keyCount * sizeof(AnimEventItem);
    const size_t bytesAt = AlignUp(at, kCopyAlignment);
    auto* record = reinterpret_cast<ActorData*>(bkAllocateResource(bytesAt + dataSize));
    if (record == nullptr) {
        bkMessage("bFixupActor: no memory for %08x\n", nameHash);
        return nullptr;
    }
    auto* block = reinterpret_cast<uint8_t*>(record);
    auto* bytes = block + bytesAt;
    std::memcpy(bytes, data, dataSize);
    record->bytes = bytes;
    record->size = dataSize;
    record->nameHash = nameHash;
    record->flags = bkReadU32(bytes, kActrFlags) & ~(kActorDataSolidPrims | kActorDataColourKeyPrims | kActorDataAlphaPrims);
    record->lodCount = bytes[kActrLodCount];
    record->partCount = bytes[kActrPartCount];
    record->paletteCount = bytes[kActrPaletteCount];
    record->nodeCount = int32_t(nodeCount);
    for (int axis = 0; axis < 3; ++axis) {
        record->boundsMin[axis] = bkReadF32(bytes, kActrBounds + 8 * axis);
        record->boundsMax[axis] = bkReadF32(bytes, kActrBounds + 8 * axis + 4);
    }
    record->lodFactor = bkReadF32(bytes, kActrLodFactor);
    record->nodes = reinterpret_cast<ActorDataNode*>(block + nodesAt);
    record->root = nodeCount > 0 ? record->nodes : nullptr;
    record->nodeTable = reinterpret_cast<ActorDataNode**>(block + tableAt);
    record->anims = reinterpret_cast<ActorAnim*>(block + animsAt);
    record->animCount = animCount;
    const uint32_t base = bkReadU32(bytes, kActrBaseTable);
    record->baseTable = base != 0 ? bytes + base : nullptr;
    const uint32_t strings = bkReadU32(bytes, kActrStringArea);
    record->strings = reinterpret_cast<const char*>(bytes + strings);
    const uint32_t flipBooks = bkReadU32(bytes, kActrFlipBooks);
    record->flipBookCount = flipBooks != 0 ? bkReadU32(bytes, flipBooks + kFlipBookCount) : 0;
    record->flipBooks = record->flipBookCount != 0 ? bytes + flipBooks + kFlipBookRecords : nullptr;

    auto resolve = [bytes](uint32_t offset) -> const uint8_t* { return offset != 0 ? bytes + offset : nullptr; };

    // Animations first: the event keys mark those whose range holds them.
    auto** channelSlot = reinterpret_cast<const uint8_t**>(block + channelsAt);
    auto** groupSlot = reinterpret_cast<const uint8_t**>(block + groupsAt);
    const uint32_t animTable = bkReadU32(bytes, kActrAnimTable);
    for (uint32_t a = 0; a < animCount; ++a) {
        ActorAnim& anim = record->anims[a];
        const uint8_t* r = bytes + bkReadU32(bytes, animTable + 4 * a);
        anim.bytes = r;
        anim.data = record;
        anim.index = a;
        anim.nameKey = bkReadU32(r, kAnimNameKey);
        anim.firstFrame = int32_t(bkReadU32(r, kAnimFirstFrame));
        anim.lastFrame = int32_t(bkReadU32(r, kAnimLastFrame));
        anim.keyStep = int32_t(bkReadU32(r, kAnimKeyStep));
        anim.groupKey = bkReadU32(r, kAnimGroupKey);
        anim.groupIndex = r[kAnimGroupIndex];
        anim.groupCount = r[kAnimGroupCount];
        anim.flags = uint16_t(bkReadU16(r, kAnimFlags) & ~kAnimHasEvents);
        anim.channelCount = bkReadU32(r, kAnimChannelCount);
        anim.channels = channelSlot;
        for (uint32_t c = 0; c < anim.channelCount; ++c)
            channelSlot[c] = resolve(bkReadU32(bytes, bkReadU32(r, kAnimChannelTable) + 4 * c));
        channelSlot += anim.channelCount;
        anim.floatGroupCount = bkReadU32(r, kAnimFloatGroupCount);
        anim.floatGroups = groupSlot;
        for (uint32_t g = 0; g < anim.floatGroupCount; ++g)
            groupSlot[g] = resolve(bkReadU32(bytes, bkReadU32(r, kAnimFloatGroupTable) + 4 * g));
        groupSlot += anim.floatGroupCount;
    }

    // Nodes in ring walk order: that is the array order actors copy.
    auto* key = reinterpret_cast<AnimEventKey*>(block + keysAt);
    auto* item = reinterpret_cast<AnimEventItem*>(block + itemsAt);
    for (size_t i = 0; i < check.order.size(); ++i) {
        const uint8_t* r = bytes + check.order[i];
        const uint32_t index = bkReadU32(r, kNodeIndex);
        record->nodeTable[index] = &record->nodes[i];
    }
    auto link = [&](const uint8_t* r, size_t field) -> ActorDataNode* {
        const uint32_t offset = bkReadU32(r, field);
        return offset != 0 ? record->nodeTable[bkReadU32(bytes, offset + kNodeIndex)] : nullptr;
    };
    for (size_t i = 0; i < check.order.size(); ++i) {
        ActorDataNode& node = record->nodes[i];
        const uint8_t* r = bytes + check.order[i];
        node.bytes = r;
        node.data = record;
        node.index = bkReadU32(r, kNodeIndex);
        node.nameKey = bkReadU32(r, kNodeNameKey);
        node.flags = bkReadU32(r, kNodeFlags);
        node.kind = r[kNodeKind];
        node.floatGroup = int32_t(bkReadU32(r, kNodeFloatGroup));
        node.paletteIndex = node.kind == kNodeKindBone && record->paletteCount != 0
                                ? int32_t(bkReadU32(r, kNodePaletteIndex))
                                : -1;
        node.radius = bkReadF32(r, kNodeRadius);
        for (int row = 0; row < 4 && node.kind == kNodeKindBone; ++row)
            for (int col = 0; col < 4; ++col)
                node.bind.m[row][col] = bkReadF32(r, kNodeBindMatrix + size_t(16 * row + 4 * col));
        node.nextSibling = link(r, kNodeNextSibling);
        node.prevSibling = link(r, kNodePrevSibling);
        node.parent = link(r, kNodeParent);
        node.firstChild = link(r, kNodeFirstChild);
        node.morphTrack = resolve(bkReadU32(r, kNodeMorphTrack));
        node.morphKeys = node.morphTrack != nullptr ? resolve(bkReadU32(node.morphTrack, kMorphKeyBlock)) : nullptr;
        const uint32_t headerLink = bkReadU32(r, kNodeFloatHeaders);
        node.floatHeaders = headerLink != 0 ? resolve(bkReadU32(bytes, headerLink)) : nullptr;
        node.baseRecord = record->baseTable != nullptr ? record->baseTable + node.index * kActrBaseRecordSize : nullptr;
        node.runtimeWord = 0;
        node.keyCount = int32_t(bkReadU32(r, kNodeEventCount));
        node.keys = node.keyCount > 0 ? key : nullptr;
        key += node.keyCount;
    }

    const ActorMeshServices& services = g_services;
    bool meshesFine = true;
    size_t keysFixed = 0;
    for (size_t i = 0; i < check.order.size() && meshesFine; ++i) {
        keysFixed = i + 1;
        ActorDataNode& node = record->nodes[i];
        if (node.keyCount > 0 && node.index < uint32_t(kEventNodeTableSize))
            g_eventNodes[node.index] = 1;
        const uint32_t keyBlock = bkReadU32(node.bytes, kNodeEventKeys);
        bool hookFailed = false;
        for (int32_t k = 0; k < node.keyCount; ++k) {
            AnimEventKey& ek = node.keys[k];
            const uint8_t* kr = bytes + keyBlock + size_t(k) * kEventKeySize;
            ek.bytes = kr;
            ek.frame = int32_t(bkReadU32(kr, kEventKeyFrame));
            ek.kind = kr[kEventKeyKind];
            ek.actionCount = kr[kEventKeyKind + 1];
            ek.event = kAnimEventName;
            const size_t text = size_t(strings) + bkReadU32(kr, kEventKeyText);
            ek.name = reinterpret_cast<const char*>(bytes + text);
            ek.item = item++;
            *ek.item = AnimEventItem{bytes + text, uint32_t(dataSize - text), nullptr, ek.actionCount};
            if (ek.kind == kEventKeyAction && g_keyFixup != nullptr) {
                if (!hookFailed) {
                    ek.item->count = 0;
                    hookFailed = g_keyFixup(record, &node, ek.item) == 0;
                    ek.actionCount = ek.item->count;
                }
                if (hookFailed) {
                    ek.name = nullptr;
                    ek.actionCount = 0;
                    *ek.item = AnimEventItem{nullptr, 0, nullptr, 0};
                }
            }
            const int32_t frame = ek.frame;
            for (uint32_t a = 0; a < animCount; ++a) {
                ActorAnim& anim = record->anims[a];
                if ((anim.flags & kAnimHasEvents) == 0 && (anim.firstFrame >> 10) <= frame &&
                    frame <= (anim.lastFrame >> 10))
                    anim.flags |= kAnimHasEvents;
            }
        }
        if (bkReadU32(node.bytes, kNodeUserProperties) != 0 && services.fixupUserProperties(record, &node) == 0)
            meshesFine = false;
        else if (IsMeshKind(node.kind) && services.fixupMesh(record, &node) == 0)
            meshesFine = false;
        else
            services.prepareMorphTrack(record, &node);
    }
    if (meshesFine && (record->flags & kActorDataSoftSkin) != 0 && bkReadU32(bytes, kActrSoftSkinList) != 0)
        meshesFine = services.fixupSoftSkin(record) != 0;
    if (!meshesFine) {
        // The step that failed printed why and released its own; the rest goes now, and the
        // data is refused whole rather than left half made.
        ReleaseNodes(record, keysFixed);
        bkFreeResource(&record->header);
        return nullptr;
    }
    return &record->header;
}

int bReleaseActor(bkResource* resource)
{
    ActorData* data = bActorDataOf(resource);
    if (data == nullptr)
        return 1;
    ReleaseNodes(data, size_t(data->nodeCount));
    return 1;
}

bool bGetActorFlipBook(const ActorData* data, ActorFlipBook* out)
{
    if (data == nullptr || data->flipBooks == nullptr || out == nullptr)
        return false;
    out->frames = data->flipBooks[kFlipBookFrames];
    out->lengthMs = int32_t(bkReadU32(data->flipBooks, kFlipBookLength));
    return true;
}

void bRegisterActorResourceType()
{
    bkSetResourceFixup(kActrResourceType, bFixupActor);
    bkSetResourceRelease(kActrResourceType, bReleaseActor);
}
