#pragma once
// The BootLoad world with boot screens, as our tools would make it: an Idents state over two
// identification sectors ("IdentVideo": identifier 11, the video "studio.ogv" shown through
// the texture overlay "VideoOverlay"; "IdentStill": identifier 12, shown 0.5 s), a static
// screen (identifier 21, sector "Still", 0.5 s) and a warnings screen (sector "Warnings"
// with the texture overlay "Image") that starts building the mode stack. With a fade, the
// BootLoad settings name the overlay-set node "Fade" as the screens' fade.

#include "support/framework_worlds.h"

#include <string>

namespace test_support {

constexpr int32_t kBootVideoIdentifier = 11;
constexpr int32_t kBootStillIdentifier = 12;
constexpr int32_t kBootStaticIdentifier = 21;
constexpr char kBootVideoFile[] = "studio.ogv";

// The texture-overlay nodes carry their overlay data (640 by 480, no texture). Without
// overlays they are left out: the video plays unseen and the warnings screen never shows.
FrameworkWorldRecord BootLoadWorldWithScreens(bool withFade, bool withOverlays = true);

} // namespace test_support
