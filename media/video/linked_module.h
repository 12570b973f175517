#pragma once
// Modules linked into the program that a player binds by entry name, as it would bind a
// library's exports: each module is a table of named functions. The players look their
// entries up one by one and treat a missing entry as a library they cannot use.

#include <cstdint>

using bdLinkedFunction = void (*)();

struct bdLinkedExport {
    const char* name;
    bdLinkedFunction function;
};

struct bdLinkedModule {
    const char* name;
    const bdLinkedExport* exports;
    int count;
};

// The module's function of that name (exact, case-sensitive), or null.
bdLinkedFunction bdFindLinkedExport(const bdLinkedModule* module, const char* name);

// The linked modules by name, or null.
constexpr const char* kFrameVideoModuleName = "framevideo";
constexpr const char* kStreamPlayModuleName = "streamplay";
const bdLinkedModule* bdFindLinkedModule(const char* name);
