// The world file: the body's keyed sections, the "World" and "Sector" sections and the node
// trees. The file is outside input: every count is checked against the table it fills
// before anything is written, and a file that breaks one stops the load in state 2.

#include "engine/world/world_mode.h"

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/world/behaviour.h"
#include "engine/world/light_set.h"
#include "engine/world/node_referencing.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/sprite_batch_records.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>

namespace {

constexpr uint32_t kKeyWorld = 0xe1213fa8;
constexpr uint32_t kKeySector = 0x76a74f66;
constexpr uint32_t kKeyWorldObjects = 0x68ee0df3;
constexpr uint32_t kKeyNodeReferences = 0xc56c6255;
constexpr uint32_t kKeyEntityInstances = 0xc8e9bcd9;
constexpr uint32_t kKeyEnd = 0xfa5eb96e;

constexpr const char* kNoEntityClass = "<noentclass>";
constexpr const char* kDummyKind = "dummy";
constexpr uint32_t kSectorFlagsRead = 0x80;
constexpr uint32_t kFirstSectorFlags = 0x8 | 0x400 | 0x200;
constexpr uint16_t kBehaviourFromKindWithClass = 0x2;
// The sprite-batch node's flag and the state it is given.
constexpr uint32_t kSpriteNodeFlag = 0x400;
constexpr uint32_t kSpriteNodeState = 0x2;

// The sector flags the "Sector" section sets from one int each, in reading order after the
// clear colour and the spare slots.
constexpr uint32_t kSectorIntFlags[] = {0x10, 0x20, 0x100, 0x200, 0x400, 0x1000, 0x800};

bool ReadFlag(CQDataReader& reader)
{
    return (reader.ReadInt() & 1) != 0;
}

uint8_t ReadByte(CQDataReader& reader)
{
    return uint8_t(reader.ReadInt());
}

} // namespace

CQWorldNode* g_nodeBeingLoaded = nullptr;

bool CQMode_World::ReadingBroken(const char* step)
{
    if (reader.RanOut() || LoadState() != kWorldLoadLoading)
        return true;
    if ((reader.flags & CQDataReader::kFlagTypeError) != 0) {
        StopLoad(step, 0);
        return true;
    }
    return false;
}

int CQMode_World::ReadWorldBody()
{
    const uint64_t start = bGetTicks();
    while (LoadState() == kWorldLoadLoading) {
        if (fixupBudgetMs > 0.0f && bkTicksToMs(bTickDelta(start, bGetTicks())) > fixupBudgetMs)
            return 0;
        char key[64];
        reader.ReadString(key, sizeof key);
        if (ReadingBroken("CQMode_World::ReadWorldBody"))
            break;
        switch (HashName(key)) {
        case kKeyWorld:
            ReadWorldSection();
            break;
        case kKeySector:
            ReadSectorSection();
            break;
        case kKeyWorldObjects:
            ReadWorldObjects();
            break;
        case kKeyNodeReferences:
            ReadNodeReferences();
            break;
        case kKeyEntityInstances:
            ReadEntityInstanceList();
            break;
        case kKeyEnd:
            return 1;
        default:
            break;
        }
    }
    if (LoadState() == kWorldLoadLoading || reader.RanOut()) {
        // The data ended before the end key (or a section stopped the load, which reported
        // it): what was read stays.
        StopLoad("CQMode_World::ReadWorldBody", 0);
    }
    return 1;
}

void CQMode_World::ReadWorldSection()
{
    CQDataReader& r = reader;
    auto flag = [this, &r](uint32_t bit) {
        if (ReadFlag(r))
            worldFlags |= bit;
        else
            worldFlags &= ~bit;
    };
    flag(kWorldOwnPool);
    flag(kWorldPackagesMarked);
    flag(kWorldPerSectorPackages);
    flag(kWorldLanguageVariants);
    reservationKinds[0] = r.ReadInt();
    reservationKinds[1] = r.ReadInt();
    if (reservationKinds[0] == kSlotNamed)
        r.ReadString(slotNames[0], kWorldSlotNameLength);
    else
        r.Skip();
    if (reservationKinds[1] == kSlotNamed)
        r.ReadString(slotNames[1], kWorldSecondSlotNameRead + 1);
    else
        r.Skip();
    secondSlotCount = r.ReadInt();
    slotSizes[0] = r.ReadInt() * 1024;
    slotSizes[1] = r.ReadInt() * 1024;
    attachmentCount = int16_t(r.ReadInt());
    if (attachmentCount > 0)
        CreateAttachmentPool(attachmentCount);
    for (int32_t& count : spriteTableCounts)
        count = r.ReadInt();
    if (spriteTableCounts[0] < 0 || spriteTableCounts[1] < 0 || spriteTableCounts[2] < 0) {
        StopLoad("CQMode_World::ReadWorldSection", 0);
        return;
    }
    spriteBatchCursor = 0;
    spriteCursor = 0;
    AllocateSpriteStorage();
    worldFloat = r.ReadFloat();
    secondDisplay = r.ReadInt();
    vertexArraySizes[0] = r.ReadInt();
    vertexArraySizes[1] = r.ReadInt();
    lightSetSize = r.ReadInt();
    DestroyLightSet(lightSet);
    lightSet = nullptr;
    if (lightSetSize > 0)
        lightSet = CreateLightSet(uint8_t(lightSetSize < kWorldLightSetMax ? lightSetSize : kWorldLightSetMax),
                                  kWorldLightFadeStep);
    r.ReadString(extraPackageList, sizeof extraPackageList);
    audioKind = 0;
    if (r.ReadInt() != 0) {
        if (r.ReadInt() == 1) {
            audioKind = 2;
            bkSnprintf(audioPackageName, int(sizeof audioPackageName), "%saudio", worldName);
            audioSlotCount = r.ReadInt();
            audioSlotSize = r.ReadInt() * 1024;
        } else {
            audioKind = 3;
            r.ReadString(audioPackageName, sizeof audioPackageName);
        }
    }
    const int32_t callbacks = r.ReadInt();
    for (int32_t i = 0; i < callbacks; ++i) {
        if (ReadingBroken("CQMode_World::ReadWorldSection"))
            return;
        RenderCallbackRecord record;
        record.priority = uint8_t(r.ReadInt());
        record.flag = r.ReadInt() == 0 ? 1 : 2;
        const int32_t actions = r.ReadInt();
        record.list = actions > 0 ? r.ReadActionList("<render callback>", actions, nullptr) : nullptr;
        fileRenderCallbacks.PushBack(record);
    }
    shadowBufferCount = r.ReadInt();
    shadowTargetHash = 0;
    if (shadowBufferCount != 0) {
        shadowTargetHash = r.ReadHash();
        if (shadowTargetHash == 0)
            shadowBufferCount = 0;
    }
    CreateShadowBuffers(shadowBufferCount, shadowTargetHash);
    for (float& value : worldFloats)
        value = r.ReadFloat();
    declaredSectorCount = r.ReadInt();
}

CQSector* CQMode_World::CreateSector(const char* name, CQEntityClass* instance)
{
    return new CQSector(name, instance, this);
}

void CQMode_World::ReadSectorSection()
{
    CQDataReader& r = reader;
    char name[kSectorNameReadLength];
    r.ReadString(name, sizeof name);
    CQEntityClass* instance = r.ReadEntityInstance(this, 1, 0, nullptr);
    if (r.RanOut()) {
        if (instance != nullptr)
            instance->Release();
        return;
    }
    char className[64];
    r.ReadString(className, sizeof className);
    uint32_t classHash = className[0] != 0 ? HashName(className) : 0;
    if (classHash == 0 && instance != nullptr)
        classHash = instance->companionClassHash;
    CQSector* sector = nullptr;
    if (classHash != 0)
        sector = static_cast<CQSector*>(CreateSectorByHash(classHash, this, instance, nullptr, nullptr));
    if (sector == nullptr)
        sector = CreateSector(name, instance);
    if (sector == nullptr) {
        if (instance != nullptr)
            instance->Release();
        StopLoad("CQMode_World::ReadSectorSection", 0);
        return;
    }
    bkStrCopyN(sector->sectorName, name, int(sizeof sector->sectorName));
    sector->sectorNameHash = HashName(sector->sectorName);
    sector->entityInstance = instance;
    sector->world = this;
    sector->homeWorld = this;
    sector->sectorFlags = kSectorFlagsRead;
    AddSector(sector);
    madeSectors.PushBack(sector);

    r.ReadString(sector->packageName, sizeof sector->packageName);
    for (uint8_t& byte : sector->ambient)
        byte = ReadByte(r);
    if (ReadFlag(r))
        sector->sectorFlags |= kSectorOwnAmbient;
    if (ReadFlag(r))
        sector->sectorFlags |= kSectorFog;
    for (uint8_t& byte : sector->fogColour)
        byte = ReadByte(r);
    sector->fogNear = r.ReadFloat();
    sector->fogFar = r.ReadFloat();
    sector->blendTime = r.ReadFloat();
    if (ReadFlag(r))
        sector->sectorFlags |= kSectorOwnEnvironment;
    for (uint8_t& byte : sector->clearColour)
        byte = ReadByte(r);
    if ((sector->clearColour[3] & 0x80) != 0)
        sector->clearColour[3] = 127;
    sector->spareRenderSlots = uint16_t(r.ReadInt());
    for (uint32_t bit : kSectorIntFlags) {
        if (ReadFlag(r)) {
            sector->sectorFlags |= bit;
            if (bit == kSectorAlwaysWanted)
                sector->sectorFlags |= kSectorWanted;
        }
    }
    const int32_t marked = r.ReadInt();
    if (marked == 2 ? (worldFlags & kWorldPackagesMarked) != 0 : (marked & 1) != 0)
        sector->sectorFlags |= kSectorPackageFlag400;
    if (ReadFlag(r))
        sector->sectorFlags |= kSectorReservedGroup;
    if (ReadFlag(r)) {
        sector->sectorFlags |= kSectorOwnReservedGroup;
        sector->reservedGroup = r.ReadHash();
    }
    sector->heapHash = r.ReadHash();
    reservationHeapHashes[0] = r.ReadHash();
    reservationHeapHashes[1] = r.ReadHash();
    if (std::strcmp(name, "World") == 0) {
        firstSector = sector;
        sector->sectorFlags |= kFirstSectorFlags;
    }
    for (float& value : sector->boundsMin)
        value = r.ReadFloat();
    for (float& value : sector->boundsMax)
        value = r.ReadFloat();
    const int32_t batches = r.ReadInt();
    CQWorldNode* spriteNode = nullptr;
    // The sprites' node joins the sector's top level after the tree (or when the load stops),
    // with its bounds; the sector owns it from then on.
    auto placeSprites = [sector, &spriteNode] {
        if (spriteNode == nullptr)
            return;
        sector->AddNode(spriteNode, nullptr);
        sector->Refile(spriteNode, 0);
        spriteNode->UpdateBounds();
    };
    if (batches != 0 && ReadSpriteBatches(sector, batches, &spriteNode) == 0) {
        placeSprites();
        return;
    }
    if (r.ReadInt() != 0 && !r.RanOut())
        ReadNodes(nullptr, sector, nullptr);
    placeSprites();
}

void CQMode_World::AllocateSpriteStorage()
{
    FreeSpriteStorage();
    if (spriteTableCounts[0] == 0)
        return;
    // One block: the batch table, then the sprite table.
    const size_t batchBytes = size_t(spriteTableCounts[2]) * sizeof(SpriteBatchRecord);
    const size_t spriteAt = (batchBytes + alignof(SpriteRecord) - 1) / alignof(SpriteRecord) * alignof(SpriteRecord);
    const size_t bytes = spriteAt + size_t(spriteTableCounts[1]) * sizeof(SpriteRecord);
    AllocParams params{};
    params.category = bkGetHeapCategory(nullptr);
    spriteStorage = bytes != 0 ? bkAlloc(bytes, &params, kAllocKindRaw, alignof(SpriteBatchRecord), __FILE__, __LINE__)
                               : nullptr;
    if (spriteStorage == nullptr) {
        // Without it no batch can be kept: the sectors' batches stop the load as unsupported.
        spriteTableCounts[0] = 0;
        return;
    }
    std::memset(spriteStorage, 0, bytes);
    spriteBatchTable = static_cast<SpriteBatchRecord*>(spriteStorage);
    spriteTable = reinterpret_cast<SpriteRecord*>(static_cast<uint8_t*>(spriteStorage) + spriteAt);
}

void CQMode_World::FreeSpriteStorage()
{
    if (spriteStorage != nullptr)
        bkFree(spriteStorage, 1);
    spriteStorage = nullptr;
    spriteBatchTable = nullptr;
    spriteTable = nullptr;
}

int CQMode_World::ReadSpriteBatches(CQSector* sector, int32_t batches, CQWorldNode** made)
{
    CQDataReader& r = reader;
    // Without storage for them (a first sprite-table count of 0) a file's batches cannot be
    // kept, and the counts must fit the tables the "World" section gave.
    if (spriteTableCounts[0] == 0 || spriteBatchTable == nullptr || batches < 0 ||
        batches > spriteTableCounts[2] - int32_t(spriteBatchCursor)) {
        StopLoad("CQMode_World::ReadSectorSection", 0);
        return 0;
    }
    SpriteBatchRecord* first = spriteBatchTable + spriteBatchCursor;
    // The sprites' own node, with the world's sprite-batch class; a class that is not one
    // leaves the batches read and unused.
    CQWorldNode* node = CQBehaviour::CreateWithNode(HashName(spriteBatchClassName), true, nullptr);
    CQSpriteBatchList* list = nullptr;
    if (node != nullptr) {
        CQBehaviour* behaviour = node->GetBehaviour(kBehaviourKindSpriteBatches);
        if (behaviour != nullptr && behaviour->IsA(HashName(CQSpriteBatchList::kClassName)))
            list = static_cast<CQSpriteBatchList*>(behaviour);
        node->Flags() |= kSpriteNodeFlag;
        node->GetOrCreateRenderInfo();
        node->NameHashField() = HashNameExact("SPR", sector->sectorNameHash);
        node->SetFlags(kSpriteNodeState, kSpriteNodeState, 0, 0);
        sector->spriteBatches = list;
        *made = node;
    }
    int32_t read = 0;
    for (int32_t b = 0; b < batches && !r.RanOut(); ++b) {
        const int32_t sprites = r.ReadInt();
        if (sprites < 0 || sprites > spriteTableCounts[1] - int32_t(spriteCursor)) {
            StopLoad("CQMode_World::ReadSectorSection", 0);
            break;
        }
        SpriteBatchRecord& batch = spriteBatchTable[spriteBatchCursor];
        batch = SpriteBatchRecord{};
        batch.sprites = spriteTable + spriteCursor;
        batch.textureName = r.ReadHash();
        if (batch.textureName != 0)
            batch.textureWord = r.ReadInt();
        batch.blendCode = r.ReadInt();
        ++spriteBatchCursor;
        ++read;
        for (int32_t s = 0; s < sprites && !r.RanOut(); ++s) {
            SpriteRecord& sprite = spriteTable[spriteCursor];
            for (int i = 0; i < 3; ++i)
                sprite.position[i] = r.ReadFloat();
            sprite.position[3] = 1.0f;
            sprite.width = r.ReadFloat();
            sprite.height = r.ReadFloat();
            sprite.mode = r.ReadFloat();
            sprite.flipU = ReadByte(r);
            sprite.flipV = ReadByte(r);
            for (uint8_t& channel : sprite.colour)
                channel = ReadByte(r);
            sprite.depthOffset = r.ReadFloat();
            sprite.nameHash = r.ReadHash();
            ++spriteCursor;
            ++batch.spriteCount;
        }
    }
    if (list != nullptr) {
        list->batches = first;
        list->batchCount = read;
    }
    return r.RanOut() || LoadState() != kWorldLoadLoading ? 0 : 1;
}

CQWorldNode* CQMode_World::CreateNodeForKind(int32_t, uint32_t, CQEntityClass*, uint32_t, uint32_t)
{
    return nullptr;
}

void CQMode_World::ReadNodes(CQWorldNode* parent, CQSector* sector, CQBehaviour* room)
{
    CQDataReader& r = reader;
    const int32_t count = r.ReadInt();
    for (int32_t i = 0; i < count; ++i) {
        if (ReadingBroken("CQMode_World::ReadNodes"))
            return;
        char kindName[64];
        char nodeName[64];
        char className[128];
        char peeked[64];
        r.ReadString(kindName, sizeof kindName);
        r.ReadString(nodeName, sizeof nodeName);
        r.ReadString(className, sizeof className);
        const int32_t allocationFlag = r.ReadInt();
        r.ReadInt();  // world-pool choice: this world has no pool of its own yet
        r.PeekString(peeked, sizeof peeked);
        CQEntityClass* instance = r.ReadEntityInstance(this, 1, 0, nullptr);
        if (r.RanOut()) {
            if (instance != nullptr)
                instance->Release();
            return;
        }
        const bool dummy = std::strcmp(kindName, kDummyKind) == 0;
        CQWorldNode* node = CreateFileNode(dummy ? nullptr : kindName, className, allocationFlag, instance);
        if (node == nullptr) {
            if (instance != nullptr)
                instance->Release();
            StopLoad("CQMode_World::ReadNodes", kWorldReadNodeFailed);
            return;
        }
        if (instance == nullptr && std::strcmp(peeked, kNoEntityClass) != 0)
            node->LifeFlags() |= kNodeClassUnknown;
        node->EntityInstance() = instance;
        node->NameHashField() = HashName(nodeName);
        if (parent != nullptr)
            sector->AddNodeUnder(node, parent);
        else
            sector->AddNode(node, nullptr);
        node->Room() = room;
        g_nodeBeingLoaded = node;
        if (!dummy) {
            if (node->ReadFromDesignerData(this) < 0 || LoadState() != kWorldLoadLoading)
                return;
            if (CQBehaviour* first = node->GetBehaviourAt(0))
                first->ReadData(this);
            if (ReadExtraBehaviours(node) == 0)
                return;
        }
        sector->Refile(node, 0);
        if (r.RanOut())
            return;
        if (r.ReadInt() != 0) {
            CQBehaviour* ownRoom = node->GetBehaviour(kBehaviourKindRoom);
            ReadNodes(node, sector, ownRoom != nullptr ? ownRoom : room);
        }
    }
}

CQWorldNode* CQMode_World::CreateFileNode(const char* kindName, const char* className, int32_t allocationFlag,
                                          CQEntityClass* instance)
{
    int32_t kind = kEmptyBehaviourKind;
    uint32_t kindClass = 0;
    uint32_t kindNameHash = 0;
    if (kindName != nullptr) {
        kindNameHash = HashName(kindName);
        if (const BehaviourKindRecord* record = FindBehaviourKindByName(kindName)) {
            kind = record->kind;
            kindClass = record->classNameHash;
        }
    }
    uint32_t classHash = className[0] != 0 ? HashName(className) : 0;
    if (classHash == 0 && instance != nullptr)
        classHash = instance->companionClassHash;
    CQWorldNode* node = nullptr;
    bool kindToo = false;
    // The allocation flag says whether the file carries the node's render info: a node made
    // without it would read those values as the next ones.
    const bool renderInfo = (allocationFlag & 1) != 0;
    if (classHash != 0) {
        node = CQBehaviour::CreateWithNode(classHash, renderInfo, nullptr);
        if (node != nullptr) {
            CQBehaviour* first = node->GetBehaviourAt(0);
            if (first != nullptr) {
                kindToo = first->AllowsKindBehaviour() && kind != kBehaviourKindRefPoint;
                first->instance = instance;
                if (instance != nullptr)
                    instance->AddRef();
            }
        }
    }
    if (node == nullptr)
        node = CreateNodeForKind(kind, 0, instance, kindNameHash, classHash);
    if (node == nullptr) {
        if (kindClass != 0) {
            node = CQBehaviour::CreateWithNode(kindClass, renderInfo, nullptr);
            if (node != nullptr && classHash != 0)
                if (CQBehaviour* first = node->GetBehaviourAt(0))
                    first->flags |= kBehaviourFromKindWithClass;
        } else {
            node = AllocWorldNode(renderInfo ? 1 : 0);
        }
    }
    if (node != nullptr && kindToo && kindClass != 0) {
        if (CQBehaviour* extra = CQBehaviour::Create(kindClass, node, nullptr, nullptr, nullptr))
            node->AddBehaviourFirst(extra);
    }
    return node;
}

int CQMode_World::ReadExtraBehaviours(CQWorldNode* node)
{
    CQDataReader& r = reader;
    for (;;) {
        if (ReadingBroken("CQMode_World::ReadNodes"))
            return 0;
        if (r.ReadInt() == 0) {
            const int32_t simulation = r.ReadInt();
            if (simulation != 0) {
                // A simulation object's data has no length in the stream: without its class
                // the file cannot be read further.
                CQBehaviour* object =
                    CQBehaviour::Create(HashName(kSimulationObjectClass), node, nullptr, nullptr, nullptr);
                if (object == nullptr) {
                    StopLoad("CQMode_World::ReadNodes", kWorldReadNodeFailed);
                    return 0;
                }
                node->SimulationObject() = object;
                node->AddBehaviour(object);
                if (SimulationObjectBase* simulationObject = AsSimulationObject(object)) {
                    simulationObject->SetPropLink((node->StateFlags() & kNodeStateProp) != 0
                                                      ? node->GetBehaviour(kBehaviourKindProp)
                                                      : nullptr);
                    // 0 none, 2 a system, any other value a body.
                    simulationObject->SetObjectKind(simulation == 2 ? 2u : 1u);
                }
                object->ReadData(this);
            }
            return r.RanOut() ? 0 : 1;
        }
        CQEntityClass* instance = r.ReadEntityInstance(this, 1, 0, nullptr);
        CQBehaviour* behaviour = nullptr;
        if (instance != nullptr && instance->companionClassHash != 0)
            behaviour = CQBehaviour::Create(instance->companionClassHash, node, nullptr, nullptr, nullptr);
        char kindName[64];
        char ignored[64];
        r.ReadString(kindName, sizeof kindName);
        r.ReadString(ignored, sizeof ignored);
        if (const BehaviourKindRecord* record = FindBehaviourKindByName(kindName)) {
            if (behaviour == nullptr)
                behaviour = CQBehaviour::Create(record->classNameHash, node, nullptr, nullptr, nullptr);
            if (behaviour != nullptr) {
                behaviour->instance = instance;
                if (instance != nullptr)
                    instance->AddRef();
                behaviour->ReadData(this);
            }
        }
        if (behaviour != nullptr && node->AddBehaviour(behaviour) == 0)
            delete behaviour;
        if (instance != nullptr)
            instance->Release();
    }
}

void CQMode_World::ReadEntityInstanceList()
{
    char peeked[64];
    for (;;) {
        if (ReadingBroken("CQMode_World::ReadEntityInstanceList"))
            return;
        reader.PeekString(peeked, sizeof peeked);
        if (CQEntityClass* instance = reader.ReadEntityInstance(this, 1, 0, nullptr))
            instance->Release();
        if (std::strcmp(peeked, kNoEntityClass) == 0)
            return;
    }
}

void CQMode_World::ReadWorldObjects()
{
    CQDataReader& r = reader;
    ReleaseWorldObjects();
    const int32_t count = r.ReadInt();
    if (r.RanOut())
        return;
    // The count is outside input: a table larger than the data left could fill is refused.
    if (count < 0 || count > kWorldObjectsMax) {
        StopLoad("CQMode_World::ReadWorldObjects", 0);
        return;
    }
    worldObjects.Reserve(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        if (ReadingBroken("CQMode_World::ReadWorldObjects"))
            break;
        char objectName[32];
        char className[200];
        r.ReadString(objectName, sizeof objectName);
        // Peeks at the instance's class name and the value after it without moving on.
        CQDataReader probe = r;
        probe.ReadString(className, sizeof className);
        const int32_t valueAfter = probe.ReadInt();
        CQEntityClass* instance = r.ReadEntityInstance(this, 1, 0, nullptr);
        if (r.RanOut()) {
            if (instance != nullptr)
                instance->Release();
            break;
        }
        WorldObjectEntry entry;
        entry.nameHash = HashName(objectName);
        if (instance != nullptr) {
            EntityDataObject* object = EntityData::CreateFor(instance, this);
            r.ReadHash();
            const uint32_t dataHash = r.ReadHash();
            const int32_t values = r.ReadInt();
            // Read as the reader reads an instance's values: through the class's table, when
            // the data is the class's own; else passed over. An instance with no class data of
            // its own (a base-class stand-in for an unknown name) has no table to read with.
            const uint32_t ownData = ReferenceWordOf(instance);
            if (object != nullptr && ownData != 0 && dataHash == ownData && values > 0 &&
                instance->LiveTable().count != 0)
                EntityData::ReadValues(object, instance, &r);
            else
                r.SkipValues(values);
            const uint32_t nodeHash = r.ReadHash();
            if (object != nullptr)
                object->nodeWord = nodeHash;
            entry.object = object;
            if (object != nullptr) {
                entry.classHash = HashName(className);
                entry.typeHash = instance->typeHash;
                entry.objectClass = instance;  // the entry takes the reading's reference
            } else {
                instance->Release();
            }
        } else if (std::strcmp(className, kNoEntityClass) != 0 && valueAfter != 0) {
            // An instance whose class is not known: its values are passed over.
            r.ReadHash();
            r.ReadHash();
            r.SkipValues(r.ReadInt());
            r.ReadHash();
        }
        worldObjects.PushBack(entry);
    }
    // Sorted by name hash for the binary search of the lookups.
    for (uint32_t i = 1; i < worldObjects.Count(); ++i) {
        const WorldObjectEntry moving = worldObjects[i];
        uint32_t j = i;
        for (; j > 0 && worldObjects[j - 1].nameHash > moving.nameHash; --j)
            worldObjects[j] = worldObjects[j - 1];
        worldObjects[j] = moving;
    }
}

void CQMode_World::ReleaseWorldObjects()
{
    for (uint32_t i = 0; i < worldObjects.Count(); ++i) {
        WorldObjectEntry& entry = worldObjects[i];
        EntityData::FreeOwnedValues(entry.object, entry.objectClass);
        delete entry.object;
        if (entry.objectClass != nullptr)
            entry.objectClass->Release();
    }
    worldObjects.Reserve(0);
}

const WorldObjectEntry* CQMode_World::FindNamedObject(uint32_t nameHash) const
{
    uint32_t low = 0;
    uint32_t high = worldObjects.Count();
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const uint32_t key = worldObjects[middle].nameHash;
        if (key == nameHash)
            return &worldObjects[middle];
        if (key < nameHash)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

void CQMode_World::ReadNodeReferences()
{
    CQDataReader& r = reader;
    const int32_t total = r.ReadInt();
    worldFlags |= kWorldHasNodeReferences;
    CQNodeReferencing* referencing = nullptr;
    CQWorldNode* owner = nullptr;
    uint32_t left = 0;
    uint32_t filled = 0;
    for (int32_t i = 0; i < total; ++i) {
        if (ReadingBroken("CQMode_World::ReadNodeReferences"))
            return;
        while (left == 0) {
            const uint32_t ownerHash = r.ReadHash();
            const int32_t count = r.ReadInt();
            if (ReadingBroken("CQMode_World::ReadNodeReferences"))
                return;
            if (count <= 0)
                continue;
            left = uint32_t(count);
            filled = 0;
            owner = FindNodeByHash(ownerHash);
            referencing = static_cast<CQNodeReferencing*>(
                CQBehaviour::Create(CQNodeReferencing::GetTypeId(), owner, nullptr, nullptr, nullptr));
            if (referencing == nullptr)
                continue;
            referencing->SetRecordCount(left);
            if (owner == nullptr || owner->AddBehaviour(referencing) == 0) {
                // Without its node the behaviour keeps the name and stays with the world.
                referencing->node = nullptr;
                referencing->ownerHash = ownerHash;
                ownBehaviours.PushBack(referencing);
            }
        }
        --left;
        ReferenceRecord scratch;
        ReferenceRecord* record = referencing != nullptr ? referencing->Record(filled) : nullptr;
        ++filled;
        if (record == nullptr)
            record = &scratch;  // no behaviour or no table: read in step and let go
        record->targetHash = r.ReadHash();
        if (owner != nullptr) {
            CQWorldNode* target = FindNodeByHash(record->targetHash);
            record->target = target != nullptr ? target : owner;
        }
        const int32_t anchored = r.ReadInt();
        record->flags &= ~0xf000u;
        if (anchored != 0)
            record->flags |= kReferenceAnchored;
        for (float& v : record->position)
            v = r.ReadFloat();
        for (float& v : record->scale)
            v = r.ReadFloat();
        for (float& v : record->orientation)
            v = r.ReadFloat();
        record->roomHash = r.ReadHash();
        record->flags |= r.ReadHash() & kReferenceGroupMask;
        char name[256];
        r.ReadString(name, sizeof name);
        record->anchorHash = HashName(name);
        CQEntityClass* instance = r.ReadEntityInstance(this, 1, 0, nullptr);
        if (record == &scratch) {
            if (instance != nullptr)
                instance->Release();
        } else {
            record->instance = instance;
        }
        record->given = kReferenceScaleGiven | kReferenceOrientationGiven;
        ++nodeReferencesRead;
    }
}

void CQMode_World::ReleaseOwnBehaviours()
{
    for (uint32_t i = ownBehaviours.Count(); i-- > 0;)
        delete ownBehaviours[i];
    ownBehaviours.Reserve(0);
}
