#pragma once
// One case of damaged menu item, component and overlay actions: entries of those actions made
// from the framework's table, their blocks filled with hostile values field by field (node
// references to nodes of every class, to unknown names and odd scopes, enumerations far out of
// range, directions of 8 and above, NaN and infinite times, random colours, classes and string
// entries), asked for unknown keys, and run on a menu page's runner and all at once over a
// page of state, value and index items with headers, trigger, free-form, fixed-grip and
// slot-list handles, children of several classes and a string overlay under the main menus'
// queue, with the menu layer's hooks installed. The fault is empty when every result stayed
// defined: unknown keys found nothing, every index item's index stayed inside its entries,
// every value item's value inside 0 to 1, and every slot list kept its slots.

#include <cstdint>
#include <random>
#include <string>

namespace test_support {

struct ItemOverlayActionCaseResult {
    std::string fault;
    uint32_t entries = 0;  // entries made and run
    uint32_t runs = 0;     // runs of the list
};
ItemOverlayActionCaseResult RunItemOverlayActionCase(std::mt19937& random);

} // namespace test_support
