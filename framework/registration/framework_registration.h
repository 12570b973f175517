#pragma once
// The framework's class registration: the bindings from class names to classes in the mode,
// behaviour and reference-counted tables, for the framework's own classes and for the
// engine's behaviour classes, which have no registration step of their own. Each family is a
// table of rows in registration order; a row whose class is not part of the program yet has
// no factories and is passed over, so the order and the flags stay with the row until the
// class arrives.

#include <cstddef>
#include <cstdint>

#include "engine/core/mode.h"
#include "engine/registry/class_factories.h"
#include "engine/registry/class_registry.h"
#include "engine/resources/asset_creators.h"
#include "engine/world/behaviour.h"

// Cursor classes and framework modes are laid out for vector fields.
constexpr uint32_t kFrameworkVectorAlignment = 16;

struct BehaviourClassRow {
    const char* name;        // the registered name
    const char* builtClass;  // the class the factories build
    uint32_t flags;          // 1: a lone behaviour's own node carries render information
    uint32_t alignment;
    uint32_t size;
    BehaviourCreateFn create;  // null: the class is not built yet
    BehaviourConstructFn construct;
};

struct ModeClassRow {
    const char* name;
    const char* builtClass;
    uint32_t alignment;
    uint32_t size;
    ClassCreateFn create;
    ModeConstructFn construct;
};

struct RefCountedClassRow {
    const char* name;
    const char* builtClass;
    uint32_t alignment;
    uint32_t size;
    ClassCreateFn create;
    RefCountedConstructFn construct;
};

template <class Row>
struct ClassRows {
    const Row* rows;
    size_t count;
};

// The behaviour factories of a class constructed as T(node, args...); the create factory
// returns the behaviour part, which for a class with another base first is not the start of
// the block: deleting it through the behaviour's virtual destructor frees the whole object.
template <class T, auto... Args>
void* CreateBehaviourWith(void* node, const char*, void*, const AllocParams* params, const ClassFactoryEntry* record)
{
    void* storage = AllocBehaviourStorage(params, record);
    return storage != nullptr ? static_cast<CQBehaviour*>(new (storage) T(static_cast<CQWorldNode*>(node), Args...))
                              : nullptr;
}

template <class T, auto... Args>
void* ConstructBehaviourWith(void* node, void* storage)
{
    return storage != nullptr ? static_cast<CQBehaviour*>(new (storage) T(static_cast<CQWorldNode*>(node), Args...))
                              : nullptr;
}

template <class T, auto... Args>
constexpr BehaviourClassRow BuiltBehaviour(const char* name, const char* builtClass, uint32_t flags)
{
    return BehaviourClassRow{name, builtClass, flags, uint32_t(alignof(T)), uint32_t(sizeof(T)),
                             &CreateBehaviourWith<T, Args...>, &ConstructBehaviourWith<T, Args...>};
}

constexpr BehaviourClassRow UnbuiltBehaviour(const char* name, const char* builtClass, uint32_t flags)
{
    return BehaviourClassRow{name, builtClass, flags, 0, 0, nullptr, nullptr};
}

// The mode factories keep the record they were given in the new mode.
template <class T>
void* CreateFrameworkMode(void*, void*, const AllocParams* params, const ClassFactoryEntry* record)
{
    void* block = ClassFactoryAlloc(record->instanceSize, record->alignment, params);
    if (block == nullptr)
        return nullptr;
    T* mode = new (block) T();
    mode->SetClassRecord(record);
    return mode;
}

template <class T>
void* ConstructFrameworkMode(void* storage, void*, const ClassFactoryEntry* record)
{
    if (storage == nullptr)
        return nullptr;
    T* mode = new (storage) T();
    mode->SetClassRecord(record);
    return mode;
}

// The rows of each step, in registration order.
ClassRows<ModeClassRow> FrameworkModeRows();
ClassRows<RefCountedClassRow> EngineRefCountedRows();
ClassRows<BehaviourClassRow> EngineBehaviourRows();     // the 71, the three bindings last
ClassRows<BehaviourClassRow> EffectBehaviourRows();     // the 11
ClassRows<BehaviourClassRow> FrameworkMenuRows();       // pages, items, components, highlight
ClassRows<RefCountedClassRow> FrameworkControllerRows();  // controller, cursor, cursor nodes
ClassRows<RefCountedClassRow> FrameworkUserRows();
ClassRows<BehaviourClassRow> FrameworkOnlineMenuRows();
ClassRows<BehaviourClassRow> FrameworkOverlayRows();
ClassRows<BehaviourClassRow> FrameworkTransitionRows();
ClassRows<BehaviourClassRow> FrameworkScreenFadeRows();
ClassRows<BehaviourClassRow> FrameworkBootLoadStateRows();
// The framework's controller behaviour under the engine's name: only with the switch
// ControlAllUsersFromOnePad among the given debug switches, else none.
const BehaviourClassRow* FrameworkControllerBehaviourRow(uint16_t debugSwitches);
// The controller and the cursor that the project flags choose (bit 0x40: scripted and null).
ClassRows<RefCountedClassRow> ControllerAndCursorRows(uint16_t projectFlags);

// Registers every row of a step whose class is built; names each class the table refused,
// the message starting with the caller's name.
void RegisterBehaviourRows(ClassRows<BehaviourClassRow> rows, const char* caller);
void RegisterModeRows(ClassRows<ModeClassRow> rows, const char* caller);
void RegisterRefCountedRows(ClassRows<RefCountedClassRow> rows, const char* caller);

// The online layer's registration of its modes and world-node classes, run first by
// RegisterEngineClasses; none until the online layer installs it. Returns the previous one.
using OnlineClassRegistration = void (*)();
OnlineClassRegistration SetOnlineClassRegistration(OnlineClassRegistration registration);

// Every framework class, the engine's behaviour classes and the framework's feature tables,
// in the fixed order of the start-up, then the user system's creator; called once by the
// game's class-registration hook.
void RegisterFrameworkClasses();
// The online layer's classes, the engine's state-machine elements, behaviour classes and
// effect behaviours.
void RegisterEngineClasses();
// Binds the controller and cursor names to the classes the project flags choose now.
void RegisterControllerAndCursorClasses();
void SelectControllerAndCursorClasses();

// The resource creators of designer-data texture and data assets: the engine's own, which
// the framework registers again with its designer data.
inline constexpr AssetCreator CreateTextureResource = &CreateTextureAsset;  // 0x5E0AEE79
inline constexpr AssetCreator CreateDataResource = &CreateDataAsset;        // 0x6CD4233D
