#pragma once
// One case of a damaged menu set: properties missing or doubled, page ids 0, 1 and duplicated,
// transient pages, flows naming absent pages or themselves, button slots past the bar and image
// indexes past the list, the button bar on and off; the set starts (or declines with its
// message), then runs frames of scripted input and random menu requests. The fault is empty
// when every result stayed defined: a set without properties declined once, ids 0 and 1 found
// nothing, the stack held only the set's pages, and no registry outlived the set.

#include <random>
#include <string>

namespace test_support {

struct MenuSetCaseResult {
    std::string fault;
    bool started = false;
};
MenuSetCaseResult RunMenuSetCase(std::mt19937& random);

} // namespace test_support
