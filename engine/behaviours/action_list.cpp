#include "engine/behaviours/action_list.h"

void ExecuteActionList(ActionListEntry* first, const ActionCallerArgument* argument, uint32_t)
{
    ActionListEntry* entry = first;
    while (entry) {
        // Read before running: an action may not change the circle, but it reads the entry.
        ActionListEntry* next = entry->next;
        if (!entry->disabled) {
            entry->argument = argument;
            if (entry->execute)
                entry->execute(entry);
        }
        if (next == first)
            break;
        entry = next;
    }
}
