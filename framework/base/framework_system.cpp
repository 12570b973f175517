#include "framework/base/framework_system.h"

#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "maths/dispatcher.h"

#include <new>

FrameworkSystem::FrameworkSystem(FrameworkMode* owner) : owner_(owner)
{
    SendFrameworkEvent(EventSourceSystems, SystemCreatedMessage(this));
}

FrameworkSystem::~FrameworkSystem()
{
    SendFrameworkEvent(EventSourceSystems, SystemDestroyedMessage(this));
    flags = 0;
}

void FrameworkSystem::Initialise(CQSector*, FrameworkSectorList*)
{
    flags |= kFlagReady;
}

void FrameworkSystem::Update() {}

int FrameworkSystem::IsReady()
{
    return (flags & kFlagReady) != 0 ? 1 : 0;
}

void* FrameworkSystem::operator new(size_t size, int32_t allocId) noexcept
{
    return bkAlloc(size, GetFrameworkAllocParams(GetFrameworkAllocIndex(allocId)), kAllocKindObject, 0, __FILE__,
                   __LINE__);
}

void FrameworkSystem::operator delete(void* block)
{
    bkFree(block, 1);
}

void FrameworkSystem::operator delete(void* block, int32_t)
{
    bkFree(block, 1);
}

FrameworkSystemRegistry::FrameworkSystemRegistry() : systems_(*GetFrameworkAllocParams(kFrameworkAllocFlow)) {}

FrameworkSystemRegistry::~FrameworkSystemRegistry()
{
    Stop();
}

void FrameworkSystemRegistry::Start()
{
    if (listener_ != nullptr)
        return;
    systems_.Reserve(kReservedSystems);
    const AllocParams* params = GetFrameworkAllocParams(kFrameworkAllocFlow);
    void* block = bkAlloc(sizeof(CMessageDispatcher), params, kAllocKindObject, uint32_t(alignof(CMessageDispatcher)),
                          __FILE__, __LINE__);
    if (block == nullptr)
        return;
    listener_ = new (block) CMessageDispatcher(kListenerCapacity, params, 0);
    AddFrameworkEventListener(EventSourceSystems, listener_, 0);
    listener_->AddHandler(SystemCreatedMessage::TypeId(), &OnSystemCreated, this);
    listener_->AddHandler(SystemDestroyedMessage::TypeId(), &OnSystemDestroyed, this);
}

void FrameworkSystemRegistry::Update()
{
    ++walkDepth_;
    // Systems constructed during the walk are updated from the next frame on.
    const uint32_t count = systems_.Count();
    for (uint32_t i = 0; i < count && i < systems_.Count(); ++i) {
        FrameworkSystem* system = systems_[i];
        if (system == nullptr)
            continue;
        if ((system->flags & FrameworkSystem::kFlagUpdateWhenReady) == 0 || system->IsReady() == 1)
            system->Update();
    }
    if (--walkDepth_ == 0 && entriesCleared_) {
        systems_.RemoveValue(nullptr);
        entriesCleared_ = false;
    }
}

void FrameworkSystemRegistry::Stop()
{
    if (listener_ != nullptr) {
        RemoveFrameworkEventListener(EventSourceSystems, listener_);
        CMessageDispatcher* old = listener_;
        listener_ = nullptr;
        old->~CMessageDispatcher();
        bkFree(old, 1);
    }
    systems_.Clear();
    systems_.Reserve(0);
    entriesCleared_ = false;
}

bool FrameworkSystemRegistry::IsRegistered(const FrameworkSystem* system) const
{
    if (system == nullptr)
        return false;
    for (uint32_t i = 0; i < systems_.Count(); ++i)
        if (systems_[i] == system)
            return true;
    return false;
}

void FrameworkSystemRegistry::OnSystemCreated(const Delegate* message, void* context)
{
    auto* registry = static_cast<FrameworkSystemRegistry*>(context);
    FrameworkSystem* system = static_cast<const SystemCreatedMessage*>(message)->system;
    if (system == nullptr || registry->IsRegistered(system))
        return;
    registry->systems_.PushBack(system);
}

void FrameworkSystemRegistry::OnSystemDestroyed(const Delegate* message, void* context)
{
    auto* registry = static_cast<FrameworkSystemRegistry*>(context);
    FrameworkSystem* system = static_cast<const SystemDestroyedMessage*>(message)->system;
    if (system == nullptr)
        return;
    for (uint32_t i = 0; i < registry->systems_.Count(); ++i) {
        if (registry->systems_[i] != system)
            continue;
        if (registry->walkDepth_ > 0) {
            // The walk in progress reads the array by index: leave a gap.
            registry->systems_[i] = nullptr;
            registry->entriesCleared_ = true;
        } else {
            registry->systems_.EraseRange(&registry->systems_[i], &registry->systems_[i]);
        }
        return;
    }
}
