#include "support/sound_layer_recorder.h"

#include "platform/kernel/base/lock.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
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

} // namespace test_support
