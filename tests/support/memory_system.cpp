#include "support/memory_system.h"

#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/log/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace test_support {

namespace {

constexpr size_t kCaptureBytes = 16384;
char g_captured[kCaptureBytes];
std::atomic<size_t> g_capturedLength{0};
MessageHook g_previousHook = nullptr;

void Capture(int, const char* text)
{
    const size_t length = strlen(text);
    const size_t at = g_capturedLength.fetch_add(length);
    if (at < kCaptureBytes - 1)
        memcpy(g_captured + at, text, std::min(length, kCaptureBytes - 1 - at));
}

} // namespace

void EnsureMemorySystem()
{
    static const bool started = bkInitMemory(nullptr, kTestDefaultHeapSize, 0) != 0;
    ASSERT_TRUE(started);
}

ScopedHeap::ScopedHeap(uint64_t size, bool withLock, uint32_t pools)
{
    static std::atomic<unsigned> counter{0};
    EnsureMemorySystem();
    char name[kHeapNameSize];
    snprintf(name, sizeof name, "test heap %u", ++counter);
    const uint32_t hash = bkCreateHeap(name, nullptr, size, withLock ? kAllocLock : 0, pools, 0);
    heap_ = bkFindHeap(hash);
}

ScopedHeap::~ScopedHeap()
{
    if (heap_ != nullptr)
        bkCloseHeap(heap_);
}

namespace {
constexpr uint64_t kFullHeapSize = 16 << 10;
constexpr uint64_t kPackageHeapSize = 64ull << 20;
constexpr int kPackageCategories[] = {kMemCategoryPackageData,        kMemCategoryPackageHeader,
                                      kMemCategoryPackageFilenameTable, kMemCategoryStringTable,
                                      kMemCategoryDecompressionWindow,  kMemCategoryBackgroundLoader,
                                      kMemCategoryPackageResources};
constexpr size_t kPackageCategoryCount = sizeof kPackageCategories / sizeof kPackageCategories[0];

struct PackageHeapUse {
    bkHeap* heap = nullptr;
    int users = 0;
    unsigned made = 0;
    bkHeap* previous[kPackageCategoryCount] = {};
};
PackageHeapUse g_packageHeap;
} // namespace

PackageTestHeap::PackageTestHeap()
{
    EnsureMemorySystem();
    if (g_packageHeap.users++ > 0)
        return;
    // A heap left open by a leak keeps its name: every heap gets a new one.
    char name[kHeapNameSize];
    snprintf(name, sizeof name, "package tests %u", ++g_packageHeap.made);
    g_packageHeap.heap = bkFindHeap(bkCreateHeap(name, nullptr, kPackageHeapSize, kAllocLock, 0, 0));
    EXPECT_NE(g_packageHeap.heap, nullptr) << "the package test heap could not be made";
    for (size_t i = 0; i < kPackageCategoryCount; ++i) {
        g_packageHeap.previous[i] = MemoryCategoryTable[kPackageCategories[i]].heap;
        MemoryCategoryTable[kPackageCategories[i]].heap = g_packageHeap.heap;
    }
}

PackageTestHeap::~PackageTestHeap()
{
    if (--g_packageHeap.users > 0)
        return;
    for (size_t i = 0; i < kPackageCategoryCount; ++i)
        MemoryCategoryTable[kPackageCategories[i]].heap = g_packageHeap.previous[i];
    const uint32_t left = LiveBlocks();
    if (left == 0 && g_packageHeap.heap != nullptr)
        bkCloseHeap(g_packageHeap.heap);
    EXPECT_EQ(left, 0u) << "blocks of the package code outlived the test";
    g_packageHeap.heap = nullptr;
}

uint32_t PackageTestHeap::LiveBlocks() const
{
    // Blocks released a frame later count as given back.
    bkFlushDelayedFrees(1);
    return g_packageHeap.heap != nullptr ? g_packageHeap.heap->blocksUsed : 0;
}

bkHeap* PackageTestHeap::Heap() const
{
    return g_packageHeap.heap;
}

FullHeap::FullHeap() : heap_(kFullHeapSize)
{
    const AllocParams params = Params();
    AllocatorMessageCapture quiet;
    // Large blocks first, then ever smaller ones until not even one byte fits.
    for (uint32_t size : {4096u, 256u, 16u, 1u}) {
        while (void* block = bkAlloc(size, &params, kAllocKindRaw, 0, nullptr, 0))
            filler_.push_back(block);
    }
}

FullHeap::~FullHeap()
{
    for (void* block : filler_)
        bkFree(block, 1);
}

AllocParams FullHeap::Params() const
{
    return AllocParams{heap_.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
}

AllocatorMessageCapture::AllocatorMessageCapture()
{
    Clear();
    g_previousHook = bkSetMessageHook(Capture);
}

AllocatorMessageCapture::~AllocatorMessageCapture()
{
    bkSetMessageHook(g_previousHook);
}

std::string AllocatorMessageCapture::Text() const
{
    return std::string(g_captured, std::min(g_capturedLength.load(), kCaptureBytes - 1));
}

bool AllocatorMessageCapture::Contains(const char* fragment) const
{
    return Text().find(fragment) != std::string::npos;
}

int AllocatorMessageCapture::CountStartingWith(const std::string& prefix) const
{
    const std::string text = Text();
    int count = 0;
    for (size_t line = 0; line < text.size();) {
        if (text.compare(line, prefix.size(), prefix) == 0)
            ++count;
        const size_t end = text.find('\n', line);
        if (end == std::string::npos)
            break;
        line = end + 1;
    }
    return count;
}

void AllocatorMessageCapture::Clear()
{
    memset(g_captured, 0, sizeof g_captured);
    g_capturedLength.store(0);
}

} // namespace test_support
