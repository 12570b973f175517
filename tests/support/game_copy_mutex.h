#pragma once
// The entry mutex name of the game copies a test starts, set for as long as the scope lives,
// so that tests running at the same time do not see each other's copies.

#include "support/game_copy.h"
#include "support/process.h"

#include <windows.h>

#include <string>

namespace test_support {

struct OwnInstanceMutex {
    // The stem only makes the name readable in a listing of kernel objects; UniqueName makes it
    // unique.
    explicit OwnInstanceMutex(const std::string& stem = "WendralInstance") : name(UniqueName(stem))
    {
        SetEnvironmentVariableA(kEntryMutexVariable, name.c_str());
    }
    ~OwnInstanceMutex() { SetEnvironmentVariableA(kEntryMutexVariable, nullptr); }
    OwnInstanceMutex(const OwnInstanceMutex&) = delete;
    OwnInstanceMutex& operator=(const OwnInstanceMutex&) = delete;

    std::string name;
};

} // namespace test_support
