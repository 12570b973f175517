// The memory manager beside two outside allocators, mimalloc and the C runtime heap: the
// allocator table of bench_memory_throughput (memory_workloads.h) with mimalloc added, the three
// taking turns in one process. Targets: ours at most 1.2 times mimalloc and below the C runtime
// heap on every workload. Built with -DWENDRAL_PEERS=ON (tools/bench-peers); run on demand:
//   tools/wine-run build/bin/bench_memory_peers.exe [rounds] [workload] [ours|mimalloc|runtime]
// A workload (1-5) and an allocator may be named, to run that alone (for a profile).

#include "../platform/memory_workloads.h"

#include <mimalloc.h>

namespace {

void* MimallocAlloc(size_t size)
{
    return mi_malloc(size);
}
void MimallocFree(void* block)
{
    mi_free(block);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace memory_workloads;
    const Allocator mimalloc{"mimalloc", MimallocAlloc, MimallocFree, 1.2, false};
    return RunAllocatorTable("bench_memory_peers", {kManager, mimalloc, kRuntime}, argc, argv);
}
