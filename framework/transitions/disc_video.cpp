#include "framework/transitions/disc_video.h"

#include "media/video/video.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr int kDiscVideoVolume = 255;
constexpr int kDefaultSoundTrack = 0;

} // namespace

int PlayDiscVideo(const char* name, int flag, bdVideoCallback callback)
{
    if (name == nullptr)
        return 0;
    char path[kDiscVideoPathSize];
    // A cut path would name another file.
    if (bkSnprintf(path, kDiscVideoPathSize, kDiscVideoPathFormat, name) < 0) {
        bkMessage("PlayDiscVideo: the path of \"%.64s...\" is too long\n", name);
        return 0;
    }
    const uint32_t flags = flag == 0 ? kDiscVideoFlagCleared : 0;
    const int result =
        bdVideoPlayByExtension(path, flags, callback, 0, kDiscVideoVolume, kDefaultSoundTrack, nullptr);
    return result == kVideoPlayDeclined || result == kVideoPlayFailed ? 0 : 1;
}
