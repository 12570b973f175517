#pragma once
// The action context: what the caller of an action list or a condition tree hands over, kept
// in each feature while it executes so that its execute function can find the node, the
// behaviour or the world it acts for. Callers that carry more (an animation event, an object
// with two words) derive from it and answer a type test for their own argument type.

#include <cstdint>

class CQBehaviour;
class CQMode_World;
class CQWorldNode;

using ActionArgumentTypeId = const void*;

class CQActionContext {
public:
    CQActionContext() = default;
    CQActionContext(CQWorldNode* node, CQBehaviour* behaviour, CQMode_World* world)
        : node(node), behaviour(behaviour), world(world)
    {
    }
    virtual ~CQActionContext() = default;
    // The base answers no type test.
    virtual bool IsType(ActionArgumentTypeId) const { return false; }

    CQWorldNode* node = nullptr;
    CQBehaviour* behaviour = nullptr;
    CQMode_World* world = nullptr;  // or a caller's extra pointer
};

// A context holding an object pointer and two words.
class ObjectCallerArgument : public CQActionContext {
public:
    ObjectCallerArgument(void* object, uint32_t word1, uint32_t word2) : object(object), word1(word1), word2(word2) {}
    static ActionArgumentTypeId TypeId() { return &sTypeWord; }
    bool IsType(ActionArgumentTypeId typeId) const override { return typeId == TypeId(); }

    void* object;
    uint32_t word1;
    uint32_t word2;

private:
    inline static uint32_t sTypeWord = 0;
};

// The context's node, else its behaviour's node (kept in the context); null without either.
CQWorldNode* GetActionNode(CQActionContext* context);
// The context's world, else the world of the action node's sector (kept in the context).
CQMode_World* GetActionWorld(CQActionContext* context);
