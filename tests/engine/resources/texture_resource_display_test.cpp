// Texture handles on Wine's Direct3D 9: with no texture port installed they find the display's
// package textures by name hash (or the language variant of the hash), read their size and
// levels, and select their frames.

#include "display/device/display.h"
#include "display/resources/texture.h"
#include "display/startup/resource_handlers.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/texture_seam.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_session.h"
#include "support/package_writer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using test_support::Bytes;
using test_support::RunWithDisplay;

using test_support::DisplayResourceHandlers;

// A registered package texture of 8 x 4 with two levels and `frames` frames.
bdTexture* RegisterTexture(uint32_t hash, uint8_t frames)
{
    test_support::StoredTexture stored;
    stored.width = 8;
    stored.height = 4;
    stored.levels = 2;
    stored.frames = frames;
    stored.durations.assign(frames, 10);
    stored.pixels.assign(size_t(frames) * (8 * 4 + 4 * 2) * 4, 0x80);
    Bytes bytes = test_support::TextureRecord(stored);
    bkResource* made = bdFixupTextureResource(nullptr, "", hash, nullptr, bytes.data(), uint32_t(bytes.size()));
    if (made == nullptr)
        return nullptr;
    made->nameHash = hash;
    bkRegisterResource(made, nullptr, kResourceTEXR);
    return reinterpret_cast<bdTexture*>(made);
}

TEST(TextureHandlesOnTheDisplay, BindTheDisplaysTexturesByHashOrLanguageVariant)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(32, 32, 32, 24, kDisplayFlagWindowed), 1);
        // No port installed: the engine's own texture calls reach the display.
        ASSERT_NE(bdGetWhiteTexture(), nullptr);
        EXPECT_EQ(GetTexturePort().WhiteTexture(), bdGetWhiteTexture());
        constexpr uint32_t kPlain = 0x7E570001;
        constexpr uint32_t kLocalised = 0x7E570002;
        bdTexture* plain = RegisterTexture(kPlain, 3);
        bdTexture* localised = RegisterTexture(bkHashNameInLanguage(kLocalised), 1);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(localised, nullptr);

        CQTextureResource handle(-1, kPlain);
        ASSERT_EQ(handle.Fixup(nullptr), 1);
        EXPECT_EQ(handle.GetTexture(), plain);
        EXPECT_EQ(handle.width, 8);
        EXPECT_EQ(handle.height, 4);
        EXPECT_EQ(handle.mipLevels, 2u);
        EXPECT_EQ(handle.format, 1u);
        handle.flags |= kResBound;
        EXPECT_EQ(handle.SetFrame(-1, 0), 2) << "the last of three frames";
        EXPECT_EQ(plain->currentFrame, 2);

        CQTextureResource variant(-1, kLocalised);
        ASSERT_EQ(variant.Fixup(nullptr), 1);
        EXPECT_EQ(variant.GetTexture(), localised) << "found through the current language's variant";

        CQTextureResource missing(-1, 0x7E570003);
        EXPECT_EQ(missing.Fixup(nullptr), 0);

        // The display's texture is its kernel record: its use count keeps the handle bound.
        EXPECT_EQ(handle.KernelRecord(), &plain->header);
        EXPECT_EQ(variant.KernelRecord(), &localised->header);
        EXPECT_EQ(missing.KernelRecord(), nullptr);

        for (bdTexture* t : {plain, localised})
            bkReleaseResource(&t->header);
    });
}

// A bound texture handle and a package going: the handle keeps its texture while the kernel
// record that is the texture is still used by a loaded package (another package's release
// leaves it alone), and lets it go once nothing uses the record (its own package's release).
// A texture-set handle is held by its first frame's record.
struct HeldTextureCase {
    const char* name;
    uint8_t frames;
    uint32_t useCount;  // the record's uses when a package goes
    bool staysBound;
};

void PrintTo(const HeldTextureCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeldTextureHandles : public ::testing::TestWithParam<HeldTextureCase> {};

TEST_P(HeldTextureHandles, APackageGoingUnbindsTheHandleOnlyWhenNothingUsesItsTexture)
{
    const HeldTextureCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(32, 32, 32, 24, kDisplayFlagWindowed), 1);
        constexpr uint32_t kHeld = 0x7E570011;
        constexpr uint32_t kSecondFrame = 0x7E570012;
        bdTexture* held = RegisterTexture(kHeld, 1);
        bdTexture* second = RegisterTexture(kSecondFrame, 1);
        ASSERT_NE(held, nullptr);
        ASSERT_NE(second, nullptr);
        {
            CQTextureResource handle(-1, kHeld);
            if (c.frames > 1) {
                const uint32_t hashes[] = {kHeld, kSecondFrame};
                ASSERT_EQ(handle.SetFrames(2, hashes), 1);
            }
            ASSERT_EQ(handle.Fixup(nullptr), 1);
            handle.flags |= kResBound;
            EXPECT_EQ(handle.KernelRecord(), static_cast<const void*>(held));
            held->header.useCount = c.useCount;
            second->header.useCount = 0;
            EXPECT_EQ(handle.ReleaseFromPackage(nullptr, 0), c.staysBound ? 0 : 1);
            EXPECT_EQ(handle.IsBound(), c.staysBound);
            EXPECT_EQ(handle.GetTexture(), c.staysBound ? held : nullptr);
            EXPECT_EQ(handle.KernelRecord(), c.staysBound ? static_cast<const void*>(held) : nullptr);
            // Forced, the handle goes whatever uses its texture.
            if (c.staysBound) {
                EXPECT_EQ(handle.ReleaseFromPackage(nullptr, 1), 1);
                EXPECT_FALSE(handle.IsBound());
            }
        }
        held->header.useCount = 0;
        for (bdTexture* t : {held, second})
            bkReleaseResource(&t->header);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldTextureHandles,
                         ::testing::Values(HeldTextureCase{"UsedByALoadedPackage", 1, 1, true},
                                           HeldTextureCase{"UsedByNothing", 1, 0, false},
                                           HeldTextureCase{"ASetUsedByALoadedPackage", 2, 1, true},
                                           HeldTextureCase{"ASetUsedByNothing", 2, 0, false}),
                         [](const ::testing::TestParamInfo<HeldTextureCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// <windows.h> maps these names to their ANSI functions; sources compiled after this one in
// the same unit call the engine's members of the same names.
#undef FindResource
#undef RegisterClass
