#pragma once
// A record of one of the framework's designer data classes, made by the class's own factory with
// its defaults, as a loaded world's data would make it before its fields are read. The caller
// releases it.

#include <cstdint>

class CQEntityClass;

namespace test_support {

// Null, and a failure of the running test naming the class, when no such class is registered.
CQEntityClass* NewFrameworkDataRecord(const char* className);

// Makes the engine's and the framework's designer classes findable by class hash (what
// FindFrameworkField looks their fields up in) while it lives, when they are not yet; the type
// index is emptied again only when this made it.
class ScopedFrameworkTypes {
public:
    ScopedFrameworkTypes();
    ~ScopedFrameworkTypes();
    ScopedFrameworkTypes(const ScopedFrameworkTypes&) = delete;
    ScopedFrameworkTypes& operator=(const ScopedFrameworkTypes&) = delete;

private:
    bool registered_ = false;
};

} // namespace test_support
