#pragma once
// What the resource tests share: a loader that reads packages made by the package writer
// on the calling thread (or hands the finished reads to a thread of the test), recording
// engine services with textures of the test's own, a mode that records the package events
// the mode stack relays, and a fixture that starts the events, the resource registry, the
// resource manager, the mode stack and the package handler for one test.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/mode_stack.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource_manager.h"
#include "support/engine_services.h"
#include "support/memory_system.h"
#include "support/package_writer.h"

namespace resource_tests {

using test_support::Bytes;

struct StringEntry {
    uint32_t id;
    std::u16string text;
    std::string label;
};
// A string-table record in the packed layout, built by hand.
Bytes BuildStringTable(const std::vector<StringEntry>& entries);

class FakeLoader : public PackageLoaderPort {
public:
    FakeLoader();
    ~FakeLoader() override;

    // Package files by the name the handler asks for (without ".pc").
    std::map<std::string, Bytes> files;
    // Loader codes to answer instead of reading (2: no room, 4: empty, 5: ...).
    std::map<std::string, uint32_t> forcedCodes;
    bool refuse = false;       // the queue is full
    bool deferred = false;     // keep requests until Serve
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, uint32_t>> waiting;  // name, key
    std::atomic<int> pending{0};
    std::set<Package*> live;
    int released = 0;
    std::vector<uint64_t> slotAllocations;
    uint64_t heapFree = UINT64_MAX;

    // Reads the file as the loader would and raises the load event.
    void Serve(const std::string& name, uint32_t key);
    void ServeAll();
    // The completion data of a read, without raising it.
    LoadEvent Read(const std::string& name, uint32_t key);

    int LoadPackageAsync(const char* fileName, const char* eventName, int32_t* outSize, void* destination,
                         uint32_t destinationSize, uint32_t fileKey) override;
    int CancelPackageLoad(uint32_t) override { return 0; }
    void CancelLoadsOf(const char*) override {}
    int PendingLoadsOf(const char*) override { return pending.load(); }
    void ReleasePackage(Package* package) override;
    // A detached package's header copy takes its place among the live ones.
    int DetachPackage(Package** package) override;
    uint64_t HeapFreeSize(void*) override { return heapFree; }
    void* AllocSlotMemory(void* heap, uint64_t size) override;

private:
    PackageLoaderPort* previous_;
};

class RecordingServices : public test_support::RecordingEngineServices {
public:
    struct Event {
        int code;
        uint32_t id;
    };
    // The package events the modes heard, filled by a PackageEventMode.
    std::vector<Event> events;
    std::map<uint32_t, void*> textures;
    // The textures that are kernel records (a test's own bkResource), the others stand-ins.
    std::set<void*> textureRecords;
    int white = 0;

    void* WhiteTexture() override { return &white; }
    void* FindTexture(uint32_t hash) override
    {
        auto found = textures.find(hash);
        return found != textures.end() ? found->second : nullptr;
    }
    const void* TextureRecord(void* texture) override
    {
        return textureRecords.count(texture) != 0 ? texture : nullptr;
    }
    std::vector<int> Codes() const;
};

// A mode that keeps every package event the mode stack relays to it.
class PackageEventMode : public CQMode {
public:
    explicit PackageEventMode(std::vector<RecordingServices::Event>* events)
        : CQMode("PackageEventMode"), events_(events)
    {
    }
    void PackageCallback(int event, const ModePackageEventData* data) override
    {
        events_->push_back({event, uint32_t(data->value)});
    }

private:
    std::vector<RecordingServices::Event>* events_;
};

// Makes the resource manager and the package handler and installs them as the engine's;
// the handler's Init result.
int StartPackageHandling(ResourceManager** manager, CQPackageHandler** handler);
// Shuts the handler down and lets both go (either may be null).
void StopPackageHandling(ResourceManager** manager, CQPackageHandler** handler);

class ResourceTest : public ::testing::Test {
protected:
    explicit ResourceTest(std::vector<std::string> settings = {}) : store_(std::move(settings)) {}
    void SetUp() override;
    void TearDown() override;

    // Update until the record is loaded or idle again; at most `frames` updates.
    void Pump(int frames = 8);
    PackageRecord* Request(const char* name, int priority = 4);

    test_support::PackageTestHeap packageHeap_;  // first made, last gone
    test_support::ScopedSettingsStore store_;
    RecordingServices services_;
    CQModeStack* modeStack_ = nullptr;
    PackageEventMode* eventMode_ = nullptr;
    FakeLoader* loader_ = nullptr;
    ResourceManager* manager_ = nullptr;
    CQPackageHandler* handler_ = nullptr;
    int64_t baselineBlocks_ = 0;
};

} // namespace resource_tests
