// Light selection: the world chooses, for each lit object and for the camera, the few lights
// that reach it, nearest first relative to each light's range, and fades lights in and out of
// the set over several gatherings.

#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/light_stand_in.h"
#include "engine/core/lighting_context.h"
#include "engine/world/light_behaviour.h"
#include "engine/world/light_set.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/box.h"
#include "maths/transform.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

LightSet* g_firstLiveSet = nullptr;

} // namespace

LightSet* CQMode_World::CreateLightSet(uint8_t maxLights, uint8_t fadeStep)
{
    const size_t bytes = sizeof(LightSet) + size_t(maxLights) * sizeof(LightSetEntry);
    void* block = ::operator new(bytes, std::nothrow);
    if (block == nullptr) {
        bkMessage("CQMode_World::CreateLightSet: no memory for %d lights\n", int(maxLights));
        return nullptr;
    }
    std::memset(block, 0, bytes);
    auto* set = static_cast<LightSet*>(block);
    set->maxLights = maxLights;
    set->fadeStep = fadeStep;
    set->fresh = 1;
    set->nextLive = g_firstLiveSet;
    if (g_firstLiveSet != nullptr)
        g_firstLiveSet->previousLive = set;
    g_firstLiveSet = set;
    return set;
}

void CQMode_World::ResetLightSet(LightSet* set)
{
    set->count = 0;
    set->fresh = 1;
}

void DestroyLightSet(LightSet* set)
{
    if (set == nullptr)
        return;
    if (set->previousLive != nullptr)
        set->previousLive->nextLive = set->nextLive;
    else if (g_firstLiveSet == set)
        g_firstLiveSet = set->nextLive;
    if (set->nextLive != nullptr)
        set->nextLive->previousLive = set->previousLive;
    ::operator delete(set);
}

void RemoveLightFromSet(LightSet* set, const CQBehaviourLight* light)
{
    if (set == nullptr || light == nullptr)
        return;
    LightSetEntry* entries = set->Entries();
    const LightSetEntry* shadow = set->shadowEntry;
    set->shadowEntry = nullptr;
    uint8_t kept = 0;
    for (uint8_t j = 0; j < set->count; ++j) {
        if (entries[j].light == light)
            continue;
        if (shadow == &entries[j])
            set->shadowEntry = &entries[kept];
        entries[kept++] = entries[j];
    }
    set->count = kept;
}

void RemoveLightFromEverySet(const CQBehaviourLight* light)
{
    for (LightSet* set = g_firstLiveSet; set != nullptr; set = set->nextLive)
        RemoveLightFromSet(set, light);
}

CQBehaviourLight::~CQBehaviourLight()
{
    RemoveLightFromEverySet(this);
}

namespace {

struct LightCandidate {
    CQBehaviourLight* light;
    float key;
};

// Shared by every gathering, so gatherings run on the main thread one after another.
LightCandidate* g_candidates = nullptr;
int g_candidateCapacity = 0;

float SquaredDistance(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float LargestScale(const Transform& t)
{
    float s = t.scale.x;
    if (t.scale.y > s)
        s = t.scale.y;
    if (t.scale.z > s)
        s = t.scale.z;
    return s;
}

CQBehaviourRoom* AsRoom(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->kind == kBehaviourKindRoom ? static_cast<CQBehaviourRoom*>(behaviour)
                                                                          : nullptr;
}

bool CarriesEnabledProjector(const CQWorldNode* node)
{
    if (node == nullptr || node->IsNone() || !(node->StateFlags() & kNodeStateShadowProjector))
        return false;
    const CQBehaviour* projector = node->GetBehaviour(kBehaviourKindShadowProjector);
    return projector != nullptr &&
           (static_cast<const CQBehaviourShadowMapProjector*>(projector)->optionFlags & kProjectorActive) != 0;
}

// Whether the room structure lets the light reach the target room.
bool LightVisible(const CQSector* sector, const CQBehaviourLight* light, const CQBehaviourRoom* targetRoom,
                  bool forNode)
{
    const CQBehaviour* lightRoom = light->node->Room();
    if ((sector->sectorFlags & kSectorNoPortalVisibility) || lightRoom == nullptr || targetRoom == nullptr ||
        lightRoom == targetRoom)
        return true;
    if (forNode && (light->lightFlags & kLightOwnRoomOnly))
        return false;
    for (uint16_t i = 0; i < targetRoom->portalCount; ++i) {
        const CQBehaviourPortal* portal = targetRoom->portals[i];
        if (portal == nullptr || (portal->roomA != lightRoom && portal->roomB != lightRoom))
            continue;
        // Only the first portal into the light's room counts.
        if (!forNode || light->reachCount == 0)
            return true;
        for (uint8_t r = 0; r < light->reachCount && r < kLightMaxReachedRooms; ++r)
            if (light->reachedRooms[r] == targetRoom)
                return true;
        return false;
    }
    return false;
}

float CandidateKey(const CQBehaviourLight* light, CQWorldNode* node, const Vector3& position)
{
    const float inverse2 = light->inverseRange * light->inverseRange;
    if (light->lightType == kLightTypePoint && light->node->Radius() == 0.0f)
        return inverse2;
    const Transform* lightTransform = light->node->TransformField();
    const Vector3 lightPosition = lightTransform != nullptr ? lightTransform->position : Vector3{0, 0, 0, 1};
    const Transform* nodeTransform = node != nullptr ? node->TransformField() : nullptr;
    if (nodeTransform == nullptr)
        return inverse2 * SquaredDistance(position, lightPosition);
    const NodeBounds& b = node->Bounds();
    const AABox box{{b.min[0], b.min[1], b.min[2], 1.0f}, {b.max[0], b.max[1], b.max[2], 1.0f}};
    return inverse2 * nodeTransform->DistanceSquared(lightPosition, box);
}

} // namespace

void AllocLightCandidates(int count)
{
    FreeLightCandidates();
    if (count <= 0)
        return;
    g_candidates = new (std::nothrow) LightCandidate[size_t(count)];
    if (g_candidates == nullptr) {
        bkMessage("AllocLightCandidates: no memory for %d lights\n", count);
        return;
    }
    g_candidateCapacity = count;
}

void FreeLightCandidates()
{
    delete[] g_candidates;
    g_candidates = nullptr;
    g_candidateCapacity = 0;
}

int LightCandidateCapacity()
{
    return g_candidateCapacity;
}

int CQMode_World::GatherLights(CQWorldNode* node, LightSet* set, uint16_t groupMask, const Frustum* volume)
{
    set->shadowEntry = nullptr;
    if (node != nullptr && node->IsNone())
        node = nullptr;
    CQSector* targetSector = node != nullptr ? node->Sector() : currentSector;
    CQBehaviourRoom* targetRoom = AsRoom(node != nullptr ? node->Room() : currentRoom);
    set->positionKnown = 0;
    if (node != nullptr) {
        if (const Transform* t = node->TransformField()) {
            set->position = t->position;
            set->positionKnown = 1;
            set->radius = node->Radius() * ((t->flags & kTransformScaled) ? LargestScale(*t) : 1.0f);
        }
    } else {
        set->radius = kCameraLightRadius;
        if (g_currentCamera != nullptr) {
            g_currentCamera->GetPosition(&set->position);
            set->positionKnown = 1;
        }
    }
    if (targetSector == nullptr || !set->positionKnown) {
        set->count = 0;
        return 0;
    }

    // The candidates: qualifying, visible lights that reach the point, in sector order.
    int n = 0;
    for (uint32_t s = 0; s < SectorCount() && n < g_candidateCapacity; ++s) {
        CQSector* sector = SectorAt(s);
        if (!(sector->sectorFlags & (kSectorActive | kSectorNoPortalVisibility)))
            continue;
        if (sector != firstSector && !(sector->flags & kResBound))
            continue;
        for (uint32_t i = 0; i < sector->KindCount(kBehaviourKindLight) && n < g_candidateCapacity; ++i) {
            auto* light = static_cast<CQBehaviourLight*>(sector->KindAt(kBehaviourKindLight, i));
            if (light->node == nullptr || light->node->IsNone() || !(light->node->Flags() & kNodeEnabled))
                continue;
            if ((light->lightGroups & groupMask) == 0)
                continue;
            if ((light->lightFlags & kLightOwnSectorOnly) && sector != targetSector)
                continue;
            if (!LightVisible(sector, light, targetRoom, node != nullptr))
                continue;
            if (light->LightReaches(&set->position, node, volume) == 0)
                continue;
            g_candidates[n++] = {light, CandidateKey(light, node, set->position)};
        }
    }
    std::stable_sort(g_candidates, g_candidates + n,
                     [](const LightCandidate& a, const LightCandidate& b) { return a.key < b.key; });

    const int maxLights = set->maxLights;
    const int fade = set->fadeStep;
    LightSetEntry* entries = set->Entries();
    int balance = 0;
    for (int i = 0; i < n && i < maxLights; ++i)
        if (g_candidates[i].light->lightFlags & kLightPriority)
            ++balance;
    for (int j = 0; j < set->count; ++j) {
        if (entries[j].light->lightFlags & kLightPriority)
            --balance;
        entries[j].light->candidateRank = kLightNoIndex;
    }
    for (int i = 0; i < n; ++i) {
        g_candidates[i].light->candidateRank = uint8_t(i < kLightNoIndex ? i : kLightNoIndex);
        g_candidates[i].light->setIndex = kLightNoIndex;
    }

    // The lights already in the set keep their order, fading by one step; the new set is
    // built in place, never ahead of the entry being read.
    int k = 0;
    for (int j = 0; j < set->count; ++j) {
        LightSetEntry entry = entries[j];
        CQBehaviourLight* light = entry.light;
        const bool outOfReach = light->candidateRank >= maxLights || light->candidateRank == kLightNoIndex;
        if (balance >= 1 && outOfReach) {
            --balance;
            continue;
        }
        if ((light->lightFlags & kLightLeavesAtOnce) &&
            (!(light->node->Flags() & kNodeEnabled) || outOfReach))
            continue;
        entry.weight -= fade;
        if (entry.weight <= 0)
            continue;
        entries[k] = {light, entry.weight, 0.0f};
        light->setIndex = uint8_t(k);
        ++k;
    }

    CQBehaviourLight* shadowLight = nullptr;
    float lowestKey = 0.0f;
    bool anyKey = false;
    for (int i = 0; i < n && i != maxLights; ++i) {
        CQBehaviourLight* light = g_candidates[i].light;
        const float key = g_candidates[i].key;
        if (light->setIndex == kLightNoIndex) {
            if (k != maxLights) {
                const bool full = set->fresh != 0 || (light->lightFlags & kLightPriority) != 0;
                entries[k] = {light, full ? kLightFullWeight : fade + 1, key};
                light->setIndex = uint8_t(k);
                ++k;
            }
        } else {
            LightSetEntry& entry = entries[light->setIndex];
            entry.key = key;
            entry.weight = entry.weight > kLightFullWeight - 2 * fade ? kLightFullWeight : entry.weight + 2 * fade;
        }
        if ((!anyKey || key < lowestKey) && CarriesEnabledProjector(light->node)) {
            shadowLight = light;
            lowestKey = key;
            anyKey = true;
        }
    }

    set->count = uint8_t(k);
    std::stable_sort(entries, entries + k, [](const LightSetEntry& a, const LightSetEntry& b) { return a.key < b.key; });
    for (int j = 0; j < k; ++j)
        if (entries[j].light == shadowLight)
            set->shadowEntry = &entries[j];
    set->fresh = 0;
    return k;
}

void CQMode_World::UpdateLights(LightSet* set, CQWorldNode* node)
{
    worldFlags &= ~kWorldLightsValid;
    if (lightingContext != nullptr)
        lightingContext->SwitchAllOff();
    if (set == nullptr)
        return;
    if (node != nullptr && node->IsNone())
        node = nullptr;
    set->shadowEntry = nullptr;
    const Transform* nodeTransform = node != nullptr ? node->TransformField() : nullptr;
    for (int j = 0; j < set->count; ++j) {
        LightSetEntry& entry = set->Entries()[j];
        CQBehaviourLight* light = entry.light;
        if (node != nullptr) {
            if ((light->lightFlags & kLightOwnRoomOnly) && light->node->Room() != node->Room())
                continue;
            if (light->LightReaches(nodeTransform != nullptr ? &nodeTransform->position : nullptr, node, nullptr) == 0)
                continue;
        }
        if (set->shadowEntry == nullptr && CarriesEnabledProjector(light->node))
            set->shadowEntry = &entry;
        if (light->light == nullptr)
            continue;
        if (light->ApplyLight(&light->light->record, set->position, 2.0f * set->radius, entry.weight) != 0 &&
            lightingContext != nullptr)
            lightingContext->SwitchLight(light->light, 1);
    }
}

void CQMode_World::UpdateGlobalLightsForNode(CQWorldNode* node)
{
    const CQCheckedNodeHandle handle = node != nullptr ? CheckedHandleOf(node) : kNoNodeHandle;
    const bool same = handle.sectorSlot == lastLitNode.sectorSlot && handle.nodeIndex == lastLitNode.nodeIndex &&
                      handle.serial == lastLitNode.serial;
    if (same && (worldFlags & kWorldLightsValid))
        return;
    UpdateLights(lightSet, node);
    worldFlags |= kWorldLightsValid;
    lastLitNode = handle;
}

namespace {

// The colour of a light matrix at the point, halved into the 7-bit range; false when the
// point lies outside it.
bool SampleMatrix(CQBehaviour* matrix, const Vector3& point, uint8_t* out)
{
    if (matrix == nullptr || matrix->kind != kBehaviourKindLightMatrix)
        return false;
    uint8_t colour[3];
    if (static_cast<CQBehaviourLightMatrix*>(matrix)->SampleColour(point, colour) == 0)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = uint8_t(colour[i] >> 1);
    return true;
}

void CopyColour(const uint8_t* from, uint8_t* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = from[i];
}

} // namespace

void CQMode_World::GetAmbientColour(CQWorldNode* node, uint8_t* out)
{
    if (node != nullptr && node->IsNone())
        node = nullptr;
    CQBehaviourRoom* room = AsRoom(node != nullptr ? node->Room() : currentRoom);
    CQSector* sector = node != nullptr ? node->Sector() : currentSector;
    Vector3 position{0.0f, 0.0f, 0.0f, 1.0f};
    bool known = false;
    if (node != nullptr) {
        if (const Transform* t = node->TransformField()) {
            position = t->position;
            known = true;
        }
    } else if (g_currentCamera != nullptr) {
        g_currentCamera->GetPosition(&position);
        known = true;
    }
    if (room != nullptr) {
        if (known && SampleMatrix(room->lightMatrix, position, out))
            return;
        if (room->roomFlags & kRoomOwnAmbient) {
            CopyColour(room->ambient, out);
            return;
        }
    }
    if (sector != nullptr) {
        if (known && SampleMatrix(sector->lightMatrix, position, out))
            return;
        if (sector->sectorFlags & kSectorOwnAmbient) {
            CopyColour(sector->ambient, out);
            return;
        }
    }
    if (firstSector != nullptr) {
        CopyColour(firstSector->ambient, out);
        return;
    }
    out[0] = out[1] = out[2] = 0;
}

void CQMode_World::ApplyAmbientLight(CQWorldNode* node)
{
    uint8_t colour[3];
    GetAmbientColour(node, colour);
    GetLightPort().SetAmbientLight(colour[0], colour[1], colour[2]);
}
