#pragma once
// Stored condition trees: a designer's boolean expression over feature functions. Leaves are
// feature-function instances, inner nodes combine their children by a counting rule, and
// every node can turn its value into an edge (became true, became false) by remembering its
// previous value. The tree is the value of the condition-tree property type, so any parameter
// block or designer-data class can hold one.

#include <cstdint>

#include "engine/registry/value_layout.h"

struct AllocParams;
struct CQDataReader;
struct FeatureTableEntry;
class CQActionContext;
class CQFunctionActionParms;
class CQMode_World;
class CQSector;
class CQWorldNode;

enum ConditionCombinator : int32_t {
    kCombineAll = 0,
    kCombineAny = 1,
    kCombineNone = 2,
    kCombineExactlyOne = 3,
    kCombineMoreThanN = 4,
    kCombineFewerThanN = 5,
    kCombineExactlyN = 6,
    kCombineFirstChild = 7,
};

enum ConditionResultMode : int32_t {
    kResultValue = 0,
    kResultNot = 1,
    kResultRisingEdge = 2,
    kResultFallingEdge = 3,
    kResultValueNoMemory = 4,
};

// State bits of a tree or child.
constexpr uint32_t kConditionEvaluated = 0x1;
constexpr uint32_t kConditionPrevious = 0x2;

constexpr int32_t kConditionLeaf = 0;
constexpr int32_t kConditionSubtree = 2;

// One child. Every record has the room of a subtree: the children's storage is one block
// sized for that, and a cursor steps over records of one size.
struct ConditionChild {
    int32_t kind;
    int32_t resultMode;
    uint32_t state;
    union {
        struct {
            const FeatureTableEntry* feature;  // null: the feature is unknown
            CQFunctionActionParms* instance;
        } leaf;
        ConditionTreeValue tree;
    };
};

// Fills the tree from designer data: unknown features (and those that cannot be created)
// stay leaves without an instance, counted in the reader's skipped features; a child of an
// unknown kind takes no record and no place in the count.
void ReadConditionTree(CQDataReader* reader, ConditionTreeValue* tree);
// 0 or 1; updates the edge memory of the tree and of the children it reached.
int EvaluateConditionTree(ConditionTreeValue* tree, CQActionContext* context);
inline int EvaluateCondition(ConditionTreeValue* tree, CQActionContext* context)
{
    return EvaluateConditionTree(tree, context);
}
// Evaluates the child at the cursor and moves the cursor past it.
int EvaluateConditionChild(ConditionChild** cursor, CQActionContext* context);
// Forgets that the tree and its leaves were evaluated; remembered values stay.
void ResetConditionTree(ConditionTreeValue* tree);
void BindConditionTree(ConditionTreeValue* tree, CQMode_World* world, CQWorldNode* node);
void ConditionTreeNotify(ConditionTreeValue* tree, CQMode_World* world, int32_t packageIdA, int32_t packageIdB);
void ConditionTreeUnbind(ConditionTreeValue* tree);
// A deep copy into `target`, whose old contents are not looked at.
void CloneConditionTree(const ConditionTreeValue* source, ConditionTreeValue* target, CQSector* sector,
                        CQWorldNode* node, const AllocParams* params);
void DestroyConditionTree(ConditionTreeValue* tree);

// The children of a tree as records.
inline ConditionChild* ConditionChildren(const ConditionTreeValue* tree)
{
    return static_cast<ConditionChild*>(tree->children);
}
