#include "engine/world/sector.h"

#include "engine/designer/entity_class.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource_manager.h"
#include "engine/world/behaviour.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/reflection_planes.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr uint32_t kNodeStateRenderStages = 0x4 | 0x8 | 0x10 | 0x20 | 0x40;
constexpr uint32_t kListDrawnBit = 0x80;
constexpr int kWantedPriority = 4;

bool NodeEnabled(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() && (node->Flags() & kNodeEnabled) != 0;
}

bool BehaviourNodeEnabled(const CQBehaviour* behaviour)
{
    return NodeEnabled(behaviour->node);
}

// Kind 8: enabled before disabled, then higher priority first.
int CompareConditions(const CQBehaviour* a, const CQBehaviour* b)
{
    const bool aOn = BehaviourNodeEnabled(a);
    const bool bOn = BehaviourNodeEnabled(b);
    if (aOn && !bOn)
        return -1;
    if (bOn && !aOn)
        return 1;
    const int32_t pa = static_cast<const ConditionBehaviourBase*>(a)->priority;
    const int32_t pb = static_cast<const ConditionBehaviourBase*>(b)->priority;
    return pa > pb ? -1 : pa < pb ? 1 : 0;
}

using KindCompare = int (*)(const CQBehaviour*, const CQBehaviour*);
KindCompare ComparisonOf(int kind)
{
    return kind == kBehaviourKindCondition ? &CompareConditions : nullptr;
}

bool SameSlot(const CQWorldNode* a, const CQWorldNode* b)
{
    if (a == b)
        return true;
    return a != nullptr && b != nullptr && a->Handle() == b->Handle();
}

template <typename T, typename A>
void InsertAt(CQArray<T, A>& array, uint32_t position, const T& value)
{
    const uint32_t before = array.Count();
    array.PushBack(value);
    if (array.Count() == before)
        return;  // no room: the memory manager said so
    if (position < before)
        std::rotate(array.Begin() + position, array.End() - 1, array.End());
}

const char* LastPathComponent(const char* path)
{
    if (const char* slash = std::strrchr(path, '\\'))
        return slash + 1;
    if (const char* slash = std::strrchr(path, '/'))
        return slash + 1;
    return path;
}

} // namespace

int32_t FirstSectorPackageId(const CQMode_World* world)
{
    return world != nullptr && world->firstSector != nullptr ? world->firstSector->GetPackageId() : -1;
}

CQSector::CQSector(const char* name, CQEntityClass* instance, CQMode_World* owner)
{
    for (CQNodeHandle& head : listHeads)
        head = kNoNode;
    Init(name, instance, owner);
}

void CQSector::Init(const char* name, CQEntityClass* instance, CQMode_World* owner)
{
    if (name != nullptr) {
        bkSnprintf(sectorName, sizeof sectorName, "%s", name);
        sectorNameHash = HashName(sectorName);
    }
    entityInstance = instance;
    world = owner;
    homeWorld = owner;
    packageRecord = nullptr;
    firstTopLevel = nullptr;
    spriteBatches = nullptr;
    iterationCursor = nullptr;
    stateUnion = 0;
    lightMatrix = nullptr;
    nodeCount = 0;
    sectorFlags = kSectorReservedGroup | kSectorVisible;
    phase = kWorldPhaseIdle;
    reservedGroup = 0;
    std::memset(ambient, 0, sizeof ambient);
    std::memset(fogColour, 0, sizeof fogColour);
    std::memset(clearColour, 0, sizeof clearColour);
    fogNear = fogFar = blendTime = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        boundsMin[axis] = kSectorEmptyBound;
        boundsMax[axis] = -kSectorEmptyBound;
    }
    dirtyLists = ~0u;
    spareRenderSlots = 0;
    std::fill(std::begin(kindCounts), std::end(kindCounts), uint16_t(0));
    std::fill(std::begin(listStateUnions), std::end(listStateUnions), 0u);
    type = kResourceTypeSector;
    flags |= kResDeferred | kResRunTime;
    heapHash = 0;
}

CQSector::~CQSector()
{
    // A linked sector is filed with the resource manager under its package; a sector deleted
    // while filed would stay there, freed, and keep its package's table.
    if ((flags & kResRegistered) != 0 && g_resourceManager != nullptr)
        g_resourceManager->UnregisterResource(this);
    CQMode_World* current = GetCurrentWorld();
    if (HasPerSectorPackages() && !(current != nullptr && (current->worldFlags & kWorldClosing))) {
        sectorFlags &= ~kSectorWanted;
        if (packageRecord != nullptr && g_packageHandler != nullptr) {
            packageRecord->flags |= kRecReleaseWhenUnused;
            g_packageHandler->RequestPackageRecord(packageRecord, 0, homeWorld, 1, nullptr);
        }
    }
    if (entityInstance != nullptr) {
        CQEntityClass* instance = entityInstance;
        entityInstance = nullptr;
        instance->Release();
    }
    if (firstTopLevel != nullptr) {
        CQWorldNode* first = firstTopLevel;
        first->ReleaseRing();
        firstTopLevel = nullptr;
    }
    pendingRefiles.Reserve(0);
    for (int kind = kSectorKindCount - 1; kind >= 0; --kind)
        kindArrays[kind].Reserve(0);
    ReleaseCollisionNode();
    FreeRenderTables();
    FreeReflectionRecords();
}

bool CQSector::HasPerSectorPackages() const
{
    return homeWorld != nullptr && (homeWorld->worldFlags & kWorldPerSectorPackages) != 0;
}

CQSector* CQSector::FirstSectorOfHome() const
{
    return homeWorld != nullptr ? homeWorld->firstSector : nullptr;
}

int CQSector::ListIndexOfNode(const CQWorldNode* node)
{
    const uint32_t state = node->StateFlags();
    const int rendered = (node->Flags() & kNodeShown) && (state & kNodeStateRenderStages) && node->RenderItem() ? 1 : 0;
    return 4 * ((state & kNodeStateSectorRefresh) ? 1 : 0) + 2 * ((state & kNodeStateSectorUpdate) ? 1 : 0) +
           rendered;
}

CQWorldNode* CQSector::NextNodeInList(int list, const CQWorldNode* after, int enabledOnly) const
{
    const CQNodeHandle head = listHeads[list];
    if (head.IsNone())
        return nullptr;
    CQNodeHandle at = head;
    if (after != nullptr) {
        at = after->SectorNext();
        if (at == head || at.IsNone())
            return nullptr;
    }
    CQWorldNode* node = at.Resolve();
    if (node != nullptr && enabledOnly && !NodeEnabled(node))
        return nullptr;
    return node;
}

CQNodeHandle CQSector::FirstHandleInList(int list, CQNodeHandle after, int enabledOnly) const
{
    const CQNodeHandle head = listHeads[list];
    if (head.IsNone())
        return kNoNode;
    CQNodeHandle at = head;
    if (!after.IsNone()) {
        at = NextHandleInList(list, after);
        if (at.IsNone())
            return kNoNode;
    }
    if (enabledOnly) {
        const auto* page = static_cast<WorldNodePage*>(GetNodeDataPools().nodeData.PageStorage(at.pageIndex));
        if (!(page->flags[at.slot] & kNodeEnabled))
            return kNoNode;
    }
    return at;
}

CQNodeHandle CQSector::NextHandleInList(int list, CQNodeHandle handle) const
{
    const auto* page = static_cast<WorldNodePage*>(GetNodeDataPools().nodeData.PageStorage(handle.pageIndex));
    const CQNodeHandle next = page->sectorNext[handle.slot];
    return next == listHeads[list] ? kNoNode : next;
}

CQWorldNode* CQSector::IterateList(int list, int continuing, CQWorldNode** cursor, int enabledOnly) const
{
    const CQNodeHandle head = listHeads[list];
    CQWorldNode* node = nullptr;
    if (!continuing) {
        node = head.Resolve();
        if (node == nullptr) {
            *cursor = nullptr;
            return nullptr;
        }
    } else {
        node = *cursor;
        if (node == nullptr)
            return nullptr;
    }
    const CQNodeHandle next = node->SectorNext();
    *cursor = next == head || next.IsNone() ? nullptr : next.Resolve();
    if (enabledOnly && !NodeEnabled(node))
        return nullptr;
    return node;
}

void CQSector::LinkIntoList(CQWorldNode* node, int list)
{
    const uint32_t state = node->StateFlags();
    CQNodeHandle& head = listHeads[list];
    if (CQWorldNode* oldHead = head.Resolve()) {
        CQWorldNode* last = oldHead->SectorPrev().Resolve();
        node->SectorNext() = oldHead->Handle();
        node->SectorPrev() = last->Handle();
        last->SectorNext() = node->Handle();
        oldHead->SectorPrev() = node->Handle();
        if (NodeEnabled(node))
            head = node->Handle();
        listStateUnions[list] |= state;
    } else {
        node->SectorNext() = node->Handle();
        node->SectorPrev() = node->Handle();
        head = node->Handle();
        listStateUnions[list] = state;
    }
    stateUnion |= state;
}

void CQSector::UnlinkFromList(CQWorldNode* node)
{
    const CQNodeHandle self = node->Handle();
    const CQNodeHandle next = node->SectorNext();
    const bool alone = next == self;
    bool cursorMoved = false;
    if (iterationCursor != nullptr && SameSlot(iterationCursor, node)) {
        iterationCursor = alone ? nullptr : next.Resolve();
        cursorMoved = !alone;
    }
    for (int list = 0; list < kSectorListCount; ++list) {
        if (!(listHeads[list] == self))
            continue;
        if (alone) {
            listHeads[list] = kNoNode;
            listStateUnions[list] = 0;
        } else {
            listHeads[list] = next;
        }
    }
    // A cursor moved onto a list's head means the walk has come round: it ends, whether or
    // not the unlinked node was that head (else the head would be visited twice).
    if (cursorMoved && iterationCursor != nullptr) {
        for (const CQNodeHandle& head : listHeads) {
            if (iterationCursor->Handle() == head) {
                iterationCursor = nullptr;
                break;
            }
        }
    }
    if (!alone) {
        CQWorldNode* before = node->SectorPrev().Resolve();
        CQWorldNode* after = next.Resolve();
        before->SectorNext() = next;
        after->SectorPrev() = before->Handle();
    }
    node->SectorNext() = kNoNode;
    node->SectorPrev() = kNoNode;
}

void CQSector::Refile(CQWorldNode* node, int immediate)
{
    if ((sectorFlags & kSectorIterating) && !immediate) {
        pendingRefiles.PushBack(node->CheckedHandle());
        return;
    }
    const int list = ListIndexOfNode(node);
    const bool filedRight = node->SectorNext() == node->Handle() && listHeads[list] == node->Handle();
    if (!filedRight) {
        if (!node->SectorNext().IsNone())
            UnlinkFromList(node);
        LinkIntoList(node, list);
    }
    for (int position = 0;; ++position) {
        CQBehaviour* behaviour = node->GetBehaviourAt(position);
        if (behaviour == nullptr)
            break;
        RemoveBehaviourFromKindList(behaviour);
        AddBehaviour(behaviour);
    }
}

void CQSector::FlushPendingRefiles()
{
    // Refiling appends nothing now, so the array stays as it is while it is walked.
    for (uint32_t i = 0; i < pendingRefiles.Count(); ++i) {
        CQCheckedNodeHandle handle = pendingRefiles[i];
        CQWorldNode* node = handle.GetNode();
        if (node != nullptr && node->Sector() == this)
            Refile(node, 1);
    }
    pendingRefiles.Clear();
}

void CQSector::JoinSector(CQWorldNode* node)
{
    node->JoinSector(this);
}

void CQSector::AddNodeToLists(CQWorldNode* node)
{
    ++nodeCount;
    Refile(node, 0);
    if (world != nullptr)
        world->listsChanged = 1;
}

void CQSector::RemoveNodeFromLists(CQWorldNode* node)
{
    if (node->SectorNext().IsNone())
        return;
    --nodeCount;
    RemoveFromRenderTables(node);
    UnlinkFromList(node);
    if (firstTopLevel != nullptr && SameSlot(firstTopLevel, node)) {
        const CQNodeHandle next = node->NextSibling();
        firstTopLevel = next == node->Handle() ? nullptr : next.Resolve();
    }
    for (int position = 0;; ++position) {
        CQBehaviour* behaviour = node->GetBehaviourAt(position);
        if (behaviour == nullptr)
            break;
        RemoveBehaviourFromKindList(behaviour);
    }
}

void CQSector::AddNode(CQWorldNode* node, CQWorldNode* after)
{
    if (firstTopLevel != nullptr) {
        if (after == nullptr)
            after = firstTopLevel->PrevSibling().Resolve();
        CQWorldNode* following = after->NextSibling().Resolve();
        node->NextSibling() = following->Handle();
        node->PrevSibling() = after->Handle();
        after->NextSibling() = node->Handle();
        following->PrevSibling() = node->Handle();
        node->Parent() = after->Parent();
    } else {
        firstTopLevel = node->OwnNode();
        node->NextSibling() = node->Handle();
        node->PrevSibling() = node->Handle();
        node->Parent() = kNoNode;
    }
    JoinSector(node);
}

void CQSector::AddNodeUnder(CQWorldNode* node, CQWorldNode* parent)
{
    if (CQWorldNode* first = parent->FirstChild().Resolve()) {
        CQWorldNode* last = first->PrevSibling().Resolve();
        node->NextSibling() = first->Handle();
        node->PrevSibling() = last->Handle();
        last->NextSibling() = node->Handle();
        first->PrevSibling() = node->Handle();
    } else {
        parent->FirstChild() = node->Handle();
        node->NextSibling() = node->Handle();
        node->PrevSibling() = node->Handle();
    }
    node->Parent() = parent->Handle();
    JoinSector(node);
}

void CQSector::AddBehaviour(CQBehaviour* behaviour)
{
    const int kind = behaviour->kind;
    if (kind >= kSectorKindCount)
        return;
    auto& array = kindArrays[kind];
    const uint32_t count = ++kindCounts[kind];
    const bool enabled = BehaviourNodeEnabled(behaviour);
    const KindCompare compare = ComparisonOf(kind);
    if (count > 1 && compare != nullptr) {
        if (enabled) {
            uint32_t at = 0;
            while (at < array.Count() && BehaviourNodeEnabled(array[at]) && compare(behaviour, array[at]) > 0)
                ++at;
            InsertAt(array, at, behaviour);
        } else {
            uint32_t at = array.Count();
            while (at > 0 && !BehaviourNodeEnabled(array[at - 1]) && compare(behaviour, array[at - 1]) < 0)
                --at;
            InsertAt(array, at, behaviour);
        }
    } else if (count > 1 && enabled) {
        InsertAt(array, 0, behaviour);
    } else {
        array.PushBack(behaviour);
    }
}

void CQSector::RemoveBehaviourFromKindList(CQBehaviour* behaviour)
{
    const int kind = behaviour->kind;
    if (kind >= kSectorKindCount)
        return;
    auto& array = kindArrays[kind];
    CQBehaviour** found = std::find(array.Begin(), array.End(), behaviour);
    if (found == array.End())
        return;
    array.EraseRange(found, found);  // both ends inclusive
    --kindCounts[kind];
}

CQBehaviour* CQSector::NextBehaviourOfKind(int kind, const CQBehaviour* previous, uint32_t* index) const
{
    const auto& array = kindArrays[kind];
    if (*index < array.Count() && previous != nullptr && array[*index] == previous)
        ++*index;
    return *index < array.Count() ? array[*index] : nullptr;
}

void CQSector::SortConditions()
{
    auto& array = kindArrays[kBehaviourKindCondition];
    if (kindCounts[kBehaviourKindCondition] < 2)
        return;
    // In place: the kernel's scratch buffer is fixed in size and the array is not.
    std::stable_sort(array.Begin(), array.End(),
                     [](const CQBehaviour* a, const CQBehaviour* b) { return CompareConditions(a, b) < 0; });
}

void CQSector::Refresh()
{
    if (dirtyLists == 0)
        return;
    stateUnion = 0;
    for (int list = 0; list < kSectorListCount; ++list) {
        const CQNodeHandle head = listHeads[list];
        if (head.IsNone()) {
            listStateUnions[list] = 0;
        } else if (dirtyLists & (1u << list)) {
            uint32_t state = 0;
            for (CQNodeHandle at = head; !at.IsNone(); at = NextHandleInList(list, at)) {
                const auto* page = static_cast<WorldNodePage*>(GetNodeDataPools().nodeData.PageStorage(at.pageIndex));
                state |= page->stateFlags[at.slot];
            }
            listStateUnions[list] = state;
        }
        stateUnion |= listStateUnions[list];
    }
    dirtyLists = 0;
}

CQWorldNode* CQSector::FindNodeByName(const char* name) const
{
    return FindNodeByHash(HashName(name));
}

CQWorldNode* CQSector::FindNodeByHash(uint32_t hash) const
{
    if (world == nullptr)
        return nullptr;
    CQWorldNode* node = world->FindNodeByHash(hash);
    return node != nullptr && node->Sector() == this ? node : nullptr;
}

CQBehaviour* CQSector::FindBehaviourOnNamedNode(const char* name, uint8_t kind, CQWorldNode** found) const
{
    return FindBehaviourOnNode(HashName(name), kind, found);
}

CQBehaviour* CQSector::FindBehaviourOnNode(uint32_t hash, uint8_t kind, CQWorldNode** found) const
{
    CQWorldNode* node = FindNodeByHash(hash);
    if (found != nullptr)
        *found = node;
    return node != nullptr ? node->GetBehaviour(kind) : nullptr;
}

CQWorldNode* CQSector::FindNodeOfClass(uint32_t classHash, int exact, CQWorldNode* after)
{
    int list = 0;
    CQWorldNode* cursor = nullptr;
    bool continuing = false;
    if (after != nullptr) {
        list = ListIndexOfNode(after);
        const CQNodeHandle next = after->SectorNext();
        if (next == listHeads[list] || next.IsNone()) {
            ++list;
        } else {
            cursor = next.Resolve();
            continuing = true;
        }
    }
    for (; list < kSectorListCount; ++list, continuing = false) {
        for (CQWorldNode* node = IterateList(list, continuing ? 1 : 0, &cursor, 0); node != nullptr;
             node = IterateList(list, 1, &cursor, 0)) {
            const bool match = classHash != 0 ? node->IsOfClass(classHash, exact)
                                              : (!exact || node->EntityInstance() == nullptr);
            if (match)
                return node;
        }
    }
    return nullptr;
}

void CQSector::SetStage(int stage)
{
    if (entityInstance != nullptr)
        entityInstance->ResolveReferences(world, nullptr, uint32_t(stage));
    // Planes that first stage within the sector's stage-3 call count their groups after the
    // records were allocated at its start: theirs come at the start of stage 4.
    if ((stage == kReflectionAllocStage || stage == kReflectionAllocStage + 1) && world != nullptr &&
        (world->worldFlags & kWorldReflectionPlanes))
        AllocReflectionRecords();
    int advanced = 0;
    do {
        advanced = 0;
        for (int list = 0; list < kSectorListCount; ++list) {
            for (CQWorldNode* node = IterateList(list, 0, 0); node != nullptr; node = IterateList(list, 1, 0)) {
                const int before = ListIndexOfNode(node);
                while (node->LoadStage() <= stage) {
                    node->RunStage(world, node->LoadStage());
                    ++node->LoadStage();
                    ++advanced;
                }
                if (ListIndexOfNode(node) != before)
                    Refile(node, 1);
            }
        }
    } while (advanced != 0);
    iterationCursor = nullptr;
    if (stage == kReflectionMeasureStage && world != nullptr && (world->worldFlags & kWorldReflectionPlanes) &&
        reflectionCount > 0)
        UpdateSectorReflectionPlanes(this);
    stageReached = std::max(stageReached, int32_t(stage));
    if (stage == kWorldLastStage && world != nullptr && (world->worldFlags & kWorldReflectionPlanes))
        BuildRenderTables();
}

void CQSector::CallBound(bool bound)
{
    Refresh();
    SectorIterationScope scope(this);
    for (int list = 0; list < kSectorListCount; ++list) {
        if (!(listStateUnions[list] & kNodeStateSectorBound))
            continue;
        for (CQWorldNode* node = IterateList(list, 0, 0); node != nullptr; node = IterateList(list, 1, 0)) {
            if (!(node->StateFlags() & kNodeStateSectorBound))
                continue;
            if (bound)
                node->Behaviours().CallSectorBound();
            else
                node->Behaviours().CallSectorUnbound();
        }
    }
}

int CQSector::Fixup(Package* package)
{
    CQResource::Fixup(package);
    // Everything loaded is in the rooms' trees now: split them before the first query.
    RebuildRoomTrees(this);
    CallBound(true);
    return 1;
}

void CQSector::Unload()
{
    CallBound(false);
    CQResource::Unload();
}

void CQSector::Register()
{
    SetName(sectorName, 0, 0);
    const char* name = packageName;
    if (!HasPerSectorPackages() && FirstSectorOfHome() != nullptr)
        name = FirstSectorOfHome()->packageName;
    SetPackage(int32_t(HashName(name)), 1, 1);
    if (g_resourceManager != nullptr)
        g_resourceManager->RegisterResource(this, 0, 1);
    if (entityInstance != nullptr) {
        CQSector* first = FirstSectorOfHome();
        entityInstance->Activate(homeWorld, first != nullptr ? first->GetPackageId() : -1, GetPackageId());
    }
}

void CQSector::Unregister()
{
    if (!(flags & kResRegistered))
        return;
    if (g_resourceManager != nullptr)
        g_resourceManager->UnregisterResource(this);
    if (entityInstance != nullptr)
        entityInstance->Deactivate();
}

void CQSector::SetActive(int active)
{
    if (active)
        sectorFlags |= kSectorActive;
    else
        sectorFlags &= ~kSectorActive;
}

int CQSector::SetWanted(int wanted, int keep)
{
    if ((sectorFlags & kSectorAlwaysWanted) && !keep)
        wanted = 1;
    if (wanted)
        sectorFlags |= kSectorWanted;
    else
        sectorFlags &= ~kSectorWanted;
    if (!HasPerSectorPackages())
        return 1;
    if (packageRecord == nullptr && !wanted)
        return 1;
    if (g_packageHandler == nullptr)
        return 0;
    if (PackageRecord* record = g_packageHandler->FindOrCreatePackage(packageName, 1, int32_t(packedSize), language,
                                                                      int32_t(packedPosition))) {
        record->SwitchLanguage((homeWorld->worldFlags & kWorldLanguageVariants) ? 1 : 0,
                               language != bkGetLanguage() ? 1 : 0);
        record->flags |= kRecReleaseWhenUnused;
    }
    const bool hadRecord = packageRecord != nullptr;
    PackageRecord* record =
        g_packageHandler->RequestPackage(packageName, wanted ? kWantedPriority : 0, homeWorld, 1, 1, nullptr);
    if (record == nullptr)
        return 0;
    packageRecord = record;
    if (sectorFlags & kSectorPackageFlag400)
        record->flags |= kRecSectorFlag400;
    if (!hadRecord && wanted && (sectorFlags & kSectorReservedGroup))
        AssignReservedGroup();
    if (!wanted && (record->flags & kRecReleaseWhenUnused))
        packageRecord = nullptr;
    return 1;
}

PackageRecord* CQSector::RequestPackage(int priority)
{
    if (g_packageHandler == nullptr)
        return nullptr;
    // Read into the heap the world file names for the sector (none: the handler's choice).
    return g_packageHandler->RequestPackage(packageName, priority, homeWorld, 0, 1, bkFindHeap(heapHash));
}

void CQSector::SetAlwaysWanted(int on)
{
    if (on) {
        if (sectorFlags & kSectorAlwaysWanted)
            return;
        sectorFlags |= kSectorAlwaysWanted;
        SetWanted(1, 0);
        return;
    }
    if (!(sectorFlags & kSectorAlwaysWanted))
        return;
    sectorFlags &= ~kSectorAlwaysWanted;
    bool stays = false;
    if (world != nullptr) {
        if (world->hasCurrentRoom) {
            stays = world->currentRoomSectorCount == 0 ||
                    std::find(world->currentRoomSectors, world->currentRoomSectors + world->currentRoomSectorCount,
                              this) != world->currentRoomSectors + world->currentRoomSectorCount;
        } else {
            stays = world->currentSector == this;
        }
    }
    if (!stays)
        SetWanted(0, 0);
}

bool CQSector::GetReservedGroupKey(uint32_t* key) const
{
    if (sectorFlags & kSectorOwnReservedGroup) {
        *key = reservedGroup;
        return true;
    }
    if (homeWorld == nullptr)
        return false;
    const int which = homeWorld->firstSector == this ? 0 : 1;
    // A slot of kind 2 or more names the group, whether or not the world reserves it.
    if (homeWorld->reservationKinds[which] < kSlotReserve)
        return false;
    *key = HashNameExact(homeWorld->slotNames[which]);
    return true;
}

void CQSector::AssignReservedGroup()
{
    if (!(sectorFlags & kSectorReservedGroup) || packageRecord == nullptr)
        return;
    uint32_t group = 0;
    if (GetReservedGroupKey(&group))
        packageRecord->SetReservedGroup(group);
}

uint32_t CQSector::BuildPackageName()
{
    char built[kSectorPackageNameLength];
    const char* folder = world != nullptr ? world->folder : "";
    const char* worldName = world != nullptr ? world->worldName : "";
    if (packageName[0] != '\0')
        bkSnprintf(built, sizeof built, "%s%s", folder, LastPathComponent(packageName));
    else if (HasPerSectorPackages())
        bkSnprintf(built, sizeof built, "%s%s_%s", folder, worldName, sectorName);
    else
        bkSnprintf(built, sizeof built, "%s%s", folder, worldName);
    for (char* c = built; *c != '\0'; ++c)
        *c = char(std::tolower(static_cast<unsigned char>(*c)));
    std::memcpy(packageName, built, sizeof packageName);
    const uint32_t id = HashName(packageName);
    SetPackage(int32_t(id), 1, 1);
    return id;
}

PackageRecord* CQSector::GetPackageRecord() const
{
    if (HasPerSectorPackages())
        return packageRecord;
    const CQSector* first = FirstSectorOfHome();
    return first != nullptr ? first->packageRecord : nullptr;
}

bool CQSector::IsLoaded() const
{
    if (const PackageRecord* record = GetPackageRecord())
        return record->state == kPackageLoaded || (record->flags & kRecEmpty) ||
               ((sectorFlags & kSectorFlag10CountsAsLoaded) && (record->flags & kRecUnavailable));
    return (sectorFlags & kSectorLoadedWithoutPackage) != 0;
}

bool CQSector::IsStreamingBlocked() const
{
    const CQSector* owner = HasPerSectorPackages() ? this : FirstSectorOfHome();
    return owner != nullptr && (owner->sectorFlags & kSectorStreamed) && !owner->IsLoaded();
}

void CQSector::CopySettings(CQSector* target)
{
    std::memcpy(target->packageName, packageName, sizeof packageName);
    target->SetPackage(GetPackageId(), 1, 1);
    target->sectorFlags = sectorFlags;
    std::memcpy(target->ambient, ambient, sizeof ambient);
    std::memcpy(target->fogColour, fogColour, sizeof fogColour);
    target->fogNear = fogNear;
    target->fogFar = fogFar;
    target->blendTime = blendTime;
    std::memcpy(target->clearColour, clearColour, sizeof clearColour);
    if (entityInstance != nullptr) {
        CQEntityClass* copy = CloneEntityClassInstance(entityInstance, target, nullptr, nullptr);
        if (target->entityInstance != nullptr)
            target->entityInstance->Release();
        target->entityInstance = copy;
    }
}

namespace {

// Visits the ring of top-level nodes from the first; each node's next sibling is taken before
// the visit, which may move the node out of the ring.
template <typename Visit>
void ForEachTopLevelNode(CQWorldNode* firstTopLevel, Visit visit)
{
    const CQNodeHandle first = firstTopLevel->Handle();
    CQNodeHandle at = first;
    do {
        CQWorldNode* node = at.Resolve();
        if (node == nullptr)
            break;
        at = node->NextSibling();
        visit(node);
    } while (!(at == first) && !at.IsNone());
}

} // namespace

void CQSector::MoveToWorld(CQMode_World* newWorld, const Vector3* offset, const Quaternion* orientation)
{
    CQMode_World* const oldWorld = world;
    if (oldWorld != nullptr)
        oldWorld->RemoveSector(this);
    ReleaseCollisionNode();
    world = newWorld;
    if (newWorld != nullptr)
        newWorld->AddSector(this);
    MoveTopLevelNodes(offset, orientation);
    if (firstTopLevel == nullptr || oldWorld == newWorld)
        return;
    ForEachTopLevelNode(firstTopLevel, [&](CQWorldNode* node) { node->MoveToWorld(oldWorld, newWorld, 1); });
}

namespace {

bool IsNoVector(const float* xyz)
{
    return xyz == nullptr || (xyz[0] == 0.0f && xyz[1] == 0.0f && xyz[2] == 0.0f);
}

} // namespace

void CQSector::MoveTopLevelNodes(const Vector3* offset, const Quaternion* orientation)
{
    const bool noOffset = IsNoVector(offset != nullptr ? &offset->x : nullptr);
    const bool noTurn = IsNoVector(orientation != nullptr ? &orientation->x : nullptr);
    if (firstTopLevel == nullptr || (noOffset && noTurn))
        return;
    const Vector3 shift = noOffset ? Vector3{0.0f, 0.0f, 0.0f, 1.0f} : *offset;
    ForEachTopLevelNode(firstTopLevel,
                        [&](CQWorldNode* node) { node->TransformBy(shift, noTurn ? nullptr : orientation, 1, 1); });
}

SectorIterationScope::SectorIterationScope(CQSector* sector)
    : sector_(sector), cursor_(sector->iterationCursor), wasIterating_((sector->sectorFlags & kSectorIterating) != 0)
{
    sector->sectorFlags |= kSectorIterating;
    PushCurrentWorld(sector->world);
}

SectorIterationScope::~SectorIterationScope()
{
    sector_->iterationCursor = cursor_;
    if (!wasIterating_) {
        sector_->sectorFlags &= ~kSectorIterating;
        sector_->FlushPendingRefiles();
    }
    PopCurrentWorld();
}

bool CQSector::IsOfClass(uint32_t classHash, int exact) const
{
    if (entityInstance == nullptr)
        return false;
    return exact ? entityInstance->typeHash == classHash : entityInstance->IsKindOf(classHash);
}
