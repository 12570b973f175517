// The shadow-map system on Wine's Direct3D 9: a light given a half-size slot in the upper
// right of a plain-depth (R32F) pool target clears exactly that quarter to the technique's
// clear value (1.0) when its stream plays, leaving 0.0 around it.

#include "display/device/display.h"
#include "display/resources/render_target.h"
#include "engine/render/shadow_map_system.h"
#include "maths/matrix.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kSlotTargetSide = 64;

// One light that takes the first free half of entry 0.
class HalfSlotProjector final : public ShadowProjector {
public:
    HalfSlotProjector()
    {
        record.liveBelow = 0.0f;
        record.liveLimit = 1.0f;
        record.view = kMatrixIdentity;
        record.projection = kMatrixIdentity;
        record.viewProjection = kMatrixIdentity;
        lights = &record;
        lightCount = 1;
    }
    void Allocate(ShadowMapTargetPool* pool, ShadowMapSystem*) override
    {
        poolEntry = 0;
        enabled = 1;
        ClaimShadowSlot(&pool->entries[0].occupancy, kShadowSlotHalf, &record.slot);
    }
    ShadowLightRecord record;
};

void NoCasters(void*, RenderRecordCollection*, const ReferencePlane&, uint32_t) {}

// Texel values of the R32F surface, row by row; empty when it does not lock.
std::vector<float> ReadFloats(bdRenderTarget* target)
{
    int width = 0, height = 0, pitch = 0, bits = 0, format = 0;
    const auto* bytes =
        static_cast<const uint8_t*>(bdLockRenderTargetSurface(target, &width, &height, &pitch, &bits, &format, 0, 0));
    std::vector<float> out;
    if (bytes == nullptr)
        return out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float v = 0.0f;
            std::memcpy(&v, bytes + y * pitch + x * 4, sizeof v);
            out.push_back(v);
        }
    bdUnlockRenderTargetSurface(target, 0, 0);
    return out;
}

TEST(ShadowMapSystemOnDevice, AHalfSlotInTheUpperRightIsClearedToOneAndNothingElse)
{
    test_support::EnsureMemorySystem();
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        const ShadowTechniqueShape plain = DescribeShadowMapTechnique(0, false, false);
        bdRenderTarget* target = bdCreateRenderTarget(kSlotTargetSide, kSlotTargetSide, plain.colourBits,
                                                      plain.depthBits, plain.targetOptions, 1, nullptr);
        ASSERT_NE(target, nullptr);
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        {
            ShadowMapPoolEntry entry;
            entry.targets[0] = target;
            entry.set = RenderTargetSet{1, 0, {0, 0}, entry.targets};
            ShadowMapTargetPool pool;
            pool.entries = &entry;
            pool.entryCount = 1;
            pool.width = kSlotTargetSide;

            // The whole target to 0.0 first.
            RenderView fill;
            ASSERT_EQ(fill.SetContextCount(1, nullptr), 1);
            fill.contexts[0].requestedCapacity = 1024;
            fill.contexts[0].requestedFrameSize = 1024;
            fill.contexts[0].Reset();
            fill.contexts[0].SetTargetsAndClear(&entry.set, 0x1F, 0, 1.0f, 0, nullptr);

            ShadowMapStreams streams(1, plain, 4096, 4096);
            ShadowMapSystem system(&pool, &streams, nullptr);
            system.casterQuery = NoCasters;
            system.SetViewCamera(ShadowViewCamera{});
            // Someone holds the upper-left quarter: the light's half is the next, code 4.
            entry.occupancy = 0xF;
            HalfSlotProjector projector;
            ShadowProjector* all[] = {&projector};
            system.RenderProjectors(all, 1, kRenderBucketShadowCasters);
            ASSERT_EQ(system.usedStreams, 1u);
            EXPECT_EQ(projector.record.slot.code, 4u);

            ASSERT_EQ(device->BeginScene(), D3D_OK);
            fill.Render();
            system.Play();
            device->EndScene();
            fill.contexts[0].SetTargetsAndClear(nullptr, 0, 0, 1.0f, 0, nullptr);

            const std::vector<float> texels = ReadFloats(target);
            ASSERT_EQ(texels.size(), size_t(kSlotTargetSide * kSlotTargetSide));
            for (int y = 0; y < kSlotTargetSide; y += 3)
                for (int x = 0; x < kSlotTargetSide; x += 3) {
                    const bool inside = x >= 32 && y < 32;
                    EXPECT_EQ(texels[size_t(y * kSlotTargetSide + x)], inside ? 1.0f : 0.0f) << x << ", " << y;
                }
            system.ReleaseSlots(all, 1);
            EXPECT_EQ(entry.occupancy, 0xFu);
        }
        bdDeleteRenderTarget(target);
    });
}

} // namespace
