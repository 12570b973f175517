#pragma once
// The stored action data of an action event key, as the package keeps it: a user-data header
// (version 1, names as hashes, the action count), then the list's flag word and the actions.
// Tests put the bytes into an event key's text for the actor-data writer; the package layer's
// reader compiles them through the real feature tables when the data is fixed up.

#include <string>
#include <vector>

#include "support/designer_data_writer.h"

namespace test_support {

std::string AnimEventActionBytes(const std::vector<StoredActionRecord>& actions);

// The engine's feature actions an event key may start with.
StoredActionRecord GraphEventAction(const std::string& event);
StoredActionRecord TransitionPointAction(const std::string& name);
StoredActionRecord WaitAction();

// Installs the package layer's action readers as the actor library's key hooks and the
// engine's feature tables in fresh registries for its scope; both are taken down again.
class ScopedCompiledEventKeys {
public:
    ScopedCompiledEventKeys();
    ~ScopedCompiledEventKeys();
    ScopedCompiledEventKeys(const ScopedCompiledEventKeys&) = delete;
    ScopedCompiledEventKeys& operator=(const ScopedCompiledEventKeys&) = delete;
};

} // namespace test_support
