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
    for (auto& [behaviour, channels] : overlays_)
        StopOverlayChannels(channels.get());
    for (auto& [behaviour, channels] : sets_)
        StopOverlayChannels(channels.get());
    for (auto& [behaviour, channels] : lights_)
        StopLightChannels(channels.get());
    SetAlterationTargetPort(previous_);
}

OverlayChannels* RecordingAlterationTargets::AddOverlay(CQBehaviour* overlay)
{
    auto& channels = overlays_[overlay];
    channels = std::make_unique<OverlayChannels>();
    InitOverlayChannels(channels.get());
    return channels.get();
}

OverlayChannels* RecordingAlterationTargets::AddOverlaySet(CQBehaviour* overlaySet)
{
    auto& channels = sets_[overlaySet];
    channels = std::make_unique<OverlayChannels>();
    InitOverlayChannels(channels.get());
    return channels.get();
}

LightChannels* RecordingAlterationTargets::AddLight(CQBehaviour* light)
{
    auto& channels = lights_[light];
    channels = std::make_unique<LightChannels>();
    InitLightChannels(channels.get());
    return channels.get();
}

OverlayChannels* RecordingAlterationTargets::OverlayChannelsOf(CQBehaviour* overlay)
{
    asked.push_back(Question{"overlay", overlay});
    return Find(overlays_, overlay);
}

OverlayChannels* RecordingAlterationTargets::OverlaySetChannelsOf(CQBehaviour* overlaySet)
{
    asked.push_back(Question{"overlay set", overlaySet});
    return Find(sets_, overlaySet);
}

LightChannels* RecordingAlterationTargets::LightChannelsOf(CQBehaviour* light)
{
    asked.push_back(Question{"light", light});
    return Find(lights_, light);
}

} // namespace test_support
