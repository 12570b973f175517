#include "engine/designer/condition_tree.h"

#include <new>

#include "engine/designer/feature_base.h"
#include "engine/registry/data_reader.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

// Subtrees nest no deeper: deeper data stops the reader rather than the stack.
constexpr int kMaxTreeDepth = 64;

bool OldFormat(const CQDataReader* reader)
{
    return (reader->flags & CQDataReader::kFlagHashedNames) == 0;
}

void CountSkipped(CQDataReader* reader)
{
    if (reader->skippedFeatures < UINT16_MAX)
        ++reader->skippedFeatures;
}

void SkipValues(CQDataReader* reader, int32_t count)
{
    for (int32_t i = 0; i < count && !reader->RanOut(); ++i)
        reader->Skip();
}

uint32_t FreshState(int32_t resultMode)
{
    return resultMode == kResultFallingEdge ? kConditionPrevious : 0;
}

// The answer a result mode makes of a value; `needsHistory` for a tree, whose edges need an
// evaluation before.
bool Answer(int32_t mode, bool value, uint32_t state, bool needsHistory)
{
    const bool previous = (state & kConditionPrevious) != 0;
    const bool history = !needsHistory || (state & kConditionEvaluated) != 0;
    switch (mode) {
    case kResultValue:
    case kResultValueNoMemory:
        return value;
    case kResultNot:
        return !value;
    case kResultRisingEdge:
        return history && value && !previous;
    case kResultFallingEdge:
        return history && !value && previous;
    default:
        return false;
    }
}

void Remember(uint32_t* state, int32_t mode, bool value)
{
    *state |= kConditionEvaluated;
    if (mode != kResultValueNoMemory)
        *state = value ? (*state | kConditionPrevious) : (*state & ~kConditionPrevious);
}

void* AllocateChildren(int32_t count, const AllocParams* params)
{
    return bkAlloc(sizeof(ConditionChild) * size_t(count), params, kAllocKindRaw, 0, nullptr, 0);
}

void ReadTree(CQDataReader* reader, ConditionTreeValue* tree, int depth);

void DestroyChild(ConditionChild* child)
{
    if (child->kind == kConditionSubtree) {
        DestroyConditionTree(&child->tree);
    } else if (child->leaf.instance != nullptr) {
        child->leaf.instance->ReleaseResources();
        delete child->leaf.instance;
        child->leaf.instance = nullptr;
    }
}

// One stored child into `child`; false when its kind takes no record.
bool ReadChild(CQDataReader* reader, ConditionChild* child, int depth)
{
    const int32_t kind = reader->ReadInt();
    if (kind == kConditionSubtree) {
        child->kind = kConditionSubtree;
        ReadTree(reader, &child->tree, depth + 1);
    } else if (kind == kConditionLeaf) {
        child->kind = kConditionLeaf;
        child->leaf.feature = nullptr;
        child->leaf.instance = nullptr;
        const uint32_t nameHash = reader->ReadHash();
        const uint32_t moduleKey = reader->ReadHash();
        if (OldFormat(reader))
            reader->ReadHash();
        const int32_t values = reader->ReadInt();
        const FeatureTableEntry* feature = FindFeatureFunction(nameHash, moduleKey);
        CQFunctionActionParms* instance =
            feature != nullptr && feature->create != nullptr ? feature->create(nullptr) : nullptr;
        if (instance == nullptr) {
            CountSkipped(reader);
            SkipValues(reader, values);
        } else {
            child->leaf.feature = feature;
            child->leaf.instance = instance;
            const uint32_t storedLayout = values > 0 ? reader->ReadHash() : kAnyFeatureLayout;
            if (values > 0 && (instance->layoutId == kAnyFeatureLayout || instance->layoutId == storedLayout)) {
                instance->ReadDeclaredValues(reader, values - 1);
            } else {
                // Evaluated all the same, so it starts from its class's defaults.
                instance->ResetParams();
                CountSkipped(reader);
                SkipValues(reader, values - 1);
            }
        }
    } else {
        return false;
    }
    child->resultMode = reader->ReadInt();
    child->state = FreshState(child->resultMode);
    return true;
}

void ReadTree(CQDataReader* reader, ConditionTreeValue* tree, int depth)
{
    *tree = ConditionTreeValue{};
    if (depth > kMaxTreeDepth) {
        bkMessage("ReadConditionTree: subtrees nest deeper than %d; reading stops\n", kMaxTreeDepth);
        reader->status = CQDataReader::kStatusRanOut;
        return;
    }
    tree->combinator = reader->ReadInt();
    const bool counts = tree->combinator >= kCombineMoreThanN && tree->combinator <= kCombineExactlyN;
    tree->count = counts ? reader->ReadInt() : 0;
    tree->resultMode = reader->ReadInt();
    if (OldFormat(reader))
        reader->ReadHash();
    tree->state = FreshState(tree->resultMode);
    int32_t stored = reader->ReadInt();
    // Every stored child takes at least one byte: a count the data cannot hold is cut to it.
    const auto room = int64_t(reader->end - reader->cursor);
    if (stored < 0 || reader->RanOut())
        stored = 0;
    else if (stored > room)
        stored = int32_t(room);
    if (stored == 0)
        return;
    auto* children = static_cast<ConditionChild*>(AllocateChildren(stored, nullptr));
    if (children == nullptr)
        bkMessage("ReadConditionTree: no memory for %d children; they are read and dropped\n", stored);
    int32_t made = 0;
    for (int32_t i = 0; i < stored && !reader->RanOut(); ++i) {
        ConditionChild child{};
        if (!ReadChild(reader, &child, depth))
            continue;
        if (children != nullptr)
            children[made++] = child;
        else
            DestroyChild(&child);
    }
    tree->children = children;
    tree->childCount = made;
    if (made == 0 && children != nullptr) {
        bkFree(children, 1);
        tree->children = nullptr;
    }
}

template <class Leaf>
void ForEachLeaf(ConditionTreeValue* tree, Leaf leaf)
{
    ConditionChild* children = ConditionChildren(tree);
    if (children == nullptr)
        return;
    for (int32_t i = 0; i < tree->childCount; ++i) {
        ConditionChild& child = children[i];
        if (child.kind == kConditionSubtree)
            ForEachLeaf(&child.tree, leaf);
        else if (child.leaf.instance != nullptr)
            leaf(child.leaf.instance);
    }
}

} // namespace

void ReadConditionTree(CQDataReader* reader, ConditionTreeValue* tree)
{
    ReadTree(reader, tree, 0);
}

int EvaluateConditionChild(ConditionChild** cursor, CQActionContext* context)
{
    ConditionChild* child = (*cursor)++;
    bool value;
    if (child->kind == kConditionSubtree) {
        value = EvaluateConditionTree(&child->tree, context) != 0;
    } else if (child->leaf.feature != nullptr && child->leaf.feature->execute != nullptr &&
               child->leaf.instance != nullptr) {
        child->leaf.instance->context = context;
        value = child->leaf.feature->execute(child->leaf.instance) != 0;
    } else {
        return 0;
    }
    const bool answer = Answer(child->resultMode, value, child->state, false);
    Remember(&child->state, child->resultMode, value);
    return answer ? 1 : 0;
}

int EvaluateConditionTree(ConditionTreeValue* tree, CQActionContext* context)
{
    if (tree->combinator < kCombineAll || tree->combinator > kCombineFirstChild)
        return 0;
    ConditionChild* cursor = ConditionChildren(tree);
    ConditionChild* const end = cursor != nullptr ? cursor + tree->childCount : nullptr;
    const int32_t n = tree->count;
    int32_t k = 0;
    bool value = false;
    switch (tree->combinator) {
    case kCombineAll:
        value = true;
        while (cursor != end && value)
            value = EvaluateConditionChild(&cursor, context) != 0;
        break;
    case kCombineAny:
    case kCombineNone: {
        bool found = false;
        while (cursor != end && !found)
            found = EvaluateConditionChild(&cursor, context) != 0;
        value = tree->combinator == kCombineAny ? found : !found;
        break;
    }
    case kCombineExactlyOne:
        while (cursor != end && k <= 1)
            k += EvaluateConditionChild(&cursor, context);
        value = k == 1;
        break;
    case kCombineMoreThanN:
        while (cursor != end && k <= n)
            k += EvaluateConditionChild(&cursor, context);
        value = k > n;
        break;
    case kCombineFewerThanN:
        // Stops once a true child brings the count to N.
        while (cursor != end) {
            if (EvaluateConditionChild(&cursor, context) != 0 && ++k >= n)
                break;
        }
        value = k < n;
        break;
    case kCombineExactlyN:
        while (cursor != end && k <= n)
            k += EvaluateConditionChild(&cursor, context);
        value = k == n;
        break;
    case kCombineFirstChild:
        // No first child: nothing is true.
        value = cursor != end && EvaluateConditionChild(&cursor, context) != 0;
        break;
    default:
        break;
    }
    const bool answer = Answer(tree->resultMode, value, tree->state, true);
    Remember(&tree->state, tree->resultMode, value);
    return answer ? 1 : 0;
}

void ResetConditionTree(ConditionTreeValue* tree)
{
    tree->state &= ~kConditionEvaluated;
    ConditionChild* children = ConditionChildren(tree);
    if (children == nullptr)
        return;
    for (int32_t i = 0; i < tree->childCount; ++i) {
        if (children[i].kind == kConditionSubtree)
            ResetConditionTree(&children[i].tree);
        else
            children[i].state &= ~kConditionEvaluated;
    }
}

void BindConditionTree(ConditionTreeValue* tree, CQMode_World* world, CQWorldNode* node)
{
    ForEachLeaf(tree, [&](CQFunctionActionParms* instance) { instance->Activate(world, node); });
}

void ConditionTreeNotify(ConditionTreeValue* tree, CQMode_World* world, int32_t packageIdA, int32_t packageIdB)
{
    ForEachLeaf(tree, [&](CQFunctionActionParms* instance) { instance->Bind(world, packageIdA, packageIdB); });
}

void ConditionTreeUnbind(ConditionTreeValue* tree)
{
    ForEachLeaf(tree, [](CQFunctionActionParms* instance) { instance->Unbind(); });
}

void CloneConditionTree(const ConditionTreeValue* source, ConditionTreeValue* target, CQSector* sector,
                        CQWorldNode* node, const AllocParams* params)
{
    *target = ConditionTreeValue{source->combinator, source->count, 0, source->resultMode, source->state, nullptr};
    const ConditionChild* from = ConditionChildren(source);
    if (from == nullptr || source->childCount <= 0)
        return;
    auto* to = static_cast<ConditionChild*>(AllocateChildren(source->childCount, params));
    if (to == nullptr) {
        bkMessage("CloneConditionTree: no memory for %d children\n", source->childCount);
        return;
    }
    for (int32_t i = 0; i < source->childCount; ++i) {
        ConditionChild& copy = to[i];
        copy = ConditionChild{};
        copy.kind = from[i].kind;
        copy.resultMode = from[i].resultMode;
        copy.state = from[i].state;
        if (copy.kind == kConditionSubtree) {
            CloneConditionTree(&from[i].tree, &copy.tree, sector, node, params);
            continue;
        }
        const FeatureTableEntry* feature = from[i].leaf.feature;
        CQFunctionActionParms* original = from[i].leaf.instance;
        if (feature == nullptr || feature->create == nullptr || original == nullptr)
            continue;
        CQFunctionActionParms* instance = feature->create(params);
        if (instance == nullptr)
            continue;
        instance->ResetParams();
        original->CloneInto(instance, sector, node, params);
        copy.leaf.feature = feature;
        copy.leaf.instance = instance;
    }
    target->children = to;
    target->childCount = source->childCount;
}

void DestroyConditionTree(ConditionTreeValue* tree)
{
    ConditionChild* children = ConditionChildren(tree);
    if (children != nullptr) {
        for (int32_t i = 0; i < tree->childCount; ++i)
            DestroyChild(&children[i]);
        bkFree(children, 1);
    }
    tree->children = nullptr;
    tree->childCount = 0;
}
