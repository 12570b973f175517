#pragma once
// Full-screen disc videos: a video of the "videos" folder under the data root, played by name
// with the video layer's blocking play, which returns when the video has ended or could not be
// played.

#include "media/video/video_instance.h"

// Folder and ending of a disc video's file; the name goes between them.
constexpr char kDiscVideoPathFormat[] = "videos\\%s.wmv";
constexpr int kDiscVideoPathSize = 512;
// The play's flag word when the caller's flag is 0.
constexpr uint32_t kDiscVideoFlagCleared = 1;

// 1 when the video played (to its end or until the callback stopped it), 0 when it could not
// be opened or failed, or when its path does not fit.
int PlayDiscVideo(const char* name, int flag, bdVideoCallback callback);
