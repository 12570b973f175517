// Node cloning: a copy of a node (with its children and siblings when asked) under a new name,
// its data, behaviours, attachment and simulation object copied, brought up to the world's
// current load stage.

#include "engine/world/node_cloning.h"

#include "engine/animation/actor_instance.h"
#include "engine/designer/entity_class.h"
#include "engine/world/behaviour.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/node_attachments.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Life flags: made during the current clone call (the sibling walk skips it); a clone.
constexpr uint8_t kNodeBeingCloned = 0x1;
constexpr uint8_t kNodeIsClone = 0x4;
// The node shares the placing node's transform.
constexpr uint32_t kNodeSharesPlacingTransform = 0x80000000;
constexpr size_t kUniqueSuffixLength = 16;

uint32_t g_uniqueCloneCounter = 0;

bkLock* UniqueCounterLock()
{
    static bkProcessLock lock;
    return &lock.lock;
}

// The pattern part [begin, end) cut to its limit, as text.
void CopyPart(char* out, const char* begin, const char* end)
{
    size_t length = size_t(end - begin);
    if (length > size_t(kClonePatternPartLength))
        length = size_t(kClonePatternPartLength);
    std::memcpy(out, begin, length);
    out[length] = '\0';
}

// The walk of a sibling ring along nextSibling from `first` until it comes round.
template <typename F>
void EachInRingFrom(CQWorldNode* first, F f)
{
    if (first == nullptr)
        return;
    CQWorldNode* at = first;
    do {
        CQWorldNode* next = at->NextSibling().Resolve();
        f(at);
        at = next;
    } while (at != nullptr && at->Handle() != first->Handle());
}

} // namespace

uint32_t CloneNameHash(uint32_t sourceHash, const char* pattern, int unique, uint32_t counter)
{
    char prefix[kClonePatternPartLength + 1] = {};
    char suffix[kClonePatternPartLength + 1] = {};
    bool continues = false;
    if (pattern != nullptr) {
        const char* mark = nullptr;
        for (const char* p = pattern; *p && p[1]; ++p) {
            if (p[0] == '%' && (p[1] == 's' || p[1] == 'S')) {
                mark = p;
                break;
            }
        }
        if (mark != nullptr) {
            continues = true;
            CopyPart(prefix, pattern, mark);
            CopyPart(suffix, mark + 2, mark + 2 + std::strlen(mark + 2));
        } else {
            CopyPart(prefix, pattern, pattern + std::strlen(pattern));
        }
    }
    // The prefix of a continuing pattern is not used: the name's text is not known.
    uint32_t hash = continues ? HashName(suffix, sourceHash) : HashName(prefix, 0);
    if (unique) {
        char text[kUniqueSuffixLength];
        std::snprintf(text, sizeof text, "_r%d", int(counter));
        hash = HashName(text, hash);
    }
    return hash;
}

uint32_t TakeUniqueCloneNumber()
{
    bkScopedLock hold(UniqueCounterLock(), kLockSpinCount);
    return g_uniqueCloneCounter++;
}

void CQWorldNode::CopyNodeData(CQWorldNode* target, CQSector* sector, const AllocParams* params)
{
    if (IsNone() || target == nullptr || target->IsNone())
        return;
    const AllocParams& alloc = params != nullptr ? *params : BehaviourAllocParams();
    target->Flags() = Flags();
    target->StateFlags() = StateFlags();
    target->LifeFlags() &= uint8_t(~kNodeActivated);

    Transform* source = TransformField();
    if (source != nullptr && !(Flags() & kNodeSharesPlacingTransform)) {
        if (auto* made = new Transform(0)) {
            made->flags &= ~kTransformMoving;
            made->AddRef(0);
            target->TransformField() = made;
            target->BaseTransform() = made;
        }
    }
    if (target->TransformField() != nullptr && source != nullptr) {
        if (Flags() & kNodeStatic) {
            target->TransformField()->flags = source->flags;
            target->TransformField()->Copy(*source);
        } else if (Transform* copy = source->Clone(nullptr, alloc)) {
            target->SetTransform(copy, 0);
            copy->Release(0);  // SetTransform holds its own reference
            if (Transform* base = BaseTransform()) {
                target->BaseTransform()->Copy(*base);
                target->BaseTransform()->flags = base->flags & ~kTransformMoving;
            }
        }
    }

    target->SetTimer(GetTimerValue());
    target->SetCounter(GetCounterValue());
    target->Bounds() = Bounds();
    target->Radius() = Radius();
    if (CQEntityClass* instance = EntityInstance())
        target->EntityInstance() = CloneEntityClassInstance(instance, sector, target, params);

    if (NodeRenderItem* from = RenderItem()) {
        if (NodeRenderItem* to = target->GetOrCreateRenderInfo()) {
            for (int i = 0; i < 4; ++i)
                to->layers[i] = from->layers[i];
            to->room = from->room;
            to->viewportMask = from->viewportMask;
            to->radius = from->radius;
            to->viewDepth = from->viewDepth;
            to->maxDistance = from->maxDistance;
            to->lightGroups = from->lightGroups;
            to->passMask = from->passMask;
            to->fadeStart = from->fadeStart;
            to->fadeEnd = from->fadeEnd;
            to->fadeFactor = from->fadeFactor;
            if (from->renderInstance != nullptr)
                to->renderInstance = CloneEntityClassInstance(from->renderInstance, nullptr, nullptr, params);
        }
    }
}

CQWorldNode* CQWorldNode::Clone(CQWorldNode* place, CQSector* sector, int placeAfter, const char* pattern,
                                int withChildren, int withSiblings, int unique, const AllocParams* params)
{
    if (IsNone() || sector == nullptr)
        return nullptr;
    CQWorldNode* made = AllocWorldNode((Flags() & kNodeRenderable) ? 1 : 0);
    if (made == nullptr)
        return nullptr;
    made->NameHashField() = CloneNameHash(NameHash(), pattern, unique, unique ? TakeUniqueCloneNumber() : 0);
    CopyNodeData(made, sector, params);

    if (made->Flags() & kNodeSharesPlacingTransform) {
        CQWorldNode* placing = place == nullptr ? nullptr : placeAfter ? place->Parent().Resolve() : place;
        if (Transform* shared = placing != nullptr ? placing->GetTransform(0) : nullptr) {
            shared->AddRef(0);
            shared->AddRef(0);
            made->TransformField() = shared;
            made->BaseTransform() = shared;
        }
    }

    // Behaviours: those the copy has already (its timer) take the source's of their kind;
    // pairing by kind keeps CopyTo between behaviours of one class.
    CQBehaviour* simulation = SimulationObject();
    std::vector<CQBehaviour*> paired;
    for (int i = 0; CQBehaviour* own = made->GetBehaviourAt(i); ++i) {
        for (int j = 0; CQBehaviour* from = GetBehaviourAt(j); ++j) {
            if (from->kind != own->kind || (from->flags & kBehaviourNotCloned))
                continue;
            bool taken = false;
            for (CQBehaviour* p : paired)
                taken = taken || p == from;
            if (taken)
                continue;
            from->CopyTo(own, sector, made, params);
            paired.push_back(from);
            break;
        }
    }
    for (int j = 0; CQBehaviour* from = GetBehaviourAt(j); ++j) {
        if ((from->flags & kBehaviourNotCloned) || from == simulation)
            continue;
        bool taken = false;
        for (CQBehaviour* p : paired)
            taken = taken || p == from;
        if (taken)
            continue;
        if (CQBehaviour* copy = from->Clone(sector, made, false, params)) {
            if (made->AddBehaviour(copy) == 0)
                delete copy;
        }
    }

    if (placeAfter && place != nullptr)
        sector->AddNode(made, place);
    else if (place != nullptr)
        sector->AddNodeUnder(made, place);
    else
        sector->AddNode(made, nullptr);

    CQMode_World* world = sector->world;
    if (auto* record = static_cast<NodeAttachment*>(Attachment())) {
        NodeAttachment* copy = world != nullptr ? world->AllocAttachment() : nullptr;
        if (copy != nullptr) {
            made->Attachment() = copy;
            copy->node = made;
            copy->prev = copy;
            copy->next = copy;
            copy->parentHash = record->parent != nullptr ? record->parent->NameHash() : 0;
            copy->boneHash = record->boneHash;
            copy->flags = record->flags | kAttachCloned;
            if (record->offset != nullptr) {
                const AllocParams& alloc = params != nullptr ? *params : BehaviourAllocParams();
                if (Transform* offset = record->offset->Clone(&copy->ownTransform, alloc))
                    made->SetAttachTransform(offset);
            }
            made->SetFlags(kNodeStateAttached, kNodeStateAttached, 0, 1);
        }
    }

    made->SimulationObject() = nullptr;
    if (simulation != nullptr) {
        // Simulation objects are made by the simulation behaviours; the copy is recreated in
        // the source's kind through the same factory.
        if (CQBehaviour* copy = CQBehaviour::Create(HashName(kSimulationObjectClass), made, "Unknown", nullptr, params)) {
            if (made->AddBehaviour(copy) != 0) {
                made->SimulationObject() = copy;
                simulation->CopyTo(copy, sector, made, params);
                if (Transform* t = TransformField())
                    t->flags |= kTransformChanged;
            } else {
                delete copy;
            }
        }
    }

    if (world != nullptr)
        world->AddToNameTree(made);
    made->LifeFlags() |= kNodeIsClone;

    if (withChildren || withSiblings)
        made->LifeFlags() |= kNodeBeingCloned;
    if (withChildren) {
        CQWorldNode* child = FirstChild().Resolve();
        if (child != nullptr && !(child->LifeFlags() & kNodeBeingCloned))
            child->Clone(made, sector, 0, pattern, withChildren, 1, unique, params);
    }
    CQWorldNode* last = made;
    if (withSiblings) {
        CQWorldNode* at = NextSibling().Resolve();
        while (at != nullptr && at->Handle() != Handle()) {
            CQWorldNode* next = at->NextSibling().Resolve();
            if (!(at->LifeFlags() & kNodeBeingCloned)) {
                CQWorldNode* copy = at->Clone(last, sector, 1, pattern, withChildren, 0, unique, params);
                if (copy != nullptr) {
                    copy->LifeFlags() |= kNodeBeingCloned;
                    last = copy;
                }
            }
            at = next;
        }
    }
    EachInRingFrom(last, [](CQWorldNode* n) { n->LifeFlags() &= uint8_t(~kNodeBeingCloned); });
    made->LifeFlags() &= uint8_t(~kNodeBeingCloned);

    if (world != nullptr)
        for (int stage = made->LoadStage(); stage < world->loadStage; ++stage)
            made->RunLoadStage(world, stage, Sector());

    // Records of nodes cloned along with this one that found this node by name move over.
    if (auto* head = static_cast<NodeAttachment*>(Attachments())) {
        std::vector<NodeAttachment*> moving;
        NodeAttachment* at = head;
        do {
            if (at->flags & kAttachCloned)
                moving.push_back(at);
            at = at->next;
        } while (at != head);
        for (NodeAttachment* record : moving) {
            if (Attachments() == record)
                Attachments() = record->next != record ? record->next : nullptr;
            record->prev->next = record->next;
            record->next->prev = record->prev;
            record->parent = made;
            record->parentHash = made->NameHash();
            if (record->parentTransform != nullptr)
                record->parentTransform->Release(0);
            record->parentTransform = nullptr;
            CQBehaviour* prop = (made->StateFlags() & kNodeStateProp) ? made->GetBehaviour(kBehaviourKindProp) : nullptr;
            CQActorInstance* actor = prop != nullptr ? static_cast<PropBehaviourBase*>(prop)->model : nullptr;
            if (record->boneHash != 0 && actor != nullptr) {
                record->actor = actor;
                record->boneNode = actor->FindActorNode(record->boneHash);
                record->boneStamp = actor->changeSerial;
            } else {
                record->parentTransform = made->TransformField();
                if (record->parentTransform != nullptr)
                    record->parentTransform->AddRef(0);
            }
            record->flags &= ~kAttachCloned;
            auto* ring = static_cast<NodeAttachment*>(made->Attachments());
            if (ring == nullptr) {
                record->prev = record;
                record->next = record;
                made->Attachments() = record;
            } else {
                record->next = ring;
                record->prev = ring->prev;
                ring->prev->next = record;
                ring->prev = record;
            }
        }
    }

    if ((made->StateFlags() & 0x100) && sector->IsLoaded())
        EachBehaviour(made, [](CQBehaviour* b) { b->OnSectorBound(); });
    return made;
}
