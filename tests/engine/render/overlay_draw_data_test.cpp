// Overlay draw data: the container buffers and the shared slot record held from the first
// object to the last, and the dispatch of a draw request by render flag, draw kind and pass.

#include "render_fixture.h"

#include "engine/render/overlay_draw_data.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/sprite_batch.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

TEST(OverlayDrawDataShared, TheFirstObjectTakesTheSharedRecordAndTheLastGivesItBack)
{
    test_support::EnsureMemorySystem();
    ASSERT_EQ(OverlayDrawData::Count(), 0);
    ASSERT_EQ(OverlayDrawData::SharedRecord(), nullptr);
    const int base = ContainerBuffers::References();
    auto* first = new OverlayDrawData();
    ASSERT_NE(first->batchA, nullptr);
    ASSERT_NE(first->batchB, nullptr);
    EXPECT_NE(first->batchA, first->batchB);
    EXPECT_EQ(first->owner, nullptr);
    ASSERT_NE(OverlayDrawData::SharedRecord(), nullptr);
    EXPECT_EQ(*OverlayDrawData::SharedRecord(), 6u);
    // Each sprite batch holds the buffers too: two batches and the shared record.
    EXPECT_EQ(ContainerBuffers::References(), base + 3);
    const uint32_t* shared = OverlayDrawData::SharedRecord();
    auto* second = new OverlayDrawData();
    EXPECT_EQ(OverlayDrawData::Count(), 2);
    EXPECT_EQ(OverlayDrawData::SharedRecord(), shared) << "one record for all";
    EXPECT_EQ(ContainerBuffers::References(), base + 5) << "the second object's batches only";
    delete first;
    EXPECT_EQ(OverlayDrawData::SharedRecord(), shared) << "kept while an object lives";
    EXPECT_EQ(ContainerBuffers::References(), base + 3);
    delete second;
    EXPECT_EQ(OverlayDrawData::Count(), 0);
    EXPECT_EQ(OverlayDrawData::SharedRecord(), nullptr);
    EXPECT_EQ(ContainerBuffers::References(), base);
    // A new first object takes them again.
    OverlayDrawData again;
    EXPECT_NE(OverlayDrawData::SharedRecord(), nullptr);
    EXPECT_EQ(ContainerBuffers::References(), base + 3);
}

// An overlay that records what it was asked to draw.
class RecordingOverlay : public OverlayDrawOwner {
public:
    uint32_t flags = 0;
    int kind = 0;
    std::vector<std::string> calls;
    RenderContext* context = nullptr;
    const uint32_t* slotRecord = nullptr;
    SpriteBatch* batch = nullptr;
    uint16_t pass = 0xFFFF;

    uint32_t RenderFlags() const override { return flags; }
    int DrawKind() const override { return kind; }
    uint32_t DrawTextures(RenderContext* c, const uint32_t* record, uint16_t passIndex) override
    {
        calls.push_back("textures");
        context = c, slotRecord = record, pass = passIndex;
        return 11;
    }
    uint32_t DrawStrings(RenderContext* c, SpriteBatch* b, uint16_t passIndex) override
    {
        calls.push_back("strings");
        context = c, batch = b, pass = passIndex;
        return 22;
    }
};

struct OverlayDrawCase {
    const char* name;
    uint32_t flags;
    int kind;
    uint16_t pass;
    uint32_t result;
    const char* call;  // "" for none
    char batch;        // 'A', 'B' or 0
};
void PrintTo(const OverlayDrawCase& c, std::ostream* out)
{
    *out << c.name;
}
class OverlayDraw : public render_test::RenderFixture, public ::testing::WithParamInterface<OverlayDrawCase> {};

TEST_P(OverlayDraw, DispatchesByFlagKindAndPass)
{
    const OverlayDrawCase& c = GetParam();
    OverlayDrawData data;
    RecordingOverlay overlay;
    overlay.flags = c.flags;
    overlay.kind = c.kind;
    data.owner = &overlay;
    const RenderDrawRequest request{&Context(), c.pass};
    EXPECT_EQ(data.Draw(&request), c.result);
    if (c.call[0] == 0) {
        EXPECT_TRUE(overlay.calls.empty());
        return;
    }
    ASSERT_EQ(overlay.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(overlay.context, &Context());
    EXPECT_EQ(overlay.pass, c.pass);
    if (c.batch == 0) {
        ASSERT_NE(overlay.slotRecord, nullptr);
        EXPECT_EQ(overlay.slotRecord, OverlayDrawData::SharedRecord());
        EXPECT_EQ(*overlay.slotRecord, 6u);
    } else {
        EXPECT_EQ(overlay.batch, c.batch == 'A' ? data.batchA : data.batchB);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, OverlayDraw,
    ::testing::Values(OverlayDrawCase{"NotDrawnReturnsTheFlags", 0x2FF, 2, 0, 0x2FF, "", 0},
                      OverlayDrawCase{"NoFlagsAtAll", 0, 1, 0, 0, "", 0},
                      OverlayDrawCase{"TexturesGetTheSharedSlotRecord", 0x100, 1, 2, 11, "textures", 0},
                      OverlayDrawCase{"StringsOnPassZeroUseBatchA", 0x100, 2, 0, 22, "strings", 'A'},
                      OverlayDrawCase{"StringsOnPassThreeUseBatchB", 0x101, 2, 3, 22, "strings", 'B'},
                      OverlayDrawCase{"StringsOnPassOneUseBatchB", 0x100, 2, 1, 22, "strings", 'B'},
                      OverlayDrawCase{"OtherKindIsReturned", 0x100, 7, 0, 7, "", 0},
                      OverlayDrawCase{"KindZeroIsReturned", 0x100, 0, 0, 0, "", 0}),
    test_support::CaseNameFrom(&OverlayDrawCase::name));

TEST(OverlayDrawWithoutOwner, DrawsNothing)
{
    test_support::EnsureMemorySystem();
    OverlayDrawData data;
    const RenderDrawRequest request{nullptr, 0};
    EXPECT_EQ(data.Draw(&request), 0u);
}

} // namespace
