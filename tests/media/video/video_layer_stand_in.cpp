#include "media/video/video_layer_stand_in.h"

#include "display/device/display.h"
#include "media/video/bink_player.h"
#include "media/video/video.h"

#include <cstring>

namespace {

bdVideoInstance g_slots[video_test::kStandInSlots];
int g_globalVolume = 255;
int g_viewEffectClears = 0;

int StandInInit()
{
    return 1;
}

void StandInShutdown() {}

void StandInUpdate()
{
    for (bdVideoInstance& slot : g_slots) {
        if (slot.state != kVideoStateFree && slot.playerKind == kVideoPlayerBink) {
            bdBinkUpdate(&slot);
        }
    }
}

} // namespace

bdVideoInstance* bdVideoOpen(const void* owner, const char* nameOrData, uint32_t flags, bdVideoCallback callback,
                             uintptr_t user, int volume, int soundTrack, uint32_t memorySize, AllocParams* params)
{
    for (bdVideoInstance& slot : g_slots) {
        if (slot.state != kVideoStateFree) {
            continue;
        }
        std::memset(&slot, 0, sizeof slot);
        if ((flags & kVideoFlagInMemory) != 0) {
            slot.memoryData = nameOrData;
        } else {
            std::strncpy(slot.fileName, nameOrData, kVideoNameChars - 1);
        }
        slot.owner = owner;
        slot.flags = flags;
        slot.callback = callback;
        slot.userValue = user;
        slot.volume = volume;
        slot.soundTrack = soundTrack;
        slot.memorySize = memorySize;
        slot.allocParams = params;
        slot.reopenBudget = kVideoReopenBudget;
        slot.state = kVideoStateOpenTheora;
        if (bBinkLoad() == 0) {
            slot.state = kVideoStateFree;
            return nullptr;
        }
        bdBinkOpen(&slot);
        return slot.state != kVideoStateFree ? &slot : nullptr;
    }
    return nullptr;
}

int bdVideoClose(bdVideoInstance* instance)
{
    if (!bdVideoIsBusy(instance)) {
        return 0;
    }
    if (instance->callback != nullptr) {
        instance->callback(kVideoEventClosing, 0, instance, instance->userValue);
    }
    bdBinkClose(instance);
    instance->player = nullptr;
    instance->state = kVideoStateFree;
    return 1;
}

int bdVideoGlobalVolume()
{
    return g_globalVolume;
}

void bdVideoSetGlobalVolume(int volume)
{
    g_globalVolume = volume;
}

void bdVideoClearPendingViewEffect()
{
    ++g_viewEffectClears;
}

namespace video_test {

bdVideoInstance* StandInSlot(int index)
{
    return &g_slots[index];
}

void InstallStandInLayer()
{
    static constexpr bdVideoLayer kLayer = {StandInInit, StandInShutdown, StandInUpdate};
    bdSetVideoLayer(&kLayer);
}

void ResetStandInLayer()
{
    for (bdVideoInstance& slot : g_slots) {
        if (slot.state != kVideoStateFree) {
            bdVideoClose(&slot);
        }
        std::memset(&slot, 0, sizeof slot);
    }
    g_globalVolume = 255;
    g_viewEffectClears = 0;
}

int StandInViewEffectClears()
{
    return g_viewEffectClears;
}

} // namespace video_test
