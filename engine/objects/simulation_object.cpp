// The simulation object's class: registration, construction and destruction, designer data,
// the listener, and the per-object contact and pair-filter plumbing.

#include "engine/objects/simulation_object.h"

#include "engine/objects/simulation_object_controller.h"

#include "engine/behaviours/prop_behaviour.h"
#include "engine/collision/collision_node.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/object_systems.h"
#include "engine/objects/sim_designer_fields.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/sim_world.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/resource_manager.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

// The resource that names a simulation object until activation renames it after its node.
constexpr char kObjectResourceName[] = "SimulationObjectBase";
constexpr int16_t kObjectResourceTypeNone = -1;
constexpr int16_t kObjectResourceType = 6;
constexpr uint32_t kObjectResourceFlag = 0x100;
// The simulation-data resources of system objects.
constexpr int16_t kSimulationDataResourceType = 14;
// The behaviour's callback bits the object asks for at construction: node notification.
constexpr uint32_t kObjectCallbackValue = 1;
constexpr uint32_t kObjectCallbackMask = 1;
// The sector-bound request of deferred body objects.
constexpr uint32_t kSectorBoundRequest = 0x100;
// The factory flag of the class.
constexpr uint32_t kSimulationObjectFactoryFlag = 1;
// The stage at which a body object finishes its body.
constexpr int kFinishStage = 1;
// The placeholder shape of a mesh that is not loaded yet.
constexpr int32_t kShapeKindPlaceholder = 18;

// Every body object's resource gives the same empty data: it carries no data of its own.
const uint8_t kEmptyObjectData[16] = {};

} // namespace

// ---- listener ---------------------------------------------------------------------------

void SimulationObjectListener::SetEnabled(bool enabled)
{
    flags = enabled ? (flags | kSimListenerEnabled) : (flags & ~kSimListenerEnabled);
}

bool SimulationObjectListener::FilterPair(SimWorld*, SimActor*, SimActor*, void*, intptr_t, int32_t)
{
    return true;
}

bool SimulationObjectListener::Contact(SimWorld*, SimActor*, SimActor*, void*, intptr_t, int32_t)
{
    return true;
}

// ---- embedded resource ------------------------------------------------------------------

SimulationObjectResource::SimulationObjectResource(CQSimulationObject* owner)
    : CQResource(0, kObjectResourceName, kObjectResourceTypeNone), object(owner)
{
}

void* SimulationObjectResource::GetData() const
{
    if (object->objectKind == kSimObjectSystem)
        return object->systemResource != nullptr ? object->systemResource->GetData() : nullptr;
    return const_cast<uint8_t*>(kEmptyObjectData);
}

// ---- class ------------------------------------------------------------------------------

CQSimulationObject::CQSimulationObject(CQWorldNode* owner) : SimulationObjectBase(owner), resource(this)
{
    state |= kSimObjPhysicsActive | kSimObjExtrapolate;
    resource.type = kObjectResourceType;
    resource.flags |= kObjectResourceFlag;
    SetCallbackFlags(kObjectCallbackValue, kObjectCallbackMask, 1, 0, 0);
}

CQSimulationObject::~CQSimulationObject()
{
    if (resource.flags & kResRegistered)
        if (g_resourceManager != nullptr)
            g_resourceManager->UnregisterResource(&resource);
    if (objectKind == kSimObjectSystem) {
        SetFrozen(1, 0, 0);
        if (systemResource != nullptr) {
            systemResource->Release();
            systemResource = nullptr;
        }
        if (system != nullptr) {
            SimSystemRecord* gone = system;
            system = nullptr;
            bodySlot = nullptr;
            simObjectDestroySystem(gone);
            if (node != nullptr)
                EachBehaviour(node, [](CQBehaviour* behaviour) { behaviour->OnPhysicsDestroyed(); });
        }
    } else {
        DestroyPhysics();
    }
    if (description != nullptr) {
        description->Release();
        description = nullptr;
    }
    delete listener;
    listener = nullptr;
    body = nullptr;
    if (node != nullptr && !node->IsNone() && node->SimulationObject() == this)
        node->SimulationObject() = nullptr;
}

uint32_t CQSimulationObject::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

uint32_t CQSimulationObject::GetBaseTypeId()
{
    static const uint32_t id = HashName(kRegisteredName);
    return id;
}

bool CQSimulationObject::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || typeId == GetBaseTypeId() || CQBehaviour::IsA(typeId);
}

CQSimulationObject* CQSimulationObject::From(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->kind == kBehaviourKindSimulationObject && behaviour->IsA(GetTypeId())
               ? static_cast<CQSimulationObject*>(behaviour)
               : nullptr;
}

const CQSimulationObject* CQSimulationObject::From(const CQBehaviour* behaviour)
{
    return From(const_cast<CQBehaviour*>(behaviour));
}

CQSimulationObject* CQSimulationObject::Of(const CQWorldNode* owner)
{
    return owner != nullptr && !owner->IsNone() ? From(owner->SimulationObject()) : nullptr;
}

void RegisterSimulationObject()
{
    RegisterBehaviourClass<CQSimulationObject>(CQSimulationObject::kRegisteredName, kSimulationObjectFactoryFlag);
}

void CQSimulationObject::SetPropLink(CQBehaviour* propBehaviour)
{
    prop = propBehaviour != nullptr && propBehaviour->kind == kBehaviourKindProp
               ? static_cast<CQBehaviourProp*>(propBehaviour)
               : nullptr;
}

// ---- designer data ----------------------------------------------------------------------

void CQSimulationObject::ReadData(CQMode_World* world)
{
    if (objectKind == kSimObjectBody)
        ReadBodyData(world);
    else if (objectKind == kSimObjectSystem)
        ReadSystemData(world);
}

void CQSimulationObject::ReadBodyData(CQMode_World* world)
{
    CQEntityClass* read = world->reader.ReadEntityInstance(world, 1, 0, nullptr);
    const int32_t compound = world->reader.ReadInt();
    if (read == nullptr) {
        bkMessage("CQSimulationObject::ReadBodyData: node %08x has no description; no body is built\n",
                  node != nullptr ? node->NameHash() : 0u);
        return;
    }
    description = read;
    state = (state & ~kSimObjFrozen) | ((SimDesignerValue<uint8_t>(read, kKeySimStartFrozen, 0) & 1) ? kSimObjFrozen : 0);
    collisionWordsA[0] = collisionWordsB[0] = SimDesignerValue<uint32_t>(read, kKeySimCollisionWord0, 0);
    collisionWordsA[1] = collisionWordsB[1] = SimDesignerValue<uint32_t>(read, kKeySimCollisionWord1, 0);
    const uint32_t bodyFlags = SimDesignerValue<uint32_t>(read, kKeySimBodyFlags, 0);
    state = (bodyFlags & kSimBodyFlagDeferred) ? (state | kSimObjDeferred) : (state & ~kSimObjDeferred);
    if (compound != 0)
        state |= kSimObjCompound;
    if (state & kSimObjDeferred) {
        if (node != nullptr)
            SetCallbackFlags(kSectorBoundRequest, kSectorBoundRequest, 1, 0, 0);
        return;
    }
    BuildPhysics();
    BuildSecondBody();
    BuildPartBodies();
    description->Release();
    description = nullptr;
}

void CQSimulationObject::ReadSystemData(CQMode_World* world)
{
    state |= kSimObjDeferred;
    CQDataReader& r = world->reader;
    description = r.ReadEntityInstance(world, 1, 0, nullptr);
    if (description != nullptr) {
        state = (state & ~kSimObjFrozen) |
                ((SimDesignerValue<uint8_t>(description, kKeySimStartFrozen, 0) & 1) ? kSimObjFrozen : 0);
        collisionWordsA[0] = SimDesignerValue<uint32_t>(description, kKeySimCollisionWord0, 0);
        collisionWordsA[1] = SimDesignerValue<uint32_t>(description, kKeySimCollisionWord1, 0);
    }
    // One character more than the longest name shows a name that is too long: it is refused,
    // never cut, since a cut name could bind another resource.
    char name[kSimSystemNameMax + 2];
    r.ReadString(name, sizeof name);
    systemPackageMode = uint32_t(r.ReadInt());
    if (std::strlen(name) > size_t(kSimSystemNameMax)) {
        bkMessage("CQSimulationObject::ReadSystemData: node %08x names simulation data longer than %d characters; "
                  "no system is built\n",
                  node != nullptr ? node->NameHash() : 0u, kSimSystemNameMax);
        return;
    }
    systemResource = new CQGenericResource(0, name, kSimulationDataResourceType);
}

int CQSimulationObject::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (objectKind != kSimObjectBody || stage != kFinishStage)
        return result;
    FinishBody();
    if (body != nullptr) {
        int32_t shapeKind = 0;
        simActorGetShape(body, nullptr, &shapeKind, 0);
        // Mesh bodies announce themselves when their mesh shapes are built.
        if (shapeKind != kShapeKindPlaceholder && shapeKind != kCollKindMesh)
            AnnounceBodyReady(true);
    }
    return result;
}

void CQSimulationObject::AnnounceBodyReady(bool toListener)
{
    if (node != nullptr && !node->IsNone())
        EachBehaviour(node, [](CQBehaviour* behaviour) { behaviour->OnPhysicsCreated(); });
    if (toListener && listener != nullptr)
        listener->OnBodyReady();
}

// ---- queries ----------------------------------------------------------------------------

SimActor** CQSimulationObject::GetBody(SimActor** out) const
{
    *out = objectKind == kSimObjectBody ? body : nullptr;
    return out;
}

SimSystemRecord** CQSimulationObject::GetSystem(SimSystemRecord** out) const
{
    *out = objectKind == kSimObjectSystem ? system : nullptr;
    return out;
}

SimActor** CQSimulationObject::GetSecondBody(SimActor** out) const
{
    *out = bodyB;
    return out;
}

// ---- motion and collision words ---------------------------------------------------------

void CQSimulationObject::ClearMotion()
{
    if (objectKind == kSimObjectBody) {
        if (body != nullptr && body->world != nullptr)
            simActorClearMotion(body);
    } else if (system != nullptr) {
        for (int32_t i = 0; i < system->bodyCount; ++i)
            if (system->bodies[i] != nullptr && system->bodies[i]->world != nullptr)
                simActorClearMotion(system->bodies[i]);
    }
    if (listener != nullptr)
        listener->OnMotionCleared();
}

namespace {

// A body's collision node takes the words under the masks: with its children and a refit of
// its parent when the node is in a tree, else the words alone.
void ApplyCollisionWords(SimActor* target, uint32_t mask0, uint32_t value0, uint32_t mask1, uint32_t value1)
{
    if (target == nullptr)
        return;
    const collNodeRef node = simbody::NodeOf(target);
    if (!collNodeExists(node))
        return;
    if (simbody::TreeOf(target) != nullptr)
        collNodeSetFlags(node, mask0, value0, mask1, value1, 1, 1);
    else
        collNodeSetFlagWords(node, mask0, value0, mask1, value1);
}

} // namespace

void CQSimulationObject::SetCollisionFlagsA(uint32_t mask0, uint32_t value0, uint32_t mask1, uint32_t value1)
{
    collisionWordsA[0] = (collisionWordsA[0] & ~mask0) | (value0 & mask0);
    collisionWordsA[1] = (collisionWordsA[1] & ~mask1) | (value1 & mask1);
    if (objectKind == kSimObjectBody) {
        if (body == nullptr)
            return;
        ApplyCollisionWords(body, mask0, collisionWordsA[0], mask1, collisionWordsA[1]);
        for (uint16_t i = 0; i < partCountA; ++i)
            ApplyCollisionWords(partsA[i], mask0, collisionWordsA[0], mask1, collisionWordsA[1]);
    } else if (system != nullptr) {
        for (int32_t i = 0; i < system->bodyCount; ++i)
            ApplyCollisionWords(system->bodies[i], mask0, collisionWordsA[0], mask1, collisionWordsA[1]);
    }
}

void CQSimulationObject::SetCollisionFlagsB(uint32_t mask0, uint32_t value0, uint32_t mask1, uint32_t value1)
{
    collisionWordsB[0] = (collisionWordsB[0] & ~mask0) | (value0 & mask0);
    collisionWordsB[1] = (collisionWordsB[1] & ~mask1) | (value1 & mask1);
    if (objectKind != kSimObjectBody || bodyB == nullptr)
        return;
    ApplyCollisionWords(bodyB, mask0, collisionWordsB[0], mask1, collisionWordsB[1]);
    for (uint16_t i = 0; i < partCountB; ++i)
        ApplyCollisionWords(partsB[i], mask0, collisionWordsB[0], mask1, collisionWordsB[1]);
}

// ---- listener and callbacks -------------------------------------------------------------

void CQSimulationObject::SetListener(SimulationObjectListener* newListener)
{
    SimWorld* world = CurrentWorld();
    if (listener != nullptr) {
        if (world != nullptr)
            listener->OnWorldChanged(world, 0);
        delete listener;
        listener = nullptr;
    }
    listener = newListener;
    if (newListener == nullptr)
        return;
    if (SimActor* reference = ReferenceBody()) {
        reference->pairFilter = &FilterTrampoline;
        reference->contactCallback = &ContactTrampoline;
    }
    newListener->owner = this;
    if (body != nullptr || system != nullptr) {
        newListener->OnBodyReady();
        if (world != nullptr)
            newListener->OnWorldChanged(world, 1);
    }
}

SimulationObjectListener* CQSimulationObject::CreateController(int enable, int a, int b, int c)
{
    if (enable == 0) {
        SetListener(nullptr);
        return nullptr;
    }
    auto* made = new SimulationObjectController(this);
    if (made == nullptr) {
        bkMessage("CQSimulationObject::CreateController: no memory for a controller\n");
        return nullptr;
    }
    auto option = [made](uint32_t bit, int on) {
        made->options = on != 0 ? (made->options | bit) : (made->options & ~bit);
    };
    option(kWalkerGroundHandling, c);
    option(kWalkerStayDown, a);
    option(kWalkerTakeGroundVelocity, b);
    SetListener(made);
    return made;
}

void CQSimulationObject::SetContactCallback(SimObjectPairFunction function)
{
    contactCallback = function;
    if (objectKind == kSimObjectBody) {
        if (body != nullptr)
            body->contactCallback = &ContactTrampoline;
    } else if (system != nullptr) {
        if (system->bodyCount > 0 && system->bodies[0] != nullptr)
            system->bodies[0]->contactCallback = &ContactTrampoline;
        if (system->referenceBody != nullptr)
            system->referenceBody->contactCallback = &ContactTrampoline;
    }
}

void CQSimulationObject::SetFilterCallback(SimObjectPairFunction function)
{
    filterCallback = function;
    if (objectKind == kSimObjectBody) {
        if (body != nullptr)
            body->pairFilter = &FilterTrampoline;
    } else if (system != nullptr) {
        if (system->bodyCount > 0 && system->bodies[0] != nullptr)
            system->bodies[0]->pairFilter = &FilterTrampoline;
        if (system->referenceBody != nullptr)
            system->referenceBody->pairFilter = &FilterTrampoline;
    }
}

void CQSimulationObject::SetContactCallback(SimulationContactCallback callback, void* context)
{
    eventCallback = callback;
    eventContext = context;
    if (SimActor* reference = ReferenceBody())
        reference->contactCallback = &ContactTrampoline;
}

int CQSimulationObject::HandleContact(SimWorld* world, SimActor* self, SimActor* other, void* pairRecord,
                                      intptr_t pairValue, int same, int32_t side)
{
    if (contactCallback != nullptr && same == 0 &&
        contactCallback(world, self, other, pairRecord, pairValue, side) == 0)
        return 0;
    if (listener != nullptr && listener->IsEnabled() &&
        !listener->Contact(world, self, other, pairRecord, pairValue, side))
        return 0;
    if (eventCallback != nullptr) {
        auto* otherNode = other != nullptr ? static_cast<CQWorldNode*>(other->worldNode) : nullptr;
        if (eventCallback(eventContext, node, otherNode) == 0)
            return 0;
    }
    return 1;
}

int CQSimulationObject::HandleFilter(SimWorld* world, SimActor* self, SimActor* other, void* pairRecord,
                                     intptr_t pairValue, int same, int32_t side)
{
    if (filterCallback != nullptr && same == 0 &&
        filterCallback(world, self, other, pairRecord, pairValue, side) == 0)
        return 0;
    if (listener != nullptr && listener->IsEnabled() &&
        !listener->FilterPair(world, self, other, pairRecord, pairValue, side))
        return 0;
    return 1;
}

namespace {

CQSimulationObject* ObjectOfBody(const SimActor* body)
{
    return body != nullptr ? CQSimulationObject::Of(static_cast<CQWorldNode*>(body->worldNode)) : nullptr;
}

} // namespace

int CQSimulationObject::ContactTrampoline(SimWorld* world, SimActor* body, SimActor* other, void* records,
                                          int32_t count, int32_t side)
{
    CQSimulationObject* own = ObjectOfBody(body);
    if (own != nullptr && own->HandleContact(world, body, other, records, count, 0, side) == 0)
        return 0;
    if (other == nullptr || other->contactCallback != &ContactTrampoline)
        return 1;
    CQSimulationObject* theirs = ObjectOfBody(other);
    if (theirs == nullptr)
        return 1;
    // A function both objects share has been asked once for the pair already.
    const int same = own != nullptr && own->contactCallback == theirs->contactCallback ? 1 : 0;
    return theirs->HandleContact(world, other, body, records, count, same, 1 - side) == 0 ? 0 : 1;
}

int CQSimulationObject::FilterTrampoline(SimWorld* world, SimActor* body, SimActor* other, const collNodeRef* node,
                                         const Vector3* point, int order)
{
    // The filter's pair record is the collision node asked about and its value the point.
    void* record = const_cast<collNodeRef*>(node);
    const auto value = reinterpret_cast<intptr_t>(point);
    CQSimulationObject* own = ObjectOfBody(body);
    if (own != nullptr && own->HandleFilter(world, body, other, record, value, 0, order) == 0)
        return 0;
    if (other == nullptr || other->pairFilter != &FilterTrampoline)
        return 1;
    CQSimulationObject* theirs = ObjectOfBody(other);
    if (theirs == nullptr)
        return 1;
    const int same = own != nullptr && own->filterCallback == theirs->filterCallback ? 1 : 0;
    return theirs->HandleFilter(world, other, body, record, value, same, 1 - order) == 0 ? 0 : 1;
}


