// Render buffers on Wine's Direct3D 9: the colour and depth buffers' targets, sets and depth
// ownership, depth shared over a set, the texture accessors following the set's current
// index; and the set's own block without a device.

#include "display/device/display.h"
#include "display/resources/render_target.h"
#include "engine/render/render_buffer.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

using test_support::RunWithDisplay;

constexpr int kDisplayWidth = 64;
constexpr int kDisplayHeight = 48;

void OpenDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kDisplayWidth, kDisplayHeight, 32, 24, kDisplayFlagWindowed), 1);
}

TEST(RenderBuffer, ColourBufferIsASetOfOneHoldingItsOwnTargetAndNoDepth)
{
    RunWithDisplay([](HWND) {
        OpenDisplay();
        std::unique_ptr<RenderBuffer> buffer(RenderBuffer::CreateColourBuffer(32, 16, nullptr));
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(buffer->target, nullptr);
        EXPECT_EQ(buffer->target->width, 32);
        EXPECT_EQ(buffer->target->height, 16);
        EXPECT_EQ(buffer->target->colourBits, 32);
        EXPECT_EQ(buffer->target->surfaceCount, 1);
        EXPECT_EQ(buffer->depth, nullptr);
        EXPECT_EQ(buffer->ownsDepth, 0u);
        ASSERT_NE(buffer->set, nullptr);
        EXPECT_EQ(buffer->set->count, 1);
        EXPECT_EQ(buffer->set->current, 0);
        // The array is the block's own, right after the header.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(buffer->set->targets),
                  reinterpret_cast<uint8_t*>(buffer->set) + RecordLayout::TargetSetSize(kPointerWidth));
        EXPECT_EQ(buffer->set->targets[0], buffer->target);
        EXPECT_NE(RenderBuffer::GetColourTexture(buffer.get(), 0), nullptr);
        EXPECT_EQ(RenderBuffer::GetColourTexture(buffer.get(), 0), buffer->target->textures[0]);
        EXPECT_EQ(RenderBuffer::GetColourTexture(buffer.get(), 1), nullptr) << "one surface only";
    });
}

TEST(RenderBuffer, DepthBufferOwnsItsDepthAndReleasesItOnce)
{
    RunWithDisplay([](HWND) {
        OpenDisplay();
        auto* buffer = RenderBuffer::CreateDepthBuffer(32, 32, nullptr);
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(buffer->target, nullptr);
        ASSERT_NE(buffer->depth, nullptr);
        EXPECT_EQ(buffer->ownsDepth, 1u);
        EXPECT_EQ(buffer->target->depth, buffer->depth) << "attached to its own target";
        EXPECT_EQ(buffer->depth->depthBits, 24);
        EXPECT_EQ(buffer->depth->stencilBits, 8u);
        ASSERT_NE(buffer->set, nullptr);
        EXPECT_EQ(buffer->set->targets[0], buffer->target);
        EXPECT_EQ(RenderBuffer::GetDepthTexture(buffer), buffer->depth->texture);

        // A second holder keeps the depth buffer alive past the buffer: the buffer's target and
        // the buffer itself each give back exactly one reference.
        bdRenderTarget* other = bdCreateRenderTarget(32, 32, 32, 0, 0, 1, nullptr);
        ASSERT_NE(other, nullptr);
        bdDepthBuffer* depth = buffer->depth;
        ASSERT_EQ(bdSetRenderTargetDepthBuffer(other, depth), 1);
        EXPECT_EQ(depth->references, 3u) << "the buffer, its target and the other target";
        delete buffer;
        EXPECT_EQ(other->depth, depth);
        EXPECT_EQ(depth->references, 1u);
        bdDeleteRenderTarget(other);
    });
}

TEST(RenderBuffer, AttachDepthToGivesEveryTargetOfTheSetTheDepthBuffer)
{
    RunWithDisplay([](HWND) {
        OpenDisplay();
        std::unique_ptr<RenderBuffer> depthBuffer(RenderBuffer::CreateDepthBuffer(32, 32, nullptr));
        ASSERT_NE(depthBuffer, nullptr);
        ASSERT_NE(depthBuffer->depth, nullptr);
        // Three shadow targets in one set, none of which has depth of its own.
        RenderBuffer shadows;
        ASSERT_NE(shadows.CreateTargetSet(nullptr, 3, 0), nullptr);
        bdRenderTarget* targets[3];
        for (int i = 0; i < 3; ++i) {
            targets[i] = bdCreateRenderTarget(32, 32, 32, 0, 0, 1, nullptr);
            ASSERT_NE(targets[i], nullptr);
            shadows.set->targets[i] = targets[i];
        }
        const uint32_t before = depthBuffer->depth->references;
        RenderBuffer::AttachDepthTo(depthBuffer.get(), shadows.set);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(targets[i]->depth, depthBuffer->depth) << "target " << i;
        EXPECT_EQ(depthBuffer->depth->references, before + 3);
        for (bdRenderTarget* t : targets)
            bdDeleteRenderTarget(t);
        EXPECT_EQ(depthBuffer->depth->references, before);
    });
}

TEST(RenderBuffer, ColourTextureFollowsTheSetsCurrentIndex)
{
    RunWithDisplay([](HWND) {
        OpenDisplay();
        RenderBuffer buffer;
        ASSERT_NE(buffer.CreateTarget(16, 16, 32, 0, kColourBufferFlags, 1, nullptr), nullptr);
        ASSERT_NE(buffer.CreateTargetSet(nullptr, 2, 0), nullptr);
        bdRenderTarget* second = bdCreateRenderTarget(16, 16, 32, 0, kColourBufferFlags, 1, nullptr);
        ASSERT_NE(second, nullptr);
        buffer.set->targets[1] = second;
        ASSERT_NE(second->textures[0], buffer.target->textures[0]);
        buffer.set->current = 1;
        EXPECT_EQ(RenderBuffer::GetColourTexture(&buffer, 0), second->textures[0]);
        buffer.set->current = 0;
        EXPECT_EQ(RenderBuffer::GetColourTexture(&buffer, 0), buffer.target->textures[0]);
        EXPECT_EQ(RenderBuffer::GetDepthTexture(&buffer), nullptr) << "no depth on the target";
        bdDeleteRenderTarget(second);
    });
}

struct TargetSetCase {
    const char* name;
    int count;
    int slot;
    bool made;
    bool message;
};
void PrintTo(const TargetSetCase& c, std::ostream* os)
{
    *os << c.name << " (count " << c.count << ", slot " << c.slot << ")";
}

class TargetSetBlock : public ::testing::TestWithParam<TargetSetCase> {};

TEST_P(TargetSetBlock, HoldsTheTargetAtItsSlotOrIsRefused)
{
    test_support::EnsureMemorySystem();
    const TargetSetCase& c = GetParam();
    test_support::MessageCapture messages;
    RenderBuffer buffer;
    // A stand-in target: the set only stores its address.
    bdRenderTarget fake{};
    buffer.target = &fake;
    RenderTargetSet* set = buffer.CreateTargetSet(nullptr, c.count, c.slot);
    EXPECT_EQ(set, buffer.set);
    EXPECT_EQ(messages.CountStartingWith("RenderBuffer::CreateTargetSet:"), c.message ? 1 : 0);
    if (c.made) {
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->count, c.count);
        EXPECT_EQ(set->current, 0);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(set->targets[i], i == c.slot ? &fake : nullptr) << "slot " << i;
    } else {
        EXPECT_EQ(set, nullptr);
    }
    buffer.target = nullptr;  // not the display's: nothing to delete
}

INSTANTIATE_TEST_SUITE_P(TargetSlots, TargetSetBlock,
                         ::testing::Values(TargetSetCase{"one target", 1, 0, true, false},
                                           TargetSetCase{"last of three", 3, 2, true, false},
                                           TargetSetCase{"count zero is no set", 0, 0, false, false},
                                           TargetSetCase{"slot equal to the count", 2, 2, false, true},
                                           TargetSetCase{"slot far past the set", 1, 40, false, true},
                                           TargetSetCase{"negative slot", 2, -1, false, true}),
                         test_support::CaseNameFrom(&TargetSetCase::name));

TEST(TargetSetLayout, BlockIsEightBytesAndFourATargetAtWidthFour)
{
    for (uint32_t count : {1u, 2u, 3u, 8u}) {
        EXPECT_EQ(TargetSetLayout::BlockSize(4, count), 8 + 4 * count) << count;
        // The 64-bit block: a pointer-aligned header of 16 bytes, 8 bytes a target.
        EXPECT_EQ(TargetSetLayout::BlockSize(8, count), 16 + 8 * count) << count;
    }
}

} // namespace
