#pragma once
// The copy of the game that tests start: the shipped program's composition under an entry
// point of the test build, which takes the names of its two instance mutexes from these
// environment variables, so that copies started by tests running at the same time do not
// see each other. The shipped program never reads them.

namespace test_support {

constexpr char kGameCopyProgram[] = "wendral_copy.exe";
// The entry point's mutex.
constexpr char kEntryMutexVariable[] = "WENDRAL_INSTANCE_MUTEX";
// The platform's mutex, taken when several copies are not allowed.
constexpr char kPlatformMutexVariable[] = "WENDRAL_STARTUP_MUTEX";

} // namespace test_support
