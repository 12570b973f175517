#pragma once
// A render view with one context over a buffer of the asked size, on no device: the device
// calls are recorded through the display's seam. Stand-in render targets carry made-up surface
// addresses that only the recorder sees.

#include "display/resources/render_target.h"
#include "engine/render/render_view.h"
#include "support/memory_system.h"
#include "support/state_cache_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace render_test {

inline IDirect3DSurface9* FakeSurface(uintptr_t n)
{
    return reinterpret_cast<IDirect3DSurface9*>(0x10000 + 0x100 * n);
}

// A target with its surfaces, depth buffer and a set that cycles through it.
struct FakeTarget {
    bdRenderTarget target{};
    bdDepthBuffer depth{};
    FakeTarget(uint16_t width, uint16_t height, int surfaces, bool withDepth, bool stencil, uint32_t flags,
               uintptr_t tag)
    {
        target.width = width;
        target.height = height;
        target.flags = flags;
        target.surfaceCount = uint8_t(surfaces);
        for (int i = 0; i < surfaces; ++i) {
            target.colour[i][0] = FakeSurface(tag * 10 + uintptr_t(i));
            target.multisampled[i][0] = FakeSurface(tag * 10 + 5 + uintptr_t(i));
        }
        if (withDepth) {
            depth.surface = FakeSurface(tag * 10 + 9);
            depth.stencilBits = stencil ? 8 : 0;
            target.depth = &depth;
        }
    }
};

struct TargetSetOf {
    bdRenderTarget* targets[4];
    RenderTargetSet set{};
    explicit TargetSetOf(std::vector<bdRenderTarget*> list)
    {
        for (size_t i = 0; i < list.size(); ++i)
            targets[i] = list[i];
        set.count = uint8_t(list.size());
        set.targets = targets;
    }
};

class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        // Every device call of a test is recorded; none reaches a device unless one is open.
        recorder_ = std::make_unique<test_support::DeviceCallRecorder>();
        view = std::make_unique<RenderView>();
        ASSERT_EQ(view->SetContextCount(1, nullptr), 1);
        Begin(4096, 1024);
    }
    void TearDown() override
    {
        view.reset();
        recorder_.reset();
    }
    // The calls recorded from now on.
    test_support::DeviceCallRecorder& Calls()
    {
        recorder_->Clear();
        return *recorder_;
    }

    RenderContext& Context(int i = 0) { return view->contexts[i]; }
    void Begin(uint32_t capacity, uint32_t frameSize, int context = 0)
    {
        Context(context).requestedCapacity = capacity;
        Context(context).requestedFrameSize = frameSize;
        Context(context).Reset();
    }
    // A record of the given bytes that lives as long as the test.
    RenderCommand* Keep(std::vector<uint8_t> bytes)
    {
        bytes.resize((bytes.size() + 15) / 16 * 16);
        kept_.push_back(std::make_unique<std::vector<uint64_t>>(bytes.size() / 8 + 2));
        std::memcpy(kept_.back()->data(), bytes.data(), bytes.size());
        return reinterpret_cast<RenderCommand*>(kept_.back()->data());
    }
    template <typename Writer>
    RenderCommand* Make(Writer write)
    {
        const uint32_t size = write(nullptr, 0);
        RenderCommand* r = Keep(std::vector<uint8_t>(size, 0));
        write(r, size);
        return r;
    }
    const RenderGroupHeader& Group(uint32_t opened)  // by opening order
    {
        const RenderContext& c = Context();
        return reinterpret_cast<const RenderGroupHeader*>(c.buffer + c.capacity)[-1 - int(opened)];
    }

    std::unique_ptr<RenderView> view;

private:
    std::unique_ptr<test_support::DeviceCallRecorder> recorder_;
    std::vector<std::unique_ptr<std::vector<uint64_t>>> kept_;
};

} // namespace render_test
