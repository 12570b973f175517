#include "framework/input/controller_set.h"

#include "engine/behaviours/control_behaviours.h"
#include "engine/core/node_reference.h"
#include "engine/designer/entity_class.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_settings.h"
#include "framework/input/controllers.h"
#include "maths/dispatcher.h"

#include <cstring>

using korvex::framework::controller::CController;
using korvex::framework::controller::CreateController;

namespace {

constexpr uint32_t kUniversalControllerClass = 0x260001e7;  // "Framework_UniversalController"
constexpr uint32_t kUniversalKindKey = 0x4c6f08b9;
// Pad state values: no pad, and a standard pad; any other is a special device kind.
constexpr int32_t kPadStateNone = 0;
constexpr int32_t kPadStateStandard = 1;

bool ValidPad(int32_t pad)
{
    return pad >= 0 && pad < ControllerSet::kPadCount;
}

// Under ControlAllUsersFromOnePad every controller reads pad 0.
int32_t SourcePad(int32_t pad)
{
    const FrameworkDebugSettings* debug = GetFrameworkDebugSettings();
    return debug != nullptr && (debug->switches & kDebugSwitchControlAllUsersFromOnePad) != 0 ? 0 : pad;
}

CQController* EngineControllerOf(CQBehaviourController* behaviour, int32_t pad)
{
    if (behaviour == nullptr || pad < 0 || pad >= CQBehaviourController::kPadCount)
        return nullptr;
    return behaviour->controllers[pad];
}

CQBehaviourController* ControllerBehaviourOf(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->IsA(CQBehaviourController::GetTypeId())
               ? static_cast<CQBehaviourController*>(behaviour)
               : nullptr;
}

CQBehaviourController* ReferencedBehaviour(CQNodeReference* reference, CQWorldNode* context)
{
    if (reference == nullptr || reference->nameHash == 0)
        return nullptr;
    return ControllerBehaviourOf(reference->FindBehaviour(kBehaviourKindController, context));
}

// The child's controller behaviour when its data is a universal controller, else null.
CQBehaviourController* UniversalBehaviourOf(CQWorldNode* child, int32_t* kind)
{
    CQEntityClass* data = child->EntityInstance();
    if (data == nullptr || !data->IsKindOf(kUniversalControllerClass))
        return nullptr;
    CQBehaviourController* behaviour = ControllerBehaviourOf(child->GetBehaviour(kBehaviourKindController));
    if (behaviour == nullptr)
        return nullptr;
    *kind = 0;
    if (const uint8_t* field = FindFrameworkField(data, kUniversalKindKey))
        std::memcpy(kind, field, sizeof *kind);
    return behaviour;
}

// Calls visit(child) for each child of the node in sibling order (the siblings form a ring).
template <class Visit>
void ForEachChild(CQWorldNode* node, Visit visit)
{
    CQWorldNode* first = node->FirstChild().Resolve();
    if (first == nullptr)
        return;
    CQWorldNode* at = first;
    do {
        visit(at);
        at = at->NextSibling().Resolve();
    } while (at != nullptr && at != first);
}

} // namespace

ControllerSet::ControllerSet(CMessageDispatcher* dispatcher)
    : dispatcher_(dispatcher), universalBehaviours_(*GetFrameworkAllocParams(kFrameworkAllocUsers)),
      universals_(*GetFrameworkAllocParams(kFrameworkAllocUsers))
{
    for (int32_t pad = 0; pad < kPadCount; ++pad) {
        pairs_[pad].a = CreateController(kFrameworkAllocUsers);
        pairs_[pad].b = CreateController(kFrameworkAllocUsers);
        if (pairs_[pad].a != nullptr)
            pairs_[pad].a->pad = pad;
        if (pairs_[pad].b != nullptr)
            pairs_[pad].b->pad = pad;
    }
    if (dispatcher_ != nullptr) {
        dispatcher_->AddHandler(PadStatusMessage::TypeId(), &HandlePadStatus, this);
        dispatcher_->AddHandler(ExtensionDeviceMessage::TypeId(), &HandleExtensionDevice, this);
        dispatcher_->AddHandler(ControllerAssignMessage::TypeId(), &HandleControllerAssign, this);
    }
}

ControllerSet::~ControllerSet()
{
    if (dispatcher_ != nullptr) {
        dispatcher_->RemoveHandler(PadStatusMessage::TypeId(), &HandlePadStatus);
        dispatcher_->RemoveHandler(ExtensionDeviceMessage::TypeId(), &HandleExtensionDevice);
        dispatcher_->RemoveHandler(ControllerAssignMessage::TypeId(), &HandleControllerAssign);
    }
    for (Pair& pair : pairs_) {
        for (CController** held : {&pair.a, &pair.b}) {
            CController* controller = *held;
            *held = nullptr;
            if (controller != nullptr)
                controller->Release();
        }
    }
    // The set made the universal controllers too; a user still holding one keeps its own
    // reference.
    for (uint32_t i = 0; i < universals_.Count(); ++i) {
        CController* controller = universals_[i].controller;
        universals_[i].controller = nullptr;
        if (controller != nullptr)
            controller->Release();
    }
    universals_.Clear();
    universals_.Reserve(0);
    universalBehaviours_.Clear();
    universalBehaviours_.Reserve(0);
}

void ControllerSet::BindMaps(CQNodeReference* main, CQNodeReference* universals, int32_t count, CQWorldNode* context)
{
    main_ = ReferencedBehaviour(main, context);
    // Row k stays reference k's, so the rows designers and feature actions name keep their
    // meaning when an earlier reference gives nothing.
    CQBehaviourController* found[kUniversalReferenceCount] = {};
    int32_t rows = 0;
    for (int32_t k = 0; universals != nullptr && k < count && k < kUniversalReferenceCount; ++k) {
        found[k] = ReferencedBehaviour(&universals[k], context);
        if (found[k] != nullptr)
            rows = k + 1;
    }
    universalBehaviours_.Clear();
    if (rows > 0) {
        universalBehaviours_.Reserve(uint32_t(rows));
        for (int32_t k = 0; k < rows; ++k)
            universalBehaviours_.PushBack(found[k]);
    }
    CQBehaviourController* first = UniversalBehaviour(0);
    for (int32_t pad = 0; pad < kPadCount; ++pad) {
        const int32_t source = SourcePad(pad);
        if (CController* a = pairs_[pad].a) {
            a->engineController = EngineControllerOf(main_, source);
            a->mapRow = 0;
        }
        if (first != nullptr && pairs_[pad].b != nullptr) {
            pairs_[pad].b->engineController = EngineControllerOf(first, source);
            pairs_[pad].b->mapRow = 0;
        }
    }
}

void ControllerSet::AssignMap(int32_t pad, int32_t row)
{
    if (!ValidPad(pad) || row < 0 || pairs_[pad].b == nullptr)
        return;
    CQBehaviourController* behaviour = UniversalBehaviour(uint32_t(row));
    if (behaviour == nullptr)
        return;
    pairs_[pad].b->engineController = EngineControllerOf(behaviour, SourcePad(pad));
    pairs_[pad].b->mapRow = uint8_t(row);
}

void ControllerSet::ReadAllUniversalControllers(CQWorldNode* node)
{
    if (node == nullptr)
        return;
    uint32_t counted = 0;
    ForEachChild(node, [&](CQWorldNode* child) {
        int32_t kind = 0;
        if (UniversalBehaviourOf(child, &kind) != nullptr)
            ++counted;
    });
    universals_.Reserve(universals_.Count() + counted);
    ForEachChild(node, [&](CQWorldNode* child) {
        int32_t kind = 0;
        CQBehaviourController* behaviour = UniversalBehaviourOf(child, &kind);
        if (behaviour == nullptr)
            return;
        CController* controller = CreateController(kFrameworkAllocUsers);
        if (controller == nullptr)
            return;
        if (kind == 0)
            controller->deviceKind = CController::kDeviceKindUniversal;
        controller->engineController = EngineControllerOf(behaviour, 0);
        controller->mapRow = 0;
        controller->pad = CController::kNoPad;
        universals_.PushBack(Universal{kind, controller});
    });
}

void ControllerSet::OnPadStatus(int32_t pad, int32_t state)
{
    if (!ValidPad(pad))
        return;
    const bool connected = state != kPadStateNone;
    const bool special = state != kPadStateNone && state != kPadStateStandard;
    bool kindChanged = false;
    if (CController* a = pairs_[pad].a) {
        a->SetConnected(connected);
        if (special && a->deviceKind != state) {
            a->deviceKind = state;
            kindChanged = true;
        }
    }
    if (CController* b = pairs_[pad].b) {
        b->SetConnected(connected);
        if (special)
            b->deviceKind = state;
    }
    if (kindChanged)
        SendFrameworkEvent(EventSourcePads, ControllerKindChangedMessage(pad));
}

void ControllerSet::OnExtensionDevice(int32_t kind, int32_t attached)
{
    for (uint32_t i = 0; i < universals_.Count(); ++i) {
        CController* controller = universals_[i].controller;
        if (controller != nullptr && controller->deviceKind == kind)
            controller->SetConnected(attached != 0);
    }
}

const ControllerSet::Pair& ControllerSet::GetPair(int32_t pad) const
{
    return ValidPad(pad) ? pairs_[pad] : spare_;
}

CQBehaviourController* ControllerSet::UniversalBehaviour(uint32_t row) const
{
    return row < universalBehaviours_.Count() ? universalBehaviours_[row] : nullptr;
}

void ControllerSet::HandlePadStatus(const Delegate* message, void* context)
{
    const auto* status = static_cast<const PadStatusMessage*>(message);
    static_cast<ControllerSet*>(context)->OnPadStatus(status->pad, status->state);
}

void ControllerSet::HandleExtensionDevice(const Delegate* message, void* context)
{
    const auto* device = static_cast<const ExtensionDeviceMessage*>(message);
    static_cast<ControllerSet*>(context)->OnExtensionDevice(device->kind, device->attached);
}

void ControllerSet::AssignSlot(int32_t pad, int32_t slot)
{
    if (pad >= 0 && pad < kPadCount)
        slots_[pad] = slot;
}

int32_t ControllerSet::AssignedSlot(int32_t pad) const
{
    return pad >= 0 && pad < kPadCount ? slots_[pad] : -1;
}

void ControllerSet::HandleControllerAssign(const Delegate* message, void* context)
{
    auto* m = static_cast<const ControllerAssignMessage*>(message);
    if (m->controllerIndex == CController::kNoPad)
        return;
    static_cast<ControllerSet*>(context)->AssignSlot(m->controllerIndex, m->slot);
}
