// The framework's tests run as the program does once the framework's classes are registered:
// the Global mode makes a real user system. Installed before any test runs, as the kind's
// creator the tests save and put back.

#include "framework/modes/mode_systems.h"
#include "framework/users/user_system.h"

namespace {

[[maybe_unused]] const bool kUserSystemCreatorInstalled = (SetFrameworkSystemCreator(kSystemUser, &CreateUserSystem), true);

} // namespace
