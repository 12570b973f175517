// The viewport manager's rectangles and constant: sizes from layout percentages rounded up to
// eight pixels and centred, records handed out from the pool while the mode flag is clear,
// and the constant while it is set.

#include "render_fixture.h"

#include "engine/render/viewport_manager.h"
#include "support/case_names.h"

#include <cstring>
#include <ostream>
#include <vector>

namespace {

using korvex::engine::render::PostProcessConstantBinding;
using korvex::engine::render::ViewportLayout;
using korvex::engine::render::ViewportManager;
using korvex::engine::render::kBindingTakesViewport;

struct SizeCase {
    const char* name;
    int width, height;
    uint8_t widthPercent, heightPercent;
    uint32_t x, y, w, h;  // worked by hand
};
void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.width << " x " << c.height << " at " << int(c.widthPercent) << "/"
        << int(c.heightPercent) << ")";
}

class ViewportRectangle : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ViewportRectangle, IsCentredAndRoundedUpToEightPixels)
{
    const SizeCase& c = GetParam();
    const ViewportLayout layouts[2] = {{1, 1}, {c.widthPercent, c.heightPercent}};
    ViewportManager manager;
    manager.layouts = layouts;
    manager.layoutCount = 2;
    manager.layoutIndex = 1;
    uint32_t record[8] = {};
    auto* r = reinterpret_cast<RenderCommand*>(record);
    ViewportManager::FillViewport(&manager, r, c.width, c.height);
    EXPECT_EQ(RecordOpcode(r), RenderCmd_Viewport);
    EXPECT_EQ(RecordU32(r, 4), c.x);
    EXPECT_EQ(RecordU32(r, 8), c.y);
    EXPECT_EQ(RecordU32(r, 12), c.w);
    EXPECT_EQ(RecordU32(r, 16), c.h);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ViewportRectangle,
                         ::testing::Values(SizeCase{"half of 1280 by 720", 1280, 720, 50, 50, 320, 180, 640, 360},
                                           SizeCase{"a third of 1000", 1000, 1000, 33, 33, 332, 332, 336, 336},
                                           SizeCase{"uneven sizes", 333, 200, 10, 25, 146, 72, 40, 56},
                                           SizeCase{"the whole target", 640, 480, 100, 100, 0, 0, 640, 480},
                                           SizeCase{"rounding stops at the target", 1001, 601, 100, 100, 0, 0, 1001,
                                                    601},
                                           SizeCase{"past 100 percent reads as 100", 800, 600, 150, 255, 0, 0, 800,
                                                    600},
                                           SizeCase{"zero percent", 640, 480, 0, 0, 320, 240, 0, 0}),
                         test_support::CaseNameFrom(&SizeCase::name));

TEST(ViewportRectangleLimits, WithTheModeFlagOrNoLayoutTheRecordIsLeftAlone)
{
    const ViewportLayout layouts[1] = {{50, 50}};
    ViewportManager manager;
    manager.layouts = layouts;
    manager.layoutCount = 1;
    uint32_t record[8] = {0xAAAAAAAA, 1, 2, 3, 4};
    const std::vector<uint32_t> before(record, record + 8);
    auto* r = reinterpret_cast<RenderCommand*>(record);
    manager.modeFlag = 1;
    ViewportManager::FillViewport(&manager, r, 1280, 720);
    EXPECT_EQ(std::vector<uint32_t>(record, record + 8), before) << "mode flag set";
    manager.modeFlag = 0;
    manager.layoutIndex = 1;
    ViewportManager::FillViewport(&manager, r, 1280, 720);
    EXPECT_EQ(std::vector<uint32_t>(record, record + 8), before) << "layout index past the table";
}

class ViewportPool : public render_test::RenderFixture {
protected:
    bool Holds(const void* p)
    {
        const RenderContext& c = Context();
        for (uint32_t at = 0; at + sizeof(void*) <= c.capacity; at += sizeof(void*)) {
            const void* word = nullptr;
            std::memcpy(&word, c.buffer + at, sizeof word);
            if (word == p)
                return true;
        }
        return false;
    }
};

TEST_F(ViewportPool, HandsOutEachRecordOnceAndNoneWhileTheModeFlagIsSet)
{
    const ViewportLayout layouts[1] = {{50, 50}};
    uint32_t storage[2][8] = {};
    RenderCommand* pool[2] = {reinterpret_cast<RenderCommand*>(storage[0]),
                              reinterpret_cast<RenderCommand*>(storage[1])};
    ViewportManager manager;
    manager.layouts = layouts;
    manager.layoutCount = 1;
    manager.pool = pool;
    manager.poolSize = 2;

    manager.modeFlag = 1;
    EXPECT_EQ(ViewportManager::AddNextViewport(&manager, &Context(), 1280, 720), 0);
    EXPECT_EQ(manager.next, 0);
    EXPECT_FALSE(Holds(pool[0]));

    manager.modeFlag = 0;
    EXPECT_EQ(ViewportManager::AddNextViewport(&manager, &Context(), 1280, 720), 1);
    EXPECT_EQ(ViewportManager::AddNextViewport(&manager, &Context(), 640, 480), 1);
    EXPECT_EQ(ViewportManager::AddNextViewport(&manager, &Context(), 640, 480), 0) << "the pool is spent";
    EXPECT_EQ(manager.next, 2);
    EXPECT_TRUE(Holds(pool[0]));
    EXPECT_TRUE(Holds(pool[1]));
    EXPECT_EQ(RecordU32(pool[0], 12), 640u);
    EXPECT_EQ(RecordU32(pool[1], 12), 320u) << "filled for its own target size";
}

TEST(ViewportConstant, IsTheCentredFractionOnlyWhileTheModeFlagIsSet)
{
    const ViewportLayout layouts[1] = {{80, 60}};
    ViewportManager manager;
    manager.layouts = layouts;
    manager.layoutCount = 1;
    const float other[4] = {9.0f, 9.0f, 9.0f, 9.0f};

    PostProcessConstantBinding binding{};
    binding.flags = kBindingTakesViewport;
    binding.values = other;
    binding.count = 3;
    ViewportManager::SetViewportConstant(&manager, &binding);
    EXPECT_EQ(binding.values, other) << "mode flag clear";
    EXPECT_EQ(binding.count, 3);

    manager.modeFlag = 1;
    PostProcessConstantBinding plain{};
    plain.values = other;
    ViewportManager::SetViewportConstant(&manager, &plain);
    EXPECT_EQ(plain.values, other) << "a stage that does not take the viewport";

    ViewportManager::SetViewportConstant(&manager, &binding);
    ASSERT_EQ(binding.values, manager.constant);
    EXPECT_EQ(binding.count, 1);
    const float expected[4] = {0.1f, 0.2f, 0.8f, 0.6f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(binding.values[i], expected[i], 1e-6f) << i;
}

} // namespace
