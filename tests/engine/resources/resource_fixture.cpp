#include "resource_fixture.h"

#include <new>

#include "engine/resources/string_table_data.h"
#include "engine/startup/resource_types.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"

namespace resource_tests {

Bytes BuildStringTable(const std::vector<StringEntry>& entries)
{
    std::vector<test_support::StoredStringEntry> stored;
    for (const StringEntry& e : entries)
        stored.push_back({e.id, e.text, e.label, {}, -1, -1});
    return test_support::StringTableRecord(stored);
}

FakeLoader::FakeLoader() : previous_(SetPackageLoader(this)) {}

FakeLoader::~FakeLoader()
{
    SetPackageLoader(previous_);
    for (Package* package : live)
        bkReleasePackage(package, 0);
}

LoadEvent FakeLoader::Read(const std::string& name, uint32_t key)
{
    LoadEvent event{};
    event.fileKey = key;
    auto forced = forcedCodes.find(name);
    if (forced != forcedCodes.end()) {
        event.code = forced->second;
        return event;
    }
    auto file = files.find(name);
    if (file == files.end()) {
        event.code = kLoadNotOpened;
        return event;
    }
    Package* package = nullptr;
    event.code = uint32_t(test_support::LoadPackageImage(file->second, name + ".pc", &package));
    if (event.code == kLoadDone) {
        event.package = package;
        live.insert(package);
    }
    return event;
}

void FakeLoader::Serve(const std::string& name, uint32_t key)
{
    const LoadEvent event = Read(name, key);
    const EventPayload payload = PayloadFromLoadEvent(event);
    bkGenerateEvent(kPackageLoadedEvent, name.c_str(), &payload, 1);
    --pending;
}

void FakeLoader::ServeAll()
{
    auto requests = waiting;
    waiting.clear();
    for (const auto& [name, key] : requests)
        Serve(name, key);
}

int FakeLoader::LoadPackageAsync(const char* fileName, const char*, int32_t*, void*, uint32_t, uint32_t fileKey)
{
    asked.push_back(fileName);
    if (refuse)
        return 0;
    ++pending;
    if (deferred)
        waiting.emplace_back(fileName, fileKey);
    else
        Serve(fileName, fileKey);
    return -1;
}

void FakeLoader::ReleasePackage(Package* package)
{
    if (package == nullptr)
        return;
    ++released;
    live.erase(package);
    bkReleasePackage(package, 0);
}

int FakeLoader::DetachPackage(Package** package)
{
    Package* before = package != nullptr ? *package : nullptr;
    const int result = PackageLoaderPort::DetachPackage(package);
    if (before != nullptr && *package != before) {
        live.erase(before);
        live.insert(*package);
    }
    return result;
}

void* FakeLoader::AllocSlotMemory(void* heap, uint64_t size)
{
    slotAllocations.push_back(size);
    return PackageLoaderPort::AllocSlotMemory(heap, size);
}

std::vector<int> RecordingServices::Codes() const
{
    std::vector<int> codes;
    for (const Event& event : events)
        codes.push_back(event.code);
    return codes;
}

int StartPackageHandling(ResourceManager** manager, CQPackageHandler** handler)
{
    *manager = new ResourceManager();
    g_resourceManager = *manager;
    *handler = new CQPackageHandler();
    SetPackageHandler(*handler);
    return (*handler)->Init();
}

void StopPackageHandling(ResourceManager** manager, CQPackageHandler** handler)
{
    if (*handler != nullptr)
        (*handler)->Shutdown();
    delete *handler;
    *handler = nullptr;
    SetPackageHandler(nullptr);
    delete *manager;
    *manager = nullptr;
    g_resourceManager = nullptr;
}

void ResourceTest::SetUp()
{
    baselineBlocks_ = packageHeap_.LiveBlocks();
    ASSERT_EQ(bkInitEvents(), 1);
    bkInitResources();
    InstallResourceTypeHandlers();
    bkSetLanguage(1);
    modeStack_ = new CQModeStack();
    g_modeStack = modeStack_;
    eventMode_ = new PackageEventMode(&services_.events);
    ASSERT_EQ(modeStack_->Insert(nullptr, eventMode_, kModePushAbove, 0), 0);
    loader_ = new FakeLoader();
    ASSERT_EQ(StartPackageHandling(&manager_, &handler_), 1);
}

void ResourceTest::TearDown()
{
    StopPackageHandling(&manager_, &handler_);
    // The stack lets its modes go when they are popped; this one stayed to the end.
    delete modeStack_;
    g_modeStack = nullptr;
    eventMode_->Release();
    delete loader_;
    RemoveResourceTypeHandlers();
    bkReleaseAllResources();
    bkShutdownResources();
    bkShutdownEvents();
    EXPECT_EQ(packageHeap_.LiveBlocks(), baselineBlocks_) << "package memory leaked";
}

void ResourceTest::Pump(int frames)
{
    for (int i = 0; i < frames; ++i)
        handler_->Update();
}

PackageRecord* ResourceTest::Request(const char* name, int priority)
{
    return handler_->RequestPackage(name, priority, nullptr, 0, 1, nullptr);
}

} // namespace resource_tests
