// The render-target handle on Wine's Direct3D 9: found by its name hash among the package
// targets, bound to that target or to an own copy of its description, unloaded and cloned.

#include "display/device/display.h"
#include "display/resources/render_target.h"
#include "display/startup/resource_handlers.h"
#include "engine/resources/render_target_resource.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_session.h"
#include "support/package_writer.h"

#include <gtest/gtest.h>

namespace {

using test_support::DisplayResourceHandlers;

using test_support::Bytes;
using test_support::RunWithDisplay;

constexpr uint32_t kTargetHash = 0x5EED0020;

// A package target of 16 x 8, 32-bit colour and 16-bit depth, registered under its hash.
bdRenderTarget* RegisterPackageTarget()
{
    test_support::StoredRenderTarget stored;
    stored.flags = kTargetOwnDepth;
    stored.width = 16;
    stored.height = 8;
    stored.depthBits = 16;
    Bytes bytes = test_support::RenderTargetRecord(stored);
    bkResource* made = bdFixupRenderTargetResource(nullptr, "", kTargetHash, nullptr, bytes.data(), uint32_t(bytes.size()));
    if (made == nullptr)
        return nullptr;
    made->nameHash = kTargetHash;
    bkRegisterResource(made, nullptr, kResourceRNDT);
    return reinterpret_cast<bdRenderTarget*>(made);
}

int TargetsInList()
{
    bdRenderTarget* head = bdGetBackBufferTarget();
    int count = 0;
    for (bdRenderTarget* t = head->next; t != head; t = t->next)
        ++count;
    return count;
}

TEST(RenderTargetHandles, AreNamedByTheTargetsHashAsType20)
{
    CQRenderTargetResource handle(-1, kTargetHash);
    EXPECT_EQ(handle.nameHash, kTargetHash);
    EXPECT_EQ(handle.type, kResourceTypeRenderTarget);
    EXPECT_NE(handle.flags & kResNamedByHash, 0u);
    EXPECT_EQ(handle.GetData(), nullptr);
}

TEST(RenderTargetHandles, BindToThePackageTargetOrToAnOwnCopy)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 32, 32, 24, kDisplayFlagWindowed), 1);
        bdRenderTarget* packaged = RegisterPackageTarget();
        ASSERT_NE(packaged, nullptr);

        CQRenderTargetResource shared(-1, kTargetHash);
        ASSERT_EQ(shared.Fixup(nullptr), 1);
        EXPECT_EQ(shared.GetData(), packaged);
        EXPECT_EQ(shared.width, 16);
        EXPECT_EQ(shared.height, 8);
        EXPECT_EQ(shared.format, 32);
        EXPECT_EQ(shared.option, 16);
        shared.Unload();
        EXPECT_EQ(shared.GetData(), nullptr);
        EXPECT_EQ(TargetsInList(), 1) << "the package's target stays";

        CQRenderTargetResource own(-1, kTargetHash);
        own.flags |= kResOwnCopy;
        ASSERT_EQ(own.Fixup(nullptr), 1);
        auto* copy = static_cast<bdRenderTarget*>(own.GetData());
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, packaged);
        EXPECT_EQ(copy->width, 16);
        EXPECT_EQ(copy->height, 8);
        EXPECT_EQ(copy->depthBits, 16);
        EXPECT_EQ(TargetsInList(), 2);
        own.Unload();
        EXPECT_EQ(own.GetData(), nullptr);
        EXPECT_EQ(TargetsInList(), 1) << "the own copy is deleted";

        CQRenderTargetResource missing(-1, kTargetHash + 1);
        EXPECT_EQ(missing.Fixup(nullptr), 0);
        EXPECT_EQ(missing.GetData(), nullptr);

        CQRenderTargetResource source(-1, kTargetHash);
        source.flags |= kResOwnCopy;
        CQResource* clone = source.Clone(nullptr);
        ASSERT_NE(dynamic_cast<CQRenderTargetResource*>(clone), nullptr);
        EXPECT_EQ(clone->nameHash, kTargetHash);
        EXPECT_NE(clone->flags & kResOwnCopy, 0u);
        EXPECT_EQ(clone->GetData(), nullptr);
        delete clone;

        packaged->header.useCount = 1;
        bkReleaseResource(&packaged->header);
        EXPECT_EQ(TargetsInList(), 0);
    });
}

} // namespace

// <windows.h> maps these names to their ANSI functions; sources compiled after this one in
// the same unit call the engine's members of the same names.
#undef FindResource
#undef RegisterClass
