// The library's display objects on Wine's Direct3D 9: with the hooks installed the device's
// creation leaves the 36-byte actor declaration (read back from the device object), both
// variants of every built-in vertex format and the built-in shader pairs with kind 0 as the
// default; closing the display releases them all.

#include "engine/animation/actor_display_objects.h"

#include "display/device/display.h"
#include "display/device/display_object_hooks.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/vertex/vertex_format.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <d3d9.h>

namespace {

using test_support::RunWithDisplay;

// The format numbers that have a built-in description.
constexpr int kDescribedFormats[] = {0, 1, 2, 3, 5, 7, 9, 10, 11, 12, 13, 14, 30, 31, 32, 33, 34, 40, 43, 44, 45, 51};

struct HookScope {
    HookScope() { bdGetDisplayObjectHooks(&create, &release); }
    ~HookScope()
    {
        bRemoveDisplayObjectHooks();
        bdSetDisplayObjectHooks(create, release);
    }
    bdCreateObjectsHook create = nullptr;
    bdReleaseObjectsHook release = nullptr;
};

TEST(ActorDisplayObjects, TheDevicesCreationMakesTheDeclarationFormatsAndShaders)
{
    HookScope scope;
    bInstallDisplayObjectHooks();
    EXPECT_EQ(bActorVertexFormat(), nullptr) << "no device yet";
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed), 1);
        bdVertexFormat* format = bActorVertexFormat();
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(bdGetVertexFormatSize(format), 36);
        ASSERT_NE(format->declaration, nullptr);
        D3DVERTEXELEMENT9 elements[8]{};
        UINT count = 8;
        ASSERT_EQ(format->declaration->GetDeclaration(elements, &count), D3D_OK);
        ASSERT_EQ(count, 5u) << "four elements and the end marker";
        struct Expected {
            WORD offset;
            BYTE type;
            BYTE usage;
        };
        const Expected expected[4] = {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION},
                                      {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL},
                                      {24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR},
                                      {28, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(elements[i].Stream, 0) << i;
            EXPECT_EQ(elements[i].Offset, expected[i].offset) << i;
            EXPECT_EQ(elements[i].Type, expected[i].type) << i;
            EXPECT_EQ(elements[i].Usage, expected[i].usage) << i;
            EXPECT_EQ(elements[i].UsageIndex, 0) << i;
        }

        for (int n : kDescribedFormats) {
            EXPECT_NE(bdGetVertexFormatForKind(n), nullptr) << n;
            EXPECT_NE(bdGetInstancedVertexFormatForKind(n), nullptr) << n;
        }
        EXPECT_EQ(bdGetVertexFormatForKind(4), nullptr) << "format 4 has no description";
        EXPECT_NE(bdGetBuiltInVertexShader(kShaderKindDefault), nullptr);
        EXPECT_EQ(bdGetDefaultVertexShader(), bdGetBuiltInVertexShader(kShaderKindDefault));
        EXPECT_EQ(bdGetDefaultPixelShader(), bdGetBuiltInPixelShader(kShaderKindDefault));

        // Made current only when it is not already.
        ASSERT_EQ(bSetActorVertexDeclaration(), 1);
        EXPECT_EQ(bdGetCurrentVertexFormat(), format);

        bdCloseDisplay(1);
        EXPECT_EQ(bActorVertexFormat(), nullptr);
        EXPECT_EQ(bdGetBuiltInVertexShader(kShaderKindDefault), nullptr);
        EXPECT_EQ(bdGetVertexFormatForKind(0), nullptr);
        EXPECT_EQ(bdGetCurrentVertexFormat(), nullptr);
        EXPECT_EQ(bSetActorVertexDeclaration(), 0);
    });
}

TEST(ActorDisplayObjects, InstallingOnAnOpenDeviceMakesTheDeclarationAtOnceAndRemovalReleasesIt)
{
    HookScope scope;
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed), 1);
        ASSERT_EQ(bActorVertexFormat(), nullptr);
        bInstallDisplayObjectHooks();
        EXPECT_NE(bActorVertexFormat(), nullptr);
        bRemoveDisplayObjectHooks();
        EXPECT_EQ(bActorVertexFormat(), nullptr);
        bdCreateObjectsHook create = nullptr;
        bdReleaseObjectsHook release = nullptr;
        bdGetDisplayObjectHooks(&create, &release);
        EXPECT_EQ(create, nullptr);
        EXPECT_EQ(release, nullptr);
        bdCloseDisplay(1);
    });
}

} // namespace
