#include "support/alteration_target_recorder.h"

namespace test_support {

namespace {

template <class Channels>
Channels* Find(const std::map<CQBehaviour*, std::unique_ptr<Channels>>& table, CQBehaviour* behaviour)
{
    const auto found = table.find(behaviour);
    return found != table.end() ? found->second.get() : nullptr;
}

} // namespace

RecordingAlterationTargets::RecordingAlterationTargets() : previous_(SetAlterationTargetPort(this)) {}

RecordingAlterationTargets::~RecordingAlterationTargets()
{
    for (auto& [behaviour, channels] : lights_)
        StopLightChannels(channels.get());
    SetAlterationTargetPort(previous_);
}

LightChannels* RecordingAlterationTargets::AddLight(CQBehaviour* light)
{
    auto& channels = lights_[light];
    channels = std::make_unique<LightChannels>();
    InitLightChannels(channels.get());
    return channels.get();
}

LightChannels* RecordingAlterationTargets::LightChannelsOf(CQBehaviour* light)
{
    asked.push_back(Question{"light", light});
    return Find(lights_, light);
}

} // namespace test_support
