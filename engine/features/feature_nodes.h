#pragma once
// Node parameters of feature classes: a NodeValue holds a node's name hash, a search scope
// and, in its handle word, the checked handle of the node it last resolved to. Execute
// functions turn it into a node against the action's node, and output parameters are
// pointed at the node a feature found.

#include <cstdint>

#include "engine/registry/value_layout.h"

// The parameter block of the many features that take one node and nothing else.
struct NodeOnlyParams {
    NodeValue node;
};

class CQBehaviour;
class CQFunctionActionParms;
class CQWorldNode;

// The empty reference: no name, scope 0, nothing cached.
void ClearNodeValue(NodeValue* value);
// The cached node while its handle still validates, else the node found by name hash and
// scope from `context` (its world, or the current world); the found node is cached.
CQWorldNode* ResolveNodeValue(NodeValue* value, CQWorldNode* context);
// The behaviour of that kind on the node named, else on the node a node reference placed
// there; null when neither has one.
CQBehaviour* FindNodeValueBehaviour(NodeValue* value, int kind, CQWorldNode* context);
// Names and caches the node (scope 0); null empties the reference.
void PointNodeValueAt(NodeValue* value, CQWorldNode* node);
// Forgets the cached node; the name hash and scope stay.
void ForgetNodeValueHandle(NodeValue* value);
// The feature's acting node: the node of its current action context, or null.
CQWorldNode* FeatureActionNode(CQFunctionActionParms* feature);
// ResolveNodeValue seen from the feature's acting node.
CQWorldNode* ResolveFeatureNode(CQFunctionActionParms* feature, NodeValue* value);
