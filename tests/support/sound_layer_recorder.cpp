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

RecordedSoundHandle::~RecordedSoundHandle()
{
    if (layer_ == nullptr)
        return;
    Log("handle:Destroyed");
    auto& list = layer_->handles;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void RecordedSoundHandle::Log(const std::string& text)
{
    if (layer_ != nullptr)
        layer_->calls.push_back(text);
}

void RecordedSoundHandle::Play()
{
    std::ostringstream text;
    text << "handle:Play fadeIn=" << fadeInMs;
    Log(text.str());
    SoundHandle::Play();
}

void RecordedSoundHandle::Stop()
{
    Log("handle:Stop");
    SoundHandle::Stop();
}

void RecordedSoundHandle::SetPosition(const Vector3& point)
{
    std::ostringstream text;
    text << "handle:SetPosition(" << point.x << "," << point.y << "," << point.z << ")";
    Log(text.str());
    SoundHandle::SetPosition(point);
}

void RecordedSoundHandle::AttachToTransform(Transform* followed)
{
    Log(followed != nullptr ? "handle:AttachToTransform" : "handle:Detach");
    SoundHandle::AttachToTransform(followed);
}

RecordingSoundLayer::RecordingSoundLayer() : previous_(SetMediaPort(this)) {}

RecordingSoundLayer::~RecordingSoundLayer()
{
    SetMediaPort(previous_);
    for (RecordedSoundHandle* handle : handles)
        handle->Forget();
}

int RecordingSoundLayer::CountCalls(const std::string& text) const
{
    return int(std::count(calls.begin(), calls.end(), text));
}

AudioStreamEntry* RecordingSoundLayer::AddPositionalStream(const Vector3* position, uint32_t streamHash,
                                                           uint32_t groupHash, int32_t param, float distanceA,
                                                           float distanceB)
{
    calls.push_back("AddPositionalStream");
    if (refuseStreams > 0) {
        --refuseStreams;
        return nullptr;
    }
    auto entry = std::make_unique<AudioStreamEntry>();
    entry->position = position;
    entry->streamHash = streamHash;
    entry->groupHash = groupHash;
    entry->param = param;
    entry->distanceA = distanceA;
    entry->distanceB = distanceB;
    entry->flags = entryStartFlags;
    entries.push_back(std::move(entry));
    return entries.back().get();
}

void RecordingSoundLayer::ReleaseStreamEntry(AudioStreamEntry* entry)
{
    calls.push_back("ReleaseStreamEntry");
    auto it = std::find_if(entries.begin(), entries.end(),
                           [entry](const std::unique_ptr<AudioStreamEntry>& held) { return held.get() == entry; });
    if (it != entries.end()) {
        entries.erase(it);
        ++releasedEntries;
    }
}

SoundHandle* RecordingSoundLayer::CreateSoundHandle(CQRefCounted*, uint32_t soundHash, Transform*, int32_t,
                                                    const AllocParams& params)
{
    calls.push_back("CreateSoundHandle");
    auto* handle = new RecordedSoundHandle(this, soundHash);
    handles.push_back(handle);
    handleCategories.push_back(params.category != nullptr ? params.category : "");
    return handle;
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

void RecordingSoundLayer::PlaySample(CQRefCounted*, uint32_t sound, int32_t volume, uint32_t options)
{
    calls.push_back("PlaySample " + Hex(sound) + " " + std::to_string(volume) + " " + Hex(options));
}

void RecordingSoundLayer::PlaySample3D(CQRefCounted*, uint32_t sound, int32_t volume, Transform* follow,
                                       float nearDistance, float farDistance, uint32_t options)
{
    std::ostringstream text;
    text << "PlaySample3D " << Hex(sound) << " " << volume << " ";
    if (follow != nullptr)
        text << follow->position.x << "," << follow->position.y << "," << follow->position.z;
    else
        text << "none";
    text << " " << nearDistance << " " << farDistance << " " << Hex(options);
    calls.push_back(text.str());
}

void RecordingSoundLayer::EnableGlobalReverb(const ReverbSettings& settings)
{
    calls.push_back("Reverb " + std::to_string(settings.preset) + " " + std::to_string(settings.level) + " " +
                    std::to_string(settings.second) + " " + std::to_string(settings.third));
}

void RecordingSoundLayer::PushStreamGroup(const char* name, int32_t fade, int32_t level, int32_t option)
{
    calls.push_back(std::string("PushStreamGroup ") + name + " " + std::to_string(fade) + " " +
                    std::to_string(level) + " " + std::to_string(option));
    ++streamGroups[HashName(name)];
}

void RecordingSoundLayer::PopStreamGroup(uint32_t nameHash, int32_t fade)
{
    calls.push_back("PopStreamGroup " + Hex(nameHash) + " " + std::to_string(fade));
    auto found = streamGroups.find(nameHash);
    if (found != streamGroups.end() && --found->second == 0)
        streamGroups.erase(found);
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
