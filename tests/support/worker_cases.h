#pragma once
// The case of a test run once per number of task workers, so that what the jobs do is seen
// both on the calling thread and on workers.

#include <ostream>

namespace test_support {

struct WorkerCase {
    const char* name;
    int workers;
};

inline void PrintTo(const WorkerCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace test_support
