// Times resource lookups by name hash over a registry of many resources.

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/kernel/files/resource_registry.h"

int main()
{
    constexpr int kResources = 100000;
    constexpr int kLookups = 2000000;
    bkInitResources();
    std::mt19937 random(1);
    std::vector<uint32_t> hashes;
    for (int i = 0; i < kResources; ++i) {
        bkResource* resource = bkAllocateResource(sizeof(bkResource));
        resource->nameHash = uint32_t(random());
        hashes.push_back(resource->nameHash);
        bkRegisterResource(resource, nullptr, kResourceUSER);
    }
    const auto start = std::chrono::steady_clock::now();
    int found = 0;
    for (int i = 0; i < kLookups; ++i)
        found += bkFindResource(hashes[size_t(i) % hashes.size()], kResourceUSER, 0) != nullptr;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d lookups over %d resources: %.1f ns each (%d found)\n", kLookups, kResources,
                seconds * 1e9 / kLookups, found);
    bkReleaseAllResources();
    bkShutdownResources();
    return 0;
}
