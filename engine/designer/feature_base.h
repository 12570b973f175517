#pragma once
// The feature base classes. Every feature is a small class whose instance is its parameter
// block: feature functions derive from CQFunctionActionParms, feature actions from
// CQActionListEntry, which is at the same time a step of an action list. The base gives every
// feature the same life through the typed value operations of the reflection system: created
// by its table record's create function, read from designer data by position, activated
// against a world and node, bound and unbound with its world's resources, copied into a clone,
// released and deleted.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/designer/feature_property_table.h"
#include "engine/designer/feature_registry.h"
#include "engine/registry/property_ref.h"

struct AllocParams;
struct CQDataReader;
class CQActionContext;
class CQMode_World;
class CQSector;
class CQWorldNode;

// The layout id of the base: every stored layout is read.
constexpr uint32_t kAnyFeatureLayout = 0xffffffffu;
// Feature instances are aligned for the vectors their parameters may hold.
constexpr uint32_t kFeatureAlignment = 16;

class CQFunctionActionParms : public PropertyBlock {
public:
    CQFunctionActionParms() = default;
    CQFunctionActionParms(const CQFunctionActionParms&) = delete;
    CQFunctionActionParms& operator=(const CQFunctionActionParms&) = delete;
    ~CQFunctionActionParms() override = default;

    virtual void ResetParams() {}
    virtual int OnActivate(CQMode_World*, CQWorldNode*) { return 0; }
    virtual void OnRelease() {}
    // Records the reader's owner, then reads one stored value per parameter, in order.
    virtual void ReadDesignerData(CQDataReader* reader);
    // As ReadDesignerData, from a stored block of `count` values: the parameters the block
    // holds whole are read, the rest (one cut short too) keep their defaults, and the reader
    // ends after the block, so a short block never takes the next record's values.
    void ReadDeclaredValues(CQDataReader* reader, int32_t count);
    // With NeedsBind: acquires what each parameter names. Answers 0.
    virtual int Bind(CQMode_World* world, int32_t packageIdA, int32_t packageIdB);
    // With NeedsBind: gives back what Bind acquired. Answers 0.
    virtual int Unbind();
    // OnRelease first, then with NeedsRelease frees what each parameter owns. Answers 0.
    virtual int ReleaseResources();
    // With NeedsActivate: resolves each parameter (near node references now, the others when
    // used); then OnActivate, whose answer it gives.
    virtual int Activate(CQMode_World* world, CQWorldNode* node);
    virtual const char* GetName() const { return "CQFunctionActionParms"; }
    virtual uint32_t GetSize() const { return sizeof(CQFunctionActionParms); }
    // Copies the data owner and layout id, then each parameter the target has by name hash.
    virtual void CloneInto(CQFunctionActionParms* target, CQSector* sector, CQWorldNode* node,
                           const AllocParams* params);
    virtual int NeedsBind() const { return 0; }
    virtual int NeedsRelease() const { return 0; }
    virtual int NeedsActivate() const { return 0; }

    // Instances live in the memory manager's blocks (null parameters: the default heap);
    // the answer is null when there is no memory, and no constructor runs then.
    static void* operator new(size_t size, const AllocParams* params) noexcept;
    static void operator delete(void* block);
    static void operator delete(void* block, const AllocParams*);

    void* dataOwner = nullptr;
    uint32_t layoutId = kAnyFeatureLayout;
    CQActionContext* context = nullptr;

protected:
    // Applies `apply` to every parameter, in order.
    template <class Apply>
    void ForEachParam(Apply apply);
};

// A countdown word: seconds, or frames when its unit flag is set.
union ActionTime {
    float seconds;
    uint32_t frames;
};

class CQActionListEntry;
// Asked before each firing: 0 fires, 1 finishes the step, anything else skips this firing.
using ActionConditionHook = int (*)(CQActionListEntry* entry, void* argument);
using ActionCompletionHook = void (*)(CQActionListEntry* entry, void* argument);

// Flags of an action-list entry.
constexpr uint32_t kActionDelayInFrames = 0x1;
constexpr uint32_t kActionIntervalInFrames = 0x2;
constexpr uint32_t kActionCountdownInFrames = 0x4;
constexpr uint32_t kActionRepeatForever = 0x8;
constexpr uint32_t kActionDone = 0x10;
constexpr uint32_t kActionExecuting = 0x20;
constexpr uint32_t kActionExecutingOnePass = 0x40;
constexpr uint32_t kActionListOnePass = 0x80;        // head: designer data asks for one pass
constexpr uint32_t kActionListStepping = 0x100;      // head: the framework steps it
constexpr uint32_t kActionListStateOnePass = 0x200;  // head: a state machine asks for one pass

// One step of an action list and, in a feature action, its parameter block. The list is a
// ring of entries named by its head; a new entry is a ring of one.
class CQActionListEntry : public CQFunctionActionParms {
public:
    CQActionListEntry();
    // Unlinks the entry from its ring.
    ~CQActionListEntry() override;
    const char* GetName() const override { return "CQActionListEntry"; }
    uint32_t GetSize() const override { return sizeof(CQActionListEntry); }

    // A bare entry (no feature), or null without memory.
    static CQActionListEntry* CreateBare(const AllocParams* params);
    // Links `entry` (a ring of one) in before this entry: at the end of this head's ring.
    void LinkBefore(CQActionListEntry* entry);

    uint32_t flags = 0;
    ActionTime startDelay{};
    ActionTime repeatInterval{};
    ActionTime countdown{};
    uint16_t repeatCount = 1;
    uint16_t repeatsLeft = 0;
    const FeatureTableEntry* feature = nullptr;
    CQActionListEntry* previous;
    CQActionListEntry* next;
    int32_t waitForIndex = -1;
    CQActionListEntry* waitFor = nullptr;
    ActionConditionHook conditionHook = nullptr;
    void* conditionArgument = nullptr;
    ActionCompletionHook completionHook = nullptr;
    void* completionArgument = nullptr;
};

// The pattern every feature class follows: its parameters in one block `params` of type P,
// seen through its view of its module's property table. Self provides
//   static constexpr char kName[]   the feature's name, as in its table record;
//   static constexpr uint32_t kLayoutId;
//   static const PropertyView& View();
//   static void SetDefaults(P* params).
// Base is CQFunctionActionParms for a feature function, CQActionListEntry for an action.
template <class Self, class Base, class P>
class FeatureClass : public Base {
public:
    using Params = P;

    FeatureClass() { this->layoutId = Self::kLayoutId; }

    int FindProperty(uint32_t nameHash, PropertyRef* out) override { return Self::View().Find(out, nameHash, &params); }
    int GetPropertyAt(uint32_t* index, PropertyRef* out) override
    {
        return Self::View().GetByIndex(out, index, &params);
    }
    void ResetParams() override { Self::SetDefaults(&params); }
    const char* GetName() const override { return Self::kName; }
    uint32_t GetSize() const override { return sizeof(Self); }
    int NeedsBind() const override { return ViewNeedsBind(Self::View()) ? 1 : 0; }
    int NeedsRelease() const override { return ViewNeedsBind(Self::View()) ? 1 : 0; }
    int NeedsActivate() const override { return ViewNeedsActivate(Self::View()) ? 1 : 0; }

    // The create function of the class's table record.
    static CQFunctionActionParms* Create(const AllocParams* alloc) { return new (alloc) Self(); }

    // Zero until ResetParams or designer data fill it: node references empty, no owned values.
    P params{};
};

// True when records 1 onward are in ascending unsigned order of name hash with no repeats and
// record 0 is empty: the tables are searched by halving.
template <size_t N>
constexpr bool FeatureTableSorted(const FeatureTableEntry (&table)[N])
{
    if (table[0].nameHash != 0 || table[0].execute != nullptr || table[0].create != nullptr)
        return false;
    for (size_t i = 2; i < N; ++i) {
        if (table[i - 1].nameHash >= table[i].nameHash)
            return false;
    }
    return true;
}

// The same table with records 1 onward put in ascending order of name hash, so that a table's
// source may list its rows in any order (rows added side by side never have to be placed by
// hand); a repeated hash still fails FeatureTableSorted on the result.
template <size_t N>
constexpr std::array<FeatureTableEntry, N> SortedFeatureTable(const FeatureTableEntry (&rows)[N])
{
    std::array<FeatureTableEntry, N> table{};
    for (size_t i = 0; i < N; ++i)
        table[i] = rows[i];
    for (size_t i = 2; i < N; ++i) {
        const FeatureTableEntry row = table[i];
        size_t at = i;
        for (; at > 1 && table[at - 1].nameHash > row.nameHash; --at)
            table[at] = table[at - 1];
        table[at] = row;
    }
    return table;
}

template <size_t N>
constexpr bool FeatureTableSorted(const std::array<FeatureTableEntry, N>& table)
{
    if (table[0].nameHash != 0 || table[0].execute != nullptr || table[0].create != nullptr)
        return false;
    for (size_t i = 2; i < N; ++i) {
        if (table[i - 1].nameHash >= table[i].nameHash)
            return false;
    }
    return true;
}

template <class Apply>
void CQFunctionActionParms::ForEachParam(Apply apply)
{
    PropertyIterator iterator{0, 0, PropertyRef::Init()};
    while (NextProperty(&iterator) != 0)
        apply(&iterator.current);
}
