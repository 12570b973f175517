#pragma once
// The least of the action lists that an animation event needs: the caller arguments handed
// to a list's feature actions, and the run of a circular list. The feature-action subsystem
// takes these over with its own lists.

#include <cstdint>

using ActionArgumentTypeId = const void*;

// Caller argument of an action list; the base answers no type test.
class ActionCallerArgument {
public:
    virtual ~ActionCallerArgument() = default;
    virtual bool IsType(ActionArgumentTypeId) const { return false; }
};

// An argument holding an object pointer and two words.
class ObjectCallerArgument : public ActionCallerArgument {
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

struct ActionListEntry;
using ActionExecuteFunction = void (*)(ActionListEntry* entry);

// One entry of a circular action list.
struct ActionListEntry {
    ActionListEntry* next;
    uint32_t disabled;
    const ActionCallerArgument* argument;  // the caller's argument while the list runs
    ActionExecuteFunction execute;
};

// Runs every entry that is not disabled, once round the circle from `first`, storing the
// caller's argument in each entry for its action.
void ExecuteActionList(ActionListEntry* first, const ActionCallerArgument* argument, uint32_t options);
