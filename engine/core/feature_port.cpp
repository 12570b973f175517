#include "engine/core/feature_port.h"

#include "engine/behaviours/data_reader.h"
#include "engine/registry/value_layout.h"
#include "platform/kernel/log/messages.h"

namespace {

FeaturePort g_fallback;
FeaturePort* g_port = &g_fallback;

// Integers of an action-list entry between its names and its value count: jump index, two
// flag-and-time pairs, repeat count and one more flag.
constexpr int kEntryIntegers = 7;
// Combinators that read their count N.
constexpr int32_t kCombinatorMoreThan = 4;
constexpr int32_t kCombinatorExactlyN = 6;
constexpr int32_t kResultModeFallingEdge = 3;
constexpr uint32_t kStatePreviousValue = 0x2;
constexpr int32_t kChildLeaf = 0;
constexpr int32_t kChildSubtree = 2;
// Subtrees nest no deeper: deeper data stops the reader rather than the stack.
constexpr int kMaxTreeDepth = 64;

bool OldFormat(const CQDataReader* reader)
{
    return (reader->flags & CQDataReader::kFlagHashedNames) == 0;
}

void SkipValues(CQDataReader* reader, int32_t count)
{
    for (int32_t i = 0; i < count && !reader->RanOut(); ++i)
        reader->Skip();
}

// Reads a tree's own fields and passes over its children: without feature functions no leaf
// can be made, so the tree keeps none.
void ConsumeTree(CQDataReader* reader, ConditionTreeValue* tree, int depth)
{
    if (depth > kMaxTreeDepth) {
        bkMessage("ReadConditionTree: subtrees nest deeper than %d; reading stops\n", kMaxTreeDepth);
        reader->status = CQDataReader::kStatusRanOut;
        return;
    }
    tree->combinator = reader->ReadInt();
    tree->count =
        tree->combinator >= kCombinatorMoreThan && tree->combinator <= kCombinatorExactlyN ? reader->ReadInt() : 0;
    tree->resultMode = reader->ReadInt();
    if (OldFormat(reader))
        reader->ReadHash();
    tree->state = tree->resultMode == kResultModeFallingEdge ? kStatePreviousValue : 0;
    tree->childCount = 0;
    tree->children = nullptr;
    const int32_t children = reader->ReadInt();
    for (int32_t i = 0; i < children && !reader->RanOut(); ++i) {
        const int32_t kind = reader->ReadInt();
        if (kind == kChildSubtree) {
            ConditionTreeValue subtree{};
            ConsumeTree(reader, &subtree, depth + 1);
            reader->ReadInt();  // the child's result mode
        } else if (kind == kChildLeaf) {
            reader->ReadHash();  // feature function
            reader->ReadHash();  // module key
            if (OldFormat(reader))
                reader->ReadHash();
            SkipValues(reader, reader->ReadInt());
            reader->ReadInt();  // the child's result mode
        }
    }
}

} // namespace

void* FeaturePort::ReadActionList(CQDataReader* reader, int32_t count)
{
    if (count <= 0)
        return nullptr;
    reader->ReadInt();  // list flags
    // No feature action is registered: every entry is passed over whole.
    for (int32_t entry = 0; entry < count && !reader->RanOut(); ++entry) {
        reader->ReadHash();  // module key
        reader->ReadHash();  // action
        if (OldFormat(reader))
            reader->ReadHash();
        for (int i = 0; i < kEntryIntegers; ++i)
            reader->ReadInt();
        SkipValues(reader, reader->ReadInt());
    }
    return nullptr;
}

void FeaturePort::ReadConditionTree(CQDataReader* reader, ConditionTreeValue* tree)
{
    ConsumeTree(reader, tree, 0);
}

void FeaturePort::CloneConditionTree(const ConditionTreeValue* source, ConditionTreeValue* target, CQSector*,
                                     CQWorldNode*, const AllocParams*)
{
    *target = *source;
    target->childCount = 0;
    target->children = nullptr;
}

void FeaturePort::DestroyConditionTree(ConditionTreeValue* tree)
{
    tree->childCount = 0;
    tree->children = nullptr;
}

FeaturePort& GetFeaturePort()
{
    return *g_port;
}

FeaturePort* SetFeaturePort(FeaturePort* port)
{
    FeaturePort* previous = g_port;
    g_port = port != nullptr ? port : &g_fallback;
    return previous;
}
