#include "framework/input/controller_system.h"

#include "engine/core/node_reference.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/input/controllers.h"
#include "maths/dispatcher.h"
#include "platform/input/input_devices.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kControllerPropertiesClass = 0xc0ad448a;  // "Framework_Controller_Properties"
constexpr uint32_t kMainControllerKey = 0x42132087;
constexpr uint32_t kUniversalControllerKeys[ControllerSet::kUniversalReferenceCount] = {0x03c702ec, 0x0e842435,
                                                                                         0x0a453982, 0x14026987};
constexpr int32_t kRumblePause = 1;
constexpr int kAllPads = -1;

// Bit 0 switches the controller system off; nothing in the program sets it.
uint8_t g_controllerOptions = 0;

// The node is found by name from the context.
CQNodeReference ReferenceFromField(CQEntityClass* record, uint32_t key)
{
    CQNodeReference reference{};
    FrameworkNodeFieldReference(record, key, &reference);
    return reference;
}

} // namespace

ControllerSystem::ControllerSystem(PadWatcherMaker padWatcherMaker) : padWatcherMaker_(padWatcherMaker)
{
    dispatcher_ = NewInFrameworkHeap<CMessageDispatcher>(kFrameworkAllocUsers, kHandlerCapacity,
                                                         GetFrameworkAllocParams(kFrameworkAllocUsers), int32_t(0));
    if (dispatcher_ != nullptr) {
        AddFrameworkEventListener(EventSourcePads, dispatcher_, 0);
        AddFrameworkEventListener(EventSourceSuspend, dispatcher_, 0);
        dispatcher_->AddHandler(RumblePauseMessage::TypeId(), &HandleRumblePause, this);
        dispatcher_->AddHandler(RumbleStopMessage::TypeId(), &HandleRumbleStop, this);
        dispatcher_->AddHandler(SetControllerMapMessage::TypeId(), &HandleSetControllerMap, this);
    }
    set_ = NewInFrameworkHeap<ControllerSet>(kFrameworkAllocUsers, dispatcher_);
}

ControllerSystem::~ControllerSystem()
{
    DeleteFromFrameworkHeap(monitor_);
    DeleteFromFrameworkHeap(set_);
    if (dispatcher_ != nullptr) {
        RemoveFrameworkEventListener(EventSourcePads, dispatcher_);
        RemoveFrameworkEventListener(EventSourceSuspend, dispatcher_);
    }
    DeleteFromFrameworkHeap(dispatcher_);
}

int ControllerSystem::IsEnabled()
{
    return (g_controllerOptions & 0x1) != 0 ? 0 : 1;
}

void ControllerSystem::Initialise(CQWorldNode* propertiesNode)
{
    CQEntityClass* record = propertiesNode != nullptr ? propertiesNode->EntityInstance() : nullptr;
    if (record != nullptr && !record->IsKindOf(kControllerPropertiesClass))
        record = nullptr;
    if (set_ != nullptr && record != nullptr) {
        CQNodeReference main = ReferenceFromField(record, kMainControllerKey);
        CQNodeReference universals[ControllerSet::kUniversalReferenceCount];
        for (int32_t k = 0; k < ControllerSet::kUniversalReferenceCount; ++k)
            universals[k] = ReferenceFromField(record, kUniversalControllerKeys[k]);
        set_->BindMaps(&main, universals, ControllerSet::kUniversalReferenceCount, propertiesNode);
    }
    if (set_ != nullptr)
        set_->ReadAllUniversalControllers(propertiesNode);
    if (monitor_ == nullptr)
        monitor_ = NewInFrameworkHeap<PadMonitor>(kFrameworkAllocUsers, padWatcherMaker_);
}

void ControllerSystem::GetControllerPair(int32_t pad, ControllerSet::CController** a,
                                         ControllerSet::CController** b) const
{
    static const ControllerSet::Pair kNone = {};
    const ControllerSet::Pair& pair = set_ != nullptr ? set_->GetPair(pad) : kNone;
    if (a != nullptr)
        *a = pair.a;
    if (b != nullptr)
        *b = pair.b;
}

void ControllerSystem::Update()
{
    if (monitor_ != nullptr)
        monitor_->Update();
}

void ControllerSystem::HandleRumblePause(const Delegate* message, void*)
{
    if (static_cast<const RumblePauseMessage*>(message)->value == kRumblePause)
        biPauseVibration();
    else
        biResumeVibration();
}

void ControllerSystem::HandleRumbleStop(const Delegate*, void*)
{
    biResetPad(kAllPads);
}

void ControllerSystem::HandleSetControllerMap(const Delegate* message, void* context)
{
    const auto* map = static_cast<const SetControllerMapMessage*>(message);
    auto* system = static_cast<ControllerSystem*>(context);
    if (map->pad != -1 && system->set_ != nullptr)
        system->set_->AssignMap(map->pad, map->row);
}
