#include "support/sound_layer_recorder.h"

#include "maths/transform.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

namespace test_support {

RecordingSoundLayer::RecordingSoundLayer() : previous_(SetMediaPort(this)) {}

RecordingSoundLayer::~RecordingSoundLayer()
{
    SetMediaPort(previous_);
}

int RecordingSoundLayer::CountCalls(const std::string& text) const
{
    return int(std::count(calls.begin(), calls.end(), text));
}

Vector3 RecordingSoundLayer::ListenerPosition()
{
    ++listenerReads;
    // Another thread cannot enter the lock while this one holds it.
    bkLock* lock = AudioLock();
    int entered = 0;
    std::thread probe([lock, &entered] {
        entered = lock->TryLock();
        if (entered)
            lock->Unlock();
    });
    probe.join();
    if (!entered)
        ++listenerReadsLocked;
    return listener;
}

namespace {

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

} // namespace

void RecordingSoundLayer::EnableGlobalReverb(const ReverbSettings& settings)
{
    calls.push_back("Reverb " + std::to_string(settings.preset) + " " + std::to_string(settings.level) + " " +
                    std::to_string(settings.second) + " " + std::to_string(settings.third));
}

void RecordingSoundLayer::PushVideoStreamGroup(const char* name, int32_t fade, int32_t level)
{
    calls.push_back(std::string("PushVideoStreamGroup ") + name + " " + std::to_string(fade) + " " +
                    std::to_string(level));
    ++videoGroups[HashNameExact(name)];
}

void RecordingSoundLayer::PopVideoStreamGroup(uint32_t exactNameHash, int32_t fade)
{
    calls.push_back("PopVideoStreamGroup " + Hex(exactNameHash) + " " + std::to_string(fade));
    auto found = videoGroups.find(exactNameHash);
    if (found != videoGroups.end() && --found->second == 0)
        videoGroups.erase(found);
}

void RecordingSoundLayer::PauseVideoByName(const char* name)
{
    calls.push_back(std::string("PauseVideo ") + name);
    ++videoPauses[name];
}

void RecordingSoundLayer::ResumeVideoByName(const char* name)
{
    calls.push_back(std::string("ResumeVideo ") + name);
    auto found = videoPauses.find(name);
    if (found != videoPauses.end() && --found->second == 0)
        videoPauses.erase(found);
}

int32_t RecordingSoundLayer::OpenVideo(uint32_t nameHash, const char* file, uint32_t options)
{
    calls.push_back("OpenVideo " + Hex(nameHash) + " " + file + " " + Hex(options));
    openVideos[nameHash] = std::make_unique<uint32_t>(nameHash);
    return int32_t(openVideos.size());
}

void* RecordingSoundLayer::FindVideo(uint32_t nameHash)
{
    auto found = openVideos.find(nameHash);
    return found != openVideos.end() ? found->second.get() : nullptr;
}

void RecordingSoundLayer::CloseVideo(void* video)
{
    const uint32_t nameHash = *static_cast<uint32_t*>(video);
    calls.push_back("CloseVideo " + Hex(nameHash));
    openVideos.erase(nameHash);
}

} // namespace test_support
