// Allocation and free throughput of the memory manager against the C runtime's malloc and
// free: the shared allocator table (memory_workloads.h), with small and mixed sizes on one
// thread and on four, and a game-like frame. Target: ours below the C runtime heap on every
// workload. Run on demand:
//   tools/wine-run build/bin/bench_memory_throughput.exe [rounds] [workload] [ours|runtime]

#include "memory_workloads.h"

int main(int argc, char** argv)
{
    using namespace memory_workloads;
    return RunAllocatorTable("bench_memory_throughput", {kManager, kRuntime}, argc, argv);
}
