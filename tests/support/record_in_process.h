#pragma once
// Bit-identical runs across processes: a test steps a scene here, has its own test program step
// the same scene in a process of its own, and compares the two records byte for byte.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// Where two records first differ; the shorter length when one begins the other.
size_t FirstDifference(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y);

// Runs `program` with only `writerTest` (a disabled test that calls WriteRecordForAnotherProcess
// with the same `variable`) and expects the record it wrote to equal `here`. The file's name
// reaches the other process through its inherited environment; the variable is restored after.
void ExpectSameRecordFromAnotherProcess(const std::vector<uint8_t>& here, const char* program, const char* writerTest,
                                        const char* variable);

// The writer's side: the file named by `variable` receives `record`.
void WriteRecordForAnotherProcess(const char* variable, const std::vector<uint8_t>& record);

} // namespace test_support
