#pragma once
// Framework systems: the long-lived objects the framework's modes create, own and initialise,
// and the registry in the Global mode that updates every live system once a frame in the
// order they were constructed. A system announces its construction and destruction on
// EventSourceSystems, which is how the registry learns of it.

#include "framework/base/alloc_table.h"
#include "maths/array.h"

#include <cstddef>
#include <cstdint>

class CMessageDispatcher;
class Delegate;
class CQEntityClass;
class CQSector;
class FrameworkMode;

// The sectors a mode hands its systems: its sector list in list order, the first 200 only,
// and for the FrontEnd, GameLevel and Game modes the settings of their main sector.
struct FrameworkSectorList {
    static constexpr uint32_t kCapacity = 200;
    CQSector* sectors[kCapacity];
    uint32_t count = 0;
    CQEntityClass* settings = nullptr;
};

class FrameworkSystem {
public:
    static constexpr uint8_t kFlagReady = 0x1;
    // The registry updates the system only while IsReady answers exactly 1.
    static constexpr uint8_t kFlagUpdateWhenReady = 0x2;

    // Announces the system on EventSourceSystems when that source exists.
    explicit FrameworkSystem(FrameworkMode* owner);
    // Announces the end on EventSourceSystems when that source exists, then clears the flags.
    virtual ~FrameworkSystem();
    FrameworkSystem(const FrameworkSystem&) = delete;
    FrameworkSystem& operator=(const FrameworkSystem&) = delete;

    // Sets the ready bit; derived systems run their own set-up here and call the base.
    virtual void Initialise(CQSector* mainSector, FrameworkSectorList* sectorList);
    virtual void Update();
    // The ready bit (1 or 0).
    virtual int IsReady();

    // Systems live in framework memory under their allocation id; null when there is none (no
    // constructor runs then).
    static void* operator new(size_t size, int32_t allocId) noexcept;
    static void operator delete(void* block);
    static void operator delete(void* block, int32_t allocId);

    FrameworkMode* Owner() const { return owner_; }

    uint8_t flags = 0;

private:
    FrameworkMode* owner_;
};

// Replaces the object a process-wide pointer holds: the new one (already constructed, or
// null) goes in and the old one, when there is one, is deleted before the pointer is set.
template <class T>
void ReplaceFrameworkObject(T*& held, T* fresh)
{
    T* old = held;
    if (old != nullptr && old != fresh)
        delete old;
    held = fresh;
}

// Deletes the object a process-wide pointer holds, clearing the pointer first so that code
// the destructor reaches finds it gone.
template <class T>
void DeleteFrameworkObject(T*& held)
{
    T* old = held;
    held = nullptr;
    delete old;
}

// Updates the live systems once a frame, in the order they announced themselves.
class FrameworkSystemRegistry {
public:
    static constexpr uint32_t kReservedSystems = 20;
    static constexpr uint32_t kListenerCapacity = 1;

    FrameworkSystemRegistry();
    // Stops the registry when it still runs.
    ~FrameworkSystemRegistry();
    FrameworkSystemRegistry(const FrameworkSystemRegistry&) = delete;
    FrameworkSystemRegistry& operator=(const FrameworkSystemRegistry&) = delete;

    // Reserves the array, makes its listener and adds it to EventSourceSystems (which should exist:
    // systems made before it are never registered). A second Start while running does nothing.
    void Start();
    // Each registered system in registration order: one with kFlagUpdateWhenReady clear is
    // updated; one with it set only when its IsReady answers exactly 1.
    void Update();
    // Takes the listener off EventSourceSystems (when that source still exists), deletes it and
    // empties the array, freeing its storage.
    void Stop();

    bool IsRegistered(const FrameworkSystem* system) const;
    uint32_t Count() const { return systems_.Count(); }
    FrameworkSystem* At(uint32_t index) const { return index < systems_.Count() ? systems_[index] : nullptr; }
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnSystemCreated(const Delegate* message, void* context);
    static void OnSystemDestroyed(const Delegate* message, void* context);

    CMessageDispatcher* listener_ = nullptr;
    CQArray<FrameworkSystem*> systems_;
    // A system that goes while the registry walks leaves a null entry, dropped after the walk.
    uint32_t walkDepth_ = 0;
    bool entriesCleared_ = false;
};
