#pragma once
// A record of one of the framework's designer data classes, made by the class's own factory with
// its defaults, as a loaded world's data would make it before its fields are read. The caller
// releases it.

#include <cstdint>

class CQEntityClass;

namespace test_support {

// Null, and a failure of the running test naming the class, when no such class is registered.
CQEntityClass* NewFrameworkDataRecord(const char* className);

} // namespace test_support
